// Shader parameter definitions, the capture-buffer location family, the
// capture records and the layout of a set of definitions.
#include "rendering/PlinthShaderParameterDefinition.h"
#include "PlinthAlign.h"

#include <algorithm>
#include <cstring>

#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthClassLayoutInterface.h"
#include "ObjectModel/PlinthDeclareMembers.h"
#include "ObjectModel/PlinthType.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "PlinthError.h"
#include "rendering/PlinthConstantBuffer.h"
#include "rendering/PlinthSamplerState.h"
#include "rendering/PlinthShaderCaptureRecords.h"
#include "rendering/PlinthStructuredBuffer.h"
#include "rendering/PlinthTexture2D.h"
#include "rendering/PlinthTexture3D.h"
#include "rendering/PlinthTextureCubeMap.h"

namespace Plinth::PRendering
{

namespace
{

// Unit name passed to every error report raised by LayoutShaderParameters.
constexpr const char* kUnit = "rendering\\PlinthShaderParameterDefinition";

// Each DeclareMembers below calls this before declaring any member, so the descriptor is in the
// global type registry before its members are attached and it is added to its namespace.
void Register(PClassDescriptor* descriptor)
{
    PTypeRegistry::getInstance().registerType(descriptor);
}

}  // namespace

// The shadow map test is an inclusive range, so every type whose value lies from SPLIT0 through
// SPLIT3 counts as a 2D texture, which relies on those constants being ordered that way.
bool IsTexture2DParameterType(uint32_t parameterType)
{
    return parameterType == PARAMETER_TYPE_DITHER_NOISE_TEXTURE ||
           parameterType == PARAMETER_TYPE_TEXTURE ||
           (parameterType >= PARAMETER_TYPE_SHADOW_MAP_SPLIT0 &&
            parameterType <= PARAMETER_TYPE_SHADOW_MAP_SPLIT3);
}

// Returns the capture record class whose size and alignment a parameter of this type takes in the
// capture buffer, or nullptr when the type has no record class; LayoutShaderParameters then sizes
// the parameter from its data type instead.
PClassDescriptor* GetCaptureRecordClass(uint32_t parameterType)
{
    if (IsTexture2DParameterType(parameterType))
    {
        return PShaderParameterCaptureBufferTexture2D::GetClassDescriptor();
    }
    // Several types share one record class: both read-write buffer types map to the RW structured
    // buffer record, and all four constant buffer types map to the constant buffer record.
    switch (parameterType)
    {
        case PARAMETER_TYPE_TEXTURE_3D:
            return PShaderParameterCaptureBufferTexture3D::GetClassDescriptor();
        case PARAMETER_TYPE_TEXTURE_CUBE:
            return PShaderParameterCaptureBufferTextureCubeMap::GetClassDescriptor();
        case PARAMETER_TYPE_SAMPLER:
            return PShaderParameterCaptureBufferSampler::GetClassDescriptor();
        case PARAMETER_TYPE_STRUCTURED_BUFFER:
            return PShaderParameterCaptureBufferStructuredBuffer::GetClassDescriptor();
        case PARAMETER_TYPE_RW_DEFERRED_LIGHT_BUFFER:
        case PARAMETER_TYPE_RW_STRUCTURED_BUFFER:
            return PShaderParameterCaptureBufferRWStructuredBuffer::GetClassDescriptor();
        case PARAMETER_TYPE_SCENE_WIDE_CONSTANT_BUFFER:
        case PARAMETER_TYPE_CONSTANT_BUFFER:
        case PARAMETER_TYPE_BONE_TRANSFORM_CONSTANT_BUFFER:
        case PARAMETER_TYPE_PREV_BONE_TRANSFORM_CONSTANT_BUFFER:
            return PShaderParameterCaptureConstantBuffer::GetClassDescriptor();
        default:
            return nullptr;
    }
}

// The location family.

PClassDescriptor* PShaderParameterCaptureBufferLocation::GetClassDescriptor()
{
    // PRegisterClass takes the class, the descriptor kind and the parent class; here the location
    // family is rooted at PBase.
    return PRegisterClass<PShaderParameterCaptureBufferLocation, PClassDescriptorConcrete, PBase>(
        "PShaderParameterCaptureBufferLocation");
}

// Each DeclareMembers follows the same order: fetch the descriptor, register it, declare the
// members at their offsets, then add it to its namespace.
void PShaderParameterCaptureBufferLocation::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    Register(descriptor);
    PLINTH_MEMBER(PShaderParameterCaptureBufferLocation, uint16_t, m_offset);
    descriptor->addToNamespace();
}

PClassDescriptor* PShaderParameterCaptureBufferLocationSize::GetClassDescriptor()
{
    return PRegisterClass<PShaderParameterCaptureBufferLocationSize, PClassDescriptorConcrete,
                          PShaderParameterCaptureBufferLocation>(
        "PShaderParameterCaptureBufferLocationSize");
}

