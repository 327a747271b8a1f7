/*
 * Provides two helpers: a fixed-capacity report name that appends text and unsigned decimal
 * numbers, cutting off whatever does not fit, and the array storage allocator, which multiplies
 * count by element size with an overflow check and tests the count limit before requesting aligned
 * memory.
 */
#include "PlinthArray.h"

#include <cstdio>
#include <limits>

namespace Plinth
{

void PReportName::append(std::string_view text)
{
    // One byte is held back for the terminator. For example, with a capacity of 8 and a length of
    // 5 the room is 2, so a 4-byte text is cut to its first 2 bytes.
    const size_t room = kCapacity - 1 - m_length;
    const size_t length = text.size() < room ? text.size() : room;
    std::memcpy(m_text + m_length, text.data(), length);
    m_length += length;
    m_text[m_length] = '\0';
}

void PReportName::appendUnsigned(uint32_t value)
{
    char digits[16];
    const int length = std::snprintf(digits, sizeof(digits), "%u", value);
    append(std::string_view(digits, size_t(length)));
}

namespace ArrayDetail
{

void* AllocateStorage(uint64_t count, size_t elementSize, size_t alignment, uint64_t& bytes)
{
    if (__builtin_mul_overflow(count, uint64_t(elementSize), &bytes))
    {
        // On overflow nothing is allocated and the caller receives the largest byte count instead
        // of a wrapped product.
        bytes = std::numeric_limits<uint64_t>::max();
        return nullptr;
    }
    // The size_t test can only fail where size_t is narrower than 64 bits.
    if (count > kArrayMaximumCount || bytes > std::numeric_limits<size_t>::max())
    {
        return nullptr;
    }
    return AllocateAligned(size_t(bytes), alignment);
}

}  // namespace ArrayDetail

}  // namespace Plinth
