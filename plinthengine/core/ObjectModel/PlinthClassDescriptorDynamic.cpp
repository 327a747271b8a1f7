/*
 * Describes classes made at run time or loaded from a file. Each class lays its members out one
 * after another past its parent's size, and keeps three byte buffers (defaults, validation and
 * write mask) at least as large as the class. A loaded descriptor record is reset and its layout
 * rebuilt from the parent as its members add themselves again. It then joins its cluster's
 * namespace, replacing a dynamic class of the same name only when nothing still uses that class.
 * Construction, script access and loading fixes go to the parent, while class-valued members are
 * destructed or copied one by one. A descriptor of these records lists their stored fields and
 * fixes each loaded record in its cluster.
 */
#include "ObjectModel/PlinthClassDescriptorDynamic.h"

#include <cstring>
#include <new>

#include <lua5.2/lua.hpp>

#include "ObjectModel/PlinthCluster.h"
#include "ObjectModel/PlinthContainerDescriptors.h"
#include "ObjectModel/PlinthInstanceList.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "PlinthAlign.h"
#include "PlinthError.h"
#include "PlinthPrint.h"

namespace Plinth
{

namespace
{

constexpr const char* kUnit = "ObjectModel\\PlinthClassDescriptorDynamic";
// Function name under which every failure of fixAfterLoading is reported.
constexpr const char* kFixFunction = "Plinth::PClassDescriptorDynamic::FixInstancesAfterLoading";

// Parent chains and nested class values deeper than this are taken as
// circular: no sound class nests so deep.
constexpr int kMaximumNesting = 256;

// Classes are laid out in 31 bits, so that offsets and sizes stay positive.
constexpr uint64_t kMaximumClassSize = 0x7FFFFFFF;

// A fresh index from the global class counter, which only the construction of
// a descriptor advances.
uint32_t TakeClassIndex()
{
    // A descriptor of size 0 and alignment 1 with no members: it is built only for the index its
    // base constructor takes.
    struct PIndexTaker final : PClassDescriptorForType<PBase>
    {
        PIndexTaker() : PClassDescriptorForType<PBase>(nullptr, nullptr, 0, 1) {}
        void DeclareMembers() override {}
    };
    // The taker goes out of scope on return; only the index it took is kept.
    const PIndexTaker taker;
    return taker.m_classIndex;
}

// A pointer that a file resolved by name may denote any registered type, not
// only a class: it counts as a class when the type says it is one.
bool IsClassDescriptor(PClassDescriptor* descriptor)
{
    // The pointer is read as a PType first. Only a descriptor whose asClassDescriptor answers with
    // that same pointer counts, so any other registered type fails.
    return reinterpret_cast<PType*>(descriptor)->asClassDescriptor() == descriptor;
}

// True for a missing parent. A chain fails when it comes back to the descriptor, runs past
// kMaximumNesting links, or meets a link that is no class. A loop that does not pass through the
// descriptor is caught by the depth limit: the 257th ancestor fails.
bool HasSoundParentChain(const PClassDescriptor* descriptor)
{
    int depth = 0;
    for (PClassDescriptor* parent = descriptor->m_parent; parent != nullptr;
         parent = parent->m_parent)
    {
        if (parent == descriptor || ++depth > kMaximumNesting || !IsClassDescriptor(parent))
        {
            return false;
        }
    }
    return true;
}

// Whether holder keeps a value of target, or of a class derived from it,
// inside its objects (not through a pointer), at any depth.
bool ContainsByValue(const PClassDescriptor* holder, const PClassDescriptor* target, int depth)
{
    // Walks the holder and each of its parents, so inherited members count as held too.
    for (const PClassDescriptor* d = holder; d != nullptr; d = d->m_parent)
    {
        for (auto* e = d->m_dataMembers.first(); e != d->m_dataMembers.end(); e = e->next())
        {
            const auto* member = static_cast<const PClassDataMember*>(e->get());
            const PClassDescriptor* valueClass = member->getValueClass();
            // Non-class members and members held through a pointer add no nested object.
            if (valueClass == nullptr || member->isHeldThroughPointer())
            {
                continue;
            }
            // isTypeOf also matches classes derived from target. Past kMaximumNesting only the
            // direct check is made, so circular nesting ends the recursion.
            if (valueClass->isTypeOf(target) ||
                (depth < kMaximumNesting && ContainsByValue(valueClass, target, depth + 1)))
            {
                return true;
            }
        }
    }
    return false;
}

// Whether a class of the namespace (or of its children) derives directly from
// descriptor or has a member of its type.
bool IsReferencedIn(const PNamespace* ownerNamespace, const PClassDescriptor* descriptor)
{
    // Only direct derivation counts here. A member counts whether it is held by value or through a
    // pointer, because m_type is compared without looking at the flags.
    for (auto* e = ownerNamespace->m_classes.first(); e != ownerNamespace->m_classes.end();
         e = e->next())
    {
        const PClassDescriptor* other = e->get();
        // The descriptor's own members name it without keeping it alive.
        if (other == descriptor)
        {
            continue;
        }
        if (other->m_parent == descriptor)
        {
            return true;
        }
        for (auto* m = other->m_dataMembers.first(); m != other->m_dataMembers.end(); m = m->next())
        {
            if (static_cast<const PClassDataMember*>(m->get())->m_type == descriptor)
            {
                return true;
            }
        }
    }
    // Child namespaces are searched in depth, after all classes of this namespace.
    for (auto* e = ownerNamespace->m_childNamespaces.first();
         e != ownerNamespace->m_childNamespaces.end(); e = e->next())
    {
        if (IsReferencedIn(e->get(), descriptor))
        {
            return true;
        }
    }
    return false;
}

// A class can be replaced when deleting it leaves nothing pointing at it:
// static classes and loaded records are never deleted here.
bool CanReplace(PNamespace* ownerNamespace, PClassDescriptor* existing,
                PLiveInstanceQuery hasLiveInstances)
{
    // Static classes and records loaded as objects fail at once, whoever uses them.
    if (!existing->isDynamic() ||
        (existing->m_descriptorFlags & PClassDescriptorDynamic::kFlagLoadedAsObject) != 0)
    {
        return false;
    }
    if (IsReferencedIn(ownerNamespace, existing))
    {
        return false;
    }
    // Without a query, live objects are not looked for at all.
    return hasLiveInstances == nullptr || !hasLiveInstances(ownerNamespace, existing);
}

}  // namespace

// The namespace is taken to be a PCluster. A list counts when it still has live objects of
// descriptor or of a class derived from it.
bool PInternal::ClusterHasLiveInstances(PNamespace* ownerNamespace,
                                        const PClassDescriptor* descriptor)
{
    const auto* cluster = static_cast<const PCluster*>(ownerNamespace);
    for (auto* e = cluster->m_instanceLists.first(); e != cluster->m_instanceLists.end();
         e = e->next())
    {
        const PInstanceList* list = e->get();
        if (list->m_liveCount != 0 && list->m_classDescriptor->isTypeOf(descriptor))
        {
            return true;
        }
    }
    return false;
}

// Calls fix on each occupied slot below m_count, skipping those where getObject gives null. Every
// object is fixed even after a failure.
PResult PInternal::FixLoadedObjects(PInstanceList* instanceList, PLoadedObjectFix fix)
{
    PResult first = PE_NO_ERROR;
    for (uint32_t i = 0; i < instanceList->m_count; ++i)
    {
        if (PBase* object = instanceList->getObject(i))
        {
            const PResult result = fix(object, instanceList->m_cluster);
            // Keeps the first error: a later result only replaces PE_NO_ERROR.
            first = first != PE_NO_ERROR ? first : result;
        }
    }
    return first;
}

// Layouts

uint32_t PClassLayoutInterface::getPointerSize() const
{
    // The default layout answers with this process's pointer size and with each descriptor's own
    // size and alignment.
    return sizeof(void*);
}

uint32_t PClassLayoutInterface::getClassSize(const PClassDescriptor* descriptor) const
{
    return descriptor->m_size;
}

uint32_t PClassLayoutInterface::getClassAlignment(const PClassDescriptor* descriptor) const
{
    return descriptor->m_alignment;
}

PClassLayoutInterface* PClassLayoutInterface::getInstance()
{
    // One shared instance, built on first use.
    static PClassLayoutInterface s_instance;
    return &s_instance;
}

// Dynamic classes

PClassDescriptorDynamic::PClassDescriptorDynamic(PNamespace* ownerNamespace, const char* name,
                                                 PClassDescriptor* parent)
    : PClassDescriptor(ownerNamespace, nullptr, parent != nullptr ? parent->m_size : 0,
                       parent != nullptr ? parent->m_alignment : 1, parent,
                       parent != nullptr ? -int32_t(parent->m_size) : 0)
{
    // The own part follows the parent part: m_size starts at the parent's size, and
    // m_offsetFromParent (minus that size) reaches back from the own part to the parent.
    m_descriptorFlags |= PCLASS_FLAG_DYNAMIC;
    // m_actualSize is the unpadded end of the last member, where the next one is placed.
    m_actualSize = m_size;
    // On a null name or a failed copy, m_name keeps what the base constructor gave it.
    if (name != nullptr && m_nameAsString.set(name) == PE_NO_ERROR)
    {
        m_name = m_nameAsString.c_str();
    }
    // Base offsets come before the buffers. With no parent, m_size is 0 and resizeBuffers leaves
    // all three buffers null.
    computeBaseOffsets();
    resizeBuffers();
}

PClassDescriptorDynamic::~PClassDescriptorDynamic()
{
    // Owned records leave first, so that they do not relay the class out one
    // by one while it goes.
    auto* e = m_dataMembers.first();
    while (e != m_dataMembers.end())
    {
        // The next link is read before the member is unlinked and deleted.
        auto* next = e->next();
        PClassMember* member = e->get();
        // Owned names mark members that createDataMember made; the others are left to their
        // owners.
        if ((member->m_flags & PMEMBER_FLAG_OWNED_NAME) != 0)
        {
            e->unlink();
            delete member;
        }
        e = next;
    }
    m_name = nullptr;
}

// A pointer member takes the pointer size as both size and alignment. A value takes its type's
// size and alignment, or the layout's figures for a class value. For example, with m_actualSize 5
// and a 4-byte member aligned to 4, start is 8, end is 12, and m_size becomes 12. With a 4-byte
// parent, offset is 4: offsets count from the end of the parent part. On false nothing is changed.
bool PClassDescriptorDynamic::layOutMember(PType* type, uint32_t flags,
                                           const PClassLayoutInterface* layout, int32_t& offset)
{
    uint64_t size = 0;
    uint64_t alignment = 0;
    if ((flags & PMEMBER_FLAG_POINTER) != 0)
    {
        size = alignment = layout != nullptr ? layout->getPointerSize() : sizeof(void*);
    }
    else
    {
        size = type->m_size;
        alignment = type->m_alignment;
        const PClassDescriptor* valueClass = type->asClassDescriptor();
        if (layout != nullptr && valueClass != nullptr)
        {
            size = layout->getClassSize(valueClass);
            alignment = layout->getClassAlignment(valueClass);
        }
    }
    // A type reporting alignment 0 is placed as if its alignment were 1.
    alignment = alignment != 0 ? alignment : 1;
    const uint64_t start = AlignUp<uint64_t>(m_actualSize, alignment);
    const uint64_t end = start + size;
    const uint64_t classAlignment = alignment > m_alignment ? alignment : m_alignment;
    const uint64_t total = AlignUp<uint64_t>(end, classAlignment);
    // Both limits keep sizes and offsets within 31 bits, so the int32_t offset stays exact.
    if (total > kMaximumClassSize || classAlignment > kMaximumClassSize)
    {
        return false;
    }
    // The parent's size is taken from the same layout used for the member, so the offset matches
    // that layout.
    const uint64_t parentSize =
        m_parent == nullptr
            ? 0
            : (layout != nullptr ? layout->getClassSize(m_parent) : m_parent->m_size);
    m_actualSize = uint32_t(end);
    m_alignment = uint32_t(classAlignment);
    m_size = uint32_t(total);
    offset = int32_t(int64_t(start) - int64_t(parentSize));
    return true;
}

// Places every member again from the parent's size, in list order and with the default layout. A
// member that no longer fits keeps its old offset. m_alignment is not reset, so it keeps the
// largest alignment seen.
void PClassDescriptorDynamic::relayOut()
{
    m_actualSize = m_size = m_parent != nullptr ? m_parent->m_size : 0;
    uint16_t count = 0;
    for (auto* e = m_dataMembers.first(); e != m_dataMembers.end(); e = e->next())
    {
        auto* member = static_cast<PClassDataMember*>(e->get());
        layOutMember(member->m_type, member->m_flags, nullptr, member->m_offset);
        ++count;
    }
    // Equal counts tell addDataMember that the layout matches the member list.
    m_laidOutMemberCount = m_currentMemberCount = count;
}

// Grows each storage to m_size and zeroes the new bytes, keeping existing defaults. Storages are
// never shrunk, and a failed resize stops at that storage.
void PClassDescriptorDynamic::resizeBuffers()
{
    PArray<uint8_t, 1>* storages[] = {&m_defaultBufferStorage, &m_validationBufferStorage,
                                      &m_writeMaskBufferStorage};
    bool covered = true;
    for (PArray<uint8_t, 1>* storage : storages)
    {
        const uint32_t count = storage->getCount();
        if (count >= m_size)
        {
            continue;
        }
        if (storage->resizeWithPreserve(m_size) != PE_NO_ERROR)
        {
            covered = false;
            break;
        }
        std::memset(storage->getElements() + count, 0, m_size - count);
    }
    // Cleared whatever happens, so that the buffers are built again for the new size.
    m_descriptorFlags &= ~uint32_t(PCLASS_FLAG_BUFFERS_BUILT);
    if (m_size == 0 || !covered)
    {
        // Buffers smaller than the class would be written past their end.
        setDefaultBuffer(nullptr);
        setValidationBuffer(nullptr);
        setWriteMaskBuffer(nullptr);
        return;
    }
    setDefaultBuffer(m_defaultBufferStorage.getElements());
    setValidationBuffer(m_validationBufferStorage.getElements());
    setWriteMaskBuffer(m_writeMaskBufferStorage.getElements());
    // Called for its effect on the fresh buffers; the pointer it returns is not needed.
    getDefaultBuffer();
    // The defaults were just rebuilt, so the class pointer is stamped into them again.
    writeComponentType();
}

// Finds the nearest ancestor named "PComponent". If its m_componentType member is a pointer, this
// descriptor's address is written into that field of the default object.
void PClassDescriptorDynamic::writeComponentType()
{
    if (m_defaultBuffer == nullptr)
    {
        return;
    }
    const PClassDescriptor* component = m_parent;
    while (component != nullptr &&
           (component->m_name == nullptr || std::strcmp(component->m_name, "PComponent") != 0))
    {
        component = component->m_parent;
    }
    const PClassDataMember* member =
        component != nullptr ? component->findDataMember("m_componentType") : nullptr;
    if (member == nullptr || !member->isPointer())
    {
        return;
    }
    // The default object's base lies m_offsetToBaseInAllocatedBlock bytes into the buffer.
    auto* base = reinterpret_cast<PBase*>(m_defaultBuffer + m_offsetToBaseInAllocatedBlock);
    uint8_t* field = static_cast<uint8_t*>(member->getFieldAddress(base));
    // The whole pointer must lie within the class's m_size bytes of the buffer, or nothing is
    // written.
    if (field < m_defaultBuffer || field + sizeof(void*) > m_defaultBuffer + m_size)
    {
        return;
    }
    const PClassDescriptor* self = this;
    std::memcpy(field, &self, sizeof(self));
}

// Non-class types can always be held. A class value is refused when it is this class or derives
// from it, is abstract, has differing base offsets, or holds this class by value at any depth. Any
// of these would make the class contain itself or misplace the nested object.
bool PClassDescriptorDynamic::canHoldByValue(PType* type) const
{
    const PClassDescriptor* valueClass = type->asClassDescriptor();
    // A nested value is reached through its object, which for a dynamic class
    // over a parent with a size begins after the parent part: that part would
    // lie before the member, over the holder's own bytes.
    return valueClass == nullptr ||
           (!valueClass->isTypeOf(this) && !valueClass->isAbstract() &&
            valueClass->m_offsetToBase == valueClass->m_offsetToBaseInAllocatedBlock &&
            !ContainsByValue(valueClass, this, 0));
}

// Returns null for a null name or type, a name already used, a full member count, a value that
// cannot be held, or a member that does not fit. The member is placed by layOutMember before it
// exists. Its constructor must then link it into the class through addDataMember, with its name
// copied because of the owned-name flag.
PClassDataMemberDynamic* PClassDescriptorDynamic::createDataMember(
    const char* name, PType* type, uint32_t flags, const PClassLayoutInterface* layout)
{
    if (name == nullptr || type == nullptr || findDataMember(name) != nullptr ||
        m_currentMemberCount == UINT16_MAX)
    {
        return nullptr;
    }
    if ((flags & PMEMBER_FLAG_POINTER) == 0 && !canHoldByValue(type))
    {
        return nullptr;
    }
    int32_t offset = 0;
    if (!layOutMember(type, flags, layout, offset))
    {
        return nullptr;
    }
    auto* member =
        new PClassDataMemberDynamic(this, type, name, offset, flags | PMEMBER_FLAG_OWNED_NAME);
    // An unlinked member was refused by the class: it is deleted, and relayOut gives back the room
    // laid out for it.
    if (member == nullptr ||
        !static_cast<PSimpleDoubleListElement<PClassMember>*>(member)->isLinked())
    {
        delete member;
        relayOut();
        return nullptr;
    }
    return member;
}

// Copies the source's bytes where the validation byte is 0, up to the smaller of the two sizes.
// Bytes marked in the validation buffer keep this class's own defaults.
void PClassDescriptorDynamic::mergeDefaultValues(const uint8_t* source, uint32_t sourceSize)
{
    const uint8_t* validation = getValidationBuffer();
    if (source == nullptr || validation == nullptr || m_defaultBuffer == nullptr)
    {
        return;
    }
    const uint32_t count = sourceSize < m_size ? sourceSize : m_size;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (validation[i] == 0)
        {
            m_defaultBuffer[i] = source[i];
        }
    }
    // Copied bytes may hold the source's class pointer, so this class's own pointer is written
    // back.
    writeComponentType();
}

