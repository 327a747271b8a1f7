// A ring of fixed-size blocks in memory of its own: blocks fill one after the
// other at the write block and are retired, oldest first from the read block,
// once what they hold is finished. The owner decides what a block holds and
// when it is finished; the ring keeps the positions. Its lock guards the
// positions for owners whose blocks are filled and retired on more than one
// thread; the ring itself takes no lock.
#pragma once

#include <cstdint>
#include <new>

#include "OS/PlinthMutex.h"
#include "PlinthMemory.h"
#include "PlinthResult.h"

namespace Plinth
{

// Block: default-constructible, with bool isEmpty() const and void reset().
template <class Block>
class PRingBuffer
{
public:
    PRingBuffer() { m_lock.initialize(); }
    ~PRingBuffer()
    {
        freeRing();
        m_lock.terminate();
    }
    PRingBuffer(const PRingBuffer&) = delete;
    PRingBuffer& operator=(const PRingBuffer&) = delete;

    // Gives the ring blockCount empty blocks. PE_INVALID_ARGUMENT for no blocks or a ring that
    // has its blocks already, PE_OUT_OF_MEMORY when the memory cannot be allocated.
    PResult initializeRing(uint32_t blockCount)
    {
        if (blockCount == 0 || m_start != nullptr)
        {
            return PE_INVALID_ARGUMENT;
        }
        void* memory = AllocateAligned(sizeof(Block) * size_t(blockCount), alignof(Block));
        if (memory == nullptr)
        {
            return PE_OUT_OF_MEMORY;
        }
        m_start = static_cast<Block*>(memory);
        for (uint32_t i = 0; i < blockCount; ++i)
        {
            new (m_start + i) Block();
        }
        m_blockCount = blockCount;
        m_readPosition = 0;
        m_writePosition = 0;
        m_readBlock = m_start;
        m_writeBlock = m_start;
        return PE_NO_ERROR;
    }

    uint32_t getBlockCount() const { return m_blockCount; }
    // Blocks from the read block to the write block that hold something.
    uint32_t getLiveBlockCount() const
    {
        if (m_start == nullptr)
        {
            return 0;
        }
        const uint32_t span = (m_writePosition + m_blockCount - m_readPosition) % m_blockCount;
        return span + (m_writeBlock->isEmpty() ? 0 : 1);
    }

protected:
    // Retires blocks from the read block on while canRetire(block) holds,
    // calling retire(block) before each is reset; the write block too, once
    // it is the read block, holds something and may go, staying the write
    // block. The count retired.
    template <class CanRetire, class Retire>
    uint32_t retireBlocks(CanRetire canRetire, Retire retire)
    {
        if (m_start == nullptr)
        {
            return 0;
        }
        uint32_t retired = 0;
        while (m_readBlock != m_writeBlock && canRetire(*m_readBlock))
        {
            retire(*m_readBlock);
            m_readBlock->reset();
            m_readPosition = (m_readPosition + 1) % m_blockCount;
            m_readBlock = m_start + m_readPosition;
            ++retired;
        }
        if (m_readBlock == m_writeBlock && !m_writeBlock->isEmpty() && canRetire(*m_writeBlock))
        {
            retire(*m_writeBlock);
            m_writeBlock->reset();
            ++retired;
        }
        return retired;
    }

    // Moves the write block on to the next block: false when that is the read
    // block, which still holds something.
    bool advanceWriteBlock()
    {
        if (m_start == nullptr)
        {
            return false;
        }
        const uint32_t next = (m_writePosition + 1) % m_blockCount;
        if (next == m_readPosition)
        {
            return false;
        }
        m_writePosition = next;
        m_writeBlock = m_start + next;
        return true;
    }

    // Gives the memory back; every block must be retired first.
    void freeRing()
    {
        if (m_start != nullptr)
        {
            for (uint32_t i = 0; i < m_blockCount; ++i)
            {
                m_start[i].~Block();
            }
            Free(m_start);
        }
        m_start = nullptr;
        m_blockCount = 0;
        m_readPosition = 0;
        m_writePosition = 0;
        m_readBlock = nullptr;
        m_writeBlock = nullptr;
    }

    PMutex m_lock;
    Block* m_start = nullptr;
    uint32_t m_blockCount = 0;
    // Block indices.
    uint32_t m_readPosition = 0;
    uint32_t m_writePosition = 0;
    Block* m_readBlock = nullptr;
    Block* m_writeBlock = nullptr;
};

}  // namespace Plinth
