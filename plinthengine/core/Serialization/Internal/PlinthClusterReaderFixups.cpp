// What the three fixup passes of a load share: the tables read in one
// piece, the object and member that a record names, and the checks that
// every store lands inside the member, the object, the array or the pointer
// table it belongs to. The passes themselves: pointer slots for arrays of
// pointers (PlinthClusterReaderPointerArrays.cpp), object pointers and
// pointers that user fixups give (PlinthClusterReaderPointers.cpp), arrays in
// array data (PlinthClusterReaderArrays.cpp); lists whose fixups all come in
// groups over every object take them in one pass with their finish
// (PlinthClusterReaderOnePass.cpp).
#include "ObjectModel/PlinthInstanceList.h"
#include "PlinthClusterReader.h"
#include "PlinthError.h"
#include "PlinthPrint.h"
#include "Serialization/PlinthStreamReader.h"

namespace Plinth::PSerialization::PBinary::PInternal
{

PResult PClusterReaderBinary::readFixupTables()
{
    // The first term is widened to 64 bits, so the sum of the three table sizes cannot wrap. For
    // example, 0xFFFFFFF0 + 0x20 + 0 gives 0x100000010, which the next check catches.
    const uint64_t size = uint64_t(m_header.m_pointerArrayFixupSize) + m_header.m_pointerFixupSize +
                          m_header.m_arrayFixupSize;
    // The buffer resize and the stream read both take 32-bit sizes. A larger total is reported as
    // corrupt data here, before the cast to uint32_t could truncate it.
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
    // All three tables come from the stream in one read into the shared buffer. When the total is
    // zero, the buffer is resized to nothing and no read happens.
    return size != 0 ? m_stream.getWithCheck(m_fixupTables.getElements(), uint32_t(size))
                     : PE_NO_ERROR;
}

// Fetches an object by index from the list of the given state. On failure it reports PE_NOT_FOUND,
// and base is left as whatever getObject returned. The function and what arguments serve only to
// label the error message.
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

// Returns the start of the block that holds the object, as the list's runtime class computes it.
// The object bounds in isInsideObject count from here, not from the PBase pointer.
uint8_t* PClusterReaderBinary::getObjectStart(const ListState& state, const PBase* object) const
{
    return state.m_class->getBlockStart(const_cast<PBase*>(object));
}

// The object spans m_objectExtent bytes from its block start. A size of zero only checks that at
// lies inside that span or exactly at its end.
bool PClusterReaderBinary::isInsideObject(const ListState& state, const PBase* object,
                                          const void* at, uint64_t size) const
{
    const uint8_t* start = getObjectStart(state, object);
    return IsInside(static_cast<const uint8_t*>(at), size, start, start + state.m_objectExtent);
}

// Returns false when the list has no pointer table. Otherwise the table spans
// m_pointersInArraysCount * kPointerSize bytes, computed in 64 bits; with a count of 3 that is 3 *
// kPointerSize bytes.
bool PClusterReaderBinary::isInsidePointerTable(const ListState& state, const void* at,
                                                uint64_t size) const
{
    const uint8_t* table = reinterpret_cast<const uint8_t*>(state.m_pointerTable);
    return table != nullptr &&
           IsInside(static_cast<const uint8_t*>(at), size, table,
                    table + uint64_t(state.m_header.m_pointersInArraysCount) * kPointerSize);
}

// Arrays whose elements are pointers, and destinations without a list, are always refused. Class
// elements must lie in the destination list's slot storage, and that list's class must be exactly
// the element type. Other elements must lie in the destination's array data. For example, 10
// elements of stride 12 need 120 bytes inside that range.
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

// memberField comes in two forms. With kMemberOffsetForm clear, it indexes the namespace's member
// mappings. The member must then belong to the list's class mapping or one of its parents, have a
// runtime member, and belong to a class the runtime class is a type of. With the flag set, the
// remaining bits are a byte offset in the file layout, searched relative to the file base.
PClusterReaderBinary::MemberLookup PClusterReaderBinary::lookUpMember(uint32_t listIndex,
                                                                      PBase* object,
                                                                      uint32_t memberField,
                                                                      FoundMember& found) const
{
    const ListState& state = m_states[listIndex];
    PClassDescriptorMapping* classMapping = state.m_mapping;
    // found is reset first, so every failing result leaves no member, base or word index from an
    // earlier call.
    found = FoundMember{};
    found.m_base = object;
    if ((memberField & kMemberOffsetForm) == 0)
    {
        PDataMemberMapping* member = m_mapping.getMemberMapping(memberField);
        bool ofClass = false;
        // The walk up the parents stops at the first level that owns the member. A null member
        // skips the loop and yields NOT_OF_CLASS.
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
    // A zero-size isInsideObject check keeps an address the search produced outside the object's
    // block from being used.
    if (member == nullptr || member->runtimeMember == nullptr ||
        !isInsideObject(state, object, address, 0))
    {
        found.m_wordIndex = 0;
        return MemberLookup::NO_MEMBER_AT_OFFSET;
    }
    found.m_member = member;
    // found.m_base takes address as the search leaves it, so callers store relative to the
    // member's holder rather than the object.
    found.m_base = reinterpret_cast<PBase*>(address);
    return MemberLookup::USABLE;
}

// Wraps lookUpMember with a one-entry cache keyed by list index and field, since runs of fixups
// repeat one member over many objects. The cache keeps the found base as a displacement from the
// object, so a hit applies to any object of the list. For example, object 0x1000 with base 0x1010
// gives 16, and object 0x1200 then gets 0x1210.
PResult PClusterReaderBinary::findMember(uint32_t listIndex, PBase* object, uint32_t memberField,
                                         const MemberMessages& messages, FoundMember& found,
                                         bool& usable)
{
    constexpr const char* kFunction =
        "Plinth::PSerialization::PBinary::PInternal::PClusterReaderBinary::findMember";
    const ListState& state = m_states[listIndex];
    PClassDescriptorMapping* classMapping = state.m_mapping;
    MemberCache& cache = m_memberCache;
    // On a hit, nothing is looked up or printed again. So a missing or unplaced member warns once
    // per run of one key.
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
            // The two hard errors return before the cache is written, so a later call with the
            // same key looks the member up and reports again.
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
            // A member the program no longer has only warns: the result is PE_NO_ERROR with usable
            // false, and the caller skips the store.
            Print(PRINT_WARNING, messages.m_missing,
                  PrintableName(found.m_member->classMapping->m_name),
                  PrintableName(found.m_member->name));
            break;
        case MemberLookup::NO_MEMBER_AT_OFFSET:
            // No warning is printed when the caller gives no message, or when it allows offsets
            // into header classes and this class is one in the file.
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
    // Every non-error outcome is cached, usable or not, along with the displacement computed from
    // this object's found base.
    cache.m_list = listIndex;
    cache.m_field = memberField;
    cache.m_member = found.m_member;
    cache.m_displacement =
        reinterpret_cast<uint8_t*>(found.m_base) - reinterpret_cast<uint8_t*>(object);
    cache.m_wordIndex = found.m_wordIndex;
    cache.m_usable = usable;
    return PE_NO_ERROR;
}

}  // namespace Plinth::PSerialization::PBinary::PInternal
