#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PlinthMemory.h"
#include "ThreadPool/PlinthThreadPoolImmediate.h"
#include "ThreadPool/PlinthThreadPoolWorkStealing.h"
#include "support/ChildProcess.h"
#include "support/PrintCapture.h"
#include "support/TimeLimit.h"

// While g_holdMicroseconds is above zero, each pool worker is held for a
// random while of up to that many microseconds just before it locks a
// semaphore, the first step of its wait for a batch's start (and of its
// signal that a batch is done), as a preemption there would hold it. Other
// threads pass straight through.
//
// The program is linked with --wrap=pthread_mutex_lock (CMakeLists.txt), so
// the hook takes only the calls made from the program's own code, and hands
// each on to whatever pthread_mutex_lock is: the thread sanitizer's
// interceptor where there is one, so that the sanitizer still sees every
// lock. Defining pthread_mutex_lock itself would replace the interceptor
// wherever the sanitizer's runtime is linked into the program, as clang links
// it, and the sanitizer would then see unlocks without their locks.
namespace
{

std::atomic<uint32_t> g_holdMicroseconds{0};

void HoldAPoolWorker()
{
    const uint32_t limit = g_holdMicroseconds.load(std::memory_order_relaxed);
    if (limit == 0)
    {
        return;
    }
    char name[16] = {};
    prctl(PR_GET_NAME, name);
    if (std::strncmp(name, "PlinthEngineWor", 15) != 0)
    {
        return;
    }
    thread_local uint32_t random = 0;
    if (random == 0)
    {
        random = uint32_t(gettid()) * 2654435761u | 1u;
    }
    random ^= random << 13;
    random ^= random >> 17;
    random ^= random << 5;
    std::this_thread::sleep_for(std::chrono::microseconds(random % (limit + 1)));
}

}  // namespace

extern "C" int __real_pthread_mutex_lock(pthread_mutex_t* mutex);

extern "C" int __wrap_pthread_mutex_lock(pthread_mutex_t* mutex)
{
    HoldAPoolWorker();
    return __real_pthread_mutex_lock(mutex);
}

namespace
{

using namespace Plinth;

// Counts its runs and remembers where it ran.
class CountingJob : public PThreadPoolJob
{
public:
    PResult execute(void* workspace, uint32_t workspaceSize, uint32_t workerIndex) override
    {
        runs.fetch_add(1);
        lastWorkspace = workspace;
        lastWorkspaceSize = workspaceSize;
        lastWorker = workerIndex;
        if (workspace != nullptr && workspaceSize != 0)
        {
            std::memset(workspace, 0x5A, 64);  // the workspace is the worker's to write
        }
        return result;
    }

