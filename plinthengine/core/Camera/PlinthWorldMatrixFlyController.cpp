/*
 * Moves and turns a camera. While bound, the camera's world-matrix pointer is swapped for the
 * controller's own matrix, and the old pointer is handed back on unbind or destruction. Each
 * motion loads the working matrix, edits it and stores it back, while setMatrix replaces it
 * outright.
 */
#include "Camera/PlinthWorldMatrixFlyController.h"

#include <algorithm>
#include <cmath>

#include "PlinthError.h"

namespace Plinth
{

using Vectormath::Scalar::Aos::Matrix4;
using Vectormath::Scalar::Aos::Transform3;
using Vectormath::Scalar::Aos::Vector3;

namespace
{

constexpr const char* kUnit = "include\\PlinthWorldMatrixFlyController";
constexpr float kTwoPi = 6.2831855f;

// Brings an angle into [0, 2 pi]. The remainder is exact, so one turn either
// way gives what adding or subtracting 2 pi would, and a huge angle takes no
// longer than a small one.
float WrapAngle(float angle)
{
    if (angle < 0.0f || angle > kTwoPi)
    {
        angle = std::fmod(angle, kTwoPi);
        if (angle < 0.0f)
        {
            angle += kTwoPi;
        }
    }
    return angle;
}

}  // namespace

PWorldMatrixFlyController::~PWorldMatrixFlyController()
{
    // Unbinding here hands the camera back its previous matrix, so it is not left pointing at a
    // member of this controller.
    unbind();
}

PResult PWorldMatrixFlyController::bind(PCamera* camera)
{
    if (!camera)
    {
        PLINTH_REPORT_ERROR(kUnit, "Plinth::PWorldMatrixFlyController::bind",
                            "Cannot bind a controller to a null camera");
        return PE_NULL_POINTER;
    }
    // Binding the same camera again is allowed; only a different camera is refused while one is
    // bound.
    if (m_boundCamera && m_boundCamera != camera)
    {
        PLINTH_REPORT_ERROR(kUnit, "Plinth::PWorldMatrixFlyController::bind",
                            "This controller is already bound to another object");
        return PE_SET_ONCE;
    }

    PWorldMatrix* const cameraMatrix = camera->m_localToWorldMatrix;
    // Binding the bound camera again must not take the controller's own
    // matrix as the one to give back.
    if (cameraMatrix != &m_worldMatrix)
    {
        m_previousWorldMatrix = cameraMatrix;
    }
    m_boundCamera = camera;
    camera->m_localToWorldMatrix = &m_worldMatrix;

    // The working matrix starts from the camera's old matrix, or identity if it had none; on a
    // rebind that is the controller's own matrix.
    m_workingMatrix = cameraMatrix ? cameraMatrix->m_matrix.getMatrix4() : Matrix4::identity();
    storeWorkingMatrix();
    return PE_NO_ERROR;
}

void PWorldMatrixFlyController::unbind()
{
    if (!m_boundCamera)
    {
        return;
    }
    // The previous pointer is restored only if the camera still points here, so a matrix set on
    // the camera since binding is kept.
    if (m_boundCamera->m_localToWorldMatrix == &m_worldMatrix)
    {
        m_boundCamera->m_localToWorldMatrix = m_previousWorldMatrix;
    }
    m_boundCamera = nullptr;
    m_previousWorldMatrix = nullptr;
}

void PWorldMatrixFlyController::setPosition(const Vector3& position)
{
    loadWorkingMatrix();
    m_workingMatrix.setTranslation(position);
    storeWorkingMatrix();
}

void PWorldMatrixFlyController::setMatrix(const Matrix4& matrix)
{
    // There is no load first, as the whole matrix is replaced.
    m_workingMatrix = matrix;
    storeWorkingMatrix();
}

void PWorldMatrixFlyController::moveForward(float distance)
{
    loadWorkingMatrix();
    const Vector3 axis = m_workingMatrix.getCol2().getXYZ();
    // Subtracting the third column means a positive distance moves along the camera's -Z.
    m_workingMatrix.setTranslation(m_workingMatrix.getTranslation() - axis * distance);
    storeWorkingMatrix();
}

void PWorldMatrixFlyController::strafe(float dx, float dy)
{
    loadWorkingMatrix();
    const Vector3 step =
        m_workingMatrix.getCol0().getXYZ() * dx + m_workingMatrix.getCol1().getXYZ() * dy;
    m_workingMatrix.setTranslation(m_workingMatrix.getTranslation() + step);
    storeWorkingMatrix();
}

void PWorldMatrixFlyController::rotate(float yaw, float pitch)
{
    // An infinite or NaN turn would make every axis NaN.
    if (!std::isfinite(yaw))
    {
        yaw = 0.0f;
    }
    if (!std::isfinite(pitch))
    {
        pitch = 0.0f;
    }

    loadWorkingMatrix();
    const Vector3 axis = m_workingMatrix.getCol2().getXYZ();
    const Vector3 zAxis = axis / length(axis);
    // Rounding can leave the normalised y a little beyond 1.
    const float newPitch = WrapAngle(std::asin(std::clamp(zAxis.getY(), -1.0f, 1.0f)) - pitch);
    const float newYaw = WrapAngle(std::atan2(zAxis.getX(), zAxis.getZ()) + yaw);

    const float cosPitch = std::cos(newPitch);
    // The basis is rebuilt from the two angles, so any scale in the old columns is dropped.
    // Example: starting along +Z, a yaw of pi / 2 gives third (1,0,0), first (0,0,-1) and second
    // (0,1,0).
    const Vector3 third(std::sin(newYaw) * cosPitch, std::sin(newPitch),
                        std::cos(newYaw) * cosPitch);
    const Vector3 first(std::cos(newYaw), 0.0f, -std::sin(newYaw));
    const Vector3 second = normalize(cross(third, first));
    m_workingMatrix = Matrix4(Transform3(first, second, third, m_workingMatrix.getTranslation()));
    storeWorkingMatrix();
}

}  // namespace Plinth
