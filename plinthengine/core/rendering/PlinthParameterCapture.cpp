/*
 * Fills shader parameter capture buffers: blocks allocated from a render ring buffer whose first
 * four bytes hold the block's own byte size, followed by values at the offsets that each parameter
 * definition gives. The node writer turns the world, view, camera and view-projection matrices
 * into object-space eye vectors, model-based matrices and skinning matrices. The per-draw writer
 * reads up to four captured lights and their shadow casters, first trying the values shared by all
 * lights and then those of the one light a definition names. A definition's value is written only
 * when its slot lies inside the size in the header. The material capture copies a parameter buffer
 * and records each texture slot's current buffer index, while the scene-wide capture hands off to
 * the scene-wide parameter buffer.
 */
#include "rendering/PlinthParameterCapture.h"

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "ObjectModel/PlinthType.h"
#include "PlinthAlign.h"
#include "PlinthError.h"
#include "PlinthPrint.h"
#include "rendering/PlinthParameterBuffer.h"
#include "rendering/PlinthRenderRingBuffer.h"
#include "rendering/PlinthResourceAccess.h"
#include "rendering/PlinthSceneWideParameterBuffer.h"
#include "rendering/PlinthTexture2DBase.h"
#include "rendering/PlinthTexture3DBase.h"
#include "rendering/PlinthTextureCubeMapBase.h"

namespace Plinth::PRendering
{

namespace
{

using Vectormath::Scalar::Aos::Matrix4;
using Vectormath::Scalar::Aos::Vector4;
namespace Aos = Vectormath::Scalar::Aos;

// True when the slot starts past the four-byte size header and ends within bufferSize. For
// example, offset 4 with 64 bytes fits a 68-byte buffer, but not a 67-byte one.
bool IsInside(const PShaderParameterCaptureBufferLocationSize& location, uint32_t bufferSize)
{
    return location.m_offset >= 4 &&
           uint32_t(location.m_offset) + location.getByteSize() <= bufferSize;
}

// Reads the header's byte size with memcpy, so the buffer pointer need not be four-byte aligned.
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
    // Every data type other than a 4x3 gets the 16-float layout. The return value is the byte
    // count written to out (48 or 64), which callers use as the value size or the stride.
    for (int column = 0; column < 4; ++column)
    {
        for (int row = 0; row < 4; ++row)
        {
            out[column * 4 + row] = matrix.getElem(column, row);
        }
    }
    return 64;
}

// Copies no more than the slot holds, so a shorter value leaves the slot's later bytes as they
// were. For example, a 64-byte matrix goes into a 48-byte slot as its first 48 bytes only.
void WriteValue(uint8_t* buffer, const PShaderParameterDefinition& definition, const void* value,
                uint32_t valueSize)
{
    const uint32_t size = definition.m_bufferLoc.getByteSize();
    std::memcpy(buffer + definition.m_bufferLoc.m_offset, value,
                size < valueSize ? size : valueSize);
}

// Writes one matrix per skin bone, each being a world matrix times a skeleton matrix. When fewer
// bones than the slot can hold are written, a -1 word after the last matrix marks the end.
void WriteBoneTransforms(uint8_t* buffer, const PShaderParameterDefinition& definition,
                         const PNodeParameterInputs& inputs)
{
    const uint32_t dataType = definition.m_dataType;
    if (dataType != PTYPEID_MATRIX4X3 && dataType != PTYPEID_MATRIX4X4)
    {
        // The exchange makes only the first call, on any thread, print the warning; later calls
        // return silently.
        static std::atomic<bool> s_warned{false};
        if (!s_warned.exchange(true))
        {
            Print(PRINT_WARNING, "Could not process skeleton matrices of unknown PTypeID:%d\n",
                  int(dataType));
        }
        return;
    }
    const uint32_t stride = dataType == PTYPEID_MATRIX4X3 ? 48 : 64;
    // The number of whole matrices the slot fits. For example, a 640-byte slot of 4x4 matrices
    // holds 10, and a 100-byte slot of 4x3 matrices holds 2, with the last 4 bytes unused.
    const uint32_t capacity = definition.m_bufferLoc.getByteSize() / stride;
    uint8_t* slot = buffer + definition.m_bufferLoc.m_offset;
    uint32_t written = 0;
    for (uint32_t bone = 0; bone < inputs.m_skinBoneCount && written < capacity; ++bone)
    {
        // Each bone has a pair of entries: a world index, shifted up by one into the world matrix
        // block, and a skeleton matrix index.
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
    // With 3 bones in a 10-matrix 4x4 slot, the -1 goes at byte 192. A full slot gets no marker.
    if (written < capacity)
    {
        const int32_t end = -1;
        std::memcpy(slot + written * stride, &end, 4);
    }
}

}  // namespace

// Derives every matrix from one model matrix once, then fills each definition that fits in the
// buffer, matched by its parameter id. Unknown ids and a model matrix requested without a world
// matrix leave the slot untouched.
void WriteNodeParameters(uint8_t* buffer, const PShaderParameterDefinition* definitions,
                         uint32_t count, const PNodeParameterInputs& inputs)
{
    if (buffer == nullptr || definitions == nullptr)
    {
        return;
    }
    const uint32_t bufferSize = SizeOf(buffer);
    // Without a world matrix, all model-based values use the identity, so for example the
    // model-view matrix becomes the view matrix.
    const Matrix4 model =
        inputs.m_worldMatrix != nullptr ? *inputs.m_worldMatrix : Matrix4::identity();
    // affineInverse treats the model as a rotation, scale and translation with a last row of 0 0 0
    // 1.
    const Matrix4 modelInverse = Aos::affineInverse(model);
    const Matrix4 modelView = inputs.m_viewMatrix * model;
    const Matrix4 modelViewProj = inputs.m_viewProjectionMatrix * model;
    // Built from the camera matrix rather than by inverting modelView; it matches that inverse
    // only where the camera matrix is the view matrix's inverse.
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
                // Column 2 of the camera matrix is used for the direction and column 3 for the
                // position. The w written is the source column's own w, not the transformed one.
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
                // The slot keeps whatever it held before, rather than taking an identity.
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
                // A full inverse is used here, because a projection is not affine.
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
                // Stored as a float in the first component, so 37 skeleton matrices give 37.0f.
                value[0] = float(inputs.m_skeletonMatrixCount);
                valueSize = 4;
                break;
            case NODE_BONE_TRANSFORMS:
                // Bone matrices go straight into the slot with their own size and terminator, so
                // the shared WriteValue call below is skipped.
                WriteBoneTransforms(buffer, definition, inputs);
                continue;
            // Ids not listed here are not node values, and their slots stay as they are.
            default:
                continue;
        }
        WriteValue(buffer, definition, value, valueSize);
    }
}

