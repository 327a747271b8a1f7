// Geometry whose bytes do not live in GL buffers: a dynamic mesh (PDynamicMesh)
// describes vertex and index data produced anew for every draw by a derived
// class; a dynamic data block (PDynamicDataBlock) holds vertex records in the
// object itself; a shape (PShape) holds its vertex and index bytes itself.
#pragma once

#include <cstdint>
#include <functional>

#include "Geometry/PlinthDataBlockBase.h"
#include "ObjectModel/PlinthBase.h"
#include "PlinthArray.h"

namespace Plinth
{
class PCluster;
}

namespace Plinth::PRendering
{
class PDynamicMeshInstance;
}

namespace Plinth::PGeometry
{

class PDataBlockGL;
class PIndexDataBlockGL;
class PMesh;

class PDynamicMesh : public PBase
{
public:
    // The data produced for one segment of m_mesh.
    struct PDynamicSegmentDesc : public PBase
    {
        // The segment's streams are m_dynamicStreams[start, start + count).
        uint32_t m_startStreamIndex = 0;
        uint32_t m_streamCount = 0;
        // Vertices produced.
        uint32_t m_elementCount = 0;
        // 0: no indices; |value| indices, 16-bit when negative, 32-bit when
        // positive.
        int32_t m_indexCount = 0;

        static PClassDescriptor* GetClassDescriptor();
        static void DeclareMembers();
    };

    // Whether the drawing shader reads streams of a render data type.
    using PStreamUse = std::function<bool(const PRenderDataType*)>;

    PDynamicMesh() = default;
    PDynamicMesh(const PDynamicMesh&) = delete;
    PDynamicMesh& operator=(const PDynamicMesh&) = delete;
    virtual ~PDynamicMesh() = default;

    // The existing instance when given, else a new one in the cluster over
    // this mesh, or null.
    virtual PRendering::PDynamicMeshInstance* createInstance(
        PCluster* cluster, PRendering::PDynamicMeshInstance* existing) = 0;
    // Starts producing the segment's data into the blocks' reserved memory
    // (a null block needs no data); a handle for waitForSegment, or null when
    // nothing was started.
    virtual void* processSegment(uint32_t segment, void* preprocessBlock,
                                 PDataBlockGL** vertexBlocks, PIndexDataBlockGL* indexBlock) = 0;
    // The same, letting the work raise *counter to target when done.
    virtual void processSegmentWithCounter(uint32_t segment, void* preprocessBlock,
                                           PDataBlockGL** vertexBlocks,
                                           PIndexDataBlockGL* indexBlock, volatile int32_t* counter,
                                           int32_t target) = 0;
    // Returns once the work of the handle is complete and frees its packet.
    virtual void waitForSegment(void* handle) = 0;

    // The vertex blocks the segment's data forms: the streams of its range
    // whose m_offset is 0.
    uint32_t getDataBlockCount(uint32_t segment) const;
    // Builds one PDataBlockGL per stream group of the segment in storage (room
    // for getDataBlockCount blocks), each a view of its group's streams, and
    // puts into blocks[g] the block of a group the shader reads, null for one
    // it does not. The number of groups.
    uint32_t createDataBlocks(const PStreamUse& shaderReads, uint32_t segment,
                              PDataBlockGL* storage, PDataBlockGL** blocks) const;

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    PMesh* m_mesh = nullptr;
    // Every produced stream, segment after segment; within a segment a
    // stream at offset 0 starts a new interleaved block.
    PArray<PVertexStream, 4> m_dynamicStreams;
    // One record per segment of m_mesh.
    PArray<PDynamicSegmentDesc, 4> m_segments;
};

// Vertex records kept in the object itself.
struct PDynamicDataBlock : public PBase
{
    uint32_t m_stride = 0;
    uint32_t m_elementCount = 0;
    PArray<PVertexStream, 4> m_streams;
    // m_stride x m_elementCount bytes.
    PArray<uint8_t, 1> m_data;

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

// Self-contained geometry: index and vertex bytes held in the object.
struct PShape : public PBase
{
    uint32_t m_indexCount = 0;
    PArray<uint8_t, 4> m_indices;
    uint32_t m_vertexCount = 0;
    PArray<uint8_t, 4> m_vertexData;
    // PTypeIDs of a vertex and of an index.
    uint8_t m_vertexFormat = PTYPEID_UNSET;
    uint8_t m_indexFormat = PTYPEID_UNSET;

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

}  // namespace Plinth::PGeometry
