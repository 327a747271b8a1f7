// The render thread: hand-off through the slots, fences, present pacing,
// the incremental shader-state switch and the dispatcher on Mesa's software
// renderer.
#define GL_GLEXT_PROTOTYPES
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <SDL2/SDL.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "OS/PlinthSemaphore.h"
#include "rendering/PlinthRenderContextLock.h"
#include "rendering/PlinthRenderThread.h"
#include "rendering/gl/PlinthGLStateCache.h"
#include "rendering/gl/PlinthRenderInterfaceGL.h"
#include "support/GLTestContext.h"
#include "support/PrintCapture.h"
#include "support/TimeLimit.h"

namespace
{

using namespace std::chrono_literals;
using Plinth::PE_NO_ERROR;
using Plinth::PSemaphore;
using namespace Plinth::PRendering;
using Plinth::PRendering::PGLStateCache;

void SetCall(PRenderCommand& command, PRenderCallFunction function, const void* user)
{
    command = {};
    PCallCommand::encode(command, function, user);
}

// Call-command functions.
void Nothing(PRenderCallArguments*) {}
void AppendUser(PRenderCallArguments* arguments)
{
    auto* log = reinterpret_cast<std::vector<uintptr_t>*>(arguments->m_user & ~uintptr_t{0xF});
    log->push_back(arguments->m_user & 0xF);
}
void WaitForGate(PRenderCallArguments* arguments)
{
    auto* gate = reinterpret_cast<std::atomic<bool>*>(arguments->m_user);
    while (!gate->load())
    {
        std::this_thread::sleep_for(1ms);
    }
}
void SleepThenSet(PRenderCallArguments* arguments)
{
    std::this_thread::sleep_for(30ms);
    reinterpret_cast<std::atomic<bool>*>(arguments->m_user)->store(true);
}
void RecordThreadName(PRenderCallArguments* arguments)
{
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    *reinterpret_cast<std::string*>(arguments->m_user) = name;
}

// Hands the render thread a list that plays until the gate opens, then
// emptyLists empty lists behind it.
void SubmitBlockedLists(std::atomic<bool>& gate, int emptyLists)
{
    static PRenderCommand blocker;
    SetCall(blocker, &WaitForGate, &gate);
    ASSERT_EQ(PRenderThread::getInstance().submit(&blocker, &blocker + 1, nullptr), PE_NO_ERROR);
    for (int i = 0; i < emptyLists; ++i)
    {
        ASSERT_EQ(PRenderThread::getInstance().submit(nullptr, nullptr, nullptr), PE_NO_ERROR);
    }
}

// Runs call on a thread of its own, checks that it is still waiting 50 ms
// later, then opens the gate and checks that it returns.
void ExpectWaitingUntilOpened(std::atomic<bool>& gate, const std::function<void()>& call)
{
    std::atomic<bool> returned{false};
    std::thread caller(
        [&]
        {
            call();
            returned = true;
        });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(returned.load());
    gate = true;
    caller.join();
    EXPECT_TRUE(returned.load());
}

// The render thread for one test, terminated afterwards.
class RenderThreadTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(thread().initialize(), PE_NO_ERROR); }
    void TearDown() override
    {
        thread().terminate();
        PRenderThread::setDrawPlayback(nullptr);
    }
    static PRenderThread& thread() { return PRenderThread::getInstance(); }
};

TEST_F(RenderThreadTest, ListsPlayInOrderOnTheNamedThreadAndSignalTheirSemaphore)
{
    PlinthTest::RunWithTimeLimit(
        []
        {
            EXPECT_EQ(thread().getState(), RENDERTHREAD_RUNNING);
            alignas(16) std::vector<uintptr_t> log;
            std::string name;
            PRenderCommand list[4];
            SetCall(list[0], &RecordThreadName, &name);
            for (uintptr_t i = 1; i < 4; ++i)
            {
                SetCall(list[i], &AppendUser, reinterpret_cast<uint8_t*>(&log) + i);
            }
            PSemaphore played;
            ASSERT_EQ(played.create(0, 16), PE_NO_ERROR);
            ASSERT_EQ(thread().submit(list, list + 4, &played), PE_NO_ERROR);
            // An empty list still signals and frees its slot.
            ASSERT_EQ(thread().submit(list, list, &played), PE_NO_ERROR);
            EXPECT_EQ(played.wait(), PE_NO_ERROR);
            EXPECT_EQ(played.wait(), PE_NO_ERROR);
            EXPECT_EQ(name, "PlinthEngineRen");  // the system shows 15 characters
            EXPECT_STREQ(thread().getThread().getName(), "PlinthEngineRenderThread");
            EXPECT_EQ(log, (std::vector<uintptr_t>{1, 2, 3}));
            // More lists than slots pass through one after another.
            for (int i = 0; i < 40; ++i)
            {
                ASSERT_EQ(thread().submit(list + 1, list + 2, nullptr), PE_NO_ERROR);
            }
            ASSERT_EQ(thread().sync(), PE_NO_ERROR);
            EXPECT_EQ(log.size(), 43u);
        });
}

