// Capture records: the layout of what a capture block holds at a parameter's
// location for the values that are objects (a stream's binding, a texture, a
// sampler state, a buffer). The records' pointers are native here, so a
// texture record is 8 + 2 x pointer bytes (24), aligned like a pointer.
#pragma once

#include <cstdint>

#include "ObjectModel/PlinthBase.h"
#include "rendering/PlinthShaderParameterDefinition.h"

namespace Plinth::PGeometry
{
class PDataBlockGL;
struct PVertexStream;
}  // namespace Plinth::PGeometry

namespace Plinth::PRendering
{

class PSamplerState;
class PTexture2D;
class PTexture3D;
class PTextureCubeMap;
class PTextureCommonBase;
class PStructuredBuffer;
class PConstantBuffer;

// The binding of one input stream, as a draw's segment parameter buffer
// holds it at a stream location: the vertex data block, the vertex stream
// inside it and which of the block's GL buffers to read. Written by draw
// recording; no reflected members.
struct PShaderParameterCaptureBufferStream : PBase
{
    PShaderParameterCaptureBufferStream() = default;
    PShaderParameterCaptureBufferStream(PGeometry::PDataBlockGL* dataBlock,
                                        PGeometry::PVertexStream* vertexStream,
                                        uint32_t bufferIndex)
        : m_dataBlock(dataBlock), m_vertexStream(vertexStream), m_bufferIndex(bufferIndex)
    {
    }

    PGeometry::PDataBlockGL* m_dataBlock = nullptr;
    PGeometry::PVertexStream* m_vertexStream = nullptr;
    uint32_t m_bufferIndex = 0;

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

// The common part of the texture, sampler and buffer records.
struct PShaderParameterCaptureBufferTextureBase : PBase
{
    explicit PShaderParameterCaptureBufferTextureBase(
        uint32_t parameterType = PARAMETER_TYPE_NOT_SET)
        : m_parameterType(parameterType)
    {
    }

    // A parameter type code.
    uint32_t m_parameterType;
    // Which of the resource's GL buffers to bind; one outside its buffers
    // binds nothing.
    uint32_t m_textureBufferIndex = 0;
    // Null: bound with no sampler object.
    const PSamplerState* m_samplerState = nullptr;

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

// The seven kinds: each adds one pointer to the base fields.
#define PLINTH_CAPTURE_RECORD(Class, Target, member, parameterType)                   \
    struct Class : PShaderParameterCaptureBufferTextureBase                           \
    {                                                                                 \
        Class() : PShaderParameterCaptureBufferTextureBase(parameterType) {}          \
        Class(uint32_t type, uint32_t bufferIndex, const PSamplerState* samplerState, \
              const Target* target)                                                   \
            : PShaderParameterCaptureBufferTextureBase(type), member(target)          \
        {                                                                             \
            m_textureBufferIndex = bufferIndex;                                       \
            m_samplerState = samplerState;                                            \
        }                                                                             \
                                                                                      \
        const Target* member = nullptr;                                               \
                                                                                      \
        static PClassDescriptor* GetClassDescriptor();                                \
        static void DeclareMembers();                                                 \
    };                                                                                \
    static_assert(sizeof(Class) == 8 + 2 * sizeof(void*))

PLINTH_CAPTURE_RECORD(PShaderParameterCaptureBufferTexture2D, PTexture2D, m_texture,
                      PARAMETER_TYPE_TEXTURE);
PLINTH_CAPTURE_RECORD(PShaderParameterCaptureBufferTexture3D, PTexture3D, m_texture,
                      PARAMETER_TYPE_TEXTURE_3D);
PLINTH_CAPTURE_RECORD(PShaderParameterCaptureBufferTextureCubeMap, PTextureCubeMap, m_texture,
                      PARAMETER_TYPE_TEXTURE_CUBE);
// Not read: the record has the size of a texture record.
PLINTH_CAPTURE_RECORD(PShaderParameterCaptureBufferSampler, PTextureCommonBase, m_unusedPointer,
                      PARAMETER_TYPE_SAMPLER);
PLINTH_CAPTURE_RECORD(PShaderParameterCaptureBufferStructuredBuffer, PStructuredBuffer,
                      m_structuredBuffer, PARAMETER_TYPE_STRUCTURED_BUFFER);
PLINTH_CAPTURE_RECORD(PShaderParameterCaptureBufferRWStructuredBuffer, PStructuredBuffer,
                      m_rwStructuredBuffer, PARAMETER_TYPE_RW_STRUCTURED_BUFFER);
PLINTH_CAPTURE_RECORD(PShaderParameterCaptureConstantBuffer, PConstantBuffer, m_constantBuffer,
                      PARAMETER_TYPE_CONSTANT_BUFFER);

#undef PLINTH_CAPTURE_RECORD

}  // namespace Plinth::PRendering
