// Time to generate one whole world, from the generator's construction to its
// mineral count, as the start-game function does it.

#include <benchmark/benchmark.h>

#include <memory>

#include "PlinthPrint.h"
#include "src/world/world_generator.h"

namespace
{

// Drops the generator's progress lines, which would otherwise be timed too.
class SilentSink : public Plinth::PTTYCallback
{
public:
    void output(int, const char*) override {}
};

void GenerateWorld(benchmark::State& state)
{
    auto map = std::make_unique<world::TileMap>();
    map->reset();
    SilentSink sink;
    Plinth::PTTYCallback* const previous = Plinth::GetTTYCallback();
    Plinth::GetTTYCallback() = &sink;
    uint32_t seed = 1;
    for (auto _ : state)
    {
        world::MarsGenerator generator(map.get(), seed++, 1);
        generator.generate();
        benchmark::DoNotOptimize(generator.countMinerals());
    }
    Plinth::GetTTYCallback() = previous;
    state.SetLabel("time per world");
}
BENCHMARK(GenerateWorld)->Unit(benchmark::kMicrosecond);

}  // namespace
