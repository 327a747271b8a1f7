// Data members: named, typed fields at fixed offsets of a described class,
// with their variants (enumerations, fixed-size arrays, arrays held through a
// pointer, engine arrays and shared arrays) and run-time member types.
//
// Sizes in memory are native: a pointer member, and an array held through a
// pointer, occupies sizeof(void*) bytes. What an asset file needs to convert
// objects written with 4-byte pointers is recorded on each member: its kind,
// its pointer flag, the in-place flag, the element type and the element count.
#pragma once

#include <cstdint>

#include "ObjectModel/PlinthAnnotation.h"
#include "ObjectModel/PlinthClassMember.h"
#include "ObjectModel/PlinthType.h"

namespace Plinth
{

class PClassDataMember;
class PClassDataMemberArray;

// Array kinds of data members.
enum PArrayKind : uint32_t
{
    PARRAY_KIND_NONE = 0,
    // The elements themselves, in the object.
    PARRAY_KIND_FIXED_SIZE = 1,
    // A storage pointer reached through the member's callbacks.
    PARRAY_KIND_DYNAMIC = 2,
    // A PArray<T,N> field: count word, then the element pointer.
    PARRAY_KIND_PLINTH_ARRAY = 3,
    // A PSharray<T> field: one element in place of the pointer while the count
    // is at most 1.
    PARRAY_KIND_PLINTH_SHARRAY = 4,
};

// A type object attached to one data member, answering the type of the
// member's value object by object. Attaching sets PMEMBER_FLAG_DYNAMIC_TYPE.
class PIClassDataMemberDynamicType
{
public:
    explicit PIClassDataMemberDynamicType(PClassDataMember* member);
    PIClassDataMemberDynamicType(const PIClassDataMemberDynamicType&) = delete;
    PIClassDataMemberDynamicType& operator=(const PIClassDataMemberDynamicType&) = delete;
    // Clears the member's pointer to this object.
    virtual ~PIClassDataMemberDynamicType();
    // The type of the value held in the field at field.
    virtual PType* getType(const void* field) const = 0;

    PClassDataMember* m_member;
};

class PClassData : public PClassMember
{
public:
    using PClassMember::PClassMember;
};

class PClassDataMember : public PClassData, public PAnnotatable
{
public:
    // Adds itself to the owner through addDataMember with its byte size; a
    // member the owner refuses still exists but is in no list.
    PClassDataMember(PClassDescriptor* owner, PType* type, const char* name, int32_t offset,
                     uint32_t flags, uint32_t kind = PARRAY_KIND_NONE)
        : PClassDataMember(owner, type, name, offset, flags, kind, 1)
    {
    }
    // Leaves the owner if still linked and unlinks its annotations.
    ~PClassDataMember() override;

    virtual PClassDataMemberArray* asArray() { return nullptr; }
    const PClassDataMemberArray* asArray() const
    {
        return const_cast<PClassDataMember*>(this)->asArray();
    }
    // Takes the top script value into the field of the object at base.
    virtual void getValueFromScriptContext(lua_State* state, PBase* base) const;
    // Pushes the field's value of the object at base.
    virtual void putValueToScriptContext(lua_State* state, const PBase* base) const;

    // The field inside the object whose base pointer is base.
    void* getFieldAddress(PBase* base) const;
    const void* getFieldAddress(const PBase* base) const;

    // The type of the value in the object at base: the dynamic type's answer
    // when one is attached, else m_type.
    PType* getType(const PBase* base) const;

    uint32_t getArrayKind() const;
    bool isPointer() const { return (m_flags & PMEMBER_FLAG_POINTER) != 0; }
    // Held through one native pointer: a pointer member, or an array of kind 2
    // without the in-place flag.
    bool isHeldThroughPointer() const;
    // The bytes one element occupies in the object: a native pointer for
    // members held through a pointer, else the size of m_type.
    uint32_t getByteSize() const;
    // Elements in the object: the count of a fixed-size array, else 1.
    uint32_t getElementCountInObject() const;
    // The member's type as a class descriptor when it is held by value (not a
    // pointer), else null.
    PClassDescriptor* getValueClass() const;

    // Adds an annotation; one already in a list is reported and not added.
    bool addAnnotation(PAnnotation* annotation);

    static bool IsHeldThroughPointer(uint32_t flags, uint32_t kind);

