// What one call of PRendererBase::renderMeshInstance draws with, built on the
// stack for the call: the view, the instance and its world matrices, and the
// segment being recorded with the shader chosen for it. The capture builders
// and a dynamic mesh instance's preprocess hooks read it; it lives only for
// the call.
#pragma once

#include <cstdint>

#include "Math/PlinthMatrix4.h"
#include "Vectormath/Vectormath.h"

namespace Plinth
{
class PCamera;
}

namespace Plinth::PGeometry
{
class PMeshSegment;
}

namespace Plinth::PRendering
{

class PEffectVariant;
class PMeshInstance;
struct PShader;

struct PMeshDrawContext
{
    using Matrix4 = Vectormath::Scalar::Aos::Matrix4;

    const PCamera* m_camera = nullptr;
    // Camera to world, and world to view.
    const Matrix4* m_cameraMatrix = nullptr;
    const Matrix4* m_viewMatrix = nullptr;
    uintptr_t m_reserved = 0;
    const PMeshInstance* m_meshInstance = nullptr;
    // The instance's own world matrix, then one per pose matrix.
    const PMatrix4* m_worldMatrices = nullptr;
    const PGeometry::PMeshSegment* m_instanceSegment = nullptr;

    // The segment being recorded.
    const PGeometry::PMeshSegment* m_segment = nullptr;
    uint32_t m_segmentIndex = 0;
    const Matrix4* m_segmentWorldMatrix = nullptr;
    Matrix4 m_inverseSegmentWorldMatrix = Matrix4::identity();
    const PEffectVariant* m_effectVariant = nullptr;
    const PShader* m_shader = nullptr;
};

}  // namespace Plinth::PRendering
