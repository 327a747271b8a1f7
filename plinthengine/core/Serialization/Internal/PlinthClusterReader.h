// The reader of binary asset files inside the serialization module: the
// state of one load and the helpers its passes share. Not part of the
// module's interface.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ObjectModel/PlinthAssetReference.h"
#include "ObjectModel/PlinthClassDataMember.h"
#include "ObjectModel/PlinthInstanceList.h"
#include "PlinthAlign.h"
#include "PlinthArray.h"
#include "PlinthObjectConversionProgram.h"
#include "PlinthResult.h"
#include "PlinthScalarSwap.h"
#include "Serialization/Internal/PlinthClusterFormat.h"
#include "Serialization/Internal/PlinthFixupTables.h"
#include "Serialization/Internal/PlinthNamespaceMapping.h"
#include "Serialization/PlinthChildClassVisitor.h"

namespace Plinth
{
class PCluster;
class PInstanceList;
}  // namespace Plinth

namespace Plinth::PSerialization
{
class PStreamReader;
}

namespace Plinth::PSerialization::PBinary::PInternal
{

class PObjectConversionProgram;

// The unit that the reader's reports name.
constexpr const char* kReaderUnit = "Serialization\\Internal\\PlinthClusterReaderBinary";
constexpr uint64_t kPointerSize = sizeof(void*);

uint8_t* AlignPointer(uint8_t* pointer, uint64_t alignment);
// Whether [at, at + size) lies inside [begin, end).
bool IsInside(const uint8_t* at, uint64_t size, const uint8_t* begin, const uint8_t* end);
inline bool IsAligned(const void* at, uint64_t alignment)
{
    return alignment <= 1 || reinterpret_cast<uintptr_t>(at) % alignment == 0;
}
// Whether a type is one of the built-in numbers, whose swap reverses the
// bytes of each value and nothing else.
bool IsPlainScalar(const PType* type);
// A name from the file for messages: "UNKNOWN" for none.
const char* PrintableName(const char* name);

// Swaps one object in the file's layout from the file's byte order to the
// host's by the file's own member records: scalars by their element size,
// class values member by member, the parent's part at its offset; pointers
// are left alone. origin is where the class's member offsets count from.
// Nothing outside [begin, end) is touched.
void SwapFileObject(const PClassDescriptorMapping& mapping, uint8_t* origin, const uint8_t* begin,
                    const uint8_t* end);

// What loading does to each byte of a loaded object besides taking the
// file's value: bytes that no member covers come from the default object;
// member bytes that loading never writes (pointers and arrays held through a
// pointer) start out null for the fixups to fill, whatever the file or a
// default image held there; of bytes that loading writes in part (an engine
// array's count word, whose top bit marks borrowed storage), the other bits
// come from the default object. Kept as runs of bytes per class.
enum ByteRule : uint8_t
{
    BYTE_KEEP,
    BYTE_DEFAULT,
    BYTE_ZERO,
    BYTE_MASKED,
};

struct ByteRun
{
    uint32_t m_start;
    uint32_t m_length;
    ByteRule m_rule;
};

// The rules of up to 8 bytes from m_offset applied at once: the bytes under
// m_keep stay, the others take m_fill (a default object's bytes, or zero).
struct WordPatch
{
    uint32_t m_offset;
    uint32_t m_size;
    uint64_t m_keep;
    uint64_t m_fill;
};

// An array member of a loaded class and where its holder's base pointer lies
// from an object's block start (the object itself, or a class value in it).
struct ArrayAt
{
    const PClassDataMemberArray* m_array;
    int64_t m_holderFromBlock;
    // And where the array's field lies from the block's start.
    int64_t m_fieldFromBlock;
};

constexpr uint32_t kWholeObjectFinishBytes = 512;

struct ObjectFinish
{
    const PClassDescriptor* m_class = nullptr;
    const uint8_t* m_defaults = nullptr;
    const uint8_t* m_writeMask = nullptr;
    // Long runs of defaults or zeros, copied or cleared whole; every other
    // byte that is not kept, word by word.
    PArray<ByteRun> m_runs;
    PArray<WordPatch> m_words;
    // For a class of up to kWholeObjectFinishBytes: every 8-byte word of the
    // object as (word & keep) | fill, the runs and patches folded in, so that
    // a run of objects is finished in one straight pass.
    PArray<uint64_t> m_wholeKeep;
    PArray<uint64_t> m_wholeFill;
    PArray<ArrayAt> m_arrays;
    // The runs need the default object and the class has none.
    bool m_missingDefaults = false;
    // The class's default object is a whole object (BuildsObjectsFromDefaults).
    bool m_buildable = false;
};

// The bytes that the array data of a list of a converted file may take once
// its class values are rebuilt in the program's layout: for each array
// member of the list's class (and of the class values it holds) whose
// elements are of a class laid out differently in the file, the file's bytes
// as elements of that class in the program's size, with room to align each
// array. 0 when no element class differs.
uint64_t GetConvertedArrayBound(const PNamespaceMapping& mapping, const PClassDescriptor* runtime,
                                const PInstanceListHeader& header);

// SwapFileObject for count objects of size bytes laid end to end from first.
void SwapFileObjects(const PClassDescriptorMapping& mapping, uint8_t* first, uint32_t count,
                     uint64_t size);

// Whether a class's default image is an object that can live and die as one
// of its class: not for an abstract class, nor for one without default
// constructor whose image only its members make (its virtual table, if it
// has one, would be filler). Objects of such classes are not loaded.
bool BuildsObjectsFromDefaults(PClassDescriptor* descriptor);

PResult BuildObjectFinish(PClassDescriptor* descriptor, ObjectFinish& finish);
// Finishes count objects laid end to end from block (the slots' starts).
void ApplyObjectFinish(const ObjectFinish& finish, uint8_t* block, uint32_t count);
// Loaded arrays never own their elements: the fixups give them borrowed
// storage or elements kept in place. An array that would own storage after
// the fixups (a count the file gave without storage to go with it) is emptied,
// so that nothing reads or frees storage that is not there.
// Arrays whose bits (of finish.m_arrays) are set in skip are passed by.
void EmptyOwningArrays(const ObjectFinish& finish, uint8_t* block, uint32_t count,
                       uint64_t skip = 0);

// The program's type of a type or class of the file, and the file's name of
// it; null when there is none.
PType* GetMappedType(const PTypeMapping* typeMapping, const PClassDescriptorMapping* classMapping);
const char* GetMappedName(const PTypeMapping* typeMapping,
                          const PClassDescriptorMapping* classMapping);
// The class of a member's values (the elements of an array member), or null.
PClassDescriptor* GetMemberValueClass(const PClassDataMember* member);
// Whether an array's elements are pointers. Engine arrays and shared arrays
// say so through their container class's element member.
bool ElementsArePointers(const PClassDataMemberArray& array);
// The alignment of the values a member refers to through its pointer or
// holds in its array: what data handed to it must keep.
uint64_t GetElementAlignment(const PClassDataMember* member);

// What records of one member need to give arrays of scalars inside their
// objects borrowed storage through the container's plain form, settled for
// a run of records.
struct PlainArrayRun
{
    uint32_t m_field;
    uint32_t m_objectCount;
    uint8_t* m_slots;
    uint64_t m_stride;
    uint8_t* m_arrayData;
    uint64_t m_arraysSize;
    uint64_t m_elementStride;
    // The bits an address must not have: misaligned ones and the tag.
    uintptr_t m_refusedBits;
    uintptr_t m_storageTag;
    int64_t m_fieldFromSlot;
    uint32_t m_byteSize;
    int64_t m_storageFromSlot;
    int64_t m_countFromSlot;
    uint32_t m_countFlags;
    // The size of the plain numbers a byte-swapped file's data is swapped
    // by, or 0.
    uint32_t m_swapSize;
    bool m_isString;
    bool m_hasCountWord;
    // The field is its storage word and nothing else.
    bool m_storageIsField;
};

// The result of one user-fixup record.
struct PUserFixupResult
{
    // The resolved pointer; for a deferred fixup null.
    void* m_pointer = nullptr;
    // The target type.
    PType* m_type = nullptr;
    const char* m_data = nullptr;
    uint32_t m_size = 0;
    uint8_t m_deferred = 0;
};

// The state of one load.
class PClusterReaderBinary
{
public:
    PClusterReaderBinary(PCluster* cluster, PStreamReader& stream, PNamespaceMapping& mapping,
                         const PClusterHeader& header, bool byteSwapped)
        : m_cluster(cluster),
          m_stream(stream),
          m_mapping(mapping),
          m_header(header),
          m_byteSwapped(byteSwapped)
    {
    }
    PClusterReaderBinary(const PClusterReaderBinary&) = delete;
    PClusterReaderBinary& operator=(const PClusterReaderBinary&) = delete;
    ~PClusterReaderBinary();

