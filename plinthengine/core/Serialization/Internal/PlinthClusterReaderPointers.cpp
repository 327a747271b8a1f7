// The pointer fixup pass: each record's value (an object of a list, a value
// nested in it, array data, or what a user fixup gives) checked and stored
// into its member; records after a sound one of the same member and lists
// take a shortcut that checks only the indices, and strided groups of them
// are decoded and stored many at once (PlinthPointerRecords.cpp).
#include <algorithm>
#include <cstring>

#include "ObjectModel/PlinthAssetReference.h"
#include "ObjectModel/PlinthContainerDescriptors.h"
#include "ObjectModel/PlinthInstanceList.h"
#include "PlinthClusterReader.h"
#include "PlinthError.h"
#include "PlinthPointerRecords.h"
#include "PlinthPrint.h"
#include "PlinthStridedGroups.h"

namespace Plinth::PSerialization::PBinary::PInternal
{

// Looks up object index object in instance list list. It returns null and reports which step
// failed when the list index is past the loaded states, when the list is not loaded, or when the
// list's getObject gives null. label only names the role in the message, as in "Unable to get
// Destination instance list 5".
PBase* PClusterReaderBinary::GetObjectA(uint32_t object, uint32_t list, const char* label) const
{
    constexpr const char* kFunction = "Plinth::PSerialization::PBinary::GetObjectA";
    // A null label becomes an empty string, so the %s in each report always has text to print.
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
    // The object count in the message is the list's m_count, so object 7 of a seven-object list
    // reports "only 7 objects".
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
    // A member that is typed, with a type other than the type type, and whose class lookup gives
    // null keeps null here; computePointerValue then takes the array-data path for it.
    if (valueClass == nullptr &&
        (runtime == nullptr || runtime->m_type == nullptr || runtime->m_type == GetTypeType()))
    {
        valueClass = target.m_class;
    }
    return valueClass;
}

// Called after each record that the full way stores without error. It keeps a shortcut only for
// records with no user fixup and a zero destination offset, because the shortcut's values are
// always a destination slot start moved by one fixed offset.
void PClusterReaderBinary::learnPointerShortcut(uint32_t listIndex, PBase* object,
                                                const FoundMember& found,
                                                const PPointerFixup& record)
{
    // Cleared first, because makePointerShortcut writes only when it succeeds: when it declines,
    // no shortcut from an earlier member or list is left to be applied to records it no longer
    // fits.
    m_pointerShortcut = PointerShortcut{};
    if (record.m_userFixup == kNoUserFixup && record.m_destinationOffset == 0)
    {
        makePointerShortcut(listIndex, object, found, record.m_member, record.m_destinationList,
                            m_pointerShortcut);
    }
}

// Precomputes, from one stored record, the addresses that takePointerShortcuts,
// takePlainPointerRun and StorePointerRecords use to store further records of the same member and
// lists without a member lookup or class checks. It returns false, leaving shortcut untouched,
// when the member is not a pointer, is a resizable array, has a value class that the destination
// list's class is not a type of, or lies in a list with freed slots.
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
    // The whole destination list must be of the value class, so no object in it needs a nested
    // search.
    if (valueClass == nullptr || !target.m_class->isTypeOf(valueClass))
    {
        return false;
    }
    // The member's pointer words are its byte size times its element count, over the pointer size.
    // With a byte size of 8, a count of 4 and 8-byte pointers that gives 4 words; a found word
    // index of 1 then leaves an element limit of 3.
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
    // The byte distance from the start of the object's block to the pointer word the found member
    // starts at. The stores take the same word of object k at m_sourceSlots + k * m_sourceStride +
    // m_firstWord.
    shortcut.m_firstWord = field + uint64_t(found.m_wordIndex) * kPointerSize -
                           source->m_classDescriptor->getBlockStart(object);
    shortcut.m_destinationSlots = destination->m_storage;
    shortcut.m_destinationStride = destination->getClassSize();
    shortcut.m_destinationCount = destination->m_count;
    // Mirrors computePointerValue, which stores the destination's address less the value class's
    // m_offsetToBase. Here that address is taken as the slot start plus the destination class's
    // offset to its base within the allocated block.
    shortcut.m_valueOffset =
        int64_t(destination->m_classDescriptor->m_offsetToBaseInAllocatedBlock) -
        int64_t(valueClass->m_offsetToBase);
    return true;
}