// One-command lists that mark themselves played. Every eighth takes a while,
// so that the render thread falls behind the threads that hand lists over
// and then catches up, with several slots free at once.
struct MarkedLists
{
    explicit MarkedLists(size_t count) : commands(count), handedOver(count), played(count)
    {
        for (size_t i = 0; i < count; ++i)
        {
            SetCall(commands[i], i % 8 == 0 ? &MarkPlayedSlowly : &MarkPlayed, &played[i]);
        }
    }
    static void MarkPlayed(PRenderCallArguments* arguments)
    {
        reinterpret_cast<std::atomic<bool>*>(arguments->m_user)->store(true);
    }
    static void MarkPlayedSlowly(PRenderCallArguments* arguments)
    {
        std::this_thread::sleep_for(200us);
        MarkPlayed(arguments);
    }
    size_t unplayed() const
    {
        size_t count = 0;
        for (size_t i = 0; i < played.size(); ++i)
        {
            count += handedOver[i].load() && !played[i].load() ? 1 : 0;
        }
        return count;
    }
    // Hands list i over; true when the render thread took it.
    bool submit(size_t i)
    {
        const bool taken = PRenderThread::getInstance().submit(&commands[i], &commands[i] + 1,
                                                               nullptr) == PE_NO_ERROR;
        handedOver[i] = taken;
        return taken;
    }
    std::vector<PRenderCommand> commands;
    std::vector<std::atomic<bool>> handedOver;
    std::vector<std::atomic<bool>> played;
};

TEST_F(RenderThreadTest, SyncReturnsAfterEveryEarlierList)
{
    PlinthTest::RunWithTimeLimit(
        []
        {
            std::atomic<bool> done{false};
            PRenderCommand command;
            SetCall(command, &SleepThenSet, &done);
            ASSERT_EQ(thread().submit(&command, &command + 1, nullptr), PE_NO_ERROR);
            EXPECT_EQ(thread().sync(), PE_NO_ERROR);
            EXPECT_TRUE(done.load());

            // Four threads hand lists over while six others sync, each with
            // its own fence: a sync returns only once every list that any
            // thread had handed over before it began has been played.
            constexpr size_t kSubmitters = 4;
            constexpr size_t kListsEach = 400;
            MarkedLists lists(kSubmitters * kListsEach);
            std::atomic<size_t> submittersDone{0};
            std::vector<std::thread> threads;
            for (size_t submitter = 0; submitter < kSubmitters; ++submitter)
            {
                threads.emplace_back(
                    [&, submitter]
                    {
                        for (size_t i = submitter; i < lists.commands.size(); i += kSubmitters)
                        {
                            EXPECT_TRUE(lists.submit(i));
                        }
                        ++submittersDone;
                    });
            }
            std::atomic<int> syncs{0};
            std::atomic<int> unplayed{0};
            for (int syncer = 0; syncer < 6; ++syncer)
            {
                threads.emplace_back(
                    [&]
                    {
                        std::vector<size_t> before;
                        do
                        {
                            before.clear();
                            for (size_t i = 0; i < lists.handedOver.size(); ++i)
                            {
                                if (lists.handedOver[i].load())
                                {
                                    before.push_back(i);
                                }
                            }
                            EXPECT_EQ(thread().sync(), PE_NO_ERROR);
                            ++syncs;
                            for (const size_t i : before)
                            {
                                unplayed += lists.played[i].load() ? 0 : 1;
                            }
                        } while (submittersDone.load() < kSubmitters);
                    });
            }
            for (std::thread& worker : threads)
            {
                worker.join();
            }
            EXPECT_EQ(unplayed.load(), 0)
                << "lists unplayed when a later sync returned, over " << syncs.load() << " syncs";
            EXPECT_GE(syncs.load(), 6);
            // None was lost on the way.
            EXPECT_EQ(thread().sync(), PE_NO_ERROR);
            EXPECT_EQ(lists.unplayed(), 0u);
        });
}

