// PRenderRingBuffer: the arithmetic of a ring over memory its owner provides,
// cut into segments. A renderer records its commands into one ring and the
// data they carry into another, and hands each list to the render thread
// whole within one segment. No lock: each ring belongs to one recording
// thread.
#pragma once

#include <cstdint>

#include "PlinthResult.h"

namespace Plinth::PRendering
{

class PRenderRingBuffer
{
public:
    // Every pointer null and the segment size 0.
    void clear();
    // Start and cursor at base, end at base + size, no segment begun yet.
    // Always 0.
    PResult initialize(void* base, uint32_t size, uint32_t segmentSize);

    // size bytes at the cursor, or from the start when they would pass the
    // end; null (cursor left at the start) when they do not fit even there.
    // The segment mark is not looked at: callers ask place() first.
    void* allocate(uint32_t size);
    // Where an allocation of size bytes starting at from would land, without
    // changing the ring: out receives its address (null when it fits nowhere)
    // and the return value is the cursor after it (the start when it fits
    // nowhere).
    uint8_t* place(uint8_t* from, uint32_t size, uint8_t** out) const;
    // Moves to the next segment: the unused rest of the current one is
    // skipped, and a segment that would wrap starts over at the start.
    void beginSegment();

    uint8_t* getStart() const { return m_start; }
    uint8_t* getEnd() const { return m_end; }
    uint8_t* getCursor() const { return m_cursor; }
    // The end of the current segment; null before the first segment.
    uint8_t* getLimitMark() const { return m_limitMark; }
    uint32_t getSegmentSize() const { return m_segmentSize; }

private:
    uint8_t* m_start = nullptr;
    uint8_t* m_end = nullptr;
    uint8_t* m_cursor = nullptr;
    uint8_t* m_limitMark = nullptr;
    uint32_t m_segmentSize = 0;
};

}  // namespace Plinth::PRendering
