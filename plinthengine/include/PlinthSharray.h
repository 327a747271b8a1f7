// PSharray<T>: an engine array that keeps a single element inside itself, in
// place of the storage pointer, and allocates only for two or more. The count
// word is as for PArray (bit 31: heap storage borrowed, never freed).
#pragma once

#include <cassert>
#include <memory>

#include "PlinthArray.h"

namespace Plinth
{

template <typename T>
class PSharray
{
public:
    PSharray() : m_count(0) {}
    // A copy is always owned, even of a borrowed array, and never shares the
    // source's storage. When storage for it cannot be had the destination is
    // left empty (nothing is reported: a copy has no result).
    PSharray(const PSharray& source) : m_count(0) { copyFrom(source); }
    PSharray& operator=(const PSharray& source);
    ~PSharray();

    // Exactly count elements, value-initialised (pointers zeroed); the old
    // contents are not kept. 0 or PE_OUT_OF_MEMORY (the array unchanged).
    PResult resize(uint32_t count);
    // Exactly count elements, the first min(count, old count) kept, the rest
    // value-initialised. 0 or PE_OUT_OF_MEMORY (the array unchanged).
    PResult resizeWithPreserve(uint32_t count);
    // Installs storage whose elements are already in place, with the count
    // word as given. The previous storage goes when it differs. Storage for one
    // element must be the in-place slot (getInPlaceSlot); an element already
    // placed there stays.
    void setData(T* storage, uint32_t countWord);
    // Count 1: the element is copied into the in-place slot and owned. Any
    // other count: the array borrows elements. A negative count gives PE_INVALID_ARGUMENT.
    PResult setToExternalArray(T* elements, int32_t count);

    uint32_t getCount() const { return m_count & ~kArrayNotOwned; }
    uint32_t getCountWord() const { return m_count; }
    bool isBorrowed() const { return (m_count & kArrayNotOwned) != 0; }
    // The current storage: the pointer for two or more elements, the in-place
    // slot for one, null for none.
    T* getElements() { return storageFor(m_count); }
    const T* getElements() const { return const_cast<PSharray*>(this)->storageFor(m_count); }
    T* getInPlaceSlot() { return std::addressof(m_u.m_element); }
    T& operator[](uint32_t index) { return getElements()[index]; }
    const T& operator[](uint32_t index) const { return getElements()[index]; }
    T* begin() { return getElements(); }
    T* end() { return getElements() + getCount(); }
    const T* begin() const { return getElements(); }
    const T* end() const { return getElements() + getCount(); }

    // The qualified name reports of this array carry, such as
    // "Plinth::PSharray<unsigned int>::resizeWithPreserve".
    template <PLiteral Operation>
    static const char* GetFunctionName()
    {
        static const PReportName s_name =
            ArrayDetail::BuildFunctionName<T>("PSharray", "", 0, Operation.m_text);
        return s_name.c_str();
    }

private:
    static constexpr size_t kStorageAlignment = alignof(T) > 4 ? alignof(T) : 4;
    static constexpr const char* kUnit = "include\\PlinthSharray";

    // The element pointer, or the one element itself: as large as the larger.
    union Storage
    {
        Storage() : m_pointer(nullptr) {}
        ~Storage() {}
        T* m_pointer;
        T m_element;
    };

    T* storageFor(uint32_t countWord);
    T* allocateCopy(uint32_t count, const T* source, uint32_t copied);
    bool rebuild(uint32_t count, const T* source, uint32_t copied);
    void releaseStorage(T* storage, uint32_t countWord);
    void copyFrom(const PSharray& source);

