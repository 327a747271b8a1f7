// Parameter capture: the values of a draw's shader parameters evaluated on
// the recording thread and written into capture buffers taken from the
// renderer's capture ring, so that a recorded frame does not change when
// cameras, materials or transforms change later. A capture buffer starts
// with its size word; each value lies at its definition's offset and is
// written only when its location lies inside the buffer.
#pragma once

#include <cstdint>

#include "Vectormath/Vectormath.h"
#include "rendering/PlinthShaderParameterDefinition.h"

namespace Plinth::PRendering
{

class PParameterBuffer;
class PRenderRingBuffer;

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
