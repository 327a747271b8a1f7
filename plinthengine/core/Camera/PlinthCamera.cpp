/*
 * Registers the base camera and its abstract projection subclass with the type registry, and
 * derives the view matrices from the camera's world matrix. updateViewMatrices reads
 * m_projectionMatrix as it stands, so a subclass's projection must be current before it runs if
 * the combined matrix is to match.
 */
#include "Camera/PlinthCamera.h"

#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthDeclareMembers.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "Scripting/PlinthCaller.h"

namespace Plinth
{

using Vectormath::Scalar::Aos::Matrix4;
using Vectormath::Scalar::Aos::Transform3;

void PCamera::updateViewMatrices()
{
    // With no world matrix attached the camera sits at the origin, so the view is the identity.
    const Matrix4 world =
        m_localToWorldMatrix ? m_localToWorldMatrix->m_matrix.getMatrix4() : Matrix4::identity();
    // Inverting as a Transform3 treats the world matrix as affine and uses only its 3x4 part; the
    // bottom row is not read.
    const Transform3 view = inverse(Transform3(world));
    // Projection sits on the left, so a point is taken into view space first and then projected.
    m_viewProjectionMatrix = m_projectionMatrix * view;
    // Stored as 4x3, since the inverse of an affine transform has 0 0 0 1 as its last row.
    m_viewMatrix = PMatrix4x3(Matrix4(view));
}

PClassDescriptor* PCamera::GetClassDescriptor()
{
    return PRegisterClass<PCamera, PClassDescriptorConcrete, PBase>("PCamera");
}

void PCamera::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    PLINTH_MEMBER(PCamera, PMatrix4x3, m_viewMatrix);
    PLINTH_MEMBER(PCamera, Matrix4, m_projectionMatrix);
    PLINTH_MEMBER(PCamera, Matrix4, m_viewProjectionMatrix);
    // The world matrix is a pointer member, so the camera uses whatever matrix object it is
    // pointed at, such as a fly controller's.
    static PClassDataMember s_localToWorldMatrix(
        descriptor, PWorldMatrix::GetClassDescriptor(), "m_localToWorldMatrix",
        PLINTH_OFFSET_OF(PCamera, m_localToWorldMatrix), PMEMBER_FLAG_POINTER);
    PLINTH_MEMBER(PCamera, float, m_nearPlane);
    PLINTH_MEMBER(PCamera, float, m_farPlane);

    static PClassCallableMember s_getLocalToWorldMatrix(descriptor, "getLocalToWorldMatrix", 0,
                                                        PMEMBER_LIST_METHODS);
    static PMethodCallerConcrete s_getLocalToWorldMatrixCaller(&PCamera::getLocalToWorldMatrix);
    s_getLocalToWorldMatrix.m_caller = &s_getLocalToWorldMatrixCaller;
    descriptor->addToNamespace();
}

PClassDescriptor* PCameraProjection::GetClassDescriptor()
{
    return PRegisterClass<PCameraProjection, PClassDescriptorAbstract, PCamera>("PCameraProjection",
                                                                                16);
}

void PCameraProjection::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    PLINTH_MEMBER(PCameraProjection, float, m_aspect);
    descriptor->addToNamespace();
}

}  // namespace Plinth
