// Compile lanes held: each compiles a program, and every process each
// compile has is stopped from outside (a debugger, a stop of the whole
// group), as many as one compile has at once. The sample's own programs,
// queued after them and waited for by the frames, are drawn all the same
// (pixels read back) by a helper lane of their own; where no helper's thread
// can be started, or no room is left beside the start's own lane and
// process, they wait for a lane to move: no frame waits past its bound
// meanwhile, and once the processes run again the sample is drawn.
#include <Cg/cgkitAhead.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "OS/PlinthTaskLimits.h"
#include "plinthengine/core/rendering/CgGLCompileWaitFixture.h"
#include "support/LimitedCopy.h"
#include "tests/platform/cgkit/CgkitCompileProcesses.h"
#include "tests/platform/cgkit/CgkitHostilePrograms.h"
#include "tests/platform/cgkit/CgkitStandardErrorCapture.h"

namespace
{

using namespace CgGLTest;

// Compile processes stopped from outside, each new since its start (those
// there before are let go by the runtime); resumed when it ends.
class OutsideStops
{
public:
    explicit OutsideStops(std::vector<pid_t> before) : m_before(std::move(before)) {}
    ~OutsideStops() { resume(); }
    OutsideStops(const OutsideStops&) = delete;
    OutsideStops& operator=(const OutsideStops&) = delete;

    // Stops every new compile process alive now; how many are stopped.
    size_t stopNew()
    {
        for (const pid_t pid : CgkitTest::CompileProcesses())
        {
            if (std::find(m_before.begin(), m_before.end(), pid) == m_before.end() &&
                m_stopped.insert(pid).second)
            {
                // One the runtime ended meanwhile is let be.
                EXPECT_TRUE(CgkitTest::StopWholly(pid) ||
                            CgkitTest::HasEnded(CgkitTest::ProcessState(pid)));
            }
        }
        return m_stopped.size();
    }

