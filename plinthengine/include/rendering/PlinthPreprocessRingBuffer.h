// PPreprocessRingBuffer: the process-wide ring of per-draw scratch blocks
// (large matrix arrays, the per-draw data of dynamic geometry) that live
// until their consumer clears the block's busy flag. Recording threads
// allocate under the ring's lock; consumers on any thread release a block by
// clearing its flag, without the lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "OS/PlinthMutex.h"
#include "PlinthResult.h"

namespace Plinth::PRendering
{

// The 16-byte header in front of each block's data. Blocks lie back to back
// from the oldest to the head, each a multiple of 16 bytes.
struct PPreprocessRingBufferBlock
{
    // The following block's header; the ring's start for the last block
    // before the ring wraps.
    PPreprocessRingBufferBlock* m_next;
    // Nonzero while the data may still be read; the consumer clears it.
    std::atomic<uint32_t> m_busy;
    // The size asked for; for a filler block, the bytes from it to the end.
    uint32_t m_size;

    void* getData() { return this + 1; }
    void release() { m_busy.store(0, std::memory_order_release); }
};
static_assert(sizeof(PPreprocessRingBufferBlock) == 16, "blocks keep their data 16-aligned");

class PPreprocessRingBuffer
{
public:
    static PPreprocessRingBuffer& getInstance();

    // Gives the ring its memory (16-aligned, owned by the caller; its size is
    // used in whole 16-byte units) and creates the lock's event. 0.
    PResult initialize(void* memory, uint32_t size);
    // Waits until every block has been released, then forgets the memory.
    // The lock's event is closed first. 0.
    PResult terminate();

    // A block of size bytes, not busy; null when size rounded up to 16 plus
    // the header is not below the capacity, or before initialize. Waits, in
    // 1 ms sleeps, while busy blocks hold the room it needs.
    PPreprocessRingBufferBlock* allocate(uint32_t size);
    // As allocate, the block created busy.
    PPreprocessRingBufferBlock* allocateBusy(uint32_t size);
    // Moves *oldest forward over released blocks, stopping at newest or at
    // the first busy block. 0.
    static PResult retireFreeBlocks(PPreprocessRingBufferBlock* newest,
                                    PPreprocessRingBufferBlock** oldest);

    uint8_t* getStart() const { return m_start; }
    uint8_t* getEnd() const { return m_end; }
    uint32_t getCapacity() const { return m_capacity; }
    PPreprocessRingBufferBlock* getHead() const { return m_head; }
    PPreprocessRingBufferBlock* getOldest() const { return m_oldest; }
    PPreprocessRingBufferBlock* getLast() const { return m_last; }

    PPreprocessRingBuffer() = default;
    PPreprocessRingBuffer(const PPreprocessRingBuffer&) = delete;
    PPreprocessRingBuffer& operator=(const PPreprocessRingBuffer&) = delete;

private:
    PPreprocessRingBufferBlock* allocateBlock(uint32_t size, uint32_t busy);
    // Whether bytes more at the head would reach the oldest live block. A
    // head that came back round to the oldest block would read as an empty
    // ring, so that counts as full.
    bool wouldOverrun(uint64_t bytes) const;

    PMutex m_lock;
    uint8_t* m_start = nullptr;
    uint8_t* m_end = nullptr;
    uint32_t m_capacity = 0;
    PPreprocessRingBufferBlock* m_head = nullptr;
    PPreprocessRingBufferBlock* m_oldest = nullptr;
    PPreprocessRingBufferBlock* m_last = nullptr;
};

}  // namespace Plinth::PRendering
