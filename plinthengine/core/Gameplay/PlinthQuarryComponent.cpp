/*
 * Describes PQuarryComponent to the object model. Its descriptor is registered as a concrete
 * component of the fixed-after-loading kind, and its members are the previous world matrix and the
 * m_min and m_size vectors.
 */
#include "Gameplay/PlinthQuarryComponent.h"

#include "ObjectModel/PlinthDeclareMembers.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "Scripting/PlinthClassDescriptorWrapper.h"

namespace Plinth::PGameplay
{

PClassDescriptor* PQuarryComponent::GetClassDescriptor()
{
    return PRegisterClass<PQuarryComponent, PClassDescriptorConcreteFixedAfterLoading, PComponent>(
        "PQuarryComponent");
}

void PQuarryComponent::DeclareMembers()
{
    using Vectormath::Scalar::Aos::Vector3;
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    // Declared by hand with the matrix class's own descriptor and no flags, where pointer members
    // elsewhere carry PMEMBER_FLAG_POINTER.
    static PClassDataMember s_previousLocalToWorldMatrix(
        descriptor, PWorldMatrix::GetClassDescriptor(), "m_previousLocalToWorldMatrix",
        PLINTH_OFFSET_OF(PQuarryComponent, m_previousLocalToWorldMatrix), 0);
    PLINTH_MEMBER(PQuarryComponent, Vector3, m_min);
    PLINTH_MEMBER(PQuarryComponent, Vector3, m_size);
    descriptor->addToNamespace();
}

}  // namespace Plinth::PGameplay