    uint32_t m_count;
    Storage m_u;
};

template <typename T>
T* PSharray<T>::storageFor(uint32_t countWord)
{
    const uint32_t count = countWord & ~kArrayNotOwned;
    if (count >= 2)
    {
        return m_u.m_pointer;
    }
    return count == 1 ? getInPlaceSlot() : nullptr;
}

// Storage for count elements (the in-place slot below two, which must hold no
// live element) with the first copied elements copied from source and the rest
// value-initialised; null when the heap storage cannot be had.
template <typename T>
T* PSharray<T>::allocateCopy(uint32_t count, const T* source, uint32_t copied)
{
    T* storage = getInPlaceSlot();
    if (count >= 2)
    {
        uint64_t bytes = 0;
        storage = ArrayDetail::AllocateElements<T>(count, kStorageAlignment, bytes);
        if (storage == nullptr)
        {
            return nullptr;
        }
    }
    ArrayDetail::CopyConstruct(storage, source, copied);
    ArrayDetail::ValueConstruct(storage + copied, count - copied);
    return storage;
}

// Destroys the elements of storage (held under countWord) that the array owns
// and frees owned heap storage. The in-place element is always the array's own.
template <typename T>
void PSharray<T>::releaseStorage(T* storage, uint32_t countWord)
{
    const uint32_t count = countWord & ~kArrayNotOwned;
    if (count == 1)
    {
        ArrayDetail::Destroy(storage, 1);
    }
    else if (count >= 2 && (countWord & kArrayNotOwned) == 0)
    {
        ArrayDetail::Destroy(storage, count);
        Free(storage);
    }
}

// Moves the array to new owned storage of count elements, the first copied
// taken from source (which may be the current storage). False, with the array
// unchanged, when heap storage cannot be had.
template <typename T>
bool PSharray<T>::rebuild(uint32_t count, const T* source, uint32_t copied)
{
    T* const inPlace = getInPlaceSlot();
    // Taken first: an element built in the in-place slot overwrites the pointer.
    T* const previous = getElements();
    const uint32_t previousWord = m_count;

    if (count >= 2)
    {
        T* storage = allocateCopy(count, source, copied);
        if (storage == nullptr)
        {
            return false;
        }
        releaseStorage(previous, previousWord);
        m_u.m_pointer = storage;
    }
    else if (count == 1 && previous == inPlace)
    {
        // One element before and after (the count words differ in bit 31 only,
        // or a copy of another one-element array): keep it or replace it.
        if (source != inPlace || copied == 0)
        {
            ArrayDetail::Destroy(inPlace, 1);
            allocateCopy(1, source, copied);
        }
    }
    else if (count == 1)
    {
        allocateCopy(1, source, copied);
        releaseStorage(previous, previousWord);
    }
    else
    {
        releaseStorage(previous, previousWord);
        m_u.m_pointer = nullptr;
    }
    m_count = count;
    return true;
}

template <typename T>
PResult PSharray<T>::resize(uint32_t count)
{
    if (count == m_count)
    {
        return PE_NO_ERROR;
    }
    if (!rebuild(count, nullptr, 0))
    {
        PLINTH_REPORT_ERROR(kUnit, GetFunctionName<"resize">(),
                            "Insufficient memory to resize array");
        return PE_OUT_OF_MEMORY;
    }
    return PE_NO_ERROR;
}

template <typename T>
PResult PSharray<T>::resizeWithPreserve(uint32_t count)
{
    if (count == m_count)
    {
        return PE_NO_ERROR;
    }
    const uint32_t kept = count < getCount() ? count : getCount();
    if (!rebuild(count, getElements(), kept))
    {
        PLINTH_REPORT_ERROR(kUnit, GetFunctionName<"resizeWithPreserve">(),
                            "Insufficient memory to resize array");
        return PE_OUT_OF_MEMORY;
    }
    return PE_NO_ERROR;
}

template <typename T>
void PSharray<T>::setData(T* storage, uint32_t countWord)
{
    assert((countWord & ~kArrayNotOwned) != 1 || storage == getInPlaceSlot());
    T* const previous = getElements();
    if (previous != storage)
    {
        releaseStorage(previous, m_count);
    }
    if (storage != getInPlaceSlot())
    {
        m_u.m_pointer = storage;
    }
    m_count = countWord;
}

template <typename T>
PResult PSharray<T>::setToExternalArray(T* elements, int32_t count)
{
    if (count < 0)
    {
        return PE_INVALID_ARGUMENT;
    }
    if (count == 1)
    {
        if (elements == getInPlaceSlot())
        {
            // The element was placed in the slot by the caller.
            m_count = 1;
        }
        else
        {
            rebuild(1, elements, 1);  // never allocates
        }
        return PE_NO_ERROR;
    }
    releaseStorage(getElements(), m_count);
    m_u.m_pointer = elements;
    m_count = uint32_t(count) | kArrayNotOwned;
    return PE_NO_ERROR;
}

template <typename T>
void PSharray<T>::copyFrom(const PSharray& source)
{
    const uint32_t count = source.getCount();
    if (!rebuild(count, source.getElements(), count))
    {
        rebuild(0, nullptr, 0);
    }
}

template <typename T>
PSharray<T>& PSharray<T>::operator=(const PSharray& source)
{
    if (this != &source)
    {
        copyFrom(source);
    }
    return *this;
}

template <typename T>
PSharray<T>::~PSharray()
{
    releaseStorage(getElements(), m_count);
    m_count = 0;
    m_u.m_pointer = nullptr;
}

}  // namespace Plinth