// LayoutShaderParameters writes only the bits of m_size under kParameterSizeMask and keeps the
// bits above them as it found them.
void PShaderParameterCaptureBufferLocationSize::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    Register(descriptor);
    PLINTH_MEMBER(PShaderParameterCaptureBufferLocationSize, uint16_t, m_size);
    descriptor->addToNamespace();
}

PClassDescriptor* PShaderParameterCaptureBufferLocationType::GetClassDescriptor()
{
    return PRegisterClass<PShaderParameterCaptureBufferLocationType, PClassDescriptorConcrete,
                          PShaderParameterCaptureBufferLocation>(
        "PShaderParameterCaptureBufferLocationType");
}

void PShaderParameterCaptureBufferLocationType::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    Register(descriptor);
    PLINTH_MEMBER(PShaderParameterCaptureBufferLocationType, uint8_t, m_type);
    descriptor->addToNamespace();
}

PClassDescriptor* PShaderParameterCaptureBufferLocationTypeConstantBuffer::GetClassDescriptor()
{
    return PRegisterClass<PShaderParameterCaptureBufferLocationTypeConstantBuffer,
                          PClassDescriptorConcrete, PShaderParameterCaptureBufferLocation>(
        "PShaderParameterCaptureBufferLocationTypeConstantBuffer");
}

// Declares its own m_size and m_type next to the constant buffer location rather than deriving
// from the Size or Type location classes.
void PShaderParameterCaptureBufferLocationTypeConstantBuffer::DeclareMembers()
{
    using L = PShaderParameterCaptureBufferLocationTypeConstantBuffer;
    PClassDescriptor* descriptor = GetClassDescriptor();
    Register(descriptor);
    PLINTH_MEMBER(L, uint32_t, m_constantBufferLocation);
    PLINTH_MEMBER(L, uint32_t, m_size);
    PLINTH_MEMBER(L, uint8_t, m_type);
    descriptor->addToNamespace();
}

// Definitions.

PClassDescriptor* PShaderParameterDefinition::GetClassDescriptor()
{
    return PRegisterClass<PShaderParameterDefinition, PClassDescriptorConcrete, PBase>(
        "PShaderParameterDefinition");
}

// m_bufferLoc is the location that LayoutShaderParameters fills in; m_arrayElementCount of 0 is
// sized there as a single element.
void PShaderParameterDefinition::DeclareMembers()
{
    using D = PShaderParameterDefinition;
    PClassDescriptor* descriptor = GetClassDescriptor();
    Register(descriptor);
    PLINTH_MEMBER(D, PString, m_name);
    PLINTH_MEMBER(D, uint8_t, m_parameterType);
    PLINTH_MEMBER(D, uint8_t, m_dataType);
    PLINTH_MEMBER(D, uint16_t, m_arrayElementCount);
    PLINTH_MEMBER(D, PShaderParameterCaptureBufferLocationSize, m_bufferLoc);
    PLINTH_MEMBER(D, uint32_t, m_constantBufferLocation);
    descriptor->addToNamespace();
}

// Linear search by exact, case-sensitive name; with duplicate names the first match wins, entries
// whose name text is null are skipped, and a null array, a null name or a count of 0 all give
// nullptr.
const PShaderParameterDefinition* FindShaderParameter(const PShaderParameterDefinition* definitions,
                                                      uint32_t count, const char* name)
{
    if (definitions == nullptr || name == nullptr)
    {
        return nullptr;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        const char* text = definitions[i].m_name.c_str();
        if (text != nullptr && std::strcmp(text, name) == 0)
        {
            return &definitions[i];
        }
    }
    return nullptr;
}

// Capture records.

PClassDescriptor* PShaderParameterCaptureBufferStream::GetClassDescriptor()
{
    return PRegisterClass<PShaderParameterCaptureBufferStream, PClassDescriptorConcrete, PBase>(
        "PShaderParameterCaptureBufferStream");
}

// Registers the stream record class with no members of its own.
void PShaderParameterCaptureBufferStream::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    Register(descriptor);
    descriptor->addToNamespace();
}

PClassDescriptor* PShaderParameterCaptureBufferTextureBase::GetClassDescriptor()
{
    // Registered with the descriptor kind that has no default constructor; every record class
    // generated below derives from this one.
    return PRegisterClass<PShaderParameterCaptureBufferTextureBase,
                          PClassDescriptorWithoutDefaultConstructor, PBase>(
        "PShaderParameterCaptureBufferTextureBase");
}

