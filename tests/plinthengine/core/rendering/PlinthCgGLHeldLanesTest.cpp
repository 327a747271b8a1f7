// Both compile lanes held: each compiles a program a frame waits for, and
// every process each compile has is stopped from outside (a debugger, a stop
// of the whole group), as many as one compile has at once. The sample's own
// programs, queued after them and waited for by the frames, are drawn all
// the same (pixels read back): by a helper lane of their own, or, where its
// thread cannot be started, by the render thread as it creates them, which
// the run says once.
#include <Cg/cgkitAhead.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "plinthengine/core/rendering/CgGLCompileWaitFixture.h"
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
                EXPECT_TRUE(kill(pid, SIGSTOP) == 0 || errno == ESRCH);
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

TEST_F(CgGLCompileWaitTest, TheSampleIsDrawnWhileBothLanesCompileHeldPrograms)
{
    for (const bool helperRefused : {false, true})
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
        runFrames(
            none, [&] { return sampleDrawn(); }, std::chrono::seconds(120));
        Cgkit::RefuseLaneThreadsForTests(false);
        EXPECT_TRUE(sampleDrawn());
        expectWaitsWithinBounds();
        EXPECT_EQ(print.text(3), "");
        if (helperRefused)
        {
            // Said once.
            const std::string said =
                "cgkit: no lane could be started beside the held compiles: a program waited for "
                "is compiled by the thread that creates it (Resource temporarily unavailable)\n";
            const std::string text = standardError->text();
            EXPECT_NE(text.find(said), std::string::npos) << text;
            EXPECT_EQ(text.find(said), text.rfind(said)) << text;
        }
        // Still held, and then resumed: both compile.
        EXPECT_FALSE(LookAt(held[0], 0.0));
        EXPECT_FALSE(LookAt(held[1], 0.0));
        stops.resume();
        EXPECT_TRUE(LookAt(held[0], 120.0));
        EXPECT_TRUE(LookAt(held[1], 120.0));
    }
}

}  // namespace