TEST_F(RenderThreadTest, TheSeventeenthListWaitsForAFreeSlot)
{
    PlinthTest::RunWithTimeLimit(
        []
        {
            std::atomic<bool> gate{false};
            SubmitBlockedLists(gate, 15);
            ExpectWaitingUntilOpened(
                gate, [] { EXPECT_EQ(thread().submit(nullptr, nullptr, nullptr), PE_NO_ERROR); });
        });
}

TEST_F(RenderThreadTest, ASecondFlipWaitsForTheFirstPresent)
{
    PlinthTest::RunWithTimeLimit(
        []
        {
            std::atomic<bool> gate{false};
            ASSERT_EQ(thread().waitForPresent(), PE_NO_ERROR);
            SubmitBlockedLists(gate, 0);
            PRenderCommand present = {};
            PPresentCommand::encode(present);
            ASSERT_EQ(thread().submit(&present, &present + 1, nullptr), PE_NO_ERROR);
            ExpectWaitingUntilOpened(gate,
                                     [] { EXPECT_EQ(thread().waitForPresent(), PE_NO_ERROR); });
            // Give the count back for the next test's first flip.
            ASSERT_EQ(thread().submit(&present, &present + 1, nullptr), PE_NO_ERROR);
            ASSERT_EQ(thread().sync(), PE_NO_ERROR);
        });
}

TEST(RenderThread, CallsOutsideTheRunningStateReturnAtOnce)
{
    PlinthTest::RunWithTimeLimit(
        []
        {
            PRenderThread& thread = PRenderThread::getInstance();
            PRenderCommand command;
            SetCall(command, &Nothing, nullptr);
            PSemaphore played;
            ASSERT_EQ(played.create(0, 1), PE_NO_ERROR);
            // Not running (before any start, or after an earlier test's end),
            // and just ended; terminate does nothing more the second time.
            for (const bool started : {false, true})
            {
                SCOPED_TRACE(started ? "just ended" : "not running");
                if (started)
                {
                    ASSERT_EQ(thread.initialize(), PE_NO_ERROR);
                    EXPECT_EQ(thread.initialize(), PE_NO_ERROR);
                    EXPECT_EQ(thread.getState(), RENDERTHREAD_RUNNING);
                }
                thread.terminate();
                thread.terminate();
                EXPECT_NE(thread.getState(), RENDERTHREAD_RUNNING);
                PlinthTest::PrintCapture capture;
                EXPECT_EQ(thread.sync(), PE_NO_ERROR);
                EXPECT_EQ(thread.submit(&command, &command + 1, &played),
                          Plinth::PE_NOT_INITIALIZED);
                EXPECT_EQ(thread.waitForPresent(), Plinth::PE_NOT_INITIALIZED);
                PRenderThreadSlot* none = nullptr;
                EXPECT_EQ(thread.submitReserved(&none, nullptr, nullptr, nullptr),
                          Plinth::PE_INVALID_ARGUMENT);
                EXPECT_EQ(capture.text(Plinth::PRINT_ERROR).find("Could not"), std::string::npos)
                    << capture.all();
                EXPECT_TRUE(
                    capture.contains(Plinth::PRINT_ERROR, "The render thread is not running"));
                // The list was not handed over: its semaphore has no count.
                int32_t count = -1;
                ASSERT_EQ(played.signal(1, &count), PE_NO_ERROR);
                EXPECT_EQ(count, 0);
                ASSERT_EQ(played.wait(), PE_NO_ERROR);
            }
        });
}

