// PInstanceList: one contiguous run of objects of exactly one class, owned by
// a cluster. Slot i begins at storage + i x class size; the object in it (its
// base pointer) lies the class's m_offsetToBaseInAllocatedBlock further on.
//
// Freed slots form a chain threaded through the slots themselves and kept in
// ascending address order, so that iteration skips them in one forward pass.
// A slot may be smaller than a pointer (a class of 4 bytes), so the chain
// links by 32-bit slot index rather than by address.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthSimpleDoubleList.h"
#include "PlinthResult.h"

namespace Plinth
{

class PCluster;

class PInstanceList : public PSimpleDoubleListElement<PInstanceList>
{
public:
    // Ends the chain of freed slots.
    static constexpr uint32_t kNoSlot = 0xFFFFFFFFu;
    // The bytes of the link that a freed slot holds; lists of smaller
    // classes cannot free single objects.
    static constexpr uint32_t kFreedLinkSize = sizeof(uint32_t);

    // No storage yet; owns storage and constructed are set.
    PInstanceList(PClassDescriptor* descriptor, PCluster* cluster);
    PInstanceList(const PInstanceList&) = delete;
    PInstanceList& operator=(const PInstanceList&) = delete;
    // Releases the storage (releaseStorage).
    ~PInstanceList();

    // Reserves instances slots in size bytes without building objects: in
    // externalStorage when given (not owned), else in a block of its own
    // aligned to the class. Releases earlier storage first. The bytes past
    // the slots are the list's extra bytes. False, reported, when size is too
    // small, when a header class is asked for more than one object, or when
    // memory runs out.
    bool allocateWithoutInitialization(uint32_t instances, size_t size, void* externalStorage);

    // Destroys the object (when the list is constructed) and chains its slot
    // as freed. PE_NULL_POINTER for null; PE_INVALID_ARGUMENT, reported, for an address that is not
    // the start of an object of this list; PE_ALREADY_EXISTS when the slot is free already;
    // PE_UNSUPPORTED, reported, when the class is too small to record a freed slot.
    PResult freeObject(PBase* object);

    // The object in slot index; null when index is not below the count or the
    // slot is freed.
    PBase* getObject(uint32_t index) const;

    // Destroys every live object when the list is constructed, frees owned
    // storage and leaves the list without slots.
    void releaseStorage();

    uint32_t getClassSize() const { return m_classDescriptor->m_size; }
    uint8_t* getSlot(uint32_t index) const { return m_storage + size_t(index) * getClassSize(); }
    // Bytes of all slots: count x class size.
    size_t getSlotBytes() const { return size_t(m_count) * getClassSize(); }
    // Whether the address lies within the slots.
    bool containsAddress(const void* address) const;

    // The freed slots in ascending order: the first, and the one after a
    // freed slot; null at the end.
    uint8_t* getFirstFreedSlot() const;
    uint8_t* getNextFreedSlot(const uint8_t* freedSlot) const;

    PCluster* m_cluster;
    PClassDescriptor* m_classDescriptor;
    // The first object: storage + the class's m_offsetToBaseInAllocatedBlock.
    PBase* m_objects = nullptr;
    uint8_t* m_storage = nullptr;
    // Per-instance extra data (m_extraInstanceSize bytes per object) that the
    // file reader gives lists of such classes.
    uint8_t* m_extraArea = nullptr;
    uint32_t m_count = 0;
    // Slots that hold a live object: count minus freed slots.
    uint32_t m_liveCount = 0;
    // Storage bytes beyond the slots (data that the file stores after the
    // objects).
    size_t m_extraBytes = 0;
    // Indices of the lowest and the highest freed slot, or kNoSlot.
    uint32_t m_firstFreedSlot = kNoSlot;
    uint32_t m_lastFreedSlot = kNoSlot;
    // The storage was allocated by the list and is freed with it.
    bool m_ownsStorage = true;
    // The slots hold built objects that are destroyed when freed or released.
    bool m_constructed = true;
};

}  // namespace Plinth