// Stores the leading records of a batch that fit the learned shortcut and returns how many it
// stored; it returns 0 when the shortcut belongs to another source list. The first record that
// does not fit, and every record after it, are left for the caller.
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
        // The checks above keep the object index below the list's count and the element index
        // below m_elementLimit, so the word stays inside the member. record.m_elementIndex counts
        // from the word the shortcut was learned at.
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

// Stores a whole plain run through the shortcut, or nothing. It returns false, having stored
// nothing, when the run names another list, member or destination list, when m_elementLimit is 0,
// or when the run is larger than a batch. A made shortcut never has a limit of 0, since it needs
// more words than the word index.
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
        // A run carries no element index, so each store lands at m_firstWord itself, which an
        // element limit above 0 keeps inside the member.
        uint8_t* word = shortcut.m_sourceSlots +
                        uint64_t(run.m_objects[i]) * shortcut.m_sourceStride + shortcut.m_firstWord;
        void* value = shortcut.m_destinationSlots +
                      uint64_t(run.m_destinations[i]) * shortcut.m_destinationStride +
                      shortcut.m_valueOffset;
        std::memcpy(word, &value, kPointerSize);
    }
    return true;
}

// Stores a strided group's records, whose objects are first, first + step and so on, each matched
// in the bytes at cursor by its destination index as a varint. It returns how many it stored and
// leaves cursor after the last destination it consumed, so a record it stops at is still unread
// for the caller.
uint32_t PClusterReaderBinary::StorePointerRecords(const PointerShortcut& shortcut, uint32_t first,
                                                   uint32_t step, uint32_t count,
                                                   const uint8_t*& cursor, const uint8_t* end)
{
    // The group is cut to the records that CountInside finds within the source list's count; none
    // of the stores below reach past them.
    const uint32_t inside = CountInside(first, step, count, shortcut.m_sourceCount);
    uint8_t* word =
        shortcut.m_sourceSlots + uint64_t(first) * shortcut.m_sourceStride + shortcut.m_firstWord;
    const uint64_t wordStep = uint64_t(step) * shortcut.m_sourceStride;
    // The value for destination d is values + d * m_destinationStride: with a stride of 48,
    // destination 2 gives values + 96.
    const uintptr_t values = reinterpret_cast<uintptr_t>(shortcut.m_destinationSlots) +
                             uintptr_t(shortcut.m_valueOffset);
    const uint8_t* at = cursor;
    const ShortPointerStore store = GetShortPointerStore();
    // StoreInBatches hands successive batches to the store that GetShortPointerStore picks. Each
    // call gets the batch's first word, the word step, the value base, the destination stride and
    // count, and the shared cursor at. done is how many records these calls stored.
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
        // Decoding into next leaves at on this record when the varint is unreadable or the
        // destination is out of range, so the full way reads the record again and reports it.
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
        // uintptr_t has a pointer's size, so this writes the same bytes as the pointer stores
        // elsewhere in the pass.
        std::memcpy(word, &value, sizeof(value));
    }
    cursor = at;
    return done;
}

// Replays groups already taken, in the order they were recorded. When the next recorded entry has
// this group's payload pointer, its taken count and cursor are given back and the entry is used
// up; any other group gets false and is handled anew.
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