// Other threads hand lists over, sync and wait for presents while the render
// thread is terminated, some of them waiting for a slot or a fence as it
// begins (all 16 slots are taken by lists behind one that plays until a
// gate opens). Terminate returns; so does every call: those under way as it
// began ran as they would have (a list handed over was played), later ones
// returned at once, and a sync that returned 0 found every list its caller
// had handed over played. Nothing the callers wait on is destroyed under
// them, which the sanitizer builds would see.
TEST(RenderThread, TerminateWhileOtherThreadsUseIt)
{
    PlinthTest::RunWithTimeLimit(
        []
        {
            PRenderThread& thread = PRenderThread::getInstance();
            for (int round = 0; round < 20 && !testing::Test::HasFailure(); ++round)
            {
                SCOPED_TRACE(testing::Message() << "round " << round);
                PlinthTest::PrintCapture capture;
                ASSERT_EQ(thread.initialize(), PE_NO_ERROR);
                std::atomic<bool> gate{false};
                SubmitBlockedLists(gate, 15);

                constexpr size_t kCallers = 6;
                constexpr size_t kCallsEach = 40;
                MarkedLists lists(kCallers * kCallsEach);
                std::vector<PRenderCommand> presents(lists.commands.size());
                for (PRenderCommand& present : presents)
                {
                    PPresentCommand::encode(present);
                }
                std::atomic<int> refused{0};
                std::atomic<int> unplayedAtSync{0};
                std::vector<std::thread> callers;
                for (size_t caller = 0; caller < kCallers; ++caller)
                {
                    callers.emplace_back(
                        [&, caller]
                        {
                            for (size_t call = 0; call < kCallsEach; ++call)
                            {
                                const size_t i = caller * kCallsEach + call;
                                switch ((caller + call) % 3)
                                {
                                    case 0:
                                    {
                                        const Plinth::PResult result = thread.sync();
                                        if (result != PE_NO_ERROR)
                                        {
                                            EXPECT_EQ(result, Plinth::PE_NOT_INITIALIZED);
                                            ++refused;
                                            break;
                                        }
                                        for (size_t earlier = caller * kCallsEach; earlier < i;
                                             ++earlier)
                                        {
                                            unplayedAtSync += lists.handedOver[earlier].load() &&
                                                                      !lists.played[earlier].load()
                                                                  ? 1
                                                                  : 0;
                                        }
                                        break;
                                    }
                                    case 1:
                                        refused += lists.submit(i) ? 0 : 1;
                                        break;
                                    default:
                                    {
                                        // As a flip does: the present it waits
                                        // for gives the count back once played.
                                        const Plinth::PResult result = thread.waitForPresent();
                                        if (result == PE_NO_ERROR)
                                        {
                                            const Plinth::PResult handed = thread.submit(
                                                &presents[i], &presents[i] + 1, nullptr);
                                            refused += handed == PE_NO_ERROR ? 0 : 1;
                                        }
                                        else
                                        {
                                            EXPECT_EQ(result, Plinth::PE_NOT_INITIALIZED);
                                            ++refused;
                                        }
                                        break;
                                    }
                                }
                            }
                        });
                }
                std::thread opener(
                    [&, round]
                    {
                        std::this_thread::sleep_for(std::chrono::milliseconds(round % 5 * 5));
                        gate = true;
                    });
                std::this_thread::sleep_for(std::chrono::milliseconds(round % 4 * 3));
                thread.terminate();
                EXPECT_EQ(thread.getState(), RENDERTHREAD_TERMINATED);
                EXPECT_TRUE(thread.getThread().isFinished());
                opener.join();
                for (std::thread& caller : callers)
                {
                    caller.join();
                }
                // Every list handed over was played, and only those.
                EXPECT_EQ(unplayedAtSync.load(), 0);
                EXPECT_EQ(lists.unplayed(), 0u);
                for (size_t i = 0; i < lists.played.size(); ++i)
                {
                    EXPECT_EQ(lists.played[i].load(), lists.handedOver[i].load()) << "list " << i;
                }
                // A call refused (or a wait for a present ended) says why.
                EXPECT_EQ(
                    refused.load() != 0,
                    capture.contains(Plinth::PRINT_ERROR, "The render thread is not running"));
                EXPECT_EQ(capture.text(Plinth::PRINT_ERROR).find("Could not"), std::string::npos)
                    << capture.all();
            }
        });
}

