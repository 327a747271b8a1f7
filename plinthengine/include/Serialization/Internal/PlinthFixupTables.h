// The packed fixup tables of a binary asset file. Each table decodes into
// records grouped by instance list: first the records of list 0 (its header's
// count for that table), then those of list 1, and so on.
//
// A list's records come in groups. A group starts with a group byte g (kind =
// g & 7; flags F = (g & 0xF9) | 1, plus 2 when the list holds exactly one
// object), a varint member field (rotated right by one bit: odd values give
// the offset form, bit 31 set with the offset in bits 0-30; even values a
// member index) and, for pointer records whose F has 0x20, a varint
// destination list shared by the group. Object indices are one byte when the
// list holds at most 255 objects, else varints; counts are always varints.
//   kind 0  every object 0 .. n-1, a payload after each
//   kind 1  sub-groups until the group has n records: a byte s (2, 3, 4, 6),
//           one payload shared by the sub-group, then its indices coded as
//           kind s
//   kind 2  varint N, N indices, then N payloads
//   kind 3  varint N, N ascending excluded indices, then one payload for
//           each other object in ascending order
//   kind 4  a bit mask of ceil(n/8) bytes (least significant bit first),
//           then a payload for each object whose bit is set
//   kind 5  varint N, then N records of an index (absent when F has 2) and
//           a payload
//   kind 6  varints start, step, count; a payload for each index
// Payload of array and pointer-array records: unless F has 8 an element
// count, then an offset (0 in pointer-array records). Payload of pointer
// records: unless F has 0x10 a varint u (u > 0: user fixup u - 1, and the
// destination fields are absent); the destination object; unless F has 0x20
// the destination list; unless F has 0x40 the byte offset; unless F has 8
// the element index.
#pragma once

#include <concepts>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "PlinthResult.h"
#include "Serialization/Internal/PlinthClusterFormat.h"

namespace Plinth::PSerialization::PBinary::PInternal
{

// Group flags.
constexpr uint32_t kFixupFlagAlways = 0x01;
constexpr uint32_t kFixupFlagSingleObject = 0x02;
constexpr uint32_t kFixupFlagNoThirdField = 0x08;
constexpr uint32_t kFixupFlagNoUserFixup = 0x10;
constexpr uint32_t kFixupFlagSharedList = 0x20;
constexpr uint32_t kFixupFlagNoOffset = 0x40;
// The group-byte bits that carry flags rather than the kind.
constexpr uint32_t kFixupGroupFlagMask = 0xF8;

enum PFixupGroupKind : uint32_t
{
    PFIXUP_KIND_EVERY_OBJECT = 0,
    PFIXUP_KIND_SUBGROUPS = 1,
    PFIXUP_KIND_LISTED = 2,
    PFIXUP_KIND_EXCLUDED = 3,
    PFIXUP_KIND_MASK = 4,
    PFIXUP_KIND_EXPLICIT = 5,
    PFIXUP_KIND_STRIDED = 6,
    PFIXUP_KIND_COUNT = 7,
};

// Set in a member field: bits 0-30 are a byte offset in the source object.
constexpr uint32_t kMemberOffsetForm = 0x80000000u;
// A pointer record's user fixup when it has none.
constexpr uint32_t kNoUserFixup = 0xFFFFFFFFu;
// A 32-bit varint takes at most this many bytes.
constexpr uint32_t kMaximumVarintBytes = 5;

enum class PFixupTable : uint32_t
{
    ARRAY,
    POINTER_ARRAY,
    POINTER,
};

// An array record: the source object's array member refers to count elements
// at offset in the list's array data. A pointer-array record: the member gets
// count consecutive slots of the pointer table (offset unused).
struct PArrayFixup
{
    uint32_t m_member;
    uint32_t m_object;
    uint32_t m_count;
    uint32_t m_offset;

    bool operator==(const PArrayFixup&) const = default;
};

struct PPointerFixup
{
    uint32_t m_member;
    uint32_t m_object;
    uint32_t m_destinationObject;
    uint32_t m_destinationList;
    uint32_t m_destinationOffset;
    // The slot of an array of pointers, or for an array member its count.
    uint32_t m_elementIndex;
    // kNoUserFixup, or the user fixup whose value the pointer takes.
    uint32_t m_userFixup;

