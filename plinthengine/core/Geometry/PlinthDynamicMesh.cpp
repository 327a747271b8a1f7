/*
 * Turns a dynamic mesh's segments into GL data blocks. A segment names a run of the mesh's stream
 * records, and RangeOf clamps that run to the array. getDataBlockCount counts the streams at
 * offset 0 in the run. createDataBlocks builds one block per group of streams in storage the
 * caller supplies, filling in sizes only for groups the shader reads. The rest describes the mesh,
 * segment, dynamic-block and shape classes to the object model.
 */
#include "Geometry/PlinthDynamicMesh.h"

#include <new>

#include "Geometry/PlinthMesh.h"
#include "ObjectModel/PlinthContainerDescriptors.h"
#include "ObjectModel/PlinthDeclareMembers.h"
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
    // An unknown segment, or a start past the stream array, gives an empty range, so neither
    // caller makes any blocks.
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
    // Summed in 64 bits so start plus count cannot wrap. With 10 streams, start 8 and count 5, end
    // is 10 and the range holds 2.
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
        // Counts streams at offset 0. With offsets 0, 12, 0, 0, 8 that gives 3, the same as the
        // groups [0,12], [0], [0,8] that createDataBlocks forms from them.
        blocks += range.first[i].m_offset == 0 ? 1u : 0u;
    }
    return blocks;
}

uint32_t PDynamicMesh::createDataBlocks(const PStreamUse& shaderReads, uint32_t segment,
                                        PDataBlockGL* storage, PDataBlockGL** blocks) const
{
    const StreamRange range = RangeOf(*this, segment);
    // Gives 0 for an unknown segment; the range is then empty too.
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
        // Every group gets a block in storage[groups] and a slot in blocks[groups], so both must
        // have room for each group this loop forms.
        PDataBlockGL* block = new (&storage[groups]) PDataBlockGL();
        block->m_memoryType = 2;
        // A view of the mesh's own records: not copied, not owned.
        block->m_streams.setStorage(const_cast<PVertexStream*>(&range.first[i]),
                                    (end - i) | kArrayNotOwned);
        // A group is needed when the shader reads the render data type of any of its streams. An
        // empty shaderReads, which tests false, leaves every slot null.
        bool needed = false;
        for (uint32_t s = i; s < end && !needed; ++s)
        {
            needed = shaderReads && shaderReads(range.first[s].m_renderDataType);
        }
        if (needed)
        {
            // Stride is the last stream's offset plus its type's size. With streams at offsets 0
            // and 12 and an 8-byte last type, stride is 20, and 100 elements give a data size of
            // 2000 bytes.
            const PVertexStream& last = range.first[end - 1];
            block->m_stride = last.m_offset + GetSizeOfPTypeID(last.m_type);
            block->m_elementCount = elements;
            block->m_dataSize = elements * block->m_stride;
            block->m_lockState = DATABLOCK_LOCK_DYNAMIC;
            blocks[groups] = block;
        }
        else
        {
            // An unread group still uses its storage slot and is counted. Slots in blocks
            // therefore follow group order, with null where no block is wanted.
            blocks[groups] = nullptr;
        }
        ++groups;
        i = end;
    }
    // The count includes the null slots.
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
    // The segment's run of m_dynamicStreams, which RangeOf reads and clamps.
    PLINTH_MEMBER(PDynamicSegmentDesc, uint32_t, m_startStreamIndex);
    PLINTH_MEMBER(PDynamicSegmentDesc, uint32_t, m_streamCount);
    PLINTH_MEMBER(PDynamicSegmentDesc, uint32_t, m_elementCount);
    PLINTH_MEMBER(PDynamicSegmentDesc, int32_t, m_indexCount);
    descriptor->addToNamespace();
}

PClassDescriptor* PDynamicMesh::GetClassDescriptor()
{
    // Abstract, with the same extra argument, 16, that PScriptableComponent passes.
    return PRegisterClass<PDynamicMesh, PClassDescriptorAbstract, PBase>("PDynamicMesh", 16);
}

void PDynamicMesh::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    PLINTH_ARRAY_MEMBER(PDynamicMesh, PVertexStream, 4, m_dynamicStreams, "PArray<PVertexStream>");
    PLINTH_ARRAY_MEMBER(PDynamicMesh, PDynamicSegmentDesc, 4, m_segments,
                        "PArray<PDynamicSegmentDesc>");
    // The mesh is held through a pointer member, not embedded.
    PLINTH_POINTER_MEMBER(PDynamicMesh, PMesh, m_mesh);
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
    PLINTH_MEMBER(PDynamicDataBlock, uint32_t, m_stride);
    PLINTH_MEMBER(PDynamicDataBlock, uint32_t, m_elementCount);
    // The dynamic block keeps its own stream records and raw bytes, where PDataBlockGL views the
    // mesh's records.
    PLINTH_ARRAY_MEMBER(PDynamicDataBlock, PVertexStream, 4, m_streams, "PArray<PVertexStream>");
    PLINTH_ARRAY_MEMBER(PDynamicDataBlock, uint8_t, 1, m_data, "PArray<PUInt8>");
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
    // Index and vertex bytes are byte arrays, each with a format byte and an element count.
    PLINTH_ARRAY_MEMBER(PShape, uint8_t, 4, m_indices, "PArray<PUInt8,4>");
    PLINTH_MEMBER(PShape, uint8_t, m_indexFormat);
    PLINTH_MEMBER(PShape, uint32_t, m_indexCount);
    PLINTH_ARRAY_MEMBER(PShape, uint8_t, 4, m_vertexData, "PArray<PUInt8,4>");
    PLINTH_MEMBER(PShape, uint8_t, m_vertexFormat);
    PLINTH_MEMBER(PShape, uint32_t, m_vertexCount);
    descriptor->addToNamespace();
}

}  // namespace Plinth::PGeometry
