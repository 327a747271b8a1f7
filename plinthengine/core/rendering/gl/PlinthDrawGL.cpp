// The render interface's indexed and instanced draws, and binding vertex
// streams to Cg parameters. They read GL buffers as the draw playback
// describes them from its blocks. Render thread only, inside playback under
// the render-context lock.
//
// No draw reads past what it was described: the readable bytes of a stream
// and the size of an index range come from their blocks (a loaded block's
// range was checked inside its file's buffer when the buffer was attached; a
// block with buffers of its own has them at that size), and index counts, the
// largest index and per-instance counts are held against them before GL is
// called.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

#include "PlinthError.h"
#include "PlinthThreadRules.h"
#include "rendering/gl/PlinthExtensionsGL.h"
#include "rendering/gl/PlinthGLStateCache.h"
#include "rendering/gl/PlinthRenderInterfaceGL.h"
#include "rendering/gl/PlinthShaderPassGL.h"

namespace Plinth::PRendering
{

namespace
{

// Unit and function names passed to the error reports of these draws.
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
    // The draw callback receives the mapped GL mode. The instance loops below combine the 1 or 0
    // returned here with bitwise and.
    const GLenum mode = MapPrimitiveTypeGL(primitiveType);
    const bool pointSprites = primitiveType == PRIMITIVE_POINT_SPRITES;
    if (pointSprites)
    {
        // Point sprite state is on only around this one draw, so later draws of plain points are
        // not drawn as sprites.
        glEnable(GL_POINT_SPRITE);
    }
    draw(mode);
    if (pointSprites)
    {
        glDisable(GL_POINT_SPRITE);
    }
    // The result is 1 when glGetError has no pending error after the draw, else 0.
    return glGetError() == GL_NO_ERROR ? 1 : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Streams

bool PRenderInterfaceGL::bindStreamArray(CGparameter parameter, const PStreamDescriptionGL& stream,
                                         bool perInstance, uint32_t* elements)
{
    const GLuint buffer = stream.m_buffer;
    // The block offset is added only for a buffered stream; without a buffer the stream offset
    // alone becomes the pointer.
    const uint32_t base = buffer != 0 ? stream.m_blockOffset : 0;
    const CGresource resource = cgGetParameterResource(parameter);
    PElementFormatGL format = GetElementFormatGL(stream.m_elementType);
    // A zero component count marks an element type GL cannot read. The stream is reported, and a
    // per-vertex stream has its extent set to 0 so draws that read it are refused.
    if (format.m_componentCount == 0)
    {
        PLINTH_REPORT_ERROR(kUnit, "Plinth::PRendering::PRenderInterfaceGL::bindStream",
                            "A vertex stream of element type %u cannot be read by GL; draws with "
                            "it are refused",
                            stream.m_elementType);
        if (!perInstance)
        {
            setStreamExtent(parameter, 0);
        }
        return false;
    }
    // The normal binding is given three components whatever the element format holds, since GL's
    // normal array has no other size.
    if (resource == kNormalResource)
    {
        format.m_componentCount = 3;
    }
    // The buffer is bound before the pointer calls because they take the pointer as a byte offset
    // into the bound vertex buffer.
    bindVertexBuffer(buffer);
    const uintptr_t pointer = uintptr_t(stream.m_streamOffset) + base;
    const GLsizei stride = GLsizei(stream.m_stride);
    // Secondary colour goes through GL's own secondary colour array via the loaded entry point;
    // every other resource is set and enabled through Cg.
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
    // A tightly packed stream (stride 0) uses the element size as its stride: a 3-component float
    // element is 12 bytes, so the stride is taken as 12.
    const uint32_t count =
        buffer != 0 ? CountReadableElements(stream.m_readableBytes, elementBytes,
                                            stream.m_stride != 0 ? stream.m_stride : elementBytes)
                    : 0;
    // Only per-vertex streams record their extent here; per-instance streams are bound without
    // setting it.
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

// Per-vertex binding under the render-context lock, with no element count returned.
bool PRenderInterfaceGL::bindStream(CGparameter parameter, const PStreamDescriptionGL& stream)
{
    PLINTH_ASSERT_RENDER_CONTEXT_LOCKED();
    return bindStreamArray(parameter, stream, false, nullptr);
}

bool PRenderInterfaceGL::bindStreamOrInstance(CGparameter parameter,
                                              const PStreamDescriptionGL& stream)
{
    // Per-vertex streams are bound at once. Per-instance streams are only recorded here, then
    // bound by prepareInstancing once the draw knows whether hardware instancing can be used.
    if (!stream.m_perInstance)
    {
        return bindStream(parameter, stream);
    }
    PLINTH_ASSERT_RENDER_CONTEXT_LOCKED();
    // Records come from a fixed pool; when all kRecordCount are active, the stream is reported and
    // left out.
    PInstancedStreamGL* record = m_instancedStreams.activate();
    if (record == nullptr)
    {
        PLINTH_REPORT_ERROR(kUnit, "Plinth::PRendering::PRenderInterfaceGL::bindStreamOrInstance",
                            "More than %u per-instance streams are bound; the stream is left out",
                            PInstancedStreamPoolGL::kRecordCount);
        return false;
    }
    const PElementFormatGL format = GetElementFormatGL(stream.m_elementType);
    record->m_stream = stream;
    record->m_parameter = parameter;
    record->m_buffer = stream.m_buffer;
    record->m_mappedBase = nullptr;
    record->m_current = nullptr;
    record->m_attributeIndex = -1;
    const CGresource resource = cgGetParameterResource(parameter);
    // A hardware divisor needs the divisor entry point and a generic attribute resource from
    // CG_ATTR0 to CG_ATTR15. Any other case leaves the index at -1, and that sends the whole draw
    // down the per-instance fallback.
    if (g_coreGLFunctions.glVertexAttribDivisorARB != nullptr && resource >= CG_ATTR0 &&
        resource <= CG_ATTR15)
    {
        record->m_attributeIndex = int32_t(resource - CG_ATTR0);
    }
    record->m_stride = stream.m_stride;
    // Byte offset of this stream's first instance in its buffer, added to the mapped base on the
    // fallback path.
    record->m_dataOffset = stream.m_blockOffset + stream.m_streamOffset;
    // Mapping ownership and the divisor flag start cleared; prepareInstancing sets them.
    record->m_mappedHere = 0;
    record->m_divisorSet = 0;
    record->m_readableBytes = stream.m_readableBytes;
    record->m_elementBytes = format.m_componentCount * GetComponentSizeGL(format.m_type);
    return true;
}

// Returns true when the draw can use hardware instancing: the instanced draw entry point exists
// (available) and every active per-instance record has an attribute index. With no per-instance
// streams, the answer is available as given.
bool PRenderInterfaceGL::prepareInstancing(bool available)
{
    PLINTH_ASSERT_RENDER_CONTEXT_LOCKED();
    PInstancedStreamGL* const active = m_instancedStreams.getActive();
    if (active == nullptr)
    {
        return available;
    }
    for (const PInstancedStreamGL* record = active; record != nullptr && available;
         record = record->m_next)
    {
        available = record->m_attributeIndex >= 0;
    }
    // Hardware path: each record is bound as an array with divisor 1, so GL advances it once per
    // instance rather than once per vertex.
    if (available)
    {
        for (PInstancedStreamGL* record = active; record != nullptr; record = record->m_next)
        {
            bindStreamArray(record->m_parameter, record->m_stream, true, nullptr);
            g_coreGLFunctions.glVertexAttribDivisorARB(GLuint(record->m_attributeIndex), 1);
            record->m_divisorSet = 1;
        }
        return true;
    }
    // Fallback path: buffers are mapped for reading so per-instance values can be fed by hand.
    // Records on one buffer share a mapping. With A and B on buffer 7 and C on buffer 9, A maps 7
    // (m_mappedHere 1), B borrows A's base (m_mappedHere 0) and C maps 9.
    for (PInstancedStreamGL* record = active; record != nullptr; record = record->m_next)
    {
        // Records already mapped, and records without a buffer, are skipped; the latter keep a
        // null base.
        if (record->m_mappedBase != nullptr || record->m_buffer == 0)
        {
            continue;
        }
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
            // glMapBuffer maps whatever is bound to GL_ARRAY_BUFFER, so the record's buffer is
            // bound first. m_mappedHere marks the record that owns the mapping.
            bindVertexBuffer(record->m_buffer);
            record->m_mappedBase = static_cast<const uint8_t*>(
                g_coreGLFunctions.glMapBuffer(GL_ARRAY_BUFFER, GL_READ_ONLY));
            record->m_mappedHere = record->m_mappedBase != nullptr ? 1 : 0;
        }
    }
    for (PInstancedStreamGL* record = active; record != nullptr; record = record->m_next)
    {
        // Each cursor starts at its first instance, for example base + 256 for block offset 240
        // and stream offset 16. A failed map leaves the cursor null.
        record->m_current =
            record->m_mappedBase != nullptr ? record->m_mappedBase + record->m_dataOffset : nullptr;
    }
    // False tells the caller to draw one instance at a time.
    return false;
}

bool PCgBindingGL::setStreams(PPlaybackContextGL& context, const PRenderStateRecord* record,
                              PDescribeStreamGL describe)
{
    // Having nothing to bind counts as success: a missing record, shader pass or parameter segment
    // returns true.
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
    // Locations beyond the binding's stream count are ignored, and so are streams beyond the
    // locations.
    for (uint32_t i = 0; i < locations.getCount() && i < streams; ++i)
    {
        // ValueInBuffer requires a whole stream binding to lie inside the parameter buffer. One
        // binding outside it fails the whole call.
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
        // The binding is copied out with memcpy because it can sit at any offset within the byte
        // buffer.
        std::memcpy(&binding, value, sizeof(binding));
        // A slot with no data block or vertex stream is left unbound and the loop goes on.
        if (binding.m_dataBlock == nullptr || binding.m_vertexStream == nullptr)
        {
            continue;
        }
        PStreamDescriptionGL stream;
        // describe turns the captured binding into a GL stream description; if it fails, the call
        // returns false.
        if (!describe(binding, stream))
        {
            return false;
        }
        // A stream the compiled program does not read has no parameter.
        CGparameter parameter = m_streamsAndParameters[i].m_parameter;
        if (parameter == nullptr)
        {
            continue;
        }
        // A binding that fails, or that leaves a Cg error, stops the remaining streams.
        if (!context.m_renderInterface->bindStreamOrInstance(parameter, stream) || !checkCgError())
        {
            return false;
        }
    }
    return true;
}

PResult PShaderPassGL::setStreams(PPlaybackContextGL& context, const PRenderStateRecord* record,
                                  PDescribeStreamGL describe) const
{
    // Streams are bound through the current vertex binding, if there is one.
    if (context.m_currentVertexBinding != nullptr)
    {
        context.m_currentVertexBinding->setStreams(context, record, describe);
    }
    return PE_NO_ERROR;
}

// ---------------------------------------------------------------------------
// Draws

bool PRenderInterfaceGL::prepareIndexedDraw(uint32_t count,
                                            const PIndexBufferDescriptionGL& indices,
                                            GLenum& indexType, const void*& offset,
                                            const char* function)
{
    // The index buffer is bound even when it is 0, which clears the element binding. Such a
    // description is then refused without a report.
    bindIndexBuffer(indices.m_buffer);
    if (indices.m_buffer == 0)
    {
        return false;
    }
    uint32_t indexSize = 0;
    if (!GetIndexTypeGL(indices.m_indexType, indexType, indexSize))
    {
        PLINTH_REPORT_ERROR(kUnit, function,
                            "The index data block has index type %u, which is none of 8, 12 and "
                            "16; the draw is refused",
                            indices.m_indexType);
        return false;
    }
    // The product is taken in 64 bits so a huge count cannot wrap. For example, 300 two-byte
    // indices need 600 bytes and are refused against a 512-byte block.
    if (uint64_t(count) * indexSize > indices.m_size)
    {
        PLINTH_REPORT_ERROR(kUnit, function,
                            "%u indices of %u bytes reach past the index data block's %u bytes; "
                            "the draw is refused",
                            count, indexSize, indices.m_size);
        return false;
    }
    // Every vertex up to the largest index must be readable. Adding 1 in 64 bits keeps an index of
    // 0xFFFFFFFF from wrapping to 0. An empty draw skips the check.
    if (count != 0 && !checkVertexRange(uint64_t(indices.m_maximumIndex) + 1, function))
    {
        return false;
    }
    // With an element buffer bound, GL reads this pointer argument as a byte offset into it.
    offset = reinterpret_cast<const void*>(uintptr_t(indices.m_offset));
    return true;
}

uint32_t PRenderInterfaceGL::drawIndexedPrimitives(uint32_t primitiveType, uint32_t count,
                                                   const PIndexBufferDescriptionGL& indices)
{
    PLINTH_ASSERT_RENDER_CONTEXT_LOCKED();
    GLenum indexType = 0;
    const void* offset = nullptr;
    if (!prepareIndexedDraw(count, indices, indexType, offset, kDrawIndexed))
    {
        return 0;
    }
    const uint32_t minimum = indices.m_minimumIndex;
    const uint32_t maximum = indices.m_maximumIndex;
    return DrawPrimitive(primitiveType,
                         [&](GLenum mode)
                         {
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
    PLINTH_ASSERT_RENDER_CONTEXT_LOCKED();
    const PCoreGLFunctions& gl = g_coreGLFunctions;
    if (prepareInstancing(gl.glDrawArraysInstancedARB != nullptr))
    {
        // The vertex range first + count is formed in 64 bits, so a first near 2^32 cannot wrap
        // past the check.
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
    // Fallback: one draw per instance, with setNextInstance moving the per-instance values on
    // before each. Results are combined with bitwise and, so one failed draw gives 0. Zero
    // instances draw nothing and return 1.
    if (!checkInstanceRange(instanceCount, true, kDrawInstanced))
    {
        return 0;
    }
    uint32_t result = 1;
    for (uint32_t instance = 0; instance < instanceCount; ++instance)
    {
        setNextInstance();
        result &= drawPrimitives(primitiveType, first, count);
    }
    return result;
}

uint32_t PRenderInterfaceGL::drawIndexedInstancedPrimitives(
    uint32_t primitiveType, uint32_t count, const PIndexBufferDescriptionGL& indices,
    uint32_t instanceCount)
{
    PLINTH_ASSERT_RENDER_CONTEXT_LOCKED();
    const PCoreGLFunctions& gl = g_coreGLFunctions;
    if (prepareInstancing(gl.glDrawElementsInstancedARB != nullptr))
    {
        GLenum indexType = 0;
        const void* offset = nullptr;
        if (!prepareIndexedDraw(count, indices, indexType, offset, kDrawIndexedInstanced) ||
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
    // This is the same one-at-a-time fallback as drawInstancedPrimitives, and it reruns the full
    // indexed checks and index binding for every instance.
    uint32_t result = 1;
    for (uint32_t instance = 0; instance < instanceCount; ++instance)
    {
        setNextInstance();
        result &= drawIndexedPrimitives(primitiveType, count, indices);
    }
    return result;
}

}  // namespace Plinth::PRendering
