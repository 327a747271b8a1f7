// Shader parameter definitions: what kind of value a named shader parameter
// takes and where that value lies in a block of parameter values (a
// material's parameter buffer, a draw's block of untweakable values, the
// scene-wide block), with the capture-buffer location records and the layout
// that places a set of definitions in a block.
#pragma once

#include <cstdint>

#include "ObjectModel/PlinthBase.h"
#include "PlinthArray.h"
#include "PlinthResult.h"
#include "PlinthString.h"

namespace Plinth
{
class PClassDescriptor;
class PClassLayoutInterface;
}  // namespace Plinth

namespace Plinth::PRendering
{

// Parameter type codes that tell the kinds of value apart; every code not
// named here is plain data of the definition's m_dataType.
enum PShaderParameterType : uint32_t
{
    PARAMETER_TYPE_DITHER_NOISE_TEXTURE = 17,
    PARAMETER_TYPE_SCENE_WIDE_CONSTANT_BUFFER = 18,
    PARAMETER_TYPE_RW_DEFERRED_LIGHT_BUFFER = 19,
    PARAMETER_TYPE_TEXTURE = 66,
    PARAMETER_TYPE_TEXTURE_3D = 67,
    PARAMETER_TYPE_TEXTURE_CUBE = 68,
    PARAMETER_TYPE_UNKNOWN = 70,
    PARAMETER_TYPE_SAMPLER = 71,
    PARAMETER_TYPE_STRUCTURED_BUFFER = 72,
    PARAMETER_TYPE_RW_STRUCTURED_BUFFER = 73,
    PARAMETER_TYPE_CONSTANT_BUFFER = 74,
    PARAMETER_TYPE_BONE_TRANSFORM_CONSTANT_BUFFER = 144,
    PARAMETER_TYPE_PREV_BONE_TRANSFORM_CONSTANT_BUFFER = 145,
    PARAMETER_TYPE_SHADOW_MAP_SPLIT0 = 217,
    PARAMETER_TYPE_SHADOW_MAP_SPLIT3 = 220,
    // A new capture record's type: not set.
    PARAMETER_TYPE_NOT_SET = 255,
};

// The low 13 bits of a location's size word are the value's byte size; the
// top 3 are flags (a light index) that layout keeps and setters ignore.
constexpr uint16_t kParameterSizeMask = 0x1FFF;

// 17, 66 and 217 to 220.
bool IsTexture2DParameterType(uint32_t parameterType);
// The capture record class whose records hold a value of an object kind
// (texture, sampler state, buffer), by the full sets of codes; null for
// plain data.
PClassDescriptor* GetCaptureRecordClass(uint32_t parameterType);

// Where a value lies in a capture block: its byte offset from the block's
// start.
struct PShaderParameterCaptureBufferLocation : PBase
{
    PShaderParameterCaptureBufferLocation() = default;
    explicit PShaderParameterCaptureBufferLocation(uint16_t offset) : m_offset(offset) {}

    uint16_t m_offset = 0;

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

// Offset and size word (low 13 bits the size in bytes, top 3 flags).
struct PShaderParameterCaptureBufferLocationSize : PShaderParameterCaptureBufferLocation
{
    uint16_t m_size = 0;

    uint32_t getByteSize() const { return m_size & kParameterSizeMask; }

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};
static_assert(sizeof(PShaderParameterCaptureBufferLocationSize) == 4);

// Offset and the value's PTypeID.
struct PShaderParameterCaptureBufferLocationType : PShaderParameterCaptureBufferLocation
{
    PShaderParameterCaptureBufferLocationType() = default;
    PShaderParameterCaptureBufferLocationType(uint16_t offset, uint8_t type)
        : PShaderParameterCaptureBufferLocation(offset), m_type(type)
    {
    }

    uint8_t m_type = 52;

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};
static_assert(sizeof(PShaderParameterCaptureBufferLocationType) == 4);

// Offset with the value's place in a constant buffer, its size and PTypeID.
struct PShaderParameterCaptureBufferLocationTypeConstantBuffer
    : PShaderParameterCaptureBufferLocation
{
    uint32_t m_constantBufferLocation = 0;
    uint32_t m_size = 0;
    uint8_t m_type = 52;

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

// One named shader parameter.
struct PShaderParameterDefinition : PBase
{
    PShaderParameterDefinition() = default;
    PShaderParameterDefinition(const PShaderParameterDefinition&) = default;
    PShaderParameterDefinition& operator=(const PShaderParameterDefinition&) = default;

    // 0: not an array.
    uint16_t m_arrayElementCount = 0;
    uint8_t m_parameterType = PARAMETER_TYPE_UNKNOWN;
    // A PTypeID; 52 not set.
    uint8_t m_dataType = 52;
    // Compared case-sensitively.
    PString m_name;
    PShaderParameterCaptureBufferLocationSize m_bufferLoc;
    uint32_t m_constantBufferLocation = 0;

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

// The layout's working record of one definition.
struct PShaderParameterCaptureBufferLocationSizeAndIndex
{
    uint16_t m_offset = 0;
    uint16_t m_size = 0;
    uint32_t m_alignment = 1;
    int32_t m_index = -1;
};

// Places count definitions from startOffset on: each value aligned to its own
// alignment, the largest first, smaller ones filling the gaps that alignment
// leaves. Writes each definition's offset and size (its three flag bits
// kept) and the end of the last value into totalSize (not rounded). PE_NULL_POINTER for
// missing definitions with a count, PE_OUT_OF_MEMORY without memory; nothing written then.
PResult LayoutShaderParameters(uint32_t startOffset, PShaderParameterDefinition* definitions,
                               uint32_t count, uint32_t* totalSize,
                               const PClassLayoutInterface* layout);

// The first definition of that exact name, or null.
const PShaderParameterDefinition* FindShaderParameter(const PShaderParameterDefinition* definitions,
                                                      uint32_t count, const char* name);

// Declares the classes of shader parameters, parameter buffers and capture
// records, parents first; part of the rendering module's start.
void DeclareShaderParameterClasses();

}  // namespace Plinth::PRendering