    // Reads everything after the packed namespace up to the platform data
    // into the cluster: lists, objects, user fixups, header-class children,
    // the three fixup tables, then the load-time class hooks.
    PResult load();

private:
    struct PointerShortcut;

    // Where one file list stands in memory.
    struct ListState
    {
        PInstanceListHeader m_header;
        PClassDescriptorMapping* m_mapping = nullptr;
        // The runtime class, or null when the program has none.
        PClassDescriptor* m_class = nullptr;
        // Null for an unknown class or an empty list.
        PInstanceList* m_list = nullptr;
        // Where the list's data starts in the file's object data.
        uint64_t m_fileOffset = 0;
        // The bytes from a slot's start that belong to its object: the class
        // size, or a header object's whole variably sized extent.
        uint64_t m_objectExtent = 0;
        uint8_t* m_arrayData = nullptr;
        // Where class values of array data are rebuilt in the program's
        // layout (converting path only): the next free byte and the end.
        uint8_t* m_convertedArrays = nullptr;
        uint8_t* m_convertedArraysEnd = nullptr;
        void** m_pointerTable = nullptr;
        uint32_t m_pointerCursor = 0;
        // The objects are rebuilt member by member from the file's layout.
        bool m_converted = false;
        // Its class was found not to convert by moving bytes: not tried again.
        bool m_movesRefused = false;
        // The objects hold defaults or finished file data, so their
        // runtime-only members may be read (until then they are raw bytes).
        bool m_objectsReady = false;
        // The objects are finished (on the converting path, converted by
        // m_deferredMoves) in the one pass over them that also applies their
        // fixups (fixupListsInOnePass), not as they are read.
        bool m_finishDeferred = false;
        // On the converting path, what finishing the objects in that pass
        // is: their conversion by these moves from the file objects, which
        // wait right before the array data.
        const PObjectConversionProgram* m_deferredMoves = nullptr;
        const ObjectFinish* m_finish = nullptr;
        // The arrays (bits of m_finish->m_arrays) that a group of plain
        // stores gave every object borrowed storage, with nothing stored the
        // full way since: none of them can own storage.
        uint64_t m_coveredArrays = 0;
        // A header object that its class lays out anew once the fixups have
        // run (the file lays the class out differently): until then its
        // children stay in m_fileImage, the file's bytes of the object, and
        // its storage holds m_objectExtent bytes for the new layout.
        bool m_relayout = false;
        uint8_t* m_fileImage = nullptr;
        // The end of the children in the file's image: the object's size as
        // it says, inside what the file gives it.
        uint64_t m_fileObjectSize = 0;
    };

