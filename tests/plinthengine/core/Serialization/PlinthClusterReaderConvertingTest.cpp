// Large lists on the converting path: objects that grow in the program's
// layout are read into their own storage and converted there piece by piece,
// and every one of them must come out as written, in either byte order.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "LoaderTestClasses.h"
#include "ObjectModel/PlinthCluster.h"
#include "PlinthError.h"
#include "Serialization/Internal/PlinthClusterFormat.h"
#include "support/PrintCapture.h"
#include "support/SimdWidths.h"

using namespace Plinth;
using namespace PlinthTest::AssetFile;
using namespace LoaderTest;
using Plinth::PSimdWidth;
namespace Format = Plinth::PSerialization::PBinary::PInternal;

namespace
{

// More nodes than one piece read at once holds, each linked to the next.
constexpr uint32_t kNodes = 20011;

ClusterFile ManyNodesFile(uint32_t width, ByteOrder byteOrder)
{
    ClusterFile file;
    file.byteOrder = byteOrder;
    AddHeaderClasses(file);
    file.classes.push_back(NodeLayout(width));
    file.addList("LoadNode", kNodes);
    const uint32_t next = file.getMemberIndex("LoadNode", "m_next");
    for (uint32_t i = 0; i < kNodes; ++i)
    {
        file.set(0, i, "m_id", i * 7 + 1);
        const uint16_t flags[3] = {uint16_t(i), uint16_t(i >> 16), uint16_t(0xA5C3 ^ i)};
        file.setMember(0, i, "m_flags", flags, sizeof(flags));
        file.set(0, i, "m_value", double(i) * 0.5 - 3.0);
        if (i + 1 < kNodes)
        {
            file.lists[0].pointerFixups.push_back({next, i, i + 1, 0, 0, 0, Format::kNoUserFixup});
        }
    }
    return file;
}

// Calls body with each leaf the test added (ids from 1000 on) and its index;
// how many there were.
template <class Body>
uint32_t ForEachAddedLeaf(const PCluster& cluster, Body body)
{
    uint32_t seen = 0;
    for (PBase* object : ObjectsOf(cluster, LoadLeaf::GetClassDescriptor()))
    {
        const auto* leaf = static_cast<const LoadLeaf*>(object);
        if (leaf->m_id >= 1000)
        {
            SCOPED_TRACE(leaf->m_id - 1000);
            body(*leaf, leaf->m_id - 1000);
            ++seen;
        }
    }
    return seen;
}

// In either byte order, at each SIMD width this processor has.
class ClusterReaderConverting : public ::testing::TestWithParam<std::tuple<ByteOrder, PSimdWidth>>
{
protected:
    void SetUp() override
    {
        PrepareLoaderTests();
        m_width.emplace(std::get<1>(GetParam()));
    }

    ByteOrder byteOrder() const { return std::get<0>(GetParam()); }

    PlinthTest::PrintCapture m_print;
    std::optional<PlinthTest::ScopedSimdWidth> m_width;
};

INSTANTIATE_TEST_SUITE_P(
    ByteOrders, ClusterReaderConverting,
    ::testing::Combine(::testing::Values(ByteOrder::LITTLE, ByteOrder::BIG),
                       ::testing::ValuesIn(PlinthTest::SimdWidthsOfThisProcessor())),
    [](const auto& info)
    {
        return std::string(std::get<0>(info.param) == ByteOrder::BIG ? "Big" : "Little") + "_" +
               PlinthTest::SimdWidthTestName(std::get<1>(info.param));
    });

}  // namespace

