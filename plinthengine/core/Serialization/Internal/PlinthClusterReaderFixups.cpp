// The three fixup passes of a load: pointer slots for arrays of pointers,
// object pointers (and pointers that user fixups give), and arrays in array
// data. Every store lands inside the member, the object, the array or the
// pointer table it belongs to.
#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ObjectModel/PlinthContainerDescriptors.h"
#include "ObjectModel/PlinthInstanceList.h"
#include "PlinthClusterReader.h"
#include "PlinthError.h"
#include "PlinthPointerRecords.h"
#include "PlinthPrint.h"
#include "PlinthSimdWidth.h"
#include "Serialization/PlinthStreamReader.h"

namespace Plinth::PSerialization::PBinary::PInternal
{

namespace
{

// How many of count objects first, first + step, ... lie inside a list of
// objectCount objects before the first that does not (a step of 0 repeats
// the first object).
uint32_t CountInside(uint32_t first, uint32_t step, uint32_t count, uint32_t objectCount)
{
    if (first >= objectCount)
    {
        return 0;
    }
    return step == 0 ? count
                     : uint32_t(std::min<uint64_t>(count, (objectCount - 1 - first) / step + 1));
}

}  // namespace

PResult PClusterReaderBinary::readFixupTables()
{
    const uint64_t size = uint64_t(m_header.m_pointerArrayFixupSize) + m_header.m_pointerFixupSize +
                          m_header.m_arrayFixupSize;
    if (size > 0xFFFFFFFFu)
    {
        PLINTH_REPORT_ERROR(kReaderUnit,
                            "Plinth::PSerialization::PBinary::PInternal::PClusterReaderBinary::"
                            "readFixupTables",
                            "File header corrupt: fixup tables of %llu bytes",
                            static_cast<unsigned long long>(size));
        return PE_CORRUPT_DATA;
    }
    if (m_fixupTables.resize(uint32_t(size)) != PE_NO_ERROR)
    {
        PLINTH_REPORT_ERROR(kReaderUnit,
                            "Plinth::PSerialization::PBinary::PInternal::PClusterReaderBinary::"
                            "readFixupTables",
                            "Unable to allocate temporary storage for %u pointer array, %u "
                            "pointer and %u array fixups compressed to %llu bytes",
                            m_header.m_pointerArrayFixupCount, m_header.m_pointerFixupCount,
                            m_header.m_arrayFixupCount, static_cast<unsigned long long>(size));
        return PE_OUT_OF_MEMORY;
    }
    return size != 0 ? m_stream.getWithCheck(m_fixupTables.getElements(), uint32_t(size))
                     : PE_NO_ERROR;
}

PResult PClusterReaderBinary::getSourceObject(uint32_t listIndex, uint32_t object,
                                              const char* function, const char* what,
                                              PBase*& base) const
{
    const PInstanceList* list = m_states[listIndex].m_list;
    base = list->getObject(object);
    if (base == nullptr)
    {
        PLINTH_REPORT_ERROR(kReaderUnit, function,
                            "Unable to get source object %d for %s (only %d objects in this list)",
                            int(object), what, int(list->m_count));
        return PE_NOT_FOUND;
    }
    return PE_NO_ERROR;
}

uint8_t* PClusterReaderBinary::getObjectStart(const ListState& state, const PBase* object) const
{
    return state.m_class->getBlockStart(const_cast<PBase*>(object));
}

bool PClusterReaderBinary::isInsideObject(const ListState& state, const PBase* object,
                                          const void* at, uint64_t size) const
{
    const uint8_t* start = getObjectStart(state, object);
    return IsInside(static_cast<const uint8_t*>(at), size, start, start + state.m_objectExtent);
}

bool PClusterReaderBinary::isInsidePointerTable(const ListState& state, const void* at,
                                                uint64_t size) const
{
    const uint8_t* table = reinterpret_cast<const uint8_t*>(state.m_pointerTable);
    return table != nullptr &&
           IsInside(static_cast<const uint8_t*>(at), size, table,
                    table + uint64_t(state.m_header.m_pointersInArraysCount) * kPointerSize);
}

bool PClusterReaderBinary::canHoldElements(const PClassDataMemberArray& array,
                                           const ListState& destination, const void* value,
                                           uint64_t count) const
{
    if (ElementsArePointers(array) || destination.m_list == nullptr)
    {
        return false;
    }
    const uint8_t* at = static_cast<const uint8_t*>(value);
    const uint64_t bytes = count * array.getElementStride();
    PType* elementType = array.getElementType();
    if (elementType != nullptr && elementType->asClassDescriptor() != nullptr)
    {
        const PInstanceList* list = destination.m_list;
        return list->m_classDescriptor == elementType &&
               IsInside(at, bytes, list->m_storage, list->m_storage + list->getSlotBytes());
    }
    return IsInside(at, bytes, destination.m_arrayData,
                    destination.m_arrayData + destination.m_header.m_arraysSize);
}

PClusterReaderBinary::MemberLookup PClusterReaderBinary::lookUpMember(uint32_t listIndex,
                                                                      PBase* object,
                                                                      uint32_t memberField,
                                                                      FoundMember& found) const
{
    const ListState& state = m_states[listIndex];
    PClassDescriptorMapping* classMapping = state.m_mapping;
    found = FoundMember{};
    found.m_base = object;
    if ((memberField & kMemberOffsetForm) == 0)
    {
        PDataMemberMapping* member = m_mapping.getMemberMapping(memberField);
        bool ofClass = false;
        for (const PClassDescriptorMapping* level = classMapping;
             member != nullptr && level != nullptr && !ofClass; level = level->m_parent)
        {
            ofClass = member->classMapping == level;
        }
        if (!ofClass)
        {
            return MemberLookup::NOT_OF_CLASS;
        }
        found.m_member = member;
        if (member->runtimeMember == nullptr)
        {
            return MemberLookup::MISSING;
        }
        return state.m_class->isTypeOf(member->runtimeMember->m_classDescriptor)
                   ? MemberLookup::USABLE
                   : MemberLookup::NOT_OF_PROGRAM_CLASS;
    }
    const uint32_t offset = memberField & ~kMemberOffsetForm;
    uint8_t* address = reinterpret_cast<uint8_t*>(object);
    // The children of an object laid out anew have no places yet.
    PDataMemberMapping* member =
        state.m_relayout && offset >= classMapping->getFileSize()
            ? nullptr
            : m_mapping.findDataMemberAndWordIndex(
                  classMapping, address, int64_t(offset) - classMapping->getFileOffsetToBase(),
                  found.m_wordIndex);
    if (member == nullptr || member->runtimeMember == nullptr ||
        !isInsideObject(state, object, address, 0))
    {
        found.m_wordIndex = 0;
        return MemberLookup::NO_MEMBER_AT_OFFSET;
    }
    found.m_member = member;
    found.m_base = reinterpret_cast<PBase*>(address);
    return MemberLookup::USABLE;
}

PResult PClusterReaderBinary::findMember(uint32_t listIndex, PBase* object, uint32_t memberField,
                                         const MemberMessages& messages, FoundMember& found,
                                         bool& usable)
{
    constexpr const char* kFunction =
        "Plinth::PSerialization::PBinary::PInternal::PClusterReaderBinary::findMember";
    const ListState& state = m_states[listIndex];
    PClassDescriptorMapping* classMapping = state.m_mapping;
    MemberCache& cache = m_memberCache;
    if (cache.m_list == listIndex && cache.m_field == memberField)
    {
        found.m_member = cache.m_member;
        found.m_base =
            reinterpret_cast<PBase*>(reinterpret_cast<uint8_t*>(object) + cache.m_displacement);
        found.m_wordIndex = cache.m_wordIndex;
        usable = cache.m_usable;
        return PE_NO_ERROR;
    }
    const MemberLookup lookup = lookUpMember(listIndex, object, memberField, found);
    usable = lookup == MemberLookup::USABLE;
    switch (lookup)
    {
        case MemberLookup::NOT_OF_CLASS:
            PLINTH_REPORT_ERROR(kReaderUnit, kFunction,
                                "A fixup of instance list %u names member %u, which is no member "
                                "of class '%s'",
                                listIndex, memberField, PrintableName(classMapping->m_name));
            return PE_CORRUPT_DATA;
        case MemberLookup::NOT_OF_PROGRAM_CLASS:
            PLINTH_REPORT_ERROR(kReaderUnit, kFunction,
                                "A fixup of instance list %u names member '%s', which is no "
                                "member of class '%s' in the program",
                                listIndex, PrintableName(found.m_member->name),
                                state.m_class->getPrintableName());
            return PE_CORRUPT_DATA;
        case MemberLookup::MISSING:
            Print(PRINT_WARNING, messages.m_missing,
                  PrintableName(found.m_member->classMapping->m_name),
                  PrintableName(found.m_member->name));
            break;
        case MemberLookup::NO_MEMBER_AT_OFFSET:
            if (messages.m_offset != nullptr &&
                !(messages.m_headerClassesUseOffsets && classMapping->isHeaderClassInFile()))
            {
                Print(PRINT_WARNING, messages.m_offset, PrintableName(classMapping->m_name),
                      int(memberField & ~kMemberOffsetForm), int(classMapping->getFileSize()));
            }
            break;
        case MemberLookup::USABLE:
            break;
    }
    cache.m_list = listIndex;
    cache.m_field = memberField;
    cache.m_member = found.m_member;
    cache.m_displacement =
        reinterpret_cast<uint8_t*>(found.m_base) - reinterpret_cast<uint8_t*>(object);
    cache.m_wordIndex = found.m_wordIndex;
    cache.m_usable = usable;
    return PE_NO_ERROR;
}

PResult PClusterReaderBinary::fixupPointerArrays()
{
    constexpr const char* kFunction =
        "Plinth::PSerialization::PBinary::PInternal::PClusterReaderBinary::fixupPointerArrays";
    m_memberCache = MemberCache{};
    const MemberMessages messages{
        "Pointer array fixup refers to array '%s::%s' not in current runtime\n",
        "Unable to find a data member in class '%s' offset at %d bytes (of %d bytes).\n", false};
    return DecodeArrayFixupTable(
        PFixupTable::POINTER_ARRAY, m_fixupTables.getElements(), m_header.m_pointerArrayFixupSize,
        m_listHeaders.getElements(), m_listHeaders.getCount(), m_header.m_pointerArrayFixupCount,
        [&](uint32_t listIndex, const PArrayFixup& record) -> PResult
        {
            ListState& state = m_states[listIndex];
            if (state.m_list == nullptr)
            {
                return PE_NO_ERROR;
            }
            // Each record takes the next count slots of its list's table, used
            // or not, so that later records keep their slots.
            const uint32_t slots = state.m_header.m_pointersInArraysCount;
            if (record.m_count > slots - state.m_pointerCursor)
            {
                PLINTH_REPORT_ERROR(
                    kReaderUnit, kFunction,
                    "Pointer array fixups of instance list %u need more than its %u "
                    "pointers in arrays",
                    listIndex, slots);
                return PE_CORRUPT_DATA;
            }
            void** storage = state.m_pointerTable + state.m_pointerCursor;
            state.m_pointerCursor += record.m_count;
            PBase* object = nullptr;
            PResult status = getSourceObject(listIndex, record.m_object, kFunction,
                                             "pointer array fixup", object);
            FoundMember member;
            bool usable = false;
            if (status != PE_NO_ERROR ||
                (status = findMember(listIndex, object, record.m_member, messages, member,
                                     usable)) != PE_NO_ERROR ||
                !usable)
            {
                return status;
            }
            const PClassDataMember* runtime = member.m_member->runtimeMember;
            const PClassDataMemberArray* array = runtime->asArray();
            void* field = runtime->getFieldAddress(member.m_base);
            // Only an array of pointers takes pointer slots as its elements.
            if (array == nullptr || !ElementsArePointers(*array) ||
                array->m_arrayKind == PARRAY_KIND_FIXED_SIZE ||
                !isInsideObject(state, object, field, runtime->getByteSize()))
            {
                Print(PRINT_WARNING,
                      "Error occurred when setting '%s::%s' to refer to an external buffer\n",
                      runtime->m_classDescriptor->getPrintableName(), runtime->getPrintableName());
                return PE_NO_ERROR;
            }
            // The member is emptied whole before it takes the slots: an engine
            // array cleared of its count word alone would take the borrowed
            // storage of an earlier fixup for its own and free it.
            std::memset(field, 0, runtime->getByteSize());
            if (record.m_count > uint32_t(INT32_MAX) ||
                array->setExternalArray(member.m_base, storage, int32_t(record.m_count)) !=
                    PE_NO_ERROR)
            {
                Print(PRINT_WARNING,
                      "Error occurred when setting '%s::%s' to refer to an external buffer\n",
                      runtime->m_classDescriptor->getPrintableName(), runtime->getPrintableName());
            }
            return PE_NO_ERROR;
        });
}

PBase* PClusterReaderBinary::GetObjectA(uint32_t object, uint32_t list, const char* label) const
{
    constexpr const char* kFunction = "Plinth::PSerialization::PBinary::GetObjectA";
    label = label != nullptr ? label : "";
    if (list >= m_states.getCount())
    {
        PLINTH_REPORT_ERROR(
            kReaderUnit, kFunction,
            "Unable to get %s instance list %d for pointer fixup (only %d lists are "
            "loaded)",
            label, int(list), int(m_states.getCount()));
        return nullptr;
    }
    const PInstanceList* instanceList = m_states[list].m_list;
    if (instanceList == nullptr)
    {
        PLINTH_REPORT_ERROR(kReaderUnit, kFunction,
                            "Unable to find %s instance list %d for pointer fixup", label,
                            int(list));
        return nullptr;
    }
    PBase* base = instanceList->getObject(object);
    if (base == nullptr)
    {
        PLINTH_REPORT_ERROR(
            kReaderUnit, kFunction,
            "Unable to get %s object %d for pointer fixup (only %d objects in list)", label,
            int(object), int(instanceList->m_count));
    }
    return base;
}

PClassDescriptor* PClusterReaderBinary::GetPointerValueClass(const PClassDataMember* runtime,
                                                             const ListState& target)
{
    // The class that the pointer addresses: the member's class, else (no
    // member, no type, or a pointer to a type object) the destination's.
    PClassDescriptor* valueClass = GetMemberValueClass(runtime);
    if (valueClass == nullptr &&
        (runtime == nullptr || runtime->m_type == nullptr || runtime->m_type == GetTypeType()))
    {
        valueClass = target.m_class;
    }
    return valueClass;
}

void PClusterReaderBinary::learnPointerShortcut(uint32_t listIndex, PBase* object,
                                                const FoundMember& found,
                                                const PPointerFixup& record)
{
    m_pointerShortcut = PointerShortcut{};
    if (record.m_userFixup == kNoUserFixup && record.m_destinationOffset == 0)
    {
        makePointerShortcut(listIndex, object, found, record.m_member, record.m_destinationList,
                            m_pointerShortcut);
    }
}

bool PClusterReaderBinary::makePointerShortcut(uint32_t listIndex, PBase* object,
                                               const FoundMember& found, uint32_t memberField,
                                               uint32_t destinationList,
                                               PointerShortcut& shortcut) const
{
    const PClassDataMember* runtime =
        found.m_member != nullptr ? found.m_member->runtimeMember : nullptr;
    if (runtime == nullptr || !runtime->isPointer())
    {
        return false;
    }
    const PClassDataMemberArray* array = runtime->asArray();
    if (array != nullptr && array->m_arrayKind != PARRAY_KIND_FIXED_SIZE)
    {
        return false;
    }
    const ListState& target = m_states[destinationList];
    const PClassDescriptor* valueClass = GetPointerValueClass(runtime, target);
    if (valueClass == nullptr || !target.m_class->isTypeOf(valueClass))
    {
        return false;
    }
    const uint64_t words =
        uint64_t(runtime->getByteSize()) * runtime->getElementCountInObject() / kPointerSize;
    if (words <= found.m_wordIndex)
    {
        return false;
    }
    const PInstanceList* source = m_states[listIndex].m_list;
    const PInstanceList* destination = target.m_list;
    // Lists with freed slots have objects missing among their slots.
    if (source->m_firstFreedSlot != PInstanceList::kNoSlot ||
        destination->m_firstFreedSlot != PInstanceList::kNoSlot)
    {
        return false;
    }
    const uint8_t* field = static_cast<const uint8_t*>(runtime->getFieldAddress(found.m_base));
    shortcut.m_list = listIndex;
    shortcut.m_field = memberField;
    shortcut.m_destinationList = destinationList;
    shortcut.m_elementLimit = words - found.m_wordIndex;
    shortcut.m_sourceSlots = source->m_storage;
    shortcut.m_sourceStride = source->getClassSize();
    shortcut.m_sourceCount = source->m_count;
    shortcut.m_firstWord = field + uint64_t(found.m_wordIndex) * kPointerSize -
                           source->m_classDescriptor->getBlockStart(object);
    shortcut.m_destinationSlots = destination->m_storage;
    shortcut.m_destinationStride = destination->getClassSize();
    shortcut.m_destinationCount = destination->m_count;
    shortcut.m_valueOffset =
        int64_t(destination->m_classDescriptor->m_offsetToBaseInAllocatedBlock) -
        int64_t(valueClass->m_offsetToBase);
    return true;
}

uint32_t PClusterReaderBinary::takePointerShortcuts(uint32_t listIndex,
                                                    const PPointerFixup* records, uint32_t count)
{
    const PointerShortcut shortcut = m_pointerShortcut;
    if (listIndex != shortcut.m_list)
    {
        return 0;
    }
    uint32_t taken = 0;
    for (; taken < count; ++taken)
    {
        const PPointerFixup& record = records[taken];
        // Anything else goes the full way, which reports what is wrong.
        if (record.m_member != shortcut.m_field ||
            record.m_destinationList != shortcut.m_destinationList ||
            record.m_userFixup != kNoUserFixup || record.m_destinationOffset != 0 ||
            record.m_elementIndex >= shortcut.m_elementLimit ||
            record.m_object >= shortcut.m_sourceCount ||
            record.m_destinationObject >= shortcut.m_destinationCount)
        {
            break;
        }
        uint8_t* word = shortcut.m_sourceSlots +
                        uint64_t(record.m_object) * shortcut.m_sourceStride + shortcut.m_firstWord +
                        uint64_t(record.m_elementIndex) * kPointerSize;
        void* value = shortcut.m_destinationSlots +
                      uint64_t(record.m_destinationObject) * shortcut.m_destinationStride +
                      shortcut.m_valueOffset;
        std::memcpy(word, &value, kPointerSize);
    }
    return taken;
}

bool PClusterReaderBinary::takePlainPointerRun(const PPlainPointerRun& run)
{
    const PointerShortcut shortcut = m_pointerShortcut;
    if (run.m_list != shortcut.m_list || run.m_member != shortcut.m_field ||
        run.m_destinationList != shortcut.m_destinationList || shortcut.m_elementLimit == 0 ||
        run.m_count > kFixupBatchRecords)
    {
        return false;
    }
    // Every index checked at once; a run with one outside its list goes the
    // full way, which stores the records before it and reports it.
    uint32_t lastObject = 0;
    uint32_t lastDestination = 0;
    for (uint32_t i = 0; i < run.m_count; ++i)
    {
        lastObject = std::max(lastObject, run.m_objects[i]);
        lastDestination = std::max(lastDestination, run.m_destinations[i]);
    }
    if (lastObject >= shortcut.m_sourceCount || lastDestination >= shortcut.m_destinationCount)
    {
        return false;
    }
    for (uint32_t i = 0; i < run.m_count; ++i)
    {
        uint8_t* word = shortcut.m_sourceSlots +
                        uint64_t(run.m_objects[i]) * shortcut.m_sourceStride + shortcut.m_firstWord;
        void* value = shortcut.m_destinationSlots +
                      uint64_t(run.m_destinations[i]) * shortcut.m_destinationStride +
                      shortcut.m_valueOffset;
        std::memcpy(word, &value, kPointerSize);
    }
    return true;
}

namespace
{

// Runs store(done, batch) over batches of a strided group's records, each as
// many as the bytes left hold at mostBytes a record (the longest short forms),
// so that a batch needs no end check; stops after a batch stored fewer than
// it was given. How many records the batches stored.
template <typename Store>
[[gnu::always_inline]] inline uint32_t StoreInBatches(uint32_t inside, const uint8_t*& at,
                                                      const uint8_t* end, uint32_t mostBytes,
                                                      Store&& store)
{
    uint32_t done = 0;
    for (bool whole = true; whole;)
    {
        const uint32_t batch =
            uint32_t(std::min<uint64_t>(inside - done, uint64_t(end - at) / mostBytes));
        const uint32_t stored = batch != 0 ? store(done, batch) : 0;
        done += stored;
        whole = batch != 0 && stored == batch;
    }
    return done;
}

}  // namespace

uint32_t PClusterReaderBinary::StorePointerRecords(const PointerShortcut& shortcut, uint32_t first,
                                                   uint32_t step, uint32_t count,
                                                   const uint8_t*& cursor, const uint8_t* end)
{
    const uint32_t inside = CountInside(first, step, count, shortcut.m_sourceCount);
    uint8_t* word =
        shortcut.m_sourceSlots + uint64_t(first) * shortcut.m_sourceStride + shortcut.m_firstWord;
    const uint64_t wordStep = uint64_t(step) * shortcut.m_sourceStride;
    const uintptr_t values = reinterpret_cast<uintptr_t>(shortcut.m_destinationSlots) +
                             uintptr_t(shortcut.m_valueOffset);
    const uint8_t* at = cursor;
    const ShortPointerStore store = GetShortPointerStore();
    uint32_t done = StoreInBatches(inside, at, end, 4,
                                   [&](uint32_t stored, uint32_t batch)
                                   {
                                       return store(word + stored * wordStep, wordStep, values,
                                                    shortcut.m_destinationStride,
                                                    shortcut.m_destinationCount, batch, at);
                                   });
    word += done * wordStep;
    // What is left, and a record that the batches stopped at, the careful
    // way.
    for (; done < inside; ++done, word += wordStep)
    {
        const uint8_t* next = at;
        uint32_t destination = 0;
        // Anything else goes the full way, which reports what is wrong.
        if (!DecodeVarintInPlace(next, end, destination) ||
            destination >= shortcut.m_destinationCount)
        {
            break;
        }
        at = next;
        const uintptr_t value = values + uint64_t(destination) * shortcut.m_destinationStride;
        std::memcpy(word, &value, sizeof(value));
    }
    cursor = at;
    return done;
}

bool PClusterReaderBinary::DoneGroups::take(const PStridedGroup& group, uint32_t& taken,
                                            const uint8_t*& cursor)
{
    if (m_next >= m_groups.getCount() || m_groups[m_next].m_payloads != group.m_payloads)
    {
        return false;
    }
    taken = m_groups[m_next].m_taken;
    cursor = m_groups[m_next].m_cursor;
    ++m_next;
    return true;
}

PResult PClusterReaderBinary::takePointerGroup(const PStridedGroup& group, uint32_t& taken,
                                               const uint8_t*& cursor)
{
    taken = 0;
    if (m_donePointerGroups.take(group, taken, cursor) ||
        (group.m_flags & kFixupPlainPointerFlags) != kFixupPlainPointerFlags ||
        m_states[group.m_list].m_list == nullptr)
    {
        return PE_NO_ERROR;
    }
    const uint8_t* at = cursor;
    const uint8_t* const end = group.m_end;
    auto matches = [&](const PointerShortcut& shortcut)
    {
        return shortcut.m_list == group.m_list && shortcut.m_field == group.m_member &&
               shortcut.m_destinationList == group.m_sharedList && shortcut.m_elementLimit != 0;
    };
    if (!matches(m_pointerShortcut))
    {
        // The first record the full way, which learns the shortcut.
        uint32_t destination = 0;
        if (!DecodeVarintInPlace(at, end, destination))
        {
            return PE_NO_ERROR;
        }
        cursor = at;
        taken = 1;
        const PResult status =
            fixupPointer(group.m_list, PPointerFixup{group.m_member, group.m_start, destination,
                                                     group.m_sharedList, 0, 0, kNoUserFixup});
        if (status != PE_NO_ERROR || !matches(m_pointerShortcut))
        {
            return status;
        }
    }
    // A copy, which the stores cannot change.
    const PointerShortcut shortcut = m_pointerShortcut;
    taken += StorePointerRecords(shortcut, group.m_start + taken * group.m_step, group.m_step,
                                 group.m_count - taken, at, end);
    cursor = at;
    return PE_NO_ERROR;
}

PResult PClusterReaderBinary::getDestination(const PPointerFixup& record, PBase*& destination) const
{
    constexpr const char* kFunction =
        "Plinth::PSerialization::PBinary::PInternal::PClusterReaderBinary::fixupObjectPointers";
    destination = GetObjectA(record.m_destinationObject, record.m_destinationList, "Destination");
    if (destination == nullptr)
    {
        // The lookup said why; the pass says which record failed.
        if (record.m_destinationList >= m_states.getCount() ||
            m_states[record.m_destinationList].m_list == nullptr)
        {
            PLINTH_REPORT_ERROR(kReaderUnit, kFunction,
                                "Unable to get destination list %d for pointer fixup",
                                int(record.m_destinationList));
        }
        else
        {
            PLINTH_REPORT_ERROR(
                kReaderUnit, kFunction,
                "Unable to get destination object %d for pointer fixup (only %d objects in this "
                "list)",
                int(record.m_destinationObject),
                int(m_states[record.m_destinationList].m_list->m_count));
        }
        return PE_NOT_FOUND;
    }
    return PE_NO_ERROR;
}

PResult PClusterReaderBinary::computePointerValue(const PPointerFixup& record,
                                                  const PClassDataMember* runtime, void*& value)
{
    constexpr const char* kFunction =
        "Plinth::PSerialization::PBinary::PInternal::PClusterReaderBinary::fixupObjectPointers";
    PBase* destination = nullptr;
    const PResult found = getDestination(record, destination);
    if (found != PE_NO_ERROR)
    {
        return found;
    }
    const ListState& target = m_states[record.m_destinationList];
    if (target.m_relayout && record.m_destinationOffset >= target.m_mapping->getFileSize())
    {
        // The children there have no places until their class lays them out.
        PLINTH_REPORT_ERROR(kReaderUnit, kFunction,
                            "A pointer fixup addresses byte %u of a '%s', among values that are "
                            "laid out anew",
                            record.m_destinationOffset, target.m_class->getPrintableName());
        return PE_CORRUPT_DATA;
    }
    PClassDescriptor* valueClass = GetPointerValueClass(runtime, target);
    if (valueClass != nullptr)
    {
        // Settles the class's base offsets.
        valueClass->getDefaultBuffer();
        uint8_t* address = reinterpret_cast<uint8_t*>(destination);
        // The object pointed at must be one of the class: the destination, a
        // value nested in it, or the object holding a member of the class.
        bool ofClass = target.m_class->isTypeOf(valueClass);
        if (record.m_destinationOffset != 0 || !ofClass)
        {
            uint8_t* nested = address;
            const PDataMemberMapping* found = m_mapping.findDataMemberAtOffset(
                target.m_mapping, nested,
                int64_t(record.m_destinationOffset) - target.m_mapping->getFileOffsetToBase(),
                valueClass);
            if (found != nullptr && nested != address &&
                isInsideObject(target, destination, nested, 0))
            {
                const PClassDescriptor* value = found->nestedMapping != nullptr
                                                    ? found->nestedMapping->m_runtimeClass
                                                    : nullptr;
                const PClassDescriptor* holder = found->classMapping->m_runtimeClass;
                if ((value != nullptr && value->isTypeOf(valueClass)) ||
                    (holder != nullptr && holder->isTypeOf(valueClass)))
                {
                    address = nested;
                    ofClass = true;
                }
            }
        }
        if (!ofClass)
        {
            PLINTH_REPORT_ERROR(
                kReaderUnit, kFunction,
                "A pointer fixup to a '%s' addresses object %u of instance list %u, "
                "a '%s', at byte %u, where no '%s' lies",
                valueClass->getPrintableName(), record.m_destinationObject,
                record.m_destinationList, target.m_class->getPrintableName(),
                record.m_destinationOffset, valueClass->getPrintableName());
            return PE_CORRUPT_DATA;
        }
        value = address - valueClass->m_offsetToBase;
        return PE_NO_ERROR;
    }
    // No class: the pointer addresses the destination list's array data.
    if (record.m_destinationOffset >= target.m_header.m_arraysSize)
    {
        PLINTH_REPORT_ERROR(kReaderUnit, kFunction,
                            "A pointer fixup addresses byte %u of the %u bytes of array data of "
                            "instance list %u",
                            record.m_destinationOffset, target.m_header.m_arraysSize,
                            record.m_destinationList);
        return PE_CORRUPT_DATA;
    }
    value = target.m_arrayData + record.m_destinationOffset;
    if (!IsAligned(value, GetElementAlignment(runtime)))
    {
        PLINTH_REPORT_ERROR(kReaderUnit, kFunction,
                            "A pointer fixup addresses byte %u of the array data of instance list "
                            "%u, which is not aligned for its values",
                            record.m_destinationOffset, record.m_destinationList);
        return PE_CORRUPT_DATA;
    }
    return PE_NO_ERROR;
}

PResult PClusterReaderBinary::checkUserFixupValue(const PUserFixupResult& fixup,
                                                  const FoundMember& found) const
{
    // Types by name (types and class descriptors alike resolve so) are types;
    // a member that holds a class descriptor takes only a class descriptor,
    // and a member of any other class no type at all.
    const PClassDescriptor* descriptorClass = PClassDescriptor::GetClassDescriptor();
    const bool givesType = fixup.m_type == GetTypeType() || fixup.m_type == descriptorClass;
    const PClassDataMember* runtime =
        found.m_member != nullptr ? found.m_member->runtimeMember : nullptr;
    const PClassDescriptor* memberClass = GetMemberValueClass(runtime);
    if (fixup.m_deferred != 0 || fixup.m_pointer == nullptr || !givesType || memberClass == nullptr)
    {
        return PE_NO_ERROR;
    }
    PType* type = static_cast<PType*>(fixup.m_pointer);
    if (memberClass->isTypeOf(descriptorClass) ? type->asClassDescriptor() != nullptr
                                               : memberClass == PBase::GetClassDescriptor())
    {
        return PE_NO_ERROR;
    }
    PLINTH_REPORT_ERROR(kReaderUnit,
                        "Plinth::PSerialization::PBinary::PInternal::PClusterReaderBinary::"
                        "fixupObjectPointers",
                        "A user fixup gives the type '%s' to '%s::%s', which holds a '%s'",
                        type->getPrintableName(), runtime->m_classDescriptor->getPrintableName(),
                        runtime->getPrintableName(), memberClass->getPrintableName());
    return PE_CORRUPT_DATA;
}

PResult PClusterReaderBinary::storeDeferred(void** slot, const PUserFixupResult& result,
                                            const PClassDescriptor* memberClass)
{
    if (result.m_type->m_resolveNameCallback == nullptr)
    {
        return PE_NOT_INITIALIZED;
    }
    const PResult resolved =
        result.m_type->m_resolveNameCallback(slot, result.m_data, result.m_size, &m_loadedLists);
    if (resolved != PE_NO_ERROR || memberClass == nullptr || result.m_size < 2)
    {
        return resolved;
    }
    // The import the callback chose: by its index in the first import list.
    const PClassDescriptor* importClass = PAssetReferenceImport::GetClassDescriptor();
    const uint32_t index = (uint32_t(uint8_t(result.m_data[0])) << 8) | uint8_t(result.m_data[1]);
    for (const PInstanceList* list : m_lists)
    {
        if (list != nullptr && list->m_classDescriptor == importClass)
        {
            const auto* import = static_cast<const PAssetReferenceImport*>(list->getObject(index));
            return import != nullptr ? m_importUses.add(ImportUse{import, index, memberClass})
                                     : PE_NO_ERROR;
        }
    }
    return PE_NO_ERROR;
}

PResult PClusterReaderBinary::checkImportUses() const
{
    for (const ImportUse& use : m_importUses)
    {
        const PClassDescriptor* target = use.m_import->m_targetAssetType;
        // An import without a class fails when it is resolved.
        if (target != nullptr && !target->isTypeOf(use.m_memberClass))
        {
            PLINTH_REPORT_ERROR(kReaderUnit,
                                "Plinth::PSerialization::PBinary::PInternal::PClusterReaderBinary::"
                                "fixupObjectPointers",
                                "Asset import %u of class '%s' cannot fill a pointer to '%s'",
                                use.m_index, target->getPrintableName(),
                                use.m_memberClass->getPrintableName());
            return PE_CORRUPT_DATA;
        }
    }
    return PE_NO_ERROR;
}

PResult PClusterReaderBinary::storePointer(const ListState& state, PBase* object,
                                           const FoundMember& found, const PPointerFixup& record,
                                           void* value)
{
    constexpr const char* kFunction =
        "Plinth::PSerialization::PBinary::PInternal::PClusterReaderBinary::fixupObjectPointers";
    const bool userFixup = record.m_userFixup != kNoUserFixup;
    const bool deferred = userFixup && m_userFixupResults[record.m_userFixup].m_deferred != 0;
    const PClassDataMember* runtime =
        found.m_member != nullptr ? found.m_member->runtimeMember : nullptr;
    const char* className = state.m_class->getPrintableName();
    void** slot = nullptr;
    if (runtime == nullptr)
    {
        // A header class without a member there: the raw offset, inside the
        // header object.
        slot = reinterpret_cast<void**>(getObjectStart(state, object) +
                                        (record.m_member & ~kMemberOffsetForm) +
                                        uint64_t(record.m_elementIndex) * kPointerSize);
        if (!isInsideObject(state, object, slot, kPointerSize))
        {
            PLINTH_REPORT_ERROR(kReaderUnit, kFunction,
                                "A pointer fixup of '%s' stores outside its object", className);
            return PE_CORRUPT_DATA;
        }
    }
    else
    {
        const PClassDataMemberArray* array = runtime->asArray();
        uint8_t* field = static_cast<uint8_t*>(runtime->getFieldAddress(found.m_base));
        const uint64_t element = uint64_t(record.m_elementIndex) + found.m_wordIndex;
        const char* memberName = runtime->getPrintableName();
        if (!isInsideObject(state, object, field, runtime->getByteSize()))
        {
            PLINTH_REPORT_ERROR(kReaderUnit, kFunction,
                                "A pointer fixup of '%s::%s' lies outside its object", className,
                                memberName);
            return PE_CORRUPT_DATA;
        }
        // Any resizable array of pointers (the engine's own arrays too) got
        // its elements from a pointer-array fixup, as fixupPointerArrays
        // gives them: the value goes into one of those slots.
        if (array != nullptr && array->m_arrayKind != PARRAY_KIND_FIXED_SIZE &&
            ElementsArePointers(*array))
        {
            const uint32_t count = array->getCount(found.m_base);
            void** elements = static_cast<void**>(array->getElements(found.m_base));
            // The elements are the slots a pointer-array fixup gave the array.
            if (element >= count || elements == nullptr ||
                !isInsidePointerTable(state, elements + element, kPointerSize))
            {
                PLINTH_REPORT_ERROR(
                    kReaderUnit, kFunction, "A pointer fixup of '%s::%s' stores element %llu of %u",
                    className, memberName, static_cast<unsigned long long>(element), count);
                return PE_CORRUPT_DATA;
            }
            slot = elements + element;
        }
        else if (array != nullptr && array->m_arrayKind != PARRAY_KIND_FIXED_SIZE)
        {
            // The pointer gives the array its elements: element index of them,
            // inside the list the pointer addresses.
            if (userFixup ||
                !canHoldElements(*array, m_states[record.m_destinationList], value, element))
            {
                PLINTH_REPORT_ERROR(kReaderUnit, kFunction,
                                    "A pointer fixup gives '%s::%s' %llu elements that are not "
                                    "inside instance list %u",
                                    className, memberName, static_cast<unsigned long long>(element),
                                    record.m_destinationList);
                return PE_CORRUPT_DATA;
            }
            const bool keep = (runtime->m_flags & PMEMBER_FLAG_IN_PLACE) != 0 &&
                              array->getCount(found.m_base) == 1;
            if (!keep)
            {
                std::memset(field, 0, runtime->getByteSize());
            }
            if (element > uint64_t(INT32_MAX) ||
                array->setExternalArray(found.m_base, value, int32_t(element)) != PE_NO_ERROR)
            {
                Print(PRINT_WARNING,
                      "Error occurred when setting '%s::%s' to refer to an external buffer\n",
                      className, memberName);
            }
            return PE_NO_ERROR;
        }
        else
        {
            // A pointer member or a fixed array of them: the element's word.
            const uint64_t memberBytes =
                uint64_t(runtime->getByteSize()) * runtime->getElementCountInObject();
            uint8_t* at = field + element * kPointerSize;
            if (!runtime->isPointer() || !IsInside(at, kPointerSize, field, field + memberBytes))
            {
                PLINTH_REPORT_ERROR(kReaderUnit, kFunction,
                                    "A pointer fixup of '%s::%s' stores element %llu, which is no "
                                    "pointer of the member",
                                    className, memberName,
                                    static_cast<unsigned long long>(element));
                return PE_CORRUPT_DATA;
            }
            slot = reinterpret_cast<void**>(at);
        }
    }
    if (deferred)
    {
        return storeDeferred(slot, m_userFixupResults[record.m_userFixup],
                             GetMemberValueClass(runtime));
    }
    std::memcpy(static_cast<void*>(slot), &value, kPointerSize);
    return PE_NO_ERROR;
}

PResult PClusterReaderBinary::fixupObjectPointers()
{
    const uint8_t* table = m_fixupTables.getElements() + m_header.m_pointerArrayFixupSize;
    m_memberCache = MemberCache{};
    m_pointerShortcut = PointerShortcut{};
    struct Handler
    {
        PClusterReaderBinary& m_reader;

        PResult operator()(uint32_t listIndex, const PPointerFixup* records, uint32_t count) const
        {
            if (m_reader.m_states[listIndex].m_list == nullptr)
            {
                return PE_NO_ERROR;
            }
            for (uint32_t i = 0; i < count; ++i)
            {
                i += m_reader.takePointerShortcuts(listIndex, records + i, count - i);
                if (i == count)
                {
                    break;
                }
                const PResult status = m_reader.fixupPointer(listIndex, records[i]);
                if (status != PE_NO_ERROR)
                {
                    return status;
                }
            }
            return PE_NO_ERROR;
        }

        PResult operator()(const PPlainPointerRun& run) const
        {
            if (m_reader.m_states[run.m_list].m_list == nullptr ||
                m_reader.takePlainPointerRun(run))
            {
                return PE_NO_ERROR;
            }
            // The records one by one, the first of them learning the shortcut
            // that the next run takes.
            PPointerFixup records[kFixupBatchRecords];
            for (uint32_t i = 0; i < run.m_count; ++i)
            {
                records[i] = PPointerFixup{run.m_member,
                                           run.m_objects[i],
                                           run.m_destinations[i],
                                           run.m_destinationList,
                                           0,
                                           0,
                                           kNoUserFixup};
            }
            return (*this)(run.m_list, records, run.m_count);
        }

        PResult operator()(const PStridedGroup& group, uint32_t& taken,
                           const uint8_t*& cursor) const
        {
            return m_reader.takePointerGroup(group, taken, cursor);
        }
    } handler{*this};
    PResult result =
        DecodePointerFixupRuns(table, m_header.m_pointerFixupSize, m_listHeaders.getElements(),
                               m_listHeaders.getCount(), m_header.m_pointerFixupCount, handler);
    if (result == PE_NO_ERROR && m_pendingPointers.getCount() == 0)
    {
        result = checkImportUses();
    }
    return result;
}

PResult PClusterReaderBinary::fixupPointer(uint32_t listIndex, const PPointerFixup& record)
{
    constexpr const char* kFunction =
        "Plinth::PSerialization::PBinary::PInternal::PClusterReaderBinary::fixupObjectPointers";
    // In a header class an offset that no member holds is used as it is.
    const MemberMessages messages{
        "Pointer fixup refers to array '%s::%s' not in current runtime\n",
        "Unable to find a pointer data member in class '%s' offset at %d bytes (of %d bytes).\n",
        true};
    const ListState& state = m_states[listIndex];
    PBase* object = nullptr;
    PResult status =
        getSourceObject(listIndex, record.m_object, kFunction, "pointer fixup", object);
    FoundMember member;
    bool usable = false;
    if (status != PE_NO_ERROR || (status = findMember(listIndex, object, record.m_member, messages,
                                                      member, usable)) != PE_NO_ERROR)
    {
        return status;
    }
    const bool rawOffset = !usable && (record.m_member & kMemberOffsetForm) != 0 &&
                           state.m_mapping->isHeaderClassInFile();
    if (!usable && !rawOffset)
    {
        // A member the program lacks stores nothing, but its record
        // still names a destination, which must be there: a damaged
        // file does not load with a warning.
        PBase* destination = nullptr;
        const bool fileOnly = (record.m_member & kMemberOffsetForm) == 0 &&
                              member.m_member != nullptr &&
                              member.m_member->runtimeMember == nullptr;
        return fileOnly && record.m_userFixup == kNoUserFixup ? getDestination(record, destination)
                                                              : PE_NO_ERROR;
    }
    if (rawOffset && state.m_relayout)
    {
        // Into a child that has no place yet: stored once it has one.
        return m_pendingPointers.add(PendingPointer{listIndex, object, record});
    }
    if (!usable)
    {
        member.m_member = nullptr;
    }
    if ((status = resolveAndStorePointer(listIndex, object, member, record)) == PE_NO_ERROR)
    {
        learnPointerShortcut(listIndex, object, member, record);
    }
    return status;
}

PResult PClusterReaderBinary::resolveAndStorePointer(uint32_t listIndex, PBase* object,
                                                     FoundMember& member,
                                                     const PPointerFixup& record)
{
    constexpr const char* kFunction =
        "Plinth::PSerialization::PBinary::PInternal::PClusterReaderBinary::fixupObjectPointers";
    PResult status;
    void* value = nullptr;
    if (record.m_userFixup != kNoUserFixup)
    {
        if (record.m_userFixup >= m_userFixupResults.getCount())
        {
            PLINTH_REPORT_ERROR(kReaderUnit, kFunction, "A pointer fixup names user fixup %u of %u",
                                record.m_userFixup, m_userFixupResults.getCount());
            return PE_CORRUPT_DATA;
        }
        const PUserFixupResult& fixup = m_userFixupResults[record.m_userFixup];
        value = fixup.m_pointer;
        if ((status = checkUserFixupValue(fixup, member)) != PE_NO_ERROR)
        {
            return status;
        }
    }
    else if ((status = computePointerValue(
                  record, member.m_member != nullptr ? member.m_member->runtimeMember : nullptr,
                  value)) != PE_NO_ERROR)
    {
        return status;
    }
    return storePointer(m_states[listIndex], object, member, record, value);
}

void PClusterReaderBinary::swapArray(const ListState& state, const PClassDataMember& member,
                                     uint8_t* data, uint32_t count)
{
    const PClassDataMemberArray* array = member.asArray();
    PType* elementType = nullptr;
    if (array != nullptr)
    {
        elementType = ElementsArePointers(*array) ? nullptr : array->getElementType();
    }
    else if (member.isPointer())
    {
        elementType = member.m_type;
    }
    if (elementType == nullptr)
    {
        return;
    }
    const uint8_t* begin = state.m_arrayData;
    const uint8_t* end = begin + state.m_header.m_arraysSize;
    PClassDescriptor* elementClass = elementType->asClassDescriptor();
    if (elementClass == nullptr)
    {
        if (elementType->m_size > 1 &&
            IsInside(data, uint64_t(count) * elementType->m_size, begin, end))
        {
            elementType->endianSwapArray(data, count, true);
        }
        return;
    }
    // Class elements swap member by member, by the file's own records of
    // their class where the file describes it.
    const PClassDescriptorMapping* mapping = m_mapping.findClassMapping(elementClass);
    const uint64_t stride = elementClass->m_size;
    for (uint32_t i = 0; i < count; ++i)
    {
        uint8_t* element = data + uint64_t(i) * stride;
        if (stride == 0 || !IsInside(element, stride, begin, end))
        {
            return;
        }
        if (mapping != nullptr && mapping->getFileSize() == stride)
        {
            SwapFileObject(*mapping, element + mapping->getFileMemberOrigin(), element,
                           element + stride);
        }
        else
        {
            elementClass->getDefaultBuffer();
            elementClass->endianSwap(element + elementClass->m_offsetToBaseInAllocatedBlock -
                                         elementClass->m_offsetToBase,
                                     true);
        }
    }
}

PClusterReaderBinary::ArrayPlan PClusterReaderBinary::makeArrayPlan(const ListState& state,
                                                                    PBase* object,
                                                                    const FoundMember& found) const
{
    ArrayPlan plan;
    const PClassDataMember* runtime = found.m_member->runtimeMember;
    const PClassDataMemberArray* array = runtime->asArray();
    plan.m_runtime = runtime;
    plan.m_array = array;
    plan.m_className = state.m_class->getPrintableName();
    plan.m_memberName = runtime->getPrintableName();
    plan.m_takesNoData = (array == nullptr && !runtime->isPointer()) ||
                         (array != nullptr && array->m_arrayKind == PARRAY_KIND_FIXED_SIZE);
    plan.m_elementsArePointers = array != nullptr && ElementsArePointers(*array);
    plan.m_stride = array != nullptr ? array->getElementStride()
                                     : (runtime->m_type != nullptr ? runtime->m_type->m_size : 1);
    plan.m_alignment = GetElementAlignment(runtime);
    plan.m_isString = runtime->m_classDescriptor == GetStringClassDescriptor();
    plan.m_byteSize = runtime->getByteSize();
    uint8_t* field = static_cast<uint8_t*>(runtime->getFieldAddress(found.m_base));
    plan.m_fieldFromObject = field - reinterpret_cast<uint8_t*>(object);
    plan.m_holderFromObject =
        reinterpret_cast<uint8_t*>(found.m_base) - reinterpret_cast<uint8_t*>(object);
    plan.m_fieldInsideObject = isInsideObject(state, object, field, plan.m_byteSize);
    PType* elementType = array != nullptr ? array->getElementType() : runtime->m_type;
    plan.m_elementClass = elementType != nullptr ? elementType->asClassDescriptor() : nullptr;
    // A converted file may lay the element class out otherwise (pointers of
    // another width): its elements are then rebuilt as the lists' objects are.
    if (m_converting && array != nullptr && plan.m_elementClass != nullptr &&
        !plan.m_elementsArePointers)
    {
        const PClassDescriptorMapping* mapping = m_mapping.findClassMapping(plan.m_elementClass);
        if (mapping != nullptr && mapping->m_recursiveFlags != 0 && mapping->getFileSize() != 0)
        {
            plan.m_elementMapping = mapping;
            plan.m_fileStride = mapping->getFileSize();
        }
    }
    // What swapArray swaps: the elements of an array, the values a pointer
    // member points to.
    if (array != nullptr)
    {
        plan.m_swapType = plan.m_elementsArePointers ? nullptr : array->getElementType();
    }
    else if (runtime->isPointer())
    {
        plan.m_swapType = runtime->m_type;
    }
    if (array != nullptr && array->m_borrowedForm.m_plain)
    {
        const PBorrowedArrayForm& form = array->m_borrowedForm;
        const bool counted = form.m_countOffset != PBorrowedArrayForm::kNoCountWord;
        uint8_t* storage = field + form.m_storageOffset;
        uint8_t* countWord = counted ? field + form.m_countOffset : field;
        plan.m_plainStore = isInsideObject(state, object, storage, kPointerSize) &&
                            isInsideObject(state, object, countWord, sizeof(uint32_t));
        plan.m_storageFromObject = storage - reinterpret_cast<uint8_t*>(object);
        plan.m_storageTag = form.m_storageTag;
        plan.m_hasCountWord = counted;
        plan.m_countFromObject = countWord - reinterpret_cast<uint8_t*>(object);
        plan.m_countFlags = form.m_countFlags;
    }
    plan.m_plain =
        array != nullptr && !plan.m_takesNoData && !plan.m_elementsArePointers &&
        plan.m_elementClass == nullptr && plan.m_elementMapping == nullptr &&
        plan.m_fieldInsideObject &&
        (plan.m_swapType == nullptr || (plan.m_swapType->asClassDescriptor() == nullptr &&
                                        plan.m_swapType->m_size == plan.m_stride));
    return plan;
}

PResult PClusterReaderBinary::convertArrayElements(ListState& state, const ArrayPlan& plan,
                                                   const uint8_t* data, uint32_t count,
                                                   uint8_t*& out)
{
    PClassDescriptor* element = plan.m_elementClass;
    const PClassDescriptorMapping& mapping = *plan.m_elementMapping;
    const ObjectFinish* finish = nullptr;
    PResult result = getFinish(plan.m_elementClass, finish);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    const uint8_t* defaults = element->getDefaultBuffer();
    const uint64_t size = element->m_size;
    uint8_t* at = state.m_convertedArrays != nullptr
                      ? AlignPointer(state.m_convertedArrays,
                                     element->m_alignment != 0 ? element->m_alignment : 1)
                      : nullptr;
    // Data shared by several arrays is rebuilt for each, which may outgrow
    // the room the list set aside from its bytes alone.
    if (at == nullptr || defaults == nullptr || size == 0 ||
        !IsInside(at, uint64_t(count) * size, at, state.m_convertedArraysEnd))
    {
        PLINTH_REPORT_ERROR(kReaderUnit,
                            "Plinth::PSerialization::PBinary::PInternal::PClusterReaderBinary::"
                            "fixupDataPointers",
                            "The %u '%s' elements of '%s::%s' have no room to be rebuilt from the "
                            "file's layout",
                            count, element->getPrintableName(), plan.m_className,
                            plan.m_memberName);
        return PE_CORRUPT_DATA;
    }
    state.m_convertedArrays = at + uint64_t(count) * size;
    for (uint32_t i = 0; i < count; ++i)
    {
        std::memcpy(at + uint64_t(i) * size, defaults, size);
    }
    PMemberConversionInfo info;
    info.count = count;
    info.sourceStride = uint32_t(plan.m_fileStride);
    info.destinationStride = uint32_t(size);
    info.fromFile = 1;
    mapping.convertObjects(info, data + mapping.getFileMemberOrigin(),
                           at + element->m_offsetToBaseInAllocatedBlock - element->m_offsetToBase);
    out = at;
    return finishObjects(*finish, at, count);
}

PResult PClusterReaderBinary::fixupDataPointers()
{
    const uint8_t* table = m_fixupTables.getElements() +
                           uint64_t(m_header.m_pointerArrayFixupSize) + m_header.m_pointerFixupSize;
    m_memberCache = MemberCache{};
    m_arrayPlan = ArrayPlan{};
    struct Handler
    {
        PClusterReaderBinary& m_reader;

        PResult operator()(uint32_t listIndex, const PArrayFixup* records, uint32_t count) const
        {
            if (m_reader.m_states[listIndex].m_list == nullptr)
            {
                return PE_NO_ERROR;
            }
            for (uint32_t i = 0; i < count; ++i)
            {
                i += m_reader.takeArrayShortcuts(listIndex, records + i, count - i);
                if (i == count)
                {
                    break;
                }
                const PResult status = m_reader.fixupArray(listIndex, records[i]);
                if (status != PE_NO_ERROR)
                {
                    return status;
                }
            }
            return PE_NO_ERROR;
        }

        PResult operator()(const PStridedGroup& group, uint32_t& taken,
                           const uint8_t*& cursor) const
        {
            return m_reader.takeArrayGroup(group, taken, cursor);
        }
    } handler{*this};
    return DecodeArrayFixupGroups(PFixupTable::ARRAY, table, m_header.m_arrayFixupSize,
                                  m_listHeaders.getElements(), m_listHeaders.getCount(),
                                  m_header.m_arrayFixupCount, handler);
}

PResult PClusterReaderBinary::settleArrayPlan(uint32_t listIndex, PBase* object,
                                              uint32_t memberField, bool& usable)
{
    const MemberMessages messages{
        "Array fixup refers to array '%s::%s' not in current runtime\n",
        "Unable to find a data member in class '%s' offset at %d bytes (of %d bytes).\n", false};
    ArrayPlan& plan = m_arrayPlan;
    usable = plan.m_list == listIndex && plan.m_field == memberField;
    if (usable)
    {
        return PE_NO_ERROR;
    }
    FoundMember member;
    const PResult status = findMember(listIndex, object, memberField, messages, member, usable);
    if (status != PE_NO_ERROR || !usable)
    {
        return status;
    }
    plan = makeArrayPlan(m_states[listIndex], object, member);
    plan.m_list = listIndex;
    plan.m_field = memberField;
    return PE_NO_ERROR;
}

PResult PClusterReaderBinary::fixupArray(uint32_t listIndex, const PArrayFixup& record)
{
    constexpr const char* kFunction =
        "Plinth::PSerialization::PBinary::PInternal::PClusterReaderBinary::fixupDataPointers";
    const ListState& state = m_states[listIndex];
    if (state.m_list == nullptr)
    {
        return PE_NO_ERROR;
    }
    // Stored the full way: the list's arrays may own storage after all.
    m_states[listIndex].m_coveredArrays = 0;
    PBase* object = FindLoadedObject(state.m_list, record.m_object);
    PResult status = PE_NO_ERROR;
    if (object == nullptr && (status = getSourceObject(listIndex, record.m_object, kFunction,
                                                       "array fixup", object)) != PE_NO_ERROR)
    {
        return status;
    }
    bool usable = false;
    if ((status = settleArrayPlan(listIndex, object, record.m_member, usable)) != PE_NO_ERROR ||
        !usable)
    {
        return status;
    }
    const ArrayPlan& plan = m_arrayPlan;
    const PClassDataMember* runtime = plan.m_runtime;
    const PClassDataMemberArray* array = plan.m_array;
    const char* className = plan.m_className;
    const char* memberName = plan.m_memberName;
    // Arrays take the data through setExternalArray, pointers as their
    // value; no other member can hold it.
    if (plan.m_takesNoData)
    {
        Print(PRINT_WARNING,
              "Error occurred when setting '%s::%s' to refer to an external buffer\n", className,
              memberName);
        return PE_NO_ERROR;
    }
    // Pointers never come from array data: the fixups give them.
    if (plan.m_elementsArePointers)
    {
        PLINTH_REPORT_ERROR(kReaderUnit, kFunction,
                            "An array fixup gives the pointers of '%s::%s' from array data",
                            className, memberName);
        return PE_CORRUPT_DATA;
    }
    // The file's elements are laid out at the file's stride.
    const uint64_t stride = plan.m_elementMapping != nullptr ? plan.m_fileStride : plan.m_stride;
    uint8_t* data = state.m_arrayData + record.m_offset;
    if (uint64_t(record.m_offset) + uint64_t(record.m_count) * stride > state.m_header.m_arraysSize)
    {
        PLINTH_REPORT_ERROR(kReaderUnit, kFunction,
                            "An array fixup of '%s::%s' covers %u elements at byte %u of "
                            "the %u bytes of array data",
                            className, memberName, record.m_count, record.m_offset,
                            state.m_header.m_arraysSize);
        return PE_CORRUPT_DATA;
    }
    if (plan.m_elementMapping == nullptr && !IsAligned(data, plan.m_alignment))
    {
        PLINTH_REPORT_ERROR(kReaderUnit, kFunction,
                            "An array fixup of '%s::%s' starts at byte %u of the array "
                            "data, which is not aligned for its elements",
                            className, memberName, record.m_offset);
        return PE_CORRUPT_DATA;
    }
    // A container that marks borrowed storage by a bit of its address
    // (a string's odd addresses) cannot hold data where that bit is set: it
    // would read the storage from the byte before.
    if (plan.m_plainStore && (reinterpret_cast<uintptr_t>(data) & plan.m_storageTag) != 0)
    {
        PLINTH_REPORT_ERROR(kReaderUnit, kFunction,
                            "An array fixup of '%s::%s' starts at byte %u of the array "
                            "data, where its container cannot borrow it",
                            className, memberName, record.m_offset);
        return PE_CORRUPT_DATA;
    }
    // A string's text ends inside its data.
    if (plan.m_isString && (record.m_count == 0 || data[record.m_count - 1] != 0))
    {
        PLINTH_REPORT_ERROR(kReaderUnit, kFunction,
                            "A string of '%s' is not terminated inside its %u bytes", className,
                            record.m_count);
        return PE_CORRUPT_DATA;
    }
    void* field = reinterpret_cast<uint8_t*>(object) + plan.m_fieldFromObject;
    if (!plan.m_fieldInsideObject)
    {
        PLINTH_REPORT_ERROR(kReaderUnit, kFunction,
                            "An array fixup of '%s::%s' lies outside its object", className,
                            memberName);
        return PE_CORRUPT_DATA;
    }
    if (plan.m_elementMapping != nullptr)
    {
        if (m_byteSwapped)
        {
            SwapFileObjects(*plan.m_elementMapping, data, record.m_count, stride);
        }
        if ((status = convertArrayElements(m_states[listIndex], plan, data, record.m_count,
                                           data)) != PE_NO_ERROR)
        {
            return status;
        }
    }
    else if (m_byteSwapped && plan.m_swapType != nullptr)
    {
        // Scalars swap as one run; class elements member by member.
        if (plan.m_swapType->asClassDescriptor() != nullptr)
        {
            swapArray(state, *runtime, data, record.m_count);
        }
        else if (plan.m_swapType->m_size > 1 &&
                 IsInside(data, uint64_t(record.m_count) * plan.m_swapType->m_size,
                          state.m_arrayData, state.m_arrayData + state.m_header.m_arraysSize))
        {
            plan.m_swapType->endianSwapArray(data, record.m_count, true);
        }
    }
    // Class values in array data are objects like those of a list:
    // their bytes outside members come from the class's default
    // object, and the pointers in them start out null. Fixup records
    // name list objects only, so elements whose own arrays or pointers
    // need fixups are stored as a list of their class, and the array
    // takes a run of it through a pointer fixup (storePointer).
    PClassDescriptor* elementClass = plan.m_elementClass;
    if (elementClass != nullptr && plan.m_elementMapping == nullptr)
    {
        const ObjectFinish* finish = nullptr;
        if ((status = getFinish(elementClass, finish)) != PE_NO_ERROR)
        {
            return status;
        }
        if (elementClass->m_size != stride)
        {
            PLINTH_REPORT_ERROR(kReaderUnit, kFunction,
                                "An array fixup of '%s::%s' lays out '%s' elements in %llu "
                                "bytes",
                                className, memberName, elementClass->getPrintableName(),
                                static_cast<unsigned long long>(stride));
            return PE_CORRUPT_DATA;
        }
        if ((status = finishObjects(*finish, data, record.m_count)) != PE_NO_ERROR)
        {
            return status;
        }
    }
    std::memset(field, 0, plan.m_byteSize);
    PBase* holder =
        reinterpret_cast<PBase*>(reinterpret_cast<uint8_t*>(object) + plan.m_holderFromObject);
    if (array == nullptr || record.m_count > uint32_t(INT32_MAX) ||
        array->setExternalArray(holder, data, int32_t(record.m_count)) != PE_NO_ERROR)
    {
        if (plan.m_byteSize >= kPointerSize)
        {
            std::memcpy(field, &data, kPointerSize);
        }
    }
    return PE_NO_ERROR;
}

namespace
{

// How the loops store a plain array run's field, fixed for them: the general
// forms, with or without a count word, or one of the common ones, which
// write the whole field as words (nothing cleared first; numbers of the other
// byte order swapped by a width fixed with the form).
enum class FieldForm
{
    COUNTED,
    UNCOUNTED,
    // The field is its storage word and nothing else.
    STORAGE_WORD,
    // A 16-byte field: the count word first, then the storage word at 8
    // (the engine array's form).
    COUNT_THEN_STORAGE,
};

// Whether the common forms can swap a run's numbers: widths of 2, 4 and 8
// bytes, never in a string; any other goes the general way.
bool SwapsInline(const PlainArrayRun& run)
{
    return run.m_swapSize == 0 ||
           (!run.m_isString && (run.m_swapSize == 2 || run.m_swapSize == 4 || run.m_swapSize == 8));
}

FieldForm GetFieldForm(const PlainArrayRun& run)
{
    const int64_t storage = run.m_storageFromSlot - run.m_fieldFromSlot;
    const int64_t count = run.m_countFromSlot - run.m_fieldFromSlot;
    if (SwapsInline(run) && !run.m_hasCountWord && run.m_storageIsField)
    {
        return FieldForm::STORAGE_WORD;
    }
    if (SwapsInline(run) && run.m_hasCountWord && run.m_byteSize == 16 && count == 0 &&
        storage == 8)
    {
        return FieldForm::COUNT_THEN_STORAGE;
    }
    return run.m_hasCountWord ? FieldForm::COUNTED : FieldForm::UNCOUNTED;
}

// The numbers of kSize bytes that a group's records give in the other byte
// order, swapped a range at a time rather than record by record: a record
// whose numbers start where the last one's end joins its range, any other
// swaps the range and starts a new one, and the group swaps the last range
// when it is done. The records of one range share no bytes and the ranges
// are swapped in the records' order, so every byte ends as the swap record
// by record would leave it, overlapping records of a damaged file included.
template <uint32_t kSize>
struct SwapRange
{
    [[gnu::always_inline]] void add(uint8_t* data, uint32_t count)
    {
        addFollowing(data, data + uint64_t(count) * kSize);
    }
    // Records whose numbers follow one another, from data to end, as one.
    [[gnu::always_inline]] void addFollowing(uint8_t* data, uint8_t* end)
    {
        if (data != m_end)
        {
            swap();
            m_begin = data;
        }
        m_end = end;
    }
    void swap()
    {
        if constexpr (kSize != 0)
        {
            SwapScalarRun<kSize>(m_begin, uint64_t(m_end - m_begin) / kSize);
        }
        m_begin = m_end;
    }

