// The costs the frame pays for the OS layer: taking a free lock, reading the
// clock, a semaphore hand-off, and starting a thread; each beside the
// standard library doing the same (std::mutex, std::recursive_mutex,
// std::chrono::steady_clock, std::counting_semaphore, std::thread).
#include <benchmark/benchmark.h>

#include <chrono>
#include <mutex>
#include <semaphore>
#include <thread>

#include "OS/PlinthMutex.h"
#include "OS/PlinthSemaphore.h"
#include "OS/PlinthThread.h"
#include "OS/PlinthTimer.h"
#include "bench/support/BenchBaseline.h"

namespace
{

// Operations per timed part, so that the clock reads do not weigh.
constexpr int kRepeats = 1000;

// Runs the operation kRepeats times; the items-processed counters below divide the reported time
// by 1000 operations per part.
template <class Operation>
void Repeat(Operation&& operation)
{
    for (int i = 0; i < kRepeats; ++i)
    {
        operation();
    }
}

void OwnerlessLockUncontended(benchmark::State& state)
{
    Plinth::PMutex mutex;
    // The engine mutex is initialised before the first lock and terminated only after every timed
    // part.
    mutex.initialize();
    std::mutex standard;
    PlinthBench::RunBesideBaseline(
        state, [&] { Repeat([&] { std::lock_guard<std::mutex> guard(standard); }); },
        [&] { Repeat([&] { Plinth::PScopedLock guard(&mutex); }); });
    mutex.terminate();
    state.SetItemsProcessed(int64_t(state.iterations()) * kRepeats);
}
BENCHMARK(OwnerlessLockUncontended)->UseManualTime();

void RecursiveLockUncontended(benchmark::State& state)
{
    Plinth::PMutex mutex;
    mutex.initialize();
    std::recursive_mutex standard;
    PlinthBench::RunBesideBaseline(
        state, [&] { Repeat([&] { std::lock_guard<std::recursive_mutex> guard(standard); }); },
        [&] { Repeat([&] { Plinth::PScopedRecursiveLock guard(&mutex); }); });
    mutex.terminate();
    state.SetItemsProcessed(int64_t(state.iterations()) * kRepeats);
}
BENCHMARK(RecursiveLockUncontended)->UseManualTime();

void TimerRead(benchmark::State& state)
{
    // The timer is initialised before any read and terminated after all of them.
    Plinth::PTimer::Initialize();
    PlinthBench::RunBesideBaseline(
        state, [&] { Repeat([] { benchmark::DoNotOptimize(std::chrono::steady_clock::now()); }); },
        [&] { Repeat([] { benchmark::DoNotOptimize(Plinth::PTimer::GetAbsoluteTime()); }); });
    Plinth::PTimer::Terminate();
    state.SetItemsProcessed(int64_t(state.iterations()) * kRepeats);
}
BENCHMARK(TimerRead)->UseManualTime();

void SemaphoreSignalThenWait(benchmark::State& state)
{
    Plinth::PSemaphore semaphore;
    // Starting at 0 with a maximum of 1 matches the standard semaphore below; signalling and then
    // waiting on the same thread moves the count 0 to 1 to 0, so the wait never blocks.
    semaphore.create(0, 1);
    std::counting_semaphore<1> standard(0);
    PlinthBench::RunBesideBaseline(
        state,
        [&]
        {
            Repeat(
                [&]
                {
                    standard.release();
                    standard.acquire();
                });
        },
        [&]
        {
            Repeat(
                [&]
                {
                    semaphore.signal(1, nullptr);
                    semaphore.wait();
                });
        });
    state.SetItemsProcessed(int64_t(state.iterations()) * kRepeats);
}
BENCHMARK(SemaphoreSignalThenWait)->UseManualTime();

// One thread with an empty body is started and joined per timed part, so no item count is set.
void ThreadCreateAndJoin(benchmark::State& state)
{
    PlinthBench::RunBesideBaseline(
        state,
        []
        {
            std::thread thread([] {});
            thread.join();
        },
        []
        {
            Plinth::PThread thread;
            thread.create(Plinth::PThreadCreateInfo([](void*) { return 0u; }));
            uint32_t exitCode = 0;
            thread.join(&exitCode);
        });
}
BENCHMARK(ThreadCreateAndJoin)->UseManualTime();

}  // namespace
