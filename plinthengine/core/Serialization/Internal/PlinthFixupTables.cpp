#include "Serialization/Internal/PlinthFixupTables.h"

#include "PlinthError.h"
#include "PlinthPrint.h"

namespace Plinth::PSerialization::PBinary::PInternal
{

namespace
{

constexpr const char* kUnit = "Serialization\\Internal\\PlinthClusterReaderBinary";
constexpr const char* kFunction = "Plinth::PSerialization::PBinary::PInternal::DecodeFixupTable";

// clang-format off
constexpr const char* kTableNames[] = {
    "array",          // PFixupTable::ARRAY
    "pointer array",  // PFixupTable::POINTER_ARRAY
    "pointer",        // PFixupTable::POINTER
};
// clang-format on
static_assert(sizeof(kTableNames) / sizeof(kTableNames[0]) == uint32_t(PFixupTable::POINTER) + 1);

// The fields a payload carries: for array records the count and the offset,
// for pointer records all five.
struct Payload
{
    uint32_t m_count = 0;
    uint32_t m_offset = 0;
    uint32_t m_userFixup = kNoUserFixup;
    uint32_t m_destinationObject = 0;
    uint32_t m_destinationList = 0;
};

// The objects one group or sub-group codes, already checked: kind 0, 2, 3, 4
// or 6 and where its coded indices sit in the table.
struct IndexSet
{
    uint32_t m_kind = 0;
    // Records the set produces.
    uint32_t m_count = 0;
    // Kind 2: the indices; kind 3: the excluded ones; kind 4: the mask.
    const uint8_t* m_coded = nullptr;
    uint32_t m_codedCount = 0;
    uint32_t m_start = 0;
    uint32_t m_step = 0;
};

uint32_t GetListRecordCount(PFixupTable table, const PInstanceListHeader& list)
{
    switch (table)
    {
        case PFixupTable::ARRAY:
            return list.m_arrayFixupCount;
        case PFixupTable::POINTER_ARRAY:
            return list.m_pointerArrayFixupCount;
        case PFixupTable::POINTER:
            break;
    }
    return list.m_pointerFixupCount;
}

class TableDecoder
{
public:
    TableDecoder(PFixupTable table, const uint8_t* bytes, uint32_t size)
        : m_table(table), m_begin(bytes), m_cursor(bytes), m_end(bytes + size)
    {
    }

    PResult decode(const PInstanceListHeader* lists, uint32_t listCount, uint32_t totalCount);

    PArrayFixupCallback m_arrayCallback = nullptr;
    PPointerFixupCallback m_pointerCallback = nullptr;
    void* m_context = nullptr;

private:
    PResult fail(const char* what);
    PResult decodeGroup();
    bool readByte(const uint8_t*& cursor, uint32_t& value) const;
    bool readIndex(const uint8_t*& cursor, uint32_t& value) const;
    bool readPayload(Payload& payload);
    // Checks the set of kind at the cursor and moves past it.
    PResult parseIndexSet(uint32_t kind, IndexSet& set);
    // Emits the set's records: with a shared payload, or else each record's
    // payload read in turn after the set.
    PResult emitSet(const IndexSet& set, const Payload* shared);
    PResult emit(uint32_t object, const Payload& payload);

