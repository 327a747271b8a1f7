// What one call of RenderMeshInstance draws with, built on the
// stack for the call: the draw context (the view, the instance and its world
// matrices) and the segment being recorded with the shader chosen for it. The
// context switches, the capture builders and a dynamic mesh instance's
// preprocess hooks read it; it lives only for the call.
#pragma once

#include <cstdint>

#include "Math/PlinthMatrix4.h"
#include "rendering/PlinthDrawContext.h"

namespace Plinth::PRendering
{

class PEffectVariant;
class PShader;

struct PMeshDrawContext : PDrawContext
{
    using Matrix4 = Vectormath::Scalar::Aos::Matrix4;

    // The segment being recorded.
    const PGeometry::PMeshSegment* m_segment = nullptr;
    uint32_t m_segmentIndex = 0;
    const Matrix4* m_segmentWorldMatrix = nullptr;
    Matrix4 m_inverseSegmentWorldMatrix = Matrix4::identity();
    const PEffectVariant* m_effectVariant = nullptr;
    const PShader* m_shader = nullptr;

    // What m_cameraMatrix and m_viewMatrix point at.
    PMatrix4 m_cameraMatrixValue;
    PMatrix4 m_viewMatrixValue;
};

}  // namespace Plinth::PRendering