// Waits until a terminate() begun on another thread has closed the door to
// new calls, probing with empty lists, which the render thread takes while it
// runs. The caller's one list holds the thread, so up to 15 probes find a
// free slot; false when all were taken (about 10 s).
bool WaitUntilTerminateBegins(PRenderThread& thread)
{
    // A refusal's report belongs to the probe, not to the caller's capture.
    PlinthTest::PrintCapture refusals;
    std::chrono::milliseconds pause{1};
    for (uint32_t probe = 1; probe < PRenderThread::kSlotCount; ++probe)
    {
        if (thread.submit(nullptr, nullptr, nullptr) != PE_NO_ERROR)
        {
            return true;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(2000));
    }
    return false;
}

// The caller's list holds the render thread while a terminate() on another
// thread waits to play it, and the caller syncs then. The sync may not wait
// (terminate() has begun) and may not say the list was played: it returns
// PE_NOT_INITIALIZED, reported. By the time terminate() returns the list has
// been played, and a sync then returns 0.
TEST(RenderThread, ASyncWhileTerminateRunsIsRefusedNotPassedOff)
{
    PlinthTest::RunWithTimeLimit(
        []
        {
            PRenderThread& thread = PRenderThread::getInstance();
            for (int round = 0; round < 5 && !testing::Test::HasFailure(); ++round)
            {
                SCOPED_TRACE(testing::Message() << "round " << round);
                ASSERT_EQ(thread.initialize(), PE_NO_ERROR);
                std::atomic<bool> gate{false};
                std::atomic<bool> played{false};
                PRenderCommand list[2];
                SetCall(list[0], &WaitForGate, &gate);
                SetCall(list[1], &MarkedLists::MarkPlayed, &played);
                ASSERT_EQ(thread.submit(list, list + 2, nullptr), PE_NO_ERROR);
                std::thread terminator([&] { thread.terminate(); });
                if (WaitUntilTerminateBegins(thread))
                {
                    PlinthTest::PrintCapture capture;
                    EXPECT_EQ(thread.sync(), Plinth::PE_NOT_INITIALIZED);
                    EXPECT_FALSE(played.load());
                    EXPECT_TRUE(
                        capture.contains(Plinth::PRINT_ERROR, "The render thread is not running"));
                }
                else
                {
                    ADD_FAILURE() << "terminate() had not begun about 10 s after it was called";
                }
                gate = true;
                terminator.join();
                EXPECT_TRUE(played.load());
                EXPECT_EQ(thread.getState(), RENDERTHREAD_TERMINATED);
                PlinthTest::PrintCapture capture;
                EXPECT_EQ(thread.sync(), PE_NO_ERROR);
                EXPECT_EQ(capture.all(), "");
            }
        });
}

TEST_F(RenderThreadTest, TerminateEndsTheThreadInTheMiddleOfARun)
{
    PlinthTest::RunWithTimeLimit(
        []
        {
            std::atomic<bool> gate{false};
            SubmitBlockedLists(gate, 5);
            std::thread opener(
                [&]
                {
                    std::this_thread::sleep_for(20ms);
                    gate = true;
                });
            thread().terminate();
            opener.join();
            EXPECT_EQ(thread().getState(), RENDERTHREAD_TERMINATED);
            EXPECT_TRUE(thread().getThread().isFinished());
        });
}

// A draw back end that logs the shader-pass operations.
class LoggingPlayback : public PDrawPlayback
{
public:
    std::vector<std::string> m_log;

    void beginPlayback(PRenderInterfaceGL&) override {}
    void endPlayback() override { m_log.push_back("end"); }
    void bindPrograms(PShaderPass* pass) override { log("bind", pass); }
    void updateTextureUnits(PShaderPass* pass) override { log("units", pass); }
    void unbindPrograms(PShaderPass* pass) override { log("unbind", pass); }
    void clearParameters(PShaderPass* pass, uint32_t buffer) override
    {
        log("clear" + std::to_string(buffer), pass);
    }
    void setParameters(PShaderPass* pass, uint32_t buffer, void*) override
    {
        log("set" + std::to_string(buffer), pass);
    }
    void applyState(PShaderPass* pass) override { log("apply", pass); }
    void restoreState(PShaderPass* pass) override { log("restore", pass); }
    void unbindAll(PShaderPass* pass) override { log("unbindAll", pass); }
    uint32_t getPrimitiveType(const PMeshSegment*) override { return 2; }
    uint32_t getElementCount(const PIndexDataBlockGL*) override { return 0; }
    uint32_t getElementCount(const PDataBlockGL*) override { return 0; }
    void drawIndexed(PRenderInterfaceGL&, uint32_t, uint32_t, PIndexDataBlockGL*, uint32_t,
                     const uint32_t*) override
    {
        m_log.push_back("drawIndexed");
    }
    void draw(PRenderInterfaceGL&, uint32_t, uint32_t count, const uint32_t* instances) override
    {
        m_log.push_back("draw " + std::to_string(count) +
                        (instances != nullptr ? " x" + std::to_string(*instances) : ""));
    }
    Plinth::PResult prepareDynamicDraw(PDynamicGeometryBatch&, PRenderCommand&) override
    {
        return PE_NO_ERROR;
    }
    void finishDynamicFill(PDynamicMesh*, void*) override {}

private:
    void log(const std::string& operation, PShaderPass* pass)
    {
        m_log.push_back(operation + " " + std::to_string(reinterpret_cast<uintptr_t>(pass)));
    }
};

