// The array fixup pass: each record gives an array (or a pointer member)
// elements in its list's array data, checked to lie inside it, aligned,
// swapped to the program's byte order or rebuilt in the program's layout;
// records of a member whose arrays take plain stores are applied without a
// step of their own, and strided groups of them are decoded and stored many
// at once (PlinthArrayRecords.cpp).
#include <cstring>

#include "ObjectModel/PlinthContainerDescriptors.h"
#include "ObjectModel/PlinthInstanceList.h"
#include "PlinthArrayRecords.h"
#include "PlinthClusterReader.h"
#include "PlinthError.h"
#include "PlinthPrint.h"

namespace Plinth::PSerialization::PBinary::PInternal
{

// Byte-swaps in place the count elements at data that a member's record gives. The element type is
// the array's element type, or the pointed-to type for a pointer member. Arrays of pointers and
// all other members are left unswapped. Scalar runs are swapped whole, but only when the element
// size is above one byte and every byte lies within the list's array data. Class elements are
// swapped one at a time. The loop stops at the first element that reaches past the array data, or
// at once when the class size is zero.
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
        // The check is made per element, so for a count of 5 and a stride of 16 whose fourth
        // element overruns the data, elements 0 to 2 are swapped and the rest are left as read.
        if (stride == 0 || !IsInside(element, stride, begin, end))
        {
            return;
        }
        // The file's own record of the class is used only when its file size matches the runtime
        // size, so that its member offsets fit this stride.
        if (mapping != nullptr && mapping->getFileSize() == stride)
        {
            SwapFileObject(*mapping, element + mapping->getFileMemberOrigin(), element,
                           element + stride);
        }
        else
        {
            elementClass->getDefaultBuffer();
            // endianSwap is given the address shifted by the class's offset to its base within the
            // allocated block. For example, with offsets 8 and 0 it swaps starting at element + 8.
            elementClass->endianSwap(element + elementClass->m_offsetToBaseInAllocatedBlock -
                                         elementClass->m_offsetToBase,
                                     true);
        }
    }
}

// Gathers once everything the per-record fixups need about one member. Addresses are kept as
// offsets from the object, so the same plan serves every object of the list that carries the
// member. settleArrayPlan keys the plan by list and member field.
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
    // A member that is neither an array nor a pointer, or a fixed-size array, cannot take external
    // data; fixupArray only warns for these.
    plan.m_takesNoData = (array == nullptr && !runtime->isPointer()) ||
                         (array != nullptr && array->m_arrayKind == PARRAY_KIND_FIXED_SIZE);
    plan.m_elementsArePointers = array != nullptr && ElementsArePointers(*array);
    // A pointer member with no type falls back to a one-byte stride.
    plan.m_stride = array != nullptr ? array->getElementStride()
                                     : (runtime->m_type != nullptr ? runtime->m_type->m_size : 1);
    plan.m_alignment = GetElementAlignment(runtime);
    plan.m_isString = runtime->m_classDescriptor == GetStringClassDescriptor();
    plan.m_byteSize = runtime->getByteSize();
    uint8_t* field = static_cast<uint8_t*>(runtime->getFieldAddress(found.m_base));
    // Both offsets may differ, because the member can sit in a base or holder part of the object
    // (found.m_base) rather than at the object's start.
    plan.m_fieldFromObject = field - reinterpret_cast<uint8_t*>(object);
    plan.m_holderFromObject =
        reinterpret_cast<uint8_t*>(found.m_base) - reinterpret_cast<uint8_t*>(object);
    // Checks the whole byteSize of the field, not only its start, against the object's bounds in
    // this list.
    plan.m_fieldInsideObject = isInsideObject(state, object, field, plan.m_byteSize);
    PType* elementType = array != nullptr ? array->getElementType() : runtime->m_type;
    plan.m_elementClass = elementType != nullptr ? elementType->asClassDescriptor() : nullptr;
    // A converted file may lay the element class out otherwise (pointers of
    // another width): its elements are then rebuilt as the lists' objects are.
    if (m_converting && array != nullptr && plan.m_elementClass != nullptr &&
        !plan.m_elementsArePointers)
    {
        const PClassDescriptorMapping* mapping = m_mapping.findClassMapping(plan.m_elementClass);
        // The plan rebuilds elements only for mappings with recursive flags and a nonzero file
        // size. Otherwise m_elementMapping stays null and the file stride is unused.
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
        // Without a count word, the count check falls on the field itself, so the bounds test
        // below still checks a real address. m_countFromObject then equals the field's offset.
        uint8_t* countWord = counted ? field + form.m_countOffset : field;
        // Plain stores write a pointer-sized storage word and a 32-bit count word directly into
        // the object. Both must lie inside it, or the stores are not used.
        plan.m_plainStore = isInsideObject(state, object, storage, kPointerSize) &&
                            isInsideObject(state, object, countWord, sizeof(uint32_t));
        plan.m_storageFromObject = storage - reinterpret_cast<uint8_t*>(object);
        plan.m_storageTag = form.m_storageTag;
        plan.m_hasCountWord = counted;
        plan.m_countFromObject = countWord - reinterpret_cast<uint8_t*>(object);
        plan.m_countFlags = form.m_countFlags;
    }
    // A plan is plain only for a field inside the object that holds an array of non-class scalars
    // whose swap size equals the stride. The record loops can then copy, swap and store its
    // elements without per-class work.
    plan.m_plain =
        array != nullptr && !plan.m_takesNoData && !plan.m_elementsArePointers &&
        plan.m_elementClass == nullptr && plan.m_elementMapping == nullptr &&
        plan.m_fieldInsideObject &&
        (plan.m_swapType == nullptr || (plan.m_swapType->asClassDescriptor() == nullptr &&
                                        plan.m_swapType->m_size == plan.m_stride));
    return plan;
}

