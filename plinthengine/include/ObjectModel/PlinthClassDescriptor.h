// Class descriptors: the run-time description of every engine class that asset
// files store or scripts reach (name, size, alignment, parent, data members,
// script-callable methods and functions) and its per-class operations, with
// the descriptor families that implement them for a class T.
//
// Reflection addresses an object through its PBase part, the base pointer; a
// field's address is base pointer + member offset - owner's m_offsetToBase.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "ObjectModel/PlinthAnnotation.h"
#include "ObjectModel/PlinthBase.h"
#include "ObjectModel/PlinthClassDataMember.h"
#include "ObjectModel/PlinthClassMember.h"
#include "ObjectModel/PlinthNamespace.h"
#include "ObjectModel/PlinthScriptObject.h"
#include "ObjectModel/PlinthSimpleDoubleList.h"
#include "ObjectModel/PlinthType.h"
#include "PlinthPrint.h"

namespace Plinth
{

class PNamespace;
class PInstanceList;
class PIChildClassVisitor;
class PIChildRelayout;
enum class PChildRelayoutStep : uint32_t;

// Descriptor flags (m_descriptorFlags).
enum PClassDescriptorFlags : uint32_t
{
    // Built at load time; such classes cannot be stored by name.
    PCLASS_FLAG_DYNAMIC = 0x1,
    // No object can be made.
    PCLASS_FLAG_ABSTRACT = 0x2,
    // A variably sized header class: one object per instance list.
    PCLASS_FLAG_HEADER = 0x4,
    PCLASS_FLAG_NO_DEFAULT_CONSTRUCTOR = 0x8,
    // The validation buffer is all zero: applying defaults changes nothing.
    PCLASS_FLAG_DEFAULTS_CHANGE_NOTHING = 0x10000000,
    // Members declared and the class added to its namespace.
    PCLASS_FLAG_DECLARED = 0x40000000,
    // Default, validation and write-mask buffers built.
    PCLASS_FLAG_BUFFERS_BUILT = 0x80000000,
};

class PClassDescriptor : public PType,
                         public PSimpleDoubleListElement<PClassDescriptor>,
                         public PAnnotatable
{
public:
    // Takes the next class index from the global counter.
    PClassDescriptor(PNamespace* ownerNamespace, const char* name, uint32_t size,
                     uint32_t alignment, PClassDescriptor* parent, int32_t offsetFromParent);
    // Without parent: value types and PBase.
    PClassDescriptor(PNamespace* ownerNamespace, const char* name, uint32_t size,
                     uint32_t alignment);
    // Leaves the namespace, deletes owned method and function entries and
    // leaves every member and annotation self-linked. The type registry is
    // not touched.
    ~PClassDescriptor() override;

    bool endianSwap(void* object, bool forward) const override;
    PClassDescriptor* asClassDescriptor() override { return this; }

    // Checks that the member's bytes lie inside the class (PE_INVALID_ARGUMENT otherwise), then
    // appends it to the data members.
    virtual PResult addDataMember(PClassDataMember* member, uint32_t byteSize);
    virtual void removeDataMember(PClassDataMember* member);
    // Builds a default object at the start of block; false when it cannot.
    virtual bool construct(void* block);
    // Runs the class's destructor on the object at base without freeing it.
    virtual bool destruct(PBase* base) = 0;
    // The same for an object of m_size bytes that has no children (the
    // default object and its scratch copy): a header class leaves out its
    // children, whose counts such an object does not hold.
    virtual bool destructFixedPart(PBase* base) { return destruct(base); }
    // Declares the class's members once; later calls find everything done.
    virtual void DeclareMembers() = 0;
    // Pushes a container object's objects of a named class; -1: unsupported.
    virtual int pushInstancesToScriptContext(void* object, lua_State* state, const char* className);
    // Called once for every instance list of the class after loading.
    virtual PResult FixInstancesAfterLoading(PInstanceList* instanceList);
    // Walks the child objects that a variably sized class owns.
    virtual void visitChildren(void* object, PIChildClassVisitor* visitor);
    // Bytes of the object whose base pointer is base: m_size, or for a header
    // class the whole object with its children as the object says.
    virtual uint64_t getObjectSize(PBase*) { return m_size; }
    // Whether a header class places its children by a description of its own,
    // so that it can lay them out anew for objects from a file whose layout
    // of the class differs; relayoutChildren runs one step of that on the
    // object at its start (the reader's steps, PChildRelayoutStep).
    virtual bool canRelayoutChildren() const { return false; }
    virtual PResult relayoutChildren(void* /*object*/, PIChildRelayout* /*relayout*/)
    {
        return PE_UNSUPPORTED;
    }
    // A class whose objects hold offsets into blocks of the file's layout
    // (records with pointers) gives them this program's layout, for a list
    // of a file that lays the class out at another size (a file written with
    // 4-byte pointers): MOVE runs before header objects are laid out anew,
    // COMMIT after. Files laid out like the program never call it.
    virtual PResult relayoutObjects(PInstanceList* /*list*/, PChildRelayoutStep /*step*/)
    {
        return PE_NO_ERROR;
    }

    void setDefaultBuffer(uint8_t* buffer) { m_defaultBuffer = buffer; }
    void setValidationBuffer(uint8_t* buffer) { m_validationBuffer = buffer; }
    void setWriteMaskBuffer(uint8_t* buffer) { m_writeMaskBuffer = buffer; }
    void setExtraInstanceSize(uint32_t size, uint32_t alignment);
    void computeBaseOffsets();

    void addToNamespace();
    void removeFromNamespace();

    // True when the class is this class or one of its ancestors.
    bool isTypeOf(const PClassDescriptor* ancestor) const;
    // The first data member of that exact name, in this class and then up the
    // parent chain; null for a null name.
    PClassDataMember* findDataMember(const char* name) const;
    // A method or function of this class's own list by exact name, or null.
    PClassCallableMember* findMethod(const char* name) const;
    PClassCallableMember* findFunction(const char* name) const;
    // Appends a member to a list: PE_NOT_INITIALIZED unnamed, PE_ALREADY_EXISTS duplicate name
    // (data members are sought up the parent chain, methods and functions in this class).
    PResult addMemberToList(PClassMember* member, PMemberList list);

    // Declares the class when needed; true once it is declared.
    void declare();

    // Default buffers. Each declares the class and builds the buffers first.
    const uint8_t* getDefaultBuffer();
    const uint8_t* getValidationBuffer();
    const uint8_t* getWriteMaskBuffer();
    // The explicit default object, else the default buffer's object; null
    // without a default buffer.
    const void* getDefaultObject();
    // Copies the defaults into every byte no data member covers, in count
    // objects starting at the base pointer first. False without buffers.
    bool applyDefaultValues(PBase* first, uint32_t count);
    // Builds a new object in the block of the object at base from the class's
    // defaults; its base pointer, or null.
    PBase* constructObject(PBase* base);
    // Builds the three buffers when they are not built yet.
    void buildBuffers();

    // Swaps every data member of the class and its ancestors of the object
    // whose base pointer is base.
    void endianSwapMembers(PBase* base, bool forward) const;

    uint8_t* getBlockStart(PBase* base) const
    {
        return reinterpret_cast<uint8_t*>(base) - m_offsetToBaseInAllocatedBlock;
    }
    PBase* getBaseInBlock(void* block) const
    {
        return reinterpret_cast<PBase*>(static_cast<uint8_t*>(block) +
                                        m_offsetToBaseInAllocatedBlock);
    }

    bool isDynamic() const { return (m_descriptorFlags & PCLASS_FLAG_DYNAMIC) != 0; }
    bool isAbstract() const { return (m_descriptorFlags & PCLASS_FLAG_ABSTRACT) != 0; }
    bool isDeclared() const { return (m_descriptorFlags & PCLASS_FLAG_DECLARED) != 0; }

    // The next value of the global class counter.
    static uint32_t GetClassCount();

    static PClassDescriptor* GetClassDescriptor();

    PNamespace* m_namespace;
    PClassDescriptor* m_parent;
    PSimpleDoubleList<PClassMember> m_dataMembers;
    PSimpleDoubleList<PClassMember> m_methods;
    PSimpleDoubleList<PClassMember> m_functions;
    PSimpleDoubleList<PClassMember> m_otherMembers;
    uint8_t* m_defaultBuffer = nullptr;
    uint8_t* m_validationBuffer = nullptr;
    uint8_t* m_writeMaskBuffer = nullptr;
    const void* m_defaultObject = nullptr;
    uint32_t m_extraInstanceSize = 0;
    uint32_t m_extraInstanceAlignment = 0;
    uint32_t m_classIndex;
    int32_t m_offsetFromParent;
    int32_t m_offsetToBase = 0;
    int32_t m_offsetToBaseInAllocatedBlock = 0;
    uint32_t m_descriptorFlags = 0;

private:
    // False when the class is refused its default buffer (its default object
    // owns heap memory).
    bool buildDefaultBuffer();
    bool buildMaskBuffers();
    void fillFromParentAndMembers();
};

// An object's base pointer: its PBase part, or for the engine's containers
// (which carry no PBase part) the object's start.
template <class T>
PBase* PToBase(T* object)
{
    if constexpr (std::is_base_of_v<PBase, T>)
    {
        return static_cast<PBase*>(object);
    }
    else
    {
        return reinterpret_cast<PBase*>(object);
    }
}

template <class T>
T* PFromBase(PBase* base)
{
    if constexpr (std::is_base_of_v<PBase, T>)
    {
        return static_cast<T*>(base);
    }
    else
    {
        return reinterpret_cast<T*>(base);
    }
}

// The family of every described class T: T's members are swapped through the
// descriptor, pointers to T cross to and from scripts, and T is destroyed in
// place through its destructor.
template <class T>
class PClassDescriptorForType : public PClassDescriptor
{
public:
    using PClassDescriptor::PClassDescriptor;

