// The walks of the scene's intrusive lists (child lists, parents, component
// lists) that must end even when the links come from a corrupt file. Loaded
// lists are checked once, over the whole cluster, with every walk bounded by
// the number of objects the cluster holds; unlinking tells when a list has
// come round in a cycle, so that destroying refused objects ends too.
#pragma once

#include <cstdint>

#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthCluster.h"
#include "ObjectModel/PlinthClusterObjectIterator.h"

namespace Plinth::PSceneLinks
{

// The slots of every instance list of the cluster: no chain of distinct
// objects of the cluster is longer.
uint64_t CountClusterObjects(const PCluster& cluster);

// Calls visit(object) for every live object of class T (subclasses included)
// of the cluster, in list and address order, while it answers true; false
// when a call answered false.
template <class T, class Visit>
bool ForEachClusterObject(const PCluster& cluster, Visit visit)
{
    for (PClusterObjectIterator it(cluster, T::GetClassDescriptor()); !it.isDone(); it.advance())
    {
        if (!visit(*PFromBase<T>(it.getObject())))
        {
            return false;
        }
    }
    return true;
}

// What is wrong with a loaded list.
enum class PListFault
{
    NONE,
    // It runs past the limit: it comes round in a cycle.
    ENDLESS,
    // It holds an object that names another owner.
    FOREIGN,
};

// Walks the list from first along next (to null), at most limit links,
// asking belongs of each object whether it names the list's owner; length
// receives the links walked.
template <class T, class Next, class Belongs>
PListFault CheckLoadedList(const T* first, Next next, Belongs belongs, uint64_t limit,
                           uint64_t& length)
{
    length = 0;
    for (const T* link = first; link != nullptr; link = next(link))
    {
        if (++length > limit)
        {
            return PListFault::ENDLESS;
        }
        if (!belongs(link))
        {
            return PListFault::FOREIGN;
        }
    }
    return PListFault::NONE;
}

// Tells a walk that has come round a cycle (Brent's method): fed every node
// visited, it answers true at a node the walk has passed already, a few laps
// into the cycle at most.
template <class T>
class PCycleDetector
{
public:
    bool revisits(const T* node)
    {
        if (node == m_mark)
        {
            return true;
        }
        if (++m_steps == m_period)
        {
            m_mark = node;
            m_period *= 2;
            m_steps = 0;
        }
        return false;
    }

private:
    const T* m_mark = nullptr;
    uint64_t m_period = 1;
    uint64_t m_steps = 0;
};

// Unlinks target from the list that starts at head, nextLink(node) being the
// node's next pointer: the link that pointed at target takes target's next,
// and target's next becomes null. False when the list ends, or comes round in
// a cycle, without target.
template <class T, class NextLink>
bool UnlinkFromList(T*& head, T& target, NextLink nextLink)
{
    PCycleDetector<T> cycle;
    for (T** link = &head; *link != nullptr; link = &nextLink(**link))
    {
        if (*link == &target)
        {
            *link = nextLink(target);
            nextLink(target) = nullptr;
            return true;
        }
        if (cycle.revisits(*link))
        {
            return false;
        }
    }
    return false;
}

}  // namespace Plinth::PSceneLinks
