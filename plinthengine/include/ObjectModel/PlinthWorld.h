// PWorld: per-class counts of the objects and instance lists of the clusters
// attached to it, counted along each class's parent chain so that a query for
// a base class sees the objects of all its subclasses. Scripts count and
// enumerate objects by class name through it.
#pragma once

#include <cstdint>

#include "ObjectModel/PlinthBase.h"
#include "PlinthArray.h"
#include "PlinthResult.h"

struct lua_State;

namespace Plinth
{

class PClassDescriptor;
class PCluster;
class PInstanceList;

class PWorld : public PBase
{
public:
    // 8 bytes per class index.
    struct PInstanceListGroup
    {
        // The summed slot counts (freed slots included) of the counted lists.
        uint32_t m_instanceCount = 0;
        uint32_t m_listCount = 0;
    };
    static_assert(sizeof(PInstanceListGroup) == 8);

    // No clusters, no groups.
    PWorld() = default;
    PWorld(const PWorld&) = delete;
    PWorld& operator=(const PWorld&) = delete;
    // Leaves every attached cluster without a world.
    ~PWorld();

    // One group per class registered so far, keeping the groups there are;
    // new groups count the lists of the clusters attached already. PE_OUT_OF_MEMORY,
    // reported, when memory runs out.
    PResult initialize();
    // Frees the groups; 0.
    PResult terminate();

    // Links the cluster, sets its world and counts every list it holds. A
    // cluster in another world leaves that one first.
    void addCluster(PCluster* cluster);
    // Only for a cluster of this world: unlinks it, clears its world and
    // uncounts its lists.
    void removeCluster(PCluster* cluster);

    // Adds the list's slot count and one list to its class and each ancestor
    // that has a group; removeInstanceList subtracts exactly that.
    void addInstanceList(const PInstanceList* list);
    void removeInstanceList(const PInstanceList* list);

    // Objects of the named class and its subclasses in the attached
    // clusters' lists; 0 for an unknown class or one without a group.
    uint32_t getInstanceCount(const char* className) const;
    // Pushes every live object of the named class and its subclasses, each
    // typed by its list's class, cluster by cluster and list by list in
    // address order; their number. -1 for an unknown class, one without a
    // group or without counted objects; 0 with no cluster attached.
    int pushInstancesToScriptContext(lua_State* state, const char* className) const;

    uint32_t getGroupCount() const { return m_groups.getCount(); }
    const PInstanceListGroup* getGroup(uint32_t classIndex) const;
    // The first attached cluster, or null; the others follow through the
    // clusters' world links.
    PCluster* getFirstCluster() const { return m_firstCluster; }

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

private:
    // Applies sign x the list's counts to its class and its ancestors.
    void countInstanceList(const PInstanceList* list, int32_t sign);
    // The named class when it has a group, else null.
    const PClassDescriptor* findCountedClass(const char* className) const;

    // Takes the cluster out of the ring and clears its world.
    void unlinkCluster(PCluster* cluster);
    // Calls visit(cluster) for every attached cluster in attach order.
    template <class Visit>
    void forEachCluster(Visit visit) const;

    // The attached clusters are linked in a ring through their world links;
    // no link of the ring lies in the world, so that an empty world holds no
    // pointer into itself and a copy of the class's default object (as a
    // loaded world is) is a whole empty world.
    PCluster* m_firstCluster = nullptr;
    PArray<PInstanceListGroup, 4> m_groups;
};

}  // namespace Plinth
