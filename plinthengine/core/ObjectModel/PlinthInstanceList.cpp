/*
 * A contiguous array of slots for one class, with storage that is either allocated here or
 * supplied by the caller. Objects freed one at a time are recorded by slot index in a freed chain.
 * Each freed slot's first four bytes hold the next index, the chain stays in ascending order, and
 * the first and last indexes are kept. getObject, releaseStorage and the cluster iterator walk
 * that chain in step with slot order, so the ordering must hold. m_liveCount is the number of
 * slots not freed.
 */
#include "ObjectModel/PlinthInstanceList.h"

#include <cstring>

#include "ObjectModel/PlinthClassDescriptor.h"
#include "PlinthError.h"
#include "PlinthMemory.h"

namespace Plinth
{

namespace
{

constexpr const char* kUnit = "ObjectModel\\PlinthInstanceList";

// Slots are aligned to their class only, so links are copied.
uint32_t ReadFreedLink(const uint8_t* freedSlot)
{
    uint32_t next;
    std::memcpy(&next, freedSlot, sizeof(next));
    return next;
}

void WriteFreedLink(uint8_t* freedSlot, uint32_t next)
{
    std::memcpy(freedSlot, &next, sizeof(next));
}

}  // namespace

PInstanceList::PInstanceList(PClassDescriptor* descriptor, PCluster* cluster)
    : m_cluster(cluster), m_classDescriptor(descriptor)
{
}

PInstanceList::~PInstanceList()
{
    releaseStorage();
}

bool PInstanceList::containsAddress(const void* address) const
{
    const uintptr_t at = reinterpret_cast<uintptr_t>(address);
    const uintptr_t start = reinterpret_cast<uintptr_t>(m_storage);
    // Comparing as integers gives false for null storage and for addresses below the start,
    // without forming a pointer out of range.
    return m_storage != nullptr && at >= start && at - start < getSlotBytes();
}

uint8_t* PInstanceList::getFirstFreedSlot() const
{
    // kNoSlot marks an empty chain and the chain's end.
    return m_firstFreedSlot != kNoSlot ? getSlot(m_firstFreedSlot) : nullptr;
}

uint8_t* PInstanceList::getNextFreedSlot(const uint8_t* freedSlot) const
{
    const uint32_t next = ReadFreedLink(freedSlot);
    return next != kNoSlot ? getSlot(next) : nullptr;
}

bool PInstanceList::allocateWithoutInitialization(uint32_t instances, size_t size,
                                                  void* externalStorage)
{
    constexpr const char* function = "Plinth::PInstanceList::allocateWithoutInitialization";
    const uint32_t classSize = getClassSize();
    // For example, 10 instances of 24 bytes need 240. A size of 256 is accepted and leaves 16
    // extra bytes.
    const size_t required = size_t(instances) * classSize;
    if (size < required)
    {
        PLINTH_REPORT_ERROR(kUnit, function,
                            "Unable to allocate instance list space since specified size of %zu "
                            "bytes is insufficient for %u instances of %u bytes each (of the "
                            "'%s' class)",
                            size, instances, classSize, m_classDescriptor->getPrintableName());
        return false;
    }
    if (instances >= 2 && (m_classDescriptor->m_descriptorFlags & PCLASS_FLAG_HEADER) != 0)
    {
        PLINTH_REPORT_ERROR(kUnit, function,
                            "Unable to allocate instance list space since the specified class is "
                            "a header class ('%s') and %u instances have been required. A "
                            "maximum of 1 header class can be allocated in an instance list.",
                            m_classDescriptor->getPrintableName(), instances);
        return false;
    }
    void* storage = externalStorage;
    // With no external storage and a size of zero, the storage stays null.
    if (externalStorage == nullptr && size > 0)
    {
        const uint32_t alignment = m_classDescriptor->m_alignment;
        storage = AllocateAligned(size, alignment != 0 ? alignment : 1);
        if (storage == nullptr)
        {
            PLINTH_REPORT_ERROR(kUnit, function, "Unable to allocate memory for instance list");
            return false;
        }
    }
    // Old storage is only released after the new storage is secured, so a failure above leaves the
    // list unchanged. Releasing also resets the freed chain and the counts.
    releaseStorage();
    m_storage = static_cast<uint8_t*>(storage);
    m_count = instances;
    m_liveCount = instances;
    // Caller-supplied storage is never freed by this list.
    m_ownsStorage = externalStorage == nullptr;
    m_extraBytes = size - required;
    m_objects = m_storage != nullptr ? m_classDescriptor->getBaseInBlock(m_storage) : nullptr;
    return true;
}

PResult PInstanceList::freeObject(PBase* object)
{
    constexpr const char* function = "Plinth::PInstanceList::freeObject";
    if (object == nullptr)
    {
        return PE_NULL_POINTER;
    }
    // Addresses are compared as integers: the object may lie anywhere.
    const uint32_t classSize = getClassSize();
    const uintptr_t start = reinterpret_cast<uintptr_t>(m_storage);
    // Subtracting the offset to the base turns the object address back into its slot's start.
    const uintptr_t slotAddress = reinterpret_cast<uintptr_t>(object) -
                                  uintptr_t(m_classDescriptor->m_offsetToBaseInAllocatedBlock);
    if (m_storage == nullptr || slotAddress < start || slotAddress - start >= getSlotBytes())
    {
        PLINTH_REPORT_ERROR(kUnit, function,
                            "Object to be freed (0x%p) is not within the bounds of the objects in "
                            "this instance list (0x%p - 0x%p)",
                            static_cast<void*>(object), static_cast<void*>(m_storage),
                            static_cast<void*>(m_storage + getSlotBytes()));
        return PE_INVALID_ARGUMENT;
    }
    // An address inside a slot would chain a link into the middle of an
    // object and make iteration skip or visit the wrong slots.
    if ((slotAddress - start) % classSize != 0)
    {
        PLINTH_REPORT_ERROR(kUnit, function,
                            "Object to be freed (0x%p) does not begin a slot of this instance "
                            "list (0x%p - 0x%p, %u bytes per object)",
                            static_cast<void*>(object), static_cast<void*>(m_storage),
                            static_cast<void*>(m_storage + getSlotBytes()), classSize);
        return PE_INVALID_ARGUMENT;
    }
    // A freed slot must hold a four-byte index.
    if (classSize < kFreedLinkSize)
    {
        PLINTH_REPORT_ERROR(kUnit, function,
                            "Unable to free a single object of the '%s' class since its objects "
                            "(%u bytes) are too small to record a freed slot",
                            m_classDescriptor->getPrintableName(), classSize);
        return PE_UNSUPPORTED;
    }
    // For example, a slot 72 bytes from the start with a 24-byte class is index 3.
    const uint32_t index = uint32_t((slotAddress - start) / classSize);

    // The freed slots around the slot; a slot above every freed one (objects
    // freed in address order) goes to the end without a walk.
    uint32_t previous = kNoSlot;
    uint32_t next = m_firstFreedSlot;
    // Freeing a slot above the highest freed one appends it directly. For example, with chain 2→7,
    // freeing 9 links 7→9 without a walk.
    if (m_lastFreedSlot != kNoSlot && index > m_lastFreedSlot)
    {
        previous = m_lastFreedSlot;
        next = kNoSlot;
    }
    // The walk stops at the first freed index above this one. For example, with chain 2→7, freeing
    // 5 gives previous 2 and next 7, making the chain 2→5→7. Meeting the index itself reports a
    // duplicate before anything is destroyed, so an object is never destructed twice.
    while (next != kNoSlot && next <= index)
    {
        if (next == index)
        {
            return PE_ALREADY_EXISTS;
        }
        previous = next;
        next = ReadFreedLink(getSlot(next));
    }

    uint8_t* slot = getSlot(index);
    if (m_constructed)
    {
        // The destructor runs before the link is written, because the link overwrites the object's
        // first bytes.
        m_classDescriptor->destruct(object);
    }
    WriteFreedLink(slot, next);
    if (previous == kNoSlot)
    {
        m_firstFreedSlot = index;
    }
    else
    {
        WriteFreedLink(getSlot(previous), index);
    }
    // Only a slot placed at the chain's end becomes the new last freed slot.
    if (next == kNoSlot)
    {
        m_lastFreedSlot = index;
    }
    --m_liveCount;
    return PE_NO_ERROR;
}

PBase* PInstanceList::getObject(uint32_t index) const
{
    if (index >= m_count)
    {
        return nullptr;
    }
    // The chain ascends, so the walk ends as soon as it passes the index.
    for (uint32_t freed = m_firstFreedSlot; freed != kNoSlot && freed <= index;
         freed = ReadFreedLink(getSlot(freed)))
    {
        if (freed == index)
        {
            return nullptr;
        }
    }
    return m_classDescriptor->getBaseInBlock(getSlot(index));
}

void PInstanceList::releaseStorage()
{
    if (m_constructed && m_storage != nullptr)
    {
        // Walking the sorted chain alongside the indexes destructs exactly the live slots, in a
        // single pass.
        uint32_t nextFreed = m_firstFreedSlot;
        for (uint32_t index = 0; index < m_count; ++index)
        {
            uint8_t* slot = getSlot(index);
            if (index == nextFreed)
            {
                nextFreed = ReadFreedLink(slot);
                continue;
            }
            m_classDescriptor->destruct(m_classDescriptor->getBaseInBlock(slot));
        }
    }
    if (m_ownsStorage)
    {
        Free(m_storage);
    }
    m_storage = nullptr;
    m_objects = nullptr;
    m_extraArea = nullptr;
    m_count = 0;
    m_liveCount = 0;
    m_firstFreedSlot = kNoSlot;
    m_lastFreedSlot = kNoSlot;
}

}  // namespace Plinth
