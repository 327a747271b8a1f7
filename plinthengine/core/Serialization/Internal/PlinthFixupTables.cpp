/*
 * Turns the packed fixup tables of a cluster (array, pointer-array and pointer records) into
 * records, and hands them to callbacks. A TableDecoder walks the instance lists in order, and each
 * list expects a known number of records. That list's groups are read until the count is used up:
 * a group byte whose low three bits give the kind, a member varint, a shared list for pointer
 * tables, then an index set and payloads. Records gather in a batch that holds one list and one
 * member. The batch is flushed when it fills, when the member or list changes, before a strided
 * group or a plain pointer run, and before any failure is reported. The public entry points choose
 * the mode by the callbacks they set: batches, one record at a time, plain pointer runs, strided
 * groups, or locating only.
 */
#include "Serialization/Internal/PlinthFixupTables.h"

#include <algorithm>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "PlinthError.h"
#include "PlinthPrint.h"
#include "PlinthSimdWidth.h"

namespace Plinth::PSerialization::PBinary::PInternal
{

namespace
{

// The unit and function names given to error reports.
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
    // For array records, the count; for pointer records, the element index.
    uint32_t m_count = 0;
    uint32_t m_offset = 0;
    // kNoUserFixup means the pointer goes to a destination object, not a user fixup.
    uint32_t m_userFixup = kNoUserFixup;
    uint32_t m_destinationObject = 0;
    uint32_t m_destinationList = 0;
};

// The objects one group or sub-group codes, already checked: kind 0, 2, 3, 4
// or 6 and where its coded indices sit in the table.
struct IndexSet
{
    // One of the PFIXUP_KIND values that parseIndexSet accepts.
    uint32_t m_kind = 0;
    // Records the set produces.
    uint32_t m_count = 0;
    // Kind 2: the indices; kind 3: the excluded ones; kind 4: the mask.
    const uint8_t* m_coded = nullptr;
    // Number of indices stored at m_coded for listed and excluded sets.
    uint32_t m_codedCount = 0;
    // First index and step of a strided set.
    uint32_t m_start = 0;
    uint32_t m_step = 0;
};

// One record's payload at cursor, by the group's flags.
template <bool kPointers>
[[gnu::always_inline]] inline bool ReadPayload(const uint8_t*& cursor, const uint8_t* end,
                                               uint32_t flags, uint32_t sharedList,
                                               Payload& payload)
{
    // Reset first, so each field a flag leaves out reads as its default.
    payload = Payload{};
    if constexpr (!kPointers)
    {
        // Array records: the count unless the group leaves it out, then the offset, which is
        // always present.
        return ((flags & kFixupFlagNoThirdField) != 0 ||
                DecodeVarintInPlace(cursor, end, payload.m_count)) &&
               DecodeVarintInPlace(cursor, end, payload.m_offset);
    }
    // Stored as index plus one, with 0 meaning none. A coded 3 is user fixup 2. When the group
    // leaves out the field, it stays 0 and the record names a destination.
    uint32_t userFixup = 0;
    if ((flags & kFixupFlagNoUserFixup) == 0 && !DecodeVarintInPlace(cursor, end, userFixup))
    {
        return false;
    }
    if (userFixup != 0)
    {
        payload.m_userFixup = userFixup - 1;
    }
    else
    {
        // A destination is the object, then its list (the group's shared list or one of its own),
        // then the offset unless the group leaves it out.
        if (!DecodeVarintInPlace(cursor, end, payload.m_destinationObject))
        {
            return false;
        }
        if ((flags & kFixupFlagSharedList) != 0)
        {
            payload.m_destinationList = sharedList;
        }
        else if (!DecodeVarintInPlace(cursor, end, payload.m_destinationList))
        {
            return false;
        }
        if ((flags & kFixupFlagNoOffset) == 0 &&
            !DecodeVarintInPlace(cursor, end, payload.m_offset))
        {
            return false;
        }
    }
    // The element index rides in the count field.
    return (flags & kFixupFlagNoThirdField) != 0 ||
           DecodeVarintInPlace(cursor, end, payload.m_count);
}

// Any value other than the two array tables falls through to the pointer count.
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

// Where count varints from cursor end, by the bytes that end one (high bit
// clear); null when end comes first. A varint longer than the decoders take
// counts as one here: such a table fails when it is decoded.
const uint8_t* SkipVarints(const uint8_t* cursor, const uint8_t* end, uint64_t count)
{
    // Nothing to skip: the cursor comes back without reading a byte.
    if (count == 0)
    {
        return cursor;
    }
#if defined(__x86_64__)
    // The wide path, when the processor has it, also stands in for the SSE2 loop below, which is
    // then skipped.
    const bool skippedBlocks = GetSimdWidth() >= PSimdWidth::AVX2;
    if (skippedBlocks)
    {
        cursor = SkipVarintBlocks(cursor, end, count);
    }
#else
    [[maybe_unused]] constexpr bool skippedBlocks = false;
#endif
#if defined(__SSE2__)
    // Where the processor has no wider way: sixty-four bytes at a time while
    // the varints they end fall short of count, each byte's compare giving -1
    // where its high bit is set, and the lanes' sums added up across.
    const __m128i zero = _mm_setzero_si128();
    // A block stops the loop when it ends as many varints as are still wanted. The exact end
    // inside it is then found by the narrower loops.
    while (!skippedBlocks && end - cursor >= 64)
    {
        __m128i continued = zero;
        for (uint32_t part = 0; part < 4; ++part)
        {
            const __m128i bytes =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(cursor + 16 * part));
            // Each lane ends up between 0 and -4, one -1 for each of its four bytes that carries a
            // continuation bit.
            continued = _mm_add_epi8(continued, _mm_cmplt_epi8(bytes, zero));
        }
        // Negating gives each lane's count of continuation bytes, and the sum of absolute
        // differences adds each half's eight lanes. If 10 of the 64 bytes continue, the two halves
        // add to 10 and ended is 54.
        const __m128i sums = _mm_sad_epu8(_mm_sub_epi8(zero, continued), zero);
        const uint64_t ended =
            64 - uint64_t(_mm_cvtsi128_si32(sums)) - uint64_t(_mm_extract_epi16(sums, 4));
        if (ended >= count)
        {
            break;
        }
        count -= ended;
        cursor += 64;
    }
#endif
    // Eight bytes at a time likewise.
    while (end - cursor >= 8)
    {
        uint64_t bytes = 0;
        std::memcpy(&bytes, cursor, sizeof(bytes));
        // This keeps a 1 at the low bit of each byte whose high bit is clear. Multiplying by
        // 0x0101010101010101 adds all eight bytes into the top byte. Three ending bytes give 3.
        const uint64_t ends = (~bytes & 0x8080808080808080u) >> 7;
        const uint64_t ended = (ends * 0x0101010101010101u) >> 56;
        if (ended >= count)
        {
            break;
        }
        count -= ended;
        cursor += 8;
    }
    // Byte by byte to the exact end. The count is still at least 1 here, so the decrement cannot
    // wrap.
    for (; cursor < end; ++cursor)
    {
        if (*cursor < 0x80 && --count == 0)
        {
            return cursor + 1;
        }
    }
    // The bytes ran out before count varints ended.
    return nullptr;
}

