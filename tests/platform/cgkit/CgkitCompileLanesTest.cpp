// The compile lanes' threads where none can be started (a low `ulimit -u`):
// nothing is queued ahead, a wait for a program ends at once with its
// creation to compile it (never waiting on a lane that does not exist), the
// creation compiles it on its own thread, and the run says so once; with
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
TEST(CgkitCompileLanesChild, DISABLED_WithoutThreadsProgramsCompileOnTheThreadsThatCreateThem)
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

            // Queued ahead: nothing takes it, so it is not queued.
            cgkitCompileProgramAhead(CG_PROFILE_ARBFP1, CgkitTest::kFragmentSource, "main",
                                     const_cast<const char**>(CgkitTest::kArguments));
            EXPECT_EQ(Cgkit::AheadCount(), 0u);
            // Waited for: at once, for its creation to compile.
            double loadSeconds = -1.0;
            EXPECT_EQ(cgkitWaitForProgramAhead(
                          CG_PROFILE_ARBFP1, CgkitTest::kFragmentSource, "main",
                          const_cast<const char**>(CgkitTest::kArguments), kAnHour, &loadSeconds),
                      CG_TRUE);
            EXPECT_EQ(loadSeconds, 0.0);
            EXPECT_EQ(Cgkit::CompileCount(), compiles);
            const CGprogram fragment =
                cgCreateProgram(context, CG_SOURCE, CgkitTest::kFragmentSource, CG_PROFILE_ARBFP1,
                                "main", const_cast<const char**>(CgkitTest::kArguments));
            EXPECT_NE(fragment, nullptr) << cgGetLastListing(context);
            EXPECT_EQ(Cgkit::CompileCount(), compiles + 1);
            // A program waited for without being queued first: the same.
            EXPECT_EQ(cgkitWaitForProgramAhead(CG_PROFILE_ARBVP1, CgkitTest::kVertexSource, "main",
                                               const_cast<const char**>(CgkitTest::kArguments),
                                               kAnHour, nullptr),
                      CG_TRUE);
            const CGprogram vertex =
                cgCreateProgram(context, CG_SOURCE, CgkitTest::kVertexSource, CG_PROFILE_ARBVP1,
                                "main", const_cast<const char**>(CgkitTest::kArguments));
            EXPECT_NE(vertex, nullptr) << cgGetLastListing(context);
            EXPECT_EQ(Cgkit::CompileCount(), compiles + 2);
            EXPECT_EQ(capture.text(),
                      "cgkit: no compile lane could be started: each program is compiled by the "
                      "thread that creates it (Resource temporarily unavailable)\n");

            // Threads again: the next program queued is compiled ahead, and
            // its creation takes the result.
            Cgkit::RefuseLaneThreadsForTests(false);
            const char* dimmer[] = {"-DtexDepth2D=tex2D", "-DBRIGHTNESS=0.5", nullptr};
            cgkitCompileProgramAhead(CG_PROFILE_ARBFP1, CgkitTest::kFragmentSource, "main", dimmer);
            EXPECT_EQ(Cgkit::AheadCount(), 1u);
            EXPECT_EQ(cgkitWaitForProgramAhead(CG_PROFILE_ARBFP1, CgkitTest::kFragmentSource,
                                               "main", dimmer, kAnHour, nullptr),
                      CG_TRUE);
            EXPECT_EQ(Cgkit::CompileCount(), compiles + 3);
            EXPECT_NE(cgCreateProgram(context, CG_SOURCE, CgkitTest::kFragmentSource,
                                      CG_PROFILE_ARBFP1, "main", dimmer),
                      nullptr)
                << cgGetLastListing(context);
            EXPECT_EQ(Cgkit::CompileCount(), compiles + 3);
            EXPECT_EQ(capture.text().find('\n'), capture.text().rfind('\n'));
            cgDestroyContext(context);
            EXPECT_EQ(cgGetError(), CG_NO_ERROR);
        });
}

TEST(CgkitCompileLanes, WithoutThreadsProgramsCompileOnTheThreadsThatCreateThem)
{
    EXPECT_EQ(PlinthTest::RunDisabledTestInChildProcess(
                  "CgkitCompileLanesChild.DISABLED_"
                  "WithoutThreadsProgramsCompileOnTheThreadsThatCreateThem"),
              0);
}

}  // namespace
