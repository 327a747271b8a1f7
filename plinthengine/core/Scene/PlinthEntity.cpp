/*
 * Implements entities as holders of a singly linked, most-recent-first chain of components,
 * starting at m_firstComponent and running through each component's m_next. addComponent keeps the
 * chain free of related classes and moves a component from any former entity. removeComponent
 * unlinks it, and the destructor detaches every component without destroying it. getComponent and
 * pushInstancesToScriptContext search the chain by class; the latter is reached from scripts
 * through the entity's own class descriptor. After a load, FixInstancesAfterLoading checks that
 * the chains and the components' entity pointers agree across the cluster before the data is used.
 */
#include "Scene/PlinthEntity.h"

#include "ObjectModel/PlinthNamespace.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "PlinthError.h"
#include "PlinthSceneLinks.h"
#include "Scripting/PlinthScripting.h"
#include "Scripting/PlinthTypedObjectResult.h"

namespace Plinth
{

namespace
{

constexpr const char* kUnit = "Scene\\PlinthEntity";

// Gives PSceneLinks::UnlinkFromList access to the link field it must rewrite.
PComponent*& NextComponent(PComponent& component)
{
    return component.m_next;
}

// Whether one of the two classes is the other or derives from it.
bool AreRelated(const PClassDescriptor* a, const PClassDescriptor* b)
{
    // For example, with C deriving from B, AreRelated(C, B) and AreRelated(B, C) both hold, while
    // two unrelated classes that share only a base do not. A null on either side counts as
    // unrelated.
    return a != nullptr && b != nullptr && (a->isTypeOf(b) || b->isTypeOf(a));
}

// The entity's descriptor also pushes an entity's components to scripts by
// class name.
template <class T>
class PEntityClassDescriptor final : public PClassDescriptorConcreteFixedAfterLoading<T>
{
    using Base = PClassDescriptorConcreteFixedAfterLoading<T>;

public:
    using Base::Base;

