// PClusterObjectIterator: walks every live object of one class and its
// subclasses in one cluster, in list and address order, skipping freed slots
// and lists without live objects:
//   for (PClusterObjectIterator it(cluster, descriptor); !it.isDone(); it.advance())
#pragma once

#include <cstddef>
#include <cstdint>

#include "ObjectModel/PlinthInstanceList.h"
#include "ObjectModel/PlinthSimpleDoubleList.h"

namespace Plinth
{

class PBase;
class PClassDescriptor;
class PCluster;

class PClusterObjectIterator
{
public:
    // Starts at the first live object of the class, or done.
    PClusterObjectIterator(const PCluster& cluster, const PClassDescriptor* wantedClass);

    bool isDone() const { return m_remaining == 0; }
    // The current object's base pointer.
    PBase* getObject() const { return reinterpret_cast<PBase*>(m_cursor + m_baseOffset); }
    // The list of the current object; null when done.
    PInstanceList* getInstanceList() const;
    void advance()
    {
        if (m_remaining == 0)
        {
            return;
        }
        m_cursor += m_stride;
        if (--m_remaining != 0 && m_cursor != m_nextFreedSlot)
        {
            return;
        }
        settleAfterAdvance();
    }

private:
    using ListLink = PSimpleDoubleListElement<PInstanceList>;

    bool isCurrentListMatching() const;
    void findNextInstanceList();
    void beginInstanceList(PInstanceList* list);
    void advanceToNextInstanceList();
    // Steps the cursor past freed slots, and past the list's end.
    void skipFreedSlots();
    // After a step onto a freed slot or past the list's last slot.
    void settleAfterAdvance();

    // The current slot.
    uint8_t* m_cursor = nullptr;
    // The current list's lowest freed slot at or after the cursor, or null.
    uint8_t* m_nextFreedSlot = nullptr;
    size_t m_stride = 0;
    // Slots left in the current list, the current one included.
    uint32_t m_remaining = 0;
    int32_t m_baseOffset = 0;
    const ListLink* m_end;
    ListLink* m_current;
    const PClassDescriptor* m_wantedClass;
};

}  // namespace Plinth
