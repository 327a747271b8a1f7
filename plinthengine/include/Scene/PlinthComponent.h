// PComponent: the base of every component an entity holds (PEntity). A
// component knows its entity, the next component of that entity and its own
// class, which decides whether it may join an entity: no entity holds two
// components of which one's class is, or derives from, the other's.
#pragma once

#include "ObjectModel/PlinthClassDescriptor.h"
#include "PlinthResult.h"
#include "Scene/PlinthSceneClassDescriptor.h"

namespace Plinth
{

class PEntity;
class PInstanceList;

class PComponent : public PBase
{
public:
    // No entity, no next component and the class PBase: such a component is
    // refused by every entity until loading gives it its class.
    PComponent();
    // The three fields, links included (a script value assignment).
    PComponent(const PComponent&) = default;
    PComponent& operator=(const PComponent&) = default;
    // Leaves its entity.
    ~PComponent();

    PEntity* getEntity() const { return m_entity; }
    // m_componentType, or PBase's descriptor for a component without one.
    const PClassDescriptor& getComponentType() const;

    // After loading: every object of the list takes the list's class as its
    // component type, whatever class name the file stored. 0. Component
    // classes are described by PClassDescriptorFixedAfterLoading, so a class
    // without a pass of its own runs this one.
    static PResult FixInstancesAfterLoading(PInstanceList* instanceList);

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    PComponent* m_next = nullptr;
    PEntity* m_entity = nullptr;
    // The component's most derived class.
    PClassDescriptor* m_componentType;

protected:
    // A component that names its own class from the start.
    explicit PComponent(PClassDescriptor* componentType) : m_componentType(componentType) {}
};

}  // namespace Plinth
