// The loop that stores a strided group's plain pointer records must store
// exactly what one record at a time would, in every width the processor
// takes: blocks of records of one form, blocks that mix forms, and blocks
// with a record that stops the loop part way.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plinthengine/core/Serialization/Internal/PlinthPointerRecords.h"
#include "support/SimdWidths.h"

using namespace Plinth::PSerialization::PBinary::PInternal;

namespace
{

// Unsigned varint, low seven bits first, with the high bit set on every byte but the last. For
// example, 300 becomes 0xAC 0x02. Values below 128 take one byte, below 16384 two, below 2097152
// three, below 2^28 four, and the rest five or more.
void AppendVarint(std::vector<uint8_t>& bytes, uint64_t value)
{
    for (; value >= 0x80; value >>= 7)
    {
        bytes.push_back(uint8_t(value | 0x80));
    }
    bytes.push_back(uint8_t(value));
}

// A step of 0 repeats from, count times.
std::vector<uint64_t> Indices(uint64_t from, uint64_t step, uint64_t count)
{
    std::vector<uint64_t> values;
    for (uint64_t i = 0; i < count; ++i)
    {
        values.push_back(from + i * step);
    }
    return values;
}

// Concatenates the parts in order to build blocks that mix varint lengths.
std::vector<uint64_t> Join(std::vector<std::vector<uint64_t>> parts)
{
    std::vector<uint64_t> joined;
    for (const std::vector<uint64_t>& part : parts)
    {
        joined.insert(joined.end(), part.begin(), part.end());
    }
    return joined;
}

struct RecordCase
{
    const char* name;
    // The destination index of each record, as its varint.
    std::vector<uint64_t> destinations;
    // Records whose index is at least this stop the loop; zero stops it at the first record.
    uint32_t destinationCount;
    // The records handed over: all of them when 0.
    uint32_t given;
    // How many the loop stores before it stops.
    uint32_t stored;
};

}  // namespace

// The cases show the rules: four-byte forms are stored, a five-byte form stops the loop, and so
// does an index at or past destinationCount. For example, indices 128 to 167 against 149 store 128
// to 148, which is 21 records.
TEST(PointerRecords, StoreWhatOneRecordAtATimeWouldInEveryWidth)
{
    const RecordCase cases[] = {
        {"two-byte forms", Indices(128, 37, 70), 16384, 0, 70},
        {"three-byte forms", Indices(16384, 1001, 70), 100000, 0, 70},
        {"one-byte forms", Indices(0, 1, 70), 128, 0, 70},
        {"forms by turns",
         Join({Indices(5, 0, 3), Indices(300, 1, 20), Indices(20000, 7, 19), Indices(127, 0, 1),
               Indices(200, 3, 33), Indices(2097151, 0, 17)}),
         2097152, 0, 93},
        {"the last index of each form",
         Join({Indices(127, 0, 16), Indices(16383, 0, 16), Indices(2097151, 0, 16)}), 2097152, 0,
         48},
        {"a two-byte record past the list in a block", Indices(128, 1, 40), 149, 0, 21},
        {"a two-byte record past the list in the last block", Indices(1000, 1, 40), 1039, 0, 39},
        {"a three-byte record past the list in a block", Indices(20000, 1, 40), 20025, 0, 25},
        {"every record past an empty list", Indices(300, 1, 40), 0, 0, 0},
        {"a two-byte list whose last index is 16383 and no more",
         Join({Indices(16368, 1, 16), Indices(16384, 0, 16)}), 16384, 0, 16},
        {"a four-byte form in a block of two-byte ones",
         Join({Indices(200, 1, 20), Indices(3000000, 0, 1), Indices(200, 1, 20)}), 4000000, 0, 41},
        {"a five-byte form in a block",
         Join({Indices(200, 1, 20), Indices(300000000, 0, 1), Indices(200, 1, 20)}), 400000000, 0,
         20},
        {"fewer records given than a block", Indices(300, 1, 40), 16384, 13, 13},
        {"a block's worth given after two blocks", Indices(300, 1, 40), 16384, 32, 32},
    };
    // Destination words are 24 bytes apart and only the first 8 are written, so the gaps show any
    // stray store.
    constexpr uint64_t kWordStep = 24;
    constexpr uint64_t kStride = 40;
    constexpr uint64_t kUntouched = 0xA5A5A5A5A5A5A5A5u;
    // Each stored word is values + index * kStride. For example, index 128 gives 0x10000008 +
    // 5120.
    const uintptr_t values = uintptr_t(0x10000000) + 8;
    for (const Plinth::PSimdWidth width : PlinthTest::SimdWidthsOfThisProcessor())
    {
        // The store function is chosen per width, and every case runs through each width this
        // processor supports.
        const ShortPointerStore store = GetShortPointerStore(width);
        for (const RecordCase& test : cases)
        {
            SCOPED_TRACE(std::string(test.name) + ", " + Plinth::GetSimdWidthName(width));
            std::vector<uint8_t> bytes;
            std::vector<const uint8_t*> ends;
            for (const uint64_t destination : test.destinations)
            {
                AppendVarint(bytes, destination);
                ends.push_back(nullptr);
            }
            const uint32_t given =
                test.given != 0 ? test.given : uint32_t(test.destinations.size());
            // Four bytes a record, whatever their lengths, and bytes past
            // the records that continue no varint.
            bytes.resize(std::max<size_t>(bytes.size(), 4 * size_t(given)) + 64, 0x01);
            // One more word than there are records, so a store past the last record shows up.
            std::vector<uint8_t> words(kWordStep * (test.destinations.size() + 1));
            for (size_t at = 0; at + 8 <= words.size(); at += 8)
            {
                std::memcpy(words.data() + at, &kUntouched, 8);
            }
            const uint8_t* cursor = bytes.data();
            // cursor is passed by reference and moves past exactly the varints of the stored
            // records.
            const uint32_t stored = store(words.data(), kWordStep, values, kStride,
                                          test.destinationCount, given, cursor);
            EXPECT_EQ(stored, test.stored);
            std::vector<uint8_t> consumed;
            // The expected bytes consumed are the varints of the stored records only; the record
            // that stopped the loop is not consumed.
            for (uint32_t i = 0; i < test.stored; ++i)
            {
                AppendVarint(consumed, test.destinations[i]);
            }
            EXPECT_EQ(cursor - bytes.data(), ptrdiff_t(consumed.size()));
            // <= also checks the extra word past the records.
            for (uint32_t i = 0; i <= test.destinations.size(); ++i)
            {
                uint64_t word = 0;
                std::memcpy(&word, words.data() + i * kWordStep, 8);
                const uint64_t expected =
                    i < test.stored ? values + test.destinations[i] * kStride : kUntouched;
                ASSERT_EQ(word, expected) << "record " << i;
                // The bytes between words stay as they were.
                std::memcpy(&word, words.data() + i * kWordStep + 8, 8);
                ASSERT_EQ(word, kUntouched) << "record " << i;
            }
        }
    }
}