PResult PClassDescriptorDynamic::addDataMember(PClassDataMember* member, uint32_t byteSize)
{
    // Compared by address: a member with that name pointer is accepted without joining the class.
    if (member->m_name == PClassDataMemberDynamic::kDefaultInstanceName)
    {
        return PE_NO_ERROR;
    }
    // Disagreeing counts mean the layout no longer matches the member list, so it is rebuilt
    // before the new member joins.
    if (m_laidOutMemberCount != m_currentMemberCount)
    {
        relayOut();
    }
    const PResult result = PClassDescriptor::addDataMember(member, byteSize);
    if (result != PE_NO_ERROR)
    {
        // Gives back the room laid out for the refused member.
        relayOut();
        return result;
    }
    // The member's offset was laid out by its caller before this call; the counts now include it,
    // and the buffers grow to cover it.
    ++m_laidOutMemberCount;
    ++m_currentMemberCount;
    resizeBuffers();
    return PE_NO_ERROR;
}

void PClassDescriptorDynamic::removeDataMember(PClassDataMember* member)
{
    PClassDescriptor::removeDataMember(member);
    // The remaining members are packed again from the parent's size, so their offsets can change
    // and the buffers are rebuilt.
    relayOut();
    resizeBuffers();
}

// Lays out a member read from a file in the order it arrives. A member without a type is only
// warned about and skipped with success. A member that cannot be held or does not fit fails the
// load with PE_CORRUPT_DATA before it joins the class.
PResult PClassDescriptorDynamic::addLoadedMember(PClassDataMemberDynamic* member)
{
    PType* type = member->m_type;
    if (type == nullptr)
    {
        Print(PRINT_WARNING, "Dynamic member '%s' of class '%s' has no type and is left out\n",
              member->getPrintableName(), getPrintableName());
        return PE_NO_ERROR;
    }
    if ((member->m_flags & PMEMBER_FLAG_POINTER) == 0 && !canHoldByValue(type))
    {
        PLINTH_REPORT_ERROR(kUnit, "Plinth::PClassDataMemberDynamic::FixInstancesAfterLoading",
                            "Dynamic member '%s' of class '%s' would hold a value of type '%s', "
                            "which cannot be held by value there",
                            member->getPrintableName(), getPrintableName(),
                            type->getPrintableName());
        return PE_CORRUPT_DATA;
    }
    if (m_currentMemberCount == UINT16_MAX ||
        !layOutMember(type, member->m_flags, nullptr, member->m_offset))
    {
        PLINTH_REPORT_ERROR(kUnit, "Plinth::PClassDataMemberDynamic::FixInstancesAfterLoading",
                            "Dynamic member '%s' does not fit class '%s'",
                            member->getPrintableName(), getPrintableName());
        return PE_CORRUPT_DATA;
    }
    // A duplicate or unnamed member is reported and left out by the class.
    addDataMember(member, member->getByteSize());
    return PE_NO_ERROR;
}

