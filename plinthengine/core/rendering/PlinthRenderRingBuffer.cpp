/*
 * A ring of bytes handed out in order from a cursor that jumps back to the start whenever a
 * request would run past the end. allocate moves the cursor, while place computes the same
 * placement from a given pointer without touching the ring. beginSegment sets m_limitMark one
 * segment ahead of the cursor, wrapping round the ring, and the next call first moves the cursor
 * to that mark.
 */
#include "rendering/PlinthRenderRingBuffer.h"

namespace Plinth::PRendering
{

void PRenderRingBuffer::clear()
{
    *this = PRenderRingBuffer();
}

PResult PRenderRingBuffer::initialize(void* base, uint32_t size, uint32_t segmentSize)
{
    m_start = static_cast<uint8_t*>(base);
    m_cursor = m_start;
    m_end = m_start + size;
    m_limitMark = nullptr;
    m_segmentSize = segmentSize;
    return PE_NO_ERROR;
}

// Example: with a 100-byte ring, the cursor at 90 and a request of 20, only 10 bytes are left, so
// the block starts at m_start and the cursor moves to 20. A request larger than the whole ring
// rewinds the cursor and returns null.
void* PRenderRingBuffer::allocate(uint32_t size)
{
    uint8_t* at = m_cursor;
    // Compared as distances, so that no pointer is formed past the end.
    if (static_cast<uint64_t>(m_end - at) < size)
    {
        at = m_start;
        if (static_cast<uint64_t>(m_end - m_start) < size)
        {
            m_cursor = m_start;
            return nullptr;
        }
    }
    m_cursor = at + size;
    return at;
}

uint8_t* PRenderRingBuffer::place(uint8_t* from, uint32_t size, uint8_t** out) const
{
    // A from past m_end counts as too little room, so the block restarts at m_start.
    if (from > m_end || static_cast<uint64_t>(m_end - from) < size)
    {
        from = m_start;
        if (static_cast<uint64_t>(m_end - m_start) < size)
        {
            *out = nullptr;
            return m_start;
        }
    }
    *out = from;
    return from + size;
}

void PRenderRingBuffer::beginSegment()
{
    if (m_limitMark != nullptr)
    {
        m_cursor = m_limitMark;
    }
    const uint64_t ringSize = static_cast<uint64_t>(m_end - m_start);
    // The mark one segment on, wrapped round the ring when it passes the end.
    auto markAfter = [&](uint8_t* from)
    {
        const uint64_t offset = static_cast<uint64_t>(from - m_start) + m_segmentSize;
        // An offset exactly equal to the ring size is not wrapped, so the mark can be m_end
        // itself.
        return m_start + (offset > ringSize ? offset - ringSize : offset);
    };
    uint8_t* mark = markAfter(m_cursor);
    // A mark below the cursor means the segment wrapped, so the segment restarts at m_start.
    if (mark < m_cursor)
    {
        m_cursor = m_start;
        mark = markAfter(m_start);
    }
    m_limitMark = mark;
}

}  // namespace Plinth::PRendering