    bool endianSwap(void* object, bool forward) const override
    {
        endianSwapMembers(PToBase(static_cast<T*>(object)), forward);
        return true;
    }
    void getPointerFromScriptContext(lua_State* state, void* destination) const override
    {
        PBase* base = PScripting::GetObjectPointer(state, this);
        *static_cast<T**>(destination) = base != nullptr ? PFromBase<T>(base) : nullptr;
    }
    void putPointerToScriptContext(lua_State* state, const void* source) const override
    {
        T* object = *static_cast<T* const*>(source);
        PScripting::PushObjectOrNil(state, object != nullptr ? PToBase(object) : nullptr, this);
    }
    bool destruct(PBase* base) override
    {
        PFromBase<T>(base)->~T();
        return true;
    }
};

template <class T>
class PClassDescriptorAbstract : public PClassDescriptorForType<T>
{
public:
    PClassDescriptorAbstract(PNamespace* ownerNamespace, const char* name, uint32_t size,
                             uint32_t alignment, PClassDescriptor* parent, int32_t offsetFromParent)
        : PClassDescriptorForType<T>(ownerNamespace, name, size, alignment, parent,
                                     offsetFromParent)
    {
        this->m_descriptorFlags |= PCLASS_FLAG_ABSTRACT;
    }

    void getValueFromScriptContext(lua_State*, void*) const override
    {
        Print(PRINT_INFORMATION,
              "PClassDescriptorAbstract::getValueFromScriptContext: Getting a value for an "
              "abstract class from the script context is not supported\n");
    }
    // By reference: the script object refers to the object at source.
    void putValueToScriptContext(lua_State* state, const void* source) const override
    {
        PScripting::PushPlinthObject(state, PToBase(const_cast<T*>(static_cast<const T*>(source))),
                                     this);
    }
    void DeclareMembers() override
    {
        // Containers declare through their own family; descriptor classes
        // (whose DeclareMembers is this very operation) through an override.
        if constexpr (!std::is_base_of_v<PClassDescriptor, T> && requires { T::DeclareMembers(); })
        {
            T::DeclareMembers();
        }
    }
};

template <class T>
class PClassDescriptorConcrete : public PClassDescriptorAbstract<T>
{
public:
    // The arguments of the PClassDescriptor constructor with parent.
    template <class... Arguments>
    explicit PClassDescriptorConcrete(Arguments... arguments)
        : PClassDescriptorAbstract<T>(arguments...)
    {
        this->m_descriptorFlags &= ~uint32_t(PCLASS_FLAG_ABSTRACT);
    }

