// A whole game frame of a generated world at 1920 x 1080 on the software
// renderer: the layers and the radar updated for a camera sinking through
// the ground, the backgrounds, tiles and radar recorded into the picture,
// the picture copied letterboxed into a 1920 x 1080 window, all played on
// the render thread up to a glFinish. The baseline in the same run clears a
// 1920 x 1080 target of its own and blits it into the window through plain
// GL calls on the render thread, up to a glFinish: the least a frame of the
// game's shape costs. The time per iteration is the cost of one frame;
// baseline_us and ratio compare it with the baseline's.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "bench/support/BenchBaseline.h"
#include "bench/support/BenchPlainFrame.h"
#include "render/render_frame_scene.h"
#include "src/world/world_generator.h"

namespace
{

using OrevaultTest::WorldFrameScene;
using Plinth::PE_NO_ERROR;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

struct Headless
{
    Headless() { setenv("SDL_VIDEODRIVER", "offscreen", 0); }
};
const Headless g_headless;

struct Bench
{
    Bench() : scene(kWidth, kHeight)
    {
        if (!scene.error().empty())
        {
            error = scene.error();
            return;
        }
        world::MarsGenerator generator(&scene.tileMap(), 20261213, 1);
        generator.generate();
        render::RadarPlayers& players = scene.radarPlayers();
        players.miniMapVisible = true;
        players.upgradeLevel = 6;
        players.active = {true, false, false, false};
        plain.create();
        // The first frame compiles the programs and creates the sprites.
        if (frame() != PE_NO_ERROR)
        {
            error = "the first frame failed";
            return;
        }
        valid = true;
    }
    ~Bench() { plain.release(); }

    // One game frame, the camera a few pixels lower each time.
    Plinth::PResult frame()
    {
        const float top = 30000.0f + float(frameCount % 4000) * 7.0f;
        ++frameCount;
        const float cameraX = 1900.0f;
        const float cameraY = -(top + 0.5f * float(kHeight));
        render::RadarPlayers& players = scene.radarPlayers();
        players.x[0] = cameraX;
        players.y[0] = -cameraY;
        Plinth::PResult result = scene.update(cameraX, cameraY, 1.0f / 60.0f);
        if (result == PE_NO_ERROR)
        {
            result = scene.recordPicture();
        }
        if (result == PE_NO_ERROR)
        {
            result = scene.recordCopy(nullptr);
        }
        if (result == PE_NO_ERROR)
        {
            result = scene.sync();
        }
        return result;
    }

    WorldFrameScene scene;
    PlinthBench::PlainFrame plain;
    uint32_t frameCount = 0;
    std::string error;
    bool valid = false;
};

Bench& GetBench()
{
    static Bench s_bench;
    return s_bench;
}

void GameFrameAt1080p(benchmark::State& state)
{
    Bench& bench = GetBench();
    if (!bench.valid)
    {
        state.SkipWithError(bench.error.c_str());
        return;
    }
    Plinth::PResult result = PE_NO_ERROR;
    PlinthBench::RunBesideBaseline(
        state, [&bench] { bench.plain.clearAndBlit(); },
        [&bench, &result]
        {
            if (result == PE_NO_ERROR)
            {
                result = bench.frame();
            }
        });
    if (result != PE_NO_ERROR)
    {
        state.SkipWithError("a frame failed");
    }
    state.SetLabel("time per frame");
}
BENCHMARK(GameFrameAt1080p)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