PShaderPass* Pass(uintptr_t n)
{
    return reinterpret_cast<PShaderPass*>(n);
}

void SetDraw(PRenderCommand& command, PShaderPass* pass, std::array<uintptr_t, 4> buffers,
             uintptr_t* inUse, uint32_t count)
{
    command = {};
    command.setID(RENDERCOMMAND_DRAW);
    PRenderStateRecord& record = command.getStateRecord();
    record.m_shaderPass = pass;
    for (uint32_t i = 0; i < 4; ++i)
    {
        record.m_parameterBuffers[i] = reinterpret_cast<void*>(buffers[i]);
    }
    record.m_inUseList = inUse;
    record.m_elementCount = count;
}

TEST_F(RenderThreadTest, DrawStateSwitchesOnlyWhatChanged)
{
    PlinthTest::RunWithTimeLimit(
        []
        {
            LoggingPlayback playback;
            PRenderThread::setDrawPlayback(&playback);
            uint32_t counter = 4;
            uintptr_t inUse[] = {1, reinterpret_cast<uintptr_t>(&counter)};
            PRenderCommand list[7];
            SetDraw(list[0], Pass(1), {10, 11, 12, 13}, inUse, 6);
            SetDraw(list[1], Pass(1), {10, 11, 12, 13}, inUse, 6);  // nothing rebinds
            SetDraw(list[2], Pass(1), {10, 11, 22, 13}, inUse, 6);  // buffer 2 only
            SetDraw(list[3], Pass(2), {10, 11, 22, 13}, inUse, 3);  // another pass: all
            list[3].setID(RENDERCOMMAND_DRAW_INSTANCED);
            list[3].setInstanceCount(5);
            SetCall(list[4], &Nothing, nullptr);  // unbinds the pass first
            // Ids that do nothing.
            list[5] = {};
            list[5].setID(RENDERCOMMAND_UNUSED_23);
            list[6] = {};
            list[6].setID(RENDERCOMMAND_COUNT);
            // The list's semaphore is signalled once its playback has ended.
            PSemaphore played;
            ASSERT_EQ(played.create(0, 16), PE_NO_ERROR);
            ASSERT_EQ(thread().submit(list, list + 7, &played), PE_NO_ERROR);
            ASSERT_EQ(played.wait(), PE_NO_ERROR);
            const std::vector<std::string> expected = {
                "bind 1",   "units 1",   "set0 1",      "set1 1",   "set2 1",    "set3 1",
                "apply 1",  "draw 6",    "draw 6",      "clear2 1", "set2 1",    "draw 6",
                "clear0 1", "clear1 1",  "clear2 1",    "clear3 1", "restore 1", "units 2",
                "unbind 1", "bind 2",    "set0 2",      "set1 2",   "set2 2",    "set3 2",
                "apply 2",  "draw 3 x5", "unbindAll 2", "end"};
            EXPECT_EQ(playback.m_log, expected);
            EXPECT_EQ(counter, 0u);

            // A list that ends on a draw unbinds the pass at its end.
            playback.m_log.clear();
            counter = 1;
            ASSERT_EQ(thread().submit(list, list + 1, &played), PE_NO_ERROR);
            ASSERT_EQ(played.wait(), PE_NO_ERROR);
            ASSERT_GE(playback.m_log.size(), 2u);
            EXPECT_EQ(playback.m_log[playback.m_log.size() - 2], "unbindAll 1");
            EXPECT_EQ(counter, 0u);
            PRenderThread::setDrawPlayback(nullptr);
        });
}