    uint8_t* m_begin = nullptr;
    uint8_t* m_end = nullptr;
};

// Writes the field of a common form whole: its storage word, after the count
// word where it has one.
template <FieldForm kForm>
[[gnu::always_inline]] inline void WriteCommonField(const PlainArrayRun& run, uint8_t* field,
                                                    uint32_t count, uint64_t storage)
{
    static_assert(kForm == FieldForm::STORAGE_WORD || kForm == FieldForm::COUNT_THEN_STORAGE);
    if constexpr (kForm == FieldForm::STORAGE_WORD)
    {
        std::memcpy(field, &storage, sizeof(storage));
    }
    else
    {
        // The count word's other half is the field's padding: zero.
        const uint64_t countWord = count | run.m_countFlags;
        std::memcpy(field, &countWord, sizeof(countWord));
        std::memcpy(field + 8, &storage, sizeof(storage));
    }
}

// Checks one record of a plain array run and stores it into the object at
// slot, with the string check and the field's form fixed: false, having
// stored nothing, when the record fails a check (the full path reports it).
// kSwap: the width of the numbers to swap in a common form (0: none), which
// swaps joins; the general forms swap by the run's own width at once.
template <bool kString, FieldForm kForm, uint32_t kSwap = 0>
[[gnu::always_inline]] inline bool StorePlainArray(const PlainArrayRun& run, uint8_t* slot,
                                                   uint32_t count, uint32_t offset,
                                                   SwapRange<kSwap>* swaps = nullptr)
{
    uint8_t* data = run.m_arrayData + offset;
    const uintptr_t address = reinterpret_cast<uintptr_t>(data);
    if (uint64_t(offset) + uint64_t(count) * run.m_elementStride > run.m_arraysSize ||
        (address & run.m_refusedBits) != 0 || count > uint32_t(INT32_MAX) ||
        (kString && (count == 0 || data[count - 1] != 0)))
    {
        return false;
    }
    const uint64_t storage = address + run.m_storageTag;
    uint8_t* field = slot + run.m_fieldFromSlot;
    if constexpr (kForm == FieldForm::STORAGE_WORD || kForm == FieldForm::COUNT_THEN_STORAGE)
    {
        WriteCommonField<kForm>(run, field, count, storage);
    }
    else
    {
        if (run.m_swapSize != 0)
        {
            SwapScalars(data, count, run.m_swapSize);
        }
        // A field that is its storage word alone takes it whole; any other
        // is cleared first.
        if (run.m_byteSize == 16)
        {
            std::memset(field, 0, 16);
        }
        else if (!run.m_storageIsField)
        {
            std::memset(field, 0, run.m_byteSize);
        }
        std::memcpy(slot + run.m_storageFromSlot, &storage, sizeof(storage));
        if constexpr (kForm == FieldForm::COUNTED)
        {
            const uint32_t countWord = count | run.m_countFlags;
            std::memcpy(slot + run.m_countFromSlot, &countWord, sizeof(countWord));
        }
    }
    if constexpr (kSwap != 0)
    {
        static_assert(kForm == FieldForm::STORAGE_WORD || kForm == FieldForm::COUNT_THEN_STORAGE);
        swaps->add(data, count);
    }
    return true;
}

// The records of a decoded batch, as long as they name the run's member; how
// many it stored.
template <bool kString, FieldForm kForm>
uint32_t StorePlainArrays(const PlainArrayRun& plainRun, const PArrayFixup* records, uint32_t count)
{
    // A copy, which the stores into the objects cannot change: it stays in
    // registers.
    const PlainArrayRun run = plainRun;
    uint32_t taken = 0;
    for (; taken < count; ++taken)
    {
        const PArrayFixup& record = records[taken];
        if (record.m_member != run.m_field || record.m_object >= run.m_objectCount ||
            !StorePlainArray<kString, kForm>(run,
                                             run.m_slots + uint64_t(record.m_object) * run.m_stride,
                                             record.m_count, record.m_offset))
        {
            break;
        }
    }
    return taken;
}

#if defined(__SSE2__)
// Whether a run's records can be taken four at a time: elements of a power
// of two up to 16 bytes, and refused bits that the low half of an address
// shows.
bool TakesFourArraysAtOnce(const PlainArrayRun& run)
{
    return std::has_single_bit(run.m_elementStride) && run.m_elementStride <= 16 &&
           run.m_refusedBits <= 0xFFFFFFFFu;
}

// Records of a counted common form four at a time, from the object at slot
// on, while all four take one byte for the count and kOffsetBytes for the
// offset: two (array data from 128 bytes to 16 KB), each first byte's high
// bit clear, the next set, the third clear; three (array data from 16 KB to
// 2 MB), the next two set, the fourth clear; or four (array data from 2 MB to
// 256 MB, the form of most records of a large list), the next three set and
// the fifth clear. The four are checked at once as StorePlainArray checks one
// (a count below 128 cannot reach INT32_MAX), a string's end too, and their
// fields written from the same registers; numbers of the other byte order
// join swaps as StorePlainArray joins them. With count records' worth of
// bytes at cursor, eight a record; how many it stored, cursor left after
// them. It leaves four records of which one is not of the form or fails a
// check to the caller, which takes them one by one.
struct FourArraysAtOnce
{
    explicit FourArraysAtOnce(const PlainArrayRun& run)
        : m_shift(_mm_cvtsi32_si128(std::countr_zero(run.m_elementStride))),
          m_size(
              _mm_set1_epi32(int32_t(std::min<uint64_t>(run.m_arraysSize, uint64_t(INT32_MAX))))),
          m_dataLow(_mm_set1_epi32(int32_t(uint32_t(uintptr_t(run.m_arrayData))))),
          m_refused(_mm_set1_epi32(int32_t(uint32_t(run.m_refusedBits)))),
          m_storageBase(_mm_set1_epi64x(
              int64_t(reinterpret_cast<uintptr_t>(run.m_arrayData) + run.m_storageTag))),
          m_countFlags(_mm_set1_epi32(int32_t(run.m_countFlags))),
          m_joinsInLanes(run.m_elementStride == run.m_swapSize)
    {
    }

