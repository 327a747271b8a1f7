/*
 * Walks the live objects of one cluster whose class is the wanted class or derives from it, list
 * by list and slot by slot. Lists with a null class or no live objects are passed over. Inside a
 * list the cursor steps by the class size and passes over freed slots by following the list's
 * freed chain, which is kept in ascending slot order. The cursor and freed pointer therefore move
 * forward together. After the last list every cursor field is zeroed.
 */
#include "ObjectModel/PlinthClusterObjectIterator.h"

#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthCluster.h"

namespace Plinth
{

PClusterObjectIterator::PClusterObjectIterator(const PCluster& cluster,
                                               const PClassDescriptor* wantedClass)
    : m_end(cluster.m_instanceLists.end()),
      m_current(cluster.m_instanceLists.first()),
      m_wantedClass(wantedClass)
{
    findNextInstanceList();
}

PInstanceList* PClusterObjectIterator::getInstanceList() const
{
    // Null once every list has been passed.
    return m_current != m_end ? m_current->get() : nullptr;
}

bool PClusterObjectIterator::isCurrentListMatching() const
{
    // The end counts as a match so that the search loop in findNextInstanceList stops there.
    if (m_current == m_end)
    {
        return true;
    }
    const PInstanceList* list = m_current->get();
    if (list->m_classDescriptor == nullptr)
    {
        return false;
    }
    // Lists that only hold freed slots are skipped, so a list is only entered when it has at least
    // one object to visit.
    return list->m_liveCount != 0 && list->m_classDescriptor->isTypeOf(m_wantedClass);
}

void PClusterObjectIterator::findNextInstanceList()
{
    while (!isCurrentListMatching())
    {
        m_current = m_current->next();
    }
    if (m_current != m_end)
    {
        beginInstanceList(m_current->get());
        return;
    }
    m_cursor = nullptr;
    m_nextFreedSlot = nullptr;
    m_stride = 0;
    m_remaining = 0;
    m_baseOffset = 0;
}

void PClusterObjectIterator::beginInstanceList(PInstanceList* list)
{
    // The stride is the full slot size. m_baseOffset is kept to turn a slot address into the
    // object's base address.
    m_stride = list->getClassSize();
    m_cursor = list->m_storage;
    m_remaining = list->m_count;
    m_baseOffset = list->m_classDescriptor->m_offsetToBaseInAllocatedBlock;
    // The first freed slot is the lowest one, so the cursor at slot 0 can meet it first.
    m_nextFreedSlot = list->getFirstFreedSlot();
    skipFreedSlots();
}

void PClusterObjectIterator::skipFreedSlots()
{
    const PInstanceList* list = m_current->get();
    // Because both the cursor and the freed chain ascend, each freed slot the cursor lands on is
    // consumed exactly once. m_remaining stops the walk at the list's end even if the chain runs
    // on.
    while (m_remaining != 0 && m_cursor == m_nextFreedSlot)
    {
        m_nextFreedSlot = list->getNextFreedSlot(m_nextFreedSlot);
        m_cursor += m_stride;
        --m_remaining;
    }
}

void PClusterObjectIterator::settleAfterAdvance()
{
    // Passes any freed slots at the new cursor position first. Only if that exhausts the list does
    // it move on to the next matching list.
    skipFreedSlots();
    if (m_remaining == 0)
    {
        advanceToNextInstanceList();
    }
}

void PClusterObjectIterator::advanceToNextInstanceList()
{
    m_current = m_current->next();
    findNextInstanceList();
}

}  // namespace Plinth
