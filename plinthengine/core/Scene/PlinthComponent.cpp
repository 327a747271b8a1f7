/*
 * Implements the component base class. A component hangs from at most one entity through m_entity,
 * is chained to that entity's other components through m_next, and records its concrete class in
 * m_componentType. The destructor detaches it from its entity. After a load, m_componentType is
 * set from the instance list. DeclareMembers describes the three pointers and exposes getEntity
 * and getComponentType to scripts.
 */
#include "Scene/PlinthComponent.h"

#include "ObjectModel/PlinthInstanceList.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "Scene/PlinthEntity.h"
#include "Scripting/PlinthCaller.h"

namespace Plinth
{

// A component built this way names PBase as its type, which is not a component class, so
// PEntity::addComponent turns it down. Subclasses pass their own descriptor, and loaded components
// get theirs in FixInstancesAfterLoading.
PComponent::PComponent() : m_componentType(PBase::GetClassDescriptor()) {}

PComponent::~PComponent()
{
    // Detaching first keeps the entity's list from pointing at a destroyed component.
    if (m_entity != nullptr)
    {
        m_entity->removeComponent(*this);
    }
}

const PClassDescriptor& PComponent::getComponentType() const
{
    // A null type pointer falls back to PBase's descriptor, so a reference is returned even before
    // a type is set.
    return m_componentType != nullptr ? *m_componentType : *PBase::GetClassDescriptor();
}

PResult PComponent::FixInstancesAfterLoading(PInstanceList* instanceList)
{
    // Every object of one instance list has the list's class, so that descriptor becomes each
    // loaded component's type. Empty slots are skipped, and instanceList itself must not be null.
    for (uint32_t i = 0; i < instanceList->m_count; ++i)
    {
        if (PBase* base = instanceList->getObject(i))
        {
            PFromBase<PComponent>(base)->m_componentType = instanceList->m_classDescriptor;
        }
    }
    return PE_NO_ERROR;
}

PClassDescriptor* PComponent::GetClassDescriptor()
{
    return PRegisterClass<PComponent, PClassDescriptorConcreteFixedAfterLoading, PBase>(
        "PComponent");
}

void PComponent::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    constexpr uint32_t kFlags = PMEMBER_FLAG_POINTER | PMEMBER_FLAG_MARK_10;
    static PClassDataMember s_entity(descriptor, PEntity::GetClassDescriptor(), "m_entity",
                                     PLINTH_OFFSET_OF(PComponent, m_entity), kFlags);
    static PClassDataMember s_next(descriptor, descriptor, "m_next",
                                   PLINTH_OFFSET_OF(PComponent, m_next), kFlags);
    // Stored in a file as the class name.
    static PClassDataMember s_componentType(descriptor, PClassDescriptor::GetClassDescriptor(),
                                            "m_componentType",
                                            PLINTH_OFFSET_OF(PComponent, m_componentType), kFlags);

    // Each callable member is paired below with a caller bound to the method, and only then is the
    // descriptor added to the namespace.
    static PClassCallableMember s_getEntity(descriptor, "getEntity", 0, PMEMBER_LIST_METHODS);
    static PClassCallableMember s_getComponentType(descriptor, "getComponentType", 0,
                                                   PMEMBER_LIST_METHODS);
    static PMethodCallerConcrete s_getEntityCaller(&PComponent::getEntity);
    static PMethodCallerConcrete s_getComponentTypeCaller(&PComponent::getComponentType);
    s_getEntity.m_caller = &s_getEntityCaller;
    s_getComponentType.m_caller = &s_getComponentTypeCaller;
    descriptor->addToNamespace();
}

}  // namespace Plinth
