// A whole game frame of a generated world at 1920 x 1080 on the software
// renderer: the layers and the radar updated for a camera sinking through
// the ground, the backgrounds, tiles and radar recorded into the picture,
// the picture copied letterboxed into a 1920 x 1080 window, all played on
// the render thread up to a glFinish. The baseline in the same run clears a
// 1920 x 1080 target of its own and blits it into the window through plain
// GL calls on the render thread, up to a glFinish: the least a frame of the
// game's shape costs. The time per iteration is the cost of one frame;
// baseline_us and ratio compare it with the baseline's.
#define GL_GLEXT_PROTOTYPES
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdlib>
#include <string>

#include "bench/support/BenchBaseline.h"
#include "render/render_frame_scene.h"
#include "rendering/PlinthRenderCommand.h"
#include "rendering/PlinthRenderThread.h"
#include "src/world/world_generator.h"

namespace
{

using OrevaultTest::WorldFrameScene;
using Plinth::PE_NO_ERROR;
using Plinth::PRendering::PRenderCallArguments;
using Plinth::PRendering::PRenderCallFunction;
using Plinth::PRendering::PRenderCommand;
using Plinth::PRendering::PRenderThread;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

struct Headless
{
    Headless() { setenv("SDL_VIDEODRIVER", "offscreen", 0); }
};
const Headless g_headless;

// The baseline's target: a colour renderbuffer on a frame buffer of its own.
struct PlainTarget
{
    GLuint frameBuffer = 0;
    GLuint colour = 0;
};

void CreatePlainTarget(PRenderCallArguments* arguments)
{
    PlainTarget& target = *reinterpret_cast<PlainTarget*>(arguments->m_user);
    glGenFramebuffers(1, &target.frameBuffer);
    glGenRenderbuffers(1, &target.colour);
    glBindRenderbuffer(GL_RENDERBUFFER, target.colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kWidth, kHeight);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, target.frameBuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, target.colour);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void ReleasePlainTarget(PRenderCallArguments* arguments)
{
    PlainTarget& target = *reinterpret_cast<PlainTarget*>(arguments->m_user);
    glDeleteFramebuffers(1, &target.frameBuffer);
    glDeleteRenderbuffers(1, &target.colour);
    target = PlainTarget{};
}

void ClearAndBlit(PRenderCallArguments* arguments)
{
    const PlainTarget& target = *reinterpret_cast<const PlainTarget*>(arguments->m_user);
    // The render interface's scissor and colour mask are put back
    // afterwards; both would limit the clear and the blit.
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    GLboolean mask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBindFramebuffer(GL_FRAMEBUFFER, target.frameBuffer);
    glClearColor(0.447f, 0.478f, 0.431f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target.frameBuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, kWidth, kHeight, 0, 0, kWidth, kHeight, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glColorMask(mask[0], mask[1], mask[2], mask[3]);
    if (scissor)
    {
        glEnable(GL_SCISSOR_TEST);
    }
    glFinish();
}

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
        call(&CreatePlainTarget);
        // The first frame compiles the programs and creates the sprites.
        if (frame() != PE_NO_ERROR)
        {
            error = "the first frame failed";
            return;
        }
        valid = true;
    }
    ~Bench()
    {
        if (plain.frameBuffer != 0)
        {
            call(&ReleasePlainTarget);
        }
    }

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

    // Plays one call of function with the baseline's target on the render
    // thread.
    void call(PRenderCallFunction function)
    {
        PRenderCommand command = {};
        command.setID(Plinth::PRendering::RENDERCOMMAND_CALL);
        command.setPointerArgument(1, reinterpret_cast<const void*>(function));
        command.setPointerArgument(2, &plain);
        PRenderThread::getInstance().submit(&command, &command + 1, nullptr);
        PRenderThread::getInstance().sync();
    }

    WorldFrameScene scene;
    PlainTarget plain;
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
        state, [&bench] { bench.call(&ClearAndBlit); },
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