    // The member a fixup record names, found in the object it belongs to.
    struct FoundMember
    {
        PDataMemberMapping* m_member = nullptr;
        // The base pointer of the object (or nested object) holding it.
        PBase* m_base = nullptr;
        uint32_t m_wordIndex = 0;
    };

    PResult loadInstanceListHeaders();
    bool canTakeDirectPath() const;
    PResult setupObjectBuffer();
    PResult initializeInstanceLists();
    PResult initializeInstanceListStorage(uint32_t index);
    PResult loadObjectData();
    PResult initializeInstanceList(ListState& state, const uint8_t* source);
    // The byte moves that convert a converted list's fixed-size objects, when
    // its class converts so (built set).
    PResult buildMoves(ListState& state, PObjectConversionProgram& moves, bool& built);
    // Reads the list's file objects into its storage right before its array
    // data and converts them into its slots, piece by piece as they come;
    // or, for a list whose finish waits for fixupListsInOnePass, leaves them
    // there and keeps the moves for that pass to convert them a piece at a
    // time before their fixups.
    PResult readObjectsByMoves(ListState& state, PObjectConversionProgram& moves);
    // Makes count objects of the list from first on ready: converts them
    // (m_deferredMoves) or finishes them.
    void readyObjects(const ListState& state, uint32_t first, uint32_t count) const;
    PResult loadUserFixups();
    // PE_CORRUPT_DATA when a header object's own size is below its class or past its bytes.
    PResult checkHeaderObjectSize(ListState& state, uint8_t* storage);
    PResult loadAndFixHeaderClasses();
    PResult fixHeaderClassChildren(ListState& state, const PHeaderClassChild* children,
                                   uint32_t count);
    // The pointer array, pointer and array fixup tables, which follow one
    // another in the file, in one read into m_fixupTables.
    PResult readFixupTables();
    PResult fixupPointerArrays();
    // Whether a list read in place waits for fixupListsInOnePass to finish
    // its objects: a list of fixed-size objects that no pointer-array fixup
    // and nothing before the fixup passes reads, which has pointer or array
    // fixups.
    bool defersFinish(const ListState& state) const;
    // What a list's fixups ask of it for the one pass, on either path; on
    // the converting path the list must also convert by moves into slots of
    // its class's size, not laid out anew (readObjectsByMoves).
    bool waitsForOnePass(const ListState& state) const;
    // Each list whose finish waits, in one pass over its objects: where
    // every fixup of the list comes in strided groups over every object that
    // take the plain stores, a piece of objects at a time is finished (on
    // the converting path, converted whole) and takes each group's records,
    // so that its memory is walked once; words that a group writes whole are
    // not finished first. The records it
    // stored are passed by in the fixup passes (m_doneGroups). It stores
    // only what those passes would store without a word and stops short of
    // anything else, for them to apply or report in their order. Any other
    // list is finished whole.
    PResult fixupListsInOnePass();
    void finishListInOnePass(uint32_t listIndex, const PStridedGroup* pointerGroups,
                             uint32_t pointerGroupCount, const PStridedGroup* arrayGroups,
                             uint32_t arrayGroupCount);
    // One strided group of a list that finishListInOnePass takes a piece of
    // objects at a time: its plan, found from the list's first object, and
    // how far its records are stored.
    struct GroupPass;
    // The steps of finishListInOnePass. The passes of the groups, planned
    // from the list's first object, which is finished whole and takes each
    // group's first record; how many, up to the first group the pass cannot
    // take without a word.
    uint32_t planGroupPasses(uint32_t listIndex, const PStridedGroup* pointerGroups,
                             uint32_t pointerGroupCount, const PStridedGroup* arrayGroups,
                             uint32_t arrayGroupCount, GroupPass* passes);
    // The other objects, a piece at a time: finished, then given each
    // group's records, while every group was planned and none stops short;
    // the rest finished whole.
    void finishInPieces(ListState& state, GroupPass* passes, uint32_t groupCount, uint32_t planned);
    // What the fixup passes take as done: the records each planned group
    // stored, and the arrays that every object took borrowed storage for.
    void noteGroupPasses(ListState& state, const GroupPass* passes, uint32_t planned,
                         uint32_t pointerGroupCount);
    // The shortcut of a plain pointer group over objects of the list, when
    // the full path would store its records without a word and learn it.
    bool probePointerGroup(uint32_t listIndex, PBase* object, const PStridedGroup& group,
                           PointerShortcut& shortcut);
    PResult fixupObjectPointers();
    PResult fixupDataPointers();
    // Finishes count objects at block and remembers them for
    // emptyOwningArrays.
    PResult finishObjects(const ObjectFinish& finish, uint8_t* block, uint32_t count);
    void emptyOwningArrays();
    // The steps in which the classes of header objects that the file lays
    // out differently lay them out anew (PChildRelayoutStep), with the
    // pointers that the file put into their children.
    PResult relayoutHeaderObjects();
    // The classes' own re-layout of fixed-size objects of another size.
    PResult relayoutObjects(PChildRelayoutStep step);
    class RelayoutVisitor;
    PResult storeRelayoutPointers(uint32_t listIndex, const RelayoutVisitor& visitor);
    // The value of a pointer fixup record and its store into the member found.
    PResult resolveAndStorePointer(uint32_t listIndex, PBase* object, FoundMember& member,
                                   const PPointerFixup& record);
    PResult runLoadHooks();
    void releasePendingImports();