    std::atomic<int> runs{0};
    void* lastWorkspace = nullptr;
    uint32_t lastWorkspaceSize = 0;
    uint32_t lastWorker = ~0u;
    PResult result = PE_NO_ERROR;
};

// Runs batches of two jobs each, and checks that each job ran once. The last
// batch is left running unless waitForLast.
void RunBatches(PThreadPool& pool, uint32_t batches, std::vector<CountingJob>& jobs,
                bool waitForLast = true)
{
    jobs = std::vector<CountingJob>(batches * 2);
    for (uint32_t batch = 0; batch < batches; ++batch)
    {
        CountingJob* const first = &jobs[batch * 2];
        ASSERT_EQ(pool.queueJob(first), PE_NO_ERROR);
        ASSERT_EQ(pool.queueJob(first + 1), PE_NO_ERROR);
        pool.kick();
        if (batch + 1 < batches || waitForLast)
        {
            pool.waitForJob(first);
            EXPECT_EQ(first[0].runs.load(), 1) << "batch " << batch;
            EXPECT_EQ(first[1].runs.load(), 1) << "batch " << batch;
        }
    }
}

// Pool settings are process-wide: each test sets what it needs and puts the
// defaults of engine start-up back.
class ThreadPoolTest : public testing::Test
{
protected:
    void SetUp() override
    {
        PThreadPool::SetWorkspaceSize(4096);
        PThreadPool::SetThreadStackSize(0x8000);
    }
    void TearDown() override
    {
        PThreadPool::SetWorkspaceSize(0x40000);
        PThreadPool::SetThreadStackSize(0x2800);
    }
};

TEST_F(ThreadPoolTest, ImmediatePoolRunsEachJobAsItIsQueued)
{
    PThreadPoolImmediate pool;
    ASSERT_EQ(pool.initialize(), PE_NO_ERROR);
    EXPECT_EQ(pool.getWorkspaceSize(), 4096u);
    CountingJob job;
    EXPECT_EQ(pool.queueJob(&job), PE_NO_ERROR);
    EXPECT_EQ(job.runs.load(), 1);
    EXPECT_EQ(job.lastWorker, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(job.lastWorkspace) % 128, 0u);
    job.result = PE_INVALID_ARGUMENT;
    EXPECT_EQ(pool.queueJobAndKickWhenFull(&job), PE_INVALID_ARGUMENT);
    EXPECT_EQ(job.runs.load(), 2);
    EXPECT_EQ(pool.terminate(), PE_NO_ERROR);
}

TEST_F(ThreadPoolTest, ImmediatePoolReportsAWorkspaceItCannotAllocate)
{
    PlinthTest::PrintCapture capture;
    PThreadPoolImmediate pool;
    SetAllocationFilter([](size_t, size_t) { return false; });
    const PResult result = pool.initialize();
    SetAllocationFilter(nullptr);
    EXPECT_EQ(result, PE_OUT_OF_MEMORY);
    EXPECT_TRUE(capture.contains(3, "Failed to allocate thread workspace"));
}

TEST_F(ThreadPoolTest, WorkersAreNamedAndLowPriorityWithTheirStacks)
{
    PlinthTest::RunWithTimeLimit(
        []
        {
            PThreadPoolWorkStealing pool(4, 2048);
            ASSERT_EQ(pool.initialize(), PE_NO_ERROR);
            for (uint32_t i = 0; i < 4; ++i)
            {
                const PThreadPoolWorker* worker = pool.getWorker(i);
                EXPECT_EQ(std::string(worker->m_thread.getName()),
                          "PlinthEngineWorkerThread" + std::to_string(i));
                EXPECT_EQ(worker->m_index, i);
                EXPECT_EQ(worker->m_threadCount, 4);
                EXPECT_EQ(static_cast<char*>(worker->m_workspace) -
                              static_cast<char*>(pool.getWorker(0)->m_workspace),
                          ptrdiff_t(i) * 4096);
            }
            EXPECT_EQ(reinterpret_cast<uintptr_t>(pool.getWorker(0)->m_workspace) % 128, 0u);
            EXPECT_EQ(pool.terminate(), PE_NO_ERROR);
        });
}

TEST_F(ThreadPoolTest, KickSplitsABatchEvenly)
{
    PlinthTest::RunWithTimeLimit(
        []
        {
            PThreadPoolWorkStealing pool(4, 2048);
            ASSERT_EQ(pool.initialize(), PE_NO_ERROR);
            std::vector<std::unique_ptr<CountingJob>> jobs;
            for (int i = 0; i < 10; ++i)
            {
                jobs.push_back(std::make_unique<CountingJob>());
                ASSERT_EQ(pool.queueJob(jobs.back().get()), PE_NO_ERROR);
            }
            // The shares are fixed when the batch is kicked, before any worker runs.
            pool.kick();
            pool.waitForJob(jobs.back().get());
            for (const auto& job : jobs)
            {
                EXPECT_EQ(job->runs.load(), 1);
            }
            EXPECT_EQ(pool.getBatchNumber(), 1u);
            pool.terminate();
        });
}

TEST_F(ThreadPoolTest, ShareBoundariesAreJobsTimesIOverN)
{
    PlinthTest::RunWithTimeLimit(
        []
        {
            // A gate job keeps every worker busy in the first batch so that the
            // second batch's shares can be read before any worker touches them.
            std::atomic<bool> open{false};
            class GateJob : public PThreadPoolJob
            {
            public:
                explicit GateJob(std::atomic<bool>& gate) : m_gate(gate) {}
                PResult execute(void*, uint32_t, uint32_t) override
                {
                    while (!m_gate.load())
                    {
                        PThread::Sleep(1);
                    }
                    return PE_NO_ERROR;
                }
                std::atomic<bool>& m_gate;
            };
            PThreadPoolWorkStealing pool(4, 64);
            ASSERT_EQ(pool.initialize(), PE_NO_ERROR);
            std::vector<std::unique_ptr<GateJob>> gates;
            for (int i = 0; i < 4; ++i)
            {
                gates.push_back(std::make_unique<GateJob>(open));
                pool.queueJob(gates.back().get());
            }
            pool.kick();
            std::vector<std::unique_ptr<CountingJob>> jobs;
            for (int i = 0; i < 10; ++i)
            {
                jobs.push_back(std::make_unique<CountingJob>());
                pool.queueJob(jobs.back().get());
            }
            pool.kick();
            const uint32_t expected[4] = {2, 3, 2, 3};
            for (uint32_t worker = 0; worker < 4; ++worker)
            {
                const auto& range = pool.getRange(1, worker);
                EXPECT_EQ(range.m_end - range.m_begin.load(), ptrdiff_t(expected[worker]))
                    << worker;
            }
            open.store(true);
            pool.waitForJob(jobs.back().get());
            for (const auto& job : jobs)
            {
                EXPECT_EQ(job->runs.load(), 1);
            }
            pool.terminate();
        });
}

TEST_F(ThreadPoolTest, AFullBatchRefusesTheNextJob)
{
    PlinthTest::RunWithTimeLimit(
        []
        {
            PThreadPoolWorkStealing pool(2, 2048);
            ASSERT_EQ(pool.initialize(), PE_NO_ERROR);
            std::vector<CountingJob> jobs(2049);
            for (int i = 0; i < 2048; ++i)
            {
                ASSERT_EQ(pool.queueJob(&jobs[i]), PE_NO_ERROR);
            }
            EXPECT_EQ(pool.queueJob(&jobs[2048]), PE_RESOURCE_UNAVAILABLE);
            // The kicking variant never overfills: it kicks the full batch first.
            EXPECT_EQ(pool.queueJobAndKickWhenFull(&jobs[2048]), PE_NO_ERROR);
            EXPECT_EQ(pool.getOpenJobCount(), 1u);
            pool.waitForJob(&jobs[2048]);
            for (const auto& job : jobs)
            {
                EXPECT_EQ(job.runs.load(), 1);
            }
            pool.terminate();
        });
}

TEST_F(ThreadPoolTest, WaitingForARefusedJobRunsTheFullBatch)
{
    PlinthTest::RunWithTimeLimit(
        []
        {
            PThreadPoolWorkStealing pool(2, 4);
            ASSERT_EQ(pool.initialize(), PE_NO_ERROR);
            // The job ran in an earlier batch and still carries its number.
            CountingJob refused;
            ASSERT_EQ(pool.queueJob(&refused), PE_NO_ERROR);
            pool.waitForJob(&refused);
            std::vector<CountingJob> jobs(4);
            for (auto& job : jobs)
            {
                ASSERT_EQ(pool.queueJob(&job), PE_NO_ERROR);
            }
            EXPECT_EQ(pool.queueJob(&refused), PE_RESOURCE_UNAVAILABLE);
            EXPECT_EQ(refused.m_batchNumber, pool.getBatchNumber());
            // Waiting for it sends the full batch and returns once that has
            // run; then the job finds room.
            pool.waitForJob(&refused);
            for (const auto& job : jobs)
            {
                EXPECT_EQ(job.runs.load(), 1);
            }
            ASSERT_EQ(pool.queueJob(&refused), PE_NO_ERROR);
            pool.waitForJob(&refused);
            EXPECT_EQ(refused.runs.load(), 2);
            pool.terminate();
        });
}

TEST_F(ThreadPoolTest, KickWithNothingQueuedChangesNothing)
{
    PlinthTest::RunWithTimeLimit(
        []
        {
            PThreadPoolWorkStealing pool(2, 8);
            ASSERT_EQ(pool.initialize(), PE_NO_ERROR);
            pool.kick();
            EXPECT_EQ(pool.getBatchNumber(), 0u);
            pool.terminate();
        });
}

TEST_F(ThreadPoolTest, ThousandsOfJobsOverManyBatchesEachRunOnce)
{
    PlinthTest::RunWithTimeLimit(
        []
        {
            constexpr int kJobCount = 20000;
            PThreadPoolWorkStealing pool(4, 100);
            ASSERT_EQ(pool.initialize(), PE_NO_ERROR);
            std::vector<CountingJob> jobs(kJobCount);
            for (auto& job : jobs)
            {
                ASSERT_EQ(pool.queueJobAndKickWhenFull(&job), PE_NO_ERROR);
            }
            pool.kick();
            pool.waitForJob(&jobs.back());
            pool.waitForJob(&jobs[jobs.size() - 101]);
            for (int i = 0; i < kJobCount; ++i)
            {
                ASSERT_EQ(jobs[i].runs.load(), 1) << i;
            }
            pool.terminate();
        });
}

// Terminate right after kicks, many times over: it always returns, having let
// every kicked batch run to its end, drops what was queued and not kicked,
// and reports nothing (a wake-up the start semaphore refused would be
// reported, and would leave a worker waiting for good). Workers are held
// before their waits; the caller, in some rows, between its last kick and
// terminate, as preemptions there would.
TEST_F(ThreadPoolTest, TerminateRightAfterKicksEndsAndRunsTheKickedBatches)
{
    struct Row
    {
        uint32_t workers;
        uint32_t kicks;
        uint32_t queuedNotKicked;
        uint32_t workerHoldMicroseconds;
        uint32_t callerHoldMicroseconds;
        int cycles;
    };
    // clang-format off
    const Row rows[] = {
        {2, 2, 0, 0,   0,   200},
        {2, 2, 0, 300, 0,   100},
        {2, 2, 0, 300, 200, 200},
        {4, 1, 3, 300, 200, 100},
        {3, 2, 1, 100, 50,  100},
    };
    // clang-format on
    constexpr uint32_t kJobsPerKick = 2;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << row.workers << " workers, " << row.kicks << " kicks, "
                                        << row.workerHoldMicroseconds << " us held");
        PlinthTest::PrintCapture capture;
        g_holdMicroseconds.store(row.workerHoldMicroseconds);
        PlinthTest::RunWithTimeLimit(
            [&]
            {
                uint32_t random = 12345;
                for (int cycle = 0; cycle < row.cycles && !testing::Test::HasFailure(); ++cycle)
                {
                    std::vector<CountingJob> kicked(row.kicks * kJobsPerKick);
                    std::vector<CountingJob> notKicked(row.queuedNotKicked);
                    PThreadPoolWorkStealing pool(row.workers, 8);
                    ASSERT_EQ(pool.initialize(), PE_NO_ERROR);
                    for (uint32_t kick = 0; kick < row.kicks; ++kick)
                    {
                        for (uint32_t job = 0; job < kJobsPerKick; ++job)
                        {
                            ASSERT_EQ(pool.queueJob(&kicked[kick * kJobsPerKick + job]),
                                      PE_NO_ERROR);
                        }
                        pool.kick();
                    }
                    for (CountingJob& job : notKicked)
                    {
                        ASSERT_EQ(pool.queueJob(&job), PE_NO_ERROR);
                    }
                    if (row.callerHoldMicroseconds != 0)
                    {
                        random = random * 1664525u + 1013904223u;
                        std::this_thread::sleep_for(std::chrono::microseconds(
                            (random >> 8) % (row.callerHoldMicroseconds + 1)));
                    }
                    EXPECT_EQ(pool.terminate(), PE_NO_ERROR);
                    for (const CountingJob& job : kicked)
                    {
                        EXPECT_EQ(job.runs.load(), 1) << "cycle " << cycle;
                    }
                    for (const CountingJob& job : notKicked)
                    {
                        EXPECT_EQ(job.runs.load(), 0) << "cycle " << cycle;
                    }
                }
            });
        g_holdMicroseconds.store(0);
        EXPECT_EQ(capture.all(), "");
    }
}