    // Stops each new process as soon as it is seen, until count are stopped
    // or the limit passes; whether count were.
    bool stopUntil(size_t count, std::chrono::seconds limit)
    {
        const Clock::time_point giveUp = Clock::now() + limit;
        while (stopNew() < count)
        {
            if (Clock::now() > giveUp)
            {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    void resume()
    {
        for (const pid_t pid : m_stopped)
        {
            kill(pid, SIGCONT);
        }
        m_stopped.clear();
    }

private:
    const std::vector<pid_t> m_before;
    // Stopped, or gone: a pid is never stopped twice, nor resumed once it
    // was.
    std::set<pid_t> m_stopped;
};

// Waits until the run has started count compiles, up to a minute.
bool CompilesStarted(size_t count)
{
    const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(60);
    while (Cgkit::CompileCount() < count)
    {
        if (Clock::now() > giveUp)
        {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool LookAt(const std::string& source, double seconds)
{
    return cgkitWaitForProgramAhead(CG_PROFILE_ARBFP1, source.c_str(), "main", nullptr, seconds,
                                    nullptr) != CG_FALSE;
}

class CgGLHeldLanesTest : public CgGLCompileWaitTest
{
protected:
    // Frames with the sample loaded while its programs wait for held lanes:
    // past the first, which wait for them, frames go on looking, each within
    // its bound, and nothing is drawn. A frame that waited for good would
    // hold the test: past the time limit the processes stopped are let go
    // and the test fails.
    void framesGoOnUndrawn(OutsideStops& stops)
    {
        std::mutex mutex;
        std::condition_variable ended;
        bool framesEnded = false;
        std::thread watchdog(
            [&]
            {
                std::unique_lock lock(mutex);
                if (!ended.wait_for(lock, std::chrono::seconds(120), [&] { return framesEnded; }))
                {
                    std::fprintf(stderr, "FAILED: a frame waited for the held compiles for good\n");
                    stops.resume();
                    std::_Exit(1);
                }
            });
        std::vector<PShaderPass> none;
        const int from = m_frames;
        runFrames(
            none, [&] { return m_frames >= from + 40; }, std::chrono::seconds(120));
        {
            std::lock_guard lock(mutex);
            framesEnded = true;
        }
        ended.notify_all();
        watchdog.join();
        EXPECT_FALSE(sampleDrawn());
        expectWaitsWithinBounds();
    }
};

TEST_F(CgGLHeldLanesTest, TheSampleIsDrawnWhileBothLanesCompileHeldPrograms)
{
    // Without a helper's thread first: a helper, once started, stays for
    // the run.
    for (const bool helperRefused : {true, false})
    {
        SCOPED_TRACE(helperRefused ? "no thread for a helper lane" : "a helper lane");
        startRun(kFrameWaitMilliseconds, kRunWaitMilliseconds);
        // The held programs compile in a second or so once resumed.
        Cgkit::SetCompileLimitsForTests({512, 8, 60, 30});
        PlinthTest::PrintCapture print;
        // One process, ready, that the first lane's compile takes.
        std::string cause;
        OutsideStops stops(CgkitTest::CompileProcesses());
        ASSERT_TRUE(Cgkit::CheckCompileProcess(cause)) << cause;
        const std::string held[] = {
            CgkitTest::CostlyProgram(SlowerDepth(), helperRefused ? 12 : 10),
            CgkitTest::CostlyProgram(SlowerDepth(), helperRefused ? 13 : 11)};

        // The first lane takes one as it is queued, and its process is
        // stopped as the compile starts; the second lane takes the other
        // once a frame waits for it, in a process it readies, stopped
        // likewise. Then frames wait for both, and each compile is given
        // processes beside its held ones, each stopped as it comes, up to
        // the most one compile has at once.
        const size_t compiles = Cgkit::CompileCount();
        cgkitCompileProgramAhead(CG_PROFILE_ARBFP1, held[0].c_str(), "main", nullptr);
        ASSERT_TRUE(CompilesStarted(compiles + 1));
        EXPECT_EQ(stops.stopNew(), 1u);
        EXPECT_FALSE(LookAt(held[1], 0.0));
        ASSERT_TRUE(CompilesStarted(compiles + 2));
        EXPECT_EQ(stops.stopNew(), 2u);
        EXPECT_FALSE(LookAt(held[0], 0.0));
        ASSERT_TRUE(stops.stopUntil(2 * Cgkit::kMostProcessesAtOnce, std::chrono::seconds(120)));

        std::optional<CgkitTest::StandardErrorCapture> standardError;
        if (helperRefused)
        {
            Cgkit::RefuseLaneThreadsForTests(true);
            standardError.emplace();
        }
        loadTheSample();
        std::vector<PShaderPass> none;
        if (helperRefused)
        {
            framesGoOnUndrawn(stops);
            // Said once.
            const std::string said =
                "cgkit: no lane could be started beside the held compiles: a program waited for "
                "waits for a lane to move (Resource temporarily unavailable)\n";
            const std::string text = standardError->text();
            EXPECT_NE(text.find(said), std::string::npos) << text;
            EXPECT_EQ(text.find(said), text.rfind(said)) << text;
            Cgkit::RefuseLaneThreadsForTests(false);
            stops.resume();
        }
        runFrames(
            none, [&] { return sampleDrawn(); }, std::chrono::seconds(120));
        EXPECT_TRUE(sampleDrawn());
        expectWaitsWithinBounds();
        EXPECT_EQ(print.text(3), "");
        // Held, and then resumed (or resumed already): both compile.
        if (!helperRefused)
        {
            EXPECT_FALSE(LookAt(held[0], 0.0));
            EXPECT_FALSE(LookAt(held[1], 0.0));
            stops.resume();
        }
        EXPECT_TRUE(LookAt(held[0], 120.0));
        EXPECT_TRUE(LookAt(held[1], 120.0));
    }
}

// At the least limits that let a game start, no room is left beside the
// start's own: its one compile lane and its one compile process. Held from
// outside while it compiles, that process holds the sample's programs, and
// no frame waits past its bound for them. In a fresh process of its own
// (below): lanes an earlier case started stay for the run, with their room.
TEST_F(CgGLHeldLanesTest, DISABLED_NoRoomBesideTheOneHeldProcessHoldsNoFrame)
{
    Cgkit::SetCompileLimitsForTests({512, 8, 60, 30});
    PlinthTest::PrintCapture print;
    std::string cause;
    ASSERT_TRUE(Cgkit::CheckCompileProcess(cause)) << cause;
    const std::vector<pid_t> ready = CgkitTest::CompileProcesses();
    ASSERT_EQ(ready.size(), 1u);
    Plinth::SetLaterTaskRoom(0, "the test's limit");
    CgkitTest::StandardErrorCapture standardError;

    const std::string held = CgkitTest::CostlyProgram(SlowerDepth(), 14);
    const size_t compiles = Cgkit::CompileCount();
    cgkitCompileProgramAhead(CG_PROFILE_ARBFP1, held.c_str(), "main", nullptr);
    ASSERT_TRUE(CompilesStarted(compiles + 1));
    OutsideStops stops({});
    EXPECT_EQ(stops.stopNew(), 1u);
    loadTheSample();
    framesGoOnUndrawn(stops);
    // No process was started beside it.
    EXPECT_EQ(CgkitTest::CompileProcesses(), ready);
    const std::string text = standardError.text();
    // The room the test's set-up took stays taken until its processes go.
    EXPECT_NE(text.find("cgkit: the second compile lane could not be started: programs are "
                        "compiled ahead on one lane (the test's limit: the start left room for "),
              std::string::npos)
        << text;

    // Running again, it compiles them all.
    stops.resume();
    std::vector<PShaderPass> none;
    runFrames(
        none, [&] { return sampleDrawn(); }, std::chrono::seconds(120));
    EXPECT_TRUE(LookAt(held, 120.0));
    Plinth::SetLaterTaskRoom(Plinth::kUnboundedTaskRoom);
    EXPECT_EQ(print.text(3), "");
}

TEST(CgGLHeldLanes, NoRoomBesideTheOneHeldProcessHoldsNoFrame)
{
    PlinthTest::LimitedCopy copy({});
    // Against a hang only: each of the case's own waits is bounded well
    // within it.
    const PlinthTest::LimitedCopy::End end =
        copy.run("CgGLHeldLanesTest.DISABLED_NoRoomBesideTheOneHeldProcessHoldsNoFrame",
                 PlinthTest::EnvironmentWith({}), std::chrono::seconds(540));
    ASSERT_TRUE(WIFEXITED(end.status)) << end.status << "\n" << end.output;
    EXPECT_EQ(WEXITSTATUS(end.status), 0) << end.output;
}

}  // namespace