TEST_F(RenderThreadTest, DrawsWithoutABackEndStillReleaseTheirCounters)
{
    PlinthTest::RunWithTimeLimit(
        []
        {
            uint32_t counters[2] = {2, 7};
            uintptr_t inUse[] = {2, reinterpret_cast<uintptr_t>(&counters[0]),
                                 reinterpret_cast<uintptr_t>(&counters[1])};
            PRenderCommand list[3];
            SetDraw(list[0], Pass(1), {1, 2, 3, 4}, inUse, 3);
            list[1] = {};
            PSetStateCommand::encode(list[1], Pass(1), nullptr, nullptr, nullptr, nullptr, inUse);
            SetDraw(list[2], Pass(1), {1, 2, 3, 4}, nullptr, 3);
            ASSERT_EQ(thread().submit(list, list + 3, nullptr), PE_NO_ERROR);
            ASSERT_EQ(thread().sync(), PE_NO_ERROR);
            EXPECT_EQ(counters[0], 0u);
            EXPECT_EQ(counters[1], 5u);
        });
}

void ReadPixel(PRenderCallArguments* arguments)
{
    glReadPixels(2, 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                 reinterpret_cast<uint8_t*>(arguments->m_user));
}

// The render thread playing on a real context: the test window's context is
// handed to the interface and given up by the main thread.
class RenderThreadGLTest : public RenderThreadTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_gl.isValid()) << m_gl.error();
        {
            PRenderContextLock lock;
            const PWindowDescriptionGL window{m_gl.window(), m_gl.context()};
            ASSERT_EQ(PRenderInterfaceGL::getInstance().initialize(&window), PE_NO_ERROR);
        }
        RenderThreadTest::SetUp();
    }
    void TearDown() override
    {
        RenderThreadTest::TearDown();
        PRenderContextLock lock;
        PRenderInterfaceGL::getInstance().terminate();
        PGLStateCache = PGLStateCacheRecord{};
    }

    PlinthTest::GLTestContext m_gl{16, 16};
};

template <typename Command, typename... Arguments>
PRenderCommand Encoded(Arguments... arguments)
{
    PRenderCommand command = {};
    Command::encode(command, arguments...);
    return command;
}

PRenderCommand WithID(PRenderCommandID id)
{
    PRenderCommand command = {};
    command.setID(id);
    return command;
}

TEST_F(RenderThreadGLTest, DispatchedCommandsReachTheContextOnTheRenderThread)
{
    PlinthTest::RunWithTimeLimit(
        []
        {
            uint8_t pixel[4] = {};
            PRenderTargetBinding binding;
            binding.m_mipLevel = 3;
            std::vector<PRenderCommand> list = {
                Encoded<PSetViewportCommand>(0, 0, 16, 16),
                Encoded<PSetClearColorCommand>(1.0f, 0.0f, 1.0f, 1.0f),
                Encoded<PClearCommand>(CLEAR_COLOR),
                Encoded<PSetColorTargetCommand>(&binding, 1u),
                Encoded<PSetColorTargetCommand>(&binding, 4u),
                WithID(RENDERCOMMAND_UNUSED_15),
                WithID(RENDERCOMMAND_UNUSED_18),
                WithID(RENDERCOMMAND_UNUSED_23),
                Encoded<PCallCommand>(&ReadPixel, pixel),
            };
            PlinthTest::PrintCapture capture;
            ASSERT_EQ(thread().submit(list.data(), list.data() + list.size(), nullptr),
                      PE_NO_ERROR);
            ASSERT_EQ(thread().sync(), PE_NO_ERROR);
            EXPECT_EQ(pixel[0], 255);
            EXPECT_EQ(pixel[1], 0);
            EXPECT_EQ(pixel[2], 255);
            const PRenderInterfaceGL& renderInterface = PRenderInterfaceGL::getInstance();
            EXPECT_EQ(renderInterface.m_colorTargetMask, 0x2);
            EXPECT_EQ(renderInterface.m_colorTargets[1].m_mipLevel, 3u);
            EXPECT_TRUE(capture.contains(
                Plinth::PRINT_ERROR,
                "The color target (4) exceeds the number of available color targets (4)"));
            // Once idle the render thread gives the context up, and another
            // thread's guard makes it current there.
            PRenderContextLock lock;
            EXPECT_EQ(SDL_GL_GetCurrentContext(), renderInterface.getContext());
        });
}

