/*
 * Keeps class descriptors in namespaces and finds them by name. The global namespace is a
 * function-local static, and it lists the other namespaces as children while they hold any class,
 * so a search from it reaches every namespace that holds a class. Each namespace moves from not
 * initialised, through initialising, to initialised. initializeClasses computes every class's base
 * offsets before it builds any default buffer, and a class added later computes its offsets at
 * once. Descriptors sit in intrusive lists, so adding and removing relink the descriptor itself.
 */
#include "ObjectModel/PlinthNamespace.h"

#include <cstring>

#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "PlinthPrint.h"

namespace Plinth
{

PNamespace::~PNamespace()
{
    // Only the global namespace deletes its dynamic classes when it is destroyed, and it is
    // destroyed at program exit.
    if (this == GetGlobalNamespace())
    {
        deleteDynamicClasses();
    }
    // Both lists are detached, not destroyed, so their descriptors and child namespaces outlive
    // this namespace.
    m_classes.unlinkAll();
    m_childNamespaces.unlinkAll();
}

PNamespace* PNamespace::GetGlobalNamespace()
{
    static PNamespace s_global;
    return &s_global;
}

// The search is depth-first: this namespace's own classes come first, then each child namespace in
// list order. The first match wins, and a null name finds nothing.
PClassDescriptor* PNamespace::findClass(const char* name) const
{
    if (name == nullptr)
    {
        return nullptr;
    }
    for (auto* e = m_classes.first(); e != m_classes.end(); e = e->next())
    {
        PClassDescriptor* descriptor = e->get();
        // A descriptor without a name is skipped rather than compared.
        if (descriptor->m_name != nullptr && std::strcmp(descriptor->m_name, name) == 0)
        {
            return descriptor;
        }
    }
    for (auto* e = m_childNamespaces.first(); e != m_childNamespaces.end(); e = e->next())
    {
        if (PClassDescriptor* descriptor = e->get()->findClass(name))
        {
            return descriptor;
        }
    }
    return nullptr;
}

void PNamespace::addClass(PClassDescriptor* descriptor)
{
    // A name already reachable from here, even through a child namespace, blocks the add. The same
    // descriptor returns quietly; a different one is reported and left out.
    if (PClassDescriptor* existing = findClass(descriptor->m_name))
    {
        if (existing != descriptor)
        {
            Print(PRINT_INFORMATION,
                  "A class descriptor with the name \"%s\" already exists in this namespace\n",
                  descriptor->getPrintableName());
        }
        return;
    }
    const bool wasEmpty = m_classes.isEmpty();
    if (m_state == PNAMESPACE_INITIALIZED)
    {
        Print(PRINT_WARNING, "Adding class '%s' to namespace after initialization\n",
              descriptor->getPrintableName());
    }
    // A class added while initialising or afterwards computes its offsets here, since the offset
    // pass may already be behind it.
    if (m_state != PNAMESPACE_NOT_INITIALIZED)
    {
        descriptor->computeBaseOffsets();
    }
    // A parent precedes its descendants, so that initialisation computes a
    // class's offsets after its parent's.
    PClassDescriptor* parent = descriptor->m_parent;
    using Link = PSimpleDoubleListElement<PClassDescriptor>;
    // Example: adding P gives [P]; adding its child C gives [P, C]; adding an unrelated U gives
    // [U, P, C].
    if (parent != nullptr && parent->m_namespace == this && static_cast<Link*>(parent)->isLinked())
    {
        static_cast<Link*>(descriptor)->insertAfter(static_cast<Link*>(parent));
    }
    else
    {
        m_classes.pushFront(descriptor);
    }
    // The first class of a non-global namespace makes that namespace reachable through the global
    // namespace's search.
    if (wasEmpty && this != GetGlobalNamespace())
    {
        GetGlobalNamespace()->m_childNamespaces.pushFront(this);
    }
}

void PNamespace::removeClass(PClassDescriptor* descriptor)
{
    // This unlinks the descriptor from whichever list holds it. A namespace left empty drops out
    // of the global namespace's children, which reverses what addClass did.
    static_cast<PSimpleDoubleListElement<PClassDescriptor>*>(descriptor)->unlink();
    if (m_classes.isEmpty() && this != GetGlobalNamespace())
    {
        static_cast<PSimpleDoubleListElement<PNamespace>*>(this)->unlink();
    }
}

void PNamespace::initializeClasses()
{
    m_state = PNAMESPACE_INITIALIZING;
    for (auto* e = m_classes.first(); e != m_classes.end(); e = e->next())
    {
        e->get()->computeBaseOffsets();
    }
    // Building a class's buffers may declare others, which join the list
    // after their parent or at the front; both are safe while walking.
    for (auto* e = m_classes.first(); e != m_classes.end(); e = e->next())
    {
        e->get()->getDefaultBuffer();
    }
    m_state = PNAMESPACE_INITIALIZED;
}

void PNamespace::clearClasses()
{
    // The loop runs until the list is empty, so each removeFromNamespace call must take its
    // descriptor out of this list.
    while (!m_classes.isEmpty())
    {
        m_classes.first()->get()->removeFromNamespace();
    }
    m_state = PNAMESPACE_NOT_INITIALIZED;
}

void PNamespace::deleteDynamicClasses()
{
    auto* e = m_classes.first();
    while (e != m_classes.end())
    {
        // The next element is read before the delete, so the walk never steps on from a destroyed
        // descriptor.
        auto* next = e->next();
        PClassDescriptor* descriptor = e->get();
        if (descriptor->isDynamic())
        {
            delete descriptor;
        }
        e = next;
    }
}

namespace
{

// A namespace destroyed through its descriptor deletes its dynamic classes
// first, as the global namespace does at exit.
class PNamespaceClassDescriptor final : public PClassDescriptorAbstract<PNamespace>
{
public:
    using PClassDescriptorAbstract<PNamespace>::PClassDescriptorAbstract;

    bool destruct(PBase* base) override
    {
        PNamespace* space = PFromBase<PNamespace>(base);
        space->deleteDynamicClasses();
        // The namespace is destroyed in place; its block of storage is not freed here.
        space->~PNamespace();
        return true;
    }
};

}  // namespace

PClassDescriptor* PNamespace::GetClassDescriptor()
{
    // The registration is built on the first call, and later calls return the same descriptor.
    static PClassRegistration<PNamespace, PNamespaceClassDescriptor> s_registration(
        "PNamespace", PBase::GetClassDescriptor(), static_cast<PBase*>(nullptr), 16);
    return &s_registration.m_descriptor;
}

void PNamespace::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    // These are function-local statics, so the members are declared on the first call only.
    static PClassCallableMember s_getGlobalNamespace(descriptor, "GetGlobalNamespace", 0,
                                                     PMEMBER_LIST_FUNCTIONS);
    static PClassCallableMember s_getClassDescriptor(descriptor, "getClassDescriptor", 0,
                                                     PMEMBER_LIST_METHODS);
    descriptor->addToNamespace();
}

}  // namespace Plinth