void PClassDescriptorDynamic::resetLoadedState()
{
    // A loaded record carries the default object's links, which point into
    // the default buffer: they are made anew, not unlinked.
    new (static_cast<PRedBlackTreeNode*>(this)) PRedBlackTreeNode();
    m_key = PHashEntryConstKey();
    new (static_cast<PSimpleDoubleListElement<PClassDescriptor>*>(this))
        PSimpleDoubleListElement<PClassDescriptor>();
    new (&m_dataMembers) PSimpleDoubleList<PClassMember>();
    new (&m_methods) PSimpleDoubleList<PClassMember>();
    new (&m_functions) PSimpleDoubleList<PClassMember>();
    new (&m_otherMembers) PSimpleDoubleList<PClassMember>();
    new (&m_annotations) PSimpleDoubleList<PAnnotation>();
    m_namespace = nullptr;
    setDefaultBuffer(nullptr);
    setValidationBuffer(nullptr);
    setWriteMaskBuffer(nullptr);
    m_defaultObject = nullptr;
    // The flags are replaced outright. kFlagLoadedAsObject keeps CanReplace from ever deleting
    // this record.
    m_descriptorFlags = PCLASS_FLAG_DYNAMIC | kFlagLoadedAsObject;
    m_laidOutMemberCount = 0;
    m_currentMemberCount = 0;
}