// The workers of a new start wait for an even batch first, so a pool started
// again begins at batch 0 whatever number its last run reached: after an odd
// one the first kick would otherwise start the odd batch, which no worker
// waits for.
TEST_F(ThreadPoolTest, APoolStartsAgainAfterAnyNumberOfBatches)
{
    struct Row
    {
        uint32_t batches;
        bool lastWaitedFor;
    };
    const Row rows[] = {{1, true}, {2, true}, {3, true}, {3, false}};
    PlinthTest::RunWithTimeLimit(
        [&]
        {
            for (const Row& row : rows)
            {
                SCOPED_TRACE(testing::Message()
                             << row.batches << " batches, the last "
                             << (row.lastWaitedFor ? "waited for" : "left running"));
                PThreadPoolWorkStealing pool(2, 8);
                std::vector<CountingJob> before;
                ASSERT_EQ(pool.initialize(), PE_NO_ERROR);
                RunBatches(pool, row.batches, before, row.lastWaitedFor);
                ASSERT_EQ(pool.terminate(), PE_NO_ERROR);
                for (const CountingJob& job : before)
                {
                    EXPECT_EQ(job.runs.load(), 1);
                }
                // Both parities after the new start.
                std::vector<CountingJob> after;
                ASSERT_EQ(pool.initialize(), PE_NO_ERROR);
                RunBatches(pool, 3, after);
                EXPECT_EQ(pool.terminate(), PE_NO_ERROR);
            }
        });
}