void PShaderParameterCaptureBufferTextureBase::DeclareMembers()
{
    using R = PShaderParameterCaptureBufferTextureBase;
    PClassDescriptor* descriptor = GetClassDescriptor();
    Register(descriptor);
    PLINTH_MEMBER(R, uint32_t, m_parameterType);
    PLINTH_POINTER_MEMBER(R, PSamplerState, m_samplerState);
    PLINTH_MEMBER(R, uint32_t, m_textureBufferIndex);
    descriptor->addToNamespace();
}

// Defines GetClassDescriptor and DeclareMembers for one record class that derives from the texture
// base record and adds a single pointer member of type Target; the class name is stringized to
// name the descriptor.
#define PLINTH_CAPTURE_RECORD_CLASS(Class, Target, member)                       \
    PClassDescriptor* Class::GetClassDescriptor()                                \
    {                                                                            \
        return PRegisterClass<Class, PClassDescriptorConcrete,                   \
                              PShaderParameterCaptureBufferTextureBase>(#Class); \
    }                                                                            \
    void Class::DeclareMembers()                                                 \
    {                                                                            \
        PClassDescriptor* descriptor = GetClassDescriptor();                     \
        Register(descriptor);                                                    \
        PLINTH_POINTER_MEMBER(Class, Target, member);                            \
        descriptor->addToNamespace();                                            \
    }

// One record class per entry returned by GetCaptureRecordClass, each with its own pointer member
// name.
PLINTH_CAPTURE_RECORD_CLASS(PShaderParameterCaptureBufferTexture2D, PTexture2D, m_texture)
PLINTH_CAPTURE_RECORD_CLASS(PShaderParameterCaptureBufferTexture3D, PTexture3D, m_texture)
PLINTH_CAPTURE_RECORD_CLASS(PShaderParameterCaptureBufferTextureCubeMap, PTextureCubeMap, m_texture)
PLINTH_CAPTURE_RECORD_CLASS(PShaderParameterCaptureBufferSampler, PTextureCommonBase,
                            m_unusedPointer)
PLINTH_CAPTURE_RECORD_CLASS(PShaderParameterCaptureBufferStructuredBuffer, PStructuredBuffer,
                            m_structuredBuffer)
PLINTH_CAPTURE_RECORD_CLASS(PShaderParameterCaptureBufferRWStructuredBuffer, PStructuredBuffer,
                            m_rwStructuredBuffer)
PLINTH_CAPTURE_RECORD_CLASS(PShaderParameterCaptureConstantBuffer, PConstantBuffer,
                            m_constantBuffer)

#undef PLINTH_CAPTURE_RECORD_CLASS

// Layout.

namespace
{

using WorkingRecord = PShaderParameterCaptureBufferLocationSizeAndIndex;

// The largest power of two that divides size, at most 16; 1 for size 0.
uint32_t NaturalAlignment(uint32_t size)
{
    // A size of 0 returns 1 so that alignment and modulo arithmetic in the layout never use 0.
    if (size == 0)
    {
        return 1;
    }
    // size & (~size + 1) keeps only the lowest set bit: 12 gives 4, 24 gives 8, 48 gives 16, and
    // 64 also gives 64 but is capped to 16.
    return std::min<uint32_t>(size & (~size + 1), 16);
}

}  // namespace

// Packs the definitions into one buffer starting at startOffset, largest first, filling each
// alignment gap with smaller values. It writes each definition's offset and size bits, and stores
// the end position in totalSize. The definitions are written only after every check has passed, so
// on any error they are left as they were.
PResult LayoutShaderParameters(uint32_t startOffset, PShaderParameterDefinition* definitions,
                               uint32_t count, uint32_t* totalSize,
                               const PClassLayoutInterface* layout)
{
    constexpr const char* kFunction = "Plinth::PRendering::LayoutShaderParameters";
    if (definitions == nullptr && count != 0)
    {
        return PE_NULL_POINTER;
    }
    // A null layout falls back to the shared layout interface instance.
    if (layout == nullptr)
    {
        layout = PClassLayoutInterface::getInstance();
    }
    PArray<WorkingRecord, 4> records;
    if (records.resize(count) != PE_NO_ERROR)
    {
        return PE_OUT_OF_MEMORY;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        const PShaderParameterDefinition& definition = definitions[i];
        uint32_t parameterType = definition.m_parameterType;
        // A sampler record has the texture record's size and alignment.
        if (parameterType == PARAMETER_TYPE_SAMPLER)
        {
            parameterType = PARAMETER_TYPE_TEXTURE;
        }
        uint32_t size = 0;
        uint32_t alignment = 1;
        // Resource types take the laid-out size and alignment of their record class; plain values
        // take the size of their data type with its natural alignment.
        if (const PClassDescriptor* recordClass = GetCaptureRecordClass(parameterType))
        {
            size = layout->getClassSize(recordClass);
            alignment = layout->getClassAlignment(recordClass);
        }
        else
        {
            size = GetSizeOfPTypeID(definition.m_dataType);
            alignment = NaturalAlignment(size);
        }
        // An element count of 0 leaves one element's size; for example a 16-byte value with a
        // count of 8 takes 128 bytes.
        if (definition.m_arrayElementCount != 0)
        {
            size *= definition.m_arrayElementCount;
        }
        // Sizes have 13 bits and offsets 16: a set that does not fit would be
        // written truncated over its neighbours.
        if (size > kParameterSizeMask)
        {
            PLINTH_REPORT_ERROR(
                kUnit, kFunction,
                "Shader parameter \"%s\" takes %u bytes, more than a location "
                "can hold",
                definition.m_name.c_str() != nullptr ? definition.m_name.c_str() : "", size);
            return PE_OUT_OF_RANGE;
        }
        records[i].m_size = uint16_t(size);
        // An alignment of 0 is raised to 1, because the gap filling below takes position modulo
        // the alignment.
        records[i].m_alignment = alignment != 0 ? alignment : 1;
        records[i].m_index = int32_t(i);
    }

    // Largest first; among equal sizes the higher index first.
    PArray<uint32_t, 4> order;
    if (order.resize(count) != PE_NO_ERROR)
    {
        return PE_OUT_OF_MEMORY;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        order[i] = i;
    }
    // The index tie-break makes the comparison a strict total order, so the order is the same on
    // every run even though std::sort is not stable.
    std::sort(order.begin(), order.end(),
              [&records](uint32_t a, uint32_t b)
              {
                  if (records[a].m_size != records[b].m_size)
                  {
                      return records[a].m_size > records[b].m_size;
                  }
                  return a > b;
              });

    // Marks records that were already used to fill an earlier gap, so they are skipped when their
    // own turn in the order comes.
    PArray<uint8_t, 4> placed;
    if (placed.resize(count) != PE_NO_ERROR)
    {
        return PE_OUT_OF_MEMORY;
    }
    if (count != 0)
    {
        // Clears every flag before the placement loop reads them.
        std::memset(placed.getElements(), 0, count);
    }
    uint32_t position = startOffset;
    PArray<uint32_t, 4> placedOffsets;
    if (placedOffsets.resize(count) != PE_NO_ERROR)
    {
        return PE_OUT_OF_MEMORY;
    }
    // Example with startOffset 4 and an order of X (16 bytes, align 16), Y (8, align 8), Z (4,
    // align 4), taking AlignUp(4, 16) as 16. The gap 4..16 is filled first: Y is skipped because 4
    // is not a multiple of 8, and Z is placed at 4. On the next pass Y fits at 8. X then goes at
    // 16 and the end is 32.
    for (uint32_t k = 0; k < count; ++k)
    {
        const uint32_t r = order[k];
        if (placed[r] != 0)
        {
            continue;
        }
        const uint32_t aligned = AlignUp<uint32_t>(position, records[r].m_alignment);
        // Fill the gap that r's alignment leaves with smaller values.
        bool placedSome = true;
        // The gap is scanned repeatedly, because one placement can move position to an offset
        // where a candidate skipped earlier now meets its alignment, as Y does in the example
        // above.
        while (position < aligned && placedSome)
        {
            placedSome = false;
            for (uint32_t j = k + 1; j < count && position < aligned; ++j)
            {
                const uint32_t candidate = order[j];
                if (placed[candidate] == 0 && records[candidate].m_size <= aligned - position &&
                    position % records[candidate].m_alignment == 0)
                {
                    placedOffsets[candidate] = position;
                    placed[candidate] = 1;
                    position += records[candidate].m_size;
                    placedSome = true;
                }
            }
        }
        placedOffsets[r] = aligned;
        placed[r] = 1;
        position = aligned + records[r].m_size;
    }
    // An end of exactly 0x10000 is accepted, because the last byte then lies at offset 0xFFFF,
    // which still fits the 16-bit offset.
    if (position > 0xFFFF + 1u)
    {
        PLINTH_REPORT_ERROR(kUnit, kFunction,
                            "Shader parameters end at byte %u, past what a location can address",
                            position);
        return PE_OUT_OF_RANGE;
    }
    // placedOffsets and records are indexed by original definition index, so the results are
    // written back in definition order regardless of the sort.
    for (uint32_t i = 0; i < count; ++i)
    {
        PShaderParameterCaptureBufferLocationSize& location = definitions[i].m_bufferLoc;
        location.m_offset = uint16_t(placedOffsets[i]);
        location.m_size = uint16_t((location.m_size & ~kParameterSizeMask) |
                                   (records[i].m_size & kParameterSizeMask));
    }
    // The total is the end position, so it includes startOffset; in the example above it is 32,
    // not 28.
    if (totalSize != nullptr)
    {
        *totalSize = position;
    }
    return PE_NO_ERROR;
}

}  // namespace Plinth::PRendering