    __m128i m_shift;
    __m128i m_size;
    __m128i m_dataLow;
    __m128i m_refused;
    // What a storage word adds to its record's offset.
    __m128i m_storageBase;
    __m128i m_countFlags;
    // Whether the elements are the numbers a swap takes, so that a record's
    // end is where its numbers' swap ends.
    bool m_joinsInLanes;
};

// The counts and offsets of four records of a one-byte count and an offset
// of kOffsetBytes at at, one a lane; false when one is of another form.
template <uint32_t kOffsetBytes>
[[gnu::always_inline]] inline bool DecodeFourArrays(const uint8_t* at, __m128i& counts,
                                                    __m128i& offsets)
{
    static_assert(kOffsetBytes >= 2 && kOffsetBytes <= 4);
    // Each record's first four bytes a lane, and for the longest form its
    // fifth byte the low byte of a lane of high.
    __m128i low;
    __m128i high = _mm_setzero_si128();
    int form = 0;
    if constexpr (kOffsetBytes == 2)
    {
        // Records of three bytes: each moved to the start of a register,
        // its first four bytes (the next record's count the last) taken.
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        low = _mm_unpacklo_epi64(
            _mm_unpacklo_epi32(bytes, _mm_srli_si128(bytes, 3)),
            _mm_unpacklo_epi32(_mm_srli_si128(bytes, 6), _mm_srli_si128(bytes, 9)));
        form = _mm_movemask_epi8(bytes) & 0xFFF;
    }
    else if constexpr (kOffsetBytes == 3)
    {
        low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        form = _mm_movemask_epi8(low);
    }
    else
    {
        // Each record's eight bytes a quarter: the first four of the four
        // records to low, the next four to high.
        const __m128i first =
            _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)),
                               _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at + 5)));
        const __m128i second =
            _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at + 10)),
                               _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at + 15)));
        low = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(first), _mm_castsi128_ps(second),
                                              _MM_SHUFFLE(2, 0, 2, 0)));
        high = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(first), _mm_castsi128_ps(second),
                                               _MM_SHUFFLE(3, 1, 3, 1)));
        form = _mm_movemask_epi8(low) | ((_mm_movemask_epi8(high) & 0x1111) << 16);
    }
    // The high bits of the records' bytes: a count's clear, then an offset's
    // set but for its last.
    constexpr int kForm = kOffsetBytes == 2 ? 0x492 : (kOffsetBytes == 3 ? 0x6666 : 0xEEEE);
    if (form != kForm)
    {
        return false;
    }
    counts = _mm_and_si128(low, _mm_set1_epi32(0xFF));
    if constexpr (kOffsetBytes == 2)
    {
        offsets = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(low, 8), _mm_set1_epi32(0x7F)),
                               _mm_and_si128(_mm_srli_epi32(low, 9), _mm_set1_epi32(0x3F80)));
    }
    else
    {
        // The offset's first three bytes: the first two as 14 bits in the
        // low half of the lane, the third in the high half, then the halves
        // joined, the high one times 2^14.
        const __m128i varint = _mm_srli_epi32(low, 8);
        const __m128i halves =
            _mm_or_si128(_mm_and_si128(varint, _mm_set1_epi32(0x007F007F)),
                         _mm_and_si128(_mm_srli_epi32(varint, 1), _mm_set1_epi32(0x3F80)));
        offsets = _mm_madd_epi16(halves, _mm_set1_epi32(0x40000001));
    }
    if constexpr (kOffsetBytes == 4)
    {
        offsets =
            _mm_or_si128(offsets, _mm_slli_epi32(_mm_and_si128(high, _mm_set1_epi32(0x7F)), 21));
    }
    return true;
}