// The order matters. The record is reset first, then the name and parent chain are checked, and
// the layout is set back to the parent's size. Next the stored buffers must cover that size, a
// fresh class index is taken and the buffers are rebuilt. Only then is an existing class replaced
// and this one added.
PResult PClassDescriptorDynamic::fixAfterLoading(PNamespace* ownerNamespace,
                                                 PLiveInstanceQuery hasLiveInstances)
{
    resetLoadedState();
    // m_name is taken from the loaded string; the stored pointer is not used.
    m_name = m_nameAsString.c_str();
    if (m_parent != nullptr && !HasSoundParentChain(this))
    {
        // The parent is dropped before the error is reported.
        m_parent = nullptr;
        PLINTH_REPORT_ERROR(kUnit, kFixFunction,
                            "Dynamic class '%s' was loaded with a parent that is no class",
                            getPrintableName());
        return PE_CORRUPT_DATA;
    }
    // Nothing of the stored layout is taken: members add themselves again.
    m_actualSize = m_size = m_parent != nullptr ? m_parent->m_size : 0;
    // A parent reporting alignment 0 gives alignment 1, as in layOutMember.
    m_alignment = m_parent != nullptr && m_parent->m_alignment != 0 ? m_parent->m_alignment : 1;
    m_offsetFromParent = m_parent != nullptr ? -int32_t(m_parent->m_size) : 0;
    computeBaseOffsets();
    if (m_name == nullptr)
    {
        PLINTH_REPORT_ERROR(kUnit, kFixFunction, "A dynamic class was loaded without a name");
        return PE_CORRUPT_DATA;
    }
    // Each stored buffer must cover the parent part. For example, a 16-byte parent with an 8-byte
    // stored default buffer fails.
    const uint32_t storageSizes[] = {m_defaultBufferStorage.getCount(),
                                     m_validationBufferStorage.getCount(),
                                     m_writeMaskBufferStorage.getCount()};
    for (uint32_t storageSize : storageSizes)
    {
        if (storageSize < m_size)
        {
            PLINTH_REPORT_ERROR(kUnit, kFixFunction,
                                "Dynamic class '%s' was loaded with a buffer of %u bytes, "
                                "smaller than the class (%u bytes)",
                                m_name, storageSize, m_size);
            return PE_CORRUPT_DATA;
        }
    }
    // A stored class index is not reused: a fresh one is taken.
    m_classIndex = TakeClassIndex();
    resizeBuffers();
    PClassDescriptor* existing =
        ownerNamespace != nullptr ? ownerNamespace->findClass(m_name) : nullptr;
    if (existing != nullptr)
    {
        // Deleting a static class, or one that objects or other classes still
        // use, would leave them pointing at freed memory.
        if (!CanReplace(ownerNamespace, existing, hasLiveInstances))
        {
            PLINTH_REPORT_ERROR(kUnit, kFixFunction,
                                "A class named \"%s\" already exists and is still in use; the "
                                "loaded dynamic class is not added",
                                m_name);
            return PE_ALREADY_EXISTS;
        }
        // The old defaults are merged in before the old class is deleted, since its buffer goes
        // with it.
        mergeDefaultValues(existing->getDefaultBuffer(), existing->m_size);
        delete existing;
    }
    m_namespace = ownerNamespace;
    addToNamespace();
    return PE_NO_ERROR;
}