// Decodes one table. The entry points set the callbacks before calling decode, and the mode
// depends on which of them are set. The cursor, the current list and group, and the batch are the
// state shared by all the methods below.
class TableDecoder
{
public:
    TableDecoder(PFixupTable table, const uint8_t* bytes, uint32_t size)
        : m_table(table), m_begin(bytes), m_cursor(bytes), m_end(bytes + size)
    {
    }

    PResult decode(const PInstanceListHeader* lists, uint32_t listCount, uint32_t totalCount);

    // Batch callbacks; flush calls the pointer one for pointer tables and the array one for the
    // others.
    PArrayFixupBatchCallback m_arrayCallback = nullptr;
    PPointerFixupBatchCallback m_pointerCallback = nullptr;
    // When set, groups whose records carry only a destination object go out as runs.
    PPlainPointerRunCallback m_plainPointerCallback = nullptr;
    // When set, strided and every-object groups with their own payloads are offered whole first.
    PStridedGroupCallback m_groupCallback = nullptr;
    // Locating: strided groups go to m_locatedCallback whole, every other
    // record's list to m_otherRecordsCallback, and nothing is reported.
    PLocatedGroupCallback m_locatedCallback = nullptr;
    POtherRecordsCallback m_otherRecordsCallback = nullptr;
    void* m_context = nullptr;

private:
    // Hands the records decoded so far to the callback. Every failure
    // flushes first, so the records before a fault are applied (and their
    // own faults reported) just as if each went out as it was decoded.
    PResult flush();
    // Puts one record into slot of the batch.
    template <bool kPointers>
    void place(uint32_t slot, uint32_t member, uint32_t object, const Payload& payload);
    // Flushes, then reports the fault at the cursor unless locating, and returns PE_CORRUPT_DATA.
    // An error from the flush comes first.
    PResult fail(const char* what);
    // A kind byte that is no kind: the level-3 line, then the failure.
    PResult failKind(const char* line, uint32_t value, const char* what);
    PResult decodeGroup();
    bool readByte(const uint8_t*& cursor, uint32_t& value) const;
    bool readIndex(const uint8_t*& cursor, uint32_t& value) const;
    bool readPayload(Payload& payload);
    // Checks the set of kind at the cursor and moves past it.
    PResult parseIndexSet(uint32_t kind, IndexSet& set);
    // Emits the set's records: with a shared payload, or else each record's
    // payload read in turn after the set.
    PResult emitSet(const IndexSet& set, const Payload* shared);
    // A strided set with its own payloads through m_groupCallback, then what
    // it left as records.
    PResult emitGroup(const IndexSet& set);
    template <bool kPointers>
    PResult emitSetOf(const IndexSet& set, const Payload* shared);
    // count records of the objects nextIndex gives in turn.
    template <bool kPointers, class NextIndex>
    PResult emitRecords(uint32_t count, const Payload* shared, NextIndex nextIndex);
    // The same with the payload fields that the group's flags leave out
    // fixed, one loop for each combination (kSharedPayload: every record
    // takes *shared).
    template <bool kPointers, class NextIndex, uint32_t... kVariants>
    PResult emitRecordsByFlags(std::integer_sequence<uint32_t, kVariants...>, uint32_t count,
                               NextIndex& nextIndex);
    template <bool kPointers, uint32_t kFlags, class NextIndex>
    PResult emitRecordsOf(uint32_t count, const Payload* shared, NextIndex& nextIndex);
    // The records of a group that gives each one its destination object
    // alone, as plain pointer runs.
    template <class NextIndex>
    PResult emitPlainPointers(uint32_t count, NextIndex& nextIndex);
    // Adds one record to the batch, checking it against the list's remaining count. Explicit
    // groups use it.
    PResult emit(uint32_t object, const Payload& payload);
    // Where the payloads of count records of the current group end; null
    // when they do not.
    const uint8_t* skipPayloads(uint32_t count) const;

