// PCameraOrthographic: a box-shaped view volume of half-height m_height and
// half-width m_aspect x m_height around the view axis.
#pragma once

#include "Camera/PlinthCamera.h"
#include "Vectormath/Vectormath.h"

namespace Plinth
{

class PCameraOrthographic : public PCameraProjection
{
public:
    PCameraOrthographic();

    void updateProjectionMatrix() override;

    // Takes the half-height from attributes x; the aspect becomes x / x.
    // Null does nothing.
    void setOrthoAttributesFromAnimation(const Vectormath::Scalar::Aos::Vector4* attributes);

    // "PCameraOrthographic", parent PCameraProjection, concrete; script method
    // setOrthoAttributesFromAnimation.
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    float m_height = 1.0f;  // half the height of the view volume
};

}  // namespace Plinth