// Rebuilds count file-layout elements into the list's converted-arrays area and returns their new
// address through out. The cursor is aligned, every element is filled with the class's default
// object, the file's members are converted over them, and then the objects are finished.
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
    // An alignment of zero is treated as one. The cursor is rounded up before the room check, so
    // the padding also counts against the area.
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
    // The cursor moves past this array before conversion, so the next array is placed after it.
    // For example, 3 elements of 24 bytes advance it by 72.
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
    // Source and destination are both offset: the file data by the mapping's member origin, and
    // the rebuilt element to its base within the allocated block.
    mapping.convertObjects(info, data + mapping.getFileMemberOrigin(),
                           at + element->m_offsetToBaseInAllocatedBlock - element->m_offsetToBase);
    out = at;
    return finishObjects(*finish, at, count);
}

// Runs the array fixup table over all lists and returns the first error it meets.
PResult PClusterReaderBinary::fixupDataPointers()
{
    // The array fixup records follow the pointer-array fixups and the pointer fixups in the same
    // buffer, so they start after both of those sizes.
    const uint8_t* table = m_fixupTables.getElements() +
                           uint64_t(m_header.m_pointerArrayFixupSize) + m_header.m_pointerFixupSize;
    // Clears the cached member and plan. Otherwise a plan from an earlier pass, with a matching
    // list and field, would be reused for this one.
    m_memberCache = MemberCache{};
    m_arrayPlan = ArrayPlan{};
    struct Handler
    {
        PClusterReaderBinary& m_reader;

        // Runs of records go to fixupBatch, which is given both the bulk shortcut and the full
        // per-record path fixupArray.
        PResult operator()(uint32_t listIndex, const PArrayFixup* records, uint32_t count) const
        {
            return m_reader.fixupBatch<PArrayFixup, &PClusterReaderBinary::takeArrayShortcuts,
                                       &PClusterReaderBinary::fixupArray>(listIndex, records,
                                                                          count);
        }

        // Strided groups of records are decoded and stored together. taken and cursor report how
        // much of the group was consumed.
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

// Makes m_arrayPlan describe the given list and member field. When the cached plan already has
// that key, it is reused untouched. When findMember cannot place the member, usable comes back
// false with no error, and the caller skips the record.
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
    // The key is set after the plan is built, because makeArrayPlan returns a fresh plan with
    // none.
    plan.m_list = listIndex;
    plan.m_field = memberField;
    return PE_NO_ERROR;
}

// Applies one array fixup the full way, checking each rule and reporting the first it breaks as
// corrupt data. Records for a list that did not load are skipped, and so are records whose member
// is not in the runtime.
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
    // An object not found among the list's loaded objects is looked up by getSourceObject, which
    // supplies the error when that fails too.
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
        // This is only a warning: the record is dropped and the load goes on.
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
    // The sums are formed in 64 bits, so a large count cannot wrap past the check. For example,
    // offset 100 with 10 elements of stride 8 needs at least 180 bytes of array data.
    if (uint64_t(record.m_offset) + uint64_t(record.m_count) * stride > state.m_header.m_arraysSize)
    {
        PLINTH_REPORT_ERROR(kReaderUnit, kFunction,
                            "An array fixup of '%s::%s' covers %u elements at byte %u of "
                            "the %u bytes of array data",
                            className, memberName, record.m_count, record.m_offset,
                            state.m_header.m_arraysSize);
        return PE_CORRUPT_DATA;
    }
    // Rebuilt elements are placed at an aligned address by convertArrayElements, so only data that
    // is used in place has to be aligned here.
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
    // In a converted file, the elements are first swapped in the file's layout and then rebuilt.
    // data is then repointed at the rebuilt copy, and that copy is what the field receives.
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
    // Rebuilt elements were already finished in convertArrayElements. Elements used in place must
    // have exactly the runtime class size as their stride before they are finished.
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
    // The field is cleared first, so the container starts empty and any part not written below
    // stays zero.
    std::memset(field, 0, plan.m_byteSize);
    PBase* holder =
        reinterpret_cast<PBase*>(reinterpret_cast<uint8_t*>(object) + plan.m_holderFromObject);
    // This covers pointer members, counts above INT32_MAX, and containers that refuse the buffer.
    // In each case the raw address goes into the field's first pointer-sized bytes when the field
    // has room. Otherwise the field is left zeroed and the record still succeeds.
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

// Fills run for the bulk stores and returns true only when the cached plan belongs to this list
// and is plain with plain stores. All offsets in the run are taken from the start of a slot, not
// from the object.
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
    // Freed slots are refused because the run reaches objects by index times slot size, which
    // holds only when all slots are live. A swap type that is not a plain scalar is also refused.
    if ((alignment & (alignment - 1)) != 0 || list->m_firstFreedSlot != PInstanceList::kNoSlot ||
        (swapType != nullptr && !IsPlainScalar(swapType)))
    {
        return false;
    }
    const int64_t toBase = list->m_classDescriptor->m_offsetToBaseInAllocatedBlock;
    // The address mask joins alignment - 1 with the storage tag, so one test refuses both
    // misaligned and tagged data. For example, alignment 4 and tag 1 give mask 3.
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

// Marks the list's finish arrays that this run filled with borrowed storage, so the later search
// for owning arrays can skip them. It acts only when the store marks storage as borrowed, through
// count flags or a storage tag. Only the first 64 arrays can be marked, as many as bits in the
// mask.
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
        // Both the field offset and the array descriptor must match, since two arrays can share
        // neither.
        if (arrays[i].m_fieldFromBlock == run.m_fieldFromSlot && arrays[i].m_array == array)
        {
            state.m_coveredArrays |= uint64_t(1) << i;
        }
    }
}

