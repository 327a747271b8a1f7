// The pools' own cost: batches of empty jobs queued, kicked and waited for,
// beside a pool of std::thread workers with a std::mutex queue (or, for the
// immediate pool, a plain loop).
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "ThreadPool/PlinthThreadPoolImmediate.h"
#include "ThreadPool/PlinthThreadPoolWorkStealing.h"
#include "bench/support/BenchBaseline.h"

namespace
{

using namespace Plinth;

class EmptyJob : public PThreadPoolJob
{
public:
    PResult execute(void*, uint32_t, uint32_t) override { return PE_NO_ERROR; }
};

// The standard library's pool: workers on std::thread taking jobs from one
// queue under a std::mutex, a condition variable to wake them and one to
// report the batch done.
class StandardPool
{
public:
    explicit StandardPool(uint32_t workerCount)
    {
        for (uint32_t i = 0; i < workerCount; ++i)
        {
            m_workers.emplace_back([this] { work(); });
        }
    }
    ~StandardPool()
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        for (std::thread& worker : m_workers)
        {
            worker.join();
        }
    }
    StandardPool(const StandardPool&) = delete;
    StandardPool& operator=(const StandardPool&) = delete;

    void runBatch(std::vector<EmptyJob>& jobs)
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            for (EmptyJob& job : jobs)
            {
                m_queue.push_back(&job);
            }
            m_pending += jobs.size();
        }
        m_wake.notify_all();
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock, [this] { return m_pending == 0; });
    }

private:
    void work()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (true)
        {
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_stopping)
            {
                return;
            }
            PThreadPoolJob* job = m_queue.back();
            m_queue.pop_back();
            lock.unlock();
            job->execute(nullptr, 0, 0);
            lock.lock();
            if (--m_pending == 0)
            {
                m_done.notify_one();
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::vector<PThreadPoolJob*> m_queue;
    size_t m_pending = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_workers;
};

// Runs one batch of jobCount empty jobs per iteration, beside baseline.
template <class Baseline>
void RunBatches(benchmark::State& state, PThreadPool& pool, uint32_t jobCount, Baseline&& baseline)
{
    std::vector<EmptyJob> jobs(jobCount);
    std::vector<EmptyJob> baselineJobs(jobCount);
    PlinthBench::RunBesideBaseline(
        state, [&] { baseline(baselineJobs); },
        [&]
        {
            for (EmptyJob& job : jobs)
            {
                pool.queueJob(&job);
            }
            pool.kick();
            pool.waitForJob(&jobs.back());
        });
    state.SetItemsProcessed(int64_t(state.iterations()) * jobCount);
}

// Arguments: workers, jobs per batch. The baseline: as many std::thread
// workers with a std::mutex queue.
void WorkStealingEmptyJobs(benchmark::State& state)
{
    PThreadPool::SetWorkspaceSize(4096);
    const uint32_t jobCount = uint32_t(state.range(1));
    PThreadPoolWorkStealing pool(uint32_t(state.range(0)), jobCount);
    if (pool.initialize() != PE_NO_ERROR)
    {
        state.SkipWithError("the pool did not start");
        return;
    }
    {
        StandardPool standard(uint32_t(state.range(0)));
        RunBatches(state, pool, jobCount,
                   [&](std::vector<EmptyJob>& jobs) { standard.runBatch(jobs); });
    }
    pool.terminate();
}
BENCHMARK(WorkStealingEmptyJobs)
    ->ArgsProduct({{1, 2, 4}, {16, 1024}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// The baseline: a plain loop running the jobs on the calling thread.
void ImmediateEmptyJobs(benchmark::State& state)
{
    PThreadPool::SetWorkspaceSize(4096);
    PThreadPoolImmediate pool;
    if (pool.initialize() != PE_NO_ERROR)
    {
        state.SkipWithError("the pool did not start");
        return;
    }
    RunBatches(state, pool, uint32_t(state.range(0)),
               [](std::vector<EmptyJob>& jobs)
               {
                   for (EmptyJob& job : jobs)
                   {
                       PThreadPoolJob* base = &job;
                       benchmark::DoNotOptimize(base->execute(nullptr, 0, 0));
                   }
               });
    pool.terminate();
}
BENCHMARK(ImmediateEmptyJobs)->Arg(16)->Arg(1024)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
