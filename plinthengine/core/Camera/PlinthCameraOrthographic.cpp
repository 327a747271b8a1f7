/*
 * Builds an orthographic camera whose box reaches m_height above and below the axis and m_aspect
 * times that to each side, between the near and far planes. The projection is computed at
 * construction and again only when updateProjectionMatrix runs, which the animation setter calls
 * after changing its fields.
 */
#include "Camera/PlinthCameraOrthographic.h"

#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthDeclareMembers.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "Scripting/PlinthCaller.h"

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
    // Example: left -2 and right 2 give inverseWidth 0.25, an x scale of 0.5 and an x offset of 0.
    const float inverseWidth = 1.0f / (right - left);
    const float inverseHeight = 1.0f / (top - bottom);
    // Near minus far is negative when near is less than far, so z is flipped. Near 1 and far 3
    // give inverseDepth -0.5, a z scale of -1 and an offset of -2, taking z = -1 to -1 and z = -3
    // to 1.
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
    // m_height is half the box's height, so height 5 with aspect 2 spans x from -10 to 10 and y
    // from -5 to 5.
    const float halfWidth = m_aspect * m_height;
    m_projectionMatrix =
        Orthographic(-halfWidth, halfWidth, -m_height, m_height, m_nearPlane, m_farPlane);
}

void PCameraOrthographic::setOrthoAttributesFromAnimation(const Vector4* attributes)
{
    // A null pointer leaves the height, aspect and projection unchanged.
    if (!attributes)
    {
        return;
    }
    m_height = attributes->getX();
    m_aspect = attributes->getX() / attributes->getX();
    updateProjectionMatrix();
}

PClassDescriptor* PCameraOrthographic::GetClassDescriptor()
{
    return PRegisterClass<PCameraOrthographic, PClassDescriptorConcrete, PCameraProjection>(
        "PCameraOrthographic");
}

void PCameraOrthographic::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    PLINTH_MEMBER(PCameraOrthographic, float, m_height);

    static PClassCallableMember s_setAttributes(descriptor, "setOrthoAttributesFromAnimation", 0,
                                                PMEMBER_LIST_METHODS);
    static PMethodCallerConcrete s_setAttributesCaller(
        &PCameraOrthographic::setOrthoAttributesFromAnimation);
    s_setAttributes.m_caller = &s_setAttributesCaller;
    descriptor->addToNamespace();
}

}  // namespace Plinth