bool PClassDescriptorDynamic::endianSwap(void* object, bool forward) const
{
    // The object pointer is the allocated block; members are swapped from the base at
    // m_offsetToBase. Always reports success.
    endianSwapMembers(reinterpret_cast<PBase*>(static_cast<uint8_t*>(object) + m_offsetToBase),
                      forward);
    return true;
}

void PClassDescriptorDynamic::getValueFromScriptContext(lua_State* state, void* destination) const
{
    if (m_parent == nullptr)
    {
        // Without a parent, nothing is read.
        return;
    }
    // The parent takes a copy, so that both parts come from the same value.
    lua_checkstack(state, 1);
    // The duplicate is what the parent reads from; the original is then checked as a Plinth
    // object.
    lua_pushvalue(state, -1);
    m_parent->getValueFromScriptContext(state,
                                        static_cast<uint8_t*>(destination) + m_offsetFromParent);
    const PScripting::PScriptObject* found = PScripting::CheckPlinthObject(state, -1);
    const PScripting::PScriptObject source =
        found != nullptr ? *found : PScripting::PScriptObject{nullptr, nullptr};
    PScripting::GetObjectPointer(state, nullptr);
    PBase* target = reinterpret_cast<PBase*>(static_cast<uint8_t*>(destination) + m_offsetToBase);
    // Nothing more is copied when the value is no object, is the target itself, has no class, or
    // is not of this class or one derived from it.
    if (source.m_object == nullptr || source.m_object == target ||
        source.m_classDescriptor == nullptr || !source.m_classDescriptor->isTypeOf(this))
    {
        return;
    }
    // Member by member: a byte copy would share the heap storage of class
    // values (strings above all) between the two objects.
    for (auto* e = m_dataMembers.first(); e != m_dataMembers.end(); e = e->next())
    {
        const auto* member = static_cast<const PClassDataMember*>(e->get());
        if (member->getValueClass() != nullptr)
        {
            // A class value is pushed from the source and read back into the target through the
            // member's own script conversion.
            member->putValueToScriptContext(state, source.m_object);
            member->getValueFromScriptContext(state, target);
        }
        else
        {
            // Other members are plain bytes and are copied directly.
            std::memcpy(member->getFieldAddress(target), member->getFieldAddress(source.m_object),
                        member->getByteSize());
        }
    }
}