namespace
{

using Vectormath::Scalar::Aos::Vector3;

// Moves the inner cone edge in and the outer edge out by this amount, so that equal inner and
// outer angles still give distinct cosines and a non-zero divisor.
constexpr float kAngleEpsilon = 0.000001f;

// max(x, floor) as the values use it: a difference that is not a number
// gives the floor.
float AtLeast(float value, float floor)
{
    return floor < value ? value : floor;
}

void Fill4(float* out, float value)
{
    out[0] = out[1] = out[2] = out[3] = value;
}

Vector3 Normalised(const Vector3& vector)
{
    const float scale =
        1.0f / std::sqrt(vector.getX() * vector.getX() + vector.getY() * vector.getY() +
                         vector.getZ() * vector.getZ());
    return Vector3(vector.getX() * scale, vector.getY() * scale, vector.getZ() * scale);
}

// A w of 0 drops the transform's translation, so only the turned axis is normalised. The output w
// is always 0.
void Direction(const Matrix4& transform, const Vector3& axis, float* out)
{
    const Vector4 turned = transform * Vector4(axis.getX(), axis.getY(), axis.getZ(), 0.0f);
    const Vector3 direction = Normalised(Vector3(turned.getX(), turned.getY(), turned.getZ()));
    out[0] = direction.getX();
    out[1] = direction.getY();
    out[2] = direction.getZ();
    out[3] = 0.0f;
}

// A w of 1 applies the translation. The output w is set to 1 rather than taken from the product.
void Position(const Matrix4& transform, const Vector3& point, float* out)
{
    const Vector4 moved = transform * Vector4(point.getX(), point.getY(), point.getZ(), 1.0f);
    out[0] = moved.getX();
    out[1] = moved.getY();
    out[2] = moved.getZ();
    out[3] = 1.0f;
}

// One component per light slot k. The defaults (0 and 1) make attenuation and spot factors of 1
// for slots with no point or spot light.
struct CombinedCoefficients
{
    float attenuation0[4] = {0, 0, 0, 0};
    float attenuation1[4] = {1, 1, 1, 1};
    float spot0[4] = {0, 0, 0, 0};
    float spot1[4] = {1, 1, 1, 1};
};

// Packs the first four lights' range and cone falloff into per-component scale and offset terms.
// Component k belongs to lights[k]; null lights keep the defaults.
CombinedCoefficients CombineLights(const PPerDrawParameterInputs& inputs)
{
    CombinedCoefficients combined;
    for (uint32_t k = 0; k < 4 && k < inputs.m_lightCount; ++k)
    {
        const PCapturedLight* light = inputs.m_lights[k];
        if (light == nullptr)
        {
            continue;
        }
        if (light->m_type == PCapturedLightType::POINT || light->m_type == PCapturedLightType::SPOT)
        {
            const float a = light->m_innerRange;
            const float b = light->m_outerRange;
            // With inner range a=2 and outer range b=4, g=1/12, attenuation0 is -1/12 and
            // attenuation1 is 4/12+1. For a distance d, d²·attenuation0+attenuation1 gives 1 at
            // d=2 and 0 at d=4.
            const float g = 1.0f / (b * b - a * a);
            combined.attenuation0[k] = -g;
            combined.attenuation1[k] = g * a * a + 1.0f;
        }
        if (light->m_type == PCapturedLightType::SPOT)
        {
            const float ci = std::cos(light->m_innerConeAngle - kAngleEpsilon);
            const float co = std::cos(light->m_outerConeAngle + kAngleEpsilon);
            // Then cosθ·spot0+spot1 equals (co−cosθ)/(co−ci): 1 at the inner cone cosine and 0 at
            // the outer one.
            const float d = co - ci;
            combined.spot0[k] = -1.0f / d;
            combined.spot1[k] = co / d;
        }
    }
    return combined;
}

// count matrices into the slot, as many as fit, one after another in the
// definition's matrix format; the rest of the slot is zero.
template <class Matrices>
void WriteMatrices(uint8_t* buffer, const PShaderParameterDefinition& definition, uint32_t count,
                   const Matrices& matrixAt)
{
    const uint32_t size = definition.m_bufferLoc.getByteSize();
    uint8_t* slot = buffer + definition.m_bufferLoc.m_offset;
    std::memset(slot, 0, size);
    for (uint32_t e = 0; e < count; ++e)
    {
        float packed[16];
        const uint32_t stride = PackMatrix(matrixAt(e), definition.m_dataType, packed);
        // For 4x3 matrices in a 160-byte slot with count 4, elements 0 to 2 fill 144 bytes.
        // Element 3 would end at 192, so the loop stops and bytes 144 to 159 stay zero.
        if ((e + 1) * stride > size)
        {
            break;
        }
        std::memcpy(slot + e * stride, packed, stride);
    }
}

// Each flag passed in prints its text only once for the whole process, even across threads.
void PrintOnce(std::atomic<bool>& printed, const char* text)
{
    if (!printed.exchange(true))
    {
        Print(PRINT_WARNING, "%s", text);
    }
}

// A shadow-map slot of split k: the split's texture with the caster's
// sampler state.
PShaderParameterCaptureBufferTexture2D ShadowMapRecord(const PCapturedLight* light, uint32_t split)
{
    static std::atomic<bool> s_noShadowMap{false};
    // With no caster, a split past the caster's, or no split array, the record is returned without
    // a texture and with index 0.
    PShaderParameterCaptureBufferTexture2D record(PARAMETER_TYPE_TEXTURE, 0, nullptr, nullptr);
    const PCapturedShadowCaster* caster = light != nullptr ? light->m_shadowCaster : nullptr;
    if (caster == nullptr || split >= caster->m_splitCount || caster->m_splits == nullptr)
    {
        return record;
    }
    // The sampler state is set before the texture check, so a split missing its map still carries
    // the caster's sampler.
    record.m_samplerState = caster->m_samplerState;
    const PTexture2D* texture = caster->m_splits[split].m_shadowMap;
    if (texture == nullptr)
    {
        PrintOnce(s_noShadowMap, "Error: shadow caster has no shadow map for this split.\n");
        return record;
    }
    // Records the texture's buffer index at capture time, so the captured slot names the buffer
    // that was current then.
    record.m_textureBufferIndex = AsBase(texture)->m_currentBufferIndex;
    record.m_texture = texture;
    return record;
}

// The buffer index in use of the texture that a captured texture slot of
// that record type names; 0 without one.
template <class Record>
uint32_t CurrentBufferIndex(const uint8_t* slot)
{
    Record record;
    // Copied into a local record because the slot's offset need not meet the record's alignment.
    std::memcpy(static_cast<void*>(&record), slot, sizeof(record));
    return record.m_texture != nullptr ? AsBase(record.m_texture)->m_currentBufferIndex : 0;
}

// The light a definition reads (its index in the high bits of its size
// field) and that light's shadow splits; no light past the draw's.
struct DefinitionLight
{
    const PCapturedLight* m_light = nullptr;
    const PCapturedShadowCaster* m_caster = nullptr;
    uint32_t m_splits = 0;
};

DefinitionLight LightOf(const PShaderParameterDefinition& definition,
                        const PPerDrawParameterInputs& inputs)
{
    DefinitionLight read;
    // Bits 13 and up of the size field hold the light index. For example, a size of 0x4010 gives
    // light 2, and indices of 4 or more, or past m_lightCount, give no light.
    const uint32_t lightIndex = definition.m_bufferLoc.m_size >> 13;
    read.m_light =
        lightIndex < inputs.m_lightCount && lightIndex < 4 ? inputs.m_lights[lightIndex] : nullptr;
    read.m_caster = read.m_light != nullptr ? read.m_light->m_shadowCaster : nullptr;
    // A caster with no split array counts as having no splits, so later code never indexes a null
    // array.
    read.m_splits = read.m_caster != nullptr && read.m_caster->m_splits != nullptr
                        ? read.m_caster->m_splitCount
                        : 0;
    return read;
}

// Values that do not depend on the light: the lights' combined coefficients
// and the LOD blend. False for any other id.
bool WriteLightFreeValue(uint8_t* buffer, const PShaderParameterDefinition& definition,
                         const PPerDrawParameterInputs& inputs,
                         const CombinedCoefficients& combined)
{
    const uint32_t id = definition.m_parameterType;
    // Depends on the four combined ids being consecutive. Any id in the range that is not one of
    // the first three gets spot1.
    if (id >= DRAW_COMBINED_ATTENUATION0 && id <= DRAW_COMBINED_SPOT1)
    {
        const float* source = id == DRAW_COMBINED_ATTENUATION0   ? combined.attenuation0
                              : id == DRAW_COMBINED_ATTENUATION1 ? combined.attenuation1
                              : id == DRAW_COMBINED_SPOT0        ? combined.spot0
                                                                 : combined.spot1;
        WriteValue(buffer, definition, source, 16);
        return true;
    }
    if (id == DRAW_LOD_BLEND_VALUE)
    {
        float value[4];
        // Only the first LOD blend value is used, repeated in all four components; with none, 1.0
        // is written.
        Fill4(value, inputs.m_lodBlendValueCount != 0 && inputs.m_lodBlendValues != nullptr
                         ? inputs.m_lodBlendValues[0]
                         : 1.0f);
        WriteValue(buffer, definition, value, 16);
        return true;
    }
    return false;
}

// A light value of a light the draw lacks: identity shadow transforms, a
// shadow map slot of no texture, zeros for the rest.
void WriteWithoutLight(uint8_t* buffer, const PShaderParameterDefinition& definition)
{
    const uint32_t id = definition.m_parameterType;
    if (id >= DRAW_SHADOW_TRANSFORM_SPLIT0 && id <= DRAW_SHADOW_TRANSFORM_ARRAY)
    {
        const uint32_t elements =
            id == DRAW_SHADOW_TRANSFORM_ARRAY
                ? (definition.m_arrayElementCount != 0 ? definition.m_arrayElementCount : 1)
                : 1;
        WriteMatrices(buffer, definition, elements, [](uint32_t) { return Matrix4::identity(); });
    }
    else if (id >= DRAW_SHADOW_MAP_SPLIT0 && id <= DRAW_SHADOW_MAP_SPLIT3)
    {
        const PShaderParameterCaptureBufferTexture2D record = ShadowMapRecord(nullptr, 0);
        WriteValue(buffer, definition, &record, sizeof(record));
    }
    else
    {
        const float value[4] = {};
        WriteValue(buffer, definition, value, 16);
    }
}

// A value of a light: its colour, range and cone, its direction and
// position in object, world or camera space; zeros for an id of no such
// value.
void WriteLightValue(uint8_t* buffer, const PShaderParameterDefinition& definition,
                     const PPerDrawParameterInputs& inputs, const Matrix4& modelInverse,
                     const PCapturedLight& light)
{
    // Column 2 of the light's transform serves as its axis and column 3 as its position. Without a
    // transform, both come from the identity: axis (0,0,1) at the origin.
    const Matrix4 lightTransform =
        light.m_transform != nullptr ? light.m_transform->getMatrix4() : Matrix4::identity();
    const Vector3 axis(lightTransform.getElem(2, 0), lightTransform.getElem(2, 1),
                       lightTransform.getElem(2, 2));
    const Vector3 position(lightTransform.getElem(3, 0), lightTransform.getElem(3, 1),
                           lightTransform.getElem(3, 2));
    float value[4] = {};
    switch (definition.m_parameterType)
    {
        case DRAW_LIGHT_COLOR:
            std::memcpy(value, light.m_color, 16);
            break;
        case DRAW_LIGHT_INTENSITY:
            Fill4(value, light.m_intensity);
            break;
        case DRAW_LIGHT_COLOR_INTENSITY:
            for (int c = 0; c < 4; ++c)
            {
                value[c] = light.m_color[c] * light.m_intensity;
            }
            break;
        case DRAW_LIGHT_ATTENUATION:
            // A light of unbounded range gets these fixed values instead of a reciprocal of an
            // infinite span.
            if (light.m_outerRange == FLT_MAX)
            {
                value[0] = 99999.0f;
                value[1] = 100000.0f;
                value[2] = 0.0f;
                value[3] = -100000.0f;
            }
            else
            {
                const float inner = light.m_innerRange;
                // For an inner range of 2 and an outer range of 10, r is 0.125 and the last
                // component is -0.25, so distance·r−0.25 runs from 0 at 2 to 1 at 10. A span that
                // is zero, negative or NaN is clamped to 0.000001.
                const float r = 1.0f / AtLeast(light.m_outerRange - inner, 0.000001f);
                value[0] = inner;
                value[1] = light.m_outerRange;
                value[2] = r;
                value[3] = -inner * r;
            }
            break;
        case DRAW_LIGHT_INNER_CONE_ANGLE:
            Fill4(value, light.m_innerConeAngle - kAngleEpsilon);
            break;
        case DRAW_LIGHT_OUTER_CONE_ANGLE:
            Fill4(value, light.m_outerConeAngle + kAngleEpsilon);
            break;
        case DRAW_LIGHT_COS_INNER_CONE_ANGLE:
            Fill4(value, std::cos(light.m_innerConeAngle - kAngleEpsilon));
            break;
        case DRAW_LIGHT_COS_OUTER_CONE_ANGLE:
            Fill4(value, std::cos(light.m_outerConeAngle + kAngleEpsilon));
            break;
        case DRAW_LIGHT_SPOT_ANGLES:
        {
            const float inner = light.m_innerConeAngle;
            const float outer = light.m_outerConeAngle;
            const float cosInner = std::cos(inner);
            value[0] = inner;
            // The outer angle and outer cosine are kept at least 0.001 from the inner ones. For
            // example, inner = outer = 0.5 gives 0.5, 0.501, cos(0.5) ≈ 0.8776 and 0.8766.
            value[1] = inner + AtLeast(outer - inner, 0.001f);
            value[2] = cosInner;
            value[3] = cosInner - AtLeast(cosInner - std::cos(outer), 0.001f);
            break;
        }
        case DRAW_LIGHT_DIRECTION_OS:
            Direction(modelInverse, axis, value);
            break;
        case DRAW_LIGHT_POSITION_OS:
            Position(modelInverse, position, value);
            break;
        case DRAW_LIGHT_DIRECTION_WS:
            // World space needs no transform, so the light's axis is only normalised.
            Direction(Matrix4::identity(), axis, value);
            break;
        case DRAW_LIGHT_POSITION_WS:
            Position(Matrix4::identity(), position, value);
            break;
        case DRAW_LIGHT_DIRECTION_CS:
            Direction(inputs.m_viewMatrix, axis, value);
            break;
        case DRAW_LIGHT_POSITION_CS:
            Position(inputs.m_viewMatrix, position, value);
            break;
        default:
            // Ids this table does not handle: zeros.
            break;
    }
    WriteValue(buffer, definition, value, 16);
}

bool IsShadowValue(uint32_t id)
{
    return id >= DRAW_SHADOW_TRANSFORM_SPLIT0 && id <= DRAW_SHADOW_MAP_SPLIT3;
}

// A value of a light's shadow caster: a split's transform or shadow map,
// the transforms of all splits, or the split distances. A split past the
// caster's gives zeros (an identity transform without a caster).
void WriteShadowValue(uint8_t* buffer, const PShaderParameterDefinition& definition,
                      const DefinitionLight& read)
{
    const PCapturedShadowCaster* caster = read.m_caster;
    const uint32_t splits = read.m_splits;
    const uint32_t id = definition.m_parameterType;
    if (id == DRAW_SHADOW_TRANSFORM_ARRAY)
    {
        const uint32_t elements =
            definition.m_arrayElementCount != 0 ? definition.m_arrayElementCount : 1;
        // No more matrices than the caster has splits. The lambda runs only for e < splits, which
        // is never above zero without a caster.
        WriteMatrices(buffer, definition, elements < splits ? elements : splits,
                      [caster](uint32_t e) { return caster->m_splits[e].m_shadowTransform; });
        return;
    }
    if (id >= DRAW_SHADOW_MAP_SPLIT0 && id <= DRAW_SHADOW_MAP_SPLIT3)
    {
        const PShaderParameterCaptureBufferTexture2D record =
            ShadowMapRecord(read.m_light, id - DRAW_SHADOW_MAP_SPLIT0);
        WriteValue(buffer, definition, &record, sizeof(record));
        return;
    }
    float value[16] = {};
    uint32_t valueSize = 16;
    if (id == DRAW_SHADOW_SPLIT_DISTANCES)
    {
        for (uint32_t k = 0; k < 4; ++k)
        {
            // Components past the caster's split count get 100000.
            value[k] = k < splits ? caster->m_splits[k].m_splitDistance : 100000.0f;
        }
    }
    else
    {
        const uint32_t split = id - DRAW_SHADOW_TRANSFORM_SPLIT0;
        if (split < splits)
        {
            valueSize =
                PackMatrix(caster->m_splits[split].m_shadowTransform, definition.m_dataType, value);
        }
        else if (caster != nullptr)
        {
            // Unlike the other warnings here, this one prints on every call that asks for the
            // missing split.
            Print(PRINT_WARNING,
                  "Shadow split transform %d requested by shader; shadow caster only has %d "
                  "splits.\n",
                  int(split), int(splits));
        }
    }
    WriteValue(buffer, definition, value, valueSize);
}

}  // namespace

