// The Flash kit's system allocator over engine memory: every block the kit's
// memory system takes comes from Plinth::AllocateAligned.
#pragma once

#include <Scaleform/Kernel.h>

#include <cstddef>

namespace Plinth::PScaleform
{

class PScaleformAllocator : public Scaleform::SysAlloc
{
public:
    // Null when engine memory runs out.
    void* Alloc(std::size_t size, std::size_t alignment) override;
    bool Free(void* block, std::size_t size, std::size_t alignment) override;
    // The new block holds the first min(oldSize, newSize) bytes and the old
    // block is freed; null keeps the old block for its owner.
    void* Realloc(void* oldBlock, std::size_t oldSize, std::size_t newSize,
                  std::size_t alignment) override;

    // The one allocator, built on first use and destroyed at exit.
    static PScaleformAllocator& GetInstance();
};

}  // namespace Plinth::PScaleform