    PFixupTable m_table;
    const uint8_t* m_begin;
    const uint8_t* m_cursor;
    const uint8_t* m_end;
    // Index of the list being decoded, also the list that batches are reported for.
    uint32_t m_list = 0;
    // Objects in the current list, which decides how indices are coded.
    uint32_t m_objectCount = 0;
    // Records the current list still expects. Decoding of the list stops when it reaches zero.
    uint32_t m_remaining = 0;
    // The current group's flags, as decodeGroup builds them.
    uint32_t m_flags = 0;
    // The member of the current group, and of every record in the batch.
    uint32_t m_member = 0;
    // The destination list that the current pointer group shares, read from its header.
    uint32_t m_sharedList = 0;
    // The batch being filled: records of m_list and m_member only.
    uint32_t m_batched = 0;
    // A decoder handles one table, so only the array matching m_table is written and read.
    union
    {
        PArrayFixup m_arrays[kFixupBatchRecords];
        PPointerFixup m_pointers[kFixupBatchRecords];
    };
};

template <bool kPointers>
void TableDecoder::place(uint32_t slot, uint32_t member, uint32_t object, const Payload& payload)
{
    if constexpr (kPointers)
    {
        m_pointers[slot] = PPointerFixup{member,
                                         object,
                                         payload.m_destinationObject,
                                         payload.m_destinationList,
                                         payload.m_offset,
                                         payload.m_count,
                                         payload.m_userFixup};
    }
    else
    {
        m_arrays[slot] = PArrayFixup{member, object, payload.m_count, payload.m_offset};
    }
}

// The count is cleared before the callback, so records are never sent twice, even if the callback
// fails. When locating, only the list's index is reported.
PResult TableDecoder::flush()
{
    const uint32_t count = m_batched;
    if (count == 0)
    {
        return PE_NO_ERROR;
    }
    m_batched = 0;
    if (m_otherRecordsCallback != nullptr)
    {
        m_otherRecordsCallback(m_context, m_list);
        return PE_NO_ERROR;
    }
    return m_table == PFixupTable::POINTER ? m_pointerCallback(m_context, m_list, m_pointers, count)
                                           : m_arrayCallback(m_context, m_list, m_arrays, count);
}

// When locating, nothing is printed, and a corrupt table just yields PE_CORRUPT_DATA.
PResult TableDecoder::fail(const char* what)
{
    const PResult flushed = flush();
    if (flushed != PE_NO_ERROR || m_locatedCallback != nullptr)
    {
        return flushed != PE_NO_ERROR ? flushed : PE_CORRUPT_DATA;
    }
    PLINTH_REPORT_ERROR(kUnit, kFunction,
                        "The %s fixup table is corrupt: %s (list %u, byte %u of %u)",
                        kTableNames[uint32_t(m_table)], what, m_list, uint32_t(m_cursor - m_begin),
                        uint32_t(m_end - m_begin));
    return PE_CORRUPT_DATA;
}