// Dynamic draws whose element count stands for the bytes they fill; a pair
// holds 10.
class DynamicPlayback : public LoggingPlayback
{
public:
    Plinth::PResult prepareDynamicDraw(PDynamicGeometryBatch& batch,
                                       PRenderCommand& command) override
    {
        PRenderInterfaceGL& renderInterface = PRenderInterfaceGL::getInstance();
        const auto size = static_cast<uint32_t>(command.getStateRecord().m_elementCount);
        batch.beginWriting();
        if (batch.isFull() || renderInterface.m_dynamicVertexOffset + size > 10)
        {
            return Plinth::PE_OUT_OF_MEMORY;
        }
        renderInterface.m_dynamicVertexOffset += size;
        batch.addEntry(command.getStateRecord().m_dynamicMesh,
                       reinterpret_cast<void*>(uintptr_t{size}));
        m_log.push_back("fill" + std::to_string(batch.getPair()) + " " + std::to_string(size));
        return PE_NO_ERROR;
    }
    void finishDynamicFill(PDynamicMesh*, void* handle) override
    {
        m_log.push_back("finish " + std::to_string(reinterpret_cast<uintptr_t>(handle)));
    }
};

TEST_F(RenderThreadGLTest, DynamicGeometryIsPreparedOneBatchAhead)
{
    PlinthTest::RunWithTimeLimit(
        []
        {
            DynamicPlayback playback;
            PRenderThread::setDrawPlayback(&playback);
            uint32_t counter = 1;
            uintptr_t inUse[] = {1, reinterpret_cast<uintptr_t>(&counter)};
            const uint32_t sizes[] = {4, 4, 4, 20, 4};
            PRenderCommand list[5];
            for (uint32_t i = 0; i < 5; ++i)
            {
                SetDraw(list[i], Pass(1), {1, 2, 3, 4}, i == 3 ? inUse : nullptr, sizes[i]);
                list[i].getStateRecord().m_dynamicMesh =
                    reinterpret_cast<PDynamicMesh*>(uintptr_t{16});
            }
            PSemaphore played;
            ASSERT_EQ(played.create(0, 1), PE_NO_ERROR);
            PlinthTest::PrintCapture capture;
            ASSERT_EQ(thread().submit(list, list + 5, &played), PE_NO_ERROR);
            ASSERT_EQ(played.wait(), PE_NO_ERROR);
            PRenderThread::setDrawPlayback(nullptr);

            std::vector<std::string> log;
            for (const std::string& line : playback.m_log)
            {
                if (line.starts_with("fill") || line.starts_with("finish") ||
                    line.starts_with("draw"))
                {
                    log.push_back(line);
                }
            }
            // Batch 0 takes the first two draws, batch 1 the third; the fourth
            // fits no pair and is skipped; the fifth goes to batch 0 again.
            const std::vector<std::string> expected = {
                "fill0 4", "fill0 4", "fill1 4",  "finish 4", "finish 4", "draw 4",
                "draw 4",  "fill0 4", "finish 4", "draw 4",   "finish 4", "draw 4"};
            EXPECT_EQ(log, expected);
            EXPECT_EQ(counter, 0u);
            EXPECT_TRUE(capture.contains(Plinth::PRINT_ERROR, "the draw is skipped"));

            // Both pairs end unmapped.
            PRenderContextLock lock;
            PRenderInterfaceGL& renderInterface = PRenderInterfaceGL::getInstance();
            for (uint32_t pair = 0; pair < 2; ++pair)
            {
                GLint mapped = GL_TRUE;
                glBindBuffer(GL_ARRAY_BUFFER, renderInterface.getDynamicVertexBuffer(pair));
                glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_MAPPED, &mapped);
                EXPECT_EQ(mapped, GL_FALSE) << "pair " << pair;
            }
            glBindBuffer(GL_ARRAY_BUFFER, 0);
            renderInterface.bindVertexBuffer(0);
        });
}

}  // namespace
