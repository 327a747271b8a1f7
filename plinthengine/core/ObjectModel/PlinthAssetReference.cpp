/*
 * Keeps a process-wide, case-blind registry of named asset references and resolves imports of
 * assets by name. Each PAssetReference is itself a red-black tree node keyed by (hash, name),
 * inserted under the registry lock when registerAsset runs after loading and erased by its
 * destructor. An import gathers the pointer slots that the loader hands to ResolveSlot as a
 * two-byte index into the file's import list, which WriteIndex produces when saving. A later
 * resolve call fills every gathered slot with the found asset, or with the target class's default
 * object as a fallback. The registry lock must be set up with InitializeRegistryLock before it is
 * used.
 */
#include "ObjectModel/PlinthAssetReference.h"

#include <cstring>
#include <new>

#include "OS/PlinthMutex.h"
#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthContainerDescriptors.h"
#include "ObjectModel/PlinthInstanceList.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "ObjectModel/PlinthTypedObject.h"
#include "PlinthError.h"
#include "PlinthPrint.h"

namespace Plinth
{

namespace
{

constexpr const char* kUnit = "PlinthAssetReference";

// The registry: one tree of entries and the lock that guards it, with a flag that tracks whether
// that lock was set up.
struct AssetRegistry
{
    PRedBlackTree m_tree;
    PMutex m_lock;
    bool m_lockExists = false;

    // Runs when the function-local static in GetRegistry is destroyed at program exit.
    ~AssetRegistry()
    {
        // References that outlive the registry find themselves unregistered.
        while (PRedBlackTreeNode* root = m_tree.getRoot())
        {
            // The name is cleared before the node leaves the tree, and the loop takes the root
            // each time until the tree is empty.
            static_cast<PAssetRegistryEntry*>(root)->m_registeredName = nullptr;
            m_tree.erase(root);
        }
    }
};

AssetRegistry& GetRegistry()
{
    // Built on first use, so the registry exists before any reference registers or unregisters.
    static AssetRegistry s_registry;
    return s_registry;
}

// Byte-wise comparison with the letters A to Z folded to lower case, as the
// C library's case-blind comparison does in the "C" locale.
int CompareWithoutCase(const char* left, const char* right)
{
    // Stops at the first differing byte or at the shared terminator. Bytes outside A to Z,
    // including those of multibyte characters, are compared unchanged.
    for (;; ++left, ++right)
    {
        unsigned char l = static_cast<unsigned char>(*left);
        unsigned char r = static_cast<unsigned char>(*right);
        l = l >= 'A' && l <= 'Z' ? uint8_t(l + ('a' - 'A')) : l;
        r = r >= 'A' && r <= 'Z' ? uint8_t(r + ('a' - 'A')) : r;
        // With "Ab" and "aC", the first bytes fold equal, then 'b' against 'c' gives -1.
        if (l != r || l == 0)
        {
            return int(l) - int(r);
        }
    }
}

// Orders the pair (hash, name) against a registered entry.
int CompareEntry(uint32_t hash, const char* name, const PRedBlackTreeNode* node)
{
    const PAssetRegistryEntry* entry = static_cast<const PAssetRegistryEntry*>(node);
    // Hashes order the tree first, so entries are not sorted by name. The name decides only
    // between equal hashes.
    if (hash != entry->m_hash)
    {
        return hash < entry->m_hash ? -1 : 1;
    }
    return CompareWithoutCase(name, entry->m_registeredName);
}

const char* PrintableText(const char* text)
{
    // Stands in an empty text for a null one so it can be printed with %s.
    return text != nullptr ? text : "";
}

const char* PrintableClassName(const PClassDescriptor* descriptor)
{
    // Names an unknown class when the descriptor is null, as when a found asset has no
    // m_assetType.
    return descriptor != nullptr ? descriptor->getPrintableName() : "UNKNOWN";
}

// The run-time type of a reference's asset: its m_assetType when set.
class PAssetTypeOfReference final : public PIClassDataMemberDynamicType
{
public:
    using PIClassDataMemberDynamicType::PIClassDataMemberDynamicType;