// Writes the fields of a common form of four records whose storage words
// are the two 64-bit lanes of storage01 and of storage23, with their counts
// one a lane, into the fields from field on, step bytes apart.
template <FieldForm kForm>
[[gnu::always_inline]] inline void WriteFourCommonFields(const FourArraysAtOnce& settings,
                                                         uint8_t* field, uint64_t step,
                                                         __m128i counts, __m128i storage01,
                                                         __m128i storage23)
{
    static_assert(kForm == FieldForm::STORAGE_WORD || kForm == FieldForm::COUNT_THEN_STORAGE);
    if constexpr (kForm == FieldForm::STORAGE_WORD)
    {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(field), storage01);
        _mm_storeh_pd(reinterpret_cast<double*>(field + step), _mm_castsi128_pd(storage01));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(field + 2 * step), storage23);
        _mm_storeh_pd(reinterpret_cast<double*>(field + 3 * step), _mm_castsi128_pd(storage23));
    }
    else
    {
        // Each field one store: its count word (the other half the field's
        // padding, zero), then its storage word.
        const __m128i zero = _mm_setzero_si128();
        const __m128i countWords = _mm_or_si128(counts, settings.m_countFlags);
        const __m128i counts01 = _mm_unpacklo_epi32(countWords, zero);
        const __m128i counts23 = _mm_unpackhi_epi32(countWords, zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(field),
                         _mm_unpacklo_epi64(counts01, storage01));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(field + step),
                         _mm_unpackhi_epi64(counts01, storage01));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(field + 2 * step),
                         _mm_unpacklo_epi64(counts23, storage23));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(field + 3 * step),
                         _mm_unpackhi_epi64(counts23, storage23));
    }
}

