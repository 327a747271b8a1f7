// The game's waiting on compiles that stall, crawl or queue up, on Mesa's
// software renderer. Whatever the compile processes are doing (one stopped
// from outside, all of them held to a share of the processor, costly
// programs queued ahead), the sample's own programs (content/effects)
// compile, bind and draw; no frame waits past its bound, nor the run past
// its own; and every program refused names its own cause, reported once.
// The driver's shader cache is off, as on a first run, and the figures are
// scaled down: compiles of a second of processor time, a frame's wait of a
// second and a run's of a few.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "plinthengine/core/rendering/CgGLCompileWaitFixture.h"
#include "tests/platform/cgkit/CgkitCompileProcesses.h"
#include "tests/platform/cgkit/CgkitHostilePrograms.h"

namespace
{

using namespace CgGLTest;

// A compile process stopped from outside (a debugger, a stop that reaches it
// alone) while it compiles a slow program queued ahead of the sample's: the
// sample's programs compile in another process and draw, and the slow
// program compiles too, once resumed within a moment, or, left stopped, in
// another process beside it once a frame waits for it (the stopped one is
// then ended), and is drawn. Nothing is refused for the stop.
TEST_F(CgGLCompileWaitTest, AStoppedCompileProcessHoldsUpNothing)
{
    for (const bool resumed : {true, false})
    {
        SCOPED_TRACE(resumed ? "stopped, then resumed" : "left stopped");
        // The game's own waits: a process's start on a loaded machine takes
        // some of them.
        startRun(PCgBindingGL::kFrameCompileWaitMilliseconds,
                 PCgBindingGL::kRunCompileWaitMilliseconds);
        Cgkit::SetCompileLimitsForTests({512, 2, 8, 30});
        PlinthTest::PrintCapture capture;
        // One process, ready: the worker's first compile takes it.
        const std::vector<pid_t> before = CgkitTest::CompileProcesses();
        std::string cause;
        ASSERT_TRUE(Cgkit::CheckCompileProcess(cause)) << cause;
        std::vector<pid_t> started = CgkitTest::CompileProcesses();
        std::erase_if(started, [&](pid_t pid)
                      { return std::find(before.begin(), before.end(), pid) != before.end(); });
        ASSERT_EQ(started.size(), 1u);
        const FragmentPrograms slow("assets/GL/shaders/slow.cgfx.plinth",
                                    {CgkitTest::CostlyProgram(SlowDepth(), resumed ? 1 : 2)});
        ASSERT_TRUE(CgkitTest::StopOnceCompiling(started.front()));
        const Clock::time_point stoppedAt = Clock::now();
        loadTheSample();
        std::vector<PShaderPass> passes = passesOf(slow);

        bool stopped = true;
        runUntilSettled(
            passes, slow, std::chrono::seconds(180),
            [&]
            {
                if (resumed && stopped && Clock::now() - stoppedAt > std::chrono::milliseconds(200))
                {
                    stopped = false;
                    // A loaded machine may run this late enough that another
                    // process compiled the program and the stopped one was
                    // ended already.
                    EXPECT_TRUE(kill(started.front(), SIGCONT) == 0 || errno == ESRCH);
                }
            });
        expectCompiled(slow, capture);
        expectWaitsWithinBounds();
    }
}

// The sample's own viewport vertex program, which every frame draws with,
// its compile hanging in its process (asleep with no processor time, not
// stopped: a deadlock in the driver): the program is compiled in another
// process as well within moments and drawn, in the first frame unless the
// machine's load made the new process's start outlast the frame's wait, and
// long before the stall window (ten minutes here) could end the hung one.
// Nothing is refused or reported.
TEST_F(CgGLCompileWaitTest, TheSamplesProgramHangingInItsProcessIsDrawnAtOnce)
{
    startRun(PCgBindingGL::kFrameCompileWaitMilliseconds,
             PCgBindingGL::kRunCompileWaitMilliseconds);
    Cgkit::SetCompileLimitsForTests({512, 2, 600, 600});
    std::string cause;
    ASSERT_TRUE(Cgkit::CheckCompileProcess(cause)) << cause;
    PlinthTest::PrintCapture capture;
    const std::string hanging = SampleEffect("viewport_vertex.cg");
    Cgkit::HangNextCompileOfForTests(hanging.c_str());
    loadTheSample();
    std::vector<PShaderPass> none;
    runFrames(
        none, [&] { return sampleDrawn(); }, std::chrono::seconds(120));
    Cgkit::HangNextCompileOfForTests(nullptr);
    ASSERT_TRUE(sampleDrawn());
    EXPECT_TRUE(m_firstDrawnFrame == 0 || m_frameWaits.front() >= m_frameWait)
        << "first drawn in frame " << m_firstDrawnFrame << ", though the first frame waited only "
        << CgkitTest::Seconds(m_frameWaits.front());
    EXPECT_EQ(capture.text(3), "");
    expectWaitsWithinBounds();
}

// The compile processes held to a quarter of a processor, as on a machine
// loaded many times over, with a slow program that passes drawn beside the
// sample's: both compile and draw, and frames go on while the slow one
// compiles. Nothing is refused for the slowness.
TEST_F(CgGLCompileWaitTest, SlowedCompileProcessesStillDrawEverything)
{
    // The game's own waits: a process's start, slowed as much, takes some of
    // them.
    startRun(PCgBindingGL::kFrameCompileWaitMilliseconds,
             PCgBindingGL::kRunCompileWaitMilliseconds);
    Cgkit::SetCompileLimitsForTests({512, 4, 30, 30});
    PlinthTest::PrintCapture capture;
    const CgkitTest::ProcessorShare quarter(std::chrono::milliseconds(100), 0.25);
    const FragmentPrograms slow("assets/GL/shaders/slow.cgfx.plinth",
                                {CgkitTest::CostlyProgram(SlowerDepth(), 3)});
    loadTheSample();
    std::vector<PShaderPass> passes = passesOf(slow);
    runUntilSettled(passes, slow, std::chrono::seconds(180));
    expectCompiled(slow, capture);
    expectWaitsWithinBounds();
}

// Costly programs queued ahead of the sample's, each past the processor
// limit: the sample draws while they still compile, its programs compiled
// beside them; each costly program is refused for its own processor time,
// reported once, naming it.
TEST_F(CgGLCompileWaitTest, CostlyProgramsQueuedAheadDoNotHoldUpTheFirstFrame)
{
    // Checked at kLimits before the run counts anything; a process is then
    // ready again, as the fixture leaves one.
    const int depth = PastTheLimitDepth();
    std::printf("the costly programs' depth %d\n", depth);
    ASSERT_EQ(PCgBindingGL::CheckCompiler(), PE_NO_ERROR);
    startRun(PCgBindingGL::kFrameCompileWaitMilliseconds,
             PCgBindingGL::kRunCompileWaitMilliseconds);
    PlinthTest::PrintCapture capture;
    std::vector<std::string> codes;
    for (int i = 0; i < 8; ++i)
    {
        codes.push_back(CgkitTest::CostlyProgram(depth, i));
    }
    const FragmentPrograms costly("assets/GL/shaders/costly.cgfx.plinth", codes);
    const Clock::time_point loaded = Clock::now();
    loadTheSample();
    std::vector<PShaderPass> none;
    runFrames(
        none, [&] { return sampleDrawn(); }, std::chrono::seconds(60));
    const Clock::duration drawn = Clock::now() - loaded;

    std::vector<PShaderPass> passes = passesOf(costly);
    // Eight compiles that each run into their limit, and a process started
    // after each, took over two minutes under the sanitizer at load 22 on 8
    // cores. The limit only guards against a hang.
    runUntilSettled(passes, costly, std::chrono::seconds(300));
    const Clock::duration settled = Clock::now() - loaded;
    // Behind the costly compiles, the sample would have drawn about when
    // they were done; beside them, long before, however loaded the machine.
    EXPECT_LT(drawn, settled / 2);
    expectWaitsWithinBounds();
    const std::string errors = capture.text(3);
    for (size_t i = 0; i < costly.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_TRUE(costly[i]->m_binding.hasFailed());
        const std::string report = "Cg error creating program: fragment program " +
                                   std::to_string(i) +
                                   " of assets/GL/shaders/costly.cgfx.plinth (entry \"main\")";
        EXPECT_NE(errors.find(report), std::string::npos) << errors;
        EXPECT_EQ(errors.find(report), errors.rfind(report));
    }
    // Each for its own processor time.
    size_t causes = 0;
    for (size_t at = errors.find("the compile took more than 1 s of processor time");
         at != std::string::npos;
         at = errors.find("the compile took more than 1 s of processor time", at + 1))
    {
        ++causes;
    }
    EXPECT_EQ(causes, costly.size()) << errors;
}

// Sixteen passes naming one program, as an effect's passes do: the game's
// driver loads it once, for the first pass, and every pass draws it, each
// set up at no cost for its load once the first is made.
TEST_F(CgGLCompileWaitTest, SixteenPassesNamingOneProgramLoadItOnce)
{
    startRun(kFrameWaitMilliseconds, 1500);
    Cgkit::SetCompileLimitsForTests({512, 3, 30, 30});
    PlinthTest::PrintCapture capture;
    const FragmentPrograms named(
        "assets/GL/shaders/passes.cgfx.plinth",
        std::vector<std::string>(16, CgkitTest::CostlyProgram(SlowDepth(), 40)));
    loadTheSample();
    std::vector<PShaderPass> passes = passesOf(named);
    runUntilSettled(passes, named, std::chrono::seconds(120));
    expectCompiled(named, capture);
    expectWaitsWithinBounds();
    ColourInputDraw drawing(interface().getCgContext());
    const CGprogram first = named[0]->m_binding.getProgram();
    ASSERT_NE(first, nullptr);
    for (size_t i = 0; i < named.size(); ++i)
    {
        SCOPED_TRACE(i);
        const CGprogram program = named[i]->m_binding.getProgram();
        ASSERT_NE(program, nullptr);
        // Each pass's program keeps its own values, in the one GL program.
        EXPECT_TRUE(i == 0 || program != first);
        EXPECT_EQ(program->glProgram, first->glProgram);
        EXPECT_EQ(drawing.draw(program), ColourInputDraw::kWhite);
    }
}

// The processor time the compile processes alive now have taken, in the
// scheduler's ticks, by process.
std::map<pid_t, unsigned long long> CompileProcessorTicks()
{
    std::map<pid_t, unsigned long long> ticks;
    for (const pid_t pid : CgkitTest::CompileProcesses())
    {
        ticks[pid] = CgkitTest::ProcessorTicks(pid);
    }
    return ticks;
}

// The processor time, in seconds, the compile processes alive now have taken
// since before (all of it for one started since).
double CompileProcessorSecondsSince(const std::map<pid_t, unsigned long long>& before)
{
    unsigned long long ticks = 0;
    for (const auto& [pid, now] : CompileProcessorTicks())
    {
        const auto then = before.find(pid);
        ticks += now - (then != before.end() ? std::min(then->second, now) : 0);
    }
    return double(ticks) / double(sysconf(_SC_CLK_TCK));
}

// Costly programs that pass, each drawn by a pass, on a run whose wait is
// too short for all their loads: none is refused. Past the run's wait each
// frame makes one more load and waits for no compile, so every program is
// loaded and drawn, while the sample's programs draw in every frame. The
// same again with the driver's shader cache warm: the first run left entries
// in it, and the compile processes, finding their driver's compiles there,
// take a small part of the processor time they took the first time. (The
// test's own loads read the cache in both runs: each program's compile in a
// process puts it there before the program is loaded.)
class CgGLCompileWaitWithShaderCacheTest : public CgGLCompileWaitTest
{
protected:
    CgGLCompileWaitWithShaderCacheTest() : CgGLCompileWaitTest(true) {}
};

TEST_F(CgGLCompileWaitWithShaderCacheTest, ProgramsPastTheRunsWaitAreDrawnAndTheSampleDraws)
{
    Cgkit::SetCompileLimitsForTests({512, 3, 30, 30});
    std::vector<std::string> codes;
    for (int i = 0; i < 8; ++i)
    {
        codes.push_back(CgkitTest::CostlyProgram(SlowDepth(), 20 + i));
    }
    double coldCompileSeconds = 0;
    for (const bool warm : {false, true})
    {
        SCOPED_TRACE(warm ? "shader cache warm" : "shader cache cold");
        startRun(kFrameWaitMilliseconds, 1500);
        const std::map<pid_t, unsigned long long> ticksBefore = CompileProcessorTicks();
        PlinthTest::PrintCapture capture;
        const FragmentPrograms costly("assets/GL/shaders/costly.cgfx.plinth", codes);
        loadTheSample();
        std::vector<PShaderPass> passes = passesOf(costly);
        runUntilSettled(passes, costly, std::chrono::seconds(120));
        expectCompiled(costly, capture);
        // Past the run's wait frames still load, one program each, so the
        // run waits more than its own.
        expectWaitsWithinBounds();
        const double compileSeconds = CompileProcessorSecondsSince(ticksBefore);
        if (!warm)
        {
            EXPECT_GT(m_waited, m_runWait);
            EXPECT_GT(shaderCacheEntries(), 0u)
                << "the first run left nothing in the driver's cache";
            coldCompileSeconds = compileSeconds;
        }
        else
        {
            // Measured: a twentieth to a fortieth with the cache read, loaded
            // or not; about half or more with it emptied between the runs, or
            // off.
            EXPECT_LT(compileSeconds * 4, coldCompileSeconds)
                << "the compile processes took " << compileSeconds
                << " s of processor time with the cache warm, against " << coldCompileSeconds
                << " s with it cold: the cache was not read";
        }
        ColourInputDraw drawing(interface().getCgContext());
        for (size_t i = 0; i < costly.size(); ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_FALSE(costly[i]->m_binding.hasFailed());
            const CGprogram program = costly[i]->m_binding.getProgram();
            ASSERT_NE(program, nullptr);
            EXPECT_EQ(drawing.draw(program), ColourInputDraw::kWhite);
        }
    }
}

}  // namespace
