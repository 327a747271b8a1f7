// PInstancesComponent: a component that holds a list of typed objects, the
// instances that its entity stands for, in order.
#pragma once

#include "ObjectModel/PlinthTypedObject.h"
#include "PlinthArray.h"
#include "Scene/PlinthComponent.h"

namespace Plinth
{

class PInstancesComponent : public PComponent
{
public:
    // No entity, its own class, no instances.
    PInstancesComponent() : PComponent(GetClassDescriptor()) {}
    PInstancesComponent(const PInstancesComponent&) = delete;
    // The three component fields, and a copy of the instances in storage of
    // its own (a script value assignment).
    PInstancesComponent& operator=(const PInstancesComponent&) = default;

    const PArray<PTypedObject, 4>& getInstances() const { return m_instances; }
    // The instance at index; an empty typed object (null, PBase) for an index
    // past the end.
    const PTypedObject& getInstance(uint32_t index) const;
    uint32_t getInstanceCount() const { return m_instances.getCount(); }
    // The first instance whose class is type or derives from it, as stored; a
    // null object typed PBase when there is none or type is null.
    PTypedObject getInstanceOfType(const PClassDescriptor* type) const;

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    PArray<PTypedObject, 4> m_instances;
};

}  // namespace Plinth
