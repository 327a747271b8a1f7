// Type objects of the reflection object model: every value the model can
// describe has one, a PType (scalars, class descriptors, named semantics).
// A type knows its name, size and alignment, how to reverse the byte order of
// one value, how to move a value to and from a script stack, and optionally
// how to store and resolve a pointer to one of its objects by name.
#pragma once

#include <cstdint>

#include "ObjectModel/PlinthBase.h"
#include "PlinthRedBlackTree.h"
#include "PlinthResult.h"

struct lua_State;

namespace Plinth
{

class PClassDescriptor;
class PNamedSemanticDescriptor;

// The engine's 16-byte, 16-aligned 128-bit value.
struct alignas(16) PQWord
{
    uint32_t m_words[4];
};
static_assert(sizeof(PQWord) == 16);

// Key of a registered type: the 32-bit name hash, then the name (not owned).
struct PHashEntryConstKey
{
    uint32_t m_hash = 0;
    const char* m_name = nullptr;
};

// A node of the type registry's tree and its key; both zero until registered.
class PHashEntryConst : public PRedBlackTreeNode
{
public:
    PHashEntryConstKey m_key;
};

class PType : public PHashEntryConst, public PBase
{
public:
    // Gives the name under which a pointer to an object of this type is
    // stored; the byte count includes the terminating zero.
    using PWriteNameCallback = PResult (*)(const PType* type, const char** name,
                                           uint32_t* byteCount);
    // Finds the object that a stored name denotes.
    using PResolveNameCallback = PResult (*)(void** object, const char* name, uint32_t nameLength,
                                             void* context);

    PType(const char* name, uint32_t size, uint32_t alignment);
    PType(const PType&) = delete;
    PType& operator=(const PType&) = delete;
    virtual ~PType();

    // Reverses the byte order of one value in place; true when the type knows
    // how. forward matters only to class descriptors (member order).
    virtual bool endianSwap(void* object, bool forward) const;
    virtual PClassDescriptor* asClassDescriptor();
    virtual PNamedSemanticDescriptor* asNamedSemanticDescriptor();
    // Takes the value on top of the script stack into destination.
    virtual void getValueFromScriptContext(lua_State* state, void* destination) const;
    // Pushes the value at source.
    virtual void putValueToScriptContext(lua_State* state, const void* source) const;
    // Takes an object reference and stores the object's address at destination.
    virtual void getPointerFromScriptContext(lua_State* state, void* destination) const;
    // Pushes the object whose address is stored at source, or nil.
    virtual void putPointerToScriptContext(lua_State* state, const void* source) const;

    // Swaps count consecutive values, stepping by m_size.
    void endianSwapArray(void* first, uint32_t count, bool forward) const;

    // Resolves a stored name through m_resolveNameCallback; PE_NOT_INITIALIZED without one.
    PResult resolveName(void** object, const char* name, uint32_t nameLength, void* context) const;

    // The name for messages: m_name, or "Unnamed".
    const char* getPrintableName() const { return m_name != nullptr ? m_name : "Unnamed"; }

    const char* m_name;
    uint32_t m_size;
    uint32_t m_alignment;
    PWriteNameCallback m_writeNameCallback = nullptr;
    PResolveNameCallback m_resolveNameCallback = nullptr;
};

// The type object of one scalar type T. The twelve built-in instances exist
// for bool, char, unsigned char, short, unsigned short, int, unsigned int,
// uint64_t, int64_t, float, double and PQWord.
template <class T>
class PTypeDefault final : public PType
{
public:
    // The function-static type object of T, built on first use.
    static PTypeDefault* getInstance();

    bool endianSwap(void* object, bool forward) const override;
    void getValueFromScriptContext(lua_State* state, void* destination) const override;
    void putValueToScriptContext(lua_State* state, const void* source) const override;

    // A further type object of T under another name (see GetResultType).
    explicit PTypeDefault(const char* name) : PType(name, sizeof(T), alignof(T)) {}
};

extern template class PTypeDefault<bool>;
extern template class PTypeDefault<char>;
extern template class PTypeDefault<unsigned char>;
extern template class PTypeDefault<short>;
extern template class PTypeDefault<unsigned short>;
extern template class PTypeDefault<int>;
extern template class PTypeDefault<unsigned int>;
extern template class PTypeDefault<uint64_t>;
extern template class PTypeDefault<int64_t>;
extern template class PTypeDefault<float>;
extern template class PTypeDefault<double>;
extern template class PTypeDefault<PQWord>;

// "Plinth::PResult": the declared return type of script methods that return a
// PResult. It is never entered into the registry.
PTypeDefault<unsigned int>* GetResultType();

// "PType": the member type of data members that point to a type object. A
// pointer to a type is stored by the type's name.
PType* GetTypeType();

namespace PInternal
{

// Yields a type's name and its length plus one; a dynamic class, which
// cannot be stored by name, yields dynamicResult.
PResult WriteNameOfType(const PType* type, const char** name, uint32_t* byteCount,
                        PResult dynamicResult);

}  // namespace PInternal

// Element formats of vertex streams, index blocks and shader parameters.
// Ids 0 to 47 form twelve groups of four: id = 4 * group + components - 1.
enum PTypeID : uint32_t
{
    PTYPEID_FLOAT1 = 0,
    PTYPEID_FLOAT2 = 1,
    PTYPEID_FLOAT3 = 2,
    PTYPEID_FLOAT4 = 3,
    PTYPEID_INDEX32 = 8,
    PTYPEID_INDEX16 = 12,
    PTYPEID_INDEX8 = 16,
    PTYPEID_MATRIX4X3 = 48,
    PTYPEID_MATRIX4X4 = 49,
    PTYPEID_WORD = 50,
    PTYPEID_COUNT = 51,
    PTYPEID_UNSET = 52,
};

// Bytes of one element of a format; 0 for any id above 50.
uint32_t GetSizeOfPTypeID(uint32_t id);

}  // namespace Plinth
