/*
 * Builds a perspective camera's projection from its vertical field of view, aspect and near and
 * far planes, at construction and whenever updateProjectionMatrix runs.
 */
#include "Camera/PlinthCameraPerspective.h"

#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthDeclareMembers.h"
#include "ObjectModel/PlinthTypeRegistry.h"

#include <cmath>

namespace Plinth
{

using Vectormath::Scalar::Aos::Matrix4;
using Vectormath::Scalar::Aos::Vector4;

namespace
{

// The frustum of vertical field of view fovy; 1.5707964 is pi / 2 in float,
// so the tangent is the cotangent of half the field of view.
Matrix4 Perspective(float fovy, float aspect, float nearPlane, float farPlane)
{
    // Example: a field of view of pi / 2 gives a cotangent of 1, and with aspect 2 the x scale is
    // 0.5.
    const float cotangent = std::tan(1.5707964f - fovy / 2.0f);
    // Vectors are columns; the -1 in the third column puts -z into w. Near 1 and far 3 give a z
    // scale of -2 and an offset of -3, mapping z = -1 to -1 and z = -3 to 1 after the divide.
    return Matrix4(Vector4(cotangent / aspect, 0.0f, 0.0f, 0.0f),
                   Vector4(0.0f, cotangent, 0.0f, 0.0f),
                   Vector4(0.0f, 0.0f, (nearPlane + farPlane) / (nearPlane - farPlane), -1.0f),
                   Vector4(0.0f, 0.0f, 2.0f * nearPlane * farPlane / (nearPlane - farPlane), 0.0f));
}

}  // namespace

PCameraPerspective::PCameraPerspective()
{
    updateProjectionMatrix();
}

void PCameraPerspective::updateProjectionMatrix()
{
    m_projectionMatrix = Perspective(m_FOV, m_aspect, m_nearPlane, m_farPlane);
}

PClassDescriptor* PCameraPerspective::GetClassDescriptor()
{
    return PRegisterClass<PCameraPerspective, PClassDescriptorConcrete, PCameraProjection>(
        "PCameraPerspective");
}

void PCameraPerspective::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    PLINTH_MEMBER(PCameraPerspective, float, m_FOV);
    descriptor->addToNamespace();
}

}  // namespace Plinth