TEST_P(ClusterReaderConverting, ManyObjectsOfFourBytePointersLoadAsWritten)
{
    Loaded loaded = LoadFile(ManyNodesFile(4, byteOrder()));
    ASSERT_EQ(loaded.result, PE_NO_ERROR) << PError::GetLastError();
    // The converting path makes no object buffer.
    EXPECT_EQ(loaded.cluster->getObjectBuffers(), nullptr);
    const std::vector<PBase*> objects = ObjectsOf(*loaded.cluster, LoadNode::GetClassDescriptor());
    ASSERT_EQ(objects.size(), kNodes);
    for (uint32_t i = 0; i < kNodes; ++i)
    {
        const auto* node = static_cast<const LoadNode*>(objects[i]);
        SCOPED_TRACE(i);
        ASSERT_EQ(node->kind(), 1);
        ASSERT_EQ(node->m_id, i * 7 + 1);
        ASSERT_EQ(node->m_flags[0], uint16_t(i));
        ASSERT_EQ(node->m_flags[1], uint16_t(i >> 16));
        ASSERT_EQ(node->m_flags[2], uint16_t(0xA5C3 ^ i));
        ASSERT_EQ(node->m_value, double(i) * 0.5 - 3.0);
        ASSERT_EQ(node->m_next, i + 1 < kNodes ? objects[i + 1] : nullptr);
    }
}

TEST_P(ClusterReaderConverting, NumberArraysOfTheOtherByteOrderLoadAsWrittenOrFail)
{
    // Many leaves, each with numbers and samples of its own length, beside
    // the scene's: their array fixups run in long groups, member by member.
    constexpr uint32_t kLeaves = 400;
    for (const uint32_t width : {8u, 4u})
    {
        SCOPED_TRACE(width);
        ClusterFile file = MakeSceneFile({width, byteOrder()});
        const uint32_t list = file.addList("LoadLeaf", kLeaves);
        const uint32_t numbersMember = file.getMemberIndex("LoadLeaf", "m_numbers");
        const uint32_t samplesMember = file.getMemberIndex("LoadLeaf", "m_samples");
        std::vector<PArrayFixup> samplesFixups;
        for (uint32_t i = 0; i < kLeaves; ++i)
        {
            file.set(list, i, "m_id", 1000 + i);
            uint32_t numbers[5];
            float samples[3];
            for (uint32_t k = 0; k < 5; ++k)
            {
                numbers[k] = 0x01020304u * (i + 1) + k;
            }
            for (uint32_t k = 0; k < 3; ++k)
            {
                samples[k] = float(i) + 0.25f * float(k);
            }
            InstanceList& leaves = file.lists[list];
            const uint32_t numbersAt = leaves.appendArray(numbers, i % 5 + 1, 4);
            const uint32_t samplesAt = leaves.appendArray(samples, i % 3 + 1, 4);
            leaves.arrayFixups.push_back({numbersMember, i, i % 5 + 1, numbersAt});
            samplesFixups.push_back({samplesMember, i, i % 3 + 1, samplesAt});
        }
        file.lists[list].arrayFixups.insert(file.lists[list].arrayFixups.end(),
                                            samplesFixups.begin(), samplesFixups.end());
        Loaded loaded = LoadFile(file);
        ASSERT_EQ(loaded.result, PE_NO_ERROR) << PError::GetLastError();
        const uint32_t seen =
            ForEachAddedLeaf(*loaded.cluster,
                             [](const LoadLeaf& leaf, uint32_t i)
                             {
                                 ASSERT_EQ(leaf.m_numbers.getCount(), int32_t(i % 5 + 1));
                                 for (uint32_t k = 0; k < i % 5 + 1; ++k)
                                 {
                                     ASSERT_EQ(leaf.m_numbers[k], 0x01020304u * (i + 1) + k);
                                 }
                                 ASSERT_NE(leaf.m_samples, nullptr);
                                 for (uint32_t k = 0; k < i % 3 + 1; ++k)
                                 {
                                     ASSERT_EQ(leaf.m_samples[k], float(i) + 0.25f * float(k));
                                 }
                             });
        EXPECT_EQ(seen, kLeaves);

        // A record in the middle of a group that points past the array
        // data: the load fails and reports it, whatever came before.
        file.lists[list].arrayFixups[kLeaves / 2].m_offset = 0x7FFFFFF0u;
        loaded = LoadFile(file);
        EXPECT_EQ(loaded.result, PE_CORRUPT_DATA);
        EXPECT_EQ(loaded.cluster, nullptr);
    }
}