template <bool kString, FieldForm kForm, uint32_t kSwap, uint32_t kOffsetBytes>
[[gnu::always_inline]] inline uint32_t StoreFourArraysAtOnce(const PlainArrayRun& run,
                                                             const FourArraysAtOnce& settings,
                                                             uint8_t* slot, uint64_t slotStep,
                                                             uint32_t count, const uint8_t*& cursor,
                                                             SwapRange<kSwap>& swaps)
{
    constexpr uint32_t kRecordBytes = 1 + kOffsetBytes;
    const __m128i zero = _mm_setzero_si128();
    const uint8_t* at = cursor;
    uint8_t* field = slot + run.m_fieldFromSlot;
    uint32_t taken = 0;
    while (count - taken >= 4)
    {
        __m128i counts;
        __m128i offsets;
        if (!DecodeFourArrays<kOffsetBytes>(at, counts, offsets))
        {
            break;
        }
        // Offsets below 2^28 and counts below 2^7 of elements up to 16
        // bytes: the ends stay far below 2^31. Each lane all ones where its
        // record passes.
        const __m128i ends = _mm_add_epi32(offsets, _mm_sll_epi32(counts, settings.m_shift));
        const __m128i misplaced =
            _mm_and_si128(_mm_add_epi32(offsets, settings.m_dataLow), settings.m_refused);
        __m128i passes = _mm_andnot_si128(_mm_cmpgt_epi32(ends, settings.m_size),
                                          _mm_cmpeq_epi32(misplaced, zero));
        if constexpr (kString)
        {
            passes = _mm_andnot_si128(_mm_cmpeq_epi32(counts, zero), passes);
        }
        if (_mm_movemask_epi8(passes) != 0xFFFF)
        {
            break;
        }
        if constexpr (kString)
        {
            // Each string's last byte, the count at least one.
            alignas(16) uint32_t lasts[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(lasts),
                            _mm_add_epi32(offsets, _mm_add_epi32(counts, _mm_set1_epi32(-1))));
            const uint8_t* data = run.m_arrayData;
            if ((data[lasts[0]] | data[lasts[1]] | data[lasts[2]] | data[lasts[3]]) != 0)
            {
                break;
            }
        }
        const __m128i storage01 =
            _mm_add_epi64(_mm_unpacklo_epi32(offsets, zero), settings.m_storageBase);
        const __m128i storage23 =
            _mm_add_epi64(_mm_unpackhi_epi32(offsets, zero), settings.m_storageBase);
        WriteFourCommonFields<kForm>(settings, field, slotStep, counts, storage01, storage23);
        if constexpr (kSwap != 0)
        {
            // Four records whose numbers each start where the last one's end
            // join the range at once: the first as one record joins it, the
            // others with nothing swapped between them.
            static_assert(!kString);
            const __m128i follows = _mm_cmpeq_epi32(_mm_slli_si128(ends, 4), offsets);
            if (settings.m_joinsInLanes && (_mm_movemask_epi8(follows) & 0xFFF0) == 0xFFF0)
            {
                swaps.addFollowing(
                    run.m_arrayData + uint32_t(_mm_cvtsi128_si32(offsets)),
                    run.m_arrayData + uint32_t(_mm_cvtsi128_si32(_mm_shuffle_epi32(ends, 0xFF))));
            }
            else
            {
                alignas(16) uint32_t counts4[4];
                alignas(16) uint32_t offsets4[4];
                _mm_store_si128(reinterpret_cast<__m128i*>(counts4), counts);
                _mm_store_si128(reinterpret_cast<__m128i*>(offsets4), offsets);
                for (uint32_t lane = 0; lane < 4; ++lane)
                {
                    swaps.add(run.m_arrayData + offsets4[lane], counts4[lane]);
                }
            }
        }
        taken += 4;
        at += kRecordBytes * 4;
        field += 4 * slotStep;
    }
    cursor = at;
    return taken;
}
#endif

