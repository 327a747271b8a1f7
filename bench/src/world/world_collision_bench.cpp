// Circle sweeps per second through a generated world: short moves from open
// cells, as vehicles make them, with the pools as a new game leaves them and
// with every pool full; beside a plain loop over the tile cells each move
// covers.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "PlinthPrint.h"
#include "bench/support/BenchBaseline.h"
#include "src/world/world_collision_system.h"
#include "src/world/world_generator.h"

namespace
{

using world::CollisionQuery;
using world::CollisionSystem;

class SilentSink : public Plinth::PTTYCallback
{
public:
    void output(int, const char*) override {}
};

struct Move
{
    float x0;
    float y0;
    float dx;
    float dy;
    float radius;
};

std::unique_ptr<world::TileMap> generateWorld()
{
    auto map = std::make_unique<world::TileMap>();
    map->reset();
    SilentSink sink;
    Plinth::PTTYCallback* const previous = Plinth::GetTTYCallback();
    Plinth::GetTTYCallback() = &sink;
    world::MarsGenerator generator(map.get(), 20240601, 1);
    generator.generate();
    Plinth::GetTTYCallback() = previous;
    return map;
}

// Moves of up to 30 pixels each way from whole pixels inside open cells.
std::vector<Move> makeMoves(const world::TileMap& map, size_t count)
{
    std::mt19937 random(3);
    std::uniform_int_distribution<uint32_t> column(1, world::kTileMapColumns - 2);
    std::uniform_int_distribution<uint32_t> row(1, world::kTileMapRows - 2);
    std::uniform_int_distribution<int32_t> inCell(0, 99);
    std::uniform_int_distribution<int32_t> step(-30, 30);
    std::vector<Move> moves;
    while (moves.size() < count)
    {
        const uint32_t cx = column(random);
        const uint32_t cy = row(random);
        const int32_t dx = step(random);
        const int32_t dy = step(random);
        if (!world::isOpenTile(map.at(cx, cy).tileType) || (dx == 0 && dy == 0))
        {
            continue;
        }
        moves.push_back({static_cast<float>(cx * 100 + inCell(random)),
                         static_cast<float>(cy * 100 + inCell(random)), static_cast<float>(dx),
                         static_cast<float>(dy), 35.0f});
    }
    return moves;
}

// Fills every pool: objects are circles, hulls and compounds of both spread
// over the world; the fixed pools get circles, segments and ground planes.
struct FullPools
{
    world::CollisionShapeCircle circle{40.0f, 5, 0.5f};
    world::CollisionShapeConvexHull hull;
    world::CollisionShapeCompound compound;

    FullPools()
    {
        hull.reset(6, 0.5f);
        const int corners = 8;
        for (int i = 0; i < corners; ++i)
        {
            const float angle = static_cast<float>(i) * 6.2831853f / static_cast<float>(corners);
            hull.addVertex(60.0f * std::cos(angle), -60.0f * std::sin(angle));
        }
        hull.finalize();
        compound.addChild(&circle, -50.0f, 0.0f);
        compound.addChild(&hull, 50.0f, 0.0f);

        std::mt19937 random(4);
        std::uniform_real_distribution<float> x(100.0f, 3700.0f);
        std::uniform_real_distribution<float> y(100.0f, 150100.0f);
        CollisionSystem& system = CollisionSystem::instance();
        const world::CollisionShapeBase* shapes[] = {&circle, &hull, &compound};
        for (int i = 0; system.addObject(shapes[i % 3], x(random), y(random)) >= 0; ++i)
        {
        }
        while (system.addCircle(x(random), y(random), 50.0f, 4, 0.9f) >= 0)
        {
        }
        while (system.addSegment(x(random), y(random), -200.0f, 0.0f, 4, 0.5f) >= 0)
        {
        }
        while (system.addGroundPlane(y(random), 2, 0.2f) >= 0)
        {
        }
    }
};

// Sweeps per timed part, so that the clock reads do not weigh.
constexpr uint32_t kSweepsPerPart = 64;

// The baseline: a plain loop over the tile cells that a move's box (its start
// and end widened by the radius) covers, counting the solid ones; the least
// a sweep must read of the world.
uint32_t countSolidCells(const world::TileMap& map, const Move& move)
{
    const float left = std::min(move.x0, move.x0 + move.dx) - move.radius;
    const float right = std::max(move.x0, move.x0 + move.dx) + move.radius;
    const float top = std::min(move.y0, move.y0 + move.dy) - move.radius;
    const float bottom = std::max(move.y0, move.y0 + move.dy) + move.radius;
    const auto cell = [](float pixels, uint32_t last)
    { return std::min(static_cast<uint32_t>(std::max(pixels, 0.0f)) / 100u, last); };
    uint32_t solid = 0;
    for (uint32_t y = cell(top, world::kTileMapRows - 1);
         y <= cell(bottom, world::kTileMapRows - 1); ++y)
    {
        for (uint32_t x = cell(left, world::kTileMapColumns - 1);
             x <= cell(right, world::kTileMapColumns - 1); ++x)
        {
            solid += world::isOpenTile(map.at(x, y).tileType) ? 0u : 1u;
        }
    }
    return solid;
}

// Sweeps the moves in turn through the system over a generated world, with the
// pools as a new game leaves them or, with fullPools, every pool full.
void sweepMoves(benchmark::State& state, bool fullPools)
{
    const auto map = generateWorld();
    const std::vector<Move> moves = makeMoves(*map, 4096);
    CollisionSystem& system = CollisionSystem::instance();
    system.initialize();
    system.setTileMap(map.get());
    std::optional<FullPools> pools;
    if (fullPools)
    {
        pools.emplace();
    }
    size_t next = 0;
    size_t baselineNext = 0;
    PlinthBench::RunBesideBaseline(
        state,
        [&]
        {
            for (uint32_t i = 0; i < kSweepsPerPart; ++i)
            {
                const Move& move = moves[baselineNext];
                baselineNext = baselineNext + 1 == moves.size() ? 0 : baselineNext + 1;
                benchmark::DoNotOptimize(countSolidCells(*map, move));
            }
        },
        [&]
        {
            for (uint32_t i = 0; i < kSweepsPerPart; ++i)
            {
                const Move& move = moves[next];
                next = next + 1 == moves.size() ? 0 : next + 1;
                CollisionQuery query(move.x0, move.y0, move.dx, move.dy, move.dx, move.dy,
                                     move.radius);
                system.sweep(query, false);
                benchmark::DoNotOptimize(query.px);
            }
        });
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSweepsPerPart);
    state.SetLabel("sweeps");
    system.initialize();
    system.setTileMap(nullptr);
}

void SweepCircleEmptyPools(benchmark::State& state)
{
    sweepMoves(state, false);
}
BENCHMARK(SweepCircleEmptyPools)->UseManualTime();

void SweepCircleFullPools(benchmark::State& state)
{
    sweepMoves(state, true);
}
BENCHMARK(SweepCircleFullPools)->UseManualTime();

}  // namespace
