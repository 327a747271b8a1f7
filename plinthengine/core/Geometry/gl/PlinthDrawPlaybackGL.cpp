/*
 * Plays recorded draw commands on the render thread through a GL render interface, and gives
 * dynamic geometry room in the ring's per-pair buffers just before its draw. beginPlayback must
 * come first: the pass operations wrap PShaderPass calls around the optional context it emplaces
 * and dereference it unchecked, and endPlayback resets the GL state cache and drops that context.
 * prepareDynamicDraw finds the blocks a draw still needs, place lays them out in the pair's vertex
 * and index buffers, and the mesh then fills them through getFillAddress while m_fillBase is set.
 * finishDynamicFill later passes back the handle the batch recorded, and m_lastPlaced lets every
 * pass of one draw share a single placement.
 */
#include "Geometry/gl/PlinthDrawPlaybackGL.h"

#include "Geometry/PlinthDynamicMesh.h"
#include "Geometry/PlinthMeshSegment.h"
#include "Geometry/PlinthRenderDataType.h"
#include "Geometry/gl/PlinthDataBlockGL.h"
#include "Geometry/gl/PlinthDrawPlaybackGLDynamic.h"
#include "PlinthAlign.h"
#include "PlinthThreadRules.h"
#include "rendering/PlinthPreprocessRingBuffer.h"
#include "rendering/gl/PlinthRenderInterfaceGL.h"

