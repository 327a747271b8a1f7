// The parts of vertex streams that bind nothing: the element-type tables, the
// per-instance stream pool, releasing streams, the vertex and instance limits
// that draws are checked against, and a pass's unbinding. Binding streams
// lives with the draws (PlinthDrawGL.cpp).
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>
#include <iterator>

#include "ObjectModel/PlinthType.h"
#include "PlinthError.h"
#include "rendering/gl/PlinthExtensionsGL.h"
#include "rendering/gl/PlinthRenderInterfaceGL.h"
#include "rendering/gl/PlinthShaderPassGL.h"
#include "rendering/gl/PlinthVertexStreamGL.h"

namespace Plinth::PRendering
{

namespace
{

// This is the unit name passed with every error reported from this file.
constexpr const char* kUnit = "core\\rendering\\gl\\PlinthRenderInterfaceGL";

// The component type of each group of four PTypeIDs from 0 to 47; within a
// group the component count runs 1, 2, 3, 4.
// clang-format off
constexpr GLenum kElementGroupTypes[] = {
    GL_FLOAT,           // 0-3
    GL_HALF_FLOAT,      // 4-7
    GL_INT,             // 8-11
    GL_UNSIGNED_SHORT,  // 12-15
    GL_UNSIGNED_BYTE,   // 16-19
    GL_SHORT,           // 20-23
    GL_UNSIGNED_BYTE,   // 24-27
    GL_INT,             // 28-31
    GL_SHORT,           // 32-35
    GL_BYTE,            // 36-39
    GL_SHORT,           // 40-43
    GL_UNSIGNED_BYTE,   // 44-47
};
// The groups cover exactly the PTypeIDs below PTYPEID_MATRIX4X3, which puts that ID at 48.
static_assert(std::size(kElementGroupTypes) * 4 == PTYPEID_MATRIX4X3);

// The PTypeIDs after the groups.
constexpr PElementFormatGL kElementTail[] = {
    {GL_FLOAT, 12},  // 48, 4 x 3 matrix
    {GL_FLOAT, 0},   // 49, 4 x 4 matrix: no stream form
    {GL_INT, 1},     // 50
    {GL_FLOAT, 0},   // 51, none
};
// The tail runs from PTYPEID_MATRIX4X3 through PTYPEID_COUNT inclusive, so PTYPEID_COUNT itself
// has a row.
static_assert(PTYPEID_MATRIX4X3 + std::size(kElementTail) == PTYPEID_COUNT + 1);
// clang-format on

}  // namespace

PElementFormatGL GetElementFormatGL(uint32_t typeId)
{
    if (typeId < PTYPEID_MATRIX4X3)
    {
        // For example, type ID 13 falls in group 3 and gives GL_UNSIGNED_SHORT with 13 % 4 + 1 = 2
        // components.
        return {kElementGroupTypes[typeId / 4], typeId % 4 + 1};
    }
    if (typeId <= PTYPEID_COUNT)
    {
        return kElementTail[typeId - PTYPEID_MATRIX4X3];
    }
    // IDs past the tail get a component count of 0, the same answer as types with no stream form.
    return {GL_FLOAT, 0};
}

uint32_t GetComponentSizeGL(GLenum type)
{
    switch (type)
    {
        case GL_BYTE:
        case GL_UNSIGNED_BYTE:
            return 1;
        case GL_SHORT:
        case GL_UNSIGNED_SHORT:
        case GL_HALF_FLOAT:
            return 2;
        // GL_FLOAT, GL_INT, GL_UNSIGNED_INT and every unlisted type count as 4 bytes.
        default:
            return 4;
    }
}

bool GetIndexTypeGL(uint32_t typeId, GLenum& type, uint32_t& size)
{
    switch (typeId)
    {
        case PTYPEID_INDEX32:
            type = GL_UNSIGNED_INT;
            size = 4;
            return true;
        case PTYPEID_INDEX16:
            type = GL_UNSIGNED_SHORT;
            size = 2;
            return true;
        case PTYPEID_INDEX8:
            type = GL_UNSIGNED_BYTE;
            size = 1;
            return true;
        // Any other type ID leaves type and size untouched and reports that it is not an index
        // type.
        default:
            return false;
    }
}

uint32_t CountReadableElements(uint64_t readableBytes, uint32_t elementBytes, uint32_t stride)
{
    // Not even one whole element fits in the readable bytes.
    if (readableBytes < elementBytes)
    {
        return 0;
    }
    // With a stride of 0, every element reads the same bytes, so any count is readable.
    if (stride == 0)
    {
        return kUnlimitedElements;
    }
    // The first element takes elementBytes and each further element adds one stride. For example,
    // 100 readable bytes with 16-byte elements at a stride of 20 give (100 - 16) / 20 + 1 = 5
    // elements, the last one ending at byte 96.
    const uint64_t count = (readableBytes - elementBytes) / stride + 1;
    // Large counts are capped one below kUnlimitedElements, so a finite extent is never taken for
    // the unlimited marker.
    return count >= kUnlimitedElements ? kUnlimitedElements - 1 : uint32_t(count);
}

// ---------------------------------------------------------------------------
// The per-instance stream pool

PInstancedStreamPoolGL::PInstancedStreamPoolGL() : m_records{}
{
    // Records are pushed from the last index down, so the free list starts at m_records[0] and
    // hands records out in index order.
    for (uint32_t i = kRecordCount; i-- > 0;)
    {
        m_records[i].m_next = m_free;
        m_free = &m_records[i];
    }
}

// A record is popped from the head of the free list and pushed onto the head of the active list,
// so the newest record is walked first. With every record in use, the result is nullptr.
PInstancedStreamGL* PInstancedStreamPoolGL::activate()
{
    PInstancedStreamGL* record = m_free;
    if (record == nullptr)
    {
        return nullptr;
    }
    m_free = record->m_next;
    record->m_next = m_active;
    m_active = record;
    return record;
}

void PInstancedStreamPoolGL::release(PInstancedStreamGL* record)
{
    // link points at the pointer that holds the current record, so unlinking works the same way
    // for the head and for later records. A record that is not on the active list is left alone.
    for (PInstancedStreamGL** link = &m_active; *link != nullptr; link = &(*link)->m_next)
    {
        if (*link == record)
        {
            *link = record->m_next;
            // The record goes back to the head of the free list but stays in m_records, so its
            // fields can still be read after release.
            record->m_next = m_free;
            m_free = record;
            return;
        }
    }
}

// Records are counted by walking the active list, so the cost grows with the number of active
// records.
uint32_t PInstancedStreamPoolGL::getActiveCount() const
{
    uint32_t count = 0;
    for (const PInstancedStreamGL* record = m_active; record != nullptr; record = record->m_next)
    {
        ++count;
    }
    return count;
}

// ---------------------------------------------------------------------------
// Releasing streams and the limits draws are checked against

void PRenderInterfaceGL::unbindStream(CGparameter parameter)
{
    const PCoreGLFunctions& gl = g_coreGLFunctions;
    bool found = false;
    bool lastHadDivisor = false;
    // Every active record bound to parameter is released, not only the first. next is saved before
    // each step because release relinks the record.
    PInstancedStreamGL* record = m_instancedStreams.getActive();
    while (record != nullptr)
    {
        PInstancedStreamGL* next = record->m_next;
        if (record->m_parameter == parameter)
        {
            // Only the record that mapped the buffer unmaps it, with that buffer bound to
            // GL_ARRAY_BUFFER as glUnmapBuffer requires.
            if (record->m_buffer != 0 && record->m_mappedHere != 0)
            {
                bindVertexBuffer(record->m_buffer);
                gl.glUnmapBuffer(GL_ARRAY_BUFFER);
                // Records that borrowed this mapping map the buffer again
                // next time instead of reading one that is gone.
                const uint8_t* const mapping = record->m_mappedBase;
                for (PInstancedStreamGL* other = m_instancedStreams.getActive(); other != nullptr;
                     other = other->m_next)
                {
                    if (other->m_mappedBase == mapping)
                    {
                        other->m_mappedBase = nullptr;
                        other->m_current = nullptr;
                    }
                }
            }
            // The record's own pointers are cleared whether or not it mapped anything, so a reused
            // record starts with no mapping.
            record->m_mappedBase = nullptr;
            record->m_current = nullptr;
            record->m_mappedHere = 0;
            m_instancedStreams.release(record);
            // The divisor flag is read after release because the record still sits in the pool's
            // storage. Only the last matching record decides lastHadDivisor.
            lastHadDivisor = record->m_divisorSet != 0;
            if (lastHadDivisor)
            {
                // A divisor of 0 returns the attribute to per-vertex reading.
                gl.glVertexAttribDivisorARB(GLuint(record->m_attributeIndex), 0);
                record->m_divisorSet = 0;
            }
            found = true;
        }
        record = next;
    }
    // An emulated per-instance stream never had its array enabled.
    if (!found || lastHadDivisor)
    {
        // Secondary colour is a fixed-function array and is disabled through GL directly; other
        // parameters are disabled through Cg.
        if (cgGetParameterResource(parameter) == kSecondaryColorResource)
        {
            glDisableClientState(GL_SECONDARY_COLOR_ARRAY);
        }
        else
        {
            cgGLDisableClientState(parameter);
        }
    }
    // Once its extent is forgotten, the stream no longer limits draws.
    forgetStreamExtent(parameter);
}

void PRenderInterfaceGL::setStreamExtent(CGparameter parameter, uint32_t elements)
{
    // A parameter that is already in the table gets its new extent in place.
    for (uint32_t i = 0; i < m_streamExtentCount; ++i)
    {
        if (m_streamExtents[i].m_parameter == parameter)
        {
            m_streamExtents[i].m_elements = elements;
            return;
        }
    }
    if (m_streamExtentCount < kStreamExtentCount)
    {
        m_streamExtents[m_streamExtentCount++] = {parameter, elements};
        return;
    }
    // A full table keeps the limit safe: the smallest extent also stands for
    // this stream.
    PStreamExtent* smallest = &m_streamExtents[0];
    // For example, with a full table holding 100, 50 and 80, a new stream of 30 turns the 50 entry
    // into 30. A new stream of 70 changes nothing, because the limit of 50 already lies below it.
    for (PStreamExtent& extent : m_streamExtents)
    {
        smallest = extent.m_elements < smallest->m_elements ? &extent : smallest;
    }
    if (elements < smallest->m_elements)
    {
        smallest->m_elements = elements;
    }
}

void PRenderInterfaceGL::forgetStreamExtent(CGparameter parameter)
{
    for (uint32_t i = 0; i < m_streamExtentCount; ++i)
    {
        if (m_streamExtents[i].m_parameter == parameter)
        {
            // The last entry moves into the freed slot, so the table keeps no order and a removal
            // costs one copy.
            m_streamExtents[i] = m_streamExtents[--m_streamExtentCount];
            return;
        }
    }
}

uint32_t PRenderInterfaceGL::getVertexLimit() const
{
    // With no extents recorded, the limit stays kUnlimitedElements.
    uint32_t limit = kUnlimitedElements;
    for (uint32_t i = 0; i < m_streamExtentCount; ++i)
    {
        limit = m_streamExtents[i].m_elements < limit ? m_streamExtents[i].m_elements : limit;
    }
    return limit;
}

bool PRenderInterfaceGL::checkVertexRange(uint64_t end, const char* function) const
{
    const uint32_t limit = getVertexLimit();
    // end is one past the last vertex read. For example, with extents of 100 and 64 the limit is
    // 64, so an end of 64 passes and an end of 65 is refused.
    if (limit == kUnlimitedElements || end <= limit)
    {
        return true;
    }
    PLINTH_REPORT_ERROR(kUnit, function,
                        "The draw reads %llu vertices but its vertex streams hold %u; the draw is "
                        "refused",
                        static_cast<unsigned long long>(end), limit);
    return false;
}

bool PRenderInterfaceGL::checkInstanceRange(uint32_t instanceCount, bool emulated,
                                            const char* function) const
{
    // A draw of no instances reads no per-instance data.
    if (instanceCount == 0)
    {
        return true;
    }
    for (const PInstancedStreamGL* record = m_instancedStreams.getActive(); record != nullptr;
         record = record->m_next)
    {
        // A record that fits neither branch keeps a limit of 0, so any positive instance count is
        // refused while that record is active.
        uint32_t limit = 0;
        // In the emulated form a stride of 0 counts as unlimited, which matches setNextInstance:
        // it then sets the same value for every instance.
        if (emulated)
        {
            // Each instance's value is read as four floats.
            limit = record->m_current != nullptr
                        ? CountReadableElements(record->m_readableBytes, 4 * sizeof(float),
                                                record->m_stride)
                        : 0;
        }
        else if (record->m_buffer != 0 && record->m_elementBytes != 0)
        {
            // GL reads a stride of 0 as tightly packed elements.
            const uint32_t stride =
                record->m_stride != 0 ? record->m_stride : record->m_elementBytes;
            limit = CountReadableElements(record->m_readableBytes, record->m_elementBytes, stride);
        }
        if (instanceCount > limit)
        {
            PLINTH_REPORT_ERROR(kUnit, function,
                                "The draw reads %u instances but a per-instance stream holds %u; "
                                "the draw is refused",
                                instanceCount, limit);
            return false;
        }
    }
    return true;
}

void PRenderInterfaceGL::setNextInstance()
{
    for (PInstancedStreamGL* record = m_instancedStreams.getActive(); record != nullptr;
         record = record->m_next)
    {
        // Records with no mapping are skipped. Each call moves every mapped record on by its
        // stride, so the calls come once per instance, and checkInstanceRange bounds how many the
        // readable bytes allow.
        if (record->m_current != nullptr)
        {
            // Instance data need not be aligned for floats.
            float value[4];
            std::memcpy(value, record->m_current, sizeof(value));
            cgGLSetParameter4fv(record->m_parameter, value);
            record->m_current += record->m_stride;
        }
    }
}

// ---------------------------------------------------------------------------
// Releasing a pass's streams, and unbinding a pass

uint32_t PCgBindingGL::getStreamCount() const
{
    // Stream records fill the front of m_streamsAndParameters up to the first uniform, so the
    // distance to it is the stream count; without a first uniform the count is 0.
    return m_firstUniform != nullptr
               ? uint32_t(m_firstUniform - m_streamsAndParameters.getElements())
               : 0;
}

bool PCgBindingGL::disableStreams(PPlaybackContextGL& context, const PRenderStateRecord* record)
{
    // With no record or no shader pass there is nothing to unbind, and that counts as success.
    if (record == nullptr || record->m_shaderPass == nullptr)
    {
        return true;
    }
    const uint32_t count = record->m_shaderPass->m_streamLocations.getCount();
    const uint32_t streams = getStreamCount();
    // Only slots covered by both the pass's stream locations and this binding's stream records are
    // unbound; empty parameters are skipped.
    for (uint32_t i = 0; i < count && i < streams; ++i)
    {
        CGparameter parameter = m_streamsAndParameters[i].m_parameter;
        if (parameter != nullptr)
        {
            context.m_renderInterface->unbindStream(parameter);
        }
    }
    // The result reports whether Cg raised an error during the unbinding.
    return checkCgError();
}

PResult PShaderPassGL::disableStreams(PPlaybackContextGL& context,
                                      const PRenderStateRecord* record) const
{
    if (context.m_currentVertexBinding != nullptr)
    {
        // With no current vertex binding, no streams are unbound and the call still returns
        // PE_NO_ERROR.
        context.m_currentVertexBinding->disableStreams(context, record);
    }
    return PE_NO_ERROR;
}

PResult PShaderPass::unbind(PPlaybackContextGL& context, const PRenderStateRecord* record) const
{
    // Texture parameters of every location type are released before the streams.
    for (uint32_t type = 0; type < PARAMETER_LOCATION_TYPE_COUNT; ++type)
    {
        // Values need no release on this back end; textures do.
        disableTextureParameters(context, record, type);
    }
    if (PCgBindingGL* binding = context.m_currentVertexBinding; binding != nullptr)
    {
        const uint32_t streams = binding->getStreamCount();
        // This is the same walk as PCgBindingGL::disableStreams, bounded by both counts.
        for (uint32_t i = 0; i < m_streamLocations.getCount() && i < streams; ++i)
        {
            CGparameter parameter = binding->getRecords()[i].m_parameter;
            if (parameter != nullptr)
            {
                context.m_renderInterface->unbindStream(parameter);
            }
        }
    }
    // Programs are unbound last, after their textures and streams have been released.
    unbindPrograms(context);
    return PE_NO_ERROR;
}

}  // namespace Plinth::PRendering