// Stores a strided group of array records in bulk. It reports how many it took and moves cursor
// past them. A group whose first object is missing, or whose plan is unfit for bulk stores,
// returns success with taken still zero.
PResult PClusterReaderBinary::takeArrayGroup(const PStridedGroup& group, uint32_t& taken,
                                             const uint8_t*& cursor)
{
    taken = 0;
    // Groups already done are consumed by m_doneArrayGroups itself. A list that did not load takes
    // nothing.
    if (m_doneArrayGroups.take(group, taken, cursor) || m_states[group.m_list].m_list == nullptr)
    {
        return PE_NO_ERROR;
    }
    // Records have a third field unless the group's flags say otherwise. The store routine is
    // picked for that form.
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

// Stores records from the front of the batch while each one fits the cached plan, and returns how
// many were taken. The first record that breaks a rule ends the run, and the rest go through
// fixupArray. Plans with plain stores use the bulk run. Other plain plans use this loop, and all
// other plans take nothing.
uint32_t PClusterReaderBinary::takeArrayShortcuts(uint32_t listIndex, const PArrayFixup* records,
                                                  uint32_t count)
{
    PlainArrayRun run;
    if (makePlainArrayRun(m_arrayPlan, listIndex, run))
    {
        return StorePlainArrayRecords(run, records, count);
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
    // Each record is checked against the same rules the full path enforces, so any record taken
    // here would have passed there.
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
        // Slots are reached by index. For example, a slot size of 48, index 2 and a base offset of
        // 8 give slots + 104.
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
        // All three branches clear the same field bytes; the first two use the common sizes as
        // constants.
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
            // The tag bit is known to be clear here, so adding the tag sets it. For example,
            // address 4096 with tag 1 is stored as 4097.
            const uintptr_t storage = address + plan.m_storageTag;
            std::memcpy(object + plan.m_storageFromObject, &storage, sizeof(storage));
            if (plan.m_hasCountWord)
            {
                // The count flags share the count word, so a count must stay below their bits to
                // be read back whole.
                const uint32_t countWord = record.m_count | plan.m_countFlags;
                std::memcpy(object + plan.m_countFromObject, &countWord, sizeof(countWord));
            }
            continue;
        }
        PBase* holder = reinterpret_cast<PBase*>(object + plan.m_holderFromObject);
        // The count was already checked against INT32_MAX above. When the container refuses the
        // buffer, the raw address is stored instead if the field can hold a pointer.
        if (plan.m_array->setExternalArray(holder, data, int32_t(record.m_count)) != PE_NO_ERROR &&
            plan.m_byteSize >= kPointerSize)
        {
            std::memcpy(object + plan.m_fieldFromObject, &data, kPointerSize);
        }
    }
    return taken;
}

}  // namespace Plinth::PSerialization::PBinary::PInternal
