/*
 * Sums m_count over every instance list of a cluster, which gives the bound the scene's list walks
 * use to stop in a cycle.
 */
#include "PlinthSceneLinks.h"

#include "ObjectModel/PlinthCluster.h"

namespace Plinth::PSceneLinks
{

uint64_t CountClusterObjects(const PCluster& cluster)
{
    uint64_t count = 0;
    for (auto* e = cluster.m_instanceLists.first(); e != cluster.m_instanceLists.end();
         e = e->next())
    {
        count += e->get()->m_count;
    }
    return count;
}

}  // namespace Plinth::PSceneLinks
