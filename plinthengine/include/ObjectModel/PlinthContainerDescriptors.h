// Descriptors of the engine's containers, which carry no PBase part (their
// base pointer is the object's start), and the data members that hold them.
//
// PArray<T,N>: "m_count" ("PUInt32" at 0, written by loading under the mask
// 0x7FFFFFFF, so the not-owned bit keeps its value in memory) and "m_els" (an
// array of T held through the element pointer).
// PSharray<T>: "m_u" (the elements: in place while the count is at most 1,
// else through the pointer) and "m_count" (as for PArray).
// PString: "m_buffer" (the text's characters) and the script method "c_str".
#pragma once

#include <memory>
#include <type_traits>

#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "PlinthArray.h"
#include "PlinthSharray.h"
#include "PlinthString.h"

namespace Plinth
{

namespace PInternal
{

// The element type object and pointer flag of the elements T of a container.
template <class T>
PType* GetElementType()
{
    if constexpr (std::is_pointer_v<T>)
    {
        return PGetType<std::remove_cv_t<std::remove_pointer_t<T>>>();
    }
    else
    {
        return PGetType<T>();
    }
}

template <class T>
constexpr uint32_t kElementFlags = std::is_pointer_v<T> ? uint32_t(PMEMBER_FLAG_POINTER) : 0u;

// The count member of both containers, annotated so that loading never writes
// the not-owned bit.
void DeclareContainerCount(PClassDescriptor* descriptor, PClassDataMember& count,
                           PAnnotationWithValue<uint32_t>& mask);

// Sets the name of a container descriptor built without one.
void NameContainerDescriptor(PClassDescriptor* descriptor, const char* name);

// The container descriptor already declared under the descriptor's name with
// the same size and alignment, or null. Arrays that differ only in their
// storage alignment (PArray<PUInt8> of 1 and of 4) are one class by name and
// layout; each member keeps its own storage alignment.
PClassDescriptor* FindDeclaredContainer(const PClassDescriptor* descriptor);

// The descriptor of a container class, built and declared on first use; the
// first call that gives a name names it. A second container type of the same
// name and layout shares the descriptor declared first instead of adding a
// second class of that name.
template <class Container, class Descriptor>
PClassDescriptor* DeclareContainerDescriptor(const char* name)
{
    static PClassRegistration<Container, Descriptor> s_registration(
        name, PBase::GetClassDescriptor(), static_cast<PBase*>(nullptr));
    PClassDescriptor* descriptor = &s_registration.m_descriptor;
    NameContainerDescriptor(descriptor, name);
    if (PClassDescriptor* shared = FindDeclaredContainer(descriptor))
    {
        return shared;
    }
    descriptor->declare();
    return descriptor;
}

}  // namespace PInternal

template <class T, uint32_t N>
class PArrayClassDescriptor final : public PClassDescriptorConcrete<PArray<T, N>>
{
public:
    using Array = PArray<T, N>;

    // The descriptor of PArray<T,N>, built and declared on first use; the
    // first call that gives a name names it ("PArray<PUInt8>").
    static PClassDescriptor* DeclareClassDescriptor(const char* name)
    {
        return PInternal::DeclareContainerDescriptor<Array, PArrayClassDescriptor>(name);
    }

    using PClassDescriptorConcrete<Array>::PClassDescriptorConcrete;

    void DeclareMembers() override
    {
        static PClassDataMember s_count(this, PGetType<uint32_t>(), "m_count", 0, 0);
        static PAnnotationWithValue<uint32_t> s_countMask(GetWriteMaskAnnotationKind(),
                                                          kArrayMaximumCount);
        static PClassDataMemberArrayDynamic s_elements(
            this, PInternal::GetElementType<T>(), "m_els", int32_t(sizeof(Array) - sizeof(T*)),
            PInternal::kElementFlags<T>, N, {GetCount, nullptr, SetExternal, OwnsStorage});
        // The count word lies before the element pointer.
        s_elements.m_borrowedForm = BorrowedForm(-int32_t(sizeof(Array) - sizeof(T*)), 0);
        PInternal::DeclareContainerCount(this, s_count, s_countMask);
    }

