// Cameras: a projection plus the view and view-projection matrices derived from
// a shared world matrix. PCamera is the data; PCameraProjection adds the
// projection update that the orthographic and perspective cameras implement.
// All four are reflected classes; their descriptors declare the data members in
// field order.
#pragma once

#include "Math/PlinthMatrix4x3.h"
#include "Math/PlinthWorldMatrix.h"
#include "ObjectModel/PlinthBase.h"
#include "Vectormath/Vectormath.h"

namespace Plinth
{

class PCamera : public PBase
{
public:
    using Matrix4 = Vectormath::Scalar::Aos::Matrix4;

    PWorldMatrix* getLocalToWorldMatrix() const { return m_localToWorldMatrix; }

    // Recomputes the view matrix (the affine inverse of the world matrix, or
    // the identity without one) and the view-projection matrix from it and
    // the current projection. Call after placing or moving the camera, and
    // after the projection changed.
    void updateViewMatrices();

    // "PCamera", parent PBase, concrete; script method getLocalToWorldMatrix.
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    PMatrix4x3 m_viewMatrix;                               // world to view
    Matrix4 m_projectionMatrix = Matrix4::identity();      // view to clip
    Matrix4 m_viewProjectionMatrix = Matrix4::identity();  // projection x view
    PWorldMatrix* m_localToWorldMatrix = nullptr;          // shared, not owned
    float m_nearPlane = 0.1f;
    float m_farPlane = 10000.0f;
};

class PCameraProjection : public PCamera
{
public:
    virtual ~PCameraProjection() = default;

    // Recomputes m_projectionMatrix from the projection's members and the
    // planes; call after changing any of them, then updateViewMatrices.
    virtual void updateProjectionMatrix() = 0;

    // "PCameraProjection", parent PCamera (after the virtual-table pointer),
    // abstract, alignment 16.
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    float m_aspect = 1.0f;  // width over height
};

}  // namespace Plinth