// The batch is empty by the time fail flushes again, so the records go out only once.
PResult TableDecoder::failKind(const char* line, uint32_t value, const char* what)
{
    const PResult flushed = flush();
    if (flushed != PE_NO_ERROR)
    {
        return flushed;
    }
    if (m_locatedCallback == nullptr)
    {
        Print(PRINT_ERROR, line, int(value));
    }
    return fail(what);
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

// Lists of up to 255 objects code each index as one byte; larger lists code it as a varint. In a
// list of 300 objects, index 299 takes two bytes.
bool TableDecoder::readIndex(const uint8_t*& cursor, uint32_t& value) const
{
    return m_objectCount <= 255 ? readByte(cursor, value)
                                : DecodeVarintInline(cursor, m_end, value);
}

bool TableDecoder::readPayload(Payload& payload)
{
    return m_table == PFixupTable::POINTER
               ? ReadPayload<true>(m_cursor, m_end, m_flags, m_sharedList, payload)
               : ReadPayload<false>(m_cursor, m_end, m_flags, m_sharedList, payload);
}

// Each record is checked against m_remaining, since explicit groups cannot be counted in advance.
PResult TableDecoder::emit(uint32_t object, const Payload& payload)
{
    if (m_remaining == 0)
    {
        return fail("a group holds more records than its list");
    }
    --m_remaining;
    if (m_table == PFixupTable::POINTER)
    {
        place<true>(m_batched, m_member, object, payload);
    }
    else
    {
        place<false>(m_batched, m_member, object, payload);
    }
    return ++m_batched == kFixupBatchRecords ? flush() : PE_NO_ERROR;
}

// Checks the set's bytes at the cursor and moves past them. It leaves m_coded pointing at the
// indices, so the generators in emitSetOf can read them again without checks.
PResult TableDecoder::parseIndexSet(uint32_t kind, IndexSet& set)
{
    set = IndexSet{};
    set.m_kind = kind;
    const uint32_t n = m_objectCount;
    switch (kind)
    {
        // Every object of the list, with no bytes coded.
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
            // At most n indices can be excluded, or n - count would wrap.
            if (kind == PFIXUP_KIND_EXCLUDED && set.m_codedCount > n)
            {
                return fail("more objects are excluded than the list holds");
            }
            // Listed indices are only read here. Their range and order are not checked.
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
            // For example, 10 objects with 3 excluded leave 7 records.
            set.m_count = kind == PFIXUP_KIND_LISTED ? set.m_codedCount : n - set.m_codedCount;
            return PE_NO_ERROR;
        }
        case PFIXUP_KIND_MASK:
        {
            // One bit for each object, bit i in byte i >> 3. Ten objects take 2 bytes.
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
            // The last index must fit 32 bits, so the generator's additions never wrap. Start
            // 4000000000, step 100000000 and count 4 reach 4300000000, which fails.
            if (set.m_count != 0 &&
                uint64_t(set.m_start) + uint64_t(set.m_count - 1) * set.m_step > 0xFFFFFFFFu)
            {
                return fail("strided indices leave the 32-bit range");
            }
            return PE_NO_ERROR;
        default:
            break;
    }
    // Sub-group and explicit kinds are handled by decodeGroup itself, so they also land here as no
    // set.
    return fail("no such index set");
}

// The payload flags that each bit of a loop variant stands for: array
// records know only the missing count, pointer records all four.
constexpr uint32_t kPayloadFlagBits[] = {kFixupFlagNoThirdField, kFixupFlagNoUserFixup,
                                         kFixupFlagSharedList, kFixupFlagNoOffset};
// As kFlags, this selects the loop where every record takes the shared payload.
constexpr uint32_t kSharedPayload = 0xFFFFFFFFu;

// Maps each bit of a variant to the flag at the same position in kPayloadFlagBits. Variant 5 (bits
// 0 and 2) gives NoThirdField together with SharedList.
constexpr uint32_t GetPayloadFlags(uint32_t variant)
{
    uint32_t flags = 0;
    for (uint32_t bit = 0; bit < 4; ++bit)
    {
        flags |= (variant >> bit) & 1 ? kPayloadFlagBits[bit] : 0;
    }
    return flags;
}

// A shared payload has one loop. Own payloads pick one of 16 loops for pointer tables (four flags)
// or one of 2 for arrays (the missing count alone).
template <bool kPointers, class NextIndex>
PResult TableDecoder::emitRecords(uint32_t count, const Payload* shared, NextIndex nextIndex)
{
    if (shared != nullptr)
    {
        return emitRecordsOf<kPointers, kSharedPayload>(count, shared, nextIndex);
    }
    if constexpr (kPointers)
    {
        return emitRecordsByFlags<kPointers>(std::make_integer_sequence<uint32_t, 16>{}, count,
                                             nextIndex);
    }
    else
    {
        return emitRecordsByFlags<kPointers>(std::make_integer_sequence<uint32_t, 2>{}, count,
                                             nextIndex);
    }
}

template <bool kPointers, class NextIndex, uint32_t... kVariants>
PResult TableDecoder::emitRecordsByFlags(std::integer_sequence<uint32_t, kVariants...>,
                                         uint32_t count, NextIndex& nextIndex)
{
    // Only the flags that the variants stand for take part in the choice, so any other bits in
    // m_flags cannot stop a match.
    constexpr uint32_t kMask = GetPayloadFlags(sizeof...(kVariants) - 1);
    const uint32_t flags = m_flags & kMask;
    PResult result = PE_NO_ERROR;
    // Exactly one variant matches.
    (void)((flags == GetPayloadFlags(kVariants) &&
            (result =
                 emitRecordsOf<kPointers, GetPayloadFlags(kVariants)>(count, nullptr, nextIndex),
             true)) ||
           ...);
    return result;
}

constexpr uint32_t kPlainPointerFlags = kFixupPlainPointerFlags;

// Decodes records whose payload is only a destination object varint. It fills local arrays a chunk
// at a time and hands each chunk to the run callback. Records decoded before a cut-short payload
// are delivered before the failure is reported.
template <class NextIndex>
PResult TableDecoder::emitPlainPointers(uint32_t count, NextIndex& nextIndex)
{
    // The records before the run go first, in table order.
    PResult result = flush();
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    uint32_t objects[kFixupBatchRecords];
    uint32_t destinations[kFixupBatchRecords];
    const uint8_t* cursor = m_cursor;
    const uint8_t* const end = m_end;
    for (uint32_t done = 0; done < count;)
    {
        const uint32_t chunk = std::min(count - done, kFixupBatchRecords);
        uint32_t decoded = 0;
        bool cutShort = false;
        for (; decoded < chunk; ++decoded)
        {
            // The object index is taken before its destination is decoded, so a cut-short record
            // has already used up one index.
            objects[decoded] = nextIndex();
            if (!DecodeVarintInPlace(cursor, end, destinations[decoded]))
            {
                cutShort = true;
                break;
            }
        }
        m_cursor = cursor;
        if (decoded != 0)
        {
            result = m_plainPointerCallback(
                m_context,
                PPlainPointerRun{m_list, m_member, m_sharedList, decoded, objects, destinations});
            if (result != PE_NO_ERROR)
            {
                return result;
            }
        }
        if (cutShort)
        {
            return fail("a record is cut short");
        }
        done += chunk;
    }
    // emitSet has already checked count against m_remaining, so this cannot wrap.
    m_remaining -= count;
    return PE_NO_ERROR;
}

template <bool kPointers, uint32_t kFlags, class NextIndex>
PResult TableDecoder::emitRecordsOf(uint32_t count, const Payload* shared, NextIndex& nextIndex)
{
    // Used only for that exact flag set and only when a run callback exists. Otherwise these
    // records go through the batch like any others.
    if constexpr (kPointers && kFlags == kPlainPointerFlags)
    {
        if (m_plainPointerCallback != nullptr)
        {
            return emitPlainPointers(count, nextIndex);
        }
    }
    // The cursor and the batch stay in registers; the members are brought
    // up to date before anything that reads them.
    const uint8_t* cursor = m_cursor;
    const uint8_t* const end = m_end;
    const uint32_t member = m_member;
    const uint32_t sharedList = m_sharedList;
    uint32_t batched = m_batched;
    constexpr bool kOwnPayloads = kFlags != kSharedPayload;
    // A copy, which the stores into the batch cannot change.
    Payload payload = kOwnPayloads ? Payload{} : *shared;
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t object = nextIndex();
        if constexpr (kOwnPayloads)
        {
            // The local cursor and batch count are written back first, so fail flushes the records
            // decoded so far.
            if (!ReadPayload<kPointers>(cursor, end, kFlags, sharedList, payload))
            {
                m_cursor = cursor;
                m_batched = batched;
                return fail("a record is cut short");
            }
        }
        place<kPointers>(batched, member, object, payload);
        // A full batch is flushed with the members brought up to date, and the local count
        // restarts at 0.
        if (++batched == kFixupBatchRecords)
        {
            m_cursor = cursor;
            m_batched = batched;
            const PResult result = flush();
            if (result != PE_NO_ERROR)
            {
                return result;
            }
            batched = 0;
        }
    }
    m_cursor = cursor;
    m_batched = batched;
    m_remaining -= count;
    return PE_NO_ERROR;
}