// Takes what it can of a strided group of plain pointer records, setting taken and moving cursor
// past their destinations. For a group it does not handle it returns PE_NO_ERROR with taken 0,
// leaving the whole group for the full way.
PResult PClusterReaderBinary::takePointerGroup(const PStridedGroup& group, uint32_t& taken,
                                               const uint8_t*& cursor)
{
    taken = 0;
    // Stops at replayed groups, groups lacking any of the plain-pointer flags, and groups whose
    // source list is not loaded. A replay has already set taken and cursor.
    if (m_donePointerGroups.take(group, taken, cursor) ||
        (group.m_flags & kFixupPlainPointerFlags) != kFixupPlainPointerFlags ||
        m_states[group.m_list].m_list == nullptr)
    {
        return PE_NO_ERROR;
    }
    const uint8_t* at = cursor;
    const uint8_t* const end = group.m_end;
    // A shortcut fits when it was learned for this group's list, member and shared destination
    // list, and has at least one word to store into.
    auto matches = [&](const PointerShortcut& shortcut)
    {
        return shortcut.m_list == group.m_list && shortcut.m_field == group.m_member &&
               shortcut.m_destinationList == group.m_sharedList && shortcut.m_elementLimit != 0;
    };
    if (!matches(m_pointerShortcut))
    {
        // The first record the full way, which learns the shortcut.
        uint32_t destination = 0;
        // An unreadable destination leaves taken at 0 and the cursor unmoved, so the full way
        // meets the record and reports it.
        if (!DecodeVarintInPlace(at, end, destination))
        {
            return PE_NO_ERROR;
        }
        cursor = at;
        taken = 1;
        // Built like the plain-run records in fixupObjectPointers, for the group's first object.
        const PResult status =
            fixupPointer(group.m_list, PPointerFixup{group.m_member, group.m_start, destination,
                                                     group.m_sharedList, 0, 0, kNoUserFixup});
        // The first record counts as taken even when it failed. If it stored but learned no
        // fitting shortcut, the rest of the group is left for the full way.
        if (status != PE_NO_ERROR || !matches(m_pointerShortcut))
        {
            return status;
        }
    }
    // A copy, which the stores cannot change.
    const PointerShortcut shortcut = m_pointerShortcut;
    // taken is 0 or 1 here, so the stores start at the group's first or second object. With a
    // start of 10 and a step of 3, after one record they start at object 13.
    taken += StorePointerRecords(shortcut, group.m_start + taken * group.m_step, group.m_step,
                                 group.m_count - taken, at, end);
    cursor = at;
    return PE_NO_ERROR;
}

// Finds a record's destination object, adding a report that names the pass to the one GetObjectA
// makes. A missing list or a missing object gives PE_NOT_FOUND with destination null.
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

