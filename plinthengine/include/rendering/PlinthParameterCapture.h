// Parameter capture: the values of a draw's shader parameters evaluated on
// the recording thread and written into capture buffers taken from the
// renderer's capture ring, so that a recorded frame does not change when
// cameras, materials or transforms change later. A capture buffer starts
// with its size word; each value lies at its definition's offset and is
// written only when its location lies inside the buffer.
#pragma once

#include <cstdint>

#include "Math/PlinthMatrix4x3.h"
#include "Vectormath/Vectormath.h"
#include "rendering/PlinthShaderParameterDefinition.h"

namespace Plinth
{
class PCamera;
}

namespace Plinth::PRendering
{

class PParameterBuffer;
class PRenderRingBuffer;
struct PSceneContext;
struct PSceneWideViewSize;
class PSamplerState;
class PTexture2D;

// The scene-wide slot for the current camera (the renderer keeps it until
// the camera is set again). Null, reported, without the scene-wide buffer or
// without a camera.
uint8_t* CaptureSceneWideParameters(const PCamera* camera, const PSceneContext* sceneContext,
                                    const PSceneWideViewSize& view);

// Node parameter ids.
enum PNodeParameter : uint32_t
{
    NODE_EYE_DIRECTION_OS = 128,
    NODE_EYE_POSITION_OS = 129,
    NODE_MODEL = 130,
    NODE_MODEL_VIEW = 131,
    NODE_MODEL_VIEW_PROJ = 132,
    NODE_MODEL_I = 133,
    NODE_MODEL_VIEW_I = 134,
    NODE_MODEL_VIEW_PROJ_I = 135,
    NODE_MODEL_IT = 136,
    NODE_MODEL_VIEW_IT = 137,
    NODE_MODEL_VIEW_PROJ_IT = 138,
    NODE_MODEL_T = 139,
    NODE_MODEL_VIEW_T = 140,
    NODE_MODEL_VIEW_PROJ_T = 141,
    NODE_BONE_COUNT = 142,
    NODE_BONE_TRANSFORMS = 143,
};

// What the node values of one draw are computed from.
struct PNodeParameterInputs
{
    using Matrix4 = Vectormath::Scalar::Aos::Matrix4;

