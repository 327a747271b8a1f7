// Frames of 1,000, 10,000 and 100,000 sprites: each frame maps and unmaps a
// sprite collection (streaming every record into its instance buffer),
// records its draw through the renderer and plays it on the render thread,
// up to a glFinish. The baseline in the same run draws the same quads with
// the same compiled programs by one plain GL instanced draw, uploading the
// same records first. Items per second are sprites per second; the time per
// iteration is the cost of a frame; vs_plain_gl is the frame rate against
// the baseline's.
#define GL_GLEXT_PROTOTYPES
#include <benchmark/benchmark.h>

#include <Cg/cgGL.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <chrono>
#include <cstdlib>
#include <map>

#include "Geometry/PlinthMesh.h"
#include "SpriteTestScene.h"
#include "platform/cgkit/CgkitRuntime.h"
#include "rendering/PlinthRenderThread.h"
#include "rendering/gl/PlinthRenderInterfaceGL.h"
#include "rendering/gl/PlinthShaderProgramGL.h"

using namespace Plinth;
using namespace Plinth::PRendering;
using Plinth::PSprite::PSpriteAttributes;
using Plinth::PSprite::PSpriteCollection;
using PlinthTest::SpriteTestScene;

namespace
{

constexpr int kWindowSize = 256;

struct Headless
{
    Headless() { setenv("SDL_VIDEODRIVER", "offscreen", 0); }
};
const Headless g_headless;

// What the plain draw needs: the scene's compiled programs, buffers and
// atlas, and the records to upload.
struct PlainDraw
{
    CGprogram m_vertex = nullptr;
    CGprogram m_fragment = nullptr;
    CGparameter m_model = nullptr;
    CGparameter m_atlas = nullptr;
    GLuint m_attributes[4] = {};
    GLuint m_quadBuffer = 0;
    GLuint m_indexBuffer = 0;
    GLuint m_texture = 0;
    // The collection's sampler, so that both draws filter alike.
    GLuint m_sampler = 0;
    GLuint m_instanceBuffer = 0;
    float m_model4x4[16] = {};
    const PSpriteAttributes* m_records = nullptr;
    uint32_t m_count = 0;
};

void DrawPlain(PRenderCallArguments* arguments)
{
    PlainDraw& draw = *reinterpret_cast<PlainDraw*>(arguments->m_user);
    glViewport(0, 0, kWindowSize, kWindowSize);
    // The sprite pass draws without depth test or blending; the render
    // interface's cached state is put back afterwards.
    const GLboolean depthTest = glIsEnabled(GL_DEPTH_TEST);
    const GLboolean blend = glIsEnabled(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glClearColor(0.25f, 0.125f, 0.0625f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (draw.m_instanceBuffer == 0)
    {
        glGenBuffers(1, &draw.m_instanceBuffer);
    }
    // The same copy of every record that the collection's unmap makes.
    glBindBuffer(GL_ARRAY_BUFFER, draw.m_instanceBuffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(draw.m_count * sizeof(PSpriteAttributes)),
                 draw.m_records, GL_STREAM_DRAW);
    cgGLEnableProfile(CG_PROFILE_ARBVP1);
    cgGLEnableProfile(CG_PROFILE_ARBFP1);
    cgGLBindProgram(draw.m_vertex);
    cgGLBindProgram(draw.m_fragment);
    cgGLSetMatrixParameterfc(draw.m_model, draw.m_model4x4);
    cgUpdateProgramParameters(draw.m_vertex);
    cgGLSetTextureParameter(draw.m_atlas, draw.m_texture);
    cgGLEnableTextureParameter(draw.m_atlas);
    const GLuint unit = GLuint(draw.m_atlas->info.unit);
    glBindSampler(unit, draw.m_sampler);
    for (uint32_t i = 1; i < 4; ++i)
    {
        glVertexAttribPointer(draw.m_attributes[i], 4, GL_FLOAT, GL_FALSE,
                              GLsizei(sizeof(PSpriteAttributes)),
                              reinterpret_cast<const void*>(uintptr_t(16 * (i - 1))));
        glVertexAttribDivisor(draw.m_attributes[i], 1);
        glEnableVertexAttribArray(draw.m_attributes[i]);
    }
    glBindBuffer(GL_ARRAY_BUFFER, draw.m_quadBuffer);
    glVertexAttribPointer(draw.m_attributes[0], 2, GL_FLOAT, GL_FALSE, 8, nullptr);
    glEnableVertexAttribArray(draw.m_attributes[0]);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, draw.m_indexBuffer);
    glDrawElementsInstanced(GL_TRIANGLE_STRIP, 4, GL_UNSIGNED_SHORT, nullptr,
                            GLsizei(draw.m_count));
    for (GLuint attribute : draw.m_attributes)
    {
        glVertexAttribDivisor(attribute, 0);
        glDisableVertexAttribArray(attribute);
    }
    glBindSampler(unit, 0);
    cgGLDisableTextureParameter(draw.m_atlas);
    cgGLUnbindProgram(CG_PROFILE_ARBVP1);
    cgGLUnbindProgram(CG_PROFILE_ARBFP1);
    cgGLDisableProfile(CG_PROFILE_ARBVP1);
    cgGLDisableProfile(CG_PROFILE_ARBFP1);
    // The render interface's binding cache must stay true for playback.
    glBindBuffer(GL_ARRAY_BUFFER, arguments->m_renderInterface->getBoundVertexBuffer());
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, arguments->m_renderInterface->getBoundIndexBuffer());
    if (depthTest)
    {
        glEnable(GL_DEPTH_TEST);
    }
    if (blend)
    {
        glEnable(GL_BLEND);
    }
    glFinish();
}

void ReleasePlain(PRenderCallArguments* arguments)
{
    PlainDraw& draw = *reinterpret_cast<PlainDraw*>(arguments->m_user);
    glDeleteBuffers(1, &draw.m_instanceBuffer);
    draw.m_instanceBuffer = 0;
}

// Small sprites over the window, pictures and turns from a fixed sequence.
void Fill(PSpriteCollection& collection, uint32_t count)
{
    uint32_t state = 2027;
    auto next = [&state]
    {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1u << 24);
    };
    collection.map();
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t id = 0;
        collection.addSprite(&id);
        const PlinthTest::SpritePicture picture = SpriteTestScene::Picture(uint32_t(next() * 16));
        collection.setPosition(id, next() * kWindowSize, next() * kWindowSize);
        collection.setSpriteSize(id, 3 + next() * 9, 3 + next() * 9);
        collection.setRotation(id, next() * 6.2831853f);
        collection.setDepth(id, next() * 200 - 100);
        collection.setSpriteTextureOriginNormalized(id, picture.u, picture.v);
        collection.setSpriteTextureSizeNormalized(id, picture.width, picture.height);
    }
    collection.unmap();
}

