// The engine's allocation against malloc and free of the same sizes.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "PlinthMemory.h"
#include "bench/support/BenchBaseline.h"

namespace
{

// Blocks per timed part, so that the clock reads do not weigh.
constexpr int kBlocks = 1000;

void EngineAllocateFree(benchmark::State& state)
{
    const size_t size = size_t(state.range(0));
    PlinthBench::RunBesideBaseline(
        state,
        [&]
        {
            for (int i = 0; i < kBlocks; ++i)
            {
                void* block = std::malloc(size);
                benchmark::DoNotOptimize(block);
                std::free(block);
            }
        },
        [&]
        {
            for (int i = 0; i < kBlocks; ++i)
            {
                void* block = Plinth::Allocate(size);
                benchmark::DoNotOptimize(block);
                Plinth::Free(block);
            }
        });
    state.SetItemsProcessed(int64_t(state.iterations()) * kBlocks);
}
BENCHMARK(EngineAllocateFree)->Arg(16)->Arg(256)->Arg(4096)->UseManualTime();

}  // namespace
