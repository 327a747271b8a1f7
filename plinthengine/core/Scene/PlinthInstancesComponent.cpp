/*
 * Implements a component that holds an array of typed objects and exposes read access to it from
 * scripts. getInstance reads by index, with an out-of-range index giving an empty object.
 * getInstanceOfType returns the first element whose class matches a requested one. DeclareMembers
 * describes the array and binds four script-callable methods to their callers.
 */
#include "Scene/PlinthInstancesComponent.h"

#include "ObjectModel/PlinthContainerDescriptors.h"
#include "ObjectModel/PlinthDeclareMembers.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "Scripting/PlinthTypedObjectResult.h"

namespace Plinth
{

const PTypedObject& PInstancesComponent::getInstance(uint32_t index) const
{
    // A script chooses the index: one past the end gets nothing.
    static const PTypedObject s_none;
    // The static empty object lives for the program's lifetime, so the returned reference stays
    // valid after the call. An index equal to or beyond the count returns it instead of reading
    // past the array.
    return index < m_instances.getCount() ? m_instances[index] : s_none;
}

// Searches in array order and returns a copy of the first element whose class is the requested
// class or derives from it.
PTypedObject PInstancesComponent::getInstanceOfType(const PClassDescriptor* type) const
{
    if (type != nullptr)
    {
        for (const PTypedObject& instance : m_instances)
        {
            // Elements without a class descriptor are skipped rather than matched.
            if (instance.m_classDescriptor != nullptr && instance.m_classDescriptor->isTypeOf(type))
            {
                return instance;
            }
        }
    }
    // Reached for a null type as well as for no match, so callers tell failure from an empty
    // PTypedObject.
    return PTypedObject();
}

PClassDescriptor* PInstancesComponent::GetClassDescriptor()
{
    return PRegisterClass<PInstancesComponent, PClassDescriptorConcreteFixedAfterLoading,
                          PComponent>("PInstancesComponent");
}

void PInstancesComponent::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    PLINTH_ARRAY_MEMBER(PInstancesComponent, PTypedObject, 4, m_instances, "PArray<PTypedObject>");

    // Each name is paired below with a caller bound to the method of the same name.
    static PClassCallableMember s_getInstances(descriptor, "getInstances", 0, PMEMBER_LIST_METHODS);
    static PClassCallableMember s_getInstance(descriptor, "getInstance", 0, PMEMBER_LIST_METHODS);
    static PClassCallableMember s_getInstanceCount(descriptor, "getInstanceCount", 0,
                                                   PMEMBER_LIST_METHODS);
    static PClassCallableMember s_getInstanceOfType(descriptor, "getInstanceOfType", 0,
                                                    PMEMBER_LIST_METHODS);
    static PMethodCallerConcrete s_getInstancesCaller(&PInstancesComponent::getInstances);
    static PMethodCallerConcrete s_getInstanceCaller(&PInstancesComponent::getInstance);
    static PMethodCallerConcrete s_getInstanceCountCaller(&PInstancesComponent::getInstanceCount);
    static PMethodCallerConcrete s_getInstanceOfTypeCaller(&PInstancesComponent::getInstanceOfType);
    s_getInstances.m_caller = &s_getInstancesCaller;
    s_getInstance.m_caller = &s_getInstanceCaller;
    s_getInstanceCount.m_caller = &s_getInstanceCountCaller;
    s_getInstanceOfType.m_caller = &s_getInstanceOfTypeCaller;
    descriptor->addToNamespace();
}

}  // namespace Plinth
