/*
 * Loads a fixed list of cluster files as one group, links them to each other and frees them
 * together. loadClusters sizes the pointer array to the path count, nulls every slot and loads
 * each path; only when every file loaded does it ask the framework to resolve references across
 * the whole array. Any failure destroys whatever did load. destroyClusters is the one teardown,
 * used both by that failure path and by freeClusters.
 */
#include "src/assets/assets_base.h"

#include <glog/logging.h>

#include "ObjectModel/PlinthCluster.h"
#include "ObjectModel/PlinthClusterObjectIterator.h"
#include "PlinthPrint.h"
#include "framework/PlinthFrameworkApplication.h"

namespace assets
{

using Plinth::PCluster;
using Plinth::PRINT_ERROR;
using Plinth::PRINT_TRACE;

Base::Base(const char* name, const char* const* paths, uint32_t pathCount)
    : m_name(name), m_paths(paths), m_pathCount(pathCount)
{
}

Base::~Base() = default;

PCluster* Base::getCluster(uint32_t index) const
{
    // Before loading, or after freeing, the count is 0, so every index gives null.
    return index < m_clusters.getCount() ? m_clusters[index] : nullptr;
}

Plinth::PResult Base::loadClusters()
{
    LOG(INFO) << m_name << ": loading clusters";
    Plinth::Print(PRINT_TRACE, "%s: loading clusters\n", m_name);
    // Sizing fails only without memory; nothing is read then.
    if (m_clusters.resize(m_pathCount) != Plinth::PE_NO_ERROR)
    {
        LOG(ERROR) << m_name << ": failed to load clusters.";
        Plinth::Print(PRINT_ERROR, "%s: failed to load clusters.\n", m_name);
        return Plinth::PE_RESOURCE_UNAVAILABLE;
    }
    // Every slot starts null so that destroyClusters, which skips null slots, can tear down a
    // half-loaded array after a failure.
    for (uint32_t i = 0; i < m_pathCount; ++i)
    {
        m_clusters[i] = nullptr;
    }

    bool failed = false;
    // A failing path does not stop the loop: each later path is still tried and logged, so one run
    // reports every missing file.
    for (uint32_t i = 0; i < m_pathCount; ++i)
    {
        LOG(INFO) << m_name << ": loading " << m_paths[i];
        Plinth::Print(PRINT_TRACE, "%s: loading %s\n", m_name, m_paths[i]);
        PCluster* cluster = nullptr;
        if (PCluster::LoadAssetFile(&cluster, m_paths[i]) != Plinth::PE_NO_ERROR ||
            cluster == nullptr)
        {
            LOG(ERROR) << m_name << ": failed to load asset.";
            Plinth::Print(PRINT_ERROR, "%s: failed to load asset.\n", m_name);
            failed = true;
            continue;
        }
        m_clusters[i] = cluster;
    }

    if (!failed)
    {
        // References are resolved over the whole array at once, and only when every file loaded,
        // since a cluster can refer into another one.
        if (Plinth::PFramework::FixupLoadedClusters(m_clusters.getElements(), m_pathCount) ==
            Plinth::PE_NO_ERROR)
        {
            LOG(INFO) << m_name << ": clusters loaded.";
            Plinth::Print(PRINT_TRACE, "%s: clusters loaded.\n", m_name);
            return Plinth::PE_NO_ERROR;
        }
        LOG(ERROR) << m_name << ": failed to resolve asset references.";
        Plinth::Print(PRINT_ERROR, "%s: failed to resolve asset references.\n", m_name);
    }

    // Reached after a load failure or a failed fixup; both leave no clusters behind.
    destroyClusters();
    LOG(ERROR) << m_name << ": failed to load clusters.";
    Plinth::Print(PRINT_ERROR, "%s: failed to load clusters.\n", m_name);
    return Plinth::PE_RESOURCE_UNAVAILABLE;
}

Plinth::PResult Base::freeClusters()
{
    // With nothing loaded there is nothing to log or destroy, so a second call does nothing.
    if (m_clusters.getCount() == 0)
    {
        return Plinth::PE_NO_ERROR;
    }
    LOG(INFO) << m_name << ": freeing clusters.";
    Plinth::Print(PRINT_TRACE, "%s: freeing clusters.\n", m_name);
    destroyClusters();
    return Plinth::PE_NO_ERROR;
}

void Base::destroyClusters()
{
    for (uint32_t i = 0; i < m_clusters.getCount(); ++i)
    {
        if (m_clusters[i] != nullptr)
        {
            m_clusters[i]->destroy(Plinth::kClusterDestroyFree);
            m_clusters[i] = nullptr;
        }
    }
    // Emptying the array makes a later freeClusters a no-op and makes getCluster return null.
    m_clusters.clear();
}

Plinth::PBase* FindFirstObject(const PCluster* cluster, const Plinth::PClassDescriptor* wantedClass)
{
    if (cluster == nullptr)
    {
        return nullptr;
    }
    Plinth::PClusterObjectIterator it(*cluster, wantedClass);
    return it.isDone() ? nullptr : it.getObject();
}

}  // namespace assets
