#include "Camera/PlinthCameraOrthographic.h"

namespace Plinth
{

using Vectormath::Scalar::Aos::Matrix4;
using Vectormath::Scalar::Aos::Vector4;

namespace
{

// Maps the box [left, right] x [bottom, top] x [-near, -far] onto the clip
// cube. Each reciprocal is rounded to float before it is used, so the offsets
// are products with it rather than quotients.
Matrix4 Orthographic(float left, float right, float bottom, float top, float nearPlane,
                     float farPlane)
{
    const float inverseWidth = 1.0f / (right - left);
    const float inverseHeight = 1.0f / (top - bottom);
    const float inverseDepth = 1.0f / (nearPlane - farPlane);
    return Matrix4(Vector4(2.0f * inverseWidth, 0.0f, 0.0f, 0.0f),
                   Vector4(0.0f, 2.0f * inverseHeight, 0.0f, 0.0f),
                   Vector4(0.0f, 0.0f, 2.0f * inverseDepth, 0.0f),
                   Vector4(-(right + left) * inverseWidth, -(top + bottom) * inverseHeight,
                           (nearPlane + farPlane) * inverseDepth, 1.0f));
}

}  // namespace

PCameraOrthographic::PCameraOrthographic()
{
    updateProjectionMatrix();
}

void PCameraOrthographic::updateProjectionMatrix()
{
    const float halfWidth = m_aspect * m_height;
    m_projectionMatrix =
        Orthographic(-halfWidth, halfWidth, -m_height, m_height, m_nearPlane, m_farPlane);
}

void PCameraOrthographic::setOrthoAttributesFromAnimation(const Vector4* attributes)
{
    if (!attributes)
    {
        return;
    }
    m_height = attributes->getX();
    m_aspect = attributes->getX() / attributes->getX();
    updateProjectionMatrix();
}

}  // namespace Plinth
