// Engine arrays. PArray<T,N> is a count word and an element pointer; its storage
// comes from engine memory, aligned to N, and holds exactly the count. Bit 31 of
// the count word marks borrowed storage that the array never destroys or frees.
// Also here: the type names and qualified function names that container reports
// carry, and the element helpers that PSharray shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>

#include "PlinthError.h"
#include "PlinthMemory.h"
#include "PlinthResult.h"

namespace Plinth
{

// Bit 31 of an array's count word: the storage is borrowed, not owned.
constexpr uint32_t kArrayNotOwned = 0x80000000u;
// The largest element count a count word holds without touching bit 31.
constexpr uint32_t kArrayMaximumCount = 0x7FFFFFFFu;

// A short fixed-capacity text: the qualified function names that reports carry.
// A name past the capacity is cut.
class PReportName
{
public:
    void append(std::string_view text);
    void appendUnsigned(uint32_t value);
    const char* c_str() const { return m_text; }

private:
    static constexpr size_t kCapacity = 256;
    char m_text[kCapacity] = {};
    size_t m_length = 0;
};

// A string literal as a template argument: GetFunctionName<"resize">().
template <size_t Size>
struct PLiteral
{
    constexpr PLiteral(const char (&text)[Size])
    {
        for (size_t i = 0; i < Size; ++i)
        {
            m_text[i] = text[i];
        }
    }
    char m_text[Size];
};

namespace ArrayDetail
{

// The compiler's own spelling of a type's qualified name, without keyword.
template <typename T>
constexpr std::string_view GetCompilerTypeName()
{
#if defined(__GNUC__) || defined(__clang__)
    constexpr std::string_view function = __PRETTY_FUNCTION__;
    constexpr std::string_view marker = "T = ";
    constexpr size_t begin = function.find(marker) + marker.size();
    // GCC lists further template names after a ';', Clang closes with ']'.
    constexpr size_t semicolon = function.find(';', begin);
    constexpr size_t end = semicolon != std::string_view::npos ? semicolon : function.rfind(']');
    return function.substr(begin, end - begin);
#else
    return "?";
#endif
}

template <typename T>
constexpr std::string_view GetFundamentalTypeName()
{
    if constexpr (std::is_same_v<T, bool>)
        return "bool";
    else if constexpr (std::is_same_v<T, char>)
        return "char";
    else if constexpr (std::is_same_v<T, signed char>)
        return "signed char";
    else if constexpr (std::is_same_v<T, unsigned char>)
        return "unsigned char";
    else if constexpr (std::is_same_v<T, short>)
        return "short";
    else if constexpr (std::is_same_v<T, unsigned short>)
        return "unsigned short";
    else if constexpr (std::is_same_v<T, int>)
        return "int";
    else if constexpr (std::is_same_v<T, unsigned int>)
        return "unsigned int";
    else if constexpr (std::is_same_v<T, long>)
        return "long";
    else if constexpr (std::is_same_v<T, unsigned long>)
        return "unsigned long";
    else if constexpr (std::is_same_v<T, long long>)
        return "long long";
    else if constexpr (std::is_same_v<T, unsigned long long>)
        return "unsigned long long";
    else if constexpr (std::is_same_v<T, float>)
        return "float";
    else if constexpr (std::is_same_v<T, double>)
        return "double";
    else if constexpr (std::is_same_v<T, void>)
        return "void";
    else
        return GetCompilerTypeName<T>();
}

}  // namespace ArrayDetail

// The element type as container reports spell it: "unsigned int",
// "class Plinth::PString", "char *", "const char *". A type that must read
// differently specialises this template.
template <typename T>
struct PTypeName
{
    static void AppendTo(PReportName& name)
    {
        if constexpr (std::is_const_v<T>)
        {
            name.append("const ");
            PTypeName<std::remove_const_t<T>>::AppendTo(name);
        }
        else if constexpr (std::is_pointer_v<T>)
        {
            PTypeName<std::remove_pointer_t<T>>::AppendTo(name);
            name.append(" *");
        }
        else if constexpr (std::is_union_v<T>)
        {
            name.append("union ");
            name.append(ArrayDetail::GetCompilerTypeName<T>());
        }
        else if constexpr (std::is_class_v<T>)
        {
            name.append("class ");
            name.append(ArrayDetail::GetCompilerTypeName<T>());
        }
        else if constexpr (std::is_enum_v<T>)
        {
            name.append("enum ");
            name.append(ArrayDetail::GetCompilerTypeName<T>());
        }
        else
        {
            name.append(ArrayDetail::GetFundamentalTypeName<T>());
        }
    }
};

namespace ArrayDetail
{

// Storage for count elements of elementSize bytes from engine memory, or null.
// bytes receives the size asked for (all ones when it overflows). Counts that
// would set the not-owned bit and sizes past the address space are refused like
// an exhausted heap.
void* AllocateStorage(uint64_t count, size_t elementSize, size_t alignment, uint64_t& bytes);

template <typename T>
T* AllocateElements(uint64_t count, size_t alignment, uint64_t& bytes)
{
    return static_cast<T*>(AllocateStorage(count, sizeof(T), alignment, bytes));
}

// Default-initialisation: plain values stay as allocated.
template <typename T>
void DefaultConstruct(T* elements, uint32_t count)
{
    if constexpr (!std::is_trivially_default_constructible_v<T>)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            new (elements + i) T;
        }
    }
}

