/*
 * Tests the process-wide random generator. A counter is hashed to 32 bits, and the hash is scaled
 * by 2^-32 and rounded to a float in [0, 1]. The first test pins the hashes of counters 1 to 3 and
 * the second the rounding at both ends. The death test checks, in a fresh process, that C++ calls
 * and a script call take the first three values of one shared stream in the order they are made.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "Scene/PlinthRandomGenerator.h"
#include "SceneTestSupport.h"

using namespace Plinth;
using Plinth::PRandom::PRandomGenerator;

TEST(PRandomGenerator, HashesOfTheFirstCounterValues)
{
    struct Case
    {
        uint32_t counter;
        uint32_t hash;
        double value;
    };
    // clang-format off
    const Case cases[] = {
        {1, 548517411u, 0.12771166},   // the first call of a process
        {2, 1909112175u, 0.44449982},
        {3, 217491472u, 0.050638679},
    };
    // clang-format on
    for (const Case& c : cases)
    {
        // The hashes are fixed expected values, so any change to HashCounter breaks them.
        EXPECT_EQ(PRandomGenerator::HashCounter(c.counter), c.hash) << c.counter;
        const float value = PRandomGenerator::HashToFloat01(c.hash);
        // The float is the hash times 2^-32 computed in double and then rounded once to float.
        EXPECT_EQ(value, static_cast<float>(c.hash * 0x1p-32)) << c.counter;
        EXPECT_NEAR(value, c.value, 1e-8) << c.counter;
    }
}

TEST(PRandomGenerator, ResultsRoundToFloatsInZeroToOne)
{
    EXPECT_EQ(PRandomGenerator::HashToFloat01(0), 0.0f);
    EXPECT_GT(PRandomGenerator::HashToFloat01(1), 0.0f);
    // From 2^32 - 128 on, the nearest float is 1 itself.
    EXPECT_LT(PRandomGenerator::HashToFloat01(0xFFFFFF7Fu), 1.0f);
    EXPECT_EQ(PRandomGenerator::HashToFloat01(0xFFFFFF80u), 1.0f);
    EXPECT_EQ(PRandomGenerator::HashToFloat01(0xFFFFFFFFu), 1.0f);
    // Counters 1 to 9999 all stay in the closed range, with 1 itself allowed.
    for (uint32_t counter = 1; counter < 10000; ++counter)
    {
        const float value = PRandomGenerator::HashToFloat01(PRandomGenerator::HashCounter(counter));
        ASSERT_GE(value, 0.0f);
        ASSERT_LE(value, 1.0f);
    }
}

// The counter belongs to the process: a fresh one (a death-test child that
// runs this test alone) starts the stream at its beginning, and scripts draw
// from the same stream.
TEST(PRandomGeneratorDeathTest, AProcessStartsTheStreamAtItsBeginning)
{
    // The threadsafe style runs the test binary again for the child, so the child's counter starts
    // unused. Its exit code is 0 only if the first C++ call, the script call and the next C++ call
    // give the values of counters 1, 2 and 3.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SceneTest::PrepareSceneClasses();
            ScriptingTest::LuaState state;
            SceneTest::BindFunctions(state, PRandomGenerator::GetClassDescriptor(),
                                     {"GenerateRandomFloat01"});
            const bool first = PRandomGenerator::GenerateRandomFloat01() ==
                               static_cast<float>(548517411u * 0x1p-32);
            const double second =
                SceneTest::RunForResult(state, "return GenerateRandomFloat01()").number;
            const bool third = PRandomGenerator::GenerateRandomFloat01() ==
                               static_cast<float>(217491472u * 0x1p-32);
            std::exit(first && float(second) == static_cast<float>(1909112175u * 0x1p-32) && third
                          ? 0
                          : 1);
        },
        testing::ExitedWithCode(0), "");
}