    PResult getFinish(PClassDescriptor* descriptor, const ObjectFinish*& finish);
    PResult getSourceObject(uint32_t listIndex, uint32_t object, const char* function,
                            const char* what, PBase*& base) const;
    // What findMember prints: a member the program lacks, and an offset that
    // no member holds (null: nothing; optionally not for header classes,
    // whose raw offsets the pointer pass uses).
    struct MemberMessages
    {
        const char* m_missing;
        const char* m_offset;
        bool m_headerClassesUseOffsets;
    };
    // What a member field names in an object of a list, found without a
    // word: findMember reports all but USABLE.
    enum class MemberLookup
    {
        USABLE,
        // A member of the file's class that the program lacks.
        MISSING,
        // A member index of another class.
        NOT_OF_CLASS,
        // A member of a class the list's program class does not derive from.
        NOT_OF_PROGRAM_CLASS,
        // An offset where no member of the program lies.
        NO_MEMBER_AT_OFFSET,
    };
    MemberLookup lookUpMember(uint32_t listIndex, PBase* object, uint32_t memberField,
                              FoundMember& found) const;
    // The member that a fixup's member field names in an object of a list.
    // usable is false, after a warning, when the member cannot take the
    // fixup (missing at runtime, no member at the offset); an error result
    // for a field that names something outside the object's class.
    PResult findMember(uint32_t listIndex, PBase* object, uint32_t memberField,
                       const MemberMessages& messages, FoundMember& found, bool& usable);
    // Whether [at, at + size) lies inside the object of the list.
    bool isInsideObject(const ListState& state, const PBase* object, const void* at,
                        uint64_t size) const;
    uint8_t* getObjectStart(const ListState& state, const PBase* object) const;
    // Whether [at, at + size) lies inside the list's pointer slots.
    bool isInsidePointerTable(const ListState& state, const void* at, uint64_t size) const;
    // Whether count elements of an array member may lie at value in the
    // destination list: objects of exactly the element class in its slots,
    // or scalars in its array data. Never pointers: those come from slots.
    bool canHoldElements(const PClassDataMemberArray& array, const ListState& destination,
                         const void* value, uint64_t count) const;
    PResult storePointer(const ListState& state, PBase* object, const FoundMember& found,
                         const PPointerFixup& record, void* value);
    // A type that a user fixup resolved by name must suit the member it goes to.
    PResult checkUserFixupValue(const PUserFixupResult& fixup, const FoundMember& found) const;
    // Hands a pointer slot to the type of a deferred user fixup (an asset
    // import) and remembers which import must fill a pointer to which class.
    PResult storeDeferred(void** slot, const PUserFixupResult& result,
                          const PClassDescriptor* memberClass);
    // Every import's class must be one that its pointers may hold.
    PResult checkImportUses() const;
    // The object a record without user fixup points at: PE_NOT_FOUND after a report
    // when its list or the object is not there.
    PResult getDestination(const PPointerFixup& record, PBase*& destination) const;
    PResult computePointerValue(const PPointerFixup& record, const PClassDataMember* runtime,
                                void*& value);
    static PClassDescriptor* GetPointerValueClass(const PClassDataMember* runtime,
                                                  const ListState& target);
    // An object of a list still without freed slots (as every list is while
    // it loads); null otherwise, for the full lookup to report.
    static PBase* FindLoadedObject(const PInstanceList* list, uint32_t index)
    {
        if (list == nullptr || list->m_firstFreedSlot != PInstanceList::kNoSlot ||
            index >= list->m_count)
        {
            return nullptr;
        }
        return list->m_classDescriptor->getBaseInBlock(list->getSlot(index));
    }
    // After a record stored through the full path: when it was a plain
    // pointer word taking the start of its destination, the checks that
    // depend on the member and the destination list alone have passed, and
    // later records of the same member and destination list take the
    // shortcut, which leaves only the object lookups and the element index
    // to check per record.
    void learnPointerShortcut(uint32_t listIndex, PBase* object, const FoundMember& found,
                              const PPointerFixup& record);
    // The shortcut for the member found in an object of the list and the
    // destination list, when it applies (false otherwise).
    bool makePointerShortcut(uint32_t listIndex, PBase* object, const FoundMember& found,
                             uint32_t memberField, uint32_t destinationList,
                             PointerShortcut& shortcut) const;
    // Stores records through the shortcut from the first on, as long as it
    // applies; how many it stored (the full path then handles the next
    // record and reports what is wrong).
    uint32_t takePointerShortcuts(uint32_t listIndex, const PPointerFixup* records, uint32_t count);
    // Stores a whole run through the shortcut when it applies to the run's
    // member and lists and every index of the run lies inside its list;
    // false, having stored nothing, otherwise.
    bool takePlainPointerRun(const PPlainPointerRun& run);
    // Decodes and stores a strided group of plain pointer records through
    // the shortcut (its first record the full way when the shortcut is not
    // the member's yet), as far as they pass its checks.
    PResult takePointerGroup(const PStridedGroup& group, uint32_t& taken, const uint8_t*& cursor);
    // One record the full way: its source object, member, value and store.
    PResult fixupPointer(uint32_t listIndex, const PPointerFixup& record);
    // A batch of one list's pointer or array records: as many as the shortcut
    // takes, then the next one the full way, until the batch is done; nothing
    // for a list that is not loaded.
    template <class Record,
              uint32_t (PClusterReaderBinary::*TakeShortcuts)(uint32_t, const Record*, uint32_t),
              PResult (PClusterReaderBinary::*FixupOne)(uint32_t, const Record&)>
    PResult fixupBatch(uint32_t listIndex, const Record* records, uint32_t count)
    {
        if (m_states[listIndex].m_list == nullptr)
        {
            return PE_NO_ERROR;
        }
        for (uint32_t i = 0; i < count; ++i)
        {
            i += (this->*TakeShortcuts)(listIndex, records + i, count - i);
            if (i == count)
            {
                break;
            }
            const PResult status = (this->*FixupOne)(listIndex, records[i]);
            if (status != PE_NO_ERROR)
            {
                return status;
            }
        }
        return PE_NO_ERROR;
    }
    PBase* GetObjectA(uint32_t object, uint32_t list, const char* label) const;
    // Swaps the elements of an array that the file keeps in its byte order.
    void swapArray(const ListState& state, const PClassDataMember& member, uint8_t* data,
                   uint32_t count);