// Fills a per-draw capture buffer in three stages. Slots outside the header's size are skipped,
// light-free values are written next, and the rest go to the definition's light: a missing light
// gets the default values, and otherwise shadow ids go to the caster and other ids to the light.
void WritePerDrawParameters(uint8_t* buffer, const PShaderParameterDefinition* definitions,
                            uint32_t count, const PPerDrawParameterInputs& inputs)
{
    if (buffer == nullptr || definitions == nullptr)
    {
        return;
    }
    const uint32_t bufferSize = SizeOf(buffer);
    const Matrix4 model =
        inputs.m_worldMatrix != nullptr ? *inputs.m_worldMatrix : Matrix4::identity();
    const Matrix4 modelInverse = Aos::affineInverse(model);
    const CombinedCoefficients combined = CombineLights(inputs);
    for (uint32_t i = 0; i < count; ++i)
    {
        const PShaderParameterDefinition& definition = definitions[i];
        if (!IsInside(definition.m_bufferLoc, bufferSize) ||
            WriteLightFreeValue(buffer, definition, inputs, combined))
        {
            continue;
        }
        // Resolved for each definition, since each one can name a different light.
        const DefinitionLight read = LightOf(definition, inputs);
        if (read.m_light == nullptr)
        {
            WriteWithoutLight(buffer, definition);
        }
        else if (IsShadowValue(definition.m_parameterType))
        {
            WriteShadowValue(buffer, definition, read);
        }
        else
        {
            WriteLightValue(buffer, definition, inputs, modelInverse, *read.m_light);
        }
    }
}