#if defined(__x86_64__)
// Eight records at once where the processor has 256-bit integer vectors, each
// eight decoded as two fours are and checked, their fields written and their
// numbers joined as StoreFourArraysAtOnce does for four: with count records'
// worth of bytes at cursor, how many it stored, cursor left after them. It
// leaves eight records of which one is not of the form or fails a check to
// the caller. A call of its own, since the loop that calls it is built for
// processors without those vectors; one call takes a whole run of records of
// one form.
template <bool kString, FieldForm kForm, uint32_t kSwap, uint32_t kOffsetBytes>
[[gnu::noinline]] __attribute__((target("avx2"))) uint32_t StoreEightArraysAtOnce(
    const PlainArrayRun& run, uint8_t* slot, uint64_t slotStep, uint32_t count,
    const uint8_t*& cursor, SwapRange<kSwap>& swaps)
{
    constexpr uint32_t kRecordBytes = 1 + kOffsetBytes;
    const FourArraysAtOnce settings(run);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i size = _mm256_broadcastsi128_si256(settings.m_size);
    const __m256i dataLow = _mm256_broadcastsi128_si256(settings.m_dataLow);
    const __m256i refused = _mm256_broadcastsi128_si256(settings.m_refused);
    const __m256i storageBase = _mm256_broadcastsi128_si256(settings.m_storageBase);
    const __m256i countFlags = _mm256_broadcastsi128_si256(settings.m_countFlags);
    const uint8_t* at = cursor;
    uint8_t* field = slot + run.m_fieldFromSlot;
    uint32_t taken = 0;
    while (count - taken >= 8)
    {
        __m128i counts0;
        __m128i offsets0;
        __m128i counts1;
        __m128i offsets1;
        if (!DecodeFourArrays<kOffsetBytes>(at, counts0, offsets0) ||
            !DecodeFourArrays<kOffsetBytes>(at + 4 * kRecordBytes, counts1, offsets1))
        {
            break;
        }
        const __m256i counts = _mm256_set_m128i(counts1, counts0);
        const __m256i offsets = _mm256_set_m128i(offsets1, offsets0);
        const __m256i ends = _mm256_add_epi32(offsets, _mm256_sll_epi32(counts, settings.m_shift));
        const __m256i misplaced = _mm256_and_si256(_mm256_add_epi32(offsets, dataLow), refused);
        __m256i passes = _mm256_andnot_si256(_mm256_cmpgt_epi32(ends, size),
                                             _mm256_cmpeq_epi32(misplaced, zero));
        if constexpr (kString)
        {
            passes = _mm256_andnot_si256(_mm256_cmpeq_epi32(counts, zero), passes);
        }
        if (_mm256_movemask_epi8(passes) != -1)
        {
            break;
        }
        if constexpr (kString)
        {
            alignas(32) uint32_t lasts[8];
            _mm256_store_si256(
                reinterpret_cast<__m256i*>(lasts),
                _mm256_add_epi32(offsets, _mm256_add_epi32(counts, _mm256_set1_epi32(-1))));
            const uint8_t* data = run.m_arrayData;
            if ((data[lasts[0]] | data[lasts[1]] | data[lasts[2]] | data[lasts[3]] |
                 data[lasts[4]] | data[lasts[5]] | data[lasts[6]] | data[lasts[7]]) != 0)
            {
                break;
            }
        }
        // Storage words four a register, records 0 to 3 and 4 to 7.
        const __m256i storage[2] = {_mm256_add_epi64(_mm256_cvtepu32_epi64(offsets0), storageBase),
                                    _mm256_add_epi64(_mm256_cvtepu32_epi64(offsets1), storageBase)};
        for (uint32_t half = 0; half < 2; ++half)
        {
            uint8_t* four = field + 4 * half * slotStep;
            if constexpr (kForm == FieldForm::STORAGE_WORD)
            {
                WriteFourCommonFields<kForm>(settings, four, slotStep,
                                             _mm256_castsi256_si128(counts),
                                             _mm256_castsi256_si128(storage[half]),
                                             _mm256_extracti128_si256(storage[half], 1));
            }
            else
            {
                // Count word and storage word side by side: records 0 and 2
                // of the four in one register, 1 and 3 in the other.
                const __m256i countWords = _mm256_cvtepu32_epi64(
                    half == 0 ? _mm256_castsi256_si128(_mm256_or_si256(counts, countFlags))
                              : _mm256_extracti128_si256(_mm256_or_si256(counts, countFlags), 1));
                const __m256i even = _mm256_unpacklo_epi64(countWords, storage[half]);
                const __m256i odd = _mm256_unpackhi_epi64(countWords, storage[half]);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(four), _mm256_castsi256_si128(even));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(four + slotStep),
                                 _mm256_castsi256_si128(odd));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(four + 2 * slotStep),
                                 _mm256_extracti128_si256(even, 1));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(four + 3 * slotStep),
                                 _mm256_extracti128_si256(odd, 1));
            }
        }
        if constexpr (kSwap != 0)
        {
            // Each lane beside the end of the lane before.
            const __m256i before =
                _mm256_permutevar8x32_epi32(ends, _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6));
            const uint32_t follows =
                uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi32(before, offsets)));
            if (settings.m_joinsInLanes && (follows & 0xFFFFFFF0u) == 0xFFFFFFF0u)
            {
                swaps.addFollowing(run.m_arrayData + uint32_t(_mm256_extract_epi32(offsets, 0)),
                                   run.m_arrayData + uint32_t(_mm256_extract_epi32(ends, 7)));
            }
            else
            {
                alignas(32) uint32_t counts8[8];
                alignas(32) uint32_t offsets8[8];
                _mm256_store_si256(reinterpret_cast<__m256i*>(counts8), counts);
                _mm256_store_si256(reinterpret_cast<__m256i*>(offsets8), offsets);
                for (uint32_t lane = 0; lane < 8; ++lane)
                {
                    swaps.add(run.m_arrayData + offsets8[lane], counts8[lane]);
                }
            }
        }
        taken += 8;
        at += kRecordBytes * 8;
        field += 8 * slotStep;
    }
    cursor = at;
    return taken;
}

#endif

// Up to count records of a strided group whose payloads take the short
// forms, from the object at slot on, with count records' worth of bytes
// at cursor whatever their lengths: no end check, and no call but the one
// that takes eight records at once where the processor has 256-bit vectors,
// so that the run's settings stay in registers. How many it stored, cursor
// left after their payloads.
template <bool kString, FieldForm kForm, bool kCounted, uint32_t kSwap = 0>
[[gnu::noinline]] uint32_t StoreShortArrays(const PlainArrayRun& plainRun, uint8_t* slot,
                                            uint64_t slotStep, uint32_t count,
                                            const uint8_t*& cursor, SwapRange<kSwap>& groupSwaps)
{
    const PlainArrayRun run = plainRun;
    SwapRange<kSwap> swaps = groupSwaps;
    const uint8_t* at = cursor;
    uint32_t taken = 0;
#if defined(__SSE2__)
    constexpr bool kFourAtOnce =
        kCounted && (kForm == FieldForm::STORAGE_WORD || kForm == FieldForm::COUNT_THEN_STORAGE) &&
        std::endian::native == std::endian::little;
    const bool fourAtOnce = kFourAtOnce && TakesFourArraysAtOnce(run);
    const FourArraysAtOnce settings(run);
    // The length of the records to take four at a time, 3, 4 or 5 (0:
    // none): tried first for records of four bytes, then again after a record
    // of any of those lengths, so that runs of other forms do not pay for it.
    uint32_t tryFour = fourAtOnce ? 4 : 0;
#endif
#if defined(__x86_64__)
    const bool eightAtOnce = GetSimdWidth() >= PSimdWidth::AVX2;
#endif
    while (taken < count)
    {
#if defined(__SSE2__)
        if constexpr (kFourAtOnce)
        {
            if (tryFour != 0)
            {
                auto storeFour = [&]<uint32_t kOffsetBytes>()
                {
#if defined(__x86_64__)
                    if (eightAtOnce && count - taken >= 8)
                    {
                        // Through copies, so that the loop's own stay in
                        // registers.
                        const uint8_t* wideAt = at;
                        SwapRange<kSwap> wideSwaps = swaps;
                        const uint32_t stored =
                            StoreEightArraysAtOnce<kString, kForm, kSwap, kOffsetBytes>(
                                run, slot, slotStep, count - taken, wideAt, wideSwaps);
                        at = wideAt;
                        swaps = wideSwaps;
                        taken += stored;
                        slot += stored * slotStep;
                    }
#endif
                    return StoreFourArraysAtOnce<kString, kForm, kSwap, kOffsetBytes>(
                        run, settings, slot, slotStep, count - taken, at, swaps);
                };
                const uint32_t stored = tryFour == 4   ? storeFour.template operator()<3>()
                                        : tryFour == 5 ? storeFour.template operator()<4>()
                                                       : storeFour.template operator()<2>();
                taken += stored;
                slot += stored * slotStep;
                if (taken == count)
                {
                    break;
                }
            }
        }
#endif
        const uint8_t* next = at;
        uint32_t elements = 0;
        uint32_t offset = 0;
        // A record of a one-byte count and a four-byte offset (array data
        // from 2 MB to 256 MB), read as a little-endian word (a counted
        // record owns eight bytes): its first byte's high bit clear, the
        // next three set, the fifth clear.
        uint64_t bytes = 0;
        if constexpr (kCounted && std::endian::native == std::endian::little)
        {
            std::memcpy(&bytes, at, sizeof(bytes));
        }
        if (kCounted && (bytes & 0x8080808080u) == 0x0080808000u)
        {
            elements = uint32_t(bytes & 0x7F);
            offset = uint32_t(((bytes >> 8) & 0x7F) | ((bytes >> 9) & 0x3F80) |
                              ((bytes >> 10) & 0x1FC000) | ((bytes >> 11) & 0xFE00000));
            next += 5;
        }
        else if ((kCounted && !DecodeShortVarint(next, elements)) ||
                 !DecodeShortVarint(next, offset))
        {
            break;
        }
        if (!StorePlainArray<kString, kForm, kSwap>(run, slot, elements, offset, &swaps))
        {
            break;
        }
#if defined(__SSE2__)
        tryFour = fourAtOnce && next - at >= 3 && next - at <= 5 ? uint32_t(next - at) : 0;
#endif
        at = next;
        ++taken;
        slot += slotStep;
    }
    cursor = at;
    groupSwaps = swaps;
    return taken;
}