TEST_P(ClusterReaderConverting, NumberArraysSharingTheirNumbersEachSwapThemInTurn)
{
    // Records whose numbers follow one another in the array data, and now
    // and then one that gives the same numbers as the record before or
    // starts inside them: in the other byte order every record swaps its
    // own numbers in turn, so numbers that two records share come out in
    // the file's order.
    constexpr uint32_t kLeaves = 300;
    constexpr uint32_t kCount = 3;
    // The numbers at the array data's start, after 16 KB of other data,
    // where their records take the form of a one-byte count and a three-byte
    // offset, and after 2 MB, where the offset takes four bytes: a group
    // takes records of either form four at once.
    for (const auto& [width, padding] :
         {std::pair{8u, 0u}, std::pair{4u, 0u}, std::pair{8u, 4096u}, std::pair{4u, 4096u},
          std::pair{8u, 600000u}, std::pair{4u, 600000u}})
    {
        SCOPED_TRACE(std::to_string(width) + " bytes a pointer, " + std::to_string(padding) +
                     " numbers before");
        ClusterFile file = MakeSceneFile({width, byteOrder()});
        const uint32_t list = file.addList("LoadLeaf", kLeaves);
        const uint32_t numbersMember = file.getMemberIndex("LoadLeaf", "m_numbers");
        std::vector<uint32_t> numbers(kLeaves * kCount);
        for (uint32_t k = 0; k < numbers.size(); ++k)
        {
            numbers[k] = 0x0A0B0C00u + k;
        }
        InstanceList& leaves = file.lists[list];
        const std::vector<uint32_t> filler(padding, 0);
        if (padding != 0)
        {
            leaves.appendArray(filler.data(), padding, 4);
        }
        const uint32_t base = leaves.appendArray(numbers.data(), uint32_t(numbers.size()), 4);
        std::vector<uint32_t> swaps(numbers.size(), 0);
        std::vector<uint32_t> firsts(kLeaves);
        uint32_t next = 0;
        for (uint32_t i = 0; i < kLeaves; ++i)
        {
            uint32_t first = next;
            if (i % 7 == 6)
            {
                first = firsts[i - 1];
            }
            else if (i % 11 == 10)
            {
                first = next - 1;
            }
            firsts[i] = first;
            next = first + kCount;
            file.set(list, i, "m_id", 1000 + i);
            leaves.arrayFixups.push_back({numbersMember, i, kCount, base + first * 4});
            for (uint32_t k = first; k < next; ++k)
            {
                ++swaps[k];
            }
        }
        Loaded loaded = LoadFile(file);
        ASSERT_EQ(loaded.result, PE_NO_ERROR) << PError::GetLastError();
        const bool bigEndian = byteOrder() == ByteOrder::BIG;
        const uint32_t seen = ForEachAddedLeaf(
            *loaded.cluster,
            [&](const LoadLeaf& leaf, uint32_t i)
            {
                ASSERT_EQ(leaf.m_numbers.getCount(), int32_t(kCount));
                for (uint32_t k = 0; k < kCount; ++k)
                {
                    const uint32_t at = firsts[i] + k;
                    const bool fileOrder = bigEndian && swaps[at] % 2 == 0;
                    ASSERT_EQ(leaf.m_numbers[k],
                              fileOrder ? __builtin_bswap32(numbers[at]) : numbers[at]);
                }
            });
        EXPECT_EQ(seen, kLeaves);
    }
}

