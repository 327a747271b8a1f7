#include "Geometry/PlinthDynamicMesh.h"

#include <new>

#include "Geometry/PlinthMesh.h"
#include "ObjectModel/PlinthContainerDescriptors.h"
#include "ObjectModel/PlinthTypeRegistry.h"

namespace Plinth::PGeometry
{

namespace
{

// The streams of a segment's range: [first, first + count) of the array,
// clamped to what the array holds.
struct StreamRange
{
    const PVertexStream* first;
    uint32_t count;
};

StreamRange RangeOf(const PDynamicMesh& mesh, uint32_t segment)
{
    if (segment >= mesh.m_segments.getCount())
    {
        return {nullptr, 0};
    }
    const PDynamicMesh::PDynamicSegmentDesc& desc = mesh.m_segments[segment];
    const uint64_t streams = mesh.m_dynamicStreams.getCount();
    const uint64_t start = desc.m_startStreamIndex;
    if (start >= streams)
    {
        return {nullptr, 0};
    }
    const uint64_t end =
        start + desc.m_streamCount < streams ? start + desc.m_streamCount : streams;
    return {&mesh.m_dynamicStreams[uint32_t(start)], uint32_t(end - start)};
}

}  // namespace

uint32_t PDynamicMesh::getDataBlockCount(uint32_t segment) const
{
    const StreamRange range = RangeOf(*this, segment);
    uint32_t blocks = 0;
    for (uint32_t i = 0; i < range.count; ++i)
    {
        blocks += range.first[i].m_offset == 0 ? 1u : 0u;
    }
    return blocks;
}

uint32_t PDynamicMesh::createDataBlocks(const PStreamUse& shaderReads, uint32_t segment,
                                        PDataBlockGL* storage, PDataBlockGL** blocks) const
{
    const StreamRange range = RangeOf(*this, segment);
    const uint32_t elements =
        m_segments.getCount() > segment ? m_segments[segment].m_elementCount : 0;
    uint32_t groups = 0;
    uint32_t i = 0;
    while (i < range.count)
    {
        // A group runs from a stream at offset 0 over the following streams
        // with a non-zero offset.
        uint32_t end = i + 1;
        while (end < range.count && range.first[end].m_offset != 0)
        {
            ++end;
        }
        PDataBlockGL* block = new (&storage[groups]) PDataBlockGL();
        block->m_memoryType = 2;
        // A view of the mesh's own records: not copied, not owned.
        block->m_streams.setStorage(const_cast<PVertexStream*>(&range.first[i]),
                                    (end - i) | kArrayNotOwned);
        bool needed = false;
        for (uint32_t s = i; s < end && !needed; ++s)
        {
            needed = shaderReads && shaderReads(range.first[s].m_renderDataType);
        }
        if (needed)
        {
            const PVertexStream& last = range.first[end - 1];
            block->m_stride = last.m_offset + GetSizeOfPTypeID(last.m_type);
            block->m_elementCount = elements;
            block->m_dataSize = elements * block->m_stride;
            block->m_lockState = DATABLOCK_LOCK_DYNAMIC;
            blocks[groups] = block;
        }
        else
        {
            blocks[groups] = nullptr;
        }
        ++groups;
        i = end;
    }
    return groups;
}

PClassDescriptor* PDynamicMesh::PDynamicSegmentDesc::GetClassDescriptor()
{
    return PRegisterClass<PDynamicSegmentDesc, PClassDescriptorConcrete, PBase>(
        "PDynamicSegmentDesc");
}

void PDynamicMesh::PDynamicSegmentDesc::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    static PClassDataMember s_start(descriptor, PGetType<uint32_t>(), "m_startStreamIndex",
                                    PLINTH_OFFSET_OF(PDynamicSegmentDesc, m_startStreamIndex), 0);
    static PClassDataMember s_count(descriptor, PGetType<uint32_t>(), "m_streamCount",
                                    PLINTH_OFFSET_OF(PDynamicSegmentDesc, m_streamCount), 0);
    static PClassDataMember s_elements(descriptor, PGetType<uint32_t>(), "m_elementCount",
                                       PLINTH_OFFSET_OF(PDynamicSegmentDesc, m_elementCount), 0);
    static PClassDataMember s_indices(descriptor, PGetType<int32_t>(), "m_indexCount",
                                      PLINTH_OFFSET_OF(PDynamicSegmentDesc, m_indexCount), 0);
    descriptor->addToNamespace();
}

