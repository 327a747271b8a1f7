// assets::Base: a named set of cluster files under assets/GL/ that are loaded
// together, linked to each other, and freed together. The sets (Loading,
// Shaders, Game) begin with it. Main thread only: loading creates GL objects
// under the render-context lock.
#pragma once

#include <cstdint>

#include "PlinthArray.h"
#include "PlinthResult.h"

namespace Plinth
{
class PBase;
class PClassDescriptor;
class PCluster;
}  // namespace Plinth

namespace assets
{

class Base
{
public:
    // name and paths are not copied: they must outlive the set.
    Base(const char* name, const char* const* paths, uint32_t pathCount);
    Base(const Base&) = delete;
    Base& operator=(const Base&) = delete;
    // Frees the cluster array's storage; the clusters are freed by
    // freeClusters.
    ~Base();

    // Loads every path in order (logging each failure and going on), then
    // resolves the references between the clusters. 0, or PE_RESOURCE_UNAVAILABLE with every
    // cluster freed.
    Plinth::PResult loadClusters();
    // Destroys every loaded cluster and empties the array; silent when it is
    // empty. 0.
    Plinth::PResult freeClusters();

    const char* getName() const { return m_name; }
    uint32_t getPathCount() const { return m_pathCount; }
    const char* getPath(uint32_t index) const { return m_paths[index]; }
    // Null before loading, or for an index out of range.
    Plinth::PCluster* getCluster(uint32_t index) const;

private:
    void destroyClusters();

    const char* m_name;
    const char* const* m_paths;
    uint32_t m_pathCount;
    Plinth::PArray<Plinth::PCluster*, 4> m_clusters;
};

// The first object of a class (or of a class derived from it) in a cluster,
// or null; null for a null cluster.
Plinth::PBase* FindFirstObject(const Plinth::PCluster* cluster,
                               const Plinth::PClassDescriptor* wantedClass);

template <class T>
T* FindFirst(const Plinth::PCluster* cluster);

}  // namespace assets

#include "ObjectModel/PlinthClassDescriptor.h"

namespace assets
{

template <class T>
T* FindFirst(const Plinth::PCluster* cluster)
{
    Plinth::PBase* object = FindFirstObject(cluster, T::GetClassDescriptor());
    return object != nullptr ? Plinth::PFromBase<T>(object) : nullptr;
}

}  // namespace assets