    PCluster* m_cluster;
    PStreamReader& m_stream;
    PNamespaceMapping& m_mapping;
    const PClusterHeader& m_header;
    bool m_byteSwapped;
    bool m_converting = false;

    PArray<ListState> m_states;
    PArray<PInstanceListHeader> m_listHeaders;
    PArray<PInstanceList*> m_lists;
    PLoadedInstanceLists m_loadedLists;
    PArray<ObjectFinish*> m_finishes;
    // The lists' m_deferredMoves.
    std::vector<std::unique_ptr<PObjectConversionProgram>> m_keptMoves;
    // Objects finished outside the lists' slots (header-class children,
    // class values in array data), for the last look at their arrays.
    struct FinishedRun
    {
        uint8_t* m_block;
        uint32_t m_count;
        const ObjectFinish* m_finish;
    };
    PArray<FinishedRun> m_finishedRuns;
    // The file's images of the header objects laid out anew, one after another.
    PArray<uint8_t, 16> m_relayoutImages;
    // Pointer fixups into the children of such objects, stored once the
    // children have their new places.
    struct PendingPointer
    {
        uint32_t m_list;
        PBase* m_object;
        PPointerFixup m_record;
    };
    PArray<PendingPointer> m_pendingPointers;

    uint64_t m_extraTotal = 0;
    uint64_t m_largestExtraAlignment = 1;
    uint8_t* m_objectArea = nullptr;
    void** m_pointerTable = nullptr;
    uint8_t* m_extraCursor = nullptr;