PClassDescriptor* PDynamicMesh::GetClassDescriptor()
{
    return PRegisterClass<PDynamicMesh, PClassDescriptorAbstract, PBase>("PDynamicMesh", 16);
}

void PDynamicMesh::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    static PClassDataMemberPlinthArray<PVertexStream, 4> s_streams(
        descriptor, "m_dynamicStreams", PLINTH_OFFSET_OF(PDynamicMesh, m_dynamicStreams), 0,
        "PArray<PVertexStream>");
    static PClassDataMemberPlinthArray<PDynamicSegmentDesc, 4> s_segments(
        descriptor, "m_segments", PLINTH_OFFSET_OF(PDynamicMesh, m_segments), 0,
        "PArray<PDynamicSegmentDesc>");
    static PClassDataMember s_mesh(descriptor, PGetType<PMesh>(), "m_mesh",
                                   PLINTH_OFFSET_OF(PDynamicMesh, m_mesh), PMEMBER_FLAG_POINTER);
    descriptor->addToNamespace();
}

PClassDescriptor* PDynamicDataBlock::GetClassDescriptor()
{
    return PRegisterClass<PDynamicDataBlock, PClassDescriptorConcrete, PBase>("PDynamicDataBlock");
}

void PDynamicDataBlock::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    static PClassDataMember s_stride(descriptor, PGetType<uint32_t>(), "m_stride",
                                     PLINTH_OFFSET_OF(PDynamicDataBlock, m_stride), 0);
    static PClassDataMember s_elements(descriptor, PGetType<uint32_t>(), "m_elementCount",
                                       PLINTH_OFFSET_OF(PDynamicDataBlock, m_elementCount), 0);
    static PClassDataMemberPlinthArray<PVertexStream, 4> s_streams(
        descriptor, "m_streams", PLINTH_OFFSET_OF(PDynamicDataBlock, m_streams), 0,
        "PArray<PVertexStream>");
    static PClassDataMemberPlinthArray<uint8_t, 1> s_data(
        descriptor, "m_data", PLINTH_OFFSET_OF(PDynamicDataBlock, m_data), 0, "PArray<PUInt8>");
    descriptor->addToNamespace();
}

PClassDescriptor* PShape::GetClassDescriptor()
{
    return PRegisterClass<PShape, PClassDescriptorConcrete, PBase>("PShape");
}

void PShape::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    static PClassDataMemberPlinthArray<uint8_t, 4> s_indices(
        descriptor, "m_indices", PLINTH_OFFSET_OF(PShape, m_indices), 0, "PArray<PUInt8,4>");
    static PClassDataMember s_indexFormat(descriptor, PGetType<uint8_t>(), "m_indexFormat",
                                          PLINTH_OFFSET_OF(PShape, m_indexFormat), 0);
    static PClassDataMember s_indexCount(descriptor, PGetType<uint32_t>(), "m_indexCount",
                                         PLINTH_OFFSET_OF(PShape, m_indexCount), 0);
    static PClassDataMemberPlinthArray<uint8_t, 4> s_vertexData(
        descriptor, "m_vertexData", PLINTH_OFFSET_OF(PShape, m_vertexData), 0, "PArray<PUInt8,4>");
    static PClassDataMember s_vertexFormat(descriptor, PGetType<uint8_t>(), "m_vertexFormat",
                                           PLINTH_OFFSET_OF(PShape, m_vertexFormat), 0);
    static PClassDataMember s_vertexCount(descriptor, PGetType<uint32_t>(), "m_vertexCount",
                                          PLINTH_OFFSET_OF(PShape, m_vertexCount), 0);
    descriptor->addToNamespace();
}

}  // namespace Plinth::PGeometry