// Builds the index generator for the set's kind and passes it to emitRecords. Each call of the
// generator yields the next object index.
template <bool kPointers>
PResult TableDecoder::emitSetOf(const IndexSet& set, const Payload* shared)
{
    // The index generators hold their state by value, so that it stays in
    // registers while the records are written to the batch.
    switch (set.m_kind)
    {
        case PFIXUP_KIND_EVERY_OBJECT:
            // Objects 0 to n - 1 in order.
            return emitRecords<kPointers>(set.m_count, shared,
                                          [next = 0u]() mutable { return next++; });
        case PFIXUP_KIND_LISTED:
            // The indices are read again from the coded bytes, in the order they were listed.
            return emitRecords<kPointers>(set.m_codedCount, shared,
                                          [this, coded = set.m_coded]() mutable
                                          {
                                              uint32_t index = 0;
                                              readIndex(coded, index);  // checked when parsed
                                              return index;
                                          });
        case PFIXUP_KIND_EXCLUDED:
        {
            // The first excluded index is read ahead, so the generator can compare against it.
            const uint8_t* coded = set.m_coded;
            uint32_t nextExcluded = 0;
            if (set.m_codedCount != 0)
            {
                readIndex(coded, nextExcluded);
            }
            return emitRecords<kPointers>(
                set.m_count, shared,
                [this, coded, excludedLeft = set.m_codedCount, nextExcluded, next = 0u]() mutable
                {
                    // Steps over excluded objects. With 5 objects and {1, 2} excluded, it yields
                    // 0, 3 and 4.
                    while (excludedLeft != 0 && next == nextExcluded)
                    {
                        ++next;
                        if (--excludedLeft != 0)
                        {
                            readIndex(coded, nextExcluded);
                        }
                    }
                    return next++;
                });
        }
        case PFIXUP_KIND_MASK:
            return emitRecords<kPointers>(set.m_count, shared,
                                          [mask = set.m_coded, next = 0u]() mutable
                                          {
                                              // Moves to the next set bit. The count from parsing
                                              // stops the calls before the mask runs out.
                                              while (((mask[next >> 3] >> (next & 7)) & 1) == 0)
                                              {
                                                  ++next;
                                              }
                                              return next++;
                                          });
        case PFIXUP_KIND_STRIDED:
            return emitRecords<kPointers>(set.m_count, shared,
                                          [index = set.m_start, step = set.m_step]() mutable
                                          {
                                              const uint32_t now = index;
                                              index += step;
                                              return now;
                                          });
        default:
            break;
    }
    // No other kind reaches here after parsing, and nothing is emitted for one.
    return PE_NO_ERROR;
}