    // The three fixup tables in file order: pointer arrays, pointers,
    // arrays.
    PArray<uint8_t, 16> m_fixupTables;
    PArray<uint8_t, 16> m_userFixupData;
    PArray<PUserFixup> m_userFixups;
    PArray<PUserFixupResult> m_userFixupResults;
    struct ImportUse
    {
        const PAssetReferenceImport* m_import;
        uint32_t m_index;
        const PClassDescriptor* m_memberClass;
    };
    PArray<ImportUse> m_importUses;

    // The last member lookup: consecutive records mostly name one member.
    struct MemberCache
    {
        uint32_t m_list = 0xFFFFFFFFu;
        uint32_t m_field = 0;
        PDataMemberMapping* m_member = nullptr;
        int64_t m_displacement = 0;
        uint32_t m_wordIndex = 0;
        bool m_usable = false;
    } m_memberCache;

    // What an array fixup needs of its member, the same for every object of
    // the list: found once for each run of records that name the member.
    struct ArrayPlan
    {
        uint32_t m_list = 0xFFFFFFFFu;
        uint32_t m_field = 0;
        const PClassDataMember* m_runtime = nullptr;
        const PClassDataMemberArray* m_array = nullptr;
        const char* m_className = nullptr;
        const char* m_memberName = nullptr;
        PClassDescriptor* m_elementClass = nullptr;
        // Set when the file lays the element class out differently: the
        // elements are rebuilt one by one from the file's layout, whose
        // stride is m_fileStride.
        const PClassDescriptorMapping* m_elementMapping = nullptr;
        uint64_t m_fileStride = 0;
        // The type of the values a byte-swapped file's data must be swapped by.
        PType* m_swapType = nullptr;
        uint64_t m_stride = 1;
        uint64_t m_alignment = 1;
        uint32_t m_byteSize = 0;
        // From the source object's base pointer to the member, and to the
        // base pointer of the (nested) object holding it.
        int64_t m_fieldFromObject = 0;
        int64_t m_holderFromObject = 0;
        bool m_takesNoData = false;
        bool m_elementsArePointers = false;
        bool m_isString = false;
        bool m_fieldInsideObject = false;
        // An array of scalars inside its object, which its records give data
        // to without a step of their own: takeArrayShortcuts applies them.
        bool m_plain = false;
        // The array's container keeps borrowed storage in plain words (its
        // PBorrowedArrayForm), both inside the object: stored without a
        // call, from the source object's base pointer.
        bool m_plainStore = false;
        int64_t m_storageFromObject = 0;
        uintptr_t m_storageTag = 0;
        int64_t m_countFromObject = 0;
        bool m_hasCountWord = false;
        uint32_t m_countFlags = 0;
    } m_arrayPlan;
    ArrayPlan makeArrayPlan(const ListState& state, PBase* object, const FoundMember& found) const;
    // Makes the plan of a member of the list's objects current, found from
    // object; usable is false (after a warning) when the member cannot take
    // array fixups.
    PResult settleArrayPlan(uint32_t listIndex, PBase* object, uint32_t memberField, bool& usable);
    // One record the full way: its source object, member plan, checks,
    // conversion or swap, and store.
    PResult fixupArray(uint32_t listIndex, const PArrayFixup& record);
    // Applies records of the current plan's member from the first on, as
    // long as the plan is plain and they pass its checks; how many.
    uint32_t takeArrayShortcuts(uint32_t listIndex, const PArrayFixup* records, uint32_t count);
    // A plan's member as a plain array run, when the plan is of the list and
    // its arrays take plain stores.
    bool makePlainArrayRun(const ArrayPlan& plan, uint32_t listIndex, PlainArrayRun& run) const;
    // Marks the list's arrays of the run's member as borrowed by every object
    // (m_coveredArrays), when the run's stores mark them so.
    void markCoveredArrays(ListState& state, const PlainArrayRun& run,
                           const PClassDataMemberArray* array);
    // Decodes and applies a strided group of array records in one loop, its
    // member's plan settled from the group's first object, as far as they
    // pass the plain run's checks; none when that object is missing or the
    // plan is not plain.
    PResult takeArrayGroup(const PStridedGroup& group, uint32_t& taken, const uint8_t*& cursor);
    // Rebuilds count class values of the file's layout at data in the
    // program's layout, in the list's converted-array area; the new
    // elements through out.
    PResult convertArrayElements(ListState& state, const ArrayPlan& plan, const uint8_t* data,
                                 uint32_t count, uint8_t*& out);