// Value-initialisation: plain values and pointers become zero.
template <typename T>
void ValueConstruct(T* elements, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        new (elements + i) T();
    }
}

template <typename T>
void CopyConstruct(T* destination, const T* source, uint32_t count)
{
    if constexpr (std::is_trivially_copyable_v<T>)
    {
        if (count != 0)
        {
            std::memcpy(static_cast<void*>(destination), source, size_t(count) * sizeof(T));
        }
    }
    else
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            new (destination + i) T(source[i]);
        }
    }
}

template <typename T>
void Destroy(T* elements, uint32_t count)
{
    if constexpr (!std::is_trivially_destructible_v<T>)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            elements[i].~T();
        }
    }
}

// "Plinth::<container><<element type><suffix>>::<operation>", built once.
template <typename T>
PReportName BuildFunctionName(std::string_view container, std::string_view suffix,
                              uint32_t alignment, std::string_view operation)
{
    PReportName name;
    name.append("Plinth::");
    name.append(container);
    name.append("<");
    PTypeName<T>::AppendTo(name);
    if (alignment != 0)
    {
        name.append(",");
        name.appendUnsigned(alignment);
    }
    name.append(suffix);
    name.append(">::");
    name.append(operation);
    return name;
}

}  // namespace ArrayDetail

template <typename T, uint32_t N = 4>
class PArray
{
    static_assert(N != 0 && (N & (N - 1)) == 0, "the storage alignment is a power of two");

public:
    PArray() = default;
    // A copy is always owned, even of a borrowed array. When its storage
    // cannot be had the failure is reported and the copy stays empty.
    PArray(const PArray& source) { *this = source; }
    // On failure the destination keeps what it held.
    PArray& operator=(const PArray& source);
    ~PArray() { clear(); }

    // Exactly count elements, default-initialised; the old contents are not
    // kept. 0 or PE_OUT_OF_MEMORY (the array unchanged).
    PResult resize(uint32_t count);
    // Exactly count elements, the first min(count, old count) kept, the rest
    // default-initialised. 0 or PE_OUT_OF_MEMORY (the array unchanged).
    PResult resizeWithPreserve(uint32_t count);
    // Appends a copy of value, reallocating to exactly one more element (value
    // may be an element of this array). 0 or PE_OUT_OF_MEMORY (the array unchanged).
    PResult add(const T& value);
    // Takes elements with the count word as given (bit 31: borrowed). The old
    // owned storage is destroyed and freed when it differs.
    void setStorage(T* elements, uint32_t countWord);
    // Destroys and frees owned storage; borrowed storage is let go untouched.
    void clear();

    uint32_t getCount() const { return m_count & ~kArrayNotOwned; }
    uint32_t getCountWord() const { return m_count; }
    bool isBorrowed() const { return (m_count & kArrayNotOwned) != 0; }
    T* getElements() { return m_els; }
    const T* getElements() const { return m_els; }
    T& operator[](uint32_t index) { return m_els[index]; }
    const T& operator[](uint32_t index) const { return m_els[index]; }
    T* begin() { return m_els; }
    T* end() { return m_els + getCount(); }
    const T* begin() const { return m_els; }
    const T* end() const { return m_els + getCount(); }

    // The qualified name reports of this array carry, such as
    // "Plinth::PArray<unsigned int,4>::resize".
    template <PLiteral Operation>
    static const char* GetFunctionName()
    {
        static const PReportName s_name =
            ArrayDetail::BuildFunctionName<T>("PArray", "", N, Operation.m_text);
        return s_name.c_str();
    }

private:
    // Elements that need more than N (pointers in a 4-aligned array on a
    // 64-bit machine) get their own alignment.
    static constexpr size_t kStorageAlignment = N > alignof(T) ? N : alignof(T);
    static constexpr const char* kUnit = "include\\PlinthArray";

    PResult replaceStorage(uint32_t count, const T* source, uint32_t copied, uint64_t& bytes);
    PResult initializeNewBlockAndAddValue(T* block, const T& value);
    void release();

