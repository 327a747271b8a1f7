/*
 * Checks the fixup table decoders against the test writer. Hand-built byte tables pin down the
 * decoded records. Tables packed by the writer with a forced group kind must decode back to the
 * records they were built from. Two helpers wrap the per-record decoders and collect each record
 * with the list index the decoder passes. The handler structs given to the run, group and locate
 * decoders collect whatever they are handed, so a test can compare that sequence with the records
 * it encoded. Truncated, overlong and malformed tables must fail with PE_CORRUPT_DATA, in some
 * cases with a set printed message.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "Serialization/Internal/PlinthFixupTables.h"
#include "support/PrintCapture.h"
#include "support/SimdWidths.h"
#include "support/assetfile/AssetFileWriter.h"

using namespace Plinth;
using namespace Plinth::PSerialization::PBinary::PInternal;
using namespace PlinthTest::AssetFile;

namespace
{

// One record from the per-record array decoder, paired with the index of the instance list it was
// decoded for.
struct DecodedArray
{
    // Index into the list headers passed to the decoder, not an object index.
    uint32_t list;
    PArrayFixup record;
};
// The pointer-table counterpart of DecodedArray.
struct DecodedPointer
{
    uint32_t list;
    PPointerFixup record;
};

// Builds an instance list header from its object count and one record count per table. The pointer
// and pointer-array counts default to zero, so array-only tests pass two numbers.
PInstanceListHeader MakeList(uint32_t objects, uint32_t arrayRecords, uint32_t pointerRecords = 0,
                             uint32_t pointerArrayRecords = 0)
{
    PInstanceListHeader list;
    list.m_count = objects;
    list.m_arrayFixupCount = arrayRecords;
    list.m_pointerFixupCount = pointerRecords;
    list.m_pointerArrayFixupCount = pointerArrayRecords;
    return list;
}

// Runs the per-record array decoder over a copy of the bytes and appends every record, in decoding
// order, to out. The lambda always returns PE_NO_ERROR, so only the decoder can stop early.
// `total` is the header's record count, which the lists' counts must add up to.
PResult DecodeArrays(PFixupTable table, const std::vector<uint8_t>& bytes,
                     const std::vector<PInstanceListHeader>& lists, uint32_t total,
                     std::vector<DecodedArray>& out)
{
    // An exact copy, so that a read past the table shows under the sanitizer.
    const std::vector<uint8_t> exact(bytes);
    // The list count is taken from the vector, so each header in `lists` is one instance list, in
    // table order.
    return DecodeArrayFixupTable(table, exact.data(), uint32_t(exact.size()), lists.data(),
                                 uint32_t(lists.size()), total,
                                 [&out](uint32_t list, const PArrayFixup& record)
                                 {
                                     out.push_back({list, record});
                                     return PE_NO_ERROR;
                                 });
}

// Same as DecodeArrays for the pointer table. That decoder takes no table argument, since pointer
// records have their own record type.
PResult DecodePointers(const std::vector<uint8_t>& bytes,
                       const std::vector<PInstanceListHeader>& lists, uint32_t total,
                       std::vector<DecodedPointer>& out)
{
    // Exact copy for the same reason as in DecodeArrays.
    const std::vector<uint8_t> exact(bytes);
    return DecodePointerFixupTable(exact.data(), uint32_t(exact.size()), lists.data(),
                                   uint32_t(lists.size()), total,
                                   [&out](uint32_t list, const PPointerFixup& record)
                                   {
                                       out.push_back({list, record});
                                       return PE_NO_ERROR;
                                   });
}

// The objects a group of each kind codes for a list of n objects, in the
// order the kind decodes them.
std::vector<uint32_t> ObjectsForKind(uint32_t kind, uint32_t n)
{
    // Example for n = 5: every object gives 0..4; sub-groups give 0,2,4,1,3; listed and explicit
    // give 4,3,0 (the last object plus multiples of three, descending); excluded and mask give
    // 0,2,3,4; strided gives 1 only. Each result is non-empty for n >= 1, which the round-trip
    // test asserts.
    std::vector<uint32_t> objects;
    switch (kind)
    {
        case PFIXUP_KIND_EVERY_OBJECT:
            for (uint32_t i = 0; i < n; ++i)
                objects.push_back(i);
            break;
        case PFIXUP_KIND_SUBGROUPS:
            // Every object once: the even ones, then the odd ones.
            for (uint32_t i = 0; i < n; i += 2)
                objects.push_back(i);
            for (uint32_t i = 1; i < n; i += 2)
                objects.push_back(i);
            break;
        case PFIXUP_KIND_LISTED:
        case PFIXUP_KIND_EXPLICIT:
            // Any order.
            for (uint32_t i = n; i-- > 0;)
                if (i % 3 == 0 || i + 1 == n)
                    objects.push_back(i);
            break;
        case PFIXUP_KIND_EXCLUDED:
        case PFIXUP_KIND_MASK:
            for (uint32_t i = 0; i < n; ++i)
                if (i % 4 != 1 || n == 1)
                    objects.push_back(i);
            break;
        case PFIXUP_KIND_STRIDED:
            // Starts at 1 with step 5, so for n = 600 the objects are 1, 6, …, 596, 120 in all. A
            // one-object list falls back to object 0.
            for (uint32_t i = n > 1 ? 1 : 0; i < n; i += 5)
                objects.push_back(i);
            break;
        // Kinds outside the switch give an empty set.
        default:
            break;
    }
    return objects;
}

}  // namespace

TEST(FixupTables, DecodesTheFormatsByteExamples)
{
    // Kind 0, member varint 10 (member index 5), a count and an offset per
    // object of a list of three.
    std::vector<DecodedArray> decoded;
    // Three objects and three array records. The record fields read as member, object, count,
    // offset, so each object gets count 2 and offsets 0, 8 and 16.
    ASSERT_EQ(DecodeArrays(PFixupTable::ARRAY, {0x00, 0x0A, 0x02, 0x00, 0x02, 0x08, 0x02, 0x10},
                           {MakeList(3, 3)}, 3, decoded),
              PE_NO_ERROR);
    ASSERT_EQ(decoded.size(), 3u);
    EXPECT_EQ(decoded[0].record, (PArrayFixup{5, 0, 2, 0}));
    EXPECT_EQ(decoded[1].record, (PArrayFixup{5, 1, 2, 8}));
    EXPECT_EQ(decoded[2].record, (PArrayFixup{5, 2, 2, 16}));

    // Kind 4 with mask byte 05: objects 0 and 2 only.
    decoded.clear();
    // The list keeps three objects but only two records, so the header's record count, not its
    // object count, must match what the mask selects.
    ASSERT_EQ(DecodeArrays(PFixupTable::ARRAY, {0x04, 0x0A, 0x05, 0x02, 0x00, 0x02, 0x10},
                           {MakeList(3, 2)}, 2, decoded),
              PE_NO_ERROR);
    ASSERT_EQ(decoded.size(), 2u);
    EXPECT_EQ(decoded[0].record, (PArrayFixup{5, 0, 2, 0}));
    EXPECT_EQ(decoded[1].record, (PArrayFixup{5, 2, 2, 16}));

    // Group byte 48 (kind 0, no offset, no element index) in a list of one
    // object: member 3 to object 4 of list 1.
    std::vector<DecodedPointer> pointers;
    // The list header carries one pointer record and no array records, because the pointer decoder
    // reads the pointer count.
    ASSERT_EQ(DecodePointers({0x48, 0x06, 0x00, 0x04, 0x01}, {MakeList(1, 0, 1)}, 1, pointers),
              PE_NO_ERROR);
    ASSERT_EQ(pointers.size(), 1u);
    // Fields read as member 3, object 0, destination object 4, destination list 1. The zero offset
    // and element index and kNoUserFixup follow from the group byte's flags.
    EXPECT_EQ(pointers[0].record, (PPointerFixup{3, 0, 4, 1, 0, 0, kNoUserFixup}));

    // Member fields: odd values give the offset form.
    EXPECT_EQ(DecodeMemberField(7), kMemberOffsetForm | 3u);
    EXPECT_EQ(DecodeMemberField(6), 3u);
}

TEST(FixupTables, DecodesListsInTurnAndTheSpecialCases)
{
    // Kind 3 with no exclusions produces every object; kind 4 over 9 objects
    // reads two mask bytes; kind 5 in a one-object list has no indices.
    const std::vector<uint8_t> bytes = {
        // list 0 (9 objects): kind 3, member 1, N = 0, then 9 offsets (no counts).
        0x0B,
        0x02,
        0x00,
        0,
        1,
        2,
        3,
        4,
        5,
        6,
        7,
        8,
        // list 0: kind 4 over 9 objects, mask 0x01 0x01 = objects 0 and 8.
        0x0C,
        0x04,
        0x01,
        0x01,
        0x20,
        0x21,
        // list 2 (1 object): kind 5, member 2, N = 2, payloads only.
        0x0D,
        0x04,
        0x02,
        0x30,
        0x31,
    };
    std::vector<DecodedArray> decoded;
    // List 1 has four objects but no array records, so the decoder must move from list 0's groups
    // straight to list 2's. The total 13 is 11 + 0 + 2.
    ASSERT_EQ(DecodeArrays(PFixupTable::ARRAY, bytes,
                           {MakeList(9, 11), MakeList(4, 0), MakeList(1, 2)}, 13, decoded),
              PE_NO_ERROR);
    ASSERT_EQ(decoded.size(), 13u);
    // The kind 3 group gives object i offset i with count 0, because the count field is omitted.
    for (uint32_t i = 0; i < 9; ++i)
    {
        EXPECT_EQ(decoded[i].list, 0u);
        EXPECT_EQ(decoded[i].record, (PArrayFixup{1, i, 0, i}));
    }
    // The mask group follows on from list 0's first group, and its records come after all nine
    // records of that group.
    EXPECT_EQ(decoded[9].record, (PArrayFixup{2, 0, 0, 0x20}));
    EXPECT_EQ(decoded[10].record, (PArrayFixup{2, 8, 0, 0x21}));
    // Records from list 2 are reported with list index 2 even though list 1 had nothing in
    // between.
    EXPECT_EQ(decoded[11].list, 2u);
    EXPECT_EQ(decoded[11].record, (PArrayFixup{2, 0, 0, 0x30}));
    EXPECT_EQ(decoded[12].record, (PArrayFixup{2, 0, 0, 0x31}));
}

// Each varint byte carries seven bits, as 0x7F gives 127 and 0x80 0x01 gives 128. A 32-bit value
// therefore needs at most five bytes, and a longer or wider encoding must be refused.
TEST(FixupTables, DecodesVarintsOfAtMostFiveBytes)
{
    struct Case
    {
        std::vector<uint8_t> bytes;
        bool ok;
        uint32_t value;
    };
    // clang-format off
    const Case cases[] = {
        {{0x00}, true, 0},
        {{0x7F}, true, 127},
        {{0x80, 0x01}, true, 128},
        {{0xAC, 0x02}, true, 300},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, true, 0xFFFFFFFFu},
        {{0x80, 0x80, 0x80, 0x80, 0x10}, false, 0},        // above 32 bits
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x8F, 0x00}, false, 0},  // a sixth byte
        {{0x80}, false, 0},                                // cut short
        {{}, false, 0},
    };
    // clang-format on
    for (const Case& c : cases)
    {
        const std::vector<uint8_t> exact(c.bytes);
        const uint8_t* cursor = exact.data();
        uint32_t value = 0;
        // The end pointer is one past the vector, so the empty and cut-short cases fail on bounds
        // alone, not on the value read.
        EXPECT_EQ(DecodeVarint(cursor, exact.data() + exact.size(), value), c.ok);
        if (c.ok)
        {
            // A failed decode makes no promise about value or cursor, so only successes are
            // checked. A success must consume exactly the bytes given.
            EXPECT_EQ(value, c.value);
            EXPECT_EQ(cursor, exact.data() + exact.size());
        }
    }
    // The values sit on each side of the one-byte, two-byte and five-byte lengths, plus zero and
    // the largest 32-bit value, so AppendVarint and DecodeVarint must agree at each length change.
    for (uint32_t value : {0u, 1u, 127u, 128u, 16383u, 16384u, 0x0FFFFFFFu, 0x10000000u, ~0u})
    {
        std::vector<uint8_t> bytes;
        AppendVarint(bytes, value);
        const uint8_t* cursor = bytes.data();
        uint32_t decoded = 0;
        ASSERT_TRUE(DecodeVarint(cursor, bytes.data() + bytes.size(), decoded));
        EXPECT_EQ(decoded, value);
    }
}

// Every kind, for lists of 1, 255 and 256 objects (one-byte and varint
// indices), through the writer's packing and back, for all three tables.
TEST(FixupTables, WriterAndDecoderRoundTripEveryKind)
{
    // Every kind crosses every list size and both settings of omitFields, so 3 × 2 packings per
    // kind. Each packing is checked through the array, pointer-array and pointer tables.
    for (uint32_t kind = 0; kind < PFIXUP_KIND_COUNT; ++kind)
    {
        for (uint32_t n : {1u, 255u, 256u})
        {
            for (bool omitFields : {true, false})
            {
                SCOPED_TRACE("kind " + std::to_string(kind) + ", n " + std::to_string(n) +
                             (omitFields ? ", fields omitted" : ", every field"));
                // The object set is shaped so the forced kind can express it. For example, strided
                // objects are evenly spaced and sub-group objects are ordered evens then odds.
                const std::vector<uint32_t> objects = ObjectsForKind(kind, n);
                ASSERT_FALSE(objects.empty());
                FixupEncoding encoding;
                // forcedKind makes the writer use this kind for the group, where it would
                // otherwise pick the shortest. omitFields lets it drop fields it can leave out.
                encoding.forcedKind = kind;
                encoding.omitFields = omitFields;

                // Array records: kind 1 needs equal payloads within a
                // sub-group, so the payload follows the object's parity there.
                const bool shared = kind == PFIXUP_KIND_SUBGROUPS;
                std::vector<PArrayFixup> arrays;
                std::vector<PArrayFixup> pointerArrays;
                std::vector<PPointerFixup> pointers;
                for (uint32_t object : objects)
                {
                    // For sub-groups the key is 0 or 1, so the payloads repeat within each parity.
                    // Every other kind uses the object itself, so payloads differ per record.
                    const uint32_t key = shared ? object % 2 : object;
                    // Every array record uses member 7 in the offset form, so the member field
                    // round-trips together with its flag.
                    const uint32_t member = 7 | kMemberOffsetForm;
                    arrays.push_back({member, object, key + 1, key * 200});
                    pointerArrays.push_back({3, object, key * 3, 0});
                    // Records whose key is 2 mod 3 carry a user fixup value of key + 1000 and zero
                    // destination fields. The rest point into list 2, with element index 0 or 12
                    // by key parity. Both record shapes therefore occur within one group.
                    if (key % 3 == 2)
                    {
                        pointers.push_back({9, object, 0, 0, 0, key, key + 1000});
                    }
                    else
                    {
                        pointers.push_back(
                            {9, object, key * 150, 2, key % 2 == 0 ? 0u : 12u, 0, kNoUserFixup});
                    }
                }
                // A second list with a few records of its own, kinds chosen freely.
                const std::vector<PArrayFixup> second = {{1, 2, 4, 0}, {1, 0, 4, 16}, {2, 1, 0, 8}};
                // Default encoding, so the writer chooses the second list's kinds itself.
                FixupEncoding free;

                // Each table is packed per list and then concatenated, so the decoder must find
                // list 1's first group right after list 0's last byte.
                std::vector<uint8_t> table = EncodeArrayFixupTable({{n, arrays}}, false, encoding);
                const std::vector<uint8_t> secondTable =
                    EncodeArrayFixupTable({{3, second}}, false, free);
                table.insert(table.end(), secondTable.begin(), secondTable.end());
                // The low three bits of the first group byte hold the kind, as in the byte
                // examples above. This confirms forcedKind took effect.
                EXPECT_EQ(table[0] & 7, kind);
                std::vector<DecodedArray> decoded;
                // One header set serves all three tables. List 0 holds all three record counts;
                // list 1 holds three array records and no pointer or pointer-array records.
                const std::vector<PInstanceListHeader> lists = {
                    MakeList(n, uint32_t(arrays.size()), uint32_t(pointers.size()),
                             uint32_t(pointerArrays.size())),
                    MakeList(3, 3)};
                // The total is list 0's records plus the second list's three, matching the sum of
                // the headers' array counts.
                ASSERT_EQ(DecodeArrays(PFixupTable::ARRAY, table, lists,
                                       uint32_t(arrays.size()) + 3, decoded),
                          PE_NO_ERROR);
                ASSERT_EQ(decoded.size(), arrays.size() + 3);
                for (size_t i = 0; i < arrays.size(); ++i)
                {
                    EXPECT_EQ(decoded[i].list, 0u);
                    // Records must come back in the order they were given, not only as the same
                    // set.
                    EXPECT_EQ(decoded[i].record, arrays[i]) << "record " << i;
                }
                for (size_t i = 0; i < second.size(); ++i)
                {
                    EXPECT_EQ(decoded[arrays.size() + i].list, 1u);
                    EXPECT_EQ(decoded[arrays.size() + i].record, second[i]);
                }

                // The `true` argument packs a pointer-array table. List 1 is passed with no
                // records, to match its zero pointer-array count in the header.
                const std::vector<uint8_t> pointerArrayTable =
                    EncodeArrayFixupTable({{n, pointerArrays}, {3, {}}}, true, encoding);
                decoded.clear();
                ASSERT_EQ(DecodeArrays(PFixupTable::POINTER_ARRAY, pointerArrayTable, lists,
                                       uint32_t(pointerArrays.size()), decoded),
                          PE_NO_ERROR);
                ASSERT_EQ(decoded.size(), pointerArrays.size());
                for (size_t i = 0; i < pointerArrays.size(); ++i)
                {
                    EXPECT_EQ(decoded[i].record, pointerArrays[i]) << "record " << i;
                }

                // The pointer table also gets an empty list 1, so the decoder has to pass over a
                // list with no groups.
                const std::vector<uint8_t> pointerTable =
                    EncodePointerFixupTable({{n, pointers}, {3, {}}}, encoding);
                std::vector<DecodedPointer> decodedPointers;
                ASSERT_EQ(
                    DecodePointers(pointerTable, lists, uint32_t(pointers.size()), decodedPointers),
                    PE_NO_ERROR);
                ASSERT_EQ(decodedPointers.size(), pointers.size());
                for (size_t i = 0; i < pointers.size(); ++i)
                {
                    EXPECT_EQ(decodedPointers[i].record, pointers[i]) << "record " << i;
                }
            }
        }
    }
}

// The run form: what it hands over, runs expanded, in order with the batches.
struct RunCollector
{
    // Every record in table order, whether it came in a batch or a run.
    std::vector<PPointerFixup> records;
    // How many times the run overload was called.
    uint32_t runs = 0;

    // Batch overload: records the decoder has already built, count of them. The list index is
    // ignored because the test has one list.
    PResult operator()(uint32_t, const PPointerFixup* batch, uint32_t count)
    {
        records.insert(records.end(), batch, batch + count);
        return PE_NO_ERROR;
    }
    // Run overload: one member and destination list shared by count records. Objects and
    // destinations are parallel arrays, and each pair is expanded into a full record with zero
    // offset and element index.
    PResult operator()(const PPlainPointerRun& run)
    {
        ++runs;
        for (uint32_t i = 0; i < run.m_count; ++i)
        {
            records.push_back({run.m_member, run.m_objects[i], run.m_destinations[i],
                               run.m_destinationList, 0, 0, kNoUserFixup});
        }
        return PE_NO_ERROR;
    }
};

// Groups whose records differ in their objects alone come as runs, every
// other group as batches, and together they are the records of the table.
TEST(FixupTables, HandsPlainPointerGroupsOverAsRunsInTableOrder)
{
    // 600 objects gives strided groups more records than the one-byte-index sizes, so large groups
    // are tested too.
    for (uint32_t kind = 0; kind < PFIXUP_KIND_COUNT; ++kind)
    {
        for (uint32_t n : {1u, 255u, 600u})
        {
            SCOPED_TRACE("kind " + std::to_string(kind) + ", n " + std::to_string(n));
            const std::vector<uint32_t> objects = ObjectsForKind(kind, n);
            FixupEncoding encoding;
            encoding.forcedKind = kind;
            // Fields are omitted so the plain member's records carry only what differs between
            // them. The runs expected below depend on that.
            encoding.omitFields = true;
            // One member of plain records, then one with offsets.
            std::vector<PPointerFixup> pointers;
            for (uint32_t object : objects)
            {
                const uint32_t key = kind == PFIXUP_KIND_SUBGROUPS ? object % 2 : object;
                // Member 9 records have no offset, element index or user fixup, which is the plain
                // shape that can come as runs. Sub-groups use the parity key so that kind stays
                // expressible.
                pointers.push_back({9, object, key * 150, 2, 0, 0, kNoUserFixup});
            }
            for (uint32_t object : objects)
            {
                // Member 11 carries offset 12, so these records are not plain and must arrive as
                // batches after member 9's runs.
                pointers.push_back({11, object, object % 2, 1, 12, 0, kNoUserFixup});
            }
            const std::vector<uint8_t> table = EncodePointerFixupTable({{n, pointers}}, encoding);
            const std::vector<PInstanceListHeader> lists = {
                MakeList(n, 0, uint32_t(pointers.size()))};
            RunCollector collector;
            ASSERT_EQ(DecodePointerFixupRuns(table.data(), uint32_t(table.size()), lists.data(), 1,
                                             uint32_t(pointers.size()), collector),
                      PE_NO_ERROR);
            // Runs and batches interleave in table order, so the expanded records must equal the
            // encoded sequence exactly.
            EXPECT_EQ(collector.records, pointers);
            // Sub-groups share payloads and explicit records carry their own
            // indices: neither is a run; nor is a single record, whose list
            // the writer keeps in the record.
            if (kind != PFIXUP_KIND_SUBGROUPS && kind != PFIXUP_KIND_EXPLICIT && objects.size() > 1)
            {
                // One run per batch-sized chunk of the plain member's records: the run count is
                // the record count divided by kFixupBatchRecords, rounded up.
                EXPECT_EQ(collector.runs,
                          (objects.size() + kFixupBatchRecords - 1) / kFixupBatchRecords);
            }

            // Cut short inside the run: the records before the cut are handed
            // over, then the table is refused.
            const uint32_t plainCount = uint32_t(objects.size());
            // The plain member's records are re-encoded alone so that the last byte of the table
            // lies inside its run.
            if (collector.runs != 0 && plainCount > 1)
            {
                PlinthTest::PrintCapture capture;
                // PrintCapture is declared before the decode of the cut table, which is refused;
                // the test checks only what was handed over, not what was printed.
                const std::vector<uint8_t> whole = EncodePointerFixupTable(
                    {{n,
                      std::vector<PPointerFixup>(pointers.begin(), pointers.begin() + plainCount)}},
                    encoding);
                const std::vector<PInstanceListHeader> plainLists = {MakeList(n, 0, plainCount)};
                RunCollector cut;
                // Dropping the last byte cuts off the last record's payload, so exactly one record
                // is lost.
                EXPECT_EQ(DecodePointerFixupRuns(whole.data(), uint32_t(whole.size() - 1),
                                                 plainLists.data(), 1, plainCount, cut),
                          PE_CORRUPT_DATA);
                ASSERT_EQ(cut.records.size(), size_t(plainCount - 1));
                // The records handed over before the refusal must be the leading records in order,
                // so a run cut short still delivers its complete prefix.
                EXPECT_TRUE(std::equal(cut.records.begin(), cut.records.end(), pointers.begin()));
            }
        }
    }
}

// A group handler that decodes and keeps the first `takes` records of each
// strided group itself and leaves the rest to the batches.
struct GroupCollector
{
    // Selects pointer payloads (destination only) instead of array payloads in the strided
    // overload.
    bool pointers = false;
    // Upper limit on the records the strided overload decodes itself; any beyond it are left for
    // the decoder to hand over as batches.
    uint32_t takes = 0;
    std::vector<PArrayFixup> arrays;
    std::vector<PPointerFixup> pointerRecords;
    // Number of strided groups handed to this collector.
    uint32_t groups = 0;

    PResult operator()(uint32_t, const PArrayFixup* batch, uint32_t count)
    {
        arrays.insert(arrays.end(), batch, batch + count);
        return PE_NO_ERROR;
    }
    PResult operator()(uint32_t, const PPointerFixup* batch, uint32_t count)
    {
        pointerRecords.insert(pointerRecords.end(), batch, batch + count);
        return PE_NO_ERROR;
    }
    PResult operator()(const PPlainPointerRun& run)
    {
        for (uint32_t i = 0; i < run.m_count; ++i)
        {
            pointerRecords.push_back({run.m_member, run.m_objects[i], run.m_destinations[i],
                                      run.m_destinationList, 0, 0, kNoUserFixup});
        }
        return PE_NO_ERROR;
    }
    // Strided group overload. It decodes up to `takes` records from cursor and reports how many it
    // took through `taken`. Through `cursor` it reports where the rest begin, so the decoder can
    // resume after them. Object k of the group is m_start + k × m_step; with start 1, step 5 and k
    // = 2 that is object 11.
    PResult operator()(const PStridedGroup& group, uint32_t& taken, const uint8_t*& cursor)
    {
        ++groups;
        // The decoder hands the cursor over at the first payload, before any record of the group
        // is consumed.
        EXPECT_EQ(cursor, group.m_payloads);
        taken = 0;
        for (; taken < std::min(takes, group.m_count); ++taken)
        {
            const uint32_t object = group.m_start + taken * group.m_step;
            uint32_t first = 0;
            uint32_t second = 0;
            // Array payloads are two varints unless kFixupFlagNoThirdField is set, in which case
            // only the second is present and the first stays 0.
            const bool third = (group.m_flags & kFixupFlagNoThirdField) == 0;
            // Decoding goes through a copy so that a record cut short leaves cursor and taken at
            // the start of that record.
            const uint8_t* at = cursor;
            // A payload cut short is left to the decoder, which refuses it.
            if (pointers)
            {
                // Plain pointer groups only: their payload is the destination.
                EXPECT_EQ(group.m_flags & kFixupPlainPointerFlags, kFixupPlainPointerFlags);
                if (!DecodeVarintInPlace(at, group.m_end, first))
                {
                    // Stops without an error: the incomplete record is left to the decoder, and
                    // its refusal is what the cut tests expect.
                    break;
                }
                pointerRecords.push_back(
                    {group.m_member, object, first, group.m_sharedList, 0, 0, kNoUserFixup});
            }
            else
            {
                // The second varint is read only if the first succeeded, so an early break never
                // half-advances `at` into a reported record.
                if ((third && !DecodeVarintInPlace(at, group.m_end, first)) ||
                    !DecodeVarintInPlace(at, group.m_end, second))
                {
                    break;
                }
                arrays.push_back({group.m_member, object, first, second});
            }
            // The cursor advances only after a whole record, so it always points at the first
            // record not taken.
            cursor = at;
        }
        return PE_NO_ERROR;
    }
};

// Strided groups with their own payloads go to the group handler whole; what
// it leaves comes as records, and together they are the table's records in
// order, whatever the handler takes.
TEST(FixupTables, HandsStridedGroupsOverWholeAndTakesBackWhatIsLeft)
{
    // Only these two kinds produce strided groups: objects 0..599 with step 1, and 1..596 with
    // step 5.
    for (uint32_t kind : {uint32_t(PFIXUP_KIND_EVERY_OBJECT), uint32_t(PFIXUP_KIND_STRIDED)})
    {
        // takes covers none, one, a few, and more than any group holds (600 or 120), where the
        // handler takes the whole group.
        for (uint32_t takes : {0u, 1u, 7u, 1000u})
        {
            SCOPED_TRACE("kind " + std::to_string(kind) + ", takes " + std::to_string(takes));
            const uint32_t n = 600;
            const std::vector<uint32_t> objects = ObjectsForKind(kind, n);
            FixupEncoding encoding;
            encoding.forcedKind = kind;
            encoding.omitFields = true;
            std::vector<PArrayFixup> arrays;
            std::vector<PPointerFixup> pointers;
            for (uint32_t object : objects)
            {
                // Offsets up to 599 × 40000 need multi-byte varints, so the handler's own decoding
                // crosses byte boundaries.
                arrays.push_back({4, object, object % 5, object * 40000});
                pointers.push_back({9, object, object * 3, 2, 0, 0, kNoUserFixup});
            }
            const std::vector<uint8_t> arrayTable =
                EncodeArrayFixupTable({{n, arrays}}, false, encoding);
            const std::vector<PInstanceListHeader> arrayLists = {
                MakeList(n, uint32_t(arrays.size()))};
            GroupCollector collector;
            collector.takes = takes;
            // Whatever the handler takes and whatever the decoder hands over afterwards must
            // together equal the encoded records in order.
            ASSERT_EQ(DecodeArrayFixupGroups(PFixupTable::ARRAY, arrayTable.data(),
                                             uint32_t(arrayTable.size()), arrayLists.data(), 1,
                                             uint32_t(arrays.size()), collector),
                      PE_NO_ERROR);
            EXPECT_EQ(collector.arrays, arrays);
            // A list whose records all share one member and kind packs into a single group.
            EXPECT_EQ(collector.groups, 1u);

            const std::vector<uint8_t> pointerTable =
                EncodePointerFixupTable({{n, pointers}}, encoding);
            const std::vector<PInstanceListHeader> pointerLists = {
                MakeList(n, 0, uint32_t(pointers.size()))};
            GroupCollector pointerCollector;
            pointerCollector.pointers = true;
            pointerCollector.takes = takes;
            ASSERT_EQ(DecodePointerFixupRuns(pointerTable.data(), uint32_t(pointerTable.size()),
                                             pointerLists.data(), 1, uint32_t(pointers.size()),
                                             pointerCollector),
                      PE_NO_ERROR);
            // Pointer groups reach the handler through the run decoder, since destination list 2
            // and zero fields make them plain.
            EXPECT_EQ(pointerCollector.pointerRecords, pointers);
            EXPECT_EQ(pointerCollector.groups, 1u);

            // Cut short: what the handler took stands, the record cut short
            // is refused.
            PlinthTest::PrintCapture capture;
            GroupCollector cut;
            cut.takes = takes;
            EXPECT_EQ(DecodeArrayFixupGroups(PFixupTable::ARRAY, arrayTable.data(),
                                             uint32_t(arrayTable.size() - 1), arrayLists.data(), 1,
                                             uint32_t(arrays.size()), cut),
                      PE_CORRUPT_DATA);
            // Dropping the last byte loses exactly the last record, whether the handler or the
            // batches would have decoded it.
            EXPECT_EQ(cut.arrays.size(), arrays.size() - 1);
        }
    }
}

// The decoders that skip over payloads, at each SIMD width this processor
// has.
class FixupTablesAtWidth : public ::testing::TestWithParam<Plinth::PSimdWidth>
{
protected:
    // The width is set in SetUp because GetParam is not usable in the constructor. The optional
    // keeps the ScopedSimdWidth alive in the fixture for the whole test body.
    void SetUp() override { m_width.emplace(GetParam()); }

    std::optional<PlinthTest::ScopedSimdWidth> m_width;
};

// One instance per SIMD width this processor reports, each named by SimdWidthTestName.
INSTANTIATE_TEST_SUITE_P(Widths, FixupTablesAtWidth,
                         ::testing::ValuesIn(PlinthTest::SimdWidthsOfThisProcessor()),
                         [](const auto& info)
                         { return PlinthTest::SimdWidthTestName(info.param); });

// Where a table's strided groups stand, found with no record applied and
// nothing printed: the groups that a decoding hands over, each with the end
// of its payloads; the lists of every other record; of a damaged table,
// that it does not decode.
TEST_P(FixupTablesAtWidth, LocatesStridedGroupsWithoutDecodingTheirRecords)
{
    struct Located
    {
        // Groups reported by the locator, with the end pointers it reports for each in ends at the
        // same index.
        std::vector<PStridedGroup> groups;
        std::vector<const uint8_t*> ends;
        // The list index reported for each record that is not in a strided group, possibly
        // repeated.
        std::vector<uint32_t> others;
    };
    auto locate = [](PFixupTable table, const std::vector<uint8_t>& bytes, uint32_t size,
                     const std::vector<PInstanceListHeader>& lists, uint32_t total,
                     Located& located)
    {
        // The locator takes plain function pointers and a void* context, so the lambdas capture
        // nothing and reach `located` through that context.
        return LocateStridedGroups(
            table, bytes.data(), size, lists.data(), uint32_t(lists.size()), total,
            [](void* context, const PStridedGroup& group, const uint8_t* end)
            {
                static_cast<Located*>(context)->groups.push_back(group);
                static_cast<Located*>(context)->ends.push_back(end);
                return PE_NO_ERROR;
            },
            [](void* context, uint32_t list)
            { static_cast<Located*>(context)->others.push_back(list); },
            &located);
    };
    // The groups a decoding hands over, none of their records taken.
    struct Handed
    {
        std::vector<PStridedGroup> groups;
        PResult operator()(uint32_t, const PArrayFixup*, uint32_t) { return PE_NO_ERROR; }
        PResult operator()(uint32_t, const PPointerFixup*, uint32_t) { return PE_NO_ERROR; }
        PResult operator()(const PPlainPointerRun&) { return PE_NO_ERROR; }
        // Taking no records makes the decoder handle every record itself, so this only records the
        // groups as handed over for comparison with the locator's.
        PResult operator()(const PStridedGroup& group, uint32_t& taken, const uint8_t*&)
        {
            groups.push_back(group);
            taken = 0;
            return PE_NO_ERROR;
        }
    };
    for (uint32_t kind = 0; kind < PFIXUP_KIND_COUNT; ++kind)
    {
        SCOPED_TRACE("kind " + std::to_string(kind));
        const uint32_t n = 300;
        const std::vector<uint32_t> objects = ObjectsForKind(kind, n);
        FixupEncoding encoding;
        encoding.forcedKind = kind;
        encoding.omitFields = true;
        // Two lists, two members each; kind 1 needs equal payloads within a
        // sub-group.
        const bool shared = kind == PFIXUP_KIND_SUBGROUPS;
        std::vector<PArrayFixup> arrays[2];
        std::vector<PPointerFixup> pointers[2];
        for (uint32_t list = 0; list < 2; ++list)
        {
            for (const uint32_t member : {4u, 6u})
            {
                for (uint32_t object : objects)
                {
                    const uint32_t key = shared ? object % 2 : object;
                    arrays[list].push_back({member, object, key % 5 + member, key * 40000});
                    // Pointer records of list 0 point into list 1 and those of list 1 into list 0.
                    // Each record differs by member and object, with zero offset and user fixup.
                    pointers[list].push_back(
                        {member + 3, object, key * 100 + member, 1 - list, 0, 0, kNoUserFixup});
                }
            }
        }
        const std::vector<uint8_t> tables[2] = {
            EncodeArrayFixupTable({{n, arrays[0]}, {n, arrays[1]}}, false, encoding),
            EncodePointerFixupTable({{n, pointers[0]}, {n, pointers[1]}}, encoding)};
        // Both lists hold the same count, two members × the object count, so the total is twice
        // it.
        const uint32_t records = uint32_t(arrays[0].size());
        const std::vector<PInstanceListHeader> lists[2] = {
            {MakeList(n, records), MakeList(n, records)},
            {MakeList(n, 0, records), MakeList(n, 0, records)}};
        for (uint32_t t = 0; t < 2; ++t)
        {
            const PFixupTable table = t == 0 ? PFixupTable::ARRAY : PFixupTable::POINTER;
            const std::vector<uint8_t>& bytes = tables[t];
            PlinthTest::PrintCapture capture;
            Located located;
            // The locator runs under a capture and must succeed on the intact table; the check at
            // the end of the loop shows it printed nothing.
            ASSERT_TRUE(
                locate(table, bytes, uint32_t(bytes.size()), lists[t], 2 * records, located));
            Handed handed;
            ASSERT_EQ(t == 0 ? DecodeArrayFixupGroups(table, bytes.data(), uint32_t(bytes.size()),
                                                      lists[t].data(), 2, 2 * records, handed)
                             : DecodePointerFixupRuns(bytes.data(), uint32_t(bytes.size()),
                                                      lists[t].data(), 2, 2 * records, handed),
                      PE_NO_ERROR);
            // The locator must report exactly the groups a real decoding hands over, field by
            // field, including the payload pointers.
            ASSERT_EQ(located.groups.size(), handed.groups.size());
            const bool strided = kind == PFIXUP_KIND_EVERY_OBJECT || kind == PFIXUP_KIND_STRIDED;
            EXPECT_EQ(located.groups.size(), strided ? 4u : 0u);
            // Each list with other records is named, once or more.
            std::vector<uint32_t> others = located.others;
            others.erase(std::unique(others.begin(), others.end()), others.end());
            const std::vector<uint32_t> expectedOthers =
                strided ? std::vector<uint32_t>{} : std::vector<uint32_t>{0, 1};
            EXPECT_EQ(others, expectedOthers);
            for (size_t g = 0; g < located.groups.size(); ++g)
            {
                const PStridedGroup& found = located.groups[g];
                const PStridedGroup& expected = handed.groups[g];
                EXPECT_EQ(found.m_list, expected.m_list);
                EXPECT_EQ(found.m_member, expected.m_member);
                EXPECT_EQ(found.m_flags, expected.m_flags);
                EXPECT_EQ(found.m_sharedList, expected.m_sharedList);
                EXPECT_EQ(found.m_count, expected.m_count);
                EXPECT_EQ(found.m_start, expected.m_start);
                EXPECT_EQ(found.m_step, expected.m_step);
                EXPECT_EQ(found.m_payloads, expected.m_payloads);
                EXPECT_EQ(found.m_end, expected.m_end);
                // The payloads end where their varints do.
                const uint32_t varints =
                    t == 0 && (found.m_flags & kFixupFlagNoThirdField) == 0 ? 2 : 1;
                const uint8_t* cursor = found.m_payloads;
                // The product is taken in 64 bits so a large count times two cannot wrap before
                // the comparison.
                for (uint64_t v = 0; v < uint64_t(found.m_count) * varints; ++v)
                {
                    uint32_t value = 0;
                    ASSERT_TRUE(DecodeVarint(cursor, found.m_end, value));
                }
                // The end reported with each group is where its last payload varint finishes.
                EXPECT_EQ(located.ends[g], cursor);
            }
            // Damaged: cut short, or a byte after the last record.
            std::vector<uint8_t> longer = bytes;
            longer.push_back(0);
            Located damaged;
            // The short case passes one byte less than the vector holds, so the table ends inside
            // its last record.
            EXPECT_FALSE(
                locate(table, bytes, uint32_t(bytes.size() - 1), lists[t], 2 * records, damaged));
            EXPECT_FALSE(
                locate(table, longer, uint32_t(longer.size()), lists[t], 2 * records, damaged));
            // No message may be printed for the intact or the damaged tables, so locating stays
            // silent where decoding would report the damage.
            EXPECT_TRUE(capture.lines().empty());
        }
    }
}

TEST(FixupTables, RefusesTruncatedOverCountAndOverLongTables)
{
    std::vector<PArrayFixup> records;
    // Objects 0, 7, …, 294 give 43 records in a list of 300, with the kind left to the writer.
    for (uint32_t i = 0; i < 300; i += 7)
    {
        records.push_back({4, i, i, i * 300});
    }
    const uint32_t count = uint32_t(records.size());
    const std::vector<uint8_t> table = EncodeArrayFixupTable({{300, records}}, false, {});
    const std::vector<PInstanceListHeader> lists = {MakeList(300, count)};

    PlinthTest::PrintCapture capture;
    std::vector<DecodedArray> decoded;
    ASSERT_EQ(DecodeArrays(PFixupTable::ARRAY, table, lists, count, decoded), PE_NO_ERROR);

    // Every shorter table ends inside a group.
    for (size_t length = 0; length < table.size(); ++length)
    {
        decoded.clear();
        const std::vector<uint8_t> cut(table.begin(), table.begin() + length);
        EXPECT_EQ(DecodeArrays(PFixupTable::ARRAY, cut, lists, count, decoded), PE_CORRUPT_DATA)
            << length << " bytes";
    }

    // A group with more records than its list's count.
    decoded.clear();
    // Both the list header and the total say one record fewer, so only the group's own record
    // count exceeds its list.
    EXPECT_EQ(
        DecodeArrays(PFixupTable::ARRAY, table, {MakeList(300, count - 1)}, count - 1, decoded),
        PE_CORRUPT_DATA);
    // Records may be handed over before the group is refused, but never more than the list allows.
    EXPECT_LE(decoded.size(), size_t(count - 1));
    // The refusal sets a last-error text that names the cause.
    EXPECT_NE(std::string(PError::GetLastError()).find("more records than its list"),
              std::string::npos);

    // Bytes after the last record.
    std::vector<uint8_t> longer = table;
    longer.push_back(0);
    decoded.clear();
    EXPECT_EQ(DecodeArrays(PFixupTable::ARRAY, longer, lists, count, decoded), PE_CORRUPT_DATA);

    // The lists' counts must add up to the header's.
    decoded.clear();
    EXPECT_EQ(DecodeArrays(PFixupTable::ARRAY, table, lists, count + 1, decoded), PE_CORRUPT_DATA);
    // A total that does not match the sum of the lists is refused before any record reaches the
    // callback.
    EXPECT_TRUE(decoded.empty());

    // Kind 1 whose sub-groups overshoot the list's objects.
    decoded.clear();
    // The list has four objects and four records; the group's sub-groups reach past its objects
    // and must be refused.
    EXPECT_EQ(DecodeArrays(PFixupTable::ARRAY,
                           {0x01, 0x02, 0x06, 0x00, 0x00, 0x00, 0x01, 0x03, 0x06, 0x00, 0x00, 0x00,
                            0x01, 0x03},
                           {MakeList(4, 4)}, 4, decoded),
              PE_CORRUPT_DATA);
}

TEST(FixupTables, RefusesGroupsThatAreNoKind)
{
    struct Case
    {
        const char* label;
        std::vector<uint8_t> bytes;
        // Expected first printed line at level PRINT_ERROR, or null when only the general
        // corruption message is checked.
        const char* printed;  // at level 3, or null
    };
    // clang-format off
    const Case cases[] = {
        {"kind 7", {0x07, 0x02, 0x00, 0x00}, "Unexpected unpacking value '7'\n"},
        {"sub-group byte 5", {0x01, 0x02, 0x05, 0x00, 0x00, 0x00}, "Unexpected unpacking value for group'5'\n"},
        {"sub-group byte 0", {0x01, 0x02, 0x00, 0x00, 0x00}, "Unexpected unpacking value for group'0'\n"},
        {"excluded indices not ascending", {0x03, 0x02, 0x02, 0x01, 0x01, 0x00, 0x00}, nullptr},
        {"excluded index past the list", {0x03, 0x02, 0x01, 0x07, 0x00, 0x00}, nullptr},
        {"more excluded than objects", {0x03, 0x02, 0x05, 0, 1, 2, 3, 4}, nullptr},
        {"strided indices past 32 bits", {0x06, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00}, nullptr},
    };
    // clang-format on
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        PlinthTest::PrintCapture capture;
        std::vector<DecodedArray> decoded;
        // Every case decodes against one list of four objects and two array records. Each byte
        // string must be refused on its own fault and not on the counts.
        EXPECT_EQ(DecodeArrays(PFixupTable::ARRAY, c.bytes, {MakeList(4, 2)}, 2, decoded),
                  PE_CORRUPT_DATA);
        if (c.printed != nullptr)
        {
            const auto lines = capture.lines();
            ASSERT_FALSE(lines.empty());
            // Where a specific message is given it must be the first line printed, before the
            // general corruption message.
            EXPECT_EQ(lines[0], std::make_pair(int(PRINT_ERROR), std::string(c.printed)));
        }
        // Every refusal of the array table also prints the general corruption message.
        EXPECT_TRUE(capture.contains(PRINT_ERROR, "The array fixup table is corrupt"));
    }
}

TEST(FixupTables, StopsAtTheCallersResult)
{
    const std::vector<uint8_t> bytes = {0x00, 0x0A, 0x02, 0x00, 0x02, 0x08, 0x02, 0x10};
    const std::vector<PInstanceListHeader> lists = {MakeList(3, 3)};
    int calls = 0;
    // The callback returns PE_NOT_FOUND on its second call. The decoder must return that result
    // unchanged and make no third call, though three records remain.
    const PResult result = DecodeArrayFixupTable(
        PFixupTable::ARRAY, bytes.data(), uint32_t(bytes.size()), lists.data(), 1, 3,
        [&calls](uint32_t, const PArrayFixup&)
        { return ++calls == 2 ? PE_NOT_FOUND : PE_NO_ERROR; });
    EXPECT_EQ(result, PE_NOT_FOUND);
    EXPECT_EQ(calls, 2);
}

TEST(FixupTables, WriterPicksTheShortestKind)
{
    // The format's examples are what the writer produces for their records.
    EXPECT_EQ(EncodeArrayFixupTable({{3, {{5, 0, 2, 0}, {5, 1, 2, 8}, {5, 2, 2, 16}}}}, false, {}),
              (std::vector<uint8_t>{0x00, 0x0A, 0x02, 0x00, 0x02, 0x08, 0x02, 0x10}));
    EXPECT_EQ(EncodeArrayFixupTable({{3, {{5, 0, 2, 0}, {5, 2, 2, 16}}}}, false, {}),
              (std::vector<uint8_t>{0x04, 0x0A, 0x05, 0x02, 0x00, 0x02, 0x10}));
    // A run out of order can only be listed.
    const std::vector<uint8_t> listed =
        EncodeArrayFixupTable({{300, {{1, 200, 1, 0}, {1, 5, 1, 0}}}}, false, {});
    // Either listing kind is accepted, since both take objects in any order.
    EXPECT_TRUE((listed[0] & 7) == PFIXUP_KIND_LISTED || (listed[0] & 7) == PFIXUP_KIND_EXPLICIT);
}