    // M: the segment's world matrix; null when it has none (the identity
    // stands in, and "model" itself is not written).
    const Matrix4* m_worldMatrix = nullptr;
    // C: the renderer's camera matrix (camera to world).
    Matrix4 m_cameraMatrix = Matrix4::identity();
    // V: the view matrix.
    Matrix4 m_viewMatrix = Matrix4::identity();
    // P: the current camera's view-projection matrix.
    Matrix4 m_viewProjectionMatrix = Matrix4::identity();
    // Skinning: the world-matrix block (bones from entry 1), the mesh's
    // skeleton matrices and the segment's remap, two 16-bit indices per bone.
    const Matrix4* m_worldMatrixBlock = nullptr;
    uint32_t m_worldMatrixBlockCount = 0;
    const Matrix4* m_skeletonMatrices = nullptr;
    uint32_t m_skeletonMatrixCount = 0;
    const uint16_t* m_skinBones = nullptr;
    uint32_t m_skinBoneCount = 0;
};

// Per-draw (light) parameter ids.
enum PPerDrawParameter : uint32_t
{
    DRAW_LIGHT_COLOR = 192,
    DRAW_LIGHT_INTENSITY = 193,
    DRAW_LIGHT_COLOR_INTENSITY = 194,
    DRAW_LIGHT_ATTENUATION = 195,
    DRAW_LIGHT_INNER_CONE_ANGLE = 196,
    DRAW_LIGHT_OUTER_CONE_ANGLE = 197,
    DRAW_LIGHT_COS_INNER_CONE_ANGLE = 198,
    DRAW_LIGHT_COS_OUTER_CONE_ANGLE = 199,
    DRAW_LIGHT_SPOT_ANGLES = 200,
    DRAW_LIGHT_DIRECTION_OS = 201,
    DRAW_LIGHT_POSITION_OS = 202,
    DRAW_LIGHT_DIRECTION_WS = 203,
    DRAW_LIGHT_POSITION_WS = 204,
    DRAW_LIGHT_DIRECTION_CS = 205,
    DRAW_LIGHT_POSITION_CS = 206,
    DRAW_COMBINED_ATTENUATION0 = 207,
    DRAW_COMBINED_ATTENUATION1 = 208,
    DRAW_COMBINED_SPOT0 = 209,
    DRAW_COMBINED_SPOT1 = 210,
    DRAW_SHADOW_TRANSFORM_SPLIT0 = 211,
    DRAW_SHADOW_TRANSFORM_SPLIT3 = 214,
    DRAW_SHADOW_TRANSFORM_ARRAY = 215,
    DRAW_SHADOW_SPLIT_DISTANCES = 216,
    DRAW_SHADOW_MAP_SPLIT0 = 217,
    DRAW_SHADOW_MAP_SPLIT3 = 220,
    DRAW_LOD_BLEND_VALUE = 222,
};

// One split of a shadow caster, as the capture reads it.
struct PCapturedShadowSplit
{
    Vectormath::Scalar::Aos::Matrix4 m_shadowTransform =
        Vectormath::Scalar::Aos::Matrix4::identity();
    float m_splitDistance = 0.0f;
    // The texture of the split's shadow-map target when that is a 2-D target;
    // null for a split without one.
    const PTexture2D* m_shadowMap = nullptr;
};

struct PCapturedShadowCaster
{
    const PCapturedShadowSplit* m_splits = nullptr;
    uint32_t m_splitCount = 0;
    const PSamplerState* m_samplerState = nullptr;
};

enum class PCapturedLightType : uint32_t
{
    SPOT,
    POINT,
    OTHER,
};

// A light as the capture reads it: it points along its transform's z axis
// and sits at its translation.
struct PCapturedLight
{
    float m_color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // Null: the identity.
    const PMatrix4x3* m_transform = nullptr;
    const PCapturedShadowCaster* m_shadowCaster = nullptr;
    float m_innerConeAngle = 0.0f;
    float m_outerConeAngle = 0.0f;
    float m_intensity = 1.0f;
    float m_innerRange = 0.0f;
    float m_outerRange = 0.0f;
    PCapturedLightType m_type = PCapturedLightType::OTHER;
};

// What the per-draw values of one draw are computed from: the lights the
// segment context names, the segment's world matrix and the view.
struct PPerDrawParameterInputs
{
    const PCapturedLight* m_lights[4] = {};
    uint32_t m_lightCount = 0;
    // M; null: the identity.
    const Vectormath::Scalar::Aos::Matrix4* m_worldMatrix = nullptr;
    Vectormath::Scalar::Aos::Matrix4 m_viewMatrix = Vectormath::Scalar::Aos::Matrix4::identity();
    // The mesh instance's LOD blend values; none: 1.0.
    const float* m_lodBlendValues = nullptr;
    uint32_t m_lodBlendValueCount = 0;
};

// Writes each per-draw definition's value (the light its size word's top
// three bits name) into buffer, whose first word is its size.
void WritePerDrawParameters(uint8_t* buffer, const PShaderParameterDefinition* definitions,
                            uint32_t count, const PPerDrawParameterInputs& inputs);

// A per-draw capture buffer of captureSize + streamBytes bytes from the ring,
// captureSize in its first word and the values written; the dynamic-stream
// records after captureSize are the caller's. Null when the ring has no room.
uint8_t* CapturePerDrawParameters(PRenderRingBuffer& ring, uint32_t captureSize,
                                  uint32_t streamBytes,
                                  const PShaderParameterDefinition* definitions, uint32_t count,
                                  const PPerDrawParameterInputs& inputs);

// Writes each node definition's value into buffer (whose first word is its
// size); ids the table does not know are left alone.
void WriteNodeParameters(uint8_t* buffer, const PShaderParameterDefinition* definitions,
                         uint32_t count, const PNodeParameterInputs& inputs);

// A node capture buffer of captureSize bytes from the ring with its values;
// null when the ring has no room.
uint8_t* CaptureNodeParameters(PRenderRingBuffer& ring, uint32_t captureSize,
                               const PShaderParameterDefinition* definitions, uint32_t count,
                               const PNodeParameterInputs& inputs);

// A copy of a material's parameter buffer (its size rounded up to 16) from
// the ring, each texture slot's buffer index taken from its texture now (0
// without one); null for no buffer or when the ring has no room.
uint8_t* CaptureMaterialParameters(PRenderRingBuffer& ring, const PParameterBuffer* buffer);

}  // namespace Plinth::PRendering