// The records of a strided group decoded from their payloads as they are
// stored, from object first on; how many it stored, cursor left after their
// payloads. kCounted: the payloads carry the count.
template <bool kString, FieldForm kForm, bool kCounted, uint32_t kSwap = 0>
uint32_t StorePlainArrayGroup(const PlainArrayRun& run, uint32_t first, uint32_t step,
                              uint32_t count, const uint8_t*& cursor, const uint8_t* end)
{
    const uint32_t inside = CountInside(first, step, count, run.m_objectCount);
    const uint64_t slotStep = uint64_t(step) * run.m_stride;
    uint8_t* slot = run.m_slots + uint64_t(first) * run.m_stride;
    const uint8_t* at = cursor;
    SwapRange<kSwap> swaps;
    uint32_t taken =
        StoreInBatches(inside, at, end, kCounted ? 8 : 4,
                       [&](uint32_t stored, uint32_t batch)
                       {
                           return StoreShortArrays<kString, kForm, kCounted, kSwap>(
                               run, slot + stored * slotStep, slotStep, batch, at, swaps);
                       });
    slot += taken * slotStep;
    // What is left, and a record that the batches stopped at, the careful
    // way.
    for (; taken < inside; ++taken, slot += slotStep)
    {
        const uint8_t* next = at;
        uint32_t elements = 0;
        uint32_t offset = 0;
        if ((kCounted && !DecodeVarintInPlace(next, end, elements)) ||
            !DecodeVarintInPlace(next, end, offset) ||
            !StorePlainArray<kString, kForm, kSwap>(run, slot, elements, offset, &swaps))
        {
            break;
        }
        at = next;
    }
    // Before a record the group stopped at goes the full way.
    swaps.swap();
    cursor = at;
    return taken;
}

// Stores the records of a strided group of a plain array run from object
// first on: StorePlainArrayGroup with the run's settings fixed.
using ArrayGroupStore = uint32_t (*)(const PlainArrayRun& run, uint32_t first, uint32_t step,
                                     uint32_t count, const uint8_t*& cursor, const uint8_t* end);

// The loop made for a run's string check, field form and swap width, and for
// whether the payloads carry the count.
ArrayGroupStore SelectArrayGroupStore(const PlainArrayRun& run, bool counted)
{
    auto store = [&]<bool kString, FieldForm kForm, uint32_t kSwap = 0>()->ArrayGroupStore
    {
        return counted ? &StorePlainArrayGroup<kString, kForm, true, kSwap>
                       : &StorePlainArrayGroup<kString, kForm, false, kSwap>;
    };
    // A common form with the numbers' swap width fixed.
    auto storeSwapped = [&]<FieldForm kForm>()
    {
        switch (run.m_swapSize)
        {
            case 2:
                return store.template operator()<false, kForm, 2>();
            case 4:
                return store.template operator()<false, kForm, 4>();
            case 8:
                return store.template operator()<false, kForm, 8>();
            default:
                break;
        }
        // The general forms swap by any width.
        return run.m_hasCountWord ? store.template operator()<false, FieldForm::COUNTED>()
                                  : store.template operator()<false, FieldForm::UNCOUNTED>();
    };
    auto storeStrings = [&]<bool kString>()
    {
        switch (GetFieldForm(run))
        {
            case FieldForm::STORAGE_WORD:
                return !kString && run.m_swapSize != 0
                           ? storeSwapped.template operator()<FieldForm::STORAGE_WORD>()
                           : store.template operator()<kString, FieldForm::STORAGE_WORD>();
            case FieldForm::COUNT_THEN_STORAGE:
                return !kString && run.m_swapSize != 0
                           ? storeSwapped.template operator()<FieldForm::COUNT_THEN_STORAGE>()
                           : store.template operator()<kString, FieldForm::COUNT_THEN_STORAGE>();
            case FieldForm::COUNTED:
                return store.template operator()<kString, FieldForm::COUNTED>();
            case FieldForm::UNCOUNTED:
                break;
        }
        return store.template operator()<kString, FieldForm::UNCOUNTED>();
    };
    return run.m_isString ? storeStrings.operator()<true>() : storeStrings.operator()<false>();
}

// The bytes from a slot's start that a run's stores write whole in every
// record, as a field's offset and size (size 0: none).
void GetWholeFieldWrite(const PlainArrayRun& run, int64_t& offset, uint32_t& size)
{
    offset = run.m_fieldFromSlot;
    switch (GetFieldForm(run))
    {
        case FieldForm::STORAGE_WORD:
            size = 8;
            return;
        case FieldForm::COUNT_THEN_STORAGE:
            size = 16;
            return;
        case FieldForm::COUNTED:
        case FieldForm::UNCOUNTED:
            break;
    }
    size = 0;
}

}  // namespace

bool PClusterReaderBinary::makePlainArrayRun(const ArrayPlan& plan, uint32_t listIndex,
                                             PlainArrayRun& run) const
{
    if (plan.m_list != listIndex || !plan.m_plain || !plan.m_plainStore)
    {
        return false;
    }
    // Alignments are powers of two; another is checked the long way.
    const uint64_t alignment = plan.m_alignment != 0 ? plan.m_alignment : 1;
    const ListState& state = m_states[listIndex];
    const PInstanceList* list = state.m_list;
    PType* const swapType =
        m_byteSwapped && plan.m_swapType != nullptr && plan.m_swapType->m_size > 1 ? plan.m_swapType
                                                                                   : nullptr;
    if ((alignment & (alignment - 1)) != 0 || list->m_firstFreedSlot != PInstanceList::kNoSlot ||
        (swapType != nullptr && !IsPlainScalar(swapType)))
    {
        return false;
    }
    const int64_t toBase = list->m_classDescriptor->m_offsetToBaseInAllocatedBlock;
    run = PlainArrayRun{plan.m_field,
                        list->m_count,
                        list->m_storage,
                        list->getClassSize(),
                        state.m_arrayData,
                        state.m_header.m_arraysSize,
                        plan.m_stride,
                        uintptr_t(alignment - 1) | plan.m_storageTag,
                        plan.m_storageTag,
                        toBase + plan.m_fieldFromObject,
                        plan.m_byteSize,
                        toBase + plan.m_storageFromObject,
                        toBase + plan.m_countFromObject,
                        plan.m_countFlags,
                        swapType != nullptr ? swapType->m_size : 0,
                        plan.m_isString,
                        plan.m_hasCountWord,
                        !plan.m_hasCountWord && plan.m_byteSize == sizeof(uintptr_t) &&
                            plan.m_storageFromObject == plan.m_fieldFromObject};
    return true;
}

void PClusterReaderBinary::markCoveredArrays(ListState& state, const PlainArrayRun& run,
                                             const PClassDataMemberArray* array)
{
    const bool marksBorrowed = run.m_hasCountWord ? run.m_countFlags != 0 : run.m_storageTag != 0;
    if (!marksBorrowed)
    {
        return;
    }
    const PArray<ArrayAt>& arrays = state.m_finish->m_arrays;
    for (uint32_t i = 0; i < arrays.getCount() && i < 64; ++i)
    {
        if (arrays[i].m_fieldFromBlock == run.m_fieldFromSlot && arrays[i].m_array == array)
        {
            state.m_coveredArrays |= uint64_t(1) << i;
        }
    }
}

PResult PClusterReaderBinary::takeArrayGroup(const PStridedGroup& group, uint32_t& taken,
                                             const uint8_t*& cursor)
{
    taken = 0;
    if (m_doneArrayGroups.take(group, taken, cursor) || m_states[group.m_list].m_list == nullptr)
    {
        return PE_NO_ERROR;
    }
    const bool counted = (group.m_flags & kFixupFlagNoThirdField) == 0;
    ListState& state = m_states[group.m_list];
    // The member's plan, found from the group's first object as the full
    // path finds it (which reports a missing object).
    PBase* object = FindLoadedObject(state.m_list, group.m_start);
    bool usable = false;
    PlainArrayRun run;
    if (object == nullptr)
    {
        return PE_NO_ERROR;
    }
    const PResult status = settleArrayPlan(group.m_list, object, group.m_member, usable);
    if (status != PE_NO_ERROR || !usable || !makePlainArrayRun(m_arrayPlan, group.m_list, run))
    {
        return status;
    }
    const uint32_t first = group.m_start;
    taken += SelectArrayGroupStore(run, counted)(run, first, group.m_step, group.m_count, cursor,
                                                 group.m_end);
    // Every object's array took borrowed storage: none of them can own any,
    // and the last look for owning arrays passes them by.
    if (first == 0 && group.m_step == 1 && taken == state.m_list->m_count)
    {
        markCoveredArrays(state, run, m_arrayPlan.m_array);
    }
    return PE_NO_ERROR;
}

uint32_t PClusterReaderBinary::takeArrayShortcuts(uint32_t listIndex, const PArrayFixup* records,
                                                  uint32_t count)
{
    PlainArrayRun run;
    if (makePlainArrayRun(m_arrayPlan, listIndex, run))
    {
        constexpr FieldForm kCounted = FieldForm::COUNTED;
        constexpr FieldForm kUncounted = FieldForm::UNCOUNTED;
        if (run.m_isString)
        {
            return run.m_hasCountWord ? StorePlainArrays<true, kCounted>(run, records, count)
                                      : StorePlainArrays<true, kUncounted>(run, records, count);
        }
        return run.m_hasCountWord ? StorePlainArrays<false, kCounted>(run, records, count)
                                  : StorePlainArrays<false, kUncounted>(run, records, count);
    }
    // A copy: the stores into the objects could otherwise be the plan's bytes
    // for all the compiler knows, and it would read the plan again each time.
    const ArrayPlan plan = m_arrayPlan;
    if (plan.m_list != listIndex || !plan.m_plain)
    {
        return 0;
    }
    // Stores through the container's own call may leave storage owned.
    m_states[listIndex].m_coveredArrays = 0;
    // Alignments are powers of two; another is checked the long way.
    const uint64_t alignment = plan.m_alignment != 0 ? plan.m_alignment : 1;
    const bool alignmentIsMask = (alignment & (alignment - 1)) == 0;
    const ListState& state = m_states[listIndex];
    const PInstanceList* list = state.m_list;
    if (list->m_firstFreedSlot != PInstanceList::kNoSlot)
    {
        return 0;
    }
    uint8_t* const slots = list->m_storage;
    const uint64_t stride = list->getClassSize();
    const int64_t toBase = list->m_classDescriptor->m_offsetToBaseInAllocatedBlock;
    const uint64_t arraysSize = state.m_header.m_arraysSize;
    PType* const swapType =
        m_byteSwapped && plan.m_swapType != nullptr && plan.m_swapType->m_size > 1 ? plan.m_swapType
                                                                                   : nullptr;
    const bool plainSwap = swapType != nullptr && IsPlainScalar(swapType);
    uint32_t taken = 0;
    for (; taken < count; ++taken)
    {
        const PArrayFixup& record = records[taken];
        uint8_t* data = state.m_arrayData + record.m_offset;
        // Anything else goes the full way, which reports what is wrong.
        if (record.m_member != plan.m_field || record.m_object >= list->m_count ||
            uint64_t(record.m_offset) + uint64_t(record.m_count) * plan.m_stride > arraysSize ||
            (alignmentIsMask ? (reinterpret_cast<uintptr_t>(data) & (alignment - 1)) != 0
                             : !IsAligned(data, alignment)) ||
            record.m_count > uint32_t(INT32_MAX) ||
            (plan.m_isString && (record.m_count == 0 || data[record.m_count - 1] != 0)))
        {
            break;
        }
        // A tagged address is refused, which the full path reports.
        const uintptr_t address = reinterpret_cast<uintptr_t>(data);
        if (plan.m_plainStore && (address & plan.m_storageTag) != 0)
        {
            break;
        }
        uint8_t* object = slots + uint64_t(record.m_object) * stride + toBase;
        if (plainSwap)
        {
            SwapScalars(data, record.m_count, swapType->m_size);
        }
        else if (swapType != nullptr)
        {
            swapType->endianSwapArray(data, record.m_count, true);
        }
        uint8_t* field = object + plan.m_fieldFromObject;
        if (plan.m_byteSize == 16)
        {
            std::memset(field, 0, 16);
        }
        else if (plan.m_byteSize == 8)
        {
            std::memset(field, 0, 8);
        }
        else
        {
            std::memset(field, 0, plan.m_byteSize);
        }
        if (plan.m_plainStore)
        {
            const uintptr_t storage = address + plan.m_storageTag;
            std::memcpy(object + plan.m_storageFromObject, &storage, sizeof(storage));
            if (plan.m_hasCountWord)
            {
                const uint32_t countWord = record.m_count | plan.m_countFlags;
                std::memcpy(object + plan.m_countFromObject, &countWord, sizeof(countWord));
            }
            continue;
        }
        PBase* holder = reinterpret_cast<PBase*>(object + plan.m_holderFromObject);
        if (plan.m_array->setExternalArray(holder, data, int32_t(record.m_count)) != PE_NO_ERROR &&
            plan.m_byteSize >= kPointerSize)
        {
            std::memcpy(object + plan.m_fieldFromObject, &data, kPointerSize);
        }
    }
    return taken;
}

