/*
 * Tests how a SIMD width is named, forced and read from the PLINTH_SIMD_WIDTH variable. Names are
 * looked up whole and in any case, and a failed lookup leaves the caller's width untouched. A
 * forced width is capped at the processor's width, and the scoped helper puts back the width that
 * was in force before it. ReadSimdWidthVariable is given the processor width as an argument, and
 * any warning it prints is captured. The variable's effect at start-up is checked by running a
 * disabled test in a child process that inherits the variable.
 */
#include <gtest/gtest.h>

#include "PlinthPrint.h"
#include "PlinthSimdWidth.h"
#include "support/ChildProcess.h"
#include "support/PrintCapture.h"
#include "support/ScopedVariable.h"
#include "support/SimdWidths.h"

namespace
{

using Plinth::PSimdWidth;

TEST(SimdWidth, NamesFindTheirWidthsInAnyCaseAndNothingElse)
{
    for (const PSimdWidth width :
         {PSimdWidth::SSE2, PSimdWidth::SSSE3, PSimdWidth::AVX2, PSimdWidth::AVX512})
    {
        PSimdWidth found = PSimdWidth::SSE2;
        EXPECT_TRUE(Plinth::FindSimdWidth(Plinth::GetSimdWidthName(width), found));
        EXPECT_EQ(found, width);
        // Reset so that this lookup must set the width itself rather than pass on the first
        // lookup's result.
        found = PSimdWidth::SSE2;
        // The test support's spelling of each name must find the same width as the library's own
        // name.
        EXPECT_TRUE(Plinth::FindSimdWidth(PlinthTest::SimdWidthTestName(width).c_str(), found));
        EXPECT_EQ(found, width);
    }
    // Each of these fails, so matching is of the whole string: no prefix, no longer name and no
    // surrounding space is accepted.
    for (const char* name : {"", "avx", "avx5120", "sse", " sse2", "sse2 "})
    {
        // SSSE3 is a width none of these names could produce, so an unchanged value shows the
        // failed lookup wrote nothing.
        PSimdWidth found = PSimdWidth::SSSE3;
        EXPECT_FALSE(Plinth::FindSimdWidth(name, found)) << name;
        EXPECT_EQ(found, PSimdWidth::SSSE3) << name;
    }
    PSimdWidth found = PSimdWidth::AVX2;
    EXPECT_FALSE(Plinth::FindSimdWidth(nullptr, found));
}

TEST(SimdWidth, ForcedWidthsHoldUntilForcedAgainAndNeverPassTheProcessor)
{
    const PSimdWidth processor = Plinth::GetProcessorSimdWidth();
    const PSimdWidth start = Plinth::GetSimdWidth();
    EXPECT_LE(start, processor);
    for (const PSimdWidth width : PlinthTest::SimdWidthsOfThisProcessor())
    {
        // Forces the width for this pass of the loop and puts the earlier width back when it goes
        // out of scope.
        PlinthTest::ScopedSimdWidth forced(width);
        EXPECT_EQ(Plinth::GetSimdWidth(), width);
        // Wider than the processor: its own.
        EXPECT_EQ(Plinth::ForceSimdWidth(PSimdWidth::AVX512), width);
        EXPECT_EQ(Plinth::GetSimdWidth(), processor);
    }
    // Each scope restored what it found, so the width the test began with is back after the loop.
    EXPECT_EQ(Plinth::GetSimdWidth(), start);
}

TEST(SimdWidth, TheVariableNamesANarrowerWidthOrIsRefusedWithAWarning)
{
    struct Case
    {
        const char* value;
        PSimdWidth processor;
        PSimdWidth expected;
        // A fragment of the warning, or none.
        const char* warning;
    };
    // clang-format off
    const Case cases[] = {
        // Unset or empty: the processor's.
        {nullptr,    PSimdWidth::AVX512, PSimdWidth::AVX512, nullptr},
        {"",         PSimdWidth::AVX2,   PSimdWidth::AVX2,   nullptr},
        // Narrower, or the processor's own, in any case.
        {"sse2",     PSimdWidth::AVX512, PSimdWidth::SSE2,   nullptr},
        {"SSSE3",    PSimdWidth::AVX2,   PSimdWidth::SSSE3,  nullptr},
        {"Avx2",     PSimdWidth::AVX2,   PSimdWidth::AVX2,   nullptr},
        // Wider than the processor, or no width.
        {"avx512",   PSimdWidth::AVX2,   PSimdWidth::AVX2,
         "PLINTH_SIMD_WIDTH=avx512 is wider than this processor runs: avx2 is used"},
        {"avx3",     PSimdWidth::SSSE3,  PSimdWidth::SSSE3,
         "PLINTH_SIMD_WIDTH='avx3' names no width (sse2, ssse3, avx2 or avx512): this "
         "processor's widest, ssse3, is used"},
    };
    // clang-format on
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.value != nullptr ? test.value : "(unset)");
        PlinthTest::PrintCapture capture;
        // The processor width is passed in, so every row runs the same on any machine.
        EXPECT_EQ(Plinth::PSimdInternal::ReadSimdWidthVariable(test.value, test.processor),
                  test.expected);
        if (test.warning == nullptr)
        {
            // A row with no warning expects nothing printed at all, not just no warning.
            EXPECT_TRUE(capture.lines().empty()) << capture.all();
        }
        else
        {
            EXPECT_TRUE(capture.contains(Plinth::PRINT_WARNING, test.warning)) << capture.all();
        }
    }
}

// Run in a child process with PLINTH_SIMD_WIDTH set, which is read as the
// program starts.
TEST(SimdWidth, DISABLED_StartsAtTheVariablesWidth)
{
    // Passes only in a child started with PLINTH_SIMD_WIDTH set to SSE2; the DISABLED_ prefix
    // keeps it out of ordinary runs.
    EXPECT_EQ(Plinth::GetSimdWidth(), PSimdWidth::SSE2);
}

TEST(SimdWidth, TheVariableSetsTheWidthTheProgramStartsAt)
{
    // Upper case, so the start-up read is also checked to accept any case; the variable is
    // restored when this object goes.
    PlinthTest::ScopedVariable variable("PLINTH_SIMD_WIDTH", "SSE2");
    // The child inherits the variable, and an exit status of 0 means the disabled test passed
    // there.
    EXPECT_EQ(
        PlinthTest::RunDisabledTestInChildProcess("SimdWidth.DISABLED_StartsAtTheVariablesWidth"),
        0);
}

}  // namespace