// source is the allocated block; the pushed object is its base. A null source pushes nil.
void PClassDescriptorDynamic::putValueToScriptContext(lua_State* state, const void* source) const
{
    const auto* base =
        source != nullptr
            ? reinterpret_cast<const PBase*>(static_cast<const uint8_t*>(source) + m_offsetToBase)
            : nullptr;
    PScripting::PushObjectOrNil(state, base, this);
}

void PClassDescriptorDynamic::getPointerFromScriptContext(lua_State* state, void* destination) const
{
    // Turns the script object's base back into its block address; a null base writes a null
    // pointer.
    PBase* base = PScripting::GetObjectPointer(state, this);
    *static_cast<uint8_t**>(destination) =
        base != nullptr ? reinterpret_cast<uint8_t*>(base) - m_offsetToBase : nullptr;
}

void PClassDescriptorDynamic::putPointerToScriptContext(lua_State* state, const void* source) const
{
    // The stored pointer is pushed as a value, so a null pointer gives nil.
    putValueToScriptContext(state, *static_cast<const void* const*>(source));
}

bool PClassDescriptorDynamic::construct(void* block)
{
    // Only the parent part is constructed; the class's own bytes are left as they are. Without a
    // parent, construction fails.
    return m_parent != nullptr && m_parent->construct(block);
}