// Checks the whole set against the list's remaining count once. It sends whole-list and strided
// sets with their own payloads to the group or locate callback, and expands everything else record
// by record.
PResult TableDecoder::emitSet(const IndexSet& set, const Payload* shared)
{
    // The set's records fit its list's count, so none is checked again.
    if (set.m_count > m_remaining)
    {
        return fail("a group holds more records than its list");
    }
    if (shared == nullptr && (m_groupCallback != nullptr || m_locatedCallback != nullptr) &&
        set.m_count != 0 &&
        (set.m_kind == PFIXUP_KIND_EVERY_OBJECT || set.m_kind == PFIXUP_KIND_STRIDED))
    {
        return emitGroup(set);
    }
    return m_table == PFixupTable::POINTER ? emitSetOf<true>(set, shared)
                                           : emitSetOf<false>(set, shared);
}

// An every-object set is treated as a strided set from 0 with step 1. When locating, its payloads
// are skipped and the group is reported with where they end. Otherwise the group callback reports
// how many records it took and moves the cursor, and the rest are decoded as usual. For example,
// start 2, step 3, count 10 with 4 taken leaves 6 records from index 14.
PResult TableDecoder::emitGroup(const IndexSet& set)
{
    // The records before the group go first, in table order.
    PResult result = flush();
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    IndexSet rest = set;
    rest.m_kind = PFIXUP_KIND_STRIDED;
    rest.m_step = set.m_kind == PFIXUP_KIND_STRIDED ? set.m_step : 1;
    const PStridedGroup group{m_list,       m_member,    m_flags,  m_sharedList, set.m_count,
                              rest.m_start, rest.m_step, m_cursor, m_end};
    if (m_locatedCallback != nullptr)
    {
        const uint8_t* payloadEnd = skipPayloads(set.m_count);
        if (payloadEnd == nullptr)
        {
            return fail("a record is cut short");
        }
        m_cursor = payloadEnd;
        m_remaining -= set.m_count;
        return m_locatedCallback(m_context, group, payloadEnd);
    }
    uint32_t taken = 0;
    const uint8_t* cursor = m_cursor;
    result = m_groupCallback(m_context, group, taken, cursor);
    m_cursor = cursor;
    m_remaining -= taken;
    if (result != PE_NO_ERROR || taken == set.m_count)
    {
        return result;
    }
    rest.m_start += taken * rest.m_step;
    rest.m_count = set.m_count - taken;
    return m_table == PFixupTable::POINTER ? emitSetOf<true>(rest, nullptr)
                                           : emitSetOf<false>(rest, nullptr);
}

