#include "PlinthMemory.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace Plinth
{

namespace
{

constexpr size_t kWordSize = sizeof(void*);
constexpr size_t kObjectAlignment = 16;

// Long-lived blocks from this size on take whole huge pages.
constexpr size_t kHugePageSize = size_t(2) << 20;
constexpr size_t kLongLivedHugePageBytes = kHugePageSize / 2;

std::atomic<PAllocationFilter> g_allocationFilter{nullptr};

// The word that holds the raw block ends where the block's word-aligned address
// begins. For alignments of a word or more that is the word directly before the
// block. malloc's own alignment (at least a word) keeps it inside the raw block.
uintptr_t HiddenWordAddress(uintptr_t block)
{
    return (block & ~(uintptr_t(kWordSize) - 1)) - kWordSize;
}

// A raw block for a long-lived region: a large one starts on a huge-page
// boundary, spans whole huge pages and is marked for huge pages before its
// first touch (the mark is advice: without huge pages the block works alike).
void* AllocateRawLongLived(size_t bytes)
{
    if (bytes < kLongLivedHugePageBytes ||
        bytes > std::numeric_limits<size_t>::max() - kHugePageSize)
    {
        return std::malloc(bytes);
    }
    const size_t wholePages = (bytes + kHugePageSize - 1) & ~(kHugePageSize - 1);
    void* raw = std::aligned_alloc(kHugePageSize, wholePages);
    if (raw != nullptr)
    {
        (void)madvise(raw, wholePages, MADV_HUGEPAGE);
    }
    return raw;
}

void* AllocateWithHiddenWord(size_t size, size_t alignment, bool longLived)
{
    if (alignment == 0 || (alignment & (alignment - 1)) != 0)
    {
        return nullptr;
    }
    if (size > std::numeric_limits<size_t>::max() - alignment - kWordSize)
    {
        return nullptr;
    }
    PAllocationFilter filter = g_allocationFilter.load(std::memory_order_relaxed);
    if (filter != nullptr && !filter(size, alignment))
    {
        return nullptr;
    }
    const size_t bytes = size + alignment + kWordSize;
    void* raw = longLived ? AllocateRawLongLived(bytes) : std::malloc(bytes);
    if (raw == nullptr)
    {
        return nullptr;
    }
    const uintptr_t rawAddress = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t block = (rawAddress + kWordSize + alignment - 1) & ~(uintptr_t(alignment) - 1);
    std::memcpy(reinterpret_cast<void*>(HiddenWordAddress(block)), &raw, sizeof(raw));
    return reinterpret_cast<void*>(block);
}

}  // namespace

void* Allocate(size_t size)
{
    return AllocateWithHiddenWord(size, kObjectAlignment, false);
}

void* AllocateAligned(size_t size, size_t alignment)
{
    return AllocateWithHiddenWord(size, alignment, false);
}

void* AllocateLongLived(size_t size, size_t alignment)
{
    return AllocateWithHiddenWord(size, alignment, true);
}

void Free(void* block)
{
    if (block == nullptr)
    {
        return;
    }
    void* raw = nullptr;
    std::memcpy(&raw,
                reinterpret_cast<void*>(HiddenWordAddress(reinterpret_cast<uintptr_t>(block))),
                sizeof(raw));
    std::free(raw);
}

void SetAllocationFilter(PAllocationFilter filter)
{
    g_allocationFilter.store(filter, std::memory_order_relaxed);
}

}  // namespace Plinth
