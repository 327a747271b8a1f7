#include "rendering/PlinthParameterCapture.h"

#include <atomic>
#include <cstring>

#include "PlinthPrint.h"
#include "rendering/PlinthParameterBuffer.h"
#include "rendering/PlinthRenderRingBuffer.h"
#include "rendering/PlinthTexture2D.h"
#include "rendering/PlinthTexture3D.h"
#include "rendering/PlinthTextureCubeMap.h"

namespace Plinth::PRendering
{

namespace
{

using Vectormath::Scalar::Aos::Matrix4;
using Vectormath::Scalar::Aos::Vector4;
namespace Aos = Vectormath::Scalar::Aos;

uint32_t RoundUp16(uint32_t size)
{
    return (size + 15) & ~15u;
}

bool IsInside(const PShaderParameterCaptureBufferLocationSize& location, uint32_t bufferSize)
{
    return location.m_offset >= 4 &&
           uint32_t(location.m_offset) + location.getByteSize() <= bufferSize;
}

uint32_t SizeOf(const uint8_t* buffer)
{
    uint32_t size = 0;
    std::memcpy(&size, buffer, 4);
    return size;
}

// A matrix as the definition's data type holds it: 12 floats (the x, y, z
// of columns 0 to 3) for a 4x3, else 16 floats column by column.
uint32_t PackMatrix(const Matrix4& matrix, uint32_t dataType, float* out)
{
    if (dataType == PTYPEID_MATRIX4X3)
    {
        for (int column = 0; column < 4; ++column)
        {
            for (int row = 0; row < 3; ++row)
            {
                out[column * 3 + row] = matrix.getElem(column, row);
            }
        }
        return 48;
    }
    for (int column = 0; column < 4; ++column)
    {
        for (int row = 0; row < 4; ++row)
        {
            out[column * 4 + row] = matrix.getElem(column, row);
        }
    }
    return 64;
}

void WriteValue(uint8_t* buffer, const PShaderParameterDefinition& definition, const void* value,
                uint32_t valueSize)
{
    const uint32_t size = definition.m_bufferLoc.getByteSize();
    std::memcpy(buffer + definition.m_bufferLoc.m_offset, value,
                size < valueSize ? size : valueSize);
}

void WriteBoneTransforms(uint8_t* buffer, const PShaderParameterDefinition& definition,
                         const PNodeParameterInputs& inputs)
{
    const uint32_t dataType = definition.m_dataType;
    if (dataType != PTYPEID_MATRIX4X3 && dataType != PTYPEID_MATRIX4X4)
    {
        static std::atomic<bool> s_warned{false};
        if (!s_warned.exchange(true))
        {
            Print(PRINT_WARNING, "Could not process skeleton matrices of unknown PTypeID:%d\n",
                  int(dataType));
        }
        return;
    }
    const uint32_t stride = dataType == PTYPEID_MATRIX4X3 ? 48 : 64;
    const uint32_t capacity = definition.m_bufferLoc.getByteSize() / stride;
    uint8_t* slot = buffer + definition.m_bufferLoc.m_offset;
    uint32_t written = 0;
    for (uint32_t bone = 0; bone < inputs.m_skinBoneCount && written < capacity; ++bone)
    {
        const uint32_t world = 1u + inputs.m_skinBones[bone * 2];
        const uint32_t skeleton = inputs.m_skinBones[bone * 2 + 1];
        // Indices come with the mesh's data: one that names no matrix gives
        // the identity rather than a read past the arrays.
        Matrix4 transform = Matrix4::identity();
        if (world < inputs.m_worldMatrixBlockCount && skeleton < inputs.m_skeletonMatrixCount)
        {
            transform = inputs.m_worldMatrixBlock[world] * inputs.m_skeletonMatrices[skeleton];
        }
        float packed[16];
        PackMatrix(transform, dataType, packed);
        std::memcpy(slot + written * stride, packed, stride);
        ++written;
    }
    if (written < capacity)
    {
        const int32_t end = -1;
        std::memcpy(slot + written * stride, &end, 4);
    }
}

}  // namespace

void WriteNodeParameters(uint8_t* buffer, const PShaderParameterDefinition* definitions,
                         uint32_t count, const PNodeParameterInputs& inputs)
{
    if (buffer == nullptr || definitions == nullptr)
    {
        return;
    }
    const uint32_t bufferSize = SizeOf(buffer);
    const Matrix4 model =
        inputs.m_worldMatrix != nullptr ? *inputs.m_worldMatrix : Matrix4::identity();
    const Matrix4 modelInverse = Aos::affineInverse(model);
    const Matrix4 modelView = inputs.m_viewMatrix * model;
    const Matrix4 modelViewProj = inputs.m_viewProjectionMatrix * model;
    const Matrix4 modelViewInverse = modelInverse * inputs.m_cameraMatrix;
    for (uint32_t i = 0; i < count; ++i)
    {
        const PShaderParameterDefinition& definition = definitions[i];
        if (!IsInside(definition.m_bufferLoc, bufferSize))
        {
            continue;
        }
        const uint32_t dataType = definition.m_dataType;
        float value[16] = {};
        uint32_t valueSize = 0;
        switch (definition.m_parameterType)
        {
            case NODE_EYE_DIRECTION_OS:
            case NODE_EYE_POSITION_OS:
            {
                const Vector4 source = inputs.m_cameraMatrix.getCol(
                    definition.m_parameterType == NODE_EYE_DIRECTION_OS ? 2 : 3);
                const Vector4 result = modelInverse * source;
                value[0] = result.getX();
                value[1] = result.getY();
                value[2] = result.getZ();
                value[3] = source.getW();
                valueSize = 16;
                break;
            }
            case NODE_MODEL:
                if (inputs.m_worldMatrix == nullptr)
                {
                    continue;
                }
                valueSize = PackMatrix(model, dataType, value);
                break;
            case NODE_MODEL_VIEW:
                valueSize = PackMatrix(modelView, dataType, value);
                break;
            case NODE_MODEL_VIEW_PROJ:
                valueSize = PackMatrix(modelViewProj, dataType, value);
                break;
            case NODE_MODEL_I:
                valueSize = PackMatrix(modelInverse, dataType, value);
                break;
            case NODE_MODEL_VIEW_I:
                valueSize = PackMatrix(modelViewInverse, dataType, value);
                break;
            case NODE_MODEL_VIEW_PROJ_I:
                valueSize = PackMatrix(Aos::inverse(modelViewProj), dataType, value);
                break;
            case NODE_MODEL_IT:
                valueSize = PackMatrix(Aos::transpose(modelInverse), dataType, value);
                break;
            case NODE_MODEL_VIEW_IT:
                valueSize = PackMatrix(Aos::transpose(modelViewInverse), dataType, value);
                break;
            case NODE_MODEL_VIEW_PROJ_IT:
                valueSize =
                    PackMatrix(Aos::transpose(Aos::inverse(modelViewProj)), dataType, value);
                break;
            case NODE_MODEL_T:
                valueSize = PackMatrix(Aos::transpose(model), dataType, value);
                break;
            case NODE_MODEL_VIEW_T:
                valueSize = PackMatrix(Aos::transpose(modelView), dataType, value);
                break;
            case NODE_MODEL_VIEW_PROJ_T:
                valueSize = PackMatrix(Aos::transpose(modelViewProj), dataType, value);
                break;
            case NODE_BONE_COUNT:
                value[0] = float(inputs.m_skeletonMatrixCount);
                valueSize = 4;
                break;
            case NODE_BONE_TRANSFORMS:
                WriteBoneTransforms(buffer, definition, inputs);
                continue;
            default:
                continue;
        }
        WriteValue(buffer, definition, value, valueSize);
    }
}

uint8_t* CaptureNodeParameters(PRenderRingBuffer& ring, uint32_t captureSize,
                               const PShaderParameterDefinition* definitions, uint32_t count,
                               const PNodeParameterInputs& inputs)
{
    auto* buffer = static_cast<uint8_t*>(ring.allocate(RoundUp16(captureSize)));
    if (buffer == nullptr)
    {
        return nullptr;
    }
    std::memcpy(buffer, &captureSize, 4);
    WriteNodeParameters(buffer, definitions, count, inputs);
    return buffer;
}

uint8_t* CaptureMaterialParameters(PRenderRingBuffer& ring, const PParameterBuffer* source)
{
    if (source == nullptr)
    {
        return nullptr;
    }
    const uint32_t size = source->m_parameterBufferSize;
    auto* buffer = static_cast<uint8_t*>(ring.allocate(RoundUp16(size)));
    if (buffer == nullptr)
    {
        return nullptr;
    }
    std::memcpy(buffer, source, size);
    const PShaderParameterDefinition* definitions =
        source->m_tweakableShaderParameterDefinitions.getElements();
    const uint32_t count = source->m_tweakableShaderParameterDefinitions.getCount();
    for (uint32_t i = 0; definitions != nullptr && i < count; ++i)
    {
        const PShaderParameterDefinition& definition = definitions[i];
        const uint32_t type = definition.m_parameterType;
        const bool textureKind = IsTexture2DParameterType(type) ||
                                 type == PARAMETER_TYPE_TEXTURE_3D ||
                                 type == PARAMETER_TYPE_TEXTURE_CUBE;
        const PShaderParameterCaptureBufferLocationSize& location = definition.m_bufferLoc;
        if (!textureKind || location.m_offset < 4 ||
            uint64_t(location.m_offset) + sizeof(PShaderParameterCaptureBufferTexture2D) > size)
        {
            continue;
        }
        uint8_t* slot = buffer + location.m_offset;
        uint32_t slotType = 0;
        std::memcpy(&slotType, slot, 4);
        uint32_t index = 0;
        if (slotType == PARAMETER_TYPE_TEXTURE)
        {
            PShaderParameterCaptureBufferTexture2D record;
            std::memcpy(static_cast<void*>(&record), slot, sizeof(record));
            index = record.m_texture != nullptr ? record.m_texture->m_currentBufferIndex : 0;
        }
        else if (slotType == PARAMETER_TYPE_TEXTURE_3D)
        {
            PShaderParameterCaptureBufferTexture3D record;
            std::memcpy(static_cast<void*>(&record), slot, sizeof(record));
            index = record.m_texture != nullptr ? record.m_texture->m_currentBufferIndex : 0;
        }
        else if (slotType == PARAMETER_TYPE_TEXTURE_CUBE)
        {
            PShaderParameterCaptureBufferTextureCubeMap record;
            std::memcpy(static_cast<void*>(&record), slot, sizeof(record));
            index = record.m_texture != nullptr ? record.m_texture->m_currentBufferIndex : 0;
        }
        std::memcpy(slot + 4, &index, 4);
    }
    return buffer;
}

}  // namespace Plinth::PRendering
