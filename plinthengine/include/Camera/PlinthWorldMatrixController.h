// PWorldMatrixController: owns a world matrix and drives it; a camera bound to
// a controller uses the controller's world matrix. Every operation unpacks the
// world matrix into the working matrix, edits that and packs it back.
#pragma once

#include "Camera/PlinthCamera.h"
#include "Math/PlinthWorldMatrix.h"
#include "PlinthMemory.h"
#include "Vectormath/Vectormath.h"

namespace Plinth
{

class PWorldMatrixController : public PMemoryBase
{
public:
    using Vector3 = Vectormath::Scalar::Aos::Vector3;
    using Matrix4 = Vectormath::Scalar::Aos::Matrix4;

    PWorldMatrixController() = default;
    PWorldMatrixController(const PWorldMatrixController&) = delete;
    PWorldMatrixController& operator=(const PWorldMatrixController&) = delete;
    virtual ~PWorldMatrixController() = default;

    // Sets the working matrix to the identity; the world matrix is unchanged.
    virtual void reset();
    // The third axis of the world matrix divided by its length.
    virtual Vector3 getZAxis() const;
    // The translation of the world matrix.
    virtual Vector3 getPosition() const;

    virtual void setMatrix(const Matrix4& matrix) = 0;
    virtual void moveForward(float distance) = 0;
    virtual void strafe(float dx, float dy) = 0;
    virtual void rotate(float yaw, float pitch) = 0;

protected:
    // Unpacks the world matrix into the working matrix.
    void loadWorkingMatrix() { m_workingMatrix = m_worldMatrix.m_matrix.getMatrix4(); }
    // Packs the working matrix into the world matrix.
    void storeWorkingMatrix() { m_worldMatrix.m_matrix = PMatrix4x3(m_workingMatrix); }

    PWorldMatrix m_worldMatrix;
    Matrix4 m_workingMatrix = Matrix4::identity();
    PWorldMatrix* m_previousWorldMatrix = nullptr;  // the bound camera's own, from before binding
    PCamera* m_boundCamera = nullptr;
};

}  // namespace Plinth