bool PClassDescriptorDynamic::destruct(PBase* base)
{
    // Each class-valued member is destructed at its base (field address plus the value class's
    // offset to base) before the parent part.
    for (auto* e = m_dataMembers.first(); e != m_dataMembers.end(); e = e->next())
    {
        const auto* member = static_cast<const PClassDataMember*>(e->get());
        PClassDescriptor* valueClass = member->getValueClass();
        if (valueClass != nullptr)
        {
            valueClass->destruct(reinterpret_cast<PBase*>(
                static_cast<uint8_t*>(member->getFieldAddress(base)) + valueClass->m_offsetToBase));
        }
    }
    return m_parent == nullptr || m_parent->destruct(base);
}

void PClassDescriptorDynamic::DeclareMembers()
{
    // Dynamic classes declare no members of their own here; only the parent is made to declare.
    if (m_parent != nullptr)
    {
        m_parent->declare();
    }
}

int PClassDescriptorDynamic::pushInstancesToScriptContext(void* object, lua_State* state,
                                                          const char* className)
{
    // Forwarded to the parent; without one, nothing is pushed and 0 is returned.
    return m_parent != nullptr ? m_parent->pushInstancesToScriptContext(object, state, className)
                               : 0;
}

PResult PClassDescriptorDynamic::FixInstancesAfterLoading(PInstanceList* instanceList)
{
    // Forwarded to the parent; without one, there is nothing to fix and success is returned.
    return m_parent != nullptr ? m_parent->FixInstancesAfterLoading(instanceList) : PE_NO_ERROR;
}

// The descriptor of dynamic class descriptors

