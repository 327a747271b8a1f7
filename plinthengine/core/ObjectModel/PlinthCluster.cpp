/*
 * A cluster owns instance lists and the object buffers their objects may live in.
 * setObjectBufferSize, allowed once, allocates one block with room for objects and for list
 * records fed to the record pool. allocateInstanceListWithSize takes a pool record and carves its
 * storage from the buffer; create then constructs each object. deleteObject frees objects and
 * drops emptied lists. Destruction deletes lists in three passes before the dynamic classes, and
 * absorb moves lists, buffers and dynamic classes from another cluster into this one.
 */
#include "ObjectModel/PlinthCluster.h"

#include <cstdint>
#include <initializer_list>
#include <new>

#include "ObjectModel/PlinthAssetReference.h"
#include "ObjectModel/PlinthClassDataMemberDynamic.h"
#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthClassDescriptorDynamic.h"
#include "ObjectModel/PlinthClassMember.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "ObjectModel/PlinthWorld.h"
#include "PlinthAlign.h"
#include "PlinthError.h"
#include "PlinthMemory.h"
#include "PlinthPrint.h"

namespace Plinth
{

namespace
{

constexpr const char* kUnit = "ObjectModel\\PlinthCluster";

// The buffer header must fit the bytes reserved before the object area.
static_assert(sizeof(PClusterObjectBuffer) <= PCluster::kObjectBufferHeaderSize);

// Dynamic classes and members that a file stores as objects: the other
// lists' objects may be of those classes, so they are deleted last.
bool HoldsClassesOrMembers(const PInstanceList& list)
{
    const PClassDescriptor* descriptor = list.m_classDescriptor;
    return descriptor == PClassDescriptorDynamic::GetClassDescriptor() ||
           descriptor == PClassDataMemberDynamic::GetClassDescriptor();
}

}  // namespace

// Pool items are sized and aligned for one PInstanceList, taken kInstanceListsPerBlock at a time.
PCluster::PCluster()
    : m_instanceListPool(sizeof(PInstanceList), kInstanceListsPerBlock, alignof(PInstanceList),
                         "PInstanceList")
{
}

PCluster::~PCluster()
{
    // The world is told first, so it counts no lists of a cluster being destroyed.
    if (m_world != nullptr)
    {
        m_world->removeCluster(this);
    }
    deleteAllInstanceLists();
    deleteDynamicClasses();
}

void PCluster::destroy(uint32_t flags)
{
    // Destroys in place. The memory is freed only with kClusterDestroyFree.
    this->~PCluster();
    if ((flags & kClusterDestroyFree) != 0)
    {
        Free(this);
    }
}

// Fails on a zero size, on a size below available, or on a second call. The block holds the
// header, then the object area rounded up to the record alignment, then the records. For example,
// size 100 and 8-byte records give a record offset of 104. Only available bytes of the area are
// handed out, so bytes between available and size stay unused.
PResult PCluster::setObjectBufferSize(size_t size, size_t available, uint32_t instanceListCount)
{
    constexpr const char* function = "Plinth::PCluster::setObjectBufferSize";
    if (size == 0)
    {
        PLINTH_REPORT_ERROR(kUnit, function, "Requested size for allocated buffer is 0 bytes");
        return PE_INVALID_ARGUMENT;
    }
    if (size < available)
    {
        PLINTH_REPORT_ERROR(kUnit, function,
                            "Requested size for allocated buffer (%zu bytes) is less than the "
                            "amount to be made available (%zu bytes)",
                            size, available);
        return PE_INVALID_ARGUMENT;
    }
    if (m_objectBuffers != nullptr)
    {
        PLINTH_REPORT_ERROR(kUnit, function,
                            "Unable to reallocate object buffer since it has already been "
                            "allocated.");
        return PE_SET_ONCE;
    }
    // The list records follow the object area, aligned for a record.
    const size_t recordSize = m_instanceListPool.getItemSize();
    const size_t recordBytes = size_t(instanceListCount) * recordSize;
    // Each part is bounded by half of SIZE_MAX, so the sum below does not wrap.
    const size_t maximum = SIZE_MAX / 2;
    void* block = nullptr;
    size_t recordOffset = 0;
    if (size <= maximum && recordBytes <= maximum)
    {
        recordOffset = AlignUp<size_t>(size, m_instanceListPool.getAlignment());
        block = AllocateAligned(kObjectBufferHeaderSize + recordOffset + recordBytes,
                                kObjectBufferAlignment);
    }
    if (block == nullptr)
    {
        PLINTH_REPORT_ERROR(kUnit, function, "Failed to allocate object buffer");
        return PE_OUT_OF_MEMORY;
    }
    PClusterObjectBuffer* buffer = static_cast<PClusterObjectBuffer*>(block);
    buffer->m_next = nullptr;
    buffer->m_objectArea = static_cast<uint8_t*>(block) + kObjectBufferHeaderSize;
    buffer->m_capacity = available;
    buffer->m_used = 0;
    m_objectBuffers = buffer;
    // A loaded file's lists then need no further allocation.
    m_instanceListPool.addItemsToFreeList(buffer->m_objectArea + recordOffset, instanceListCount);
    return PE_NO_ERROR;
}

// Bump allocation from the first buffer only; nothing is freed until all buffers go. For example,
// an area at 0x1000 with 10 bytes used and alignment 16 gives offset 16.
void* PCluster::allocateFromObjectBuffer(size_t size, size_t alignment)
{
    PClusterObjectBuffer* buffer = m_objectBuffers;
    if (buffer == nullptr)
    {
        return nullptr;
    }
    // Aligning the address rather than the offset also serves alignments
    // above the buffer's own 32.
    const uintptr_t area = reinterpret_cast<uintptr_t>(buffer->m_objectArea);
    const size_t offset =
        AlignUp<size_t>(area + buffer->m_used, alignment != 0 ? alignment : 1) - area;
    // Checked as two comparisons, so that offset plus size cannot wrap.
    if (offset > buffer->m_capacity || size > buffer->m_capacity - offset)
    {
        return nullptr;
    }
    buffer->m_used = offset + size;
    return buffer->m_objectArea + offset;
}

PInstanceList* PCluster::allocateInstanceListWithSize(size_t size, uint32_t instances,
                                                      PClassDescriptor* descriptor,
                                                      size_t extraBytes)
{
    // The size must cover instances times the class size; extraBytes are added past it.
    if (size == 0 || instances == 0 || descriptor == nullptr)
    {
        return nullptr;
    }
    if (descriptor->isAbstract())
    {
        Print(PRINT_WARNING, "Class '%s' is abstract and an instance list cannot be allocated\n",
              descriptor->getPrintableName());
        return nullptr;
    }
    const size_t required = size_t(instances) * descriptor->m_size;
    if (size < required)
    {
        Print(PRINT_WARNING,
              "Trying to allocate list of %u '%s' instances in %zu bytes when %zu bytes are "
              "required\n",
              instances, descriptor->getPrintableName(), size, required);
        return nullptr;
    }
    if (extraBytes > SIZE_MAX - size)
    {
        return nullptr;
    }
    // Settles the class's layout (its base offsets) before objects are placed.
    descriptor->getDefaultBuffer();

    void* record = m_instanceListPool.allocate();
    if (record == nullptr)
    {
        return nullptr;
    }
    PInstanceList* list = new (record) PInstanceList(descriptor, this);
    // The used count is remembered so that a failed list gives its buffer bytes back.
    const size_t usedBefore = m_objectBuffers != nullptr ? m_objectBuffers->m_used : 0;
    // A null storage, when the buffer is missing or full, is passed on to the list as it is.
    void* storage = allocateFromObjectBuffer(size + extraBytes, descriptor->m_alignment);
    if (!list->allocateWithoutInitialization(instances, size + extraBytes, storage))
    {
        if (storage != nullptr)
        {
            m_objectBuffers->m_used = usedBefore;
        }
        list->~PInstanceList();
        m_instanceListPool.free(record);
        return nullptr;
    }
    // The list joins the cluster and the world counts only once its storage is allocated.
    list->m_constructed = true;
    m_instanceLists.pushBack(list);
    addToWorldCounts(list);
    return list;
}

PInstanceList* PCluster::allocateInstanceList(uint32_t count, PClassDescriptor* descriptor,
                                              size_t extraBytes)
{
    if (count == 0 || descriptor == nullptr)
    {
        return nullptr;
    }
    // The size is exactly count times the class size.
    return allocateInstanceListWithSize(size_t(count) * descriptor->m_size, count, descriptor,
                                        extraBytes);
}

PBase* PCluster::create(uint32_t count, PClassDescriptor* descriptor, size_t extraBytes)
{
    if (descriptor == nullptr)
    {
        return nullptr;
    }
    if ((descriptor->m_descriptorFlags & PCLASS_FLAG_NO_DEFAULT_CONSTRUCTOR) != 0)
    {
        Print(PRINT_WARNING,
              "Class '%s' has no default constructor and cannot be allocated with "
              "PCluster::create()\n",
              descriptor->getPrintableName());
        return nullptr;
    }
    PInstanceList* list = allocateInstanceList(count, descriptor, extraBytes);
    if (list == nullptr)
    {
        return nullptr;
    }
    // Objects are constructed in order, each at its base within its slot.
    for (uint32_t index = 0; index < count; ++index)
    {
        if (descriptor->constructObject(descriptor->getBaseInBlock(list->getSlot(index))) ==
            nullptr)
        {
            // Only the objects built so far are destroyed with the list.
            list->m_count = index;
            list->m_liveCount = index;
            deleteInstanceList(list);
            return nullptr;
        }
    }
    return list->m_objects;
}

PInstanceList* PCluster::findInstanceList(const void* address) const
{
    // Linear search of every list; null when no list contains the address.
    for (auto* e = m_instanceLists.first(); e != m_instanceLists.end(); e = e->next())
    {
        if (e->get()->containsAddress(address))
        {
            return e->get();
        }
    }
    return nullptr;
}

bool PCluster::isInObjectBuffer(const void* address) const
{
    const uintptr_t at = reinterpret_cast<uintptr_t>(address);
    for (const PClusterObjectBuffer* buffer = m_objectBuffers; buffer != nullptr;
         buffer = buffer->m_next)
    {
        const uintptr_t area = reinterpret_cast<uintptr_t>(buffer->m_objectArea);
        // Only the used part of each buffer counts.
        if (at >= area && at - area < buffer->m_used)
        {
            return true;
        }
    }
    return false;
}

PTypedObject PCluster::createFromScript(PClassDescriptor* descriptor)
{
    PBase* object = descriptor != nullptr ? create(1, descriptor) : nullptr;
    return PTypedObject(object, descriptor);
}

PResult PCluster::deleteObject(PBase* object)
{
    PInstanceList* list = findInstanceList(object);
    if (list == nullptr)
    {
        return PE_NOT_FOUND;
    }
    const PResult result = list->freeObject(object);
    // Errors from freeObject are returned as they are, and a list with live objects stays.
    if (result != PE_NO_ERROR || list->m_liveCount != 0)
    {
        return result;
    }
    // An emptied list in an object buffer keeps its place: its storage cannot
    // be given back on its own.
    if (!list->m_classDescriptor->isDynamic() && isInObjectBuffer(list->m_storage))
    {
        return PE_NO_ERROR;
    }
    deleteInstanceList(list);
    return PE_NO_ERROR;
}

void PCluster::deleteInstancesOfType(const PClassDescriptor* descriptor)
{
    auto* e = m_instanceLists.first();
    while (e != m_instanceLists.end())
    {
        auto* next = e->next();
        // Only lists of exactly this class go; lists of derived classes stay.
        if (e->get()->m_classDescriptor == descriptor)
        {
            deleteInstanceList(e->get());
        }
        e = next;
    }
}

void PCluster::deleteInstanceList(PInstanceList* list)
{
    // The list is unlinked and taken off the world counts before it is destroyed and its record
    // goes back to the pool.
    list->unlink();
    removeFromWorldCounts(list);
    list->~PInstanceList();
    m_instanceListPool.free(list);
}

void PCluster::deleteAllInstanceLists()
{
    // Header objects first: destroying one walks its children by a
    // description that may lie in another list (a parameter buffer's
    // definitions), whichever order the file or the program made them in.
    enum Pass
    {
        HEADER_OBJECTS,
        OBJECTS,
        CLASSES_AND_MEMBERS,
    };
    for (const Pass pass : {HEADER_OBJECTS, OBJECTS, CLASSES_AND_MEMBERS})
    {
        auto* e = m_instanceLists.first();
        while (e != m_instanceLists.end())
        {
            auto* next = e->next();
            const PInstanceList& list = *e->get();
            const bool header =
                list.m_classDescriptor != nullptr &&
                (list.m_classDescriptor->m_descriptorFlags & PCLASS_FLAG_HEADER) != 0;
            // The first pass deletes header lists, the second every other list of ordinary
            // objects, and the last whatever remains, which is the class and member records.
            if (pass == CLASSES_AND_MEMBERS ||
                (!HoldsClassesOrMembers(list) && (pass == OBJECTS || header)))
            {
                deleteInstanceList(e->get());
            }
            e = next;
        }
    }
    // The pool is cleared before the buffers are freed, since records may lie in a buffer.
    m_instanceListPool.clear();
    freeObjectBuffers();
}

void PCluster::deleteAll()
{
    deleteAllInstanceLists();
}

void PCluster::freeObjectBuffers()
{
    while (m_objectBuffers != nullptr)
    {
        PClusterObjectBuffer* buffer = m_objectBuffers;
        m_objectBuffers = buffer->m_next;
        Free(buffer);
    }
}

void PCluster::absorb(PCluster* other)
{
    if (other == nullptr || other == this)
    {
        return;
    }
    // Item sizes always agree between clusters; a refusal is reported.
    m_instanceListPool.absorb(other->m_instanceListPool);
    while (!other->m_instanceLists.isEmpty())
    {
        PInstanceList* list = other->m_instanceLists.first()->get();
        other->removeFromWorldCounts(list);
        list->unlink();
        m_instanceLists.pushBack(list);
        addToWorldCounts(list);
        // Each moved list joins this cluster's world counts and takes this cluster as its owner,
        // and so do its asset references.
        list->m_cluster = this;
        reassignAssetReferences(list);
    }
    while (other->m_objectBuffers != nullptr)
    {
        PClusterObjectBuffer* buffer = other->m_objectBuffers;
        other->m_objectBuffers = buffer->m_next;
        // Buffers are prepended, so allocateFromObjectBuffer carves from the last one moved.
        buffer->m_next = m_objectBuffers;
        m_objectBuffers = buffer;
    }
    adoptDynamicClasses(other);
}

void PCluster::adoptDynamicClasses(PCluster* other)
{
    // Left in other, the classes would be deleted with other while the moved
    // lists still hold their objects. A name this cluster already has stays
    // listed twice (the first is found), so that every class keeps an owner.
    using NamespaceLink = PSimpleDoubleListElement<PNamespace>;
    auto* e = other->m_classes.first();
    while (e != other->m_classes.end())
    {
        auto* next = e->next();
        PClassDescriptor* descriptor = e->get();
        if (descriptor->isDynamic())
        {
            other->removeClass(descriptor);
            descriptor->m_namespace = this;
            m_classes.pushBack(descriptor);
            // This cluster is linked once into the global namespace's children, so its adopted
            // classes are reached from there.
            if (!static_cast<NamespaceLink*>(this)->isLinked())
            {
                GetGlobalNamespace()->m_childNamespaces.pushFront(this);
            }
        }
        e = next;
    }
}

void PCluster::addToWorldCounts(PInstanceList* list)
{
    if (m_world != nullptr)
    {
        m_world->addInstanceList(list);
    }
}

void PCluster::removeFromWorldCounts(PInstanceList* list)
{
    if (m_world != nullptr)
    {
        m_world->removeInstanceList(list);
    }
}

void PCluster::reassignAssetReferences(PInstanceList* list)
{
    // Only lists of asset reference classes are touched; each occupied object takes the list's
    // cluster as its owner.
    if (list == nullptr ||
        !list->m_classDescriptor->isTypeOf(PAssetReference::GetClassDescriptor()))
    {
        return;
    }
    for (uint32_t i = 0; i < list->m_count; ++i)
    {
        if (PBase* object = list->getObject(i))
        {
            static_cast<PAssetReference*>(object)->m_owningCluster = list->m_cluster;
        }
    }
}

PClassDescriptor* PCluster::GetClassDescriptor()
{
    return PRegisterClass<PCluster, PClassDescriptorAbstract, PBase>("PCluster", 16);
}

void PCluster::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    // The script binding attaches the callers.
    static PClassCallableMember s_create(descriptor, "create", 0, PMEMBER_LIST_METHODS);
    static PClassCallableMember s_deleteObject(descriptor, "deleteObject", 0, PMEMBER_LIST_METHODS);
    static PClassCallableMember s_deleteInstancesOfType(descriptor, "deleteInstancesOfType", 0,
                                                        PMEMBER_LIST_METHODS);
    static PClassCallableMember s_absorb(descriptor, "absorb", 0, PMEMBER_LIST_METHODS);
    descriptor->addToNamespace();
}

}  // namespace Plinth