// Array payloads have 1 or 2 varints. A pointer payload with a user fixup field varies in length,
// so those are read one by one. Without that field, a payload has its object, its list unless
// shared, its offset unless left out, and its count unless left out. SharedList alone gives 3
// varints, so 10 records give 30.
const uint8_t* TableDecoder::skipPayloads(uint32_t count) const
{
    // Payloads of a fixed number of varints are passed over by counting the
    // bytes that end a varint; others are read one by one.
    uint32_t varints = (m_flags & kFixupFlagNoThirdField) != 0 ? 1 : 2;
    if (m_table == PFixupTable::POINTER)
    {
        if ((m_flags & kFixupFlagNoUserFixup) == 0)
        {
            const uint8_t* cursor = m_cursor;
            Payload payload;
            for (uint32_t i = 0; i < count; ++i)
            {
                if (!ReadPayload<true>(cursor, m_end, m_flags, m_sharedList, payload))
                {
                    return nullptr;
                }
            }
            return cursor;
        }
        varints = 1 + ((m_flags & kFixupFlagSharedList) == 0 ? 1 : 0) +
                  ((m_flags & kFixupFlagNoOffset) == 0 ? 1 : 0) +
                  ((m_flags & kFixupFlagNoThirdField) == 0 ? 1 : 0);
    }
    return SkipVarints(m_cursor, m_end, uint64_t(count) * varints);
}

// Reads one group header and the group's records.
PResult TableDecoder::decodeGroup()
{
    uint32_t groupByte = 0;
    uint32_t memberField = 0;
    if (!readByte(m_cursor, groupByte) || !DecodeVarintInline(m_cursor, m_end, memberField))
    {
        return fail("a group header is cut short");
    }
    // The low three bits give the kind.
    const uint32_t kind = groupByte & 7;
    // Each group's flags also get the always-set flag, and the single-object flag when the list
    // has one object.
    m_flags =
        (groupByte & 0xF9) | kFixupFlagAlways | (m_objectCount == 1 ? kFixupFlagSingleObject : 0);
    const uint32_t member = DecodeMemberField(memberField);
    // A batch holds a single member, so a new member flushes the records before it.
    if (member != m_member)
    {
        const PResult flushed = flush();
        if (flushed != PE_NO_ERROR)
        {
            return flushed;
        }
        m_member = member;
    }
    // Only pointer tables carry a shared list in the group header.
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
        // Each sub-group carries its own kind byte and one payload shared by all its records.
        // Every-object and explicit kinds are not allowed as sub-groups.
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
                    return failKind("Unexpected unpacking value for group'%d'\n", subKind,
                                    "a sub-group byte is no kind");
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
                // The sub-groups' records together may not exceed the list's objects, and the loop
                // stops once they reach that number.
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
        // A record count, then for each record its index (left out when the list has one object,
        // so the index is 0) and its payload.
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
    return failKind("Unexpected unpacking value '%d'\n", kind, "a group byte is no kind");
}

// Checks that the per-list counts add up to the header's total, then decodes each list's groups
// until its count is met. Each list is flushed separately, so no batch spans two lists. Bytes left
// after the last list are an error.
PResult TableDecoder::decode(const PInstanceListHeader* lists, uint32_t listCount,
                             uint32_t totalCount)
{
    // Added in 64 bits, so many large lists cannot wrap to a matching total.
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
        const PResult flushed = flush();
        if (flushed != PE_NO_ERROR)
        {
            return flushed;
        }
    }
    if (m_cursor != m_end)
    {
        return fail("bytes follow the last record");
    }
    return PE_NO_ERROR;
}

}  // namespace

// Little-endian groups of seven bits, with the high bit set on every byte but the last. The bytes
// 0x96 0x01 give 0x16 | (1 << 7) = 150. On failure, value is left unchanged, but the cursor has
// moved past the bytes read.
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

