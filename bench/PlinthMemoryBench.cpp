#include <benchmark/benchmark.h>

#include <cstdlib>

#include "PlinthMemory.h"

static void EngineAllocateFree(benchmark::State& state)
{
    const size_t size = size_t(state.range(0));
    for (auto _ : state)
    {
        void* block = Plinth::Allocate(size);
        benchmark::DoNotOptimize(block);
        Plinth::Free(block);
    }
}
BENCHMARK(EngineAllocateFree)->Arg(16)->Arg(256)->Arg(4096);

static void MallocFree(benchmark::State& state)
{
    const size_t size = size_t(state.range(0));
    for (auto _ : state)
    {
        void* block = std::malloc(size);
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
}
BENCHMARK(MallocFree)->Arg(16)->Arg(256)->Arg(4096);