    void getValueFromScriptContext(lua_State* state, void* destination) const override
    {
        PBase* base = PScripting::GetObjectReference(state, this);
        T* target = static_cast<T*>(destination);
        if constexpr (std::is_copy_assignable_v<T>)
        {
            if (base != nullptr && PFromBase<T>(base) != target)
            {
                *target = *PFromBase<T>(base);
            }
        }
    }
    bool construct(void* block) override
    {
        new (block) T();
        return true;
    }
};

template <class T>
class PClassDescriptorWithoutDefaultConstructor : public PClassDescriptorAbstract<T>
{
public:
    template <class... Arguments>
    explicit PClassDescriptorWithoutDefaultConstructor(Arguments... arguments)
        : PClassDescriptorAbstract<T>(arguments...)
    {
        this->m_descriptorFlags &= ~uint32_t(PCLASS_FLAG_ABSTRACT);
        this->m_descriptorFlags |= PCLASS_FLAG_NO_DEFAULT_CONSTRUCTOR;
    }

    void getValueFromScriptContext(lua_State*, void*) const override {}
};

// A class without a default constructor whose objects are still built in
// place, from fixed arguments: T::ConstructDefault(block) builds one, or
// answers false when it cannot.
template <class T>
class PClassDescriptorConstructDefault final : public PClassDescriptorWithoutDefaultConstructor<T>
{
public:
    using PClassDescriptorWithoutDefaultConstructor<T>::PClassDescriptorWithoutDefaultConstructor;