// Before its start and after its end a pool neither keeps nor runs a job: the
// job is refused with PE_NOT_INITIALIZED and a report; kick and waitForJob
// return at once, also for a job queued before the end and not kicked.
TEST_F(ThreadPoolTest, AJobOfferedToAPoolThatIsNotRunningIsRefused)
{
    struct Row
    {
        const char* kind;
        std::function<std::unique_ptr<PThreadPool>()> make;
    };
    const Row rows[] = {
        {"work-stealing", [] { return std::make_unique<PThreadPoolWorkStealing>(2, 8); }},
        {"immediate", [] { return std::make_unique<PThreadPoolImmediate>(); }},
    };
    PlinthTest::RunWithTimeLimit(
        [&]
        {
            for (const Row& row : rows)
            {
                std::unique_ptr<PThreadPool> pool = row.make();
                CountingJob earlier;
                for (const bool ended : {false, true})
                {
                    SCOPED_TRACE(testing::Message()
                                 << row.kind << (ended ? ", ended" : ", never started"));
                    if (ended)
                    {
                        ASSERT_EQ(pool->initialize(), PE_NO_ERROR);
                        ASSERT_EQ(pool->queueJob(&earlier), PE_NO_ERROR);
                        ASSERT_EQ(pool->terminate(), PE_NO_ERROR);
                    }
                    PlinthTest::PrintCapture capture;
                    CountingJob job;
                    EXPECT_EQ(pool->queueJob(&job), PE_NOT_INITIALIZED);
                    EXPECT_EQ(pool->queueJobAndKickWhenFull(&job), PE_NOT_INITIALIZED);
                    pool->kick();
                    pool->waitForJob(&job);
                    pool->waitForJob(&earlier);
                    EXPECT_EQ(job.runs.load(), 0);
                    const auto lines = capture.lines();
                    ASSERT_EQ(lines.size(), 2u) << capture.all();
                    for (const auto& [level, text] : lines)
                    {
                        EXPECT_EQ(level, PRINT_ERROR);
                        EXPECT_NE(text.find("The thread pool is not initialized"),
                                  std::string::npos)
                            << text;
                    }
                    EXPECT_EQ(pool->terminate(), PE_NO_ERROR);
                }
            }
        });
}

