/*
 * Builds world matrices that turn a position to face a point. LookAtWorldMatrix makes an
 * orthonormal basis whose columns are the side, the corrected up and the negated direction to the
 * target, with the eye as translation. lookAtWorldMatrix keeps its own position, uses its current
 * Y column as the up hint and turns toward the other matrix's position.
 */
#include "Math/PlinthWorldMatrix.h"

namespace Plinth
{

using Vectormath::Scalar::Aos::Matrix4;
using Vectormath::Scalar::Aos::Point3;
using Vectormath::Scalar::Aos::Vector3;
using Vectormath::Scalar::Aos::Vector4;

Matrix4 LookAtWorldMatrix(const Point3& eye, const Point3& target, const Vector3& upHint)
{
    const Vector3 up = normalize(upHint);
    const Vector3 forward = normalize(target - eye);
    const Vector3 side = normalize(cross(forward, up));
    const Vector3 trueUp = normalize(cross(side, forward));
    return Matrix4(Vector4(side, 0.0f), Vector4(trueUp, 0.0f), Vector4(-forward, 0.0f),
                   Vector4(Vector3(eye), 1.0f));
}

void PWorldMatrix::lookAtWorldMatrix(const PWorldMatrix& other)
{
    const Matrix4 current = m_matrix.getMatrix4();
    const Point3 eye(current.getTranslation());
    const Point3 target(other.m_matrix.getTranslation());
    m_matrix = PMatrix4x3(LookAtWorldMatrix(eye, target, current.getCol1().getXYZ()));
}

}  // namespace Plinth