    PType* m_type;
    int32_t m_offset;
    PIClassDataMemberDynamicType* m_dynamicType = nullptr;

protected:
    // elementCount: the elements a fixed-size array keeps in the object. The
    // range check covers all of them, so no array reaches past its class.
    PClassDataMember(PClassDescriptor* owner, PType* type, const char* name, int32_t offset,
                     uint32_t flags, uint32_t kind, uint32_t elementCount);
};

// An enumeration member: m_type is a named-semantic descriptor.
class PClassDataMemberEnum : public PClassDataMember
{
public:
    PClassDataMemberEnum(PClassDescriptor* owner, PType* semanticDescriptor, const char* name,
                         int32_t offset, uint32_t flags)
        : PClassDataMember(owner, semanticDescriptor, name, offset, flags | PMEMBER_FLAG_ENUM)
    {
    }
};

// What setExternalArray(base, storage, count) writes when the array's
// container keeps borrowed storage in plain words, so that a loader can store
// it without a call per object: the storage address plus m_storageTag in the
// word at m_storageOffset from the field (an address that has the tag's bit
// is refused), and, unless m_countOffset is kNoCountWord, count |
// m_countFlags in the 32-bit word at m_countOffset from the field. Such an
// array owns its storage when the count word (else the storage word) is not
// 0 and lacks the flags (the tag). m_plain false: only the call knows.
struct PBorrowedArrayForm
{
    static constexpr int32_t kNoCountWord = INT32_MIN;

    bool m_plain = false;
    int32_t m_storageOffset = 0;
    uintptr_t m_storageTag = 0;
    int32_t m_countOffset = kNoCountWord;
    uint32_t m_countFlags = 0;
};

class PClassDataMemberArray : public PClassDataMember
{
public:
    PClassDataMemberArray(PClassDescriptor* owner, PType* type, const char* name, int32_t offset,
                          uint32_t flags, uint32_t kind, uint32_t storageAlignment,
                          uint32_t elementCount = 1);

    PClassDataMemberArray* asArray() override { return this; }
    // Arrays travel to and from scripts as tables.
    void getValueFromScriptContext(lua_State* state, PBase* base) const override;
    void putValueToScriptContext(lua_State* state, const PBase* base) const override;

    virtual uint32_t getCount(const PBase* base) const = 0;
    // PE_UNSUPPORTED unless the array can resize its storage.
    virtual PResult resize(PBase* base, uint32_t count) const;
    virtual const void* getElements(const PBase* base) const = 0;
    virtual void* getElements(PBase* base) const = 0;
    // Points the array at caller-owned storage; PE_UNSUPPORTED unless supported.
    virtual PResult setExternalArray(PBase* base, void* storage, int32_t count) const;
    virtual PType* getElementType() const { return m_type; }
    virtual bool elementsArePointers() const { return isPointer(); }
    // Whether the object's array holds heap storage that it frees itself.
    virtual bool ownsStorage(const PBase* base) const = 0;

    // Bytes from one element to the next.
    uint32_t getElementStride() const;

    uint32_t m_storageAlignment;
    uint32_t m_arrayKind;
    PBorrowedArrayForm m_borrowedForm;
};

class PClassDataMemberArrayFixedSize final : public PClassDataMemberArray
{
public:
    PClassDataMemberArrayFixedSize(PClassDescriptor* owner, PType* elementType, const char* name,
                                   int32_t offset, uint32_t flags, uint32_t count);

    uint32_t getCount(const PBase*) const override { return m_count; }
    const void* getElements(const PBase* base) const override { return getFieldAddress(base); }
    void* getElements(PBase* base) const override { return getFieldAddress(base); }
    bool ownsStorage(const PBase*) const override { return false; }

    uint32_t m_count;
};

// An array held through a storage pointer in the field, reached through up to
// four callbacks. The callbacks receive the base pointer of the object that
// holds the member (a container class such as PArray, whose count word lies
// beside the pointer).
class PClassDataMemberArrayDynamic final : public PClassDataMemberArray
{
public:
    using PCountCallback = uint32_t (*)(const void* object);
    using PElementsCallback = void* (*)(const void* object);
    using PSetExternalCallback = PResult (*)(void* object, void* storage, int32_t count);
    using POwnsStorageCallback = bool (*)(const void* object);

    struct PCallbacks
    {
        // None: 0 elements.
        PCountCallback m_count = nullptr;
        // None: the pointer stored in the field.
        PElementsCallback m_elements = nullptr;
        // None: 21.
        PSetExternalCallback m_setExternal = nullptr;
        // None: the storage is not owned.
        POwnsStorageCallback m_ownsStorage = nullptr;
    };

    PClassDataMemberArrayDynamic(PClassDescriptor* owner, PType* elementType, const char* name,
                                 int32_t offset, uint32_t flags, uint32_t storageAlignment,
                                 const PCallbacks& callbacks);

    uint32_t getCount(const PBase* base) const override;
    const void* getElements(const PBase* base) const override;
    void* getElements(PBase* base) const override;
    PResult setExternalArray(PBase* base, void* storage, int32_t count) const override;
    bool ownsStorage(const PBase* base) const override;

    PCallbacks m_callbacks;
};

}  // namespace Plinth