    PType* getType(const void* field) const override
    {
        // The field lies m_offset bytes into its reference, so stepping back by that offset
        // reaches the reference.
        const auto* reference = reinterpret_cast<const PAssetReference*>(
            static_cast<const uint8_t*>(field) - m_member->m_offset);
        // Falls back to the member's declared type when the reference records no asset type.
        return reference->m_assetType != nullptr ? reference->m_assetType : m_member->m_type;
    }
};

}  // namespace

// The descriptor family of PAssetReference: registered without a default
// constructor, yet its default object is an unregistered reference whose
// registry words are zero. Loaded references take those words from it, so a
// reference whose load failed before its post-load hook never unlinks garbage.
template <class T>
class PAssetReferenceClassDescriptor final : public PClassDescriptorWithoutDefaultConstructor<T>
{
public:
    using PClassDescriptorWithoutDefaultConstructor<T>::PClassDescriptorWithoutDefaultConstructor;

    bool construct(void* block) override
    {
        T* reference = new (block) T();
        // Zeroes only the tree-node base part, after T's constructor has run, and leaves the rest
        // of the reference as constructed.
        std::memset(static_cast<void*>(static_cast<PRedBlackTreeNode*>(reference)), 0,
                    sizeof(PRedBlackTreeNode));
        return true;
    }
    PResult FixInstancesAfterLoading(PInstanceList* instanceList) override
    {
        // Hands loaded lists to the class's own hook, which registers each reference.
        return T::FixInstancesAfterLoading(instanceList);
    }
};

// PAssetReference

PAssetReference::~PAssetReference()
{
    // An unregistered reference is not in the tree, so the registry and its lock are left alone.
    if (isRegistered())
    {
        AssetRegistry& registry = GetRegistry();
        PScopedLock lock(&registry.m_lock);
        registry.m_tree.erase(this);
        m_registeredName = nullptr;
    }
}

uint32_t PAssetReference::ComputeHash(const char* name)
{
    // A null name hashes to the seed alone.
    uint32_t hash = 1973;
    if (name == nullptr)
    {
        return hash;
    }
    const unsigned char* at = reinterpret_cast<const unsigned char*>(name);
    while (*at != 0)
    {
        const unsigned char lead = *at++;
        uint32_t length = 1;
        uint32_t codePoint = lead;
        // Each lead byte is read as a UTF-8 style lead up to six bytes long, and its payload bits
        // start the code point. A byte below 0xC0 counts as one character by itself.
        if (lead >= 0xFC)
        {
            length = 6;
            codePoint = lead & 0x01;
        }
        else if (lead >= 0xF8)
        {
            length = 5;
            codePoint = lead & 0x03;
        }
        else if (lead >= 0xF0)
        {
            length = 4;
            codePoint = lead & 0x07;
        }
        else if (lead >= 0xE0)
        {
            length = 3;
            codePoint = lead & 0x0F;
        }
        else if (lead >= 0xC0)
        {
            length = 2;
            codePoint = lead & 0x1F;
        }
        for (uint32_t i = 1; i < length; ++i)
        {
            // A sequence cut short by the terminator ends the hash without adding that partial
            // character.
            if (*at == 0)
            {
                return hash;
            }
            codePoint = (codePoint << 6) | (*at++ & 0x3Fu);
        }
        // Only the low five bits of each character are mixed in, so 'A' (0x41) and 'a' (0x61) both
        // add 1. Names that differ only in case hash alike, which the case-blind comparison needs.
        // Example: "a" gives 1973 * 33 + 1 = 65110.
        hash = hash * 33 + (codePoint & 0x1F);
    }
    return hash;
}

PResult PAssetReference::registerAsset()
{
    const char* name = m_id.c_str();
    // A reference with a null or empty id cannot be registered, and FixInstancesAfterLoading
    // reports that result as a missing name.
    if (name == nullptr || name[0] == 0)
    {
        return PE_NOT_INITIALIZED;
    }
    AssetRegistry& registry = GetRegistry();
    const uint32_t hash = ComputeHash(name);
    bool inserted = false;
    {
        PScopedLock lock(&registry.m_lock);
        // Registering again first takes the reference out of the tree, so it never sits there
        // twice.
        if (isRegistered())
        {
            registry.m_tree.erase(this);
            m_registeredName = nullptr;
        }
        // Resets the node's link words before insertion, whatever they held.
        new (static_cast<PRedBlackTreeNode*>(this)) PRedBlackTreeNode();
        m_hash = hash;
        // The key is the pointer returned by m_id.c_str(), held as it is, and the tree compares
        // through it.
        m_registeredName = name;
        // The insert is refused when an entry with an equal hash and a case-blind equal name is
        // already present.
        inserted = registry.m_tree.insert(this, [hash, name](const PRedBlackTreeNode* node)
                                          { return CompareEntry(hash, name, node); });
        if (!inserted)
        {
            // A refused reference keeps no name and stays out of the registry.
            m_registeredName = nullptr;
        }
    }
    if (!inserted)
    {
        // The error is reported after the lock is released.
        PLINTH_REPORT_ERROR(kUnit, "Plinth::PAssetReference::registerAsset",
                            "An asset called '%s' already exists", name);
        return PE_ALREADY_EXISTS;
    }
    return PE_NO_ERROR;
}

PAssetReference* PAssetReference::findAsset(const char* name)
{
    if (name == nullptr)
    {
        return nullptr;
    }
    AssetRegistry& registry = GetRegistry();
    // The hash is computed outside the lock, and the search uses the same (hash, name) order as
    // insertion.
    const uint32_t hash = ComputeHash(name);
    PScopedLock lock(&registry.m_lock);
    PRedBlackTreeNode* node = registry.m_tree.find([hash, name](const PRedBlackTreeNode* entry)
                                                   { return CompareEntry(hash, name, entry); });
    return node != nullptr ? static_cast<PAssetReference*>(static_cast<PAssetRegistryEntry*>(node))
                           : nullptr;
}

PResult PAssetReference::InitializeRegistryLock()
{
    AssetRegistry& registry = GetRegistry();
    if (registry.m_lockExists)
    {
        // A second initialisation is refused, and the existing lock is kept.
        return PE_SET_ONCE;
    }
    const PResult result = registry.m_lock.initialize();
    // The flag is raised only if initialisation succeeded, so a failed attempt can be retried.
    registry.m_lockExists = result == PE_NO_ERROR;
    return result;
}

PResult PAssetReference::TerminateRegistryLock()
{
    AssetRegistry& registry = GetRegistry();
    if (!registry.m_lockExists)
    {
        // Without a lock there is nothing to terminate.
        return PE_NOT_INITIALIZED;
    }
    registry.m_lock.terminate();
    registry.m_lockExists = false;
    return PE_NO_ERROR;
}

PResult PAssetReference::FixInstancesAfterLoading(PInstanceList* list)
{
    // Null objects are skipped. The first failure ends the pass, so references after it in the
    // list are left unregistered.
    for (uint32_t i = 0; i < list->m_count; ++i)
    {
        PBase* object = list->getObject(i);
        if (object == nullptr)
        {
            continue;
        }
        PAssetReference* reference = static_cast<PAssetReference*>(object);
        // The cluster is set before registration, even for a reference whose registration then
        // fails.
        reference->m_owningCluster = list->m_cluster;
        const PResult result = reference->registerAsset();
        if (result == PE_NOT_INITIALIZED)
        {
            PLINTH_REPORT_ERROR(kUnit, "Plinth::PAssetReference::FixInstancesAfterLoading",
                                "Asset reference %u of its list has no name", i);
        }
        if (result != PE_NO_ERROR)
        {
            return result;
        }
    }
    return PE_NO_ERROR;
}

PClassDescriptor* PAssetReference::GetClassDescriptor()
{
    // Uses the descriptor family defined above, so loaded references start with zeroed node words
    // and are registered by the load hook.
    return PRegisterClass<PAssetReference, PAssetReferenceClassDescriptor, PBase>(
        "PAssetReference");
}

void PAssetReference::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    // Function-local statics: each member is declared once, on the first call.
    static PClassDataMember s_id(descriptor, GetStringClassDescriptor(), "m_id",
                                 PLINTH_OFFSET_OF(PAssetReference, m_id), 0);
    static PClassDataMember s_asset(descriptor, PBase::GetClassDescriptor(), "m_asset",
                                    PLINTH_OFFSET_OF(PAssetReference, m_asset),
                                    PMEMBER_FLAG_POINTER);
    // Attaches to s_asset, so the pointer's type comes from the reference's m_assetType.
    static PAssetTypeOfReference s_assetType(&s_asset);
    static PClassDataMember s_assetTypeMember(
        descriptor, PClassDescriptor::GetClassDescriptor(), "m_assetType",
        PLINTH_OFFSET_OF(PAssetReference, m_assetType), PMEMBER_FLAG_POINTER);
    // The script binding attaches the callers.
    static PClassCallableMember s_getID(descriptor, "getID", 0, PMEMBER_LIST_METHODS);
    static PClassCallableMember s_getAsset(descriptor, "getAsset", 0, PMEMBER_LIST_METHODS);
    static PClassCallableMember s_getAssetType(descriptor, "getAssetType", 0, PMEMBER_LIST_METHODS);
    descriptor->addToNamespace();
}