    static uint32_t GetCount(const void* object)
    {
        return static_cast<const Array*>(object)->getCount();
    }
    static PResult SetExternal(void* object, void* storage, int32_t count)
    {
        if (count < 0)
        {
            return PE_INVALID_ARGUMENT;
        }
        static_cast<Array*>(object)->setStorage(static_cast<T*>(storage),
                                                uint32_t(count) | kArrayNotOwned);
        return PE_NO_ERROR;
    }
    static bool OwnsStorage(const void* object)
    {
        const Array* array = static_cast<const Array*>(object);
        return !array->isBorrowed() && array->getCount() != 0;
    }
    // SetExternal as words, from a member's field: the count word with the
    // not-owned bit, and the element pointer.
    static PBorrowedArrayForm BorrowedForm(int32_t countOffset, int32_t storageOffset)
    {
        PBorrowedArrayForm form;
        form.m_plain = true;
        form.m_storageOffset = storageOffset;
        form.m_countOffset = countOffset;
        form.m_countFlags = kArrayNotOwned;
        return form;
    }
};

template <class T>
class PSharrayClassDescriptor final : public PClassDescriptorConcrete<PSharray<T>>
{
public:
    using Sharray = PSharray<T>;

    static PClassDescriptor* DeclareClassDescriptor(const char* name)
    {
        return PInternal::DeclareContainerDescriptor<Sharray, PSharrayClassDescriptor>(name);
    }

    using PClassDescriptorConcrete<Sharray>::PClassDescriptorConcrete;

    void DeclareMembers() override
    {
        static PClassDataMemberArrayDynamic s_elements(
            this, PInternal::GetElementType<T>(), "m_u", GetInPlaceOffset(),
            PInternal::kElementFlags<T> | PMEMBER_FLAG_IN_PLACE, 4,
            {GetCount, GetElements, SetExternal, OwnsStorage});
        static PClassDataMember s_count(this, PGetType<uint32_t>(), "m_count", 0, 0);
        static PAnnotationWithValue<uint32_t> s_countMask(GetWriteMaskAnnotationKind(),
                                                          kArrayMaximumCount);
        PInternal::DeclareContainerCount(this, s_count, s_countMask);
    }

    static int32_t GetInPlaceOffset()
    {
        Sharray probe;
        return int32_t(reinterpret_cast<uint8_t*>(probe.getInPlaceSlot()) -
                       reinterpret_cast<uint8_t*>(&probe));
    }
    static uint32_t GetCount(const void* object)
    {
        return static_cast<const Sharray*>(object)->getCount();
    }
    static void* GetElements(const void* object)
    {
        return const_cast<Sharray*>(static_cast<const Sharray*>(object))->getElements();
    }
    // Pointed at its own slot with one element, the element was loaded in
    // place and takes its class's defaults; otherwise the array borrows.
    static PResult SetExternal(void* object, void* storage, int32_t count)
    {
        Sharray* array = static_cast<Sharray*>(object);
        if (storage == array->getInPlaceSlot() && count == 1)
        {
            if constexpr (std::is_class_v<T>)
            {
                PClassDescriptorOf<T>::get()->applyDefaultValues(PToBase(array->getInPlaceSlot()),
                                                                 1);
            }
            return PE_NO_ERROR;
        }
        return array->setToExternalArray(static_cast<T*>(storage), count);
    }
    static bool OwnsStorage(const void* object)
    {
        const Sharray* array = static_cast<const Sharray*>(object);
        return !array->isBorrowed() && array->getCount() >= 2;
    }
};

template <class T, uint32_t N>
struct PClassDescriptorOf<PArray<T, N>>
{
    static PClassDescriptor* get()
    {
        return PArrayClassDescriptor<T, N>::DeclareClassDescriptor(nullptr);
    }
};

template <class T>
struct PClassDescriptorOf<PSharray<T>>
{
    static PClassDescriptor* get()
    {
        return PSharrayClassDescriptor<T>::DeclareClassDescriptor(nullptr);
    }
};

// The descriptor of PString ("PString", concrete, parent PBase).
PClassDescriptor* GetStringClassDescriptor();

template <>
struct PClassDescriptorOf<PString>
{
    static PClassDescriptor* get() { return GetStringClassDescriptor(); }
};

// A PArray<T,N> data member (kind 3): m_type is the array's descriptor, whose
// own members describe the count word and the elements.
template <class T, uint32_t N>
class PClassDataMemberPlinthArray final : public PClassDataMemberArray
{
public:
    using Array = PArray<T, N>;