    PFixupTable m_table;
    const uint8_t* m_begin;
    const uint8_t* m_cursor;
    const uint8_t* m_end;
    uint32_t m_list = 0;
    uint32_t m_objectCount = 0;
    uint32_t m_remaining = 0;
    uint32_t m_flags = 0;
    uint32_t m_member = 0;
    uint32_t m_sharedList = 0;
};

PResult TableDecoder::fail(const char* what)
{
    PLINTH_REPORT_ERROR(kUnit, kFunction,
                        "The %s fixup table is corrupt: %s (list %u, byte %u of %u)",
                        kTableNames[uint32_t(m_table)], what, m_list, uint32_t(m_cursor - m_begin),
                        uint32_t(m_end - m_begin));
    return PE_CORRUPT_DATA;
}

bool TableDecoder::readByte(const uint8_t*& cursor, uint32_t& value) const
{
    if (cursor >= m_end)
    {
        return false;
    }
    value = *cursor++;
    return true;
}

bool TableDecoder::readIndex(const uint8_t*& cursor, uint32_t& value) const
{
    return m_objectCount <= 255 ? readByte(cursor, value)
                                : DecodeVarintInline(cursor, m_end, value);
}

bool TableDecoder::readPayload(Payload& payload)
{
    payload = Payload{};
    const uint32_t flags = m_flags;
    if (m_table != PFixupTable::POINTER)
    {
        return ((flags & kFixupFlagNoThirdField) != 0 ||
                DecodeVarintInline(m_cursor, m_end, payload.m_count)) &&
               DecodeVarintInline(m_cursor, m_end, payload.m_offset);
    }
    uint32_t userFixup = 0;
    if ((flags & kFixupFlagNoUserFixup) == 0 && !DecodeVarintInline(m_cursor, m_end, userFixup))
    {
        return false;
    }
    if (userFixup != 0)
    {
        payload.m_userFixup = userFixup - 1;
    }
    else
    {
        if (!DecodeVarintInline(m_cursor, m_end, payload.m_destinationObject))
        {
            return false;
        }
        if ((flags & kFixupFlagSharedList) != 0)
        {
            payload.m_destinationList = m_sharedList;
        }
        else if (!DecodeVarintInline(m_cursor, m_end, payload.m_destinationList))
        {
            return false;
        }
        if ((flags & kFixupFlagNoOffset) == 0 &&
            !DecodeVarintInline(m_cursor, m_end, payload.m_offset))
        {
            return false;
        }
    }
    // The element index rides in the count field.
    return (flags & kFixupFlagNoThirdField) != 0 ||
           DecodeVarintInline(m_cursor, m_end, payload.m_count);
}

PResult TableDecoder::emit(uint32_t object, const Payload& payload)
{
    if (m_remaining == 0)
    {
        return fail("a group holds more records than its list");
    }
    --m_remaining;
    if (m_table == PFixupTable::POINTER)
    {
        const PPointerFixup record{m_member,
                                   object,
                                   payload.m_destinationObject,
                                   payload.m_destinationList,
                                   payload.m_offset,
                                   payload.m_count,
                                   payload.m_userFixup};
        return m_pointerCallback(m_context, m_list, record);
    }
    const PArrayFixup record{m_member, object, payload.m_count, payload.m_offset};
    return m_arrayCallback(m_context, m_list, record);
}

PResult TableDecoder::parseIndexSet(uint32_t kind, IndexSet& set)
{
    set = IndexSet{};
    set.m_kind = kind;
    const uint32_t n = m_objectCount;
    switch (kind)
    {
        case PFIXUP_KIND_EVERY_OBJECT:
            set.m_count = n;
            return PE_NO_ERROR;
        case PFIXUP_KIND_LISTED:
        case PFIXUP_KIND_EXCLUDED:
        {
            if (!DecodeVarintInline(m_cursor, m_end, set.m_codedCount))
            {
                return fail("an index count is cut short");
            }
            if (kind == PFIXUP_KIND_EXCLUDED && set.m_codedCount > n)
            {
                return fail("more objects are excluded than the list holds");
            }
            set.m_coded = m_cursor;
            uint64_t previous = 0;
            for (uint32_t i = 0; i < set.m_codedCount; ++i)
            {
                uint32_t index = 0;
                if (!readIndex(m_cursor, index))
                {
                    return fail("the indices are cut short");
                }
                // Excluded indices must rise inside the list, or the count of the
                // other objects would be wrong.
                if (kind == PFIXUP_KIND_EXCLUDED && (index >= n || (i != 0 && index <= previous)))
                {
                    return fail("excluded indices are not ascending inside the list");
                }
                previous = index;
            }
            set.m_count = kind == PFIXUP_KIND_LISTED ? set.m_codedCount : n - set.m_codedCount;
            return PE_NO_ERROR;
        }
        case PFIXUP_KIND_MASK:
        {
            const uint64_t maskBytes = (uint64_t(n) + 7) / 8;
            if (maskBytes > uint64_t(m_end - m_cursor))
            {
                return fail("the object mask is cut short");
            }
            set.m_coded = m_cursor;
            m_cursor += maskBytes;
            for (uint32_t i = 0; i < n; ++i)
            {
                set.m_count += (set.m_coded[i >> 3] >> (i & 7)) & 1;
            }
            return PE_NO_ERROR;
        }
        case PFIXUP_KIND_STRIDED:
            if (!DecodeVarintInline(m_cursor, m_end, set.m_start) ||
                !DecodeVarintInline(m_cursor, m_end, set.m_step) ||
                !DecodeVarintInline(m_cursor, m_end, set.m_count))
            {
                return fail("a strided index set is cut short");
            }
            if (set.m_count != 0 &&
                uint64_t(set.m_start) + uint64_t(set.m_count - 1) * set.m_step > 0xFFFFFFFFu)
            {
                return fail("strided indices leave the 32-bit range");
            }
            return PE_NO_ERROR;
        default:
            break;
    }
    return fail("no such index set");
}

PResult TableDecoder::emitSet(const IndexSet& set, const Payload* shared)
{
    if (set.m_count > m_remaining)
    {
        return fail("a group holds more records than its list");
    }
    Payload own;
    auto emitOne = [&](uint32_t object) -> PResult
    {
        if (shared == nullptr && !readPayload(own))
        {
            return fail("a record is cut short");
        }
        return emit(object, shared != nullptr ? *shared : own);
    };
    PResult result = PE_NO_ERROR;
    switch (set.m_kind)
    {
        case PFIXUP_KIND_EVERY_OBJECT:
            for (uint32_t i = 0; i < set.m_count && result == PE_NO_ERROR; ++i)
            {
                result = emitOne(i);
            }
            break;
        case PFIXUP_KIND_LISTED:
        {
            const uint8_t* coded = set.m_coded;
            for (uint32_t i = 0; i < set.m_codedCount && result == PE_NO_ERROR; ++i)
            {
                uint32_t index = 0;
                readIndex(coded, index);  // checked when the set was parsed
                result = emitOne(index);
            }
            break;
        }
        case PFIXUP_KIND_EXCLUDED:
        {
            const uint8_t* coded = set.m_coded;
            uint32_t excludedLeft = set.m_codedCount;
            uint32_t nextExcluded = 0;
            if (excludedLeft != 0)
            {
                readIndex(coded, nextExcluded);
            }
            for (uint32_t i = 0; i < m_objectCount && result == PE_NO_ERROR; ++i)
            {
                if (excludedLeft != 0 && i == nextExcluded)
                {
                    if (--excludedLeft != 0)
                    {
                        readIndex(coded, nextExcluded);
                    }
                    continue;
                }
                result = emitOne(i);
            }
            break;
        }
        case PFIXUP_KIND_MASK:
            for (uint32_t i = 0; i < m_objectCount && result == PE_NO_ERROR; ++i)
            {
                if (((set.m_coded[i >> 3] >> (i & 7)) & 1) != 0)
                {
                    result = emitOne(i);
                }
            }
            break;
        case PFIXUP_KIND_STRIDED:
            for (uint32_t i = 0; i < set.m_count && result == PE_NO_ERROR; ++i)
            {
                result = emitOne(set.m_start + i * set.m_step);
            }
            break;
        default:
            break;
    }
    return result;
}

PResult TableDecoder::decodeGroup()
{
    uint32_t groupByte = 0;
    uint32_t memberField = 0;
    if (!readByte(m_cursor, groupByte) || !DecodeVarintInline(m_cursor, m_end, memberField))
    {
        return fail("a group header is cut short");
    }
    const uint32_t kind = groupByte & 7;
    m_flags =
        (groupByte & 0xF9) | kFixupFlagAlways | (m_objectCount == 1 ? kFixupFlagSingleObject : 0);
    m_member = DecodeMemberField(memberField);
    if (m_table == PFixupTable::POINTER && (m_flags & kFixupFlagSharedList) != 0 &&
        !DecodeVarintInline(m_cursor, m_end, m_sharedList))
    {
        return fail("a group header is cut short");
    }

    IndexSet set;
    PResult result = PE_NO_ERROR;
    switch (kind)
    {
        case PFIXUP_KIND_EVERY_OBJECT:
        case PFIXUP_KIND_LISTED:
        case PFIXUP_KIND_EXCLUDED:
        case PFIXUP_KIND_MASK:
        case PFIXUP_KIND_STRIDED:
            result = parseIndexSet(kind, set);
            return result != PE_NO_ERROR ? result : emitSet(set, nullptr);
        case PFIXUP_KIND_SUBGROUPS:
        {
            // Sub-groups until the group has one record for each object.
            uint32_t produced = 0;
            while (produced < m_objectCount)
            {
                uint32_t subKind = 0;
                if (!readByte(m_cursor, subKind))
                {
                    return fail("a sub-group is cut short");
                }
                if (subKind != PFIXUP_KIND_LISTED && subKind != PFIXUP_KIND_EXCLUDED &&
                    subKind != PFIXUP_KIND_MASK && subKind != PFIXUP_KIND_STRIDED)
                {
                    Print(PRINT_ERROR, "Unexpected unpacking value for group'%d'\n", int(subKind));
                    return fail("a sub-group byte is no kind");
                }
                Payload shared;
                if (!readPayload(shared))
                {
                    return fail("a sub-group's payload is cut short");
                }
                result = parseIndexSet(subKind, set);
                if (result != PE_NO_ERROR)
                {
                    return result;
                }
                if (set.m_count > m_objectCount - produced)
                {
                    return fail("sub-groups hold more records than the list has objects");
                }
                result = emitSet(set, &shared);
                if (result != PE_NO_ERROR)
                {
                    return result;
                }
                produced += set.m_count;
            }
            return PE_NO_ERROR;
        }
        case PFIXUP_KIND_EXPLICIT:
        {
            uint32_t count = 0;
            if (!DecodeVarintInline(m_cursor, m_end, count))
            {
                return fail("a record count is cut short");
            }
            if (count > m_remaining)
            {
                return fail("a group holds more records than its list");
            }
            for (uint32_t i = 0; i < count; ++i)
            {
                uint32_t index = 0;
                Payload payload;
                if (((m_flags & kFixupFlagSingleObject) == 0 && !readIndex(m_cursor, index)) ||
                    !readPayload(payload))
                {
                    return fail("a record is cut short");
                }
                result = emit(index, payload);
                if (result != PE_NO_ERROR)
                {
                    return result;
                }
            }
            return PE_NO_ERROR;
        }
        default:
            break;
    }
    Print(PRINT_ERROR, "Unexpected unpacking value '%d'\n", int(kind));
    return fail("a group byte is no kind");
}

PResult TableDecoder::decode(const PInstanceListHeader* lists, uint32_t listCount,
                             uint32_t totalCount)
{
    uint64_t sum = 0;
    for (uint32_t i = 0; i < listCount; ++i)
    {
        sum += GetListRecordCount(m_table, lists[i]);
    }
    if (sum != totalCount)
    {
        return fail("the lists' record counts do not add up to the header's");
    }
    for (m_list = 0; m_list < listCount; ++m_list)
    {
        m_objectCount = lists[m_list].m_count;
        m_remaining = GetListRecordCount(m_table, lists[m_list]);
        while (m_remaining != 0)
        {
            const PResult result = decodeGroup();
            if (result != PE_NO_ERROR)
            {
                return result;
            }
        }
    }
    if (m_cursor != m_end)
    {
        return fail("bytes follow the last record");
    }
    return PE_NO_ERROR;
}

}  // namespace

bool DecodeVarint(const uint8_t*& cursor, const uint8_t* end, uint32_t& value)
{
    uint32_t result = 0;
    for (uint32_t i = 0; i < kMaximumVarintBytes; ++i)
    {
        if (cursor >= end)
        {
            return false;
        }
        const uint32_t byte = *cursor++;
        // The fifth byte holds bits 28-31 only and ends the varint.
        if (i == kMaximumVarintBytes - 1 && byte > 0x0F)
        {
            return false;
        }
        result |= (byte & 0x7F) << (7 * i);
        if ((byte & 0x80) == 0)
        {
            value = result;
            return true;
        }
    }
    return false;
}

PResult DecodeArrayFixupTable(PFixupTable table, const uint8_t* bytes, uint32_t size,
                              const PInstanceListHeader* lists, uint32_t listCount,
                              uint32_t totalCount, PArrayFixupCallback callback, void* context)
{
    TableDecoder decoder(table == PFixupTable::POINTER ? PFixupTable::ARRAY : table, bytes, size);
    decoder.m_arrayCallback = callback;
    decoder.m_context = context;
    return decoder.decode(lists, listCount, totalCount);
}

PResult DecodePointerFixupTable(const uint8_t* bytes, uint32_t size,
                                const PInstanceListHeader* lists, uint32_t listCount,
                                uint32_t totalCount, PPointerFixupCallback callback, void* context)
{
    TableDecoder decoder(PFixupTable::POINTER, bytes, size);
    decoder.m_pointerCallback = callback;
    decoder.m_context = context;
    return decoder.decode(lists, listCount, totalCount);
}

}  // namespace Plinth::PSerialization::PBinary::PInternal
