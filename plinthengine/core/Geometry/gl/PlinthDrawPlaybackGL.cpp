#include "rendering/gl/PlinthDrawPlaybackGL.h"

#include "Geometry/PlinthMeshSegment.h"
#include "rendering/PlinthPreprocessRingBuffer.h"
#include "rendering/gl/PlinthDataBlockGL.h"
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
    if (buffer < PARAMETER_LOCATION_TYPE_COUNT)
    {
        record.m_parameterBuffers[buffer] = parameterBuffer;
    }
    return record;
}

}  // namespace

PDrawPlaybackGL& GetDrawPlaybackGL()
{
    // Never destroyed: a render thread still playing while the process exits
    // may reach it after every static destructor has run.
    static PDrawPlaybackGL* const s_playback = new PDrawPlaybackGL;
    return *s_playback;
}

void PDrawPlaybackGL::beginPlayback(PRenderInterfaceGL& renderInterface)
{
    m_context.emplace(renderInterface);
}

void PDrawPlaybackGL::endPlayback()
{
    if (m_context.has_value())
    {
        PShaderPassGL::resetState(*m_context);
        m_context.reset();
    }
}

void PDrawPlaybackGL::bindPrograms(PShaderPass* pass)
{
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
    PShaderPassGL::unbindPrograms(*m_context);
}

void PDrawPlaybackGL::clearParameters(PShaderPass* pass, uint32_t buffer)
{
    if (pass == nullptr)
    {
        return;
    }
    const PRenderStateRecord record = RecordOf(pass);
    pass->disableTextureParameters(*m_context, &record, buffer);
    if (buffer == PARAMETERS_SEGMENT)
    {
        pass->disableStreams(*m_context, &record);
    }
}

void PDrawPlaybackGL::setParameters(PShaderPass* pass, uint32_t buffer, void* parameterBuffer)
{
    if (pass == nullptr)
    {
        return;
    }
    const PRenderStateRecord record = RecordOf(pass, buffer, parameterBuffer);
    pass->setParameters(*m_context, &record, buffer);
    pass->setTextureParameters(*m_context, &record, buffer);
    if (buffer == PARAMETERS_SEGMENT)
    {
        pass->setStreams(*m_context, &record);
    }
}

void PDrawPlaybackGL::applyState(PShaderPass* pass)
{
    if (pass != nullptr)
    {
        pass->applyState(*m_context);
    }
}

void PDrawPlaybackGL::restoreState(PShaderPass*)
{
    PShaderPassGL::resetState(*m_context);
}

void PDrawPlaybackGL::unbindAll(PShaderPass* pass)
{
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

void PDrawPlaybackGL::drawIndexed(PRenderInterfaceGL& renderInterface, uint32_t primitiveType,
                                  uint32_t count, PIndexDataBlockGL* indexData, uint32_t firstIndex,
                                  const uint32_t* instanceCount)
{
    if (instanceCount != nullptr)
    {
        renderInterface.drawIndexedInstancedPrimitives(primitiveType, count, indexData, firstIndex,
                                                       *instanceCount);
    }
    else
    {
        renderInterface.drawIndexedPrimitives(primitiveType, count, indexData, firstIndex);
    }
}

void PDrawPlaybackGL::draw(PRenderInterfaceGL& renderInterface, uint32_t primitiveType,
                           uint32_t count, const uint32_t* instanceCount)
{
    if (instanceCount != nullptr)
    {
        renderInterface.drawInstancedPrimitives(primitiveType, 0, count, *instanceCount);
    }
    else
    {
        renderInterface.drawPrimitives(primitiveType, 0, count);
    }
}

PResult PDrawPlaybackGL::prepareDynamicDraw(PDynamicGeometryBatch&, PRenderCommand& command)
{
    // No dynamic mesh fills streams on this back end yet: the draw plays with
    // the streams it was recorded with, and its per-draw data is let go.
    PPreprocessRingBufferBlock* block = command.getStateRecord().m_preprocessBlock;
    if (block != nullptr)
    {
        block->release();
    }
    return PE_NO_ERROR;
}

void PDrawPlaybackGL::finishDynamicFill(PDynamicMesh*, uint32_t) {}

}  // namespace Plinth::PRendering