    bool construct(void* block) override { return T::ConstructDefault(block); }
};

// The descriptor of PBase: "PBase", size 0, alignment 1, no parent.
class PClassDescriptorBase final : public PClassDescriptorForType<PBase>
{
public:
    static PClassDescriptorBase* getInstance();
    // Gives the descriptor its three one-byte buffers and adds it to the
    // global namespace.
    static void initialize();

    bool destruct(PBase*) override { return true; }
    void DeclareMembers() override {}
    // Any script object is a PBase.
    void getPointerFromScriptContext(lua_State* state, void* destination) const override;

private:
    PClassDescriptorBase();
};

// The descriptor of PClassDescriptor itself. A pointer to a descriptor is
// stored in an asset file as the class name.
class PClassDescriptorForClassDescriptor final : public PClassDescriptorAbstract<PClassDescriptor>
{
public:
    PClassDescriptorForClassDescriptor(PNamespace* ownerNamespace, const char* name, uint32_t size,
                                       uint32_t alignment, PClassDescriptor* parent,
                                       int32_t offsetFromParent);
    // Declares the script method "isTypeOf".
    void DeclareMembers() override;
};

// The offset of a member from the start of an object of T, for classes with
// a virtual table too.
#define PLINTH_OFFSET_OF(T, member)                                                               \
    ([]() constexpr {                                                                             \
        _Pragma("GCC diagnostic push")                                                            \
            _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"") return static_cast<int32_t>( \
                offsetof(T, member));                                                             \
        _Pragma("GCC diagnostic pop")                                                             \
    }())

// The descriptor of a described class T; classes that cannot carry a static
// GetClassDescriptor (the engine's containers) specialise this.
template <class T>
struct PClassDescriptorOf
{
    static PClassDescriptor* get() { return T::GetClassDescriptor(); }
};

// The type object of a C++ type: a scalar's PTypeDefault, else the class's
// descriptor.
template <class T>
PType* PGetType()
{
    if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, char> ||
                  std::is_same_v<T, unsigned char> || std::is_same_v<T, short> ||
                  std::is_same_v<T, unsigned short> || std::is_same_v<T, int> ||
                  std::is_same_v<T, unsigned int> || std::is_same_v<T, uint64_t> ||
                  std::is_same_v<T, int64_t> || std::is_same_v<T, float> ||
                  std::is_same_v<T, double> || std::is_same_v<T, PQWord>)
    {
        return PTypeDefault<T>::getInstance();
    }
    else
    {
        return PClassDescriptorOf<T>::get();
    }
}

// The static registration record of a described class T: its descriptor of
// family Family and the three buffers of sizeof(T) bytes.
template <class T, class Family>
struct PClassRegistration
{
    template <class Parent>
    PClassRegistration(const char* name, PClassDescriptor* parent, Parent*,
                       uint32_t alignment = alignof(T))
        : m_descriptor(PNamespace::GetGlobalNamespace(), name, sizeof(T), alignment, parent,
                       OffsetOfParent<Parent>())
    {
        m_descriptor.setDefaultBuffer(m_defaultBuffer);
        m_descriptor.setValidationBuffer(m_validationBuffer);
        m_descriptor.setWriteMaskBuffer(m_writeMaskBuffer);
    }

    // Where the Parent part lies inside a T; computed on the default buffer's
    // address, which is aligned for T (no object is touched).
    template <class Parent>
    int32_t OffsetOfParent() const
    {
        if constexpr (std::is_base_of_v<Parent, T>)
        {
            const T* object = reinterpret_cast<const T*>(m_defaultBuffer);
            return int32_t(reinterpret_cast<const uint8_t*>(static_cast<const Parent*>(object)) -
                           m_defaultBuffer);
        }
        else
        {
            return 0;
        }
    }

    alignas(T) uint8_t m_defaultBuffer[sizeof(T)] = {};
    alignas(T) uint8_t m_validationBuffer[sizeof(T)] = {};
    alignas(T) uint8_t m_writeMaskBuffer[sizeof(T)] = {};
    Family m_descriptor;
};

// The descriptor of T, built on first use as a function-local static (with
// its parent's descriptor first) and destroyed at exit in reverse order. A
// described class returns this from its GetClassDescriptor.
template <class T, template <class> class Family, class Parent>
PClassDescriptor* PRegisterClass(const char* name, uint32_t alignment = alignof(T))
{
    static PClassRegistration<T, Family<T>> s_registration(
        name, PClassDescriptorOf<Parent>::get(), static_cast<Parent*>(nullptr), alignment);
    return &s_registration.m_descriptor;
}

}  // namespace Plinth
