// The layout of geometry data: a vertex data block (PDataBlockBase) is an array
// of equally sized vertex records laid out by its vertex streams
// (PVertexStream), each naming what it holds by a render data type; an index
// data block (PIndexDataBlockBase) describes an array of vertex indices. The
// GL blocks that own the buffer storage derive from these.
#pragma once

#include <cstdint>

#include "ObjectModel/PlinthBase.h"
#include "ObjectModel/PlinthType.h"
#include "PlinthArray.h"
#include "PlinthResult.h"

namespace Plinth
{
class PClassDescriptor;
}

namespace Plinth::PGeometry
{

class PRenderDataType;

// A data block's lock state (m_lockState).
enum PDataBlockLockState : uint8_t
{
    DATABLOCK_LOCK_IDLE = 0,
    // The next buffer of the GL block's ring is mapped for writing.
    DATABLOCK_LOCK_MAPPED = 2,
    // A block built for one draw of a dynamic mesh.
    DATABLOCK_LOCK_DYNAMIC = 4,
};

// The value of m_streamSet that no stream set has been given.
constexpr uint8_t kStreamSetUnset = 255;

// One interleaved stream of a vertex data block.
struct PVertexStream : public PBase
{
    // Byte offset of the stream's element inside each vertex record.
    uint32_t m_offset = 0;
    PRenderDataType* m_renderDataType = nullptr;
    // PTypeID of the element.
    uint8_t m_type = PTYPEID_UNSET;
    // Tells apart several streams of one render data type.
    uint8_t m_streamSet = kStreamSetUnset;

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

class PDataBlockBase : public PBase
{
public:
    // Gives the block streamCount streams (those it had keep their values, new
    // ones take the new-stream defaults; a borrowed stream array becomes an
    // owned copy), then stores stride and element count, even when the
    // streams could not be had. 0, or PE_OUT_OF_MEMORY from the stream array.
    PResult initialize(uint32_t stride, uint32_t elementCount, uint32_t streamCount);

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    // Bytes per vertex record.
    uint32_t m_stride = 0;
    uint32_t m_elementCount = 0;
    PArray<PVertexStream, 4> m_streams;
    // The buffer of the GL block's ring that holds the newest complete data:
    // the one draws read.
    uint32_t m_currentBufferIndex = 0;
    // PDataBlockLockState.
    uint8_t m_lockState = DATABLOCK_LOCK_IDLE;
    // Loaded, stored and copied with the block; the GL back end does not read
    // it (blocks built for a dynamic mesh carry 2).
    uint8_t m_memoryType = 0;
};

class PIndexDataBlockBase : public PBase
{
public:
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    // The smallest and largest vertex index used: a draw whose two are equal
    // is a plain indexed draw, otherwise a ranged one.
    uint32_t m_minimumIndex = 0;
    uint32_t m_maximumIndex = 0;
    // Indices; 0 makes a segment draw without indices.
    uint32_t m_elementCount = 0;
    // PTypeID of one index: 8 (32-bit), 12 (16-bit) or 16 (8-bit); a draw
    // reads any other value as 16-bit.
    uint8_t m_type = PTYPEID_UNSET;
    uint8_t m_memoryType = 0;
    uint8_t m_lockState = DATABLOCK_LOCK_IDLE;
    uint32_t m_currentBufferIndex = 0;
};

}  // namespace Plinth::PGeometry
