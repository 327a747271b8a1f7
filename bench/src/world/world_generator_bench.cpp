// Time to generate one whole world, from the generator's construction to its
// mineral count, as the start-game function does it, with the game's print
// settings: the default sink, which takes every level and writes to stderr
// (here pointed at /dev/null, as a run with its output redirected); the
// generator hands it the world's progress lines as one batch. The baseline
// draws as many words from Boost's Mersenne twister as the world takes.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <boost/random/mersenne_twister.hpp>
#include <cstdio>
#include <memory>

#include "PlinthPrint.h"
#include "bench/support/BenchBaseline.h"
#include "src/world/world_generator.h"

namespace
{

// Draws the engine's words and counts them.
class CountingWords : public world::RandomWordSource
{
public:
    explicit CountingWords(uint32_t seed) : m_engine(seed) {}
    uint32_t nextWord() override
    {
        ++m_count;
        return m_engine();
    }
    uint64_t m_count = 0;

private:
    boost::random::mt19937 m_engine;
};

// Points stderr at /dev/null while it lives.
class QuietStandardError
{
public:
    QuietStandardError()
    {
        std::fflush(stderr);
        m_saved = ::dup(2);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0)
        {
            ::dup2(null, 2);
            ::close(null);
        }
    }
    ~QuietStandardError()
    {
        std::fflush(stderr);
        if (m_saved >= 0)
        {
            ::dup2(m_saved, 2);
            ::close(m_saved);
        }
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    int m_saved = -1;
};

// A sink that takes warnings and errors only: the generator's progress lines
// (level 2) are then neither formatted nor written.
class WarningsAndErrorsSink : public Plinth::PTTYCallback
{
public:
    bool printsLevel(int level) const override
    {
        return level == Plinth::PRINT_WARNING || level >= Plinth::PRINT_ERROR;
    }
};

void GenerateWorlds(benchmark::State& state, Plinth::PTTYCallback& sink)
{
    auto map = std::make_unique<world::TileMap>();
    map->reset();
    Plinth::PTTYCallback* const previous = Plinth::GetTTYCallback();
    Plinth::GetTTYCallback() = &sink;
    QuietStandardError quiet;
    uint32_t seed = 1;
    uint64_t words = 0;
    uint32_t minerals = 0;
    PlinthBench::RunBesideBaseline(
        state,
        [&](bool baselineNext)
        {
            if (!baselineNext)
            {
                return;
            }
            // The words this seed's world takes, counted untimed.
            map->reset();
            world::MarsGenerator counting(map.get(), seed, 1);
            CountingWords source(seed);
            counting.random().setWordSource(&source);
            counting.generate();
            counting.random().setWordSource(nullptr);
            words = source.m_count;
        },
        [&]
        {
            boost::random::mt19937 engine(seed);
            uint32_t mixed = 0;
            for (uint64_t i = 0; i < words; ++i)
            {
                mixed ^= engine();
            }
            benchmark::DoNotOptimize(mixed);
        },
        [&]
        {
            world::MarsGenerator generator(map.get(), seed, 1);
            generator.generate();
            minerals += generator.countMinerals();
            ++seed;
        });
    benchmark::DoNotOptimize(minerals);
    Plinth::GetTTYCallback() = previous;
    state.SetLabel("time per world");
}

// The game's settings: it installs no sink of its own.
void GenerateWorld(benchmark::State& state)
{
    GenerateWorlds(state, Plinth::GetDefaultTTYCallback());
}
BENCHMARK(GenerateWorld)->UseManualTime()->Unit(benchmark::kMicrosecond);

void GenerateWorldWithoutProgressLines(benchmark::State& state)
{
    WarningsAndErrorsSink sink;
    GenerateWorlds(state, sink);
}
BENCHMARK(GenerateWorldWithoutProgressLines)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