// PAssetReferenceImport

PAssetReferenceImport::PAssetReferenceImport() : m_targetAssetType(PBase::GetClassDescriptor()) {}

PResult PAssetReferenceImport::addPendingSlot(void** slot)
{
    return m_pendingSlots.add(slot);
}

PResult PAssetReferenceImport::resolve()
{
    constexpr const char* kFunction = "Plinth::PAssetReferenceImport::resolve";
    // With no slots waiting there is nothing to fill, and the class and name are not checked.
    if (m_pendingSlots.getCount() == 0)
    {
        return PE_NO_ERROR;
    }
    const char* name = PrintableText(m_id.c_str());
    if (m_targetAssetType == nullptr)
    {
        PLINTH_REPORT_ERROR(kUnit, kFunction, "The import of asset '%s' names no class", name);
        return PE_NOT_FOUND;
    }
    const uint8_t* value = nullptr;
    if (const PAssetReference* found = PAssetReference::findAsset(m_id.c_str()))
    {
        // A wrong type is only reported. The found asset is still used.
        if (found->m_assetType == nullptr || !found->m_assetType->isTypeOf(m_targetAssetType))
        {
            Print(PRINT_INFORMATION, "Found asset %s of wrong type, wanted %s, got %s\n", name,
                  m_targetAssetType->getPrintableName(), PrintableClassName(found->m_assetType));
        }
        // m_asset may be null, and then every slot is set to null.
        value = reinterpret_cast<const uint8_t*>(found->m_asset);
    }
    else
    {
        Print(PRINT_INFORMATION, "Failed to find asset %s of type %s, using fallback\n", name,
              m_targetAssetType->getPrintableName());
        // An abstract class's default image is no object to point at.
        if (!m_targetAssetType->isAbstract())
        {
            value = static_cast<const uint8_t*>(m_targetAssetType->getDefaultObject());
        }
        if (value == nullptr)
        {
            PLINTH_REPORT_ERROR(kUnit, kFunction,
                                "No fallback for asset '%s': class '%s' has no default object",
                                name, m_targetAssetType->getPrintableName());
            return PE_NOT_FOUND;
        }
    }
    // Settles the class's base offsets.
    m_targetAssetType->getDefaultBuffer();
    // Steps back by the class's offset to its base, the same adjustment getFieldAddress makes, so
    // each slot receives the object's start rather than its base address.
    void* pointer = value != nullptr
                        ? const_cast<uint8_t*>(value) - m_targetAssetType->m_offsetToBase
                        : nullptr;
    for (void** slot : m_pendingSlots)
    {
        *slot = pointer;
    }
    // Clearing the slots makes a second resolve a no-op until new slots are added.
    m_pendingSlots.clear();
    return PE_NO_ERROR;
}

