// PQuarryComponent: the component that marks its entity as able to enter
// triggers, with the box it occupies.
#pragma once

#include "Math/PlinthWorldMatrix.h"
#include "Scene/PlinthComponent.h"
#include "Vectormath/Vectormath.h"

namespace Plinth::PGameplay
{

class PQuarryComponent : public PComponent
{
public:
    // No entity, its own class, the identity placement and an empty box at
    // the origin.
    PQuarryComponent() : PComponent(GetClassDescriptor()) {}
    PQuarryComponent(const PQuarryComponent&) = delete;
    PQuarryComponent& operator=(const PQuarryComponent&) = default;

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    // The placement at the previous update.
    PWorldMatrix m_previousLocalToWorldMatrix;
    // The box's minimum corner and extent.
    Vectormath::Scalar::Aos::Vector3 m_min;
    Vectormath::Scalar::Aos::Vector3 m_size;
};

}  // namespace Plinth::PGameplay
