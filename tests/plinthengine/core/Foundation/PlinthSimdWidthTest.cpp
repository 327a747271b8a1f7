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
        found = PSimdWidth::SSE2;
        EXPECT_TRUE(Plinth::FindSimdWidth(PlinthTest::SimdWidthTestName(width).c_str(), found));
        EXPECT_EQ(found, width);
    }
    for (const char* name : {"", "avx", "avx5120", "sse", " sse2", "sse2 "})
    {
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
        PlinthTest::ScopedSimdWidth forced(width);
        EXPECT_EQ(Plinth::GetSimdWidth(), width);
        // Wider than the processor: its own.
        EXPECT_EQ(Plinth::ForceSimdWidth(PSimdWidth::AVX512), width);
        EXPECT_EQ(Plinth::GetSimdWidth(), processor);
    }
    EXPECT_EQ(Plinth::GetSimdWidth(), start);
}

// Run in a child process with PLINTH_SIMD_WIDTH set, which is read once.
TEST(SimdWidth, DISABLED_StartsAtTheVariablesWidth)
{
    EXPECT_EQ(Plinth::GetSimdWidth(), PSimdWidth::SSE2);
}

TEST(SimdWidth, DISABLED_StartsAtTheProcessorsWidthWithAWarningForAnUnknownName)
{
    PlinthTest::PrintCapture capture;
    EXPECT_EQ(Plinth::GetSimdWidth(), Plinth::GetProcessorSimdWidth());
    EXPECT_TRUE(capture.contains(Plinth::PRINT_WARNING,
                                 "PLINTH_SIMD_WIDTH='avx3' names no width (sse2, ssse3, avx2 or "
                                 "avx512)"))
        << capture.all();
}

TEST(SimdWidth, TheVariableSetsTheStartingWidthOrIsRefusedWithAWarning)
{
    {
        PlinthTest::ScopedVariable variable("PLINTH_SIMD_WIDTH", "SSE2");
        EXPECT_EQ(PlinthTest::RunDisabledTestInChildProcess(
                      "SimdWidth.DISABLED_StartsAtTheVariablesWidth"),
                  0);
    }
    PlinthTest::ScopedVariable variable("PLINTH_SIMD_WIDTH", "avx3");
    EXPECT_EQ(PlinthTest::RunDisabledTestInChildProcess(
                  "SimdWidth.DISABLED_StartsAtTheProcessorsWidthWithAWarningForAnUnknownName"),
              0);
}

}  // namespace
