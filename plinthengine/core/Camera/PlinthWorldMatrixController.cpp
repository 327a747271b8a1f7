/*
 * Keeps a working matrix alongside a world matrix, and reads the facing direction and position
 * from the world one.
 */
#include "Camera/PlinthWorldMatrixController.h"

namespace Plinth
{

using Vectormath::Scalar::Aos::Matrix4;
using Vectormath::Scalar::Aos::Vector3;

void PWorldMatrixController::reset()
{
    // Only the working matrix returns to identity; the world matrix keeps its value.
    m_workingMatrix = Matrix4::identity();
}

Vector3 PWorldMatrixController::getZAxis() const
{
    const Vector3 axis = m_worldMatrix.m_matrix.getMatrix4().getCol2().getXYZ();
    return axis / length(axis);
}

Vector3 PWorldMatrixController::getPosition() const
{
    return m_worldMatrix.m_matrix.getTranslation();
}

}  // namespace Plinth
