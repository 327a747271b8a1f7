#include "Camera/PlinthCamera.h"

namespace Plinth
{

using Vectormath::Scalar::Aos::Matrix4;
using Vectormath::Scalar::Aos::Transform3;

void PCamera::updateViewMatrices()
{
    const Matrix4 world =
        m_localToWorldMatrix ? m_localToWorldMatrix->m_matrix.getMatrix4() : Matrix4::identity();
    const Transform3 view = inverse(Transform3(world));
    m_viewProjectionMatrix = m_projectionMatrix * view;
    m_viewMatrix = PMatrix4x3(Matrix4(view));
}

}  // namespace Plinth