    bool operator==(const PPointerFixup&) const = default;
};

// Reads one varint at cursor, not past end. False for a varint cut short by
// end, longer than kMaximumVarintBytes or above 32 bits.
bool DecodeVarint(const uint8_t*& cursor, const uint8_t* end, uint32_t& value);
// The same, with the one-byte varints that most fields are decoded in place.
inline bool DecodeVarintInline(const uint8_t*& cursor, const uint8_t* end, uint32_t& value)
{
    if (cursor < end && *cursor < 0x80)
    {
        value = *cursor++;
        return true;
    }
    return DecodeVarint(cursor, end, value);
}

// A varint of up to four bytes (counts, indices, offsets into array data up
// to 256 MB) read in place from cursor, which has four bytes to read: the
// caller has checked that. False, with cursor and value left alone, for a
// longer one, which DecodeVarint reads or refuses.
[[gnu::always_inline]] inline bool DecodeShortVarint(const uint8_t*& cursor, uint32_t& value)
{
    const uint32_t first = cursor[0];
    if (first < 0x80)
    {
        value = first;
        cursor += 1;
        return true;
    }
    const uint32_t second = cursor[1];
    if (second < 0x80)
    {
        value = (first & 0x7F) | (second << 7);
        cursor += 2;
        return true;
    }
    const uint32_t third = cursor[2];
    if (third < 0x80)
    {
        value = (first & 0x7F) | ((second & 0x7F) << 7) | (third << 14);
        cursor += 3;
        return true;
    }
    const uint32_t fourth = cursor[3];
    if (fourth < 0x80)
    {
        value = (first & 0x7F) | ((second & 0x7F) << 7) | ((third & 0x7F) << 14) | (fourth << 21);
        cursor += 4;
        return true;
    }
    return false;
}

// DecodeVarint with the short forms read in place, for the loops over many
// records.
[[gnu::always_inline]] inline bool DecodeVarintInPlace(const uint8_t*& cursor, const uint8_t* end,
                                                       uint32_t& value)
{
    if (end - cursor >= 4 && DecodeShortVarint(cursor, value))
    {
        return true;
    }
    // Through copies, so that the caller's cursor and value need no address
    // and stay in registers.
    const uint8_t* at = cursor;
    uint32_t decoded = 0;
    if (!DecodeVarint(at, end, decoded)) [[unlikely]]
    {
        return false;
    }
    cursor = at;
    value = decoded;
    return true;
}

// The member field a group's varint codes (rotated right by one bit).
constexpr uint32_t DecodeMemberField(uint32_t value)
{
    return (value >> 1) | (value << 31);
}

#if defined(__x86_64__)
// Sixty-four bytes at a time while the varints they end fall short of count,
// by the bytes' high bits gathered in one word and counted at once; cursor
// left at the first block that ends count or more. In
// PlinthFixupTables_AVX2.cpp; the decoders take it only where GetSimdWidth()
// is AVX2 or wider.
__attribute__((target("avx2,popcnt"))) const uint8_t* SkipVarintBlocks(const uint8_t* cursor,
                                                                       const uint8_t* end,
                                                                       uint64_t& count);
#endif

// Receives each record with its list index; a result other than 0 stops the
// decoding and is returned. The batch forms receive the records in table
// order in runs that share one list and one member field, at most
// kFixupBatchRecords at a time, so that what depends on the member alone is
// settled once per run.
using PArrayFixupCallback = PResult (*)(void* context, uint32_t list, const PArrayFixup& record);
using PPointerFixupCallback = PResult (*)(void* context, uint32_t list,
                                          const PPointerFixup& record);
constexpr uint32_t kFixupBatchRecords = 256;
using PArrayFixupBatchCallback = PResult (*)(void* context, uint32_t list,
                                             const PArrayFixup* records, uint32_t count);
using PPointerFixupBatchCallback = PResult (*)(void* context, uint32_t list,
                                               const PPointerFixup* records, uint32_t count);
// A run of pointer records that differ in their source and destination
// objects alone: each points the member's first word of objects[i] at the
// start of destinations[i] in destinationList, with no user fixup. Given in
// table order among the other batches, at most kFixupBatchRecords at a time.
struct PPlainPointerRun
{
    uint32_t m_list;
    uint32_t m_member;
    uint32_t m_destinationList;
    uint32_t m_count;
    const uint32_t* m_objects;
    const uint32_t* m_destinations;
};
using PPlainPointerRunCallback = PResult (*)(void* context, const PPlainPointerRun& run);
// The flags of a pointer group whose records carry their destination object
// alone.
constexpr uint32_t kFixupPlainPointerFlags =
    kFixupFlagNoThirdField | kFixupFlagNoUserFixup | kFixupFlagSharedList | kFixupFlagNoOffset;
// A group of kind 0 or 6 whose records carry their own payloads, still
// coded: record k belongs to object m_start + k * m_step (below 2^32 for
// every record of the group) and its payload follows the one before it from
// m_payloads on. Handed over whole, so that a reader can decode and apply
// the records in one loop with what depends on the member settled once.
struct PStridedGroup
{
    uint32_t m_list;
    uint32_t m_member;
    // The group's flags (kFixupFlag...).
    uint32_t m_flags;
    // With kFixupFlagSharedList in a pointer group: the destination list.
    uint32_t m_sharedList;
    uint32_t m_count;
    uint32_t m_start;
    uint32_t m_step;
    const uint8_t* m_payloads;
    // The table's end: no payload reaches past it.
    const uint8_t* m_end;
};
// Applies the group's records from the first on, as many as it can: taken
// says how many and cursor (m_payloads on entry) is left after their
// payloads. The decoder hands the rest over as records (the next of them is
// then reported, when something is wrong with it); a result other than 0
// stops the decoding.
using PStridedGroupCallback = PResult (*)(void* context, const PStridedGroup& group,
                                          uint32_t& taken, const uint8_t*& cursor);

// Where the strided groups of a table stand (the groups a PStridedGroupCallback
// would be handed), found with no record applied and nothing reported:
// located gets each of them with the end of its payloads, in table order;
// otherRecords the list of other records (once or more for each list that
// has any). A result other than 0 from located stops the search. False when
// the table does not decode or the search stopped: what was found then may
// be wrong. The ends of payloads count the bytes that end a varint, so a
// table whose varints are over long ends them elsewhere than its decoding,
// which fails.
using PLocatedGroupCallback = PResult (*)(void* context, const PStridedGroup& group,
                                          const uint8_t* payloadEnd);
using POtherRecordsCallback = void (*)(void* context, uint32_t list);
bool LocateStridedGroups(PFixupTable table, const uint8_t* bytes, uint32_t size,
                         const PInstanceListHeader* lists, uint32_t listCount, uint32_t totalCount,
                         PLocatedGroupCallback located, POtherRecordsCallback otherRecords,
                         void* context);

// Decodes a whole table of size bytes for the lists (their object counts and
// their counts for this table). The lists' counts must add up to totalCount
// (the header's count); no list gets more records than its count; no group
// reads past the table, and the table holds no bytes after the last record.
// Source object indices are not checked against the lists: the caller looks
// the objects up. 0; PE_CORRUPT_DATA after a report for a malformed table (a kind or
// sub-group byte that is no kind also prints "Unexpected unpacking value
// ..." at level 3); or the callback's result.
PResult DecodeArrayFixupTable(PFixupTable table, const uint8_t* bytes, uint32_t size,
                              const PInstanceListHeader* lists, uint32_t listCount,
                              uint32_t totalCount, PArrayFixupCallback callback, void* context);
PResult DecodePointerFixupTable(const uint8_t* bytes, uint32_t size,
                                const PInstanceListHeader* lists, uint32_t listCount,
                                uint32_t totalCount, PPointerFixupCallback callback, void* context);
PResult DecodeArrayFixupBatches(PFixupTable table, const uint8_t* bytes, uint32_t size,
                                const PInstanceListHeader* lists, uint32_t listCount,
                                uint32_t totalCount, PArrayFixupBatchCallback callback,
                                void* context);
PResult DecodePointerFixupBatches(const uint8_t* bytes, uint32_t size,
                                  const PInstanceListHeader* lists, uint32_t listCount,
                                  uint32_t totalCount, PPointerFixupBatchCallback callback,
                                  void* context);
// The same with the records of groups whose flags leave out the user fixup,
// the list, the offset and the element index handed to runCallback as runs.
PResult DecodePointerFixupRuns(const uint8_t* bytes, uint32_t size,
                               const PInstanceListHeader* lists, uint32_t listCount,
                               uint32_t totalCount, PPointerFixupBatchCallback callback,
                               PPlainPointerRunCallback runCallback, void* context,
                               PStridedGroupCallback groupCallback = nullptr);
// The batch form of arrays with groups of kind 0 and 6 whose records carry
// their own payloads handed to groupCallback first.
PResult DecodeArrayFixupGroups(PFixupTable table, const uint8_t* bytes, uint32_t size,
                               const PInstanceListHeader* lists, uint32_t listCount,
                               uint32_t totalCount, PArrayFixupBatchCallback callback,
                               PStridedGroupCallback groupCallback, void* context);

// The same with any callable taking (list, record) and returning PResult.
template <class Callable>
PResult DecodeArrayFixupTable(PFixupTable table, const uint8_t* bytes, uint32_t size,
                              const PInstanceListHeader* lists, uint32_t listCount,
                              uint32_t totalCount, Callable&& callable)
{
    return DecodeArrayFixupTable(
        table, bytes, size, lists, listCount, totalCount,
        [](void* context, uint32_t list, const PArrayFixup& record)
        { return (*static_cast<std::remove_reference_t<Callable>*>(context))(list, record); },
        &callable);
}

template <class Callable>
PResult DecodePointerFixupTable(const uint8_t* bytes, uint32_t size,
                                const PInstanceListHeader* lists, uint32_t listCount,
                                uint32_t totalCount, Callable&& callable)
{
    return DecodePointerFixupTable(
        bytes, size, lists, listCount, totalCount,
        [](void* context, uint32_t list, const PPointerFixup& record)
        { return (*static_cast<std::remove_reference_t<Callable>*>(context))(list, record); },
        &callable);
}

// The batch forms with any callable taking (list, records, count).
template <class Callable>
PResult DecodeArrayFixupBatches(PFixupTable table, const uint8_t* bytes, uint32_t size,
                                const PInstanceListHeader* lists, uint32_t listCount,
                                uint32_t totalCount, Callable&& callable)
{
    return DecodeArrayFixupBatches(
        table, bytes, size, lists, listCount, totalCount,
        [](void* context, uint32_t list, const PArrayFixup* records, uint32_t count) {
            return (*static_cast<std::remove_reference_t<Callable>*>(context))(list, records,
                                                                               count);
        },
        &callable);
}

template <class Callable>
PResult DecodePointerFixupBatches(const uint8_t* bytes, uint32_t size,
                                  const PInstanceListHeader* lists, uint32_t listCount,
                                  uint32_t totalCount, Callable&& callable)
{
    return DecodePointerFixupBatches(
        bytes, size, lists, listCount, totalCount,
        [](void* context, uint32_t list, const PPointerFixup* records, uint32_t count) {
            return (*static_cast<std::remove_reference_t<Callable>*>(context))(list, records,
                                                                               count);
        },
        &callable);
}

// Whether a handler takes whole strided groups.
template <class Handler>
concept PStridedGroupHandler = requires(Handler& handler, const PStridedGroup& group,
                                        uint32_t& taken, const uint8_t*& cursor)
{
    {
        handler(group, taken, cursor)
        } -> std::same_as<PResult>;
};

template <class Handler>
PStridedGroupCallback GetStridedGroupCallback()
{
    if constexpr (PStridedGroupHandler<Handler>)
    {
        return
            [](void* context, const PStridedGroup& group, uint32_t& taken, const uint8_t*& cursor)
        { return (*static_cast<Handler*>(context))(group, taken, cursor); };
    }
    else
    {
        return nullptr;
    }
}

// The run form with an object whose operator() takes (list, records, count)
// and whose operator() takes a PPlainPointerRun; and, where it has one, an
// operator() taking (group, taken, cursor) for whole strided groups.
template <class Handler>
PResult DecodePointerFixupRuns(const uint8_t* bytes, uint32_t size,
                               const PInstanceListHeader* lists, uint32_t listCount,
                               uint32_t totalCount, Handler& handler)
{
    return DecodePointerFixupRuns(
        bytes, size, lists, listCount, totalCount,
        [](void* context, uint32_t list, const PPointerFixup* records, uint32_t count)
        { return (*static_cast<Handler*>(context))(list, records, count); },
        [](void* context, const PPlainPointerRun& run)
        { return (*static_cast<Handler*>(context))(run); },
        &handler, GetStridedGroupCallback<Handler>());
}

// The group form of arrays with an object whose operator() takes (list,
// records, count) and whose operator() takes (group, taken, cursor).
template <PStridedGroupHandler Handler>
PResult DecodeArrayFixupGroups(PFixupTable table, const uint8_t* bytes, uint32_t size,
                               const PInstanceListHeader* lists, uint32_t listCount,
                               uint32_t totalCount, Handler& handler)
{
    return DecodeArrayFixupGroups(
        table, bytes, size, lists, listCount, totalCount,
        [](void* context, uint32_t list, const PArrayFixup* records, uint32_t count)
        { return (*static_cast<Handler*>(context))(list, records, count); },
        GetStridedGroupCallback<Handler>(), &handler);
}

}  // namespace Plinth::PSerialization::PBinary::PInternal