TEST_P(ClusterReaderConverting, ArraysNearTheStartOfArrayDataLoadAsWrittenOrFail)
{
    // Numbers and names of many leaves inside the first 16 KB of their list's
    // array data, where the records' offsets take two bytes, in one group a
    // member; a record that fails a check, wherever it stands among records
    // that pass, is reported as the fixup passes report it, in either layout.
    constexpr uint32_t kLeaves = 203;
    constexpr uint32_t kNumbers = 3;
    enum Damage
    {
        NONE,
        NUMBERS_PAST_THE_DATA,
        MISALIGNED_NUMBERS,
        UNTERMINATED_NAME,
        EMPTY_NAME,
        // A name from an odd byte, which a string cannot borrow.
        ODD_NAME,
    };
    const std::pair<Damage, const char*> cases[] = {
        {NONE, ""},
        {NUMBERS_PAST_THE_DATA, "covers"},
        {MISALIGNED_NUMBERS, "not aligned"},
        {UNTERMINATED_NAME, "is not terminated"},
        {EMPTY_NAME, "is not terminated"},
        {ODD_NAME, "where its container cannot borrow it"},
    };
    for (const uint32_t width : {8u, 4u})
    {
        for (const auto& [damage, message] : cases)
        {
            // Eight records in turn: each place among records taken at once.
            for (uint32_t damaged = 100; damaged < (damage == NONE ? 101u : 108u); ++damaged)
            {
                SCOPED_TRACE(std::to_string(width) + " bytes a pointer, damage " +
                             std::to_string(damage) + " at " + std::to_string(damaged));
                ClusterFile file = MakeSceneFile({width, byteOrder()});
                const uint32_t list = file.addList("LoadLeaf", kLeaves);
                for (uint32_t i = 0; i < kLeaves; ++i)
                {
                    file.set(list, i, "m_id", 1000 + i);
                }
                LeafNumbersAndNames arrays(file, kLeaves, kNumbers);
                ASSERT_LT(arrays.m_arraysSize, 1u << 14);
                std::vector<PArrayFixup>& numbers = arrays.m_numberFixups;
                std::vector<PArrayFixup>& names = arrays.m_nameFixups;
                switch (damage)
                {
                    case NONE:
                        break;
                    case NUMBERS_PAST_THE_DATA:
                        numbers[damaged].m_offset = (arrays.m_arraysSize - 4) & ~3u;
                        break;
                    case MISALIGNED_NUMBERS:
                        numbers[damaged].m_offset += 2;
                        break;
                    case UNTERMINATED_NAME:
                        --names[damaged].m_count;
                        break;
                    case EMPTY_NAME:
                        names[damaged].m_count = 0;
                        break;
                    case ODD_NAME:
                        ++names[damaged].m_offset;
                        --names[damaged].m_count;
                        break;
                }
                arrays.add(file.lists[list]);
                Loaded loaded = LoadFile(file);
                if (damage != NONE)
                {
                    EXPECT_EQ(loaded.result, PE_CORRUPT_DATA);
                    EXPECT_EQ(loaded.cluster, nullptr);
                    EXPECT_NE(std::string(PError::GetLastError()).find(message), std::string::npos)
                        << PError::GetLastError();
                    continue;
                }
                ASSERT_EQ(loaded.result, PE_NO_ERROR) << PError::GetLastError();
                const uint32_t seen = ForEachAddedLeaf(
                    *loaded.cluster,
                    [&](const LoadLeaf& leaf, uint32_t i)
                    {
                        ASSERT_STREQ(leaf.m_name.c_str(), ("leaf " + std::to_string(i)).c_str());
                        ASSERT_EQ(leaf.m_numbers.getCount(), kNumbers);
                        ASSERT_TRUE(leaf.m_numbers.isBorrowed());
                        for (uint32_t v = 0; v < kNumbers; ++v)
                        {
                            ASSERT_EQ(leaf.m_numbers[v], i * 3 + v);
                        }
                    });
                EXPECT_EQ(seen, kLeaves);
            }
        }
    }
}