    // Forwards the script request to the entity itself, which pushes the matching components and
    // returns their count, or -1.
    int pushInstancesToScriptContext(void* object, lua_State* state, const char* className) override
    {
        return static_cast<const T*>(object)->pushInstancesToScriptContext(state, className);
    }
};

}  // namespace

PEntity::~PEntity()
{
    // Each detached component loses its next link, so even a list that came
    // round in a cycle ends here.
    while (PComponent* component = m_firstComponent)
    {
        m_firstComponent = component->m_next;
        component->m_next = nullptr;
        component->m_entity = nullptr;
    }
}

// The first match in chain order is returned, which is the most recently added one of a matching
// class, typed with its own class rather than the one asked for. When nothing matches, the result
// is a null object still tagged with the requested type.
PTypedObject PEntity::getComponent(const PClassDescriptor& type) const
{
    for (PComponent* component = m_firstComponent; component != nullptr;
         component = component->m_next)
    {
        if (component->m_componentType != nullptr && component->m_componentType->isTypeOf(&type))
        {
            return PTypedObject(component, component->m_componentType);
        }
    }
    return PTypedObject(nullptr, const_cast<PClassDescriptor*>(&type));
}

PResult PEntity::addComponent(PComponent& component)
{
    constexpr const char* kFunction = "Plinth::PEntity::addComponent";
    // Adding a component to the entity that already holds it is a no-op and succeeds.
    if (component.m_entity == this)
    {
        return PE_NO_ERROR;
    }
    // The class must be PComponent or derive from it.
    const PClassDescriptor* type = component.m_componentType;
    if (type == nullptr || !type->isTypeOf(PComponent::GetClassDescriptor()))
    {
        PLINTH_REPORT_ERROR(kUnit, kFunction,
                            "An object of class '%s' is not a component and cannot be added",
                            type != nullptr ? type->getPrintableName() : "Unnamed");
        return PE_ALREADY_EXISTS;
    }
    // Refuses a class that is, or is derived from, or is a base of a class already held. For
    // example, an entity holding a PNameComponent refuses a second PNameComponent.
    for (const PComponent* held = m_firstComponent; held != nullptr; held = held->m_next)
    {
        if (AreRelated(held->m_componentType, type))
        {
            PLINTH_REPORT_ERROR(kUnit, kFunction,
                                "A component of class '%s' cannot be added to an entity that "
                                "holds one of class '%s'",
                                type->getPrintableName(),
                                held->m_componentType->getPrintableName());
            return PE_ALREADY_EXISTS;
        }
    }
    // Every check runs before this step, so a refused component stays with the entity it was on.
    if (component.m_entity != nullptr)
    {
        component.m_entity->removeComponent(component);
    }
    // Prepending makes adding constant time and puts the newest component first for getComponent.
    component.m_entity = this;
    component.m_next = m_firstComponent;
    m_firstComponent = &component;
    return PE_NO_ERROR;
}

PResult PEntity::removeComponent(PComponent& component)
{
    // Only the owning entity may unlink a component, which stops one entity from rewriting another
    // entity's chain.
    if (component.m_entity != this)
    {
        PLINTH_REPORT_ERROR(kUnit, "Plinth::PEntity::removeComponent",
                            "The component is not held by this entity");
        return PE_INVALID_ARGUMENT;
    }
    PSceneLinks::UnlinkFromList(m_firstComponent, component, NextComponent);
    component.m_entity = nullptr;
    return PE_NO_ERROR;
}

int PEntity::pushInstancesToScriptContext(lua_State* state, const char* className) const
{
    PClassDescriptor* componentClass = PComponent::GetClassDescriptor();
    const PClassDescriptor* wanted = PNamespace::GetGlobalNamespace()->findClass(className);
    // Returns -1 when the class name is unknown or names a class that is not a component, which a
    // caller can tell from a count of zero.
    if (wanted == nullptr || !wanted->isTypeOf(componentClass))
    {
        return -1;
    }
    int pushed = 0;
    for (const PComponent* component = m_firstComponent; component != nullptr;
         component = component->m_next)
    {
        // Matches the class and its subclasses, and pushes one value per match.
        if (component->m_componentType != nullptr && component->m_componentType->isTypeOf(wanted))
        {
            lua_checkstack(state, 1);
            PScripting::PushPlinthObject(state, component, componentClass);
            ++pushed;
        }
    }
    return pushed;
}

// Validates the loaded component chains of every entity in the cluster in two passes and reports
// PE_CORRUPT_DATA on the first inconsistency found. The number of objects in the cluster bounds
// any sound list, so a longer walk means a cycle.
PResult PEntity::FixInstancesAfterLoading(PInstanceList* instanceList)
{
    using PSceneLinks::PListFault;
    constexpr const char* kFunction = "Plinth::PEntity::FixInstancesAfterLoading";
    const PCluster& cluster = *instanceList->m_cluster;
    const uint64_t limit = PSceneLinks::CountClusterObjects(cluster);

    // Every component list ends and holds only components that name its
    // entity, so no component is in two lists.
    uint64_t listed = 0;
    const bool listsSound = PSceneLinks::ForEachClusterObject<PEntity>(
        cluster,
        [&listed, limit](const PEntity& entity)
        {
            uint64_t length = 0;
            const PListFault fault = PSceneLinks::CheckLoadedList(
                entity.m_firstComponent, [](const PComponent* c) { return c->m_next; },
                [&entity](const PComponent* c) { return c->m_entity == &entity; }, limit, length);
            // listed sums the lengths of all entity chains; since no component can sit in two
            // chains, it counts distinct components.
            listed += length;
            if (fault == PListFault::FOREIGN)
            {
                PLINTH_REPORT_ERROR(kUnit, kFunction,
                                    "The component list of an entity holds a component of "
                                    "another entity");
            }
            else if (fault == PListFault::ENDLESS)
            {
                PLINTH_REPORT_ERROR(kUnit, kFunction,
                                    "The component list of an entity does not end within the "
                                    "%llu objects of its cluster",
                                    static_cast<unsigned long long>(limit));
            }
            // The callback returns true only when this entity's chain has no fault.
            return fault == PListFault::NONE;
        });
    if (!listsSound)
    {
        return PE_CORRUPT_DATA;
    }

    // Then a component that names an entity is in its list unless more name
    // one than the lists hold.
    uint64_t held = 0;
    PSceneLinks::ForEachClusterObject<PComponent>(cluster,
                                                  [&held](const PComponent& component)
                                                  {
                                                      // held counts the components that claim an entity,
                                                      // each at most once.
                                                      held += component.m_entity != nullptr;
                                                      return true;
                                                  });
    // Every listed component names an entity, so held is at least listed. For example, three
    // components naming entity E while E's chain holds two gives held 3 and listed 2, and the
    // report says 1.
    if (held != listed)
    {
        PLINTH_REPORT_ERROR(kUnit, kFunction,
                            "%llu components of the cluster name an entity whose component list "
                            "does not hold them",
                            static_cast<unsigned long long>(held - listed));
        return PE_CORRUPT_DATA;
    }
    return PE_NO_ERROR;
}

PClassDescriptor* PEntity::GetClassDescriptor()
{
    // Uses PEntityClassDescriptor so scripts can ask an entity for its components by class name.
    return PRegisterClass<PEntity, PEntityClassDescriptor, PBase>("PEntity");
}

void PEntity::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    constexpr uint32_t kFlags = PMEMBER_FLAG_POINTER | PMEMBER_FLAG_MARK_8;
    // The chain head and the world matrix are stored as pointers to other objects.
    static PClassDataMember s_firstComponent(descriptor, PComponent::GetClassDescriptor(),
                                             "m_firstComponent",
                                             PLINTH_OFFSET_OF(PEntity, m_firstComponent), kFlags);
    static PClassDataMember s_worldMatrix(descriptor, PWorldMatrix::GetClassDescriptor(),
                                          "m_worldMatrix", PLINTH_OFFSET_OF(PEntity, m_worldMatrix),
                                          kFlags);