// Allocates room for the captured values plus streamBytes after them, rounded up to 16. For
// example, a 100-byte capture with 30 stream bytes takes 144.
uint8_t* CapturePerDrawParameters(PRenderRingBuffer& ring, uint32_t captureSize,
                                  uint32_t streamBytes,
                                  const PShaderParameterDefinition* definitions, uint32_t count,
                                  const PPerDrawParameterInputs& inputs)
{
    auto* buffer = static_cast<uint8_t*>(
        ring.allocate(AlignUp<uint32_t>(uint32_t(uint64_t(captureSize) + streamBytes), 16)));
    if (buffer == nullptr)
    {
        return nullptr;
    }
    // The header holds captureSize alone, so parameter writes stay within it and leave the stream
    // bytes after it to the caller.
    std::memcpy(buffer, &captureSize, 4);
    WritePerDrawParameters(buffer, definitions, count, inputs);
    return buffer;
}

// Reports an error and returns null when there are no scene-wide slots or no camera. Otherwise the
// returned buffer is whatever the scene-wide parameter buffer's update gives.
uint8_t* CaptureSceneWideParameters(const PCamera* camera, const PSceneContext* sceneContext,
                                    const PSceneWideViewSize& view)
{
    constexpr const char* kFunction =
        "Plinth::PRendering::PRendererBase::generateSceneWideParameterCaptureBuffer";
    if (PSceneWideParameterBuffer::getSlotCount() == 0)
    {
        PLINTH_REPORT_ERROR("Rendering\\PlinthRenderer", kFunction,
                            "No scene wide parameter definitions - cannot build scene wide "
                            "parameter buffer.");
        return nullptr;
    }
    if (camera == nullptr)
    {
        PLINTH_REPORT_ERROR("Rendering\\PlinthRenderer", kFunction,
                            "No current camera - cannot build scene wide parameter buffer.");
        return nullptr;
    }
    return PSceneWideParameterBuffer::update(*camera, sceneContext, view);
}

