// The costs the frame pays for the OS layer: taking a free lock, reading the
// clock, a semaphore hand-off, and starting a thread.
#include <benchmark/benchmark.h>

#include "OS/PlinthMutex.h"
#include "OS/PlinthSemaphore.h"
#include "OS/PlinthThread.h"
#include "OS/PlinthTimer.h"

namespace
{

void OwnerlessLockUncontended(benchmark::State& state)
{
    Plinth::PMutex mutex;
    mutex.initialize();
    for (auto _ : state)
    {
        Plinth::PScopedLock guard(&mutex);
    }
    mutex.terminate();
}
BENCHMARK(OwnerlessLockUncontended);

void RecursiveLockUncontended(benchmark::State& state)
{
    Plinth::PMutex mutex;
    mutex.initialize();
    for (auto _ : state)
    {
        Plinth::PScopedRecursiveLock guard(&mutex);
    }
    mutex.terminate();
}
BENCHMARK(RecursiveLockUncontended);

void TimerRead(benchmark::State& state)
{
    Plinth::PTimer::Initialize();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(Plinth::PTimer::GetAbsoluteTime());
    }
    Plinth::PTimer::Terminate();
}
BENCHMARK(TimerRead);

void SemaphoreSignalThenWait(benchmark::State& state)
{
    Plinth::PSemaphore semaphore;
    semaphore.create(0, 1);
    for (auto _ : state)
    {
        semaphore.signal(1, nullptr);
        semaphore.wait();
    }
}
BENCHMARK(SemaphoreSignalThenWait);

void ThreadCreateAndJoin(benchmark::State& state)
{
    for (auto _ : state)
    {
        Plinth::PThread thread;
        thread.create(Plinth::PThreadCreateInfo([](void*) { return 0u; }));
        uint32_t exitCode = 0;
        thread.join(&exitCode);
    }
}
BENCHMARK(ThreadCreateAndJoin);

}  // namespace