    // Five callable members are each bound to a caller for the matching PEntity method before the
    // descriptor joins the namespace.
    static PClassCallableMember s_getComponent(descriptor, "getComponent", 0, PMEMBER_LIST_METHODS);
    static PClassCallableMember s_getWorldMatrix(descriptor, "getWorldMatrix", 0,
                                                 PMEMBER_LIST_METHODS);
    static PClassCallableMember s_setWorldMatrix(descriptor, "setWorldMatrix", 0,
                                                 PMEMBER_LIST_METHODS);
    static PClassCallableMember s_addComponent(descriptor, "addComponent", 0, PMEMBER_LIST_METHODS);
    static PClassCallableMember s_removeComponent(descriptor, "removeComponent", 0,
                                                  PMEMBER_LIST_METHODS);
    static PMethodCallerConcrete s_getComponentCaller(&PEntity::getComponent);
    static PMethodCallerConcrete s_getWorldMatrixCaller(&PEntity::getWorldMatrix);
    static PMethodCallerConcrete s_setWorldMatrixCaller(&PEntity::setWorldMatrix);
    static PMethodCallerConcrete s_addComponentCaller(&PEntity::addComponent);
    static PMethodCallerConcrete s_removeComponentCaller(&PEntity::removeComponent);
    s_getComponent.m_caller = &s_getComponentCaller;
    s_getWorldMatrix.m_caller = &s_getWorldMatrixCaller;
    s_setWorldMatrix.m_caller = &s_setWorldMatrixCaller;
    s_addComponent.m_caller = &s_addComponentCaller;
    s_removeComponent.m_caller = &s_removeComponentCaller;
    descriptor->addToNamespace();
}

}  // namespace Plinth
