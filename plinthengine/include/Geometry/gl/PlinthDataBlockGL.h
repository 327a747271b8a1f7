// The GL side of vertex and index data blocks: a small ring of buffer slots,
// each one GL buffer object with a count of the recorded draws that still read
// it, so that the main thread writes the next version of a block while the
// render thread still draws from an earlier one. Blocks of a loaded asset file
// instead name the file's shared GL buffer in slot 0.
//
// Every GL call here runs under a PRenderContextLock. Copies of a block name
// the same GL buffers; only releaseBuffers deletes them.
#pragma once

#include <cstdint>

#include "Geometry/PlinthDataBlockBase.h"
#include "PlinthArray.h"
#include "PlinthSharray.h"

namespace Plinth::PGeometry
{

// Bit 0 of a GL block's m_flags: the slots' GL buffers exist.
constexpr uint32_t kDataBlockAllocated = 0x1;

// One buffer slot of a vertex data block.
struct PDataBlockBufferGL : public PBase
{
    // GL buffer object name; 0 = none.
    uint32_t m_glBuffer = 0;
    // Recorded draw commands not yet played back that read this slot; changed
    // only by interlocked additions (recording +n, playback -1 per draw).
    int32_t m_useCount = 0;

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

// One buffer slot of an index data block.
struct PIndexDataBlockBufferGL : public PBase
{
    uint32_t m_glBuffer = 0;
    int32_t m_useCount = 0;

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

// Where a mapped block may be written: m_data is the block's first byte (the
// mapped address plus the block's offset), m_size its byte size. Meaningful
// only when the map returned 0.
struct PDataBlockMapping
{
    void* m_data = nullptr;
    uint32_t m_size = 0;
};

// The buffer-ring operations that vertex and index blocks share, over the
// block's own fields (Block derives from this class). The index block uses
// GL_ELEMENT_ARRAY_BUFFER where the vertex block uses GL_ARRAY_BUFFER.
template <class Block>
class PDataBlockRingGL
{
public:
    bool isAllocated() const { return (block().m_flags & kDataBlockAllocated) != 0; }
    // The slot's GL buffer while allocated; 0 when not allocated or the slot
    // does not exist. Draws bind the buffer of their recorded slot this way.
    uint32_t getGLBuffer(uint32_t slot) const;
    // Creates one GL buffer of m_dataSize bytes per slot (no contents) and
    // marks the block allocated; a block without slots first gets one. Only
    // for a block that is not allocated: existing names are overwritten. 0.
    PResult allocateBuffers();
    // Waits until the slots are unused, deletes every slot's GL buffer and
    // clears the allocated mark. 0.
    PResult releaseBuffers();
    // Maps the slot's buffer write-only; PE_UNKNOWN_ERROR when GL gives no address.
    PResult map(uint32_t slot, PDataBlockMapping* mapping);
    // Unmaps the slot's buffer; 0.
    PResult unmap(uint32_t slot, const PDataBlockMapping* mapping);
    // Allocates when needed, waits (1 ms sleeps, no lock held) until the next
    // slot of the ring is unused and maps it; on success the lock state is
    // "mapped". The current slot does not change.
    PResult mapNextBuffer(PDataBlockMapping* mapping);
    // Unmaps the next slot and makes it current; lock state idle.
    PResult unmapNextBuffer(const PDataBlockMapping* mapping);
    // The use counter of a slot, for the recording of draws.
    int32_t* bufferUseCount(uint32_t slot) { return &block().m_buffers[slot].m_useCount; }
    // Returns when every slot's use count is 0 or less.
    void waitUntilBuffersUnused() const;
    // A writer's new byte size (for indices, the index type's size times the
    // count): when it differs from m_dataSize, releases the buffers if
    // allocated and stores it, so that the next mapNextBuffer creates buffers
    // of the new size.
    void setDataSize(uint32_t size);
    // Gives a loaded block its asset file's shared GL buffer, of bufferSize
    // bytes, in slot 0 and marks it allocated. PE_CORRUPT_DATA (reported) when the block's
    // bytes at its offset do not lie inside the buffer.
    PResult attachSharedBuffer(uint32_t glBuffer, uint32_t bufferSize);

protected:
    // The copy of a block names the same GL buffers. Its slots start with no
    // recorded draws: the draws recorded on the source count on the source's
    // slots.
    void clearUseCounts();

private:
    Block& block() { return static_cast<Block&>(*this); }
    const Block& block() const { return static_cast<const Block&>(*this); }
    // The slot after the current one, 0 past the end.
    uint32_t nextSlot() const;
};

class PDataBlockGL : public PDataBlockBase, public PDataBlockRingGL<PDataBlockGL>
{
public:
    // One empty slot; nothing allocated.
    PDataBlockGL();
    PDataBlockGL(const PDataBlockGL& source);
    PDataBlockGL& operator=(const PDataBlockGL& source);
    // Waits until no recorded draw reads a slot; deletes no GL buffer.
    ~PDataBlockGL();

    // Sets the ring's length (below 2 gives 1), releasing the GL buffers
    // first when allocated, even at the same length. The current slot is not
    // touched. 0, or PE_OUT_OF_MEMORY when the slots cannot grow (the old slots kept).
    PResult setBufferCount(uint32_t count);

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    PSharray<PDataBlockBufferGL> m_buffers;
    // Byte offset of the block's first element inside the slot's GL buffer: 0
    // for blocks with buffers of their own.
    uint32_t m_offsetInVertexBuffer = 0;
    // kDataBlockAllocated.
    uint32_t m_flags = 0;
    // Byte size of the block, and of each GL buffer the block creates.
    uint32_t m_dataSize = 0;
};

class PIndexDataBlockGL : public PIndexDataBlockBase, public PDataBlockRingGL<PIndexDataBlockGL>
{
public:
    PIndexDataBlockGL();
    PIndexDataBlockGL(const PIndexDataBlockGL& source);
    PIndexDataBlockGL& operator=(const PIndexDataBlockGL& source);
    ~PIndexDataBlockGL();

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    PSharray<PIndexDataBlockBufferGL> m_buffers;
    // Byte offset of the first index inside the slot's GL buffer.
    uint32_t m_offsetInIndexBuffer = 0;
    uint32_t m_flags = 0;
    uint32_t m_dataSize = 0;
};

extern template class PDataBlockRingGL<PDataBlockGL>;
extern template class PDataBlockRingGL<PIndexDataBlockGL>;

}  // namespace Plinth::PGeometry