    struct PointerShortcut
    {
        uint32_t m_list = 0xFFFFFFFFu;
        uint32_t m_field = 0;
        uint32_t m_destinationList = 0;
        // Element indices below this are words of the member.
        uint64_t m_elementLimit = 0;
        // The slots of the source and destination lists.
        uint8_t* m_sourceSlots = nullptr;
        uint64_t m_sourceStride = 0;
        uint32_t m_sourceCount = 0;
        uint8_t* m_destinationSlots = nullptr;
        uint64_t m_destinationStride = 0;
        uint32_t m_destinationCount = 0;
        // From a source slot's start to the member's first word.
        int64_t m_firstWord = 0;
        // From a destination slot's start to the value stored.
        int64_t m_valueOffset = 0;
    } m_pointerShortcut;
    // Stores strided plain pointer records through a shortcut from object
    // first on, as far as they pass its checks; how many, cursor left after
    // them.
    static uint32_t StorePointerRecords(const PointerShortcut& shortcut, uint32_t first,
                                        uint32_t step, uint32_t count, const uint8_t*& cursor,
                                        const uint8_t* end);

    // A strided group whose first records fixupListsInOnePass stored: the
    // fixup passes take them as done. In table order, one list for the
    // pointer table and one for the array table.
    struct DoneGroup
    {
        const uint8_t* m_payloads;
        uint32_t m_taken;
        const uint8_t* m_cursor;
    };
    struct DoneGroups
    {
        PArray<DoneGroup> m_groups;
        uint32_t m_next = 0;
        // The records stored of the group, when it is the next one done.
        bool take(const PStridedGroup& group, uint32_t& taken, const uint8_t*& cursor);
    };
    DoneGroups m_donePointerGroups;
    DoneGroups m_doneArrayGroups;
};

// The header through the file's own description of it: a header laid out
// differently is converted into this program's; then its platform must be
// OpenGL. PE_NOT_FOUND without the header's class in the file, PE_CORRUPT_DATA for another platform
// or a header whose size is not its class's.
PResult FixupHeader(PNamespaceMapping& mapping, uint32_t headerSize, PClusterHeader& header,
                    const PArray<uint8_t, 16>& oversizedHeader, bool byteSwapped);

}  // namespace Plinth::PSerialization::PBinary::PInternal
