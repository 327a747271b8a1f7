/*
 * Checks that WorldRandom yields exactly the words of boost's mt19937 for any seed, and that a
 * RandomWordSource installed with setWordSource replaces the engine word for word without
 * advancing it. It also checks that a Cursor draws from the same stream and hands its position
 * back when it goes out of scope. Further tests fix how one or more words become a value:
 * uniformSmallInt by remainder, uniformInt by equal buckets with leftover words redrawn, and
 * uniform01 and uniformReal by scaling one word by 2^-32. WordModulus is compared with plain
 * division, and DiscreteDistribution is checked through its alias table, its draw order and its
 * frequencies over many draws. ScriptedWords fixes each draw's input and counts the words it
 * takes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <boost/random/mersenne_twister.hpp>

#include "src/world/world_random.h"
#include "world_scripted_words.h"

namespace
{

using world::DiscreteDistribution;
using world::WorldRandom;
using world_test::ScriptedWords;

// Seed 5489 is mt19937's default seed, so the first outputs and the 10000th are the values the C++
// standard lists for that engine.
TEST(WorldRandom, GivesTheStandardMersenneTwisterStream)
{
    WorldRandom random(5489);
    EXPECT_EQ(random(), 3499211612u);
    EXPECT_EQ(random(), 581869302u);
    EXPECT_EQ(random(), 3890346734u);
    // Three words are already drawn, and this loop draws 9996 more, so the next call is the
    // 10000th word.
    for (int word = 4; word < 10000; ++word)
    {
        random();
    }
    // The standard requires the 10000th output of a default-seeded mt19937 to be 4123659995.
    EXPECT_EQ(random(), 4123659995u);
}

// The scripted words are served in place of engine words; once the source is removed, the engine
// still gives its first word.
TEST(WorldRandom, AScriptedSourceStandsInWithoutMovingTheEngine)
{
    WorldRandom random(5489);
    ScriptedWords script({7, 8});
    random.setWordSource(&script);
    EXPECT_EQ(random(), 7u);
    EXPECT_EQ(random(), 8u);
    random.setWordSource(nullptr);
    EXPECT_EQ(random(), 3499211612u);
}

// Runs past several 624-word regenerations, so any mistake in refilling the state shows up after
// the first block.
TEST(WorldRandom, GivesBoostsMersenneTwisterWordsForEverySeed)
{
    // Several blocks of 624 words and a part of one, from seeds that reach
    // both ends of the seed range.
    for (const uint32_t seed : {0u, 1u, 5489u, 20240601u, 0x80000000u, 0xFFFFFFFFu})
    {
        WorldRandom random(seed);
        boost::random::mt19937 reference(seed);
        for (int word = 0; word < 3 * 624 + 100; ++word)
        {
            ASSERT_EQ(random(), reference()) << "seed " << seed << " word " << word;
        }
    }
}

// The engine is left at word 600, close to the 624 boundary, so the cursor's draws must cross
// regenerations at words 624 and 1248.
TEST(WorldRandom, ACursorDrawsTheSameWordsAndHandsThePositionBack)
{
    WorldRandom random(77);
    boost::random::mt19937 reference(77);
    for (int word = 0; word < 600; ++word)
    {
        ASSERT_EQ(random(), reference());
    }
    {
        // Across the end of the first block and into the third.
        WorldRandom::Cursor cursor(random);
        // 600 + 700 = 1300 words, past the second refill at 1248.
        for (int word = 0; word < 700; ++word)
        {
            ASSERT_EQ(cursor(), reference()) << "cursor word " << word;
        }
    }
    // The reference has not been reset, so matching here proves the engine resumes exactly where
    // the destroyed cursor stopped.
    for (int word = 0; word < 10; ++word)
    {
        EXPECT_EQ(random(), reference()) << "engine word after the cursor " << word;
    }
}

// Shows that a cursor honours the installed source, drawing 7 and 8 from the script and leaving
// the engine alone.
TEST(WorldRandom, ACursorDrawsFromAScriptedSourceAndLeavesTheEngine)
{
    WorldRandom random(5489);
    EXPECT_EQ(random(), 3499211612u);
    ScriptedWords script({7, 8, 9});
    random.setWordSource(&script);
    {
        WorldRandom::Cursor cursor(random);
        EXPECT_EQ(cursor(), 7u);
        EXPECT_EQ(cursor(), 8u);
    }
    // The cursor's two draws consumed the script's first two words, so the engine object gets the
    // third.
    EXPECT_EQ(random(), 9u);
    random.setWordSource(nullptr);
    // Only one engine word was drawn before the script went in, so the engine resumes with its
    // second standard word.
    EXPECT_EQ(random(), 581869302u);
    EXPECT_EQ(random(), 3890346734u);
}

// Divisors include 1, powers of two, odd values, both sides of 2^31 and 2^32 itself, the widest
// that no 32-bit word reaches.
TEST(WordModulus, EqualsTheRemainderAndQuotientForEveryKindOfDivisorAndWord)
{
    const uint64_t divisors[] = {
        1,  2,  3,       5,          6,          7,          12,         16,
        18, 85, 1000003, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF, uint64_t{1} << 32};
    boost::random::mt19937 words(3);
    for (const uint64_t divisor : divisors)
    {
        const world::WordModulus modulus(divisor);
        // Edge words: zero, both sides of 2^31 and the top of the range.
        std::vector<uint32_t> xs = {0, 1, 2, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};
        for (const uint64_t near :
             {divisor - 1, divisor, divisor + 1, 2 * divisor - 1, 2 * divisor})
        {
            // Values next to the divisor and twice it are added only while they fit in a word; for
            // divisor 2^32 only divisor - 1 does.
            if (near <= 0xFFFFFFFF)
            {
                xs.push_back(static_cast<uint32_t>(near));
            }
        }
        // Adds 2000 pseudo-random words from a fixed seed to the edge cases.
        for (int draw = 0; draw < 2000; ++draw)
        {
            xs.push_back(words());
        }
        for (const uint32_t x : xs)
        {
            ASSERT_EQ(modulus(x), x % divisor) << x << " mod " << divisor;
            ASSERT_EQ(modulus.quotient(x), x / divisor) << x << " / " << divisor;
            // The limits around the divisor check the comparison on both sides of the last
            // remainder.
            for (const uint64_t limit :
                 {uint64_t{0}, uint64_t{1}, divisor - 2, divisor - 1, divisor})
            {
                // fraction comparisons are checked only for divisors up to 2^16; for divisor 1 the
                // limit divisor - 2 wraps to 2^64 - 1 and is skipped by the second test.
                if (divisor <= 0x10000 && limit <= 0xFFFFFFFF)
                {
                    ASSERT_EQ(
                        modulus.fraction(x) <= modulus.fractionAtMost(static_cast<uint32_t>(limit)),
                        x % divisor <= limit)
                        << x << " mod " << divisor << " at most " << limit;
                }
            }
        }
    }
}

// One uniformSmallInt case: bounds a and b, the scripted word, and the value expected from it.
struct SmallIntCase
{
    uint32_t a;
    uint32_t b;
    uint32_t word;
    uint32_t expected;
};

// Each draw takes exactly one word and returns a + word mod (b - a + 1); for example 0..3 with
// word 13 gives 13 mod 4 = 1.
TEST(WorldRandom, SmallIntIsTheLowBoundPlusTheWordModuloTheRange)
{
    const SmallIntCase cases[] = {
        {0, 3, 13, 1},
        {1, 4, 0xFFFFFFFF, 4},                    // 0xFFFFFFFF mod 4 = 3
        {20, 30, 100, 21},                        // 100 mod 11 = 1
        {0, 48, 49 * 7 + 48, 48},                 // the last member of a table of 49
        {5, 5, 123456, 5},                        // one word even for a single value
        {0, 0xFFFFFFFF, 0xDEADBEEF, 0xDEADBEEF},  // the whole word range
    };
    for (const SmallIntCase& entry : cases)
    {
        WorldRandom random(1);
        ScriptedWords script({entry.word});
        random.setWordSource(&script);
        EXPECT_EQ(random.uniformSmallInt(entry.a, entry.b), entry.expected)
            << entry.a << ".." << entry.b << " word " << entry.word;
        // Even a single-value range and the full 2^32 range consume one word.
        EXPECT_EQ(script.used(), 1u);
    }
}

TEST(WorldRandom, SmallIntWorksForSignedBounds)
{
    WorldRandom random(1);
    ScriptedWords script({9});
    random.setWordSource(&script);
    // Range 0..3 has four values, and 9 mod 4 = 1.
    EXPECT_EQ(random.uniformSmallInt<int32_t>(0, 3), 1);
}

struct BucketCase
{
    uint32_t a;
    uint32_t b;
    std::vector<uint32_t> words;
    uint32_t expected;
    size_t wordsUsed;
};

// Each case gives the bounds, the scripted words, the expected value and how many words the draw
// must consume.
TEST(WorldRandom, UniformIntCutsTheWordsIntoEqualBuckets)
{
    // Three values: buckets of 1431655765 words; the one word left over,
    // 0xFFFFFFFF, is drawn again. Four values: buckets of 2^30, none left over.
    const BucketCase cases[] = {
        {0, 2, {0}, 0, 1},
        {0, 2, {1431655764}, 0, 1},
        {0, 2, {1431655765}, 1, 1},
        {0, 2, {4294967294}, 2, 1},
        {0, 2, {4294967295, 2863311530}, 2, 2},
        {10, 13, {0xFFFFFFFF}, 13, 1},
        {10, 13, {0x3FFFFFFF}, 10, 1},
        {10, 13, {0x40000000}, 11, 1},
        {0, 1, {0x7FFFFFFF}, 0, 1},
        {0, 1, {0x80000000}, 1, 1},
        {7, 7, {}, 7, 0},  // a single value draws nothing
    };
    for (const BucketCase& entry : cases)
    {
        WorldRandom random(1);
        ScriptedWords script(entry.words);
        random.setWordSource(&script);
        EXPECT_EQ(random.uniformInt(entry.a, entry.b), entry.expected)
            << entry.a << ".." << entry.b << " with " << entry.words.size() << " words";
        // Counting the words pins down the redraw rule, and shows that a single-value range draws
        // no word at all.
        EXPECT_EQ(script.used(), entry.wordsUsed);
    }
}

// The result is word / 2^32, so it never reaches 1: the top word gives 1 - 2^-32.
TEST(WorldRandom, Uniform01TakesOneWordTimesTwoToTheMinus32)
{
    WorldRandom random(1);
    ScriptedWords script({0, 0x80000000, 0xFFFFFFFF, 1});
    random.setWordSource(&script);
    EXPECT_EQ(random.uniform01(), 0.0);
    EXPECT_EQ(random.uniform01(), 0.5);
    const double highest = random.uniform01();
    EXPECT_LT(highest, 1.0);
    // Exact equality holds because a 32-bit word scaled by 2^-32 is represented exactly in a
    // double.
    EXPECT_EQ(highest, 1.0 - 1.0 / 4294967296.0);
    EXPECT_EQ(random.uniform01(), 1.0 / 4294967296.0);
    EXPECT_EQ(script.used(), 4u);
}

// uniformReal(a, b) is a + (b - a) × word / 2^32; word 0x80000000 in [2, 4) gives 2 + 2 × 0.5 = 3.
TEST(WorldRandom, UniformRealScalesOneWordIntoTheRange)
{
    WorldRandom random(1);
    ScriptedWords script({0x80000000, 0, 0xC0000000});
    random.setWordSource(&script);
    EXPECT_EQ(random.uniformReal(2.0, 4.0), 3.0);
    EXPECT_EQ(random.uniformReal(0.0, 1.0), 0.0);
    EXPECT_EQ(random.uniformReal(0.0, 1.0), 0.75);
    EXPECT_EQ(script.used(), 3u);
}

// Compares each class's threshold, within double rounding, and its alias index, after first
// requiring equal table sizes.
void expectAliasTable(const DiscreteDistribution& distribution,
                      const std::vector<DiscreteDistribution::AliasEntry>& expected)
{
    const auto table = distribution.aliasTable();
    ASSERT_EQ(table.size(), expected.size());
    for (size_t index = 0; index < expected.size(); ++index)
    {
        EXPECT_DOUBLE_EQ(table[index].threshold, expected[index].threshold) << "class " << index;
        EXPECT_EQ(table[index].alias, expected[index].alias) << "class " << index;
    }
}

// Thresholds are weights scaled by the class count over their sum, so 1 marks a class that keeps
// every test value.
TEST(DiscreteDistribution, BuildsTheAliasTableOfItsWeights)
{
    {
        // Class 1 drops below the average while filling class 0 and is filled
        // by class 2 in turn.
        const double weights[] = {1, 4, 5};
        // For {1, 4, 5} the average is 10/3, giving 0.3, 1.2 and 1.5; class 1 gives 0.7 to class 0
        // and is left at 0.5, then class 2 gives 0.5 and keeps 1.0.
        expectAliasTable(DiscreteDistribution(weights), {{0.3, 1}, {0.5, 2}, {1.0, 0}});
    }
    {
        const double weights[] = {3, 1};
        // Scaled by the average 2 these are 1.5 and 0.5; class 1 takes its alias from class 0, and
        // class 0 ends at 1 with itself as alias.
        expectAliasTable(DiscreteDistribution(weights), {{1.0, 0}, {0.5, 0}});
    }
    {
        // The ground's mineral classes: class 1 fills every other class.
        const double weights[] = {0, 180, 24, 8, 2, 0, 1, 0};
        // The weights sum to 215 over 8 classes; class 1 scales to 180 / 26.875, about 6.7, enough
        // to fill every other class.
        const double average = 215.0 / 8.0;
        expectAliasTable(DiscreteDistribution(weights), {{0.0, 1},
                                                         {1.0, 0},
                                                         {24 / average, 1},
                                                         {8 / average, 1},
                                                         {2 / average, 1},
                                                         {0.0, 1},
                                                         {1 / average, 1},
                                                         {0.0, 1}});
    }
    {
        // The hard tiles near the surface: only the first ever comes up.
        const double weights[] = {1, 0, 0};
        // Zero-weight classes get threshold 0 and alias 0, so any draw lands on class 0.
        expectAliasTable(DiscreteDistribution(weights), {{1.0, 0}, {0.0, 0}, {0.0, 0}});
    }
    // Without weights, whether default-built or given an empty span, the table holds one class
    // that always wins.
    expectAliasTable(DiscreteDistribution(), {{1.0, 0}});
    expectAliasTable(DiscreteDistribution(std::span<const double>()), {{1.0, 0}});
}

// The first word is the test value compared against a threshold, and the second picks the class
// index.
TEST(DiscreteDistribution, DrawsTheTestValueBeforeTheIndex)
{
    const double weights[] = {3, 1};
    const DiscreteDistribution distribution(weights);
    WorldRandom random(1);
    {
        // Test 0.25 and index 1: below class 1's threshold of 0.5, so class 1.
        // Drawn the other way round this would be index 0 and class 0.
        ScriptedWords script({0x40000000, 0xFFFFFFFF});
        random.setWordSource(&script);
        // Two classes split the index words in halves, so 0xFFFFFFFF is index 1.
        EXPECT_EQ(distribution(random), 1);
        EXPECT_EQ(script.used(), 2u);
    }
    {
        // Test 0.75 and index 1: not below the threshold, so the alias, 0.
        ScriptedWords script({0xC0000000, 0x80000000});
        random.setWordSource(&script);
        EXPECT_EQ(distribution(random), 0);
    }
    {
        // The index is a bucket draw: a leftover word is drawn again.
        const double three[] = {1, 1, 1};
        ScriptedWords script({0, 0xFFFFFFFF, 1431655765});
        random.setWordSource(&script);
        // The first word gives test 0, 0xFFFFFFFF is the leftover word and is redrawn, and
        // 1431655765 starts bucket 1; every threshold here is 1.
        EXPECT_EQ(DiscreteDistribution(three)(random), 1);
        EXPECT_EQ(script.used(), 3u);
    }
    {
        // One class: the test value is drawn, the index is not.
        const double one[] = {5};
        ScriptedWords script({0x12345678});
        random.setWordSource(&script);
        // With one class the index draw takes no word, so only the test value is used.
        EXPECT_EQ(DiscreteDistribution(one)(random), 0);
        EXPECT_EQ(script.used(), 1u);
    }
}

// The class is kept only while the test value is strictly below its threshold; equal or above goes
// to the alias.
TEST(DiscreteDistribution, KeepsTheIndexExactlyWhileTheTestValueIsBelowItsThreshold)
{
    // Class 1 of {1, 4, 5} has the threshold 0.5 and class 0 the threshold
    // 0.3, which no word meets exactly: the words on either side of each.
    const double weights[] = {1, 4, 5};
    const DiscreteDistribution distribution(weights);
    const uint32_t index0 = 0;
    // With three classes the buckets are 1431655765 words wide, and 0x60000000 falls in bucket 1.
    const uint32_t index1 = 0x60000000;
    const uint32_t at03 = world_test::wordForFraction(0.3);
    ASSERT_LT(static_cast<double>(at03 - 1) / 4294967296.0, 0.3);
    ASSERT_GE(static_cast<double>(at03) / 4294967296.0, 0.3);
    struct Case
    {
        uint32_t test;
        uint32_t index;
        int32_t expected;
    };
    // Each case scripts a test word and an index word and names the class expected from that pair.
    const Case cases[] = {
        {0x7FFFFFFF, index1, 1},  // just below 0.5
        {0x80000000, index1, 2},  // 0.5 itself: the alias
        {at03 - 1, index0, 0},       {at03, index0, 1},
        {0xFFFFFFFF, 0xFFFFFFFE, 2},  // threshold 1 keeps every test value
    };
    WorldRandom random(1);
    for (const Case& entry : cases)
    {
        ScriptedWords script({entry.test, entry.index});
        random.setWordSource(&script);
        EXPECT_EQ(distribution(random), entry.expected) << "test word " << entry.test;
        EXPECT_EQ(script.used(), 2u);
    }
    random.setWordSource(nullptr);
    // A copy draws alike.
    const DiscreteDistribution copy = distribution;
    ScriptedWords script({0x80000000, index1});
    random.setWordSource(&script);
    EXPECT_EQ(copy(random), 2);
}

// Seeded draws over the mineral weights: the zero-weight classes must never appear, and each other
// class must come close to its share.
TEST(DiscreteDistribution, FollowsItsWeightsOverManyDraws)
{
    const double weights[] = {0, 180, 24, 8, 2, 0, 1, 0};
    const DiscreteDistribution distribution(weights);
    WorldRandom random(2024);
    int counts[8] = {};
    // 215000 draws make each expected count a whole number: 1000 per unit of weight.
    constexpr int kDraws = 215000;
    for (int draw = 0; draw < kDraws; ++draw)
    {
        ++counts[distribution(random)];
    }
    EXPECT_EQ(counts[0] + counts[5] + counts[7], 0);
    for (int index : {1, 2, 3, 4, 6})
    {
        const double expected = kDraws * weights[index] / 215.0;
        // The tolerance is five square roots of the expected count plus one, roughly five standard
        // deviations for counts of this kind.
        EXPECT_NEAR(counts[index], expected, 5 * std::sqrt(expected) + 1) << "class " << index;
    }
}

}  // namespace
