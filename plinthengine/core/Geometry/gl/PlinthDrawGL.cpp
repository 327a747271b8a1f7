// The render interface's draws from data blocks: indexed draws, the instanced
// forms, and binding vertex streams of data blocks to Cg parameters. Built
// into the geometry module, which owns the blocks. Render thread only, inside
// playback under the render-context lock.
//
// No draw reads past a block: what a block may be read in is its data size
// from its offset (a loaded block's range was checked inside its file's
// buffer when the buffer was attached; a block with buffers of its own has
// them at that size), and index counts, the largest index and per-instance
// counts are held against it before GL is called.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

#include "Geometry/PlinthDataBlockBase.h"
#include "Geometry/PlinthRenderDataType.h"
#include "PlinthError.h"
#include "rendering/gl/PlinthDataBlockGL.h"
#include "rendering/gl/PlinthExtensionsGL.h"
#include "rendering/gl/PlinthGLStateCache.h"
#include "rendering/gl/PlinthRenderInterfaceGL.h"
#include "rendering/gl/PlinthShaderPassGL.h"

namespace Plinth::PRendering
{

namespace
{

// Unit and function names passed with the errors this file reports.
constexpr const char* kUnit = "core\\rendering\\gl\\PlinthRenderInterfaceGL";
constexpr const char* kDrawIndexed =
    "Plinth::PRendering::PRenderInterfaceGL::drawIndexedPrimitives";
constexpr const char* kDrawInstanced =
    "Plinth::PRendering::PRenderInterfaceGL::drawInstancedPrimitives";
constexpr const char* kDrawIndexedInstanced =
    "Plinth::PRendering::PRenderInterfaceGL::drawIndexedInstancedPrimitives";

// Point sprites (primitive 5) are points drawn with GL_POINT_SPRITE on.
template <class Draw>
uint32_t DrawPrimitive(uint32_t primitiveType, Draw draw)
{
    // Point sprites are on only around this one draw, so later draws are not drawn as sprites.
    const GLenum mode = MapPrimitiveTypeGL(primitiveType);
    const bool pointSprites = primitiveType == PRIMITIVE_POINT_SPRITES;
    if (pointSprites)
    {
        glEnable(GL_POINT_SPRITE);
    }
    draw(mode);
    if (pointSprites)
    {
        glDisable(GL_POINT_SPRITE);
    }
    // glGetError returns an error left pending by any earlier call as well, so such an error also
    // makes this draw count as failed (0).
    return glGetError() == GL_NO_ERROR ? 1 : 0;
}

// The block's buffer of the binding's slot while allocated, else 0.
GLuint StreamBuffer(const PShaderParameterCaptureBufferStream& binding)
{
    // getGLBuffer gives 0 for a block that is not allocated or a slot past its ring.
    return binding.m_dataBlock->getGLBuffer(binding.m_bufferIndex);
}

// Bytes of the block from the stream's element on.
uint32_t ReadableBytes(const PShaderParameterCaptureBufferStream& binding)
{
    const uint32_t size = binding.m_dataBlock->m_dataSize;
    const uint32_t offset = binding.m_vertexStream->m_offset;
    // For example, a 96-byte block with a stream at offset 12 gives 84 bytes; an offset at or past
    // the size gives 0.
    return offset < size ? size - offset : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Streams

bool PRenderInterfaceGL::bindStreamArray(CGparameter parameter,
                                         const PShaderParameterCaptureBufferStream& binding,
                                         bool perInstance, uint32_t* elements)
{
    // Points a Cg parameter, or the secondary-color array, at one stream of a block. The element
    // count readable from the block goes to setStreamExtent for per-vertex streams, and to
    // elements when one is asked for. Returns false only for an element type GL cannot read.
    const PGeometry::PDataBlockGL& block = *binding.m_dataBlock;
    const PGeometry::PVertexStream& stream = *binding.m_vertexStream;
    const GLuint buffer = StreamBuffer(binding);
    // The block's offset in its buffer is added only when there is a buffer; without one the count
    // below is 0 anyway.
    const uint32_t base = buffer != 0 ? block.m_offsetInVertexBuffer : 0;
    const CGresource resource = cgGetParameterResource(parameter);
    PElementFormatGL format = GetElementFormatGL(stream.m_type);
    if (format.m_componentCount == 0)
    {
        PLINTH_REPORT_ERROR(kUnit, "Plinth::PRendering::PRenderInterfaceGL::bindStream",
                            "A vertex stream of element type %u cannot be read by GL; draws with "
                            "it are refused",
                            uint32_t(stream.m_type));
        if (!perInstance)
        {
            // A per-vertex stream gets an extent of 0, so draws that read it are refused, as the
            // message says.
            setStreamExtent(parameter, 0);
        }
        return false;
    }
    if (resource == kNormalResource)
    {
        // GL normal arrays take exactly three components, whatever the stream holds.
        format.m_componentCount = 3;
    }
    bindVertexBuffer(buffer);
    const uintptr_t pointer = uintptr_t(stream.m_offset) + base;
    const GLsizei stride = GLsizei(block.m_stride);
    // Secondary color has its own GL array and is set without going through Cg.
    if (resource == kSecondaryColorResource)
    {
        g_coreGLFunctions.glSecondaryColorPointer(GLint(format.m_componentCount), format.m_type,
                                                  stride, reinterpret_cast<const void*>(pointer));
        glEnableClientState(GL_SECONDARY_COLOR_ARRAY);
    }
    else
    {
        cgGLSetParameterPointer(parameter, GLint(format.m_componentCount), format.m_type, stride,
                                reinterpret_cast<const void*>(pointer));
        cgGLEnableClientState(parameter);
    }
    // Without a buffer GL would take the offset for an address in memory:
    // such a stream supplies nothing, so every draw that reads it is refused.
    const uint32_t elementBytes = format.m_componentCount * GetComponentSizeGL(format.m_type);
    const uint32_t count =
        buffer != 0 ? CountReadableElements(ReadableBytes(binding), elementBytes,
                                            block.m_stride != 0 ? block.m_stride : elementBytes)
                    : 0;
    // A per-instance stream leaves the vertex extent alone; bindStreamOrInstance keeps its
    // readable bytes in the instancing record instead.
    if (!perInstance)
    {
        setStreamExtent(parameter, count);
    }
    if (elements != nullptr)
    {
        *elements = count;
    }
    return true;
}

bool PRenderInterfaceGL::bindStream(CGparameter parameter,
                                    const PShaderParameterCaptureBufferStream& binding)
{
    return bindStreamArray(parameter, binding, false, nullptr);
}

bool PRenderInterfaceGL::bindStreamOrInstance(CGparameter parameter,
                                              const PShaderParameterCaptureBufferStream& binding)
{
    const PGeometry::PVertexStream& stream = *binding.m_vertexStream;
    // A stream without a render data type, or one not marked instanced, is bound at once as a
    // per-vertex stream.
    if (stream.m_renderDataType == nullptr || stream.m_renderDataType->m_instanced == 0)
    {
        return bindStream(parameter, binding);
    }
    // An instanced stream is only recorded here; prepareInstancing binds it or maps it at draw
    // time.
    PInstancedStreamGL* record = m_instancedStreams.activate();
    if (record == nullptr)
    {
        PLINTH_REPORT_ERROR(kUnit, "Plinth::PRendering::PRenderInterfaceGL::bindStreamOrInstance",
                            "More than %u per-instance streams are bound; the stream is left out",
                            PInstancedStreamPoolGL::kRecordCount);
        return false;
    }
    const PGeometry::PDataBlockGL& block = *binding.m_dataBlock;
    const PElementFormatGL format = GetElementFormatGL(stream.m_type);
    record->m_binding = binding;
    record->m_parameter = parameter;
    record->m_buffer = StreamBuffer(binding);
    record->m_mappedBase = nullptr;
    record->m_current = nullptr;
    record->m_attributeIndex = -1;
    const CGresource resource = cgGetParameterResource(parameter);
    // An attribute index is set only when the divisor entry point is loaded and the parameter sits
    // on a generic attribute 0 to 15. -1 sends every draw using this record down the per-instance
    // loop.
    if (g_coreGLFunctions.glVertexAttribDivisorARB != nullptr && resource >= CG_ATTR0 &&
        resource <= CG_ATTR15)
    {
        record->m_attributeIndex = int32_t(resource - CG_ATTR0);
    }
    record->m_stride = block.m_stride;
    // Byte position of instance 0's element in the buffer: for example, block offset 256 plus
    // stream offset 12 gives 268.
    record->m_dataOffset = block.m_offsetInVertexBuffer + stream.m_offset;
    record->m_mappedHere = 0;
    record->m_divisorSet = 0;
    record->m_readableBytes = ReadableBytes(binding);
    record->m_elementBytes = format.m_componentCount * GetComponentSizeGL(format.m_type);
    return true;
}

// Returns true when GL instancing can draw, which needs the caller's entry point and a generic
// attribute for each recorded stream. Those streams are then bound with divisor 1. Otherwise it
// maps each record's buffer for reading, points m_current at instance 0's element and returns
// false. With no records it returns available unchanged.
bool PRenderInterfaceGL::prepareInstancing(bool available)
{
    PInstancedStreamGL* const active = m_instancedStreams.getActive();
    if (active == nullptr)
    {
        return available;
    }
    // Stops at the first record without an attribute index.
    for (const PInstancedStreamGL* record = active; record != nullptr && available;
         record = record->m_next)
    {
        available = record->m_attributeIndex >= 0;
    }
    if (available)
    {
        for (PInstancedStreamGL* record = active; record != nullptr; record = record->m_next)
        {
            bindStreamArray(record->m_parameter, record->m_binding, true, nullptr);
            g_coreGLFunctions.glVertexAttribDivisorARB(GLuint(record->m_attributeIndex), 1);
            record->m_divisorSet = 1;
        }
        return true;
    }
    for (PInstancedStreamGL* record = active; record != nullptr; record = record->m_next)
    {
        // Skips records that already have a mapping or have no buffer to map.
        if (record->m_mappedBase != nullptr || record->m_buffer == 0)
        {
            continue;
        }
        // GL allows one mapping of a buffer at a time, so records on the same buffer share the
        // first one's address.
        for (const PInstancedStreamGL* other = active; other != nullptr; other = other->m_next)
        {
            if (other != record && other->m_buffer == record->m_buffer &&
                other->m_mappedBase != nullptr)
            {
                record->m_mappedBase = other->m_mappedBase;
                break;
            }
        }
        if (record->m_mappedBase == nullptr)
        {
            bindVertexBuffer(record->m_buffer);
            record->m_mappedBase = static_cast<const uint8_t*>(
                g_coreGLFunctions.glMapBuffer(GL_ARRAY_BUFFER, GL_READ_ONLY));
            // Marks the record that made the mapping; records that borrowed it keep 0.
            record->m_mappedHere = record->m_mappedBase != nullptr ? 1 : 0;
        }
    }
    for (PInstancedStreamGL* record = active; record != nullptr; record = record->m_next)
    {
        // A failed map leaves m_current null.
        record->m_current =
            record->m_mappedBase != nullptr ? record->m_mappedBase + record->m_dataOffset : nullptr;
    }
    return false;
}

bool PCgBindingGL::setStreams(PPlaybackContextGL& context, const PRenderStateRecord* record)
{
    // With no record, pass or segment parameters there is nothing to bind, and that counts as
    // success.
    if (record == nullptr || record->m_shaderPass == nullptr ||
        record->m_parameterBuffers[PARAMETERS_SEGMENT] == nullptr)
    {
        return true;
    }
    const uint8_t* data =
        static_cast<const uint8_t*>(record->m_parameterBuffers[PARAMETERS_SEGMENT]);
    const PArray<PShaderParameterCaptureBufferLocation, 2>& locations =
        record->m_shaderPass->m_streamLocations;
    const uint32_t streams = getStreamCount();
    // Runs over the lesser of the pass's stream locations and the binding's stream count.
    for (uint32_t i = 0; i < locations.getCount() && i < streams; ++i)
    {
        const uint8_t* value =
            ValueInBuffer(data, locations[i].m_offset, sizeof(PShaderParameterCaptureBufferStream));
        if (value == nullptr)
        {
            PLINTH_REPORT_ERROR("core\\rendering\\gl\\PlinthCgGL",
                                "Plinth::PRendering::PCgBindingGL::setStreams",
                                "Stream %u's binding at offset %u lies outside its parameter "
                                "buffer",
                                i, uint32_t(locations[i].m_offset));
            return false;
        }
        PShaderParameterCaptureBufferStream binding;
        // Copied out rather than read in place, since the offset need not be aligned for the
        // struct.
        std::memcpy(&binding, value, sizeof(binding));
        if (binding.m_dataBlock == nullptr || binding.m_vertexStream == nullptr)
        {
            continue;
        }
        // One stream whose block is not allocated fails the whole set, leaving streams bound so
        // far as they are.
        if (!binding.m_dataBlock->isAllocated())
        {
            return false;
        }
        // A stream the compiled program does not read has no parameter.
        CGparameter parameter = m_streamsAndParameters[i].m_parameter;
        if (parameter == nullptr)
        {
            continue;
        }
        // A failed bind or a pending Cg error stops the loop at this stream.
        if (!context.m_renderInterface->bindStreamOrInstance(parameter, binding) || !checkCgError())
        {
            return false;
        }
    }
    return true;
}

PResult PShaderPassGL::setStreams(PPlaybackContextGL& context,
                                  const PRenderStateRecord* record) const
{
    // Streams are bound through the vertex binding current in the playback context; without one
    // nothing is bound.
    if (context.m_currentVertexBinding != nullptr)
    {
        context.m_currentVertexBinding->setStreams(context, record);
    }
    return PE_NO_ERROR;
}

// ---------------------------------------------------------------------------
// Draws

bool PRenderInterfaceGL::prepareIndexedDraw(uint32_t count, PGeometry::PIndexDataBlockGL* indexData,
                                            uint32_t slot, GLenum& indexType, const void*& offset,
                                            const char* function)
{
    // A null or unallocated block refuses the draw.
    if (indexData == nullptr || !indexData->isAllocated())
    {
        return false;
    }
    const GLuint buffer = indexData->getGLBuffer(slot);
    // Bound before the check, so a refused draw for lack of a buffer leaves index buffer 0 bound.
    bindIndexBuffer(buffer);
    if (buffer == 0)
    {
        return false;
    }
    uint32_t indexSize = 0;
    if (!GetIndexTypeGL(indexData->m_type, indexType, indexSize))
    {
        PLINTH_REPORT_ERROR(kUnit, function,
                            "The index data block has index type %u, which is none of 8, 12 and "
                            "16; the draw is refused",
                            uint32_t(indexData->m_type));
        return false;
    }
    // In 64 bits so the product cannot wrap. For example, with 600 bytes of 2-byte indices, 300
    // indices pass and 301, needing 602 bytes, are refused.
    if (uint64_t(count) * indexSize > indexData->m_dataSize)
    {
        PLINTH_REPORT_ERROR(kUnit, function,
                            "%u indices of %u bytes reach past the index data block's %u bytes; "
                            "the draw is refused",
                            count, indexSize, indexData->m_dataSize);
        return false;
    }
    // The bound streams must hold maximum + 1 vertices. Adding 1 in 64 bits turns a maximum of
    // 0xFFFFFFFF into 2^32 rather than 0. A draw of zero indices skips the check.
    if (count != 0 && !checkVertexRange(uint64_t(indexData->m_maximumIndex) + 1, function))
    {
        return false;
    }
    // With an element buffer bound, GL takes the pointer argument as a byte offset into it.
    offset = reinterpret_cast<const void*>(uintptr_t(indexData->m_offsetInIndexBuffer));
    return true;
}

uint32_t PRenderInterfaceGL::drawIndexedPrimitives(uint32_t primitiveType, uint32_t count,
                                                   PGeometry::PIndexDataBlockGL* indexData,
                                                   uint32_t slot)
{
    GLenum indexType = 0;
    const void* offset = nullptr;
    if (!prepareIndexedDraw(count, indexData, slot, indexType, offset, kDrawIndexed))
    {
        return 0;
    }
    const uint32_t minimum = indexData->m_minimumIndex;
    const uint32_t maximum = indexData->m_maximumIndex;
    return DrawPrimitive(primitiveType,
                         [&](GLenum mode)
                         {
                             // Equal bounds use glDrawElements; otherwise glDrawRangeElements is
                             // given the block's minimum and maximum.
                             if (minimum == maximum)
                             {
                                 glDrawElements(mode, GLsizei(count), indexType, offset);
                             }
                             else
                             {
                                 g_coreGLFunctions.glDrawRangeElements(
                                     mode, minimum, maximum, GLsizei(count), indexType, offset);
                             }
                         });
}

uint32_t PRenderInterfaceGL::drawInstancedPrimitives(uint32_t primitiveType, uint32_t first,
                                                     uint32_t count, uint32_t instanceCount)
{
    const PCoreGLFunctions& gl = g_coreGLFunctions;
    // GL instancing needs glDrawArraysInstancedARB; prepareInstancing also turns it down when any
    // per-instance stream has no generic attribute.
    if (prepareInstancing(gl.glDrawArraysInstancedARB != nullptr))
    {
        // Per-vertex streams must hold first + count vertices, added in 64 bits.
        if (!checkVertexRange(uint64_t(first) + count, kDrawInstanced) ||
            !checkInstanceRange(instanceCount, false, kDrawInstanced))
        {
            return 0;
        }
        return DrawPrimitive(primitiveType,
                             [&](GLenum mode) {
                                 gl.glDrawArraysInstancedARB(mode, GLint(first), GLsizei(count),
                                                             GLsizei(instanceCount));
                             });
    }
    if (!checkInstanceRange(instanceCount, true, kDrawInstanced))
    {
        return 0;
    }
    // The fallback draws once per instance after setNextInstance, and the result stays 1 only if
    // every draw returned 1. Zero instances that pass checkInstanceRange draw nothing and return
    // 1.
    uint32_t result = 1;
    for (uint32_t instance = 0; instance < instanceCount; ++instance)
    {
        setNextInstance();
        result &= drawPrimitives(primitiveType, first, count);
    }
    return result;
}

uint32_t PRenderInterfaceGL::drawIndexedInstancedPrimitives(uint32_t primitiveType, uint32_t count,
                                                            PGeometry::PIndexDataBlockGL* indexData,
                                                            uint32_t slot, uint32_t instanceCount)
{
    const PCoreGLFunctions& gl = g_coreGLFunctions;
    // Same choice as the non-indexed form, with glDrawElementsInstancedARB as the entry point GL
    // instancing needs.
    if (prepareInstancing(gl.glDrawElementsInstancedARB != nullptr))
    {
        GLenum indexType = 0;
        const void* offset = nullptr;
        // The index checks are done once here, before the single instanced call.
        if (!prepareIndexedDraw(count, indexData, slot, indexType, offset, kDrawIndexedInstanced) ||
            !checkInstanceRange(instanceCount, false, kDrawIndexedInstanced))
        {
            return 0;
        }
        return DrawPrimitive(primitiveType,
                             [&](GLenum mode)
                             {
                                 gl.glDrawElementsInstancedARB(mode, GLsizei(count), indexType,
                                                               offset, GLsizei(instanceCount));
                             });
    }
    if (!checkInstanceRange(instanceCount, true, kDrawIndexedInstanced))
    {
        return 0;
    }
    // Each drawIndexedPrimitives call redoes the index checks, and the results are combined with
    // AND as in the non-indexed fallback.
    uint32_t result = 1;
    for (uint32_t instance = 0; instance < instanceCount; ++instance)
    {
        setNextInstance();
        result &= drawIndexedPrimitives(primitiveType, count, indexData, slot);
    }
    return result;
}

}  // namespace Plinth::PRendering
