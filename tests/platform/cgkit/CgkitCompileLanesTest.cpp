// The compile lanes' threads where none can be started (a low `ulimit -u`):
// the start's check of the compiler fails naming the lane, nothing is
// queued ahead, a wait for a program ends at once, not ready (a waiting
// thread never compiles, where nothing would bound its wait), a creation
// compiles its program on its own thread, and the run says so once; with
// threads again, the next request starts the lanes.
#include "CgkitStandardErrorCapture.h"
#include "CgkitTestPrograms.h"
#include "platform/cgkit/CgkitCompileAhead.h"
#include "platform/cgkit/CgkitCompileProcess.h"
#include "support/ChildProcess.h"
#include "support/TimeLimit.h"

#include <Cg/cg.h>
#include <Cg/cgkitAhead.h>

#include <gtest/gtest.h>

#include <string>

namespace
{

// Long past the test's time limit: a wait that lasted it would fail the test.
constexpr double kAnHour = 3600.0;

// Runs in a fresh process of its own, where no lane has started yet.
TEST(CgkitCompileLanesChild, DISABLED_WithoutThreadsNothingIsWaitedForAndCreationsCompile)
{
    PlinthTest::RunWithTimeLimit(
        []
        {
            std::string cause;
            // The notes' thread takes its copy of standard error here, before
            // the capture.
            ASSERT_TRUE(Cgkit::CheckCompileProcess(cause)) << cause;
            CGcontext context = cgCreateContext();
            Cgkit::RefuseLaneThreadsForTests(true);
            const CgkitTest::StandardErrorCapture capture;
            const std::size_t compiles = Cgkit::CompileCount();
            const char* refused = cgkitCheckCompiler();
            ASSERT_NE(refused, nullptr);
            EXPECT_EQ(std::string(refused),
                      "no compile lane could be started (Resource temporarily unavailable)");

            // Queued ahead: nothing takes it, so it is not queued.
            cgkitCompileProgramAhead(CG_PROFILE_ARBFP1, CgkitTest::kFragmentSource, "main",
                                     const_cast<const char**>(CgkitTest::kArguments));
            EXPECT_EQ(Cgkit::AheadCount(), 0u);
            // Waited for: not ready, at once, and not compiled.
            double loadSeconds = -1.0;
            EXPECT_EQ(cgkitWaitForProgramAhead(
                          CG_PROFILE_ARBFP1, CgkitTest::kFragmentSource, "main",
                          const_cast<const char**>(CgkitTest::kArguments), kAnHour, &loadSeconds),
                      CG_FALSE);
            EXPECT_EQ(loadSeconds, 0.0);
            EXPECT_EQ(Cgkit::CompileCount(), compiles);
            // Created: compiled on the creating thread.
            const CGprogram fragment =
                cgCreateProgram(context, CG_SOURCE, CgkitTest::kFragmentSource, CG_PROFILE_ARBFP1,
                                "main", const_cast<const char**>(CgkitTest::kArguments));
            EXPECT_NE(fragment, nullptr) << cgGetLastListing(context);
            EXPECT_EQ(Cgkit::CompileCount(), compiles + 1);
            // Once compiled, a wait takes the result.
            EXPECT_EQ(cgkitWaitForProgramAhead(
                          CG_PROFILE_ARBFP1, CgkitTest::kFragmentSource, "main",
                          const_cast<const char**>(CgkitTest::kArguments), kAnHour, nullptr),
                      CG_TRUE);
            EXPECT_EQ(capture.text(),
                      "cgkit: no compile lane could be started: nothing is compiled ahead or "
                      "waited for, and a program is compiled as it is created (Resource "
                      "temporarily unavailable)\n");

            // Threads again: the check passes, the next program queued is
            // compiled ahead, and its creation takes the result.
            Cgkit::RefuseLaneThreadsForTests(false);
            EXPECT_EQ(cgkitCheckCompiler(), nullptr);
            const char* dimmer[] = {"-DtexDepth2D=tex2D", "-DBRIGHTNESS=0.5", nullptr};
            cgkitCompileProgramAhead(CG_PROFILE_ARBFP1, CgkitTest::kFragmentSource, "main", dimmer);
            EXPECT_EQ(Cgkit::AheadCount(), 1u);
            EXPECT_EQ(cgkitWaitForProgramAhead(CG_PROFILE_ARBFP1, CgkitTest::kFragmentSource,
                                               "main", dimmer, kAnHour, nullptr),
                      CG_TRUE);
            EXPECT_EQ(Cgkit::CompileCount(), compiles + 2);
            EXPECT_NE(cgCreateProgram(context, CG_SOURCE, CgkitTest::kFragmentSource,
                                      CG_PROFILE_ARBFP1, "main", dimmer),
                      nullptr)
                << cgGetLastListing(context);
            EXPECT_EQ(Cgkit::CompileCount(), compiles + 2);
            EXPECT_EQ(capture.text().find('\n'), capture.text().rfind('\n'));
            cgDestroyContext(context);
            EXPECT_EQ(cgGetError(), CG_NO_ERROR);
        });
}

TEST(CgkitCompileLanes, WithoutThreadsNothingIsWaitedForAndCreationsCompile)
{
    EXPECT_EQ(PlinthTest::RunDisabledTestInChildProcess(
                  "CgkitCompileLanesChild.DISABLED_"
                  "WithoutThreadsNothingIsWaitedForAndCreationsCompile"),
              0);
}

}  // namespace