    uint32_t m_count = 0;
    T* m_els = nullptr;
};

// Moves the array to new owned storage of count elements, the first copied
// copied from source (which may be the current storage), the rest
// default-initialised. 13 with the array unchanged, and bytes set to the size
// asked for, when the storage cannot be had; the caller reports.
template <typename T, uint32_t N>
PResult PArray<T, N>::replaceStorage(uint32_t count, const T* source, uint32_t copied,
                                     uint64_t& bytes)
{
    T* elements = nullptr;
    if (count != 0)
    {
        elements = ArrayDetail::AllocateElements<T>(count, kStorageAlignment, bytes);
        if (elements == nullptr)
        {
            return PE_OUT_OF_MEMORY;
        }
        ArrayDetail::CopyConstruct(elements, source, copied);
        // Added pointers start null: an array of object pointers grown by a
        // script or a loader must never hold stray addresses.
        if constexpr (std::is_pointer_v<T>)
        {
            ArrayDetail::ValueConstruct(elements + copied, count - copied);
        }
        else
        {
            ArrayDetail::DefaultConstruct(elements + copied, count - copied);
        }
    }
    release();
    m_els = elements;
    m_count = count;
    return PE_NO_ERROR;
}

template <typename T, uint32_t N>
PArray<T, N>& PArray<T, N>::operator=(const PArray& source)
{
    uint64_t bytes = 0;
    const uint32_t count = source.getCount();
    if (replaceStorage(count, source.m_els, count, bytes) != PE_NO_ERROR)
    {
        PLINTH_REPORT_ERROR(kUnit, GetFunctionName<"operator =">(),
                            "Insufficient memory to resize array (%llu bytes)",
                            static_cast<unsigned long long>(bytes));
    }
    return *this;
}

template <typename T, uint32_t N>
PResult PArray<T, N>::resize(uint32_t count)
{
    // A borrowed array of this many elements differs in bit 31 and is replaced.
    if (count == m_count)
    {
        return PE_NO_ERROR;
    }
    uint64_t bytes = 0;
    if (replaceStorage(count, nullptr, 0, bytes) != PE_NO_ERROR)
    {
        PLINTH_REPORT_ERROR(kUnit, GetFunctionName<"resize">(),
                            "Insufficient memory to resize array (%llu bytes)",
                            static_cast<unsigned long long>(bytes));
        return PE_OUT_OF_MEMORY;
    }
    return PE_NO_ERROR;
}

template <typename T, uint32_t N>
PResult PArray<T, N>::resizeWithPreserve(uint32_t count)
{
    if (count == m_count)
    {
        return PE_NO_ERROR;
    }
    uint64_t bytes = 0;
    const uint32_t kept = count < getCount() ? count : getCount();
    if (replaceStorage(count, m_els, kept, bytes) != PE_NO_ERROR)
    {
        PLINTH_REPORT_ERROR(kUnit, GetFunctionName<"resizeWithPreserve">(),
                            "Insufficient memory to resize array");
        return PE_OUT_OF_MEMORY;
    }
    return PE_NO_ERROR;
}

template <typename T, uint32_t N>
PResult PArray<T, N>::add(const T& value)
{
    uint64_t bytes = 0;
    T* block = ArrayDetail::AllocateElements<T>(uint64_t(getCount()) + 1, kStorageAlignment, bytes);
    return initializeNewBlockAndAddValue(block, value);
}

template <typename T, uint32_t N>
PResult PArray<T, N>::initializeNewBlockAndAddValue(T* block, const T& value)
{
    if (block == nullptr)
    {
        PLINTH_REPORT_ERROR(kUnit, GetFunctionName<"initializeNewBlockAndAddValue">(),
                            "Insufficient memory to resize array");
        return PE_OUT_OF_MEMORY;
    }
    const uint32_t count = getCount();
    ArrayDetail::CopyConstruct(block, m_els, count);
    // Built before the old elements go: value may be one of them.
    new (block + count) T(value);
    release();
    m_els = block;
    m_count = count + 1;
    return PE_NO_ERROR;
}

template <typename T, uint32_t N>
void PArray<T, N>::setStorage(T* elements, uint32_t countWord)
{
    if (elements != m_els)
    {
        release();
    }
    m_els = elements;
    m_count = countWord;
}

template <typename T, uint32_t N>
void PArray<T, N>::clear()
{
    release();
    m_els = nullptr;
    m_count = 0;
}

template <typename T, uint32_t N>
void PArray<T, N>::release()
{
    if (!isBorrowed() && m_els != nullptr)
    {
        ArrayDetail::Destroy(m_els, getCount());
        Free(m_els);
    }
}

}  // namespace Plinth