// Works out the value that a record without a user fixup stores: the destination object, a value
// nested in it, or a place in the destination list's array data. It fails with PE_NOT_FOUND when
// the destination is missing, and with PE_CORRUPT_DATA when the offset or the class does not fit.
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
        // A zero offset into an object of the value class is the object itself; every other case
        // searches the destination's layout.
        if (record.m_destinationOffset != 0 || !ofClass)
        {
            uint8_t* nested = address;
            // The search takes the offset from the object's base rather than its start: offset 24
            // with a file offset to base of 8 looks 16 bytes past the base, and moves nested to
            // what it finds there.
            const PDataMemberMapping* found = m_mapping.findDataMemberAtOffset(
                target.m_mapping, nested,
                int64_t(record.m_destinationOffset) - target.m_mapping->getFileOffsetToBase(),
                valueClass);
            // The search counts only when it moved off the object start and what it found lies
            // inside the destination object.
            if (found != nullptr && nested != address &&
                isInsideObject(target, destination, nested, 0))
            {
                const PClassDescriptor* value = found->nestedMapping != nullptr
                                                    ? found->nestedMapping->m_runtimeClass
                                                    : nullptr;
                const PClassDescriptor* holder = found->classMapping->m_runtimeClass;
                // Either the nested value's class or the class holding the member found must be a
                // type of the value class.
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
        // Stepping back by m_offsetToBase: with an m_offsetToBase of 16, the stored value lies 16
        // bytes before address.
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
    // The array data start plus the offset must meet the alignment of the member's elements.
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

// Checks a user fixup's value against the member it fills. A value that is deferred, null or not
// given as a type passes unchecked, and so does any value bound for a member with no class.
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
    // A member holding class descriptors needs a class descriptor; of all other member classes,
    // only PBase's takes a type.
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

// Lets the value's type resolve the user fixup's data into slot through its resolve-name callback,
// given the loaded lists; without a callback nothing is stored and PE_NOT_INITIALIZED is returned.
// After a successful resolve into a member with a class, it notes which import was used, so that
// checkImportUses can check that import's class.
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
    // The first two data bytes form a big-endian index: bytes 0x01 and 0x02 give 258.
    const uint32_t index = (uint32_t(uint8_t(result.m_data[0])) << 8) | uint8_t(result.m_data[1]);
    // Only the first list of imports found is searched; the loop returns there whether or not the
    // index is in that list.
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

// Each noted import's target asset type must be a type of the member's class. The first import
// that is not fails the pass with PE_CORRUPT_DATA.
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

// Picks the word a record fills and stores value there, or has a deferred user fixup resolved into
// it. The word is at a raw header offset when no runtime member is given, among the elements of a
// resizable pointer array, or in a pointer member or fixed array. A resizable array of other
// values instead takes value as its external element buffer, and the function returns without
// storing a pointer.
PResult PClusterReaderBinary::storePointer(const ListState& state, PBase* object,
                                           const FoundMember& found, const PPointerFixup& record,
                                           void* value)
{
    constexpr const char* kFunction =
        "Plinth::PSerialization::PBinary::PInternal::PClusterReaderBinary::fixupObjectPointers";
    const bool userFixup = record.m_userFixup != kNoUserFixup;
    // resolveAndStorePointer has checked the user fixup index against the result count before
    // calling here.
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
        // Elements count from the word that findMember located: record element 2 past word index 1
        // is element 3.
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
            // The field is cleared before it takes the buffer, except for an in-place member that
            // holds exactly one element.
            const bool keep = (runtime->m_flags & PMEMBER_FLAG_IN_PLACE) != 0 &&
                              array->getCount(found.m_base) == 1;
            if (!keep)
            {
                std::memset(field, 0, runtime->getByteSize());
            }
            // A count above INT32_MAX cannot be passed as setExternalArray's int32_t. Such a count
            // and a failing call both only print a warning, and the record still counts as stored.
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
            // Also refuses a member that is not a pointer; the word must lie within the member's
            // byte size times its element count.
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
    // A deferred fixup's resolver writes the slot itself and is given the member's class for the
    // import check; otherwise value is copied in bytewise.
    if (deferred)
    {
        return storeDeferred(slot, m_userFixupResults[record.m_userFixup],
                             GetMemberValueClass(runtime));
    }
    std::memcpy(static_cast<void*>(slot), &value, kPointerSize);
    return PE_NO_ERROR;
}

// Runs the pointer fixup pass over the part of the fixup table after the pointer-array fixups.
// DecodePointerFixupRuns hands the handler batches of records, plain runs and strided groups; each
// goes through the shortcut when it fits and otherwise through fixupPointer. Import uses are
// checked only after an error-free pass with no pointer left waiting for a relayout.
PResult PClusterReaderBinary::fixupObjectPointers()
{
    const uint8_t* table = m_fixupTables.getElements() + m_header.m_pointerArrayFixupSize;
    // Both caches are cleared, so nothing learned before this pass applies to its records.
    m_memberCache = MemberCache{};
    m_pointerShortcut = PointerShortcut{};
    struct Handler
    {
        PClusterReaderBinary& m_reader;

        PResult operator()(uint32_t listIndex, const PPointerFixup* records, uint32_t count) const
        {
            return m_reader.fixupBatch<PPointerFixup, &PClusterReaderBinary::takePointerShortcuts,
                                       &PClusterReaderBinary::fixupPointer>(listIndex, records,
                                                                            count);
        }

        PResult operator()(const PPlainPointerRun& run) const
        {
            // A run whose source list is not loaded is skipped as done.
            if (m_reader.m_states[run.m_list].m_list == nullptr ||
                m_reader.takePlainPointerRun(run))
            {
                return PE_NO_ERROR;
            }
            // The records one by one, the first of them learning the shortcut
            // that the next run takes.
            PPointerFixup records[kFixupBatchRecords];
            // The records go one by one so that the full way reports the first bad one and stores
            // those before it.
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

// Stores one record the full way. It finds the record's source object and member, decides whether
// the member can be stored into, and on success learns a shortcut from the record.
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
    // A record that names no usable member may still be a raw offset into a header class, stored
    // at that offset.
    const bool rawOffset = !usable && (record.m_member & kMemberOffsetForm) != 0 &&
                           state.m_mapping->isHeaderClassInFile();
    if (!usable && !rawOffset)
    {
        // A member the program lacks stores nothing, but its record
        // still names a destination, which must be there: a damaged
        // file does not load with a warning.
        PBase* destination = nullptr;
        // A file-only member is one in named form whose member mapping exists but has no runtime
        // member.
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
    // Clearing the member sends storePointer down the raw-offset path.
    if (!usable)
    {
        member.m_member = nullptr;
    }
    // Only a stored record teaches a shortcut; a failure leaves the previous shortcut in place.
    if ((status = resolveAndStorePointer(listIndex, object, member, record)) == PE_NO_ERROR)
    {
        learnPointerShortcut(listIndex, object, member, record);
    }
    return status;
}

// Takes the value from the user fixup result, or computes it, and then stores it. A user fixup
// index past the results fails as corrupt data.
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

}  // namespace Plinth::PSerialization::PBinary::PInternal
