// PFreeList: a pool of equally sized items carved from blocks. Free items are
// chained through their own first pointer-sized word, so the chain needs no
// memory of its own; items are therefore never smaller than a pointer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "PlinthResult.h"

namespace Plinth
{

class PFreeList
{
public:
    // The alignment is rounded up to a power of two of at least 4, the item
    // size to a multiple of it and to at least a pointer, so that every item
    // of a block is aligned. itemsPerBlock 0 makes a list that never allocates
    // blocks itself (it only hands out items given to addItemsToFreeList).
    PFreeList(uint32_t itemSize, uint32_t itemsPerBlock, uint32_t alignment, const char* name);
    PFreeList(const PFreeList&) = delete;
    PFreeList& operator=(const PFreeList&) = delete;
    // Releases the blocks (clear).
    ~PFreeList();

    // Threads count consecutive items of block (stride: the item size) onto
    // the chain, the first becoming the head. 0 for count 0; PE_NULL_POINTER, reported, for
    // a null block.
    PResult addItemsToFreeList(void* block, uint32_t count);
    // Allocates one block of count items, chains it first and adds its items;
    // false for count 0 or when memory runs out.
    bool addBlock(uint32_t count);
    // The head item; when the chain is empty a block of items-per-block items
    // is added first. Null when that fails.
    void* allocate();
    // Pushes the item onto the chain.
    void free(void* item);
    // Takes every block and free item of other (the free items one at a time,
    // so their order reverses). PE_INVALID_ARGUMENT, reported, when the item sizes differ.
    PResult absorb(PFreeList& other);
    // Frees every block and empties the chain.
    void clear();

    void* getFreeChain() const { return m_freeChain; }
    // The item after item on the free chain, or null.
    static void* GetNextFreeItem(const void* item);
    uint32_t getItemSize() const { return m_itemSize; }
    uint32_t getItemsPerBlock() const { return m_itemsPerBlock; }
    uint32_t getAlignment() const { return m_alignment; }
    const char* getName() const { return m_name; }

private:
    struct BlockHeader
    {
        BlockHeader* m_next;
        void* m_firstItem;
        uint32_t m_itemCount;
    };

    size_t getBlockAlignment() const;

    void* m_freeChain = nullptr;
    uint32_t m_itemSize;
    uint32_t m_itemsPerBlock;
    uint32_t m_alignment;
    const char* m_name;
    // Newest first.
    BlockHeader* m_blockChain = nullptr;
};

}  // namespace Plinth
