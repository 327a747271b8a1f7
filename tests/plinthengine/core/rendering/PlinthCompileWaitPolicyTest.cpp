// The wait policy of the render thread's compiles, as a table of what is left
// of the frame's and the run's waits, where the program's compile stands, its
// expected load and the frame's one extra load; and frames played against
// the policy on a clock of the test's own, which keep their bounds and draw
// every program, refusing none.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "rendering/gl/PlinthCompileWaitPolicy.h"

namespace
{

using namespace Plinth::PRendering;
using namespace std::chrono_literals;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

constexpr milliseconds kFrameWait = 5000ms;
constexpr milliseconds kRunWait = 25000ms;
constexpr milliseconds kShortLoad = 5ms;
constexpr milliseconds kLongLoad = 3000ms;

const char* LookName(PCompileLook look)
{
    switch (look)
    {
        case PCompileLook::READY_AT_LOOK:
            return "ready at the look";
        case PCompileLook::NOT_READY_AT_LOOK:
            return "not ready at the look";
        case PCompileLook::READY_AFTER_WAIT:
            return "ready after waiting";
        case PCompileLook::NOT_READY_AFTER_WAIT:
            return "not ready after waiting";
    }
    return "?";
}

TEST(CompileWaitPolicyTest, DecidesFromTheWaitsLeftTheCompileTheLoadAndTheExtraLoad)
{
    constexpr PCompileAction CREATE = PCompileAction::CREATE;
    constexpr PCompileAction WAIT = PCompileAction::WAIT;
    constexpr PCompileAction PENDING = PCompileAction::PENDING;
    constexpr PCompileLook READY = PCompileLook::READY_AT_LOOK;
    constexpr PCompileLook NOT_READY = PCompileLook::NOT_READY_AT_LOOK;
    constexpr PCompileLook WAITED_READY = PCompileLook::READY_AFTER_WAIT;
    constexpr PCompileLook WAITED_NOT_READY = PCompileLook::NOT_READY_AFTER_WAIT;
    struct Row
    {
        nanoseconds frameLeft;
        nanoseconds runLeft;
        PCompileLook look;
        nanoseconds load;
        bool extraTaken;
        PCompileDecision expected;
    };
    // clang-format off
    const Row rows[] = {
        // Ready at the look, both waits left: a load that fits is made.
        {kFrameWait, kRunWait, READY,        kShortLoad, false, {CREATE,  {}, false}},
        {kFrameWait, kRunWait, READY,        kShortLoad, true,  {CREATE,  {}, false}},
        {1000ms,     kRunWait, READY,        1000ms,     true,  {CREATE,  {}, false}},
        // One that does not fit is the frame's one extra load, or waits for
        // a later frame.
        {kFrameWait, kRunWait, READY,        6000ms,     false, {CREATE,  {}, true}},
        {1000ms,     kRunWait, READY,        kLongLoad,  false, {CREATE,  {}, true}},
        {1000ms,     kRunWait, READY,        kLongLoad,  true,  {PENDING, {}, false}},
        // The smaller of the two waits is what is left.
        {kFrameWait, 500ms,    READY,        400ms,      true,  {CREATE,  {}, false}},
        {kFrameWait, 500ms,    READY,        800ms,      true,  {PENDING, {}, false}},
        {kFrameWait, 500ms,    READY,        800ms,      false, {CREATE,  {}, true}},
        // The frame's wait spent (a load overran it: below zero), the run's
        // left: one extra load, short or long.
        {0ms,        kRunWait, READY,        kShortLoad, false, {CREATE,  {}, true}},
        {-200ms,     kRunWait, READY,        kLongLoad,  false, {CREATE,  {}, true}},
        {-200ms,     kRunWait, READY,        kShortLoad, true,  {PENDING, {}, false}},
        // The run's wait spent: each frame still makes one load, however
        // long; never refused.
        {kFrameWait, 0ms,      READY,        kLongLoad,  false, {CREATE,  {}, true}},
        {kFrameWait, -3000ms,  READY,        kShortLoad, false, {CREATE,  {}, true}},
        {kFrameWait, 0ms,      READY,        kLongLoad,  true,  {PENDING, {}, false}},
        {0ms,        0ms,      READY,        kShortLoad, true,  {PENDING, {}, false}},
        // A text loaded already loads at no cost: made past every wait.
        {0ms,        0ms,      READY,        0ms,        true,  {CREATE,  {}, false}},
        {-200ms,     -3000ms,  READY,        0ms,        true,  {CREATE,  {}, false}},

        // Not ready at the look: waited for with what is left, the frame's
        // or the run's, whichever is smaller.
        {kFrameWait, kRunWait, NOT_READY,    kLongLoad,  false, {WAIT,    kFrameWait, false}},
        {1000ms,     kRunWait, NOT_READY,    0ms,        true,  {WAIT,    1000ms, false}},
        {kFrameWait, 300ms,    NOT_READY,    0ms,        false, {WAIT,    300ms, false}},
        // With nothing left it is pending: past the run's wait no frame
        // waits for a compile.
        {0ms,        kRunWait, NOT_READY,    0ms,        false, {PENDING, {}, false}},
        {-200ms,     kRunWait, NOT_READY,    0ms,        false, {PENDING, {}, false}},
        {kFrameWait, 0ms,      NOT_READY,    0ms,        false, {PENDING, {}, false}},
        {kFrameWait, -3000ms,  NOT_READY,    0ms,        false, {PENDING, {}, false}},

        // Ready after waiting: decided as at the look, with what the wait
        // left.
        {200ms,      kRunWait, WAITED_READY, 100ms,      true,  {CREATE,  {}, false}},
        {200ms,      kRunWait, WAITED_READY, kLongLoad,  false, {CREATE,  {}, true}},
        {0ms,        kRunWait, WAITED_READY, kShortLoad, false, {CREATE,  {}, true}},
        {0ms,        kRunWait, WAITED_READY, kShortLoad, true,  {PENDING, {}, false}},
        {kFrameWait, 0ms,      WAITED_READY, kLongLoad,  true,  {PENDING, {}, false}},
        {kFrameWait, 0ms,      WAITED_READY, 0ms,        true,  {CREATE,  {}, false}},
        // Not ready after waiting: pending, never a second wait.
        {4000ms,     kRunWait, WAITED_NOT_READY, 0ms,    false, {PENDING, {}, false}},
        {0ms,        0ms,      WAITED_NOT_READY, 0ms,    false, {PENDING, {}, false}},
    };
    // clang-format on
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message()
                     << LookName(row.look) << ", frame left " << row.frameLeft.count() / 1000000
                     << " ms, run left " << row.runLeft.count() / 1000000 << " ms, load "
                     << row.load.count() / 1000000 << " ms, extra load "
                     << (row.extraTaken ? "taken" : "not taken"));
        const PCompileDecision decision =
            DecideCompileWait(row.look, row.load, {row.frameLeft, row.runLeft, row.extraTaken});
        EXPECT_EQ(decision.m_action, row.expected.m_action);
        EXPECT_EQ(decision.m_wait, row.expected.m_wait);
        EXPECT_EQ(decision.m_takesExtraLoad, row.expected.m_takesExtraLoad);
    }
}

