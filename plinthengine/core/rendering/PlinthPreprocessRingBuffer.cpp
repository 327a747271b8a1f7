/*
 * Hands out variable-sized blocks, in order, from one caller-supplied memory region used as a
 * ring, under a lock. Each block starts with a header holding its next link, size and busy flag.
 * Allocation advances m_head. retireFreeBlocks advances m_oldest past blocks whose busy flag is
 * zero, so space comes back strictly in allocation order. When there is no room, allocation sleeps
 * and retires until the oldest busy block clears. initialize must run before any allocation, and
 * terminate waits until every block has been retired.
 */
#include "rendering/PlinthPreprocessRingBuffer.h"

#include "OS/PlinthThread.h"
#include "PlinthPrint.h"

namespace Plinth::PRendering
{

namespace
{

// Block payloads, block headers and the ring's size are all whole multiples of this unit.
constexpr uint64_t kBlockAlignment = 16;

uint8_t* Bytes(PPreprocessRingBufferBlock* block)
{
    return reinterpret_cast<uint8_t*>(block);
}

}  // namespace

PPreprocessRingBuffer& PPreprocessRingBuffer::getInstance()
{
    // A function-local static, built on the first call; every caller shares this one ring.
    static PPreprocessRingBuffer s_instance;
    return s_instance;
}

// Example: a size of 1000 becomes 992. The memory is used in place, and nothing here allocates or
// frees it.
PResult PPreprocessRingBuffer::initialize(void* memory, uint32_t size)
{
    // Whole 16-byte units, so that a filler block always has room for its
    // header before the end.
    size &= ~uint32_t(kBlockAlignment - 1);
    m_start = static_cast<uint8_t*>(memory);
    m_end = m_start + size;
    m_capacity = size;
    // When head equals oldest, the ring reads as empty, because the retire walk stops at head.
    m_head = reinterpret_cast<PPreprocessRingBufferBlock*>(m_start);
    m_oldest = m_head;
    m_last = nullptr;
    m_lock.initialize();
    return PE_NO_ERROR;
}

PResult PPreprocessRingBuffer::terminate()
{
    m_lock.terminate();
    // Loops until oldest catches up with head, which means every block handed out has gone
    // non-busy.
    while (m_head != m_oldest)
    {
        PThread::Sleep(1);
        retireFreeBlocks(m_head, &m_oldest);
    }
    m_start = nullptr;
    m_end = nullptr;
    m_capacity = 0;
    m_head = nullptr;
    m_oldest = nullptr;
    m_last = nullptr;
    return PE_NO_ERROR;
}

PResult PPreprocessRingBuffer::retireFreeBlocks(PPreprocessRingBufferBlock* newest,
                                                PPreprocessRingBufferBlock** oldest)
{
    PPreprocessRingBufferBlock* block = *oldest;
    // Stops at the first busy block even when later blocks are free, so reclaimed space always
    // stays contiguous behind m_oldest.
    while (block != newest && block->m_busy.load(std::memory_order_acquire) == 0)
    {
        block = block->m_next;
    }
    *oldest = block;
    return PE_NO_ERROR;
}

bool PPreprocessRingBuffer::wouldOverrun(uint64_t bytes) const
{
    uint8_t* head = Bytes(m_head);
    uint8_t* oldest = Bytes(m_oldest);
    const uint64_t headToEnd = static_cast<uint64_t>(m_end - head);
    // Overrun if head is behind oldest and the gap can't hold the block, or if the block would
    // reach the end while oldest still sits at the start. The <= in both tests keeps head from
    // ever landing on oldest, which would read as an empty ring.
    return (head < oldest && static_cast<uint64_t>(oldest - head) <= bytes) ||
           (headToEnd <= bytes && oldest == m_start);
}

PPreprocessRingBufferBlock* PPreprocessRingBuffer::allocate(uint32_t size)
{
    return allocateBlock(size, 0);
}

PPreprocessRingBufferBlock* PPreprocessRingBuffer::allocateBusy(uint32_t size)
{
    return allocateBlock(size, 1);
}

PPreprocessRingBufferBlock* PPreprocessRingBuffer::allocateBlock(uint32_t size, uint32_t busy)
{
    // Payload rounded up to 16, plus 16 header bytes. A size of 40 gives 48 + 16 = 64, and a size
    // of 0 gives 16.
    const uint64_t bytes =
        ((uint64_t{size} + kBlockAlignment - 1) & ~(kBlockAlignment - 1)) + kBlockAlignment;
    // A request as large as the whole ring would never fit. A null head means initialize hasn't
    // run or terminate has.
    if (bytes >= m_capacity || m_head == nullptr)
    {
        return nullptr;
    }
    PScopedLock guard(&m_lock);
    PPreprocessRingBufferBlock* block = nullptr;
    for (;;)
    {
        if (wouldOverrun(bytes))
        {
            // Reclaims once quietly, then sleeps and prints for as long as the oldest busy block
            // still blocks the request.
            retireFreeBlocks(m_head, &m_oldest);
            while (wouldOverrun(bytes))
            {
                Print(PRINT_INFORMATION,
                      "Trying to make space in PPreprocessRingBuffer, waiting on "
                      "PPreprocessRingBufferBlock %p to be not busy\n",
                      static_cast<void*>(m_oldest));
                PThread::Sleep(1);
                retireFreeBlocks(m_head, &m_oldest);
            }
        }
        uint8_t* head = Bytes(m_head);
        const uint64_t headToEnd = static_cast<uint64_t>(m_end - head);
        // Because every size is a multiple of 16, headToEnd is at least 16 here.
        if (bytes > headToEnd)
        {
            // The rest of the ring becomes a filler block, retired like any
            // other, and the block goes round to the start.
            m_head->m_next = reinterpret_cast<PPreprocessRingBufferBlock*>(m_start);
            m_head->m_busy.store(0, std::memory_order_relaxed);
            m_head->m_size = static_cast<uint32_t>(headToEnd);
            m_head = m_head->m_next;
            continue;
        }
        block = m_head;
        // A block that exactly reaches the end links back to the start, so head never equals
        // m_end.
        block->m_next = reinterpret_cast<PPreprocessRingBufferBlock*>(
            bytes == headToEnd ? m_start : head + bytes);
        // Set under the lock: a block made busy only after the lock was
        // released could be retired and handed out again in between.
        block->m_busy.store(busy, std::memory_order_relaxed);
        block->m_size = size;
        m_head = block->m_next;
        break;
    }
    // m_last always tracks the block handed out most recently.
    m_last = block;
    return block;
}

}  // namespace Plinth::PRendering