    // arrayName names the array's descriptor when it has no name yet.
    PClassDataMemberPlinthArray(PClassDescriptor* owner, const char* name, int32_t offset,
                                uint32_t flags, const char* arrayName)
        : PClassDataMemberArray(owner,
                                PArrayClassDescriptor<T, N>::DeclareClassDescriptor(arrayName),
                                name, offset, flags, PARRAY_KIND_PLINTH_ARRAY, N)
    {
        m_borrowedForm =
            PArrayClassDescriptor<T, N>::BorrowedForm(0, int32_t(sizeof(Array) - sizeof(T*)));
    }

    uint32_t getCount(const PBase* base) const override { return array(base)->getCount(); }
    PResult resize(PBase* base, uint32_t count) const override
    {
        return array(base)->resize(count);
    }
    const void* getElements(const PBase* base) const override { return array(base)->getElements(); }
    void* getElements(PBase* base) const override { return array(base)->getElements(); }
    PResult setExternalArray(PBase* base, void* storage, int32_t count) const override
    {
        return PArrayClassDescriptor<T, N>::SetExternal(array(base), storage, count);
    }
    PType* getElementType() const override { return PInternal::GetElementType<T>(); }
    // The container's own element member knows: an array of pointers steps
    // by a pointer and crosses to scripts as the objects pointed to.
    bool elementsArePointers() const override { return std::is_pointer_v<T>; }
    bool ownsStorage(const PBase* base) const override
    {
        return PArrayClassDescriptor<T, N>::OwnsStorage(array(base));
    }

private:
    Array* array(const PBase* base) const
    {
        return static_cast<Array*>(const_cast<void*>(getFieldAddress(base)));
    }
};

// A PSharray<T> data member (kind 4).
template <class T>
class PClassDataMemberPlinthSharray final : public PClassDataMemberArray
{
public:
    using Sharray = PSharray<T>;

    PClassDataMemberPlinthSharray(PClassDescriptor* owner, const char* name, int32_t offset,
                                  uint32_t flags, const char* sharrayName)
        : PClassDataMemberArray(owner,
                                PSharrayClassDescriptor<T>::DeclareClassDescriptor(sharrayName),
                                name, offset, flags, PARRAY_KIND_PLINTH_SHARRAY, 4)
    {
    }

    uint32_t getCount(const PBase* base) const override { return sharray(base)->getCount(); }
    PResult resize(PBase* base, uint32_t count) const override
    {
        return sharray(base)->resize(count);
    }
    const void* getElements(const PBase* base) const override
    {
        return sharray(base)->getElements();
    }
    void* getElements(PBase* base) const override { return sharray(base)->getElements(); }
    PResult setExternalArray(PBase* base, void* storage, int32_t count) const override
    {
        return PSharrayClassDescriptor<T>::SetExternal(sharray(base), storage, count);
    }
    PType* getElementType() const override { return PInternal::GetElementType<T>(); }
    // The container's own element member knows: an array of pointers steps
    // by a pointer and crosses to scripts as the objects pointed to.
    bool elementsArePointers() const override { return std::is_pointer_v<T>; }
    bool ownsStorage(const PBase* base) const override
    {
        return PSharrayClassDescriptor<T>::OwnsStorage(sharray(base));
    }

private:
    Sharray* sharray(const PBase* base) const
    {
        return static_cast<Sharray*>(const_cast<void*>(getFieldAddress(base)));
    }
};

}  // namespace Plinth
