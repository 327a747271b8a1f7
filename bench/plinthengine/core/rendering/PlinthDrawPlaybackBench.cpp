// 10,000 indexed draws of one small textured quad, each with its own segment
// parameters (scale and streams), played by the render thread from a
// recorded list, against the same draws issued straight through GL on the
// render thread in the same run. Items per second are draws per second.
#define GL_GLEXT_PROTOTYPES
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "Geometry/gl/PlinthDrawPlaybackGL.h"
#include "PlinthPrint.h"
#include "platform/cgkit/CgkitRuntime.h"
#include "rendering/PlinthRenderThread.h"
#include "rendering/gl/PlinthRenderInterfaceGL.h"
#include "tests/plinthengine/core/Geometry/DrawGLTestScene.h"

using namespace Plinth::PRendering;
using PlinthTest::DrawGLTestScene;

namespace
{

constexpr uint32_t kDraws = 10000;

struct Headless
{
    Headless() { setenv("SDL_VIDEODRIVER", "offscreen", 0); }
};
const Headless g_headless;

float ScaleOf(uint32_t draw)
{
    return 0.05f + 0.01f * float(draw % 16);
}

// What the direct draws need of the compiled programs and the blocks.
struct DirectDraws
{
    CGprogram m_vertex = nullptr;
    CGprogram m_fragment = nullptr;
    CGparameter m_diffuse = nullptr;
    CGparameter m_tint = nullptr;
    GLuint m_vertexProgram = 0;
    GLint m_scaleLocation = -1;
    GLuint m_positionAttribute = 0;
    GLuint m_texCoordAttribute = 0;
    GLuint m_vertexBuffer = 0;
    GLuint m_indexBuffer = 0;
    GLuint m_texture = 0;
};

void DrawDirectly(PRenderCallArguments* arguments);

struct Bench
{
    Bench()
    {
        PRenderThread::getInstance().initialize();
        PRenderThread::setDrawPlayback(&GetDrawPlaybackGL());
        m_scene = new DrawGLTestScene;
        m_draws.reserve(kDraws);
        for (uint32_t i = 0; i < kDraws; ++i)
        {
            m_draws.push_back(m_scene->quadDraw(
                m_scene->triangles(), m_scene->segmentBuffer(ScaleOf(i)), &m_scene->indices(), 6));
        }
        // The first play compiles the programs; the direct draws use them.
        m_scene->play({m_draws[0]});
        DirectDraws& direct = m_direct;
        direct.m_vertex = m_scene->vertexProgram().m_binding.getProgram();
        direct.m_fragment = m_scene->fragmentProgram().m_binding.getProgram();
        direct.m_diffuse = cgGetNamedParameter(direct.m_fragment, "diffuse");
        direct.m_tint = cgGetNamedParameter(direct.m_fragment, "tint");
        CGparameter scale = cgGetNamedParameter(direct.m_vertex, "scale");
        direct.m_vertexProgram = direct.m_vertex->glProgram;
        direct.m_scaleLocation = scale->location;
        direct.m_positionAttribute = GLuint(
            cgGetParameterResourceIndex(cgGetNamedParameter(direct.m_vertex, "IN.position")));
        direct.m_texCoordAttribute =
            GLuint(cgGetParameterResourceIndex(cgGetNamedParameter(direct.m_vertex, "IN.uv")));
        direct.m_vertexBuffer = m_scene->quad().getGLBuffer(0);
        direct.m_indexBuffer = m_scene->indices().getGLBuffer(0);
        direct.m_texture = m_scene->texture().getGLName(0);
        // Both forms run once untimed, so that neither pays for the driver
        // building its shader variants.
        m_scene->play(m_draws);
        PRenderCommand call = {};
        PCallCommand::encode(call, &DrawDirectly, &m_direct);
        m_scene->play({call});
    }

    ~Bench()
    {
        delete m_scene;
        PRenderThread::getInstance().terminate();
        PRenderThread::setDrawPlayback(nullptr);
    }

