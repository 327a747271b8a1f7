// Vertex streams on the GL back end: what the back end reads of a stream and
// of an index range (GL buffers, offsets and element types, never the
// geometry's blocks), the GL form of stream element and index types, and the
// pool of per-instance streams that instanced draws feed either through
// attribute divisors or, without them, one instance at a time. Render thread
// only, inside playback under the render-context lock.
#pragma once

#include <GL/gl.h>

#include <Cg/cg.h>

#include <cstdint>

#include "rendering/PlinthShaderCaptureRecords.h"

namespace Plinth::PRendering
{

// One vertex stream as a draw reads it: where its first element lies in a GL
// buffer, how far apart its elements are and how many bytes may be read.
struct PStreamDescriptionGL
{
    // 0: the stream's block has no buffer in the recorded slot; the stream
    // is bound but supplies nothing.
    GLuint m_buffer = 0;
    // Where the block starts in the buffer, and the stream's first element
    // in the block; bytes.
    uint32_t m_blockOffset = 0;
    uint32_t m_streamOffset = 0;
    // Bytes between elements; 0: every element reads the first.
    uint32_t m_stride = 0;
    // Bytes of the block from the stream's first element on.
    uint32_t m_readableBytes = 0;
    // The PTypeID of one element.
    uint32_t m_elementType = 0;
    // One element per instance instead of per vertex.
    bool m_perInstance = false;
};

// The indices an indexed draw reads.
struct PIndexBufferDescriptionGL
{
    // 0: no buffer; the draw is refused.
    GLuint m_buffer = 0;
    // Where the first index lies in the buffer, and the bytes of indices
    // from there on.
    uint32_t m_offset = 0;
    uint32_t m_size = 0;
    // The index PTypeID: 8, 12 or 16.
    uint32_t m_indexType = 0;
    // The smallest and largest index: a ranged draw when they differ.
    uint32_t m_minimumIndex = 0;
    uint32_t m_maximumIndex = 0;
};

// How GL reads one element of a stream: component type and count. A count of
// 0 marks a PTypeID that no stream can hold.
struct PElementFormatGL
{
    GLenum m_type;
    uint32_t m_componentCount;
};

// The element format of a stream's PTypeID; a count of 0 for 49, 51 and for
// values past the table (52, not set, among them).
PElementFormatGL GetElementFormatGL(uint32_t typeId);
// Bytes of one component of a GL component type.
uint32_t GetComponentSizeGL(GLenum type);
// The GL type of an index PTypeID (8, 12 or 16) and its byte size; false for
// any other value.
bool GetIndexTypeGL(uint32_t typeId, GLenum& type, uint32_t& size);

// Cg resources that stream binding tells apart.
constexpr CGresource kSecondaryColorResource = CG_COLOR1;
constexpr CGresource kNormalResource = CG_NORMAL0;

// One per-instance stream of the render interface's pool.
struct PInstancedStreamGL
{
    PInstancedStreamGL* m_next;
    PStreamDescriptionGL m_stream;
    CGparameter m_parameter;
    // The buffer mapped for emulated instancing (null until mapped) and the
    // next instance's data in it.
    const uint8_t* m_mappedBase;
    const uint8_t* m_current;
    // Generic attribute of the parameter; -1 when it has none (or attribute
    // divisors are missing), which forces emulation.
    int32_t m_attributeIndex;
    GLuint m_buffer;
    uint32_t m_stride;
    // The block's offset in its buffer plus the stream's offset.
    uint32_t m_dataOffset;
    uint8_t m_mappedHere;
    uint8_t m_divisorSet;
    // Bytes of the block from the stream's first element on, and of one
    // element as GL reads it (0: no GL form): instances are read only inside
    // the block.
    uint32_t m_readableBytes;
    uint32_t m_elementBytes;
};

// The 16 records, each on the free list or the active list.
class PInstancedStreamPoolGL
{
public:
    static constexpr uint32_t kRecordCount = 16;

    PInstancedStreamPoolGL();
    PInstancedStreamPoolGL(const PInstancedStreamPoolGL&) = delete;
    PInstancedStreamPoolGL& operator=(const PInstancedStreamPoolGL&) = delete;

    // A record moved from the free list to the active list; null when all 16
    // are active.
    PInstancedStreamGL* activate();
    // Moves an active record back to the free list.
    void release(PInstancedStreamGL* record);
    PInstancedStreamGL* getActive() const { return m_active; }
    uint32_t getActiveCount() const;

private:
    PInstancedStreamGL m_records[kRecordCount];
    PInstancedStreamGL* m_free = nullptr;
    PInstancedStreamGL* m_active = nullptr;
};

// How many whole elements of elementBytes, stride bytes apart, lie inside
// readableBytes; with stride 0 every element reads the first. 0xFFFFFFFF
// stands for "as many as asked".
uint32_t CountReadableElements(uint64_t readableBytes, uint32_t elementBytes, uint32_t stride);
constexpr uint32_t kUnlimitedElements = 0xFFFFFFFFu;

}  // namespace Plinth::PRendering
