// PCameraPerspective: a symmetric view frustum given by its vertical field of
// view and aspect.
#pragma once

#include "Camera/PlinthCamera.h"

namespace Plinth
{

class PCameraPerspective : public PCameraProjection
{
public:
    PCameraPerspective();

    void updateProjectionMatrix() override;

    // "PCameraPerspective", parent PCameraProjection, concrete.
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    float m_FOV = 0.7853982f;  // vertical field of view in radians
};

}  // namespace Plinth