// One pass per list

bool PClusterReaderBinary::probePointerGroup(uint32_t listIndex, PBase* object,
                                             const PStridedGroup& group, PointerShortcut& shortcut)
{
    const uint32_t destinationList = group.m_sharedList;
    if ((group.m_flags & kFixupPlainPointerFlags) != kFixupPlainPointerFlags ||
        destinationList >= m_states.getCount() || m_states[destinationList].m_list == nullptr ||
        m_states[destinationList].m_relayout)
    {
        return false;
    }
    FoundMember found;
    if (lookUpMember(listIndex, object, group.m_member, found) != MemberLookup::USABLE)
    {
        return false;
    }
    // What the full path checks of the first record besides the shortcut's
    // own conditions: the member's field lies inside the object.
    const PClassDataMember* runtime = found.m_member->runtimeMember;
    if (!isInsideObject(m_states[listIndex], object, runtime->getFieldAddress(found.m_base),
                        runtime->getByteSize()))
    {
        return false;
    }
    if (PClassDescriptor* valueClass = GetPointerValueClass(runtime, m_states[destinationList]))
    {
        // Settles the class's base offsets, as the full path does.
        valueClass->getDefaultBuffer();
    }
    return makePointerShortcut(listIndex, object, found, group.m_member, destinationList, shortcut);
}

PResult PClusterReaderBinary::fixupListsInOnePass()
{
    const uint32_t listCount = m_states.getCount();
    bool deferred = false;
    for (const ListState& state : m_states)
    {
        deferred = deferred || state.m_finishDeferred;
    }
    if (!deferred)
    {
        return PE_NO_ERROR;
    }
    // Where each list's strided groups stand in the pointer and the array
    // table, and which lists have other records there.
    struct Located
    {
        PArray<PStridedGroup> m_groups;
        PArray<uint32_t> m_first;
        PArray<uint32_t> m_count;
        PArray<uint8_t> m_others;
        bool m_found = false;

        PResult operator()(const PStridedGroup& group, const uint8_t*)
        {
            if (m_count[group.m_list]++ == 0)
            {
                m_first[group.m_list] = m_groups.getCount();
            }
            return m_groups.add(group);
        }
        void operator()(uint32_t list) { m_others[list] = 1; }
    };
    Located tables[2];
    const uint8_t* pointerTable = m_fixupTables.getElements() + m_header.m_pointerArrayFixupSize;
    const uint8_t* arrayTable = pointerTable + m_header.m_pointerFixupSize;
    const struct
    {
        PFixupTable m_table;
        const uint8_t* m_bytes;
        uint32_t m_size;
        uint32_t m_count;
    } sources[2] = {
        {PFixupTable::POINTER, pointerTable, m_header.m_pointerFixupSize,
         m_header.m_pointerFixupCount},
        {PFixupTable::ARRAY, arrayTable, m_header.m_arrayFixupSize, m_header.m_arrayFixupCount},
    };
    for (uint32_t t = 0; t < 2; ++t)
    {
        Located& located = tables[t];
        if (located.m_first.resize(listCount) != PE_NO_ERROR ||
            located.m_count.resize(listCount) != PE_NO_ERROR ||
            located.m_others.resize(listCount) != PE_NO_ERROR)
        {
            continue;
        }
        for (uint32_t i = 0; i < listCount; ++i)
        {
            located.m_first[i] = 0;
            located.m_count[i] = 0;
            located.m_others[i] = 0;
        }
        located.m_found = LocateStridedGroups(
            sources[t].m_table, sources[t].m_bytes, sources[t].m_size, m_listHeaders.getElements(),
            m_listHeaders.getCount(), sources[t].m_count,
            [](void* context, const PStridedGroup& group, const uint8_t* payloadEnd)
            { return (*static_cast<Located*>(context))(group, payloadEnd); },
            [](void* context, uint32_t list) { (*static_cast<Located*>(context))(list); },
            &located);
    }
    for (uint32_t i = 0; i < listCount; ++i)
    {
        ListState& state = m_states[i];
        if (!state.m_finishDeferred)
        {
            continue;
        }
        state.m_finishDeferred = false;
        const bool found = tables[0].m_found && tables[1].m_found && tables[0].m_others[i] == 0 &&
                           tables[1].m_others[i] == 0;
        finishListInOnePass(
            i, found ? tables[0].m_groups.getElements() + tables[0].m_first[i] : nullptr,
            found ? tables[0].m_count[i] : 0,
            found ? tables[1].m_groups.getElements() + tables[1].m_first[i] : nullptr,
            found ? tables[1].m_count[i] : 0);
        state.m_objectsReady = true;
    }
    return PE_NO_ERROR;
}

namespace
{

// Some words of a whole-object finish, gathered once for a pass over many
// objects.
struct FinishWordList
{
    static constexpr uint32_t kMostWords = kWholeObjectFinishBytes / 8;
    uint32_t m_count = 0;
    uint32_t m_offsets[kMostWords];
    uint64_t m_keep[kMostWords];
    uint64_t m_fill[kMostWords];

    FinishWordList(const ObjectFinish& finish, uint64_t mask)
    {
        for (; mask != 0; mask &= mask - 1)
        {
            const uint32_t w = uint32_t(std::countr_zero(mask));
            m_offsets[m_count] = w * 8;
            m_keep[m_count] = finish.m_wholeKeep[w];
            m_fill[m_count] = finish.m_wholeFill[w];
            ++m_count;
        }
    }

    // Over count objects of size bytes from block.
    void apply(uint8_t* block, uint64_t size, uint32_t count) const
    {
        // One word, the common case (a virtual table's), from copies that
        // the stores cannot change, so that they stay in registers.
        if (m_count == 1)
        {
            const uint32_t offset = m_offsets[0];
            const uint64_t keep = m_keep[0];
            const uint64_t fill = m_fill[0];
            uint8_t* at = block + offset;
            if (keep == 0)
            {
                for (; count != 0; --count, at += size)
                {
                    std::memcpy(at, &fill, 8);
                }
                return;
            }
            for (; count != 0; --count, at += size)
            {
                uint64_t value;
                std::memcpy(&value, at, 8);
                value = (value & keep) | fill;
                std::memcpy(at, &value, 8);
            }
            return;
        }
        const FinishWordList words = *this;
        for (uint32_t object = 0; object < count; ++object, block += size)
        {
            for (uint32_t i = 0; i < words.m_count; ++i)
            {
                uint64_t value;
                std::memcpy(&value, block + words.m_offsets[i], 8);
                value = (value & words.m_keep[i]) | words.m_fill[i];
                std::memcpy(block + words.m_offsets[i], &value, 8);
            }
        }
    }
};

// The bit of the 8-byte word of an object of size bytes that [offset,
// offset + bytes) covers whole, for bytes of 8 or 16 at a word's start.
uint64_t GetWholeWords(int64_t offset, uint32_t bytes, uint64_t size)
{
    if (bytes == 0 || offset < 0 || offset % 8 != 0 || uint64_t(offset) + bytes > size)
    {
        return 0;
    }
    return (bytes == 16 ? uint64_t(3) : uint64_t(1)) << (offset / 8);
}

}  // namespace

void PClusterReaderBinary::finishListInOnePass(uint32_t listIndex,
                                               const PStridedGroup* pointerGroups,
                                               uint32_t pointerGroupCount,
                                               const PStridedGroup* arrayGroups,
                                               uint32_t arrayGroupCount)
{
    ListState& state = m_states[listIndex];
    const ObjectFinish& finish = *state.m_finish;
    PInstanceList* list = state.m_list;
    const uint32_t count = list->m_count;
    const uint64_t size = list->getClassSize();
    uint8_t* const slots = list->m_storage;
    // A list with more groups is finished whole, its groups left to the
    // fixup passes.
    constexpr uint32_t kMostGroups = 16;
    const uint32_t groupCount = pointerGroupCount + arrayGroupCount;
    bool everyObject = groupCount != 0 && groupCount <= kMostGroups && count != 0;
    for (uint32_t g = 0; g < groupCount && everyObject; ++g)
    {
        const PStridedGroup& group =
            g < pointerGroupCount ? pointerGroups[g] : arrayGroups[g - pointerGroupCount];
        everyObject = group.m_start == 0 && group.m_step == 1 && group.m_count == count;
    }
    if (!everyObject)
    {
        readyObjects(state, 0, count);
        return;
    }
    struct Pass
    {
        const PStridedGroup* m_group = nullptr;
        const uint8_t* m_cursor = nullptr;
        uint32_t m_taken = 0;
        PointerShortcut m_shortcut;
        PlainArrayRun m_run{};
        ArrayGroupStore m_store = nullptr;
        const PClassDataMemberArray* m_array = nullptr;
        // The object's words the group's records write whole.
        uint64_t m_words = 0;

        // The records of objects [first, first + objects), as far as they
        // pass the checks; how many.
        uint32_t store(uint32_t first, uint32_t objects)
        {
            return m_store == nullptr ? StorePointerRecords(m_shortcut, first, 1, objects, m_cursor,
                                                            m_group->m_end)
                                      : m_store(m_run, first, 1, objects, m_cursor, m_group->m_end);
        }
    };
    Pass passes[kMostGroups];
    // The first object is finished whole. Each group's plan is found from
    // it, as the fixup passes find it, once the groups before have stored
    // their records in it: a plan that those passes would not take without
    // a word, or a first record they would not store so, ends the pass.
    readyObjects(state, 0, 1);
    PBase* first = FindLoadedObject(list, 0);
    uint32_t planned = 0;
    for (; planned < groupCount && first != nullptr; ++planned)
    {
        Pass& pass = passes[planned];
        const bool pointers = planned < pointerGroupCount;
        pass.m_group =
            pointers ? &pointerGroups[planned] : &arrayGroups[planned - pointerGroupCount];
        pass.m_cursor = pass.m_group->m_payloads;
        FoundMember found;
        if (pointers)
        {
            if (!probePointerGroup(listIndex, first, *pass.m_group, pass.m_shortcut))
            {
                break;
            }
            pass.m_words = GetWholeWords(pass.m_shortcut.m_firstWord, 8, size);
        }
        else
        {
            if (lookUpMember(listIndex, first, pass.m_group->m_member, found) !=
                MemberLookup::USABLE)
            {
                break;
            }
            ArrayPlan plan = makeArrayPlan(state, first, found);
            plan.m_list = listIndex;
            plan.m_field = pass.m_group->m_member;
            if (!makePlainArrayRun(plan, listIndex, pass.m_run))
            {
                break;
            }
            pass.m_array = plan.m_array;
            pass.m_store = SelectArrayGroupStore(
                pass.m_run, (pass.m_group->m_flags & kFixupFlagNoThirdField) == 0);
            int64_t offset = 0;
            uint32_t bytes = 0;
            GetWholeFieldWrite(pass.m_run, offset, bytes);
            pass.m_words = GetWholeWords(offset, bytes, size);
        }
        pass.m_taken = pass.store(0, 1);
        if (pass.m_taken == 0)
        {
            break;
        }
    }
    // The words that one group alone writes whole need no finish first;
    // the others are finished word by word where the finish changes them,
    // or the objects whole when their class has no whole-object finish.
    uint64_t written = 0;
    uint64_t writtenTwice = 0;
    for (uint32_t g = 0; g < planned; ++g)
    {
        writtenTwice |= written & passes[g].m_words;
        written |= passes[g].m_words;
    }
    const uint32_t wordCount = uint32_t(size / 8);
    const bool byWords = state.m_deferredMoves == nullptr &&
                         finish.m_wholeKeep.getCount() == wordCount && size % 8 == 0 &&
                         wordCount <= 64;
    const uint64_t skipped = byWords ? written & ~writtenTwice : 0;
    uint64_t finished = 0;
    for (uint32_t w = 0; byWords && w < wordCount; ++w)
    {
        const bool changes = finish.m_wholeKeep[w] != ~uint64_t(0) || finish.m_wholeFill[w] != 0;
        finished |= changes && ((skipped >> w) & 1) == 0 ? uint64_t(1) << w : 0;
    }
    const FinishWordList finishFirst(finish, finished);
    // Pieces that stay in the first level of cache from the finish (or the
    // conversion, which comes with fewer instructions a byte, so that a
    // larger piece pays for the groups' calls) to the last group's stores.
    const uint64_t pieceBytes = state.m_deferredMoves != nullptr ? 16384 : 8192;
    const uint32_t piece =
        uint32_t(std::max<uint64_t>(16, pieceBytes / std::max<uint64_t>(size, 1)));
    uint32_t start = planned == groupCount ? 1 : count;
    readyObjects(state, 1, std::min(start, count) - 1);
    bool stopped = false;
    while (start < count && !stopped)
    {
        const uint32_t end = start + std::min(piece, count - start);
        uint8_t* block = slots + start * size;
        if (byWords)
        {
            finishFirst.apply(block, size, end - start);
        }
        else
        {
            readyObjects(state, start, end - start);
        }
        // A group that stops short stops the later ones where it stopped,
        // so that each object has the records of the first groups in order.
        uint32_t limit = end;
        for (uint32_t g = 0; g < groupCount; ++g)
        {
            Pass& pass = passes[g];
            pass.m_taken = start + pass.store(start, limit - start);
            if (pass.m_taken < limit)
            {
                limit = pass.m_taken;
                stopped = true;
            }
        }
        // Words left to a group's records that it did not store are
        // finished after all.
        for (uint32_t g = 0; g < groupCount && stopped; ++g)
        {
            const Pass& pass = passes[g];
            FinishWordList(finish, pass.m_words & skipped)
                .apply(slots + pass.m_taken * size, size, end - pass.m_taken);
        }
        start = end;
    }
    if (start < count)
    {
        readyObjects(state, start, count - start);
    }
    for (uint32_t g = 0; g < planned; ++g)
    {
        const Pass& pass = passes[g];
        DoneGroups& done = g < pointerGroupCount ? m_donePointerGroups : m_doneArrayGroups;
        if (pass.m_taken != 0)
        {
            // Without memory for the note the fixup passes store the records
            // again, to the same effect.
            (void)done.m_groups.add(
                DoneGroup{pass.m_group->m_payloads, pass.m_taken, pass.m_cursor});
        }
        if (pass.m_store != nullptr && pass.m_taken == count)
        {
            markCoveredArrays(state, pass.m_run, pass.m_array);
        }
    }
}

}  // namespace Plinth::PSerialization::PBinary::PInternal
