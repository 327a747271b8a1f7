/*
 * Implements a component that carries a name and is kept in a process-wide, circular, doubly
 * linked list with a static sentinel, so components can be found by name. The default constructor
 * and the post-load pass link each component at the front of the list, and the destructor unlinks
 * it. A custom class descriptor constructs its validation and default images through the PUnlisted
 * constructor so those images stay off the list. FindFirstWithName walks the list from the front,
 * which is the newest component first.
 */
#include "Scene/PlinthNameComponent.h"

#include <cstring>
#include <new>

#include "ObjectModel/PlinthContainerDescriptors.h"
#include "ObjectModel/PlinthDeclareMembers.h"
#include "ObjectModel/PlinthInstanceList.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "Scripting/PlinthCaller.h"

namespace Plinth
{

namespace
{

// Both a null string and an empty string count as having no name.
bool HasName(const PString& name)
{
    return name.c_str() != nullptr && name.c_str()[0] != '\0';
}

}  // namespace

// Without a default constructor, yet with a construct of its own. The class's
// default image is built unlisted: every byte no member covers, the list links
// among them, is copied from it into loaded components, which must not arrive
// linked to whatever the list held when the image was made.
template <class T>
class PNameComponentClassDescriptor final
    : public PClassDescriptorFixedAfterLoading<T, PClassDescriptorWithoutDefaultConstructor>
{
    using Base = PClassDescriptorFixedAfterLoading<T, PClassDescriptorWithoutDefaultConstructor>;

public:
    using Base::Base;

    bool construct(void* block) override
    {
        // Every other construction goes through the default constructor and is linked at once.
        if (block == this->m_validationBuffer || block == this->m_defaultBuffer)
        {
            new (block) T(typename T::PUnlisted{});
        }
        else
        {
            new (block) T();
        }
        return true;
    }
};

PNameComponent::PNameComponent() : PComponent(GetClassDescriptor())
{
    // The descriptor is passed to PComponent so the component is recognised as a PNameComponent
    // before any load fix-up runs.
    insertFirst();
}

PNameComponent::PNameComponent(PUnlisted) : PComponent(GetClassDescriptor()) {}

PNameComponent::~PNameComponent()
{
    // A null m_next marks an unlisted component, such as a default image, so only linked
    // components splice their neighbours together. The link is cleared afterwards so a second
    // unlink does nothing.
    if (m_listLink.m_next != nullptr)
    {
        m_listLink.m_previous->m_next = m_listLink.m_next;
        m_listLink.m_next->m_previous = m_listLink.m_previous;
        m_listLink = {nullptr, nullptr};
    }
}

PNameComponent::PListLink& PNameComponent::GetListHead()
{
    // The sentinel: the list is empty while it is linked to itself.
    static PListLink s_head = {&s_head, &s_head};
    return s_head;
}

// Steps back from the embedded link by the field's offset to reach the component that contains it.
PNameComponent* PNameComponent::FromLink(PListLink* link)
{
    return reinterpret_cast<PNameComponent*>(reinterpret_cast<uint8_t*>(link) -
                                             PLINTH_OFFSET_OF(PNameComponent, m_listLink));
}

// Insertion is at the front, so the search meets the most recently linked component first.
void PNameComponent::insertFirst()
{
    PListLink& head = GetListHead();
    m_listLink.m_previous = &head;
    m_listLink.m_next = head.m_next;
    head.m_next->m_previous = &m_listLink;
    head.m_next = &m_listLink;
}

PNameComponent* PNameComponent::FindFirstWithName(const char* name)
{
    // A null name asks for the first component without a name.
    const bool wantsName = name != nullptr;
    PListLink* head = &GetListHead();
    // The null check stops the walk at a link left cleared instead of following it.
    for (PListLink* link = head->m_next; link != head && link != nullptr; link = link->m_next)
    {
        PNameComponent* component = FromLink(link);
        const bool named = HasName(component->m_name);
        // With a name, only a named component with an equal string matches. Without one, only an
        // unnamed component matches.
        if (wantsName ? named && std::strcmp(component->m_name.c_str(), name) == 0 : !named)
        {
            return component;
        }
    }
    return nullptr;
}

PResult PNameComponent::FixInstancesAfterLoading(PInstanceList* instanceList)
{
    // Sets each loaded component's type first, then links the components into the name list.
    PComponent::FixInstancesAfterLoading(instanceList);
    for (uint32_t i = 0; i < instanceList->m_count; ++i)
    {
        if (PBase* base = instanceList->getObject(i))
        {
            PNameComponent* component = PFromBase<PNameComponent>(base);
            // Run twice, the pass would link a component twice.
            if (component->m_listLink.m_next == nullptr)
            {
                component->insertFirst();
            }
        }
    }
    return PE_NO_ERROR;
}

PClassDescriptor* PNameComponent::GetClassDescriptor()
{
    return PRegisterClass<PNameComponent, PNameComponentClassDescriptor, PComponent>(
        "PNameComponent");
}

void PNameComponent::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    // FindFirstWithName is registered as a function, not a method, since it is static and takes no
    // object.
    PLINTH_MEMBER(PNameComponent, PString, m_name);
    static PClassCallableMember s_findFirstWithName(descriptor, "FindFirstWithName", 0,
                                                    PMEMBER_LIST_FUNCTIONS);
    static PFunctionCallerConcrete s_findFirstWithNameCaller(&PNameComponent::FindFirstWithName);
    s_findFirstWithName.m_caller = &s_findFirstWithNameCaller;
    descriptor->addToNamespace();
}

}  // namespace Plinth