namespace
{

// The first loaded list of exactly PAssetReferenceImport: the list whose
// objects a stored import index counts.
PInstanceList* FindImportList(const PLoadedInstanceLists* loaded)
{
    // Compares descriptors exactly, so a list of a derived class is never taken.
    const PClassDescriptor* importClass = PAssetReferenceImport::GetClassDescriptor();
    for (uint32_t i = 0; loaded != nullptr && i < loaded->m_count; ++i)
    {
        PInstanceList* list = loaded->m_lists[i];
        if (list != nullptr && list->m_classDescriptor == importClass)
        {
            return list;
        }
    }
    return nullptr;
}

}  // namespace

PResult PAssetReferenceImport::WriteIndex(const PAssetReferenceImport* import, uint8_t* data,
                                          uint32_t* sizeWord, const PLoadedInstanceLists* lists)
{
    constexpr const char* kFunction = "Plinth::PAssetReferenceImport::WriteIndex";
    if (import == nullptr || data == nullptr || sizeWord == nullptr)
    {
        return PE_NULL_POINTER;
    }
    const PInstanceList* imports = FindImportList(lists);
    if (imports == nullptr)
    {
        return PE_INSUFFICIENT_INFORMATION;
    }
    const auto* address = reinterpret_cast<const uint8_t*>(import);
    const size_t slotSize = imports->getClassSize();
    // An address below the storage maps to m_count, which the range check below rejects.
    const size_t index = address >= imports->m_storage
                             ? size_t(address - imports->m_storage) / slotSize
                             : size_t(imports->m_count);
    // The second test rejects an address inside the storage that is not the start of a listed
    // object.
    if (index >= imports->m_count || imports->getObject(uint32_t(index)) != import)
    {
        PLINTH_REPORT_ERROR(kUnit, kFunction, "The asset import is not in the file's import list");
        return PE_NOT_FOUND;
    }
    // The index is stored in 16 bits.
    if (index > 0xFFFF)
    {
        PLINTH_REPORT_ERROR(kUnit, kFunction,
                            "Asset import %zu cannot be stored (at most 65536 imports per file)",
                            index);
        return PE_OUT_OF_RANGE;
    }
    // Big-endian: index 300 is written as bytes 1 and 44, and ResolveSlot reads them back in that
    // order.
    data[0] = uint8_t(index >> 8);
    data[1] = uint8_t(index);
    *sizeWord = kImportIndexSizeWord;
    return PE_NO_ERROR;
}