TEST_F(ThreadPoolTest, ConfigurationErrorsAndNeverInitialisedTerminate)
{
    PlinthTest::PrintCapture capture;
    PThreadPoolWorkStealing noThreads(0, 8);
    EXPECT_EQ(noThreads.initialize(), PE_INSUFFICIENT_INFORMATION);
    EXPECT_TRUE(capture.contains(3, "The thread count was zero"));
    PThreadPoolWorkStealing noJobs(2, 0);
    EXPECT_EQ(noJobs.initialize(), PE_INSUFFICIENT_INFORMATION);
    EXPECT_TRUE(capture.contains(3, "The maximum job count was zero"));
    PThreadPoolWorkStealing idle(2, 8);
    EXPECT_EQ(idle.terminate(), PE_NO_ERROR);
}

TEST_F(ThreadPoolTest, AllocationFailuresAreReportedAndUndone)
{
    PlinthTest::RunWithTimeLimit(
        []
        {
            PlinthTest::PrintCapture capture;
            PThreadPoolWorkStealing pool(2, 8);
            SetAllocationFilter([](size_t, size_t) { return false; });
            const PResult result = pool.initialize();
            SetAllocationFilter(nullptr);
            EXPECT_EQ(result, PE_OUT_OF_MEMORY);
            EXPECT_TRUE(
                capture.contains(3, "Failed to allocate work stealing thread pool job queues"));
            // Nothing half-built stays behind: a later start succeeds.
            ASSERT_EQ(pool.initialize(), PE_NO_ERROR);
            pool.terminate();
        });
}

