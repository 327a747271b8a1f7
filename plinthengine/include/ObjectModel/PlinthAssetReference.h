// Asset references between asset files. A file publishes an asset under a
// name with a PAssetReference; a file that uses it holds a
// PAssetReferenceImport of that name and the expected class, and every
// pointer to the foreign asset waits in the import until the set's files are
// loaded. Published assets live in one process-wide registry ordered by the
// name's hash and then the name without regard to letter case, under an
// owner-less engine lock, so references may be registered and found from any
// thread.
#pragma once

#include <cstdint>

#include "ObjectModel/PlinthBase.h"
#include "ObjectModel/PlinthTypedObject.h"
#include "PlinthArray.h"
#include "PlinthRedBlackTree.h"
#include "PlinthResult.h"
#include "PlinthString.h"

namespace Plinth
{

class PClassDescriptor;
class PCluster;
class PInstanceList;

// The registry's node of a reference and its sort pair. A reference is in the
// registry exactly when m_registeredName is set: loaded references start with
// the pair zeroed whatever their node words hold.
struct PAssetRegistryEntry : PRedBlackTreeNode
{
    uint32_t m_hash = 0;
    const char* m_registeredName = nullptr;
};

class PAssetReference : public PAssetRegistryEntry, public PBase
{
public:
    PAssetReference(const PAssetReference&) = delete;
    PAssetReference& operator=(const PAssetReference&) = delete;
    // Leaves the registry when registered; the name goes with m_id.
    ~PAssetReference();

    // The registry's name hash: start 1973; for each UTF-8 character (a lead
    // byte below 0xC0 stands alone; 0xC0, 0xE0, 0xF0, 0xF8 and 0xFC begin
    // sequences of 2 to 6 bytes) hash = hash * 33 + (code point & 0x1F). A
    // sequence cut short by the terminator ends the name.
    static uint32_t ComputeHash(const char* name);

    // Publishes the reference under m_id: PE_NOT_INITIALIZED for an empty name (unreported);
    // PE_ALREADY_EXISTS, reported, when an asset of that name (in any letter case) exists.
    PResult registerAsset();
    // The registered reference of that name, or null.
    static PAssetReference* findAsset(const char* name);
    bool isRegistered() const { return m_registeredName != nullptr; }

    const PString& getID() const { return m_id; }
    PTypedObject getAsset() const { return PTypedObject(m_asset, m_assetType); }
    PClassDescriptor* getAssetType() const { return m_assetType; }

    // The registry lock's start and end, called by engine start-up and
    // shut-down. Initialise: PE_SET_ONCE when the lock exists, else the lock's own
    // result. Terminate: PE_NOT_INITIALIZED when it does not exist, else 0.
    static PResult InitializeRegistryLock();
    static PResult TerminateRegistryLock();

    // The post-load hook of a loaded list: each reference takes the list's
    // cluster as its owner and is registered, in order; an empty name ends the
    // pass with PE_NOT_INITIALIZED, a duplicate with PE_ALREADY_EXISTS.
    static PResult FixInstancesAfterLoading(PInstanceList* list);

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    PString m_id;
    PBase* m_asset = nullptr;
    PClassDescriptor* m_assetType = nullptr;
    PCluster* m_owningCluster = nullptr;

private:
    template <class T>
    friend class PAssetReferenceClassDescriptor;

    // An unregistered reference with no name, asset or cluster; only its
    // class builds one (the default object).
    PAssetReference() = default;
};

// The loaded instance lists that an import's resolve-name callback searches:
// the context of user-fixup callbacks during loading.
struct PLoadedInstanceLists
{
    PInstanceList* const* m_lists = nullptr;
    uint32_t m_count = 0;
};

class PAssetReferenceImport : public PBase
{
public:
    // {the descriptor of PBase, no name, no pending slot}.
    PAssetReferenceImport();
    PAssetReferenceImport(const PAssetReferenceImport&) = delete;
    PAssetReferenceImport& operator=(const PAssetReferenceImport&) = delete;
    ~PAssetReferenceImport() = default;

    // Fills every pending slot with the registered asset of m_id (a wrong
    // class prints a notice and is used all the same) or, when none is
    // registered, the default object of m_targetAssetType (with a notice);
    // the slots are then no longer pending. 0; PE_NOT_FOUND, reported, when pointers
    // wait but the target class is missing or abstract and no asset is found,
    // or there is no value to give them.
    PResult resolve();

    // Adds a pointer slot that waits for the asset; PE_OUT_OF_MEMORY when memory runs out.
    PResult addPendingSlot(void** slot);
    uint32_t getPendingSlotCount() const { return m_pendingSlots.getCount(); }
    // Forgets the pending slots (a load that failed).
    void clearPendingSlots() { m_pendingSlots.clear(); }

    // The resolve-name callback of the class's type: data holds the 16-bit
    // big-endian index of an import in the first loaded list of exactly this
    // class (context: PLoadedInstanceLists); slot joins its pending slots.
    // PE_INSUFFICIENT_INFORMATION without such a list, PE_INVALID_ARGUMENT for data shorter than 2
    // bytes, PE_NOT_FOUND for an index past the list's objects.
    static PResult ResolveSlot(void** slot, const char* data, uint32_t size, void* context);
    // The writer's side of ResolveSlot: the 16-bit big-endian index of the
    // import in the first list of exactly this class among lists (2 bytes at
    // data) and the user-fixup size word kImportIndexSizeWord. PE_INSUFFICIENT_INFORMATION without
    // such a list, PE_NOT_FOUND when the import is not one of its objects, PE_OUT_OF_RANGE for an
    // index past 16 bits.
    static PResult WriteIndex(const PAssetReferenceImport* import, uint8_t* data,
                              uint32_t* sizeWord, const PLoadedInstanceLists* lists);
    // Two bytes of data, with the top bit set.
    static constexpr uint32_t kImportIndexSizeWord = 0x80000002;

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    PClassDescriptor* m_targetAssetType;
    PString m_id;

private:
    // Each waiting pointer slot, in the order they arrived. Kept apart from the
    // slots themselves: a slot named twice by a file stays a plain entry.
    PArray<void**, 8> m_pendingSlots;
};

}  // namespace Plinth