struct Bench
{
    Bench() : m_scene(kWindowSize, kWindowSize)
    {
        if (!m_scene.isValid())
        {
            return;
        }
        for (const uint32_t count : {1000u, 10000u, 100000u})
        {
            PSpriteCollection* collection = m_scene.makeCollection(count, false);
            if (collection == nullptr)
            {
                return;
            }
            Fill(*collection, count);
            m_collections[count] = collection;
        }
        // The first frame compiles the programs; the plain draw uses them.
        m_scene.drawFrame({m_collections[1000]});
        m_plain.m_vertex = m_scene.vertexProgram().m_binding.getProgram();
        m_plain.m_fragment = m_scene.fragmentProgram().m_binding.getProgram();
        m_plain.m_model = cgGetNamedParameter(m_plain.m_vertex, "model");
        m_plain.m_atlas = cgGetNamedParameter(m_plain.m_fragment, "atlas");
        const char* names[4] = {"corner", "placement", "picture", "size"};
        for (uint32_t i = 0; i < 4; ++i)
        {
            m_plain.m_attributes[i] = GLuint(
                cgGetParameterResourceIndex(cgGetNamedParameter(m_plain.m_vertex, names[i])));
        }
        PGeometry::PMeshSegment& quad = m_scene.quad().m_meshSegments[0];
        m_plain.m_quadBuffer = quad.m_vertexData[0].getGLBuffer(0);
        m_plain.m_indexBuffer = quad.m_indexData.getGLBuffer(0);
        m_plain.m_texture = m_scene.atlas().getGLName(0);
        m_plain.m_sampler = m_collections[1000]->m_samplerState.getGLName();
        const Vectormath::Scalar::Aos::Matrix4 model = m_scene.placement().getMatrix().getMatrix4();
        for (int column = 0; column < 4; ++column)
        {
            for (int row = 0; row < 4; ++row)
            {
                m_plain.m_model4x4[column * 4 + row] = model.getElem(column, row);
            }
        }
        m_valid = true;
    }

    ~Bench()
    {
        if (m_valid)
        {
            call(&ReleasePlain);
        }
    }

    // Plays one call of function with the plain draw on the render thread.
    void call(PRenderCallFunction function)
    {
        PRenderCommand command = {};
        PCallCommand::encode(command, function, &m_plain);
        PRenderThread::getInstance().submit(&command, &command + 1, nullptr);
        PRenderThread::getInstance().sync();
    }

    SpriteTestScene m_scene;
    std::map<uint32_t, PSpriteCollection*> m_collections;
    PlainDraw m_plain;
    bool m_valid = false;
};

Bench& GetBench()
{
    static Bench s_bench;
    return s_bench;
}

// Frames per second of the baseline, by sprite count, for the ratio.
std::map<uint32_t, double> g_plainFramesPerSecond;

void Report(benchmark::State& state, uint32_t count)
{
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
    state.counters["sprites"] = count;
}

void BM_PlainInstancedDraw(benchmark::State& state)
{
    Bench& bench = GetBench();
    if (!bench.m_valid)
    {
        state.SkipWithError(bench.m_scene.error().c_str());
        return;
    }
    const uint32_t count = uint32_t(state.range(0));
    PSpriteCollection& collection = *bench.m_collections[count];
    bench.m_plain.m_records = collection.m_spriteStorage.getElements();
    bench.m_plain.m_count = count;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        bench.call(&DrawPlain);
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    Report(state, count);
    g_plainFramesPerSecond[count] = double(state.iterations()) / seconds.count();
}
BENCHMARK(BM_PlainInstancedDraw)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_SpriteCollectionFrame(benchmark::State& state)
{
    Bench& bench = GetBench();
    if (!bench.m_valid)
    {
        state.SkipWithError(bench.m_scene.error().c_str());
        return;
    }
    const uint32_t count = uint32_t(state.range(0));
    PSpriteCollection& collection = *bench.m_collections[count];
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        collection.map();
        collection.unmap();
        bench.m_scene.recordFrame({&collection}, nullptr);
        bench.m_scene.sync();
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    Report(state, count);
    const double framesPerSecond = double(state.iterations()) / seconds.count();
    if (g_plainFramesPerSecond[count] > 0.0)
    {
        state.counters["vs_plain_gl"] = framesPerSecond / g_plainFramesPerSecond[count];
    }
}
BENCHMARK(BM_SpriteCollectionFrame)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
