#include <gtest/gtest.h>

#include <cstdint>

#include "PlinthAlign.h"

namespace
{

using Plinth::AlignUp;

struct AlignCase
{
    uint32_t value;
    uint32_t alignment;
    uint32_t expected;
};

// clang-format off
constexpr AlignCase kAlignCases[] = {
    // Powers of two, the record and ring alignments.
    {0,  16, 0},
    {1,  16, 16},
    {16, 16, 16},
    {17, 16, 32},
    {7,  4,  8},
    // Any other alignment rounds to its multiples too.
    {10, 12, 12},
    {25, 12, 36},
    // 0 and 1 leave the value alone.
    {5,  0,  5},
    {5,  1,  5},
};
// clang-format on

TEST(AlignUp, RoundsUpToTheNextMultiple)
{
    for (const AlignCase& c : kAlignCases)
    {
        EXPECT_EQ(AlignUp(c.value, c.alignment), c.expected) << c.value << " to " << c.alignment;
    }
}

TEST(AlignUp, KeepsTheValuesWidth)
{
    // A 64-bit size past 32 bits keeps its high bits.
    EXPECT_EQ(AlignUp<uint64_t>(0x1'0000'0001ull, 16), 0x1'0000'0010ull);
    static_assert(AlignUp<uint16_t>(3, 8) == 8);
}

}  // namespace