    DrawGLTestScene* m_scene = nullptr;
    std::vector<PRenderCommand> m_draws;
    DirectDraws m_direct;
};

Bench& GetBench()
{
    // Built after the render thread's instance, so ended before it.
    static Bench s_bench;
    return s_bench;
}

void DrawDirectly(PRenderCallArguments* arguments)
{
    const DirectDraws& direct = *reinterpret_cast<const DirectDraws*>(arguments->m_user);
    cgGLEnableProfile(CG_PROFILE_ARBVP1);
    cgGLEnableProfile(CG_PROFILE_ARBFP1);
    cgGLBindProgram(direct.m_vertex);
    cgGLBindProgram(direct.m_fragment);
    cgGLSetTextureParameter(direct.m_diffuse, direct.m_texture);
    cgGLEnableTextureParameter(direct.m_diffuse);
    const float white[4] = {1, 1, 1, 1};
    cgGLSetParameter4fv(direct.m_tint, white);
    cgUpdateProgramParameters(direct.m_fragment);
    // Each buffer is bound once, as the render interface's binding cache does.
    glBindBuffer(GL_ARRAY_BUFFER, direct.m_vertexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, direct.m_indexBuffer);
    for (uint32_t i = 0; i < kDraws; ++i)
    {
        const float scale[4] = {ScaleOf(i), ScaleOf(i), 1, 1};
        glProgramUniform4fv(direct.m_vertexProgram, direct.m_scaleLocation, 1, scale);
        glVertexAttribPointer(direct.m_positionAttribute, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
        glEnableVertexAttribArray(direct.m_positionAttribute);
        glVertexAttribPointer(direct.m_texCoordAttribute, 2, GL_FLOAT, GL_FALSE, 16,
                              reinterpret_cast<const void*>(8));
        glEnableVertexAttribArray(direct.m_texCoordAttribute);
        glDrawRangeElements(GL_TRIANGLES, 0, 3, 6, GL_UNSIGNED_SHORT, nullptr);
    }
    glDisableVertexAttribArray(direct.m_positionAttribute);
    glDisableVertexAttribArray(direct.m_texCoordAttribute);
    cgGLDisableTextureParameter(direct.m_diffuse);
    cgGLUnbindProgram(CG_PROFILE_ARBVP1);
    cgGLUnbindProgram(CG_PROFILE_ARBFP1);
    cgGLDisableProfile(CG_PROFILE_ARBVP1);
    cgGLDisableProfile(CG_PROFILE_ARBFP1);
    // The render interface's binding cache must stay true for playback.
    glBindBuffer(GL_ARRAY_BUFFER, arguments->m_renderInterface->getBoundVertexBuffer());
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, arguments->m_renderInterface->getBoundIndexBuffer());
    glFinish();
}

void FinishGL(PRenderCallArguments*)
{
    glFinish();
}

// Plays the list once per iteration and returns the draws per second over
// the whole run.
double PlayEachIteration(benchmark::State& state, std::vector<PRenderCommand>& list)
{
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        PRenderThread::getInstance().submit(list.data(), list.data() + list.size(), nullptr);
        PRenderThread::getInstance().sync();
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    state.SetItemsProcessed(int64_t(state.iterations()) * kDraws);
    return double(state.iterations()) * kDraws / seconds.count();
}

// The direct draws run first; the played draws report their rate against it.
double g_directDrawsPerSecond = 0.0;

void BM_DrawStraightThroughGL(benchmark::State& state)
{
    Bench& bench = GetBench();
    std::vector<PRenderCommand> list(1);
    PCallCommand::encode(list[0], &DrawDirectly, &bench.m_direct);
    g_directDrawsPerSecond = PlayEachIteration(state, list);
}
BENCHMARK(BM_DrawStraightThroughGL)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlayDrawRecords(benchmark::State& state)
{
    Bench& bench = GetBench();
    std::vector<PRenderCommand> list = bench.m_draws;
    PRenderCommand finish = {};
    PCallCommand::encode(finish, &FinishGL, nullptr);
    list.push_back(finish);
    const double drawsPerSecond = PlayEachIteration(state, list);
    if (g_directDrawsPerSecond > 0.0)
    {
        state.counters["vs_direct_gl"] = drawsPerSecond / g_directDrawsPerSecond;
    }
}
BENCHMARK(BM_PlayDrawRecords)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
