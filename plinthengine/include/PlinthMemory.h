// Engine memory: blocks of any power-of-two alignment over the C heap. The raw
// heap block's address is kept in the pointer-sized word before the block, so
// one function frees blocks of every alignment.
#pragma once

#include <cstddef>

namespace Plinth
{

// A block of at least size bytes aligned to 16, or null when the heap is
// exhausted. The engine's allocation for single objects.
void* Allocate(size_t size);

// A block aligned to alignment (a power of two; 1 and 2 are allowed), or null.
// The engine's allocation for arrays, strings and buffers.
void* AllocateAligned(size_t size, size_t alignment);

// A block for a large region that lives long (rings, the application
// object), aligned as AllocateAligned aligns. From a megabyte on the block
// starts on a huge-page boundary and spans whole huge pages marked for huge
// pages before anything touches them, so that touching it faults in a huge
// page at a time instead of one small page at a time.
void* AllocateLongLived(size_t size, size_t alignment);

// Releases a block from any of these allocations; null does nothing.
void Free(void* block);

// Fault injection for tests: while a filter is set, an allocation that the
// filter refuses returns null as if the heap were exhausted. Null removes it.
using PAllocationFilter = bool (*)(size_t size, size_t alignment);
void SetAllocationFilter(PAllocationFilter filter);

// Base of engine classes whose objects come from engine memory. A failed
// allocation yields null from the new-expression (no exception): callers check.
class PMemoryBase
{
public:
    static void* operator new(size_t size) noexcept { return Allocate(size); }
    static void* operator new[](size_t size) noexcept { return Allocate(size); }
    static void* operator new(size_t, void* where) noexcept { return where; }
    static void operator delete(void* block) noexcept { Free(block); }
    static void operator delete[](void* block) noexcept { Free(block); }
    static void operator delete(void*, void*) noexcept {}
};

}  // namespace Plinth
