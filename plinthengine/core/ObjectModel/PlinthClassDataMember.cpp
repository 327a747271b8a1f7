/*
 * Describes the data members of reflected classes and how to reach them in an object. A data
 * member records its type and offset, and on construction hands its owner its byte size, the
 * pointer size if it is held through a pointer. Its field address is found from a PBase pointer
 * through the owner's offset to base. An optional dynamic-type object, attached by its own
 * constructor, picks the member's type at run time. Array members add a kind: fixed-size arrays
 * store their count, and dynamic arrays reach their count, storage and ownership through
 * callbacks. Values pass to and from a Lua state either as single values or pointers, or as
 * arrays.
 */
#include "ObjectModel/PlinthClassDataMember.h"

#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthScriptObject.h"
#include "PlinthError.h"

namespace Plinth
{

// Annotations

const PAnnotationKind* GetWriteMaskAnnotationKind()
{
    static const PAnnotationKind s_kind = {"WriteMask", 0};
    return &s_kind;
}

bool PAnnotatable::addAnnotation(PAnnotation* annotation)
{
    // An annotation already in a list is refused, so each belongs to one member at a time.
    if (annotation->isLinked())
    {
        return false;
    }
    // Newest first, so findAnnotation returns the most recently added annotation of a kind.
    m_annotations.pushFront(annotation);
    return true;
}

const PAnnotation* PAnnotatable::findAnnotation(const PAnnotationKind* kind) const
{
    for (auto* e = m_annotations.first(); e != m_annotations.end(); e = e->next())
    {
        // Kinds are matched by address, so each kind must be one shared object such as the static
        // from GetWriteMaskAnnotationKind.
        if (e->get()->m_kind == kind)
        {
            return e->get();
        }
    }
    return nullptr;
}

// Dynamic member types

PIClassDataMemberDynamicType::PIClassDataMemberDynamicType(PClassDataMember* member)
    : m_member(member)
{
    // Constructing the dynamic type is what attaches it; the member keeps it until replaced or
    // destroyed.
    member->m_dynamicType = this;
    member->m_flags |= PMEMBER_FLAG_DYNAMIC_TYPE;
}

PIClassDataMemberDynamicType::~PIClassDataMemberDynamicType()
{
    // Detaches only if the member still points here, so a dynamic type attached later stays in
    // place.
    if (m_member->m_dynamicType == this)
    {
        m_member->m_dynamicType = nullptr;
    }
}

// Data members

bool PClassDataMember::IsHeldThroughPointer(uint32_t flags, uint32_t kind)
{
    // A dynamic array counts as held through a pointer unless its elements are stored in place.
    return (flags & PMEMBER_FLAG_POINTER) != 0 ||
           (kind == PARRAY_KIND_DYNAMIC && (flags & PMEMBER_FLAG_IN_PLACE) == 0);
}

PClassDataMember::PClassDataMember(PClassDescriptor* owner, PType* type, const char* name,
                                   int32_t offset, uint32_t flags, uint32_t kind,
                                   uint32_t elementCount)
    : PClassData(owner, name, flags), m_type(type), m_offset(offset)
{
    // Example: a fixed array of 4 elements of a 4-byte type adds 16 bytes. An element count of 0
    // is taken as one element.
    const uint32_t byteSize =
        IsHeldThroughPointer(flags, kind) ? uint32_t(sizeof(void*)) : type->m_size;
    owner->addDataMember(this, byteSize * (elementCount != 0 ? elementCount : 1));
}

PClassDataMember::~PClassDataMember()
{
    // Only a member still linked into its descriptor is removed from it.
    if (static_cast<PSimpleDoubleListElement<PClassMember>*>(this)->isLinked())
    {
        m_classDescriptor->removeDataMember(this);
    }
    m_annotations.unlinkAll();
}

void* PClassDataMember::getFieldAddress(PBase* base) const
{
    // m_offset counts from the object's start, and the PBase pointer sits m_offsetToBase into it.
    // Example: offset 16 and offset to base 8 give base + 8.
    return reinterpret_cast<uint8_t*>(base) + m_offset - m_classDescriptor->m_offsetToBase;
}

const void* PClassDataMember::getFieldAddress(const PBase* base) const
{
    return reinterpret_cast<const uint8_t*>(base) + m_offset - m_classDescriptor->m_offsetToBase;
}

PType* PClassDataMember::getType(const PBase* base) const
{
    // The dynamic type receives the field's address, from which it may recover the object.
    return m_dynamicType != nullptr ? m_dynamicType->getType(getFieldAddress(base)) : m_type;
}

uint32_t PClassDataMember::getArrayKind() const
{
    const PClassDataMemberArray* array = asArray();
    return array != nullptr ? array->m_arrayKind : uint32_t(PARRAY_KIND_NONE);
}

bool PClassDataMember::isHeldThroughPointer() const
{
    return IsHeldThroughPointer(m_flags, getArrayKind());
}

uint32_t PClassDataMember::getByteSize() const
{
    return isHeldThroughPointer() ? uint32_t(sizeof(void*)) : m_type->m_size;
}

uint32_t PClassDataMember::getElementCountInObject() const
{
    const PClassDataMemberArray* array = asArray();
    // Dynamic arrays report one element, because their storage lies outside the object.
    return array != nullptr && array->m_arrayKind == PARRAY_KIND_FIXED_SIZE
               ? static_cast<const PClassDataMemberArrayFixedSize*>(array)->m_count
               : 1;
}

PClassDescriptor* PClassDataMember::getValueClass() const
{
    // A pointer member has no value class, even when it points to a class.
    return isPointer() ? nullptr : m_type->asClassDescriptor();
}

bool PClassDataMember::addAnnotation(PAnnotation* annotation)
{
    if (!PAnnotatable::addAnnotation(annotation))
    {
        PLINTH_REPORT_ERROR("ObjectModel\\PlinthClassDataMember",
                            "Plinth::PClassDataMember::addAnnotation",
                            "Annotation already added for '%s'", getPrintableName());
        return false;
    }
    return true;
}

void PClassDataMember::getValueFromScriptContext(lua_State* state, PBase* base) const
{
    const PType* type = getType(base);
    // Pointer members move the pointer itself; other members move the value held in the field.
    if (isPointer())
    {
        type->getPointerFromScriptContext(state, getFieldAddress(base));
    }
    else
    {
        type->getValueFromScriptContext(state, getFieldAddress(base));
    }
}

void PClassDataMember::putValueToScriptContext(lua_State* state, const PBase* base) const
{
    const PType* type = getType(base);
    if (isPointer())
    {
        type->putPointerToScriptContext(state, getFieldAddress(base));
    }
    else
    {
        type->putValueToScriptContext(state, getFieldAddress(base));
    }
}

// Arrays

PClassDataMemberArray::PClassDataMemberArray(PClassDescriptor* owner, PType* type, const char* name,
                                             int32_t offset, uint32_t flags, uint32_t kind,
                                             uint32_t storageAlignment, uint32_t elementCount)
    : PClassDataMember(owner, type, name, offset, flags, kind, elementCount),
      m_storageAlignment(storageAlignment),
      m_arrayKind(kind)
{
}

PResult PClassDataMemberArray::resize(PBase*, uint32_t) const
{
    // Base arrays cannot be resized; the dynamic kind does not override this.
    return PE_UNSUPPORTED;
}

PResult PClassDataMemberArray::setExternalArray(PBase*, void*, int32_t) const
{
    return PE_UNSUPPORTED;
}

uint32_t PClassDataMemberArray::getElementStride() const
{
    // Stride matches the in-memory layout: pointer size when elements are pointers, else the
    // element type's size.
    return elementsArePointers() ? uint32_t(sizeof(void*)) : getElementType()->m_size;
}

void PClassDataMemberArray::getValueFromScriptContext(lua_State* state, PBase* base) const
{
    if (elementsArePointers())
    {
        PScripting::getPointerArray(state, getCount(base), getElements(base), getElementType());
    }
    else
    {
        PScripting::getArray(state, getCount(base), getElements(base), getElementType());
    }
}

void PClassDataMemberArray::putValueToScriptContext(lua_State* state, const PBase* base) const
{
    if (elementsArePointers())
    {
        PScripting::pushPointerArray(state, getCount(base), getElements(base), getElementType());
    }
    else
    {
        PScripting::pushArray(state, getCount(base), getElements(base), getElementType());
    }
}

PClassDataMemberArrayFixedSize::PClassDataMemberArrayFixedSize(PClassDescriptor* owner,
                                                               PType* elementType, const char* name,
                                                               int32_t offset, uint32_t flags,
                                                               uint32_t count)
    : PClassDataMemberArray(owner, elementType, name, offset, flags, PARRAY_KIND_FIXED_SIZE,
                            elementType->m_alignment, count),
      m_count(count)
{
}

PClassDataMemberArrayDynamic::PClassDataMemberArrayDynamic(PClassDescriptor* owner,
                                                           PType* elementType, const char* name,
                                                           int32_t offset, uint32_t flags,
                                                           uint32_t storageAlignment,
                                                           const PCallbacks& callbacks)
    : PClassDataMemberArray(owner, elementType, name, offset, flags, PARRAY_KIND_DYNAMIC,
                            storageAlignment),
      m_callbacks(callbacks)
{
}

uint32_t PClassDataMemberArrayDynamic::getCount(const PBase* base) const
{
    // Without a count callback the array is taken as empty.
    return m_callbacks.m_count != nullptr ? m_callbacks.m_count(base) : 0;
}

const void* PClassDataMemberArrayDynamic::getElements(const PBase* base) const
{
    if (m_callbacks.m_elements != nullptr)
    {
        return m_callbacks.m_elements(base);
    }
    // Without an elements callback the field itself holds the pointer to the storage.
    return *static_cast<void* const*>(getFieldAddress(base));
}

void* PClassDataMemberArrayDynamic::getElements(PBase* base) const
{
    // Shares the const lookup, then returns the result as writable.
    return const_cast<void*>(getElements(static_cast<const PBase*>(base)));
}

PResult PClassDataMemberArrayDynamic::setExternalArray(PBase* base, void* storage,
                                                       int32_t count) const
{
    if (m_callbacks.m_setExternal == nullptr)
    {
        // Gives PE_NOT_INITIALIZED when the callback is missing, unlike the base class's
        // PE_UNSUPPORTED.
        return PE_NOT_INITIALIZED;
    }
    return m_callbacks.m_setExternal(base, storage, count);
}

bool PClassDataMemberArrayDynamic::ownsStorage(const PBase* base) const
{
    // A missing callback is read as not owning the storage.
    return m_callbacks.m_ownsStorage != nullptr && m_callbacks.m_ownsStorage(base);
}

}  // namespace Plinth