namespace
{

// Describes the descriptor records themselves, so that a file can store dynamic classes as objects
// of this class.
class PClassDescriptorForClassDescriptorDynamic final
    : public PClassDescriptorWithoutDefaultConstructor<PClassDescriptorDynamic>
{
public:
    using PClassDescriptorWithoutDefaultConstructor<
        PClassDescriptorDynamic>::PClassDescriptorWithoutDefaultConstructor;

    // The default object: a class without name whose parent is PBase.
    bool construct(void* block) override
    {
        new (block) PClassDescriptorDynamic(nullptr, nullptr, PBase::GetClassDescriptor());
        return true;
    }

    void DeclareMembers() override
    {
        using Dynamic = PClassDescriptorDynamic;
        // These are the fields a file keeps. m_alignment, the layout of members and the links are
        // not among them: fixAfterLoading derives them again, and it also overwrites the stored
        // m_size.
        PTypeRegistry::getInstance().registerType(this);
        static PClassDataMember s_size(this, PGetType<uint32_t>(), "m_size",
                                       PLINTH_OFFSET_OF(Dynamic, m_size), 0);
        static PClassDataMember s_parent(this, PClassDescriptor::GetClassDescriptor(), "m_parent",
                                         PLINTH_OFFSET_OF(Dynamic, m_parent), PMEMBER_FLAG_POINTER);
        static PClassDataMember s_offsetFromParent(this, PGetType<int32_t>(), "m_offsetFromParent",
                                                   PLINTH_OFFSET_OF(Dynamic, m_offsetFromParent),
                                                   0);
        static PClassDataMember s_offsetToBase(this, PGetType<int32_t>(), "m_offsetToBase",
                                               PLINTH_OFFSET_OF(Dynamic, m_offsetToBase), 0);
        static PClassDataMember s_offsetToBaseInAllocatedBlock(
            this, PGetType<int32_t>(), "m_offsetToBaseInAllocatedBlock",
            PLINTH_OFFSET_OF(Dynamic, m_offsetToBaseInAllocatedBlock), 0);
        static PClassDataMember s_currentMemberCount(
            this, PGetType<uint16_t>(), "m_currentMemberCount",
            PLINTH_OFFSET_OF(Dynamic, m_currentMemberCount), 0);
        static PClassDataMember s_actualSize(this, PGetType<uint32_t>(), "m_actualSize",
                                             PLINTH_OFFSET_OF(Dynamic, m_actualSize), 0);
        static PClassDataMemberPlinthArray<uint8_t, 1> s_defaultBufferStorage(
            this, "m_defaultBufferStorage", PLINTH_OFFSET_OF(Dynamic, m_defaultBufferStorage), 0,
            "PArray<PUInt8>");
        static PClassDataMemberPlinthArray<uint8_t, 1> s_validationBufferStorage(
            this, "m_validationBufferStorage", PLINTH_OFFSET_OF(Dynamic, m_validationBufferStorage),
            0, "PArray<PUInt8>");
        static PClassDataMemberPlinthArray<uint8_t, 1> s_writeMaskBufferStorage(
            this, "m_writeMaskBufferStorage", PLINTH_OFFSET_OF(Dynamic, m_writeMaskBufferStorage),
            0, "PArray<PUInt8>");
        static PClassDataMember s_nameAsString(this, PGetType<PString>(), "m_nameAsString",
                                               PLINTH_OFFSET_OF(Dynamic, m_nameAsString), 0);
        addToNamespace();
    }

    // Every live record of the list is fixed in the namespace of its cluster.
    PResult FixInstancesAfterLoading(PInstanceList* instanceList) override
    {
        return PInternal::FixLoadedObjects(
            instanceList,
            [](PBase* object, PNamespace* cluster)
            {
                // Each record is reached from its base through PFromBase. The cluster's own lists
                // answer whether an older class still has live objects.
                return PFromBase<PClassDescriptorDynamic>(object)->fixAfterLoading(
                    cluster, PInternal::ClusterHasLiveInstances);
            });
    }

    bool destruct(PBase* base) override
    {
        auto* record = PFromBase<PClassDescriptorDynamic>(base);
        // Dynamic classes never join the type registry: a record that looks
        // registered still holds the stored links of a load that ended before
        // its fix.
        if (static_cast<PRedBlackTreeNode*>(record)->isLinked())
        {
            record->resetLoadedState();
        }
        record->~PClassDescriptorDynamic();
        return true;
    }
};

}  // namespace

PClassDescriptor* PClassDescriptorDynamic::GetClassDescriptor()
{
    // Registered once, on first call, with PClassDescriptor's descriptor as the parent class.
    static PClassRegistration<PClassDescriptorDynamic, PClassDescriptorForClassDescriptorDynamic>
        s_registration("PClassDescriptorDynamic", PClassDescriptor::GetClassDescriptor(),
                       static_cast<PClassDescriptor*>(nullptr));
    return &s_registration.m_descriptor;
}

void RegisterDynamicClassDescriptors()
{
    // Builds both descriptors, the member records' first, so that files can name them.
    PClassDataMemberDynamic::GetClassDescriptor();
    PClassDescriptorDynamic::GetClassDescriptor();
}

}  // namespace Plinth