PResult PAssetReferenceImport::ResolveSlot(void** slot, const char* data, uint32_t size,
                                           void* context)
{
    constexpr const char* kFunction = "Plinth::PAssetReferenceImport::ResolveSlot";
    PInstanceList* imports = FindImportList(static_cast<const PLoadedInstanceLists*>(context));
    if (imports == nullptr)
    {
        return PE_INSUFFICIENT_INFORMATION;
    }
    // Only the first two bytes are read; any further bytes are ignored.
    if (data == nullptr || size < 2)
    {
        PLINTH_REPORT_ERROR(kUnit, kFunction, "An asset import is named by %u bytes; 2 are needed",
                            size);
        return PE_INVALID_ARGUMENT;
    }
    const uint32_t index = (uint32_t(uint8_t(data[0])) << 8) | uint8_t(data[1]);
    PBase* object = imports->getObject(index);
    if (object == nullptr)
    {
        PLINTH_REPORT_ERROR(kUnit, kFunction,
                            "Asset import %u does not exist (only %u imports in the list)", index,
                            imports->m_count);
        return PE_NOT_FOUND;
    }
    // The slot is only queued here, and the import's resolve call fills it later.
    return static_cast<PAssetReferenceImport*>(object)->addPendingSlot(slot);
}

PClassDescriptor* PAssetReferenceImport::GetClassDescriptor()
{
    return PRegisterClass<PAssetReferenceImport, PClassDescriptorConcrete, PBase>(
        "PAssetReferenceImport");
}

void PAssetReferenceImport::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    // Makes loading route this class's stored references through ResolveSlot.
    descriptor->m_resolveNameCallback = ResolveSlot;
    static PClassDataMember s_targetAssetType(
        descriptor, PClassDescriptor::GetClassDescriptor(), "m_targetAssetType",
        PLINTH_OFFSET_OF(PAssetReferenceImport, m_targetAssetType), PMEMBER_FLAG_POINTER);
    static PClassDataMember s_id(descriptor, GetStringClassDescriptor(), "m_id",
                                 PLINTH_OFFSET_OF(PAssetReferenceImport, m_id), 0);
    descriptor->addToNamespace();
}

}  // namespace Plinth
