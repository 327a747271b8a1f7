/*
 * Registers PClusterDependencyList with the type registry and describes its one data member, a
 * PSharray of PString, so the object model can store and load it.
 */
#include "Scene/PlinthClusterDependencyList.h"

#include "ObjectModel/PlinthContainerDescriptors.h"
#include "ObjectModel/PlinthTypeRegistry.h"

namespace Plinth
{

PClassDescriptor* PClusterDependencyList::GetClassDescriptor()
{
    return PRegisterClass<PClusterDependencyList, PClassDescriptorConcrete, PBase>(
        "PClusterDependencyList");
}

void PClusterDependencyList::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    // Function-local static, so the member description is built once and outlives every use
    // through the descriptor.
    static PClassDataMemberPlinthSharray<PString> s_dependencyList(
        descriptor, "m_dependencyList", PLINTH_OFFSET_OF(PClusterDependencyList, m_dependencyList),
        PMEMBER_FLAG_MARK_8, "PSharray<PString>");
    descriptor->addToNamespace();
}

}  // namespace Plinth