PResult DecodeArrayFixupBatches(PFixupTable table, const uint8_t* bytes, uint32_t size,
                                const PInstanceListHeader* lists, uint32_t listCount,
                                uint32_t totalCount, PArrayFixupBatchCallback callback,
                                void* context)
{
    // Array batches without a group callback, so every record goes through the batch.
    return DecodeArrayFixupGroups(table, bytes, size, lists, listCount, totalCount, callback,
                                  nullptr, context);
}

// Every pointer record goes out in batches, with no runs or groups.
PResult DecodePointerFixupBatches(const uint8_t* bytes, uint32_t size,
                                  const PInstanceListHeader* lists, uint32_t listCount,
                                  uint32_t totalCount, PPointerFixupBatchCallback callback,
                                  void* context)
{
    TableDecoder decoder(PFixupTable::POINTER, bytes, size);
    decoder.m_pointerCallback = callback;
    decoder.m_context = context;
    return decoder.decode(lists, listCount, totalCount);
}

// Plain pointer runs and strided groups go to their own callbacks, and the other records go out in
// batches.
PResult DecodePointerFixupRuns(const uint8_t* bytes, uint32_t size,
                               const PInstanceListHeader* lists, uint32_t listCount,
                               uint32_t totalCount, PPointerFixupBatchCallback callback,
                               PPlainPointerRunCallback runCallback, void* context,
                               PStridedGroupCallback groupCallback)
{
    TableDecoder decoder(PFixupTable::POINTER, bytes, size);
    decoder.m_pointerCallback = callback;
    decoder.m_plainPointerCallback = runCallback;
    decoder.m_groupCallback = groupCallback;
    decoder.m_context = context;
    return decoder.decode(lists, listCount, totalCount);
}

PResult DecodeArrayFixupGroups(PFixupTable table, const uint8_t* bytes, uint32_t size,
                               const PInstanceListHeader* lists, uint32_t listCount,
                               uint32_t totalCount, PArrayFixupBatchCallback callback,
                               PStridedGroupCallback groupCallback, void* context)
{
    // Asked for the pointer table, this decodes with array payloads, as the ARRAY table.
    TableDecoder decoder(table == PFixupTable::POINTER ? PFixupTable::ARRAY : table, bytes, size);
    decoder.m_arrayCallback = callback;
    decoder.m_groupCallback = groupCallback;
    decoder.m_context = context;
    return decoder.decode(lists, listCount, totalCount);
}

// Reports no errors and hands no records on. It only tells whether the table decodes, while the
// callbacks learn where its strided groups lie.
bool LocateStridedGroups(PFixupTable table, const uint8_t* bytes, uint32_t size,
                         const PInstanceListHeader* lists, uint32_t listCount, uint32_t totalCount,
                         PLocatedGroupCallback located, POtherRecordsCallback otherRecords,
                         void* context)
{
    TableDecoder decoder(table, bytes, size);
    decoder.m_locatedCallback = located;
    decoder.m_otherRecordsCallback = otherRecords;
    decoder.m_context = context;
    return decoder.decode(lists, listCount, totalCount) == PE_NO_ERROR;
}

namespace
{

// The batches handed on record by record, for the callbacks that take one.
template <class Record, class Callback>
auto RecordByRecord(Callback callback, void* context)
{
    // Passes each record of a batch to a per-record callback, stopping at the first error it
    // returns.
    return [callback, context](uint32_t list, const Record* records, uint32_t count) -> PResult
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            const PResult result = callback(context, list, records[i]);
            if (result != PE_NO_ERROR)
            {
                return result;
            }
        }
        return PE_NO_ERROR;
    };
}

}  // namespace

// Array records one at a time, by wrapping the per-record callback for the batch decoder.
PResult DecodeArrayFixupTable(PFixupTable table, const uint8_t* bytes, uint32_t size,
                              const PInstanceListHeader* lists, uint32_t listCount,
                              uint32_t totalCount, PArrayFixupCallback callback, void* context)
{
    return DecodeArrayFixupBatches(table, bytes, size, lists, listCount, totalCount,
                                   RecordByRecord<PArrayFixup>(callback, context));
}

// Pointer records one at a time, the same way.
PResult DecodePointerFixupTable(const uint8_t* bytes, uint32_t size,
                                const PInstanceListHeader* lists, uint32_t listCount,
                                uint32_t totalCount, PPointerFixupCallback callback, void* context)
{
    return DecodePointerFixupBatches(bytes, size, lists, listCount, totalCount,
                                     RecordByRecord<PPointerFixup>(callback, context));
}

}  // namespace Plinth::PSerialization::PBinary::PInternal