// A program as frames meet it: when its compile is done on the test's clock,
// what its load takes, and whether it has been made.
struct SimulatedProgram
{
    nanoseconds readyAt;
    nanoseconds load;
    bool made = false;
};

// Frames set up every program not yet made, each program as its caller
// does: a look, a wait where the policy says, then what the policy decides
// with what the wait left; loads take what they were expected to. Each frame
// waits at most its wait and one load; once the run's wait is spent it waits
// for no compile and makes one load at most; every program is made, none
// refused, once its compile is done.
TEST(CompileWaitPolicyTest, FramesKeepTheirBoundsAndMakeEveryProgram)
{
    constexpr milliseconds kFramePeriod = 16ms;
    constexpr milliseconds kFrame = 1000ms;
    constexpr milliseconds kRun = 5000ms;
    for (uint32_t seed = 1; seed <= 20; ++seed)
    {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> readyMs(0, 30000);
        std::uniform_int_distribution<int> loadMs(0, 4000);
        std::vector<SimulatedProgram> programs(40);
        nanoseconds longestLoad{};
        for (SimulatedProgram& program : programs)
        {
            program.readyAt = milliseconds(readyMs(random));
            // Every fourth shares a text loaded already.
            program.load = random() % 4 == 0 ? 0ms : milliseconds(loadMs(random));
            longestLoad = std::max(longestLoad, program.load);
        }
        nanoseconds now{};
        nanoseconds runLeft = kRun;
        int frames = 0;
        for (; std::any_of(programs.begin(), programs.end(), [](auto& p) { return !p.made; });
             ++frames)
        {
            ASSERT_LT(frames, 100000);
            PCompileWaitState state{kFrame, runLeft, false};
            const bool runSpent = runLeft <= 0ns;
            nanoseconds waited{};
            nanoseconds compileWaits{};
            int loads = 0;
            const auto spend = [&](nanoseconds took)
            {
                now += took;
                waited += took;
                state.m_frameLeft -= took;
                state.m_runLeft -= took;
            };
            for (SimulatedProgram& program : programs)
            {
                if (program.made)
                {
                    continue;
                }
                PCompileDecision decision =
                    DecideCompileWait(now >= program.readyAt ? PCompileLook::READY_AT_LOOK
                                                             : PCompileLook::NOT_READY_AT_LOOK,
                                      program.load, state);
                if (decision.m_action == PCompileAction::WAIT)
                {
                    const nanoseconds until = program.readyAt - now;
                    const bool ready = until <= decision.m_wait;
                    spend(ready ? until : decision.m_wait);
                    compileWaits += ready ? until : decision.m_wait;
                    decision = DecideCompileWait(
                        ready ? PCompileLook::READY_AFTER_WAIT : PCompileLook::NOT_READY_AFTER_WAIT,
                        program.load, state);
                }
                ASSERT_NE(decision.m_action, PCompileAction::WAIT);
                state.m_extraLoadTaken = state.m_extraLoadTaken || decision.m_takesExtraLoad;
                if (decision.m_action == PCompileAction::CREATE)
                {
                    ASSERT_GE(now, program.readyAt);
                    spend(program.load);
                    program.made = true;
                    loads += program.load > 0ns ? 1 : 0;
                }
            }
            EXPECT_LE(waited, kFrame + longestLoad) << "frame " << frames;
            if (runSpent)
            {
                EXPECT_EQ(compileWaits, 0ns) << "frame " << frames;
                EXPECT_LE(loads, 1) << "frame " << frames;
            }
            runLeft = state.m_runLeft;
            now += kFramePeriod;
        }
        // Once every compile is done, each frame makes one program at least.
        EXPECT_LT(now, 30000ms + kFrame + (programs.size() + 1) * (longestLoad + kFramePeriod));
    }
}

}  // namespace