uint8_t* CaptureNodeParameters(PRenderRingBuffer& ring, uint32_t captureSize,
                               const PShaderParameterDefinition* definitions, uint32_t count,
                               const PNodeParameterInputs& inputs)
{
    // The header is the capture size, while the allocation is rounded up to 16. For example, 100
    // bytes are requested as 112, and only the first 100 take values.
    auto* buffer = static_cast<uint8_t*>(ring.allocate(AlignUp<uint32_t>(captureSize, 16)));
    if (buffer == nullptr)
    {
        return nullptr;
    }
    std::memcpy(buffer, &captureSize, 4);
    WriteNodeParameters(buffer, definitions, count, inputs);
    return buffer;
}

// Snapshots a material's parameter bytes into ring memory. The source's texture slots are then
// stamped with their textures' current buffer indices, so later changes to the source do not alter
// this capture.
uint8_t* CaptureMaterialParameters(PRenderRingBuffer& ring, const PParameterBuffer* source)
{
    if (source == nullptr)
    {
        return nullptr;
    }
    const uint32_t size = source->m_parameterBufferSize;
    auto* buffer = static_cast<uint8_t*>(ring.allocate(AlignUp<uint32_t>(size, 16)));
    if (buffer == nullptr)
    {
        return nullptr;
    }
    // Copies m_parameterBufferSize bytes starting at the source object itself. The definitions'
    // offsets below are then offsets into that copy.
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
        // Only texture definitions whose slot lies past the header, and fits a whole 2D texture
        // record within size, are stamped.
        if (!textureKind || location.m_offset < 4 ||
            uint64_t(location.m_offset) + sizeof(PShaderParameterCaptureBufferTexture2D) > size)
        {
            continue;
        }
        uint8_t* slot = buffer + location.m_offset;
        uint32_t slotType = 0;
        // The slot's first word holds its record type; the matching record layout is used to read
        // the texture it names.
        std::memcpy(&slotType, slot, 4);
        uint32_t index = 0;
        if (slotType == PARAMETER_TYPE_TEXTURE)
        {
            index = CurrentBufferIndex<PShaderParameterCaptureBufferTexture2D>(slot);
        }
        else if (slotType == PARAMETER_TYPE_TEXTURE_3D)
        {
            index = CurrentBufferIndex<PShaderParameterCaptureBufferTexture3D>(slot);
        }
        else if (slotType == PARAMETER_TYPE_TEXTURE_CUBE)
        {
            index = CurrentBufferIndex<PShaderParameterCaptureBufferTextureCubeMap>(slot);
        }
        // The index goes into the word after the type tag. A slot of any other type, or one with
        // no texture, gets 0.
        std::memcpy(slot + 4, &index, 4);
    }
    return buffer;
}

}  // namespace Plinth::PRendering