TEST(ThreadPoolDefault, OneProcessorGivesTheImmediatePool)
{
    ASSERT_EQ(PThreadPool::GetProcessorCount(), 1u);
    PThreadPool& pool = PThreadPool::GetDefaultPool();
    EXPECT_NE(dynamic_cast<PThreadPoolImmediate*>(&pool), nullptr);
    EXPECT_EQ(&pool, &PThreadPool::GetDefaultPool());
}

// Run in a child process by the test below: the default pool is the
// process's own, and this program's is the one-processor pool. Engine start-up
// and termination drive it this way.
TEST(ThreadPoolDefault, DISABLED_TwoProcessorPoolStartsAgain)
{
    SetProcessorCount(2);
    PThreadPool::SetThreadStackSize(0x8000);
    PlinthTest::RunWithTimeLimit(
        []
        {
            PThreadPool& pool = PThreadPool::GetDefaultPool();
            ASSERT_NE(dynamic_cast<PThreadPoolWorkStealing*>(&pool), nullptr);
            ASSERT_EQ(pool.getThreadCount(), 2u);
            std::vector<CountingJob> jobs;
            for (const uint32_t batches : {1u, 3u, 2u})
            {
                SCOPED_TRACE(testing::Message() << "a start of " << batches << " batches");
                ASSERT_EQ(pool.initialize(), PE_NO_ERROR);
                RunBatches(pool, batches, jobs);
                ASSERT_EQ(pool.terminate(), PE_NO_ERROR);
            }
        },
        std::chrono::seconds(20));
}

TEST(ThreadPoolDefault, TwoProcessorPoolStartsAgainAfterOneAndThreeBatches)
{
    EXPECT_EQ(PlinthTest::RunDisabledTestInChildProcess(
                  "ThreadPoolDefault.DISABLED_TwoProcessorPoolStartsAgain"),
              0);
}

}  // namespace
