/*
 * A fixed-size item allocator. Memory comes in blocks, each with a header that links it into the
 * block chain. Free items form a singly linked chain whose link occupies each item's first
 * pointer-sized bytes. allocate pops from the chain and adds a block when it is empty, and free
 * pushes onto it. absorb moves another list's blocks and free items into this one. clear and the
 * destructor release every block at once.
 */
#include "ObjectModel/PlinthFreeList.h"

#include <cstring>

#include "PlinthAlign.h"
#include "PlinthError.h"
#include "PlinthMemory.h"

namespace Plinth
{

namespace
{

constexpr const char* kUnit = "PlinthFreeList";

uint32_t RoundUpToPowerOfTwo(uint32_t value)
{
    // The smallest result is 4: 0 and 3 give 4, 5 gives 8, and 16 stays 16.
    uint32_t result = 4;
    while (result < value)
    {
        result <<= 1;
    }
    return result;
}

// Items may lie at addresses aligned to 4 only, so the link is copied.
void* ReadLink(const void* item)
{
    void* next;
    std::memcpy(&next, item, sizeof(next));
    return next;
}

void WriteLink(void* item, void* next)
{
    std::memcpy(item, &next, sizeof(next));
}

}  // namespace

PFreeList::PFreeList(uint32_t itemSize, uint32_t itemsPerBlock, uint32_t alignment,
                     const char* name)
    : m_itemsPerBlock(itemsPerBlock), m_alignment(RoundUpToPowerOfTwo(alignment)), m_name(name)
{
    // Each item is at least one pointer wide so it can hold its link, then rounded up to the
    // alignment. For example, size 12 with alignment 8 gives 16, and size 4 on a 64-bit build
    // gives 8.
    const size_t size = itemSize < sizeof(void*) ? sizeof(void*) : itemSize;
    m_itemSize = uint32_t(AlignUp<size_t>(size, m_alignment));
}

PFreeList::~PFreeList()
{
    clear();
}

void* PFreeList::GetNextFreeItem(const void* item)
{
    return ReadLink(item);
}

size_t PFreeList::getBlockAlignment() const
{
    // The block must also suit its own header.
    return m_alignment > alignof(BlockHeader) ? m_alignment : alignof(BlockHeader);
}

PResult PFreeList::addItemsToFreeList(void* block, uint32_t count)
{
    if (count == 0)
    {
        return PE_NO_ERROR;
    }
    if (block == nullptr)
    {
        PLINTH_REPORT_ERROR(kUnit, "Plinth::PFreeList::addItemsToFreeList",
                            "Adding NULL item block to freelist");
        return PE_NULL_POINTER;
    }
    uint8_t* item = static_cast<uint8_t*>(block);
    // Items are chained in address order and the last one points at the old chain, so the lowest
    // address of the new run is handed out first.
    for (uint32_t i = 0; i + 1 < count; ++i, item += m_itemSize)
    {
        WriteLink(item, item + m_itemSize);
    }
    WriteLink(item, m_freeChain);
    m_freeChain = block;
    return PE_NO_ERROR;
}

bool PFreeList::addBlock(uint32_t count)
{
    if (count == 0)
    {
        return false;
    }
    // The header is padded so that the first item is aligned.
    const size_t alignment = getBlockAlignment();
    // For example, a 24-byte header with 16-byte alignment takes 32 bytes, so the first item
    // starts aligned.
    const size_t headerSize = AlignUp<size_t>(sizeof(BlockHeader), alignment);
    void* memory = AllocateAligned(headerSize + size_t(count) * m_itemSize, alignment);
    if (memory == nullptr)
    {
        return false;
    }
    BlockHeader* block = static_cast<BlockHeader*>(memory);
    block->m_next = m_blockChain;
    block->m_firstItem = static_cast<uint8_t*>(memory) + headerSize;
    block->m_itemCount = count;
    m_blockChain = block;
    // count is non-zero and the block was allocated, so this call cannot fail.
    addItemsToFreeList(block->m_firstItem, count);
    return true;
}

void* PFreeList::allocate()
{
    // With m_itemsPerBlock at zero, addBlock fails and allocate returns null.
    if (m_freeChain == nullptr && !addBlock(m_itemsPerBlock))
    {
        return nullptr;
    }
    void* item = m_freeChain;
    m_freeChain = ReadLink(item);
    return item;
}

void PFreeList::free(void* item)
{
    // Last freed is the first handed out again.
    WriteLink(item, m_freeChain);
    m_freeChain = item;
}

PResult PFreeList::absorb(PFreeList& other)
{
    if (&other == this)
    {
        return PE_NO_ERROR;
    }
    if (other.m_itemSize != m_itemSize)
    {
        PLINTH_REPORT_ERROR(kUnit, "Plinth::PFreeList::absorb",
                            "The freelist being absorbed has a different item size (%d bytes) to "
                            "this freelist (%d bytes)",
                            int(other.m_itemSize), int(m_itemSize));
        return PE_INVALID_ARGUMENT;
    }
    // Taking over the headers makes clear on this list release the blocks. The other list is left
    // with no blocks.
    while (other.m_blockChain != nullptr)
    {
        BlockHeader* block = other.m_blockChain;
        other.m_blockChain = block->m_next;
        block->m_next = m_blockChain;
        m_blockChain = block;
    }
    // The items are moved one at a time, so they join this chain in reverse order.
    while (other.m_freeChain != nullptr)
    {
        void* item = other.m_freeChain;
        other.m_freeChain = ReadLink(item);
        free(item);
    }
    return PE_NO_ERROR;
}

void PFreeList::clear()
{
    while (m_blockChain != nullptr)
    {
        BlockHeader* block = m_blockChain;
        m_blockChain = block->m_next;
        Free(block);
    }
    // Every item lay inside a released block, so the free chain is reset rather than walked.
    m_freeChain = nullptr;
}

}  // namespace Plinth