namespace Plinth::PRendering
{

namespace
{

// The pass operations read a record: the pass, and the one buffer they feed.
PRenderStateRecord RecordOf(PShaderPass* pass, uint32_t buffer = 0, void* parameterBuffer = nullptr)
{
    PRenderStateRecord record{};
    record.m_shaderPass = pass;
    // A buffer index at or past PARAMETER_LOCATION_TYPE_COUNT leaves every parameter buffer null
    // instead of writing out of range; with the defaults only the pass is set.
    if (buffer < PARAMETER_LOCATION_TYPE_COUNT)
    {
        record.m_parameterBuffers[buffer] = parameterBuffer;
    }
    return record;
}

// A block the recorder laid out for one draw that still waits for its room.
template <class Block>
bool NeedsData(const Block& block)
{
    // A block with no data never needs room, and once PointAt marks it idle it is not placed again
    // for the same draw.
    return block.m_dataSize != 0 && block.m_lockState == PGeometry::DATABLOCK_LOCK_DYNAMIC;
}

// Points the block at its room: slot 0 of the ring names the pair's buffer,
// which the block does not own (it is never released through the block).
template <class Block>
void PointAt(Block& block, uint32_t glBuffer)
{
    // One slot is enough: getGLBuffer(0) has to name the pair's buffer, because getFillAddress
    // compares it with m_fillBuffer.
    block.m_buffers.resize(1);
    block.m_buffers[0].m_glBuffer = glBuffer;
    block.m_buffers[0].m_useCount = 0;
    block.m_currentBufferIndex = 0;
    block.m_flags |= PGeometry::kDataBlockAllocated;
    block.m_lockState = PGeometry::DATABLOCK_LOCK_IDLE;
}

// Of an instanced draw that takes its count from the dynamic geometry: the
// elements of the first filled block holding a per-instance stream.
void SettleInstanceCount(PRenderCommand& command, const PGeometry::PDataBlockGL* blocks,
                         uint32_t count)
{
    // Only instanced draws asking for kInstanceCountFromGeometry change; others keep their
    // recorded count. Example: block 0 empty, block 1 with per-vertex streams only, block 2 with
    // an instanced stream and 40 elements gives 40; with no such block the count stays
    // kInstanceCountFromGeometry.
    if (command.getID() != RENDERCOMMAND_DRAW_INSTANCED ||
        command.getInstanceCount() != kInstanceCountFromGeometry)
    {
        return;
    }
    for (uint32_t g = 0; g < count; ++g)
    {
        if (blocks[g].m_dataSize == 0)
        {
            continue;
        }
        for (const PGeometry::PVertexStream& stream : blocks[g].m_streams)
        {
            if (stream.m_renderDataType != nullptr && stream.m_renderDataType->m_instanced != 0)
            {
                command.setInstanceCount(blocks[g].m_elementCount);
                return;
            }
        }
    }
}

}  // namespace

uint8_t* GetMappedDynamicDataAddress(PGeometry::PDataBlockGL* block)
{
    PLINTH_ASSERT_RENDER_THREAD();
    // Gives an address only while prepareDynamicDraw has the mesh filling, and only for a block
    // inside the buffer being filled; otherwise null.
    return GetDrawPlaybackGL().getFillAddress(block);
}

PDrawPlaybackGL& GetDrawPlaybackGL()
{
    // Never destroyed: a render thread still playing while the process exits
    // may reach it after every static destructor has run.
    static PDrawPlaybackGL* const s_playback = new PDrawPlaybackGL;
    return *s_playback;
}

void PDrawPlaybackGL::beginPlayback(PRenderInterfaceGL& renderInterface)
{
    PLINTH_ASSERT_RENDER_THREAD();
    // Emplacing replaces any context left by a list that never reached endPlayback. m_lastPlaced
    // is cleared next because a draw of the new list may reuse an address placed in the last one
    // and would then skip its own placement.
    m_context.emplace(renderInterface);
    // Per-draw storage is recycled between lists.
    m_lastPlaced = nullptr;
}

void PDrawPlaybackGL::endPlayback()
{
    PLINTH_ASSERT_RENDER_THREAD();
    // Without an active playback this has no effect, so a second call changes nothing.
    if (m_context.has_value())
    {
        PShaderPassGL::resetState(*m_context);
        m_context.reset();
    }
}

void PDrawPlaybackGL::bindPrograms(PShaderPass* pass)
{
    PLINTH_ASSERT_RENDER_THREAD();
    if (pass != nullptr)
    {
        pass->bindPrograms(*m_context);
    }
}

void PDrawPlaybackGL::updateTextureUnits(PShaderPass*)
{
    // Programs sample the units their samplers name whatever the
    // fixed-function unit switches say, so there is nothing to switch.
}

void PDrawPlaybackGL::unbindPrograms(PShaderPass*)
{
    PLINTH_ASSERT_RENDER_THREAD();
    // Unbinding goes through the shared state cache, so the pass itself is not needed.
    PShaderPassGL::unbindPrograms(*m_context);
}

void PDrawPlaybackGL::clearParameters(PShaderPass* pass, uint32_t buffer)
{
    PLINTH_ASSERT_RENDER_THREAD();
    if (pass == nullptr)
    {
        return;
    }
    const PRenderStateRecord record = RecordOf(pass);
    pass->disableTextureParameters(*m_context, &record, buffer);
    // Vertex streams belong to the segment parameters, so only that buffer also disables them.
    if (buffer == PARAMETERS_SEGMENT)
    {
        pass->disableStreams(*m_context, &record);
    }
}

void PDrawPlaybackGL::setParameters(PShaderPass* pass, uint32_t buffer, void* parameterBuffer)
{
    PLINTH_ASSERT_RENDER_THREAD();
    if (pass == nullptr)
    {
        return;
    }
    const PRenderStateRecord record = RecordOf(pass, buffer, parameterBuffer);
    // Plain parameters go first, then textures, then, for the segment buffer, the vertex streams,
    // each one described by DescribeStream from its bound data block.
    pass->setParameters(*m_context, &record, buffer);
    pass->setTextureParameters(*m_context, &record, buffer);
    if (buffer == PARAMETERS_SEGMENT)
    {
        pass->setStreams(*m_context, &record, &PDrawPlaybackGL::DescribeStream);
    }
}

void PDrawPlaybackGL::applyState(PShaderPass* pass)
{
    PLINTH_ASSERT_RENDER_THREAD();
    if (pass != nullptr)
    {
        pass->applyState(*m_context);
    }
}

void PDrawPlaybackGL::restoreState(PShaderPass*)
{
    PLINTH_ASSERT_RENDER_THREAD();
    // Whatever the pass applied, the cache's baseline comes back.
    PShaderPassGL::resetState(*m_context);
}

void PDrawPlaybackGL::unbindAll(PShaderPass* pass)
{
    PLINTH_ASSERT_RENDER_THREAD();
    if (pass != nullptr)
    {
        const PRenderStateRecord record = RecordOf(pass);
        pass->unbind(*m_context, &record);
    }
    // Whoever draws next (foreign drawing, or the next list) starts from the
    // baseline the state cache records.
    PShaderPassGL::resetState(*m_context);
}

uint32_t PDrawPlaybackGL::getPrimitiveType(const PMeshSegment* segment)
{
    // A null segment gives PRIMITIVE_UNSET.
    return segment != nullptr ? uint32_t(segment->m_primitiveType)
                              : uint32_t(PGeometry::PRIMITIVE_UNSET);
}

uint32_t PDrawPlaybackGL::getElementCount(const PIndexDataBlockGL* indexData)
{
    return indexData->m_elementCount;
}

uint32_t PDrawPlaybackGL::getElementCount(const PDataBlockGL* stream)
{
    return stream->m_elementCount;
}

bool PDrawPlaybackGL::DescribeStream(const PShaderParameterCaptureBufferStream& binding,
                                     PStreamDescriptionGL& description)
{
    const PGeometry::PDataBlockGL& block = *binding.m_dataBlock;
    // A block that is not allocated gives false and the description is left untouched.
    if (!block.isAllocated())
    {
        return false;
    }
    const PGeometry::PVertexStream& stream = *binding.m_vertexStream;
    description.m_buffer = block.getGLBuffer(binding.m_bufferIndex);
    description.m_blockOffset = block.m_offsetInVertexBuffer;
    description.m_streamOffset = stream.m_offset;
    description.m_stride = block.m_stride;
    // Readable bytes run from the stream's offset to the end of the block's data: offset 12 in 64
    // bytes gives 52, and an offset of 64 or more gives 0 instead of wrapping.
    description.m_readableBytes =
        stream.m_offset < block.m_dataSize ? block.m_dataSize - stream.m_offset : 0;
    description.m_elementType = uint32_t(stream.m_type);
    description.m_perInstance =
        stream.m_renderDataType != nullptr && stream.m_renderDataType->m_instanced != 0;
    return true;
}

bool PDrawPlaybackGL::DescribeIndices(const PIndexDataBlockGL& indices, uint32_t slot,
                                      PIndexBufferDescriptionGL& description)
{
    if (!indices.isAllocated())
    {
        return false;
    }
    description.m_buffer = indices.getGLBuffer(slot);
    description.m_offset = indices.m_offsetInIndexBuffer;
    description.m_size = indices.m_dataSize;
    description.m_indexType = uint32_t(indices.m_type);
    description.m_minimumIndex = indices.m_minimumIndex;
    description.m_maximumIndex = indices.m_maximumIndex;
    return true;
}

void PDrawPlaybackGL::drawIndexed(PRenderInterfaceGL& renderInterface, uint32_t primitiveType,
                                  uint32_t count, PIndexDataBlockGL* indexData, uint32_t firstIndex,
                                  const uint32_t* instanceCount)
{
    PLINTH_ASSERT_RENDER_THREAD();
    // A block that is not allocated has nothing to draw from.
    PIndexBufferDescriptionGL indices;
    // Nothing is drawn when the programs are unusable or there is no index block.
    if (programsUnusable() || indexData == nullptr ||
        !DescribeIndices(*indexData, firstIndex, indices))
    {
        return;
    }
    // A null instanceCount means a plain draw; otherwise the value it points to is the instance
    // count.
    if (instanceCount != nullptr)
    {
        renderInterface.drawIndexedInstancedPrimitives(primitiveType, count, indices,
                                                       *instanceCount);
    }
    else
    {
        renderInterface.drawIndexedPrimitives(primitiveType, count, indices);
    }
}

void PDrawPlaybackGL::draw(PRenderInterfaceGL& renderInterface, uint32_t primitiveType,
                           uint32_t count, const uint32_t* instanceCount)
{
    PLINTH_ASSERT_RENDER_THREAD();
    if (programsUnusable())
    {
        return;
    }
    if (instanceCount != nullptr)
    {
        // Non-indexed draws always start at vertex 0.
        renderInterface.drawInstancedPrimitives(primitiveType, 0, count, *instanceCount);
    }
    else
    {
        renderInterface.drawPrimitives(primitiveType, 0, count);
    }
}

PResult PDrawPlaybackGL::prepareDynamicDraw(PDynamicGeometryBatch& batch, PRenderCommand& command)
{
    PLINTH_ASSERT_RENDER_THREAD();
    PRenderStateRecord& record = command.getStateRecord();
    PDynamicMesh* const mesh = record.m_dynamicMesh;
    PGeometry::PDataBlockGL* const blocks = record.m_streams;
    const uint32_t segment = record.getSegmentIndex();
    // Without a stream array there are no vertex blocks to place; only the index block or the
    // preprocess block can then matter.
    const uint32_t count = blocks != nullptr ? mesh->getDataBlockCount(segment) : 0;
    SettleInstanceCount(command, blocks, count);

    // A draw is known by its stream array, or by its preprocess block when it has none;
    // m_lastPlaced holds this identity.
    const void* const draw =
        blocks != nullptr ? static_cast<const void*>(blocks) : record.m_preprocessBlock;
    if (draw != nullptr && draw == m_lastPlaced)
    {
        // Another pass of the draw placed and filled last: its blocks are
        // ready, and its preprocess block belongs to that fill.
        return PE_NO_ERROR;
    }
    // No more than 64 vertex blocks are examined and placed; any beyond that are neither checked
    // nor given room.
    constexpr uint32_t kMaximumBlocks = 64;
    bool needed[kMaximumBlocks] = {};
    bool anyNeeded = false;
    for (uint32_t g = 0; g < count && g < kMaximumBlocks; ++g)
    {
        needed[g] = NeedsData(blocks[g]);
        anyNeeded = anyNeeded || needed[g];
    }
    PIndexDataBlockGL* const indices =
        record.m_indexData != nullptr && NeedsData(*record.m_indexData) ? record.m_indexData
                                                                        : nullptr;
    if (!anyNeeded && indices == nullptr)
    {
        // With nothing to place, processSegment does not run for this draw, so the preprocess
        // block it would consume is released here.
        if (record.m_preprocessBlock != nullptr)
        {
            record.m_preprocessBlock->release();
        }
        m_lastPlaced = draw;
        return PE_NO_ERROR;
    }
    batch.beginWriting();
    // A full batch or a pair without room fails with PE_OUT_OF_MEMORY and leaves m_lastPlaced
    // unchanged, so a later pass of the same draw tries again.
    if (batch.isFull() || !place(batch.getPair(), blocks, needed,
                                 count < kMaximumBlocks ? count : kMaximumBlocks, indices))
    {
        return PE_OUT_OF_MEMORY;
    }
    // The mesh gets pointers only for the blocks just placed; null marks those it must not fill.
    PGeometry::PDataBlockGL* pointers[kMaximumBlocks] = {};
    for (uint32_t g = 0; g < count && g < kMaximumBlocks; ++g)
    {
        pointers[g] = needed[g] ? &blocks[g] : nullptr;
    }
    PRenderInterfaceGL& renderInterface = PRenderInterfaceGL::getInstance();
    // This opens the fill window: while these are set, getFillAddress hands out write addresses
    // into this pair's mapped vertex data. They are cleared right after processSegment so later
    // lookups return null.
    m_fillBase = static_cast<uint8_t*>(renderInterface.getMappedVertexData());
    m_fillBuffer = renderInterface.getDynamicVertexBuffer(batch.getPair());
    m_fillBytes = renderInterface.m_dynamicVertexBufferSize;
    void* const handle = mesh->processSegment(segment, record.m_preprocessBlock, pointers, indices);
    m_fillBase = nullptr;
    m_fillBuffer = 0;
    // A non-null handle goes into the batch so finishDynamicFill can pass it back to the mesh.
    if (handle != nullptr)
    {
        batch.addEntry(mesh, handle);
    }
    m_lastPlaced = draw;
    return PE_NO_ERROR;
}

bool PDrawPlaybackGL::place(uint32_t pair, PGeometry::PDataBlockGL* blocks, const bool* needed,
                            uint32_t count, PIndexDataBlockGL* indices)
{
    PRenderInterfaceGL& renderInterface = PRenderInterfaceGL::getInstance();
    // All sizes are summed and checked against both buffers before anything changes, so a failed
    // place leaves every block and offset untouched. Sizes round up to 16 bytes: blocks of 20 and
    // 40 bytes need 32 + 48 = 80.
    uint64_t vertexBytes = 0;
    for (uint32_t g = 0; g < count; ++g)
    {
        vertexBytes += needed[g] ? AlignUp<uint32_t>(blocks[g].m_dataSize, 16) : 0;
    }
    const uint64_t indexBytes = indices != nullptr ? AlignUp<uint32_t>(indices->m_dataSize, 16) : 0;
    if (renderInterface.m_dynamicVertexOffset + vertexBytes >
            renderInterface.m_dynamicVertexBufferSize ||
        renderInterface.m_dynamicIndexOffset + indexBytes >
            renderInterface.m_dynamicIndexBufferSize)
    {
        return false;
    }
    for (uint32_t g = 0; g < count; ++g)
    {
        if (needed[g])
        {
            PointAt(blocks[g], renderInterface.getDynamicVertexBuffer(pair));
            // Blocks are laid end to end from the current vertex offset, and each one advances it
            // by its rounded size.
            blocks[g].m_offsetInVertexBuffer = renderInterface.m_dynamicVertexOffset;
            renderInterface.m_dynamicVertexOffset += AlignUp<uint32_t>(blocks[g].m_dataSize, 16);
        }
    }
    if (indices != nullptr)
    {
        PointAt(*indices, renderInterface.getDynamicIndexBuffer(pair));
        // The index offset adds getMappedIndexOffset to the running dynamic offset, whereas a
        // vertex block's offset is the running offset alone.
        indices->m_offsetInIndexBuffer =
            renderInterface.getMappedIndexOffset() + renderInterface.m_dynamicIndexOffset;
        renderInterface.m_dynamicIndexOffset += uint32_t(indexBytes);
    }
    return true;
}

uint8_t* PDrawPlaybackGL::getFillAddress(const PGeometry::PDataBlockGL* block) const
{
    // The block's range has to fit the buffer: offset 96 with 48 bytes needs 144, so a 128-byte
    // buffer gives null. The sum is taken in 64 bits so it cannot wrap.
    if (m_fillBase == nullptr || block == nullptr || block->getGLBuffer(0) != m_fillBuffer ||
        uint64_t(block->m_offsetInVertexBuffer) + block->m_dataSize > m_fillBytes)
    {
        return nullptr;
    }
    return m_fillBase + block->m_offsetInVertexBuffer;
}

void PDrawPlaybackGL::finishDynamicFill(PDynamicMesh* mesh, void* handle)
{
    PLINTH_ASSERT_RENDER_THREAD();
    if (mesh != nullptr)
    {
        // A null mesh has nothing to wait for; otherwise the handle goes back to the mesh's
        // waitForSegment.
        mesh->waitForSegment(handle);
    }
}

}  // namespace Plinth::PRendering
