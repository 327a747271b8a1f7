// The pools' own cost: batches of empty jobs queued, kicked and waited for.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "ThreadPool/PlinthThreadPoolImmediate.h"
#include "ThreadPool/PlinthThreadPoolWorkStealing.h"

namespace
{

using namespace Plinth;

class EmptyJob : public PThreadPoolJob
{
public:
    PResult execute(void*, uint32_t, uint32_t) override { return PE_NO_ERROR; }
};

// Runs one batch of jobCount empty jobs per iteration.
void RunBatches(benchmark::State& state, PThreadPool& pool, uint32_t jobCount)
{
    std::vector<EmptyJob> jobs(jobCount);
    for (auto _ : state)
    {
        for (EmptyJob& job : jobs)
        {
            pool.queueJob(&job);
        }
        pool.kick();
        pool.waitForJob(&jobs.back());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * jobCount);
}

// Arguments: workers, jobs per batch.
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
    RunBatches(state, pool, jobCount);
    pool.terminate();
}
BENCHMARK(WorkStealingEmptyJobs)
    ->ArgsProduct({{1, 2, 4}, {16, 1024}})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

void ImmediateEmptyJobs(benchmark::State& state)
{
    PThreadPool::SetWorkspaceSize(4096);
    PThreadPoolImmediate pool;
    if (pool.initialize() != PE_NO_ERROR)
    {
        state.SkipWithError("the pool did not start");
        return;
    }
    RunBatches(state, pool, uint32_t(state.range(0)));
    pool.terminate();
}
BENCHMARK(ImmediateEmptyJobs)->Arg(16)->Arg(1024)->Unit(benchmark::kMicrosecond);

}  // namespace
