/*
 * Tracks the clusters attached to a world, and keeps per class index how many instances and
 * instance lists those clusters hold. Each list counts towards its own class and towards every
 * ancestor of that class. Clusters form an intrusive ring that is entered through m_firstCluster,
 * and attaching or detaching a cluster adds or subtracts the counts of its lists. The counting
 * groups exist only between initialize, which sizes them to the class count, and terminate.
 * Classes whose index is past the group count are not counted. Scripts read the counts and list
 * the instances of a class by its name.
 */
#include "ObjectModel/PlinthWorld.h"

#include <new>

#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthCluster.h"
#include "ObjectModel/PlinthClusterObjectIterator.h"
#include "ObjectModel/PlinthInstanceList.h"
#include "ObjectModel/PlinthNamespace.h"
#include "ObjectModel/PlinthTypeRegistry.h"

namespace Plinth
{

namespace
{

// Registered without a default constructor, yet built as an empty world;
// scripts enumerate its objects through it.
template <class T>
class PWorldClassDescriptor final : public PClassDescriptorWithoutDefaultConstructor<T>
{
public:
    using PClassDescriptorWithoutDefaultConstructor<T>::PClassDescriptorWithoutDefaultConstructor;

    bool construct(void* block) override
    {
        new (block) T();
        return true;
    }
    int pushInstancesToScriptContext(void* object, lua_State* state, const char* className) override
    {
        return static_cast<const T*>(object)->pushInstancesToScriptContext(state, className);
    }
};

// The world link of a cluster (a cluster is also a namespace, which has list
// links of its own).
PSimpleDoubleListElement<PCluster>* WorldLink(PCluster* cluster)
{
    return static_cast<PSimpleDoubleListElement<PCluster>*>(cluster);
}

}  // namespace

template <class Visit>
void PWorld::forEachCluster(Visit visit) const
{
    if (m_firstCluster == nullptr)
    {
        return;
    }
    PSimpleDoubleListElement<PCluster>* link = WorldLink(m_firstCluster);
    // The ring is walked once, starting from the first cluster, so the newest cluster, placed just
    // before it, comes last.
    do
    {
        visit(link->get());
        link = link->next();
    } while (link != WorldLink(m_firstCluster));
}

void PWorld::unlinkCluster(PCluster* cluster)
{
    PSimpleDoubleListElement<PCluster>* link = WorldLink(cluster);
    if (m_firstCluster == cluster)
    {
        // First place passes to the next cluster in the ring, or is cleared when this cluster is
        // linked to no other.
        m_firstCluster = link->isLinked() ? link->next()->get() : nullptr;
    }
    link->unlink();
    cluster->m_world = nullptr;
}

PWorld::~PWorld()
{
    // Clusters are detached, not destroyed, and their counts are not taken back, because the
    // groups are destroyed with the world.
    while (m_firstCluster != nullptr)
    {
        unlinkCluster(m_firstCluster);
    }
}

PResult PWorld::initialize()
{
    // Groups below this count are already up to date and are left as they are.
    const uint32_t counted = m_groups.getCount();
    const PResult result = m_groups.resizeWithPreserve(PClassDescriptor::GetClassCount());
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    // The new groups count what attached clusters hold already, so that
    // removing a cluster later takes away exactly what its lists count.
    forEachCluster(
        [&](const PCluster* cluster)
        {
            for (auto* e = cluster->m_instanceLists.first(); e != cluster->m_instanceLists.end();
                 e = e->next())
            {
                const PInstanceList* list = e->get();
                for (const PClassDescriptor* d = list->m_classDescriptor; d != nullptr;
                     d = d->m_parent)
                {
                    // Example: grown from 10 groups to 14, a list of class 12 whose parent is
                    // class 3 adds to group 12 only, since group 3 already counted it.
                    if (d->m_classIndex >= counted && d->m_classIndex < m_groups.getCount())
                    {
                        m_groups[d->m_classIndex].m_instanceCount += list->m_count;
                        m_groups[d->m_classIndex].m_listCount += 1;
                    }
                }
            }
        });
    return PE_NO_ERROR;
}

PResult PWorld::terminate()
{
    // After this, adding or removing lists counts nothing, because every class index is past the
    // group count.
    m_groups.clear();
    return PE_NO_ERROR;
}

void PWorld::addCluster(PCluster* cluster)
{
    if (cluster == nullptr || cluster->m_world == this)
    {
        return;
    }
    // A cluster belongs to one world at a time, so it is first taken from its old world, counts
    // included.
    if (cluster->m_world != nullptr)
    {
        cluster->m_world->removeCluster(cluster);
    }
    if (m_firstCluster == nullptr)
    {
        m_firstCluster = cluster;
    }
    else
    {
        // It is inserted just before the first cluster, which puts it at the end of the ring.
        WorldLink(cluster)->insertBefore(WorldLink(m_firstCluster));
    }
    cluster->m_world = this;
    for (auto* e = cluster->m_instanceLists.first(); e != cluster->m_instanceLists.end();
         e = e->next())
    {
        addInstanceList(e->get());
    }
}

void PWorld::removeCluster(PCluster* cluster)
{
    if (cluster == nullptr || cluster->m_world != this)
    {
        return;
    }
    unlinkCluster(cluster);
    for (auto* e = cluster->m_instanceLists.first(); e != cluster->m_instanceLists.end();
         e = e->next())
    {
        removeInstanceList(e->get());
    }
}

void PWorld::addInstanceList(const PInstanceList* list)
{
    countInstanceList(list, 1);
}

void PWorld::removeInstanceList(const PInstanceList* list)
{
    countInstanceList(list, -1);
}

void PWorld::countInstanceList(const PInstanceList* list, int32_t sign)
{
    if (list == nullptr)
    {
        return;
    }
    // Unsigned arithmetic: removing subtracts exactly what adding added.
    const uint32_t instances = sign > 0 ? list->m_count : 0u - list->m_count;
    // Example: for a list of 5, removal adds 0u - 5, which wraps and takes 5 away.
    const uint32_t lists = sign > 0 ? 1u : 0u - 1u;
    for (const PClassDescriptor* d = list->m_classDescriptor; d != nullptr; d = d->m_parent)
    {
        // Classes declared after initialize have no group yet and are skipped.
        if (d->m_classIndex < m_groups.getCount())
        {
            m_groups[d->m_classIndex].m_instanceCount += instances;
            m_groups[d->m_classIndex].m_listCount += lists;
        }
    }
}

const PWorld::PInstanceListGroup* PWorld::getGroup(uint32_t classIndex) const
{
    return classIndex < m_groups.getCount() ? &m_groups[classIndex] : nullptr;
}

const PClassDescriptor* PWorld::findCountedClass(const char* className) const
{
    // The class is found through the global namespace, so a class in any namespace holding classes
    // is found. A class without a group counts as unknown.
    const PClassDescriptor* descriptor = PNamespace::GetGlobalNamespace()->findClass(className);
    return descriptor != nullptr && descriptor->m_classIndex < m_groups.getCount() ? descriptor
                                                                                   : nullptr;
}

uint32_t PWorld::getInstanceCount(const char* className) const
{
    const PClassDescriptor* descriptor = findCountedClass(className);
    // An unknown class reports 0.
    return descriptor != nullptr ? m_groups[descriptor->m_classIndex].m_instanceCount : 0;
}

int PWorld::pushInstancesToScriptContext(lua_State* state, const char* className) const
{
    const PClassDescriptor* descriptor = findCountedClass(className);
    if (descriptor == nullptr || m_groups[descriptor->m_classIndex].m_instanceCount == 0)
    {
        // -1 marks a class that is unknown or has no instances, and sets it apart from a count of
        // pushed objects.
        return -1;
    }
    int pushed = 0;
    forEachCluster(
        [&](const PCluster* cluster)
        {
            for (PClusterObjectIterator it(*cluster, descriptor); !it.isDone(); it.advance())
            {
                // Each object is pushed with its own list's descriptor rather than with the
                // descriptor that was asked for.
                PScripting::PushPlinthObject(state, it.getObject(),
                                             it.getInstanceList()->m_classDescriptor);
                ++pushed;
            }
        });
    // One Lua value is pushed per object, and all of them are left on the stack for the caller.
    return pushed;
}

PClassDescriptor* PWorld::GetClassDescriptor()
{
    return PRegisterClass<PWorld, PWorldClassDescriptor, PBase>("PWorld");
}

void PWorld::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    // The script binding attaches the caller.
    static PClassCallableMember s_getInstanceCount(descriptor, "getInstanceCount", 0,
                                                   PMEMBER_LIST_METHODS);
    descriptor->addToNamespace();
}

}  // namespace Plinth
