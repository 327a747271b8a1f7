// The compile-wait tests' fixture: the sample's own programs (content/effects)
// as its clusters' loading leaves them, drawn on Mesa's software renderer with
// pixels read back, in frames whose waiting on compiles is timed and checked
// against the frame's and the run's bounds; with the driver's shader cache off
// (or in a folder of the test's own) and the figures scaled down.
#pragma once

#define GL_GLEXT_PROTOTYPES
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ObjectModel/PlinthCluster.h"
#include "ObjectModel/PlinthInstanceList.h"
#include "platform/cgkit/CgkitCompileAhead.h"
#include "platform/cgkit/CgkitCompileProcess.h"
#include "platform/cgkit/CgkitRuntime.h"
#include "plinthengine/core/rendering/RenderThreadStandInGuard.h"
#include "rendering/gl/PlinthCgGL.h"
#include "rendering/gl/PlinthGLStateCache.h"
#include "rendering/gl/PlinthRenderInterfaceGL.h"
#include "rendering/gl/PlinthShaderPassGL.h"
#include "support/GLTestContext.h"
#include "support/PrintCapture.h"
#include "support/ScopedVariable.h"
#include "support/TempFolder.h"
#include "tests/platform/cgkit/CgkitCompileProcesses.h"
#include "tests/platform/cgkit/CgkitHostilePrograms.h"
#include "tests/platform/cgkit/CgkitWindowDraw.h"

namespace CgGLTest
{

using namespace Plinth::PRendering;
using Clock = std::chrono::steady_clock;
using Plinth::PE_NO_ERROR;
using Plinth::PString;

constexpr uint32_t kFrameWaitMilliseconds = 1000;
constexpr uint32_t kRunWaitMilliseconds = 5000;
// The scheduling of a loaded machine, beyond the one load a frame or the run
// may wait for past its wait (measured: a loaded machine stretches it).
constexpr std::chrono::milliseconds kSlack{3000};
// Longer than a look at a program still compiling takes, with the
// sanitizers on a loaded machine (a millisecond or two), and shorter than
// any wait.
constexpr std::chrono::milliseconds kLook{25};
// Each compile may take a second of processor time and half a minute on the
// clock.
constexpr Cgkit::CompileLimits kLimits = {512, 1, 30, 30};
// CostlyProgram's depths, by the processor time the driver's compile (and
// the game's load) takes on this machine.
//
// Stopped mid-compile, and eight of them outlast a run's wait of 1.5 s; the
// tests that use it limit a compile to 2 s.
inline int SlowDepth()
{
    return CgkitTest::CostlyDepth({0.2, 1.0});
}
// About a second; the tests that use it limit a compile to 4 s (before a
// sanitizer's scaling) or more.
inline int SlowerDepth()
{
    return CgkitTest::CostlyDepth({0.5, 2.0});
}
// Past kLimits: a limit of 1 s lets a compile take up to 2 s, as it is set
// in whole seconds past the processor time its process has taken; twice
// that, as a loaded machine's compile measures up to twice a quiet one's.
// Checked once at kLimits, which must be set: a compile at it is refused for
// its processor time, not for its memory first. The check lets the ready
// compile processes go.
inline int PastTheLimitDepth()
{
    static const int s_depth = CgkitTest::MeasuredCostlyDepths().past(
        4.0, SlowerDepth(), CgkitTest::CostlyCompileAtTheLimit);
    return s_depth;
}

using Pixel = std::array<uint8_t, 4>;
constexpr Pixel kViewportColour = {200, 100, 50, 255};
constexpr Pixel kSpriteColour = {10, 220, 30, 255};

// A sample program's text. One that cannot be read fails the test here,
// naming the file and why, and not later as a program the runtime refuses
// for having no code: the tree's files may be rewritten under a running test
// (a checkout, an editor's save).
inline std::string SampleEffect(const char* name)
{
    const std::string path = std::string(PLINTH_SAMPLE_EFFECTS) + "/" + name;
    errno = 0;
    std::ifstream file(path, std::ios::binary);
    const int openError = errno;
    std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (text.empty())
    {
        ADD_FAILURE() << "the sample program " << path << " could not be read: "
                      << (!file.is_open() && openError != 0 ? std::strerror(openError)
                                                            : "it is empty");
    }
    return text;
}

// Programs of one kind as a cluster's loading leaves them: named by the
// cluster's file and their place, and queued ahead.
template <class Program>
class LoadedPrograms
{
public:
    LoadedPrograms(const char* file, const std::vector<std::string>& codes) : m_codes(codes.size())
    {
        EXPECT_EQ(m_cluster.m_fileName.set(file), PE_NO_ERROR);
        Plinth::PClassDescriptor* descriptor = Program::GetClassDescriptor();
        Plinth::PInstanceList* list =
            m_cluster.allocateInstanceList(uint32_t(codes.size()), descriptor, 0);
        for (uint32_t i = 0; i < codes.size(); ++i)
        {
            m_codes[i].set(codes[i].c_str());
            m_programs.push_back(new (list->getSlot(i)) Program);
            m_programs.back()->m_source.m_code = &m_codes[i];
            m_programs.back()->m_source.m_entry.set("main");
        }
        EXPECT_EQ(descriptor->FixInstancesAfterLoading(list), PE_NO_ERROR);
    }
    LoadedPrograms(const LoadedPrograms&) = delete;
    LoadedPrograms& operator=(const LoadedPrograms&) = delete;

    Program* operator[](size_t i) const { return m_programs[i]; }
    size_t size() const { return m_programs.size(); }

private:
    // The texts outlive the cluster, which destroys its programs.
    std::vector<PString> m_codes;
    Plinth::PCluster m_cluster;
    std::vector<Program*> m_programs;
};

using VertexPrograms = LoadedPrograms<PShaderVertexProgram>;
using FragmentPrograms = LoadedPrograms<PShaderFragmentProgram>;

// A program's binding has settled: the program made, or refused.
inline bool Settled(const PCgBindingGL& binding)
{
    return binding.getProgram() != nullptr || binding.hasFailed();
}

inline bool AllSettled(const FragmentPrograms& programs)
{
    for (size_t i = 0; i < programs.size(); ++i)
    {
        if (!Settled(programs[i]->m_binding))
        {
            return false;
        }
    }
    return true;
}

// A texture of one colour.
class SolidTexture
{
public:
    explicit SolidTexture(const Pixel& colour)
    {
        glGenTextures(1, &m_name);
        glBindTexture(GL_TEXTURE_2D, m_name);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, colour.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    ~SolidTexture() { glDeleteTextures(1, &m_name); }
    SolidTexture(const SolidTexture&) = delete;
    SolidTexture& operator=(const SolidTexture&) = delete;

    GLuint name() const { return m_name; }

private:
    GLuint m_name = 0;
};

// The driver's shader cache is off, as on a first run, for every test of a
// program that includes this, set before main: the compile lanes read the
// environment whenever they start a process, and an earlier test's lane may
// still be at work when the next test begins.
inline const bool g_shaderCacheOff = setenv("MESA_SHADER_CACHE_DISABLE", "true", 1) == 0;

// The driver's shader cache, in a folder of the test's own or off, for the
// test's own driver and the compile processes alike. Set before the test's
// GL context is made: the driver reads it then. A test that turns it on
// changes the environment as it begins, so it runs as the first of its
// program, as CTest runs every test.
class ShaderCacheSetting
{
protected:
    explicit ShaderCacheSetting(bool on)
    {
        if (on)
        {
            m_disabled.emplace("MESA_SHADER_CACHE_DISABLE", "false");
            m_folder.emplace("MESA_SHADER_CACHE_DIR", m_cache.path().c_str());
        }
    }

    // The files the driver has put in the cache folder (its index aside).
    size_t shaderCacheEntries() const
    {
        size_t entries = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_cache.path()))
        {
            entries += entry.is_regular_file() && entry.path().filename() != "index" ? 1 : 0;
        }
        return entries;
    }

private:
    PlinthTest::TempFolder m_cache;
    std::optional<PlinthTest::ScopedVariable> m_disabled;
    std::optional<PlinthTest::ScopedVariable> m_folder;
};

// Draws fragment programs that read their colour input (CostlyProgram's)
// over the window, behind a vertex program that passes the position through
// and gives the colour white, which such a program draws white.
class ColourInputDraw
{
public:
    explicit ColourInputDraw(CGcontext context)
    {
        const char* source =
            "struct Out { float4 position : POSITION; float4 colour : COLOR0; };\n"
            "Out main(float4 p : POSITION) { Out o; o.position = p;\n"
            "o.colour = float4(1, 1, 1, 1); return o; }\n";
        m_vertex = cgCreateProgram(context, CG_SOURCE, source, CG_PROFILE_ARBVP1, "main", nullptr);
        EXPECT_NE(m_vertex, nullptr) << cgGetLastListing(context);
        if (m_vertex != nullptr)
        {
            cgGLLoadProgram(m_vertex);
        }
        EXPECT_EQ(cgGetError(), CG_NO_ERROR);
    }
    ~ColourInputDraw()
    {
        if (m_vertex != nullptr)
        {
            cgDestroyProgram(m_vertex);
        }
    }
    ColourInputDraw(const ColourInputDraw&) = delete;
    ColourInputDraw& operator=(const ColourInputDraw&) = delete;

    // The pixel in the window's middle.
    Pixel draw(CGprogram fragment)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glViewport(0, 0, 32, 32);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_BLEND);
        cgGLEnableProfile(CG_PROFILE_ARBVP1);
        cgGLBindProgram(m_vertex);
        cgGLEnableProfile(CG_PROFILE_ARBFP1);
        cgGLBindProgram(fragment);
        const Pixel pixel = CgkitTest::DrawOverTheWindow(m_vertex, 16, 16);
        cgGLUnbindProgram(CG_PROFILE_ARBVP1);
        cgGLUnbindProgram(CG_PROFILE_ARBFP1);
        cgGLDisableProfile(CG_PROFILE_ARBVP1);
        cgGLDisableProfile(CG_PROFILE_ARBFP1);
        EXPECT_EQ(cgGetError(), CG_NO_ERROR);
        return pixel;
    }

    static constexpr Pixel kWhite = {255, 255, 255, 255};

private:
    CGprogram m_vertex = nullptr;
};

class CgGLCompileWaitTest : protected ShaderCacheSetting, public testing::Test
{
protected:
    explicit CgGLCompileWaitTest(bool shaderCache = false) : ShaderCacheSetting(shaderCache) {}

    void SetUp() override
    {
        ASSERT_TRUE(m_gl.isValid()) << m_gl.error();
        m_guard = std::make_unique<PlinthTest::RenderThreadStandInGuard>();
        const PWindowDescriptionGL window{m_gl.window(), m_gl.context()};
        ASSERT_EQ(interface().initialize(&window), PE_NO_ERROR);
        startRun(kFrameWaitMilliseconds, kRunWaitMilliseconds);
        // Measured before the test's run counts anything, under the game's
        // limits, which the costly programs' compiles stay within. The depth
        // past kLimits is checked at them by the test that needs it.
        SlowDepth();
        SlowerDepth();
        Cgkit::SetCompileLimitsForTests(kLimits);
        // As the game's start does: a compile process is ready before any
        // program is queued.
        ASSERT_EQ(PCgBindingGL::CheckCompiler(), PE_NO_ERROR);
    }

    void TearDown() override
    {
        PShaderPass::unbindPrograms(m_context);
        m_vertices.reset();
        m_fragments.reset();
        m_viewportTexture.reset();
        m_spriteTexture.reset();
        Cgkit::SetCompileLimitsForTests(Cgkit::kCompileLimits);
        PCgBindingGL::StartRunForTests();
        EXPECT_EQ(cgGetError(), CG_NO_ERROR);
        interface().terminate();
        m_guard.reset();
        PGLStateCache = PGLStateCacheRecord{};
    }

    static PRenderInterfaceGL& interface() { return PRenderInterfaceGL::getInstance(); }

    // A run of its own, with the waits given.
    void startRun(uint32_t frameWait, uint32_t runWait)
    {
        Cgkit::ForgetCompilesForTests();
        PCgBindingGL::StartRunForTests(frameWait, runWait);
        m_frameWait = std::chrono::milliseconds(frameWait);
        m_runWait = std::chrono::milliseconds(runWait);
        m_longestFrame = {};
        m_longestLoad = {};
        m_waited = {};
        m_frameWaits.clear();
        m_frames = 0;
        m_firstDrawnFrame = -1;
    }

    // The sample's effect programs, as its clusters' loading leaves them, and
    // their two passes.
    void loadTheSample()
    {
        m_vertices = std::make_unique<VertexPrograms>(
            "assets/GL/shaders/sample.cgfx.plinth",
            std::vector<std::string>{SampleEffect("viewport_vertex.cg"),
                                     SampleEffect("sprite_vertex.cg")});
        m_fragments = std::make_unique<FragmentPrograms>(
            "assets/GL/shaders/sample.cgfx.plinth",
            std::vector<std::string>{SampleEffect("viewport_fragment.cg"),
                                     SampleEffect("sprite_fragment.cg")});
        m_viewport.m_vertexProgram = (*m_vertices)[0];
        m_viewport.m_fragmentProgram = (*m_fragments)[0];
        m_sprite.m_vertexProgram = (*m_vertices)[1];
        m_sprite.m_fragmentProgram = (*m_fragments)[1];
        m_viewportTexture = std::make_unique<SolidTexture>(kViewportColour);
        m_spriteTexture = std::make_unique<SolidTexture>(kSpriteColour);
    }

    // Passes of the fragment programs alone: binding them does nothing but
    // set their programs up.
    static std::vector<PShaderPass> passesOf(const FragmentPrograms& programs)
    {
        std::vector<PShaderPass> passes(programs.size());
        for (size_t i = 0; i < programs.size(); ++i)
        {
            passes[i].m_fragmentProgram = programs[i];
        }
        return passes;
    }

    // The pass bound, the pixel its draw leaves in the window's middle; none
    // when its programs are not ready.
    std::optional<Pixel> drawSample(PShaderPass& pass, bool sprite)
    {
        bindTimed(pass);
        const CGprogram vertex = pass.m_vertexProgram->m_binding.getProgram();
        const CGprogram fragment = pass.m_fragmentProgram->m_binding.getProgram();
        std::optional<Pixel> pixel;
        if (!m_context.m_programsUnusable && vertex != nullptr && fragment != nullptr)
        {
            // Into the whole window, from arrays in memory, whatever the
            // render interface's set-up left bound or enabled.
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glBindBuffer(GL_ARRAY_BUFFER, 0);
            glViewport(0, 0, 32, 32);
            glDisable(GL_DEPTH_TEST);
            glDisable(GL_SCISSOR_TEST);
            pixel = sprite ? drawSprite(vertex, fragment) : drawViewport(vertex, fragment);
        }
        PShaderPass::unbindPrograms(m_context);
        return pixel;
    }

    // The full-screen triangle, copying the viewport's texture.
    Pixel drawViewport(CGprogram vertex, CGprogram fragment)
    {
        const float corners[] = {-1, -1, 0, 3, -1, 0, -1, 3, 0};
        const float uvs[] = {0, 0, 2, 0, 0, 2};
        const CGparameter position = cgGetNamedParameter(vertex, "vertex");
        const CGparameter uv = cgGetNamedParameter(vertex, "st");
        cgGLSetParameterPointer(position, 3, GL_FLOAT, 0, corners);
        cgGLSetParameterPointer(uv, 2, GL_FLOAT, 0, uvs);
        cgGLEnableClientState(position);
        cgGLEnableClientState(uv);
        const CGparameter sampler = cgGetNamedParameter(fragment, "ColorBuffer");
        const Pixel pixel = drawWith(sampler, *m_viewportTexture, GL_TRIANGLES, 3);
        cgGLDisableClientState(position);
        cgGLDisableClientState(uv);
        return pixel;
    }

    // One sprite over the whole window, its picture the sprite's texture.
    Pixel drawSprite(CGprogram vertex, CGprogram fragment)
    {
        const float corners[] = {-0.5f, -0.5f, 0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
        const float identity[] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        const float placement[] = {0, 0, 0, 1};
        const float textureRect[] = {0, 0, 1, 1};
        const float sizeDepth[] = {2, 2, 0, 0};
        const CGparameter corner = cgGetNamedParameter(vertex, "corner");
        cgGLSetParameterPointer(corner, 2, GL_FLOAT, 0, corners);
        cgGLEnableClientState(corner);
        cgGLSetParameter4fv(cgGetNamedParameter(vertex, "placement"), placement);
        cgGLSetParameter4fv(cgGetNamedParameter(vertex, "textureRect"), textureRect);
        cgGLSetParameter4fv(cgGetNamedParameter(vertex, "sizeDepth"), sizeDepth);
        cgGLSetMatrixParameterfc(cgGetNamedParameter(vertex, "WorldViewProjection"), identity);
        // The engine sets values deferred, as playback does.
        cgUpdateProgramParameters(vertex);
        const CGparameter sampler = cgGetNamedParameter(fragment, "TextureSampler");
        const Pixel pixel = drawWith(sampler, *m_spriteTexture, GL_TRIANGLE_STRIP, 4);
        cgGLDisableClientState(corner);
        return pixel;
    }

    Pixel drawWith(CGparameter sampler, const SolidTexture& texture, GLenum mode, GLsizei count)
    {
        cgGLSetTextureParameter(sampler, texture.name());
        cgGLEnableTextureParameter(sampler);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glDrawArrays(mode, 0, count);
        Pixel pixel = {};
        glReadPixels(16, 16, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
        cgGLDisableTextureParameter(sampler);
        EXPECT_EQ(cgGetError(), CG_NO_ERROR);
        return pixel;
    }

    // Frames at a game's pace, up to the time limit, until done says so:
    // each binds the passes given (content drawn before the sample's), then
    // draws the sample's two passes. Each frame's time setting bindings up
    // counts toward the frame's and the run's waiting; drawn says whether
    // the sample's passes drew their pictures in every frame since the first
    // that drew them.
    void runFrames(std::vector<PShaderPass>& before, const std::function<bool()>& done,
                   std::chrono::seconds limit)
    {
        const Clock::time_point giveUp = Clock::now() + limit;
        for (;;)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            PCgBindingGL::StartFrameCompileWait();
            m_frameBinding = {};
            for (PShaderPass& pass : before)
            {
                bindTimed(pass);
                PShaderPass::unbindPrograms(m_context);
            }
            const std::optional<Pixel> viewport = drawSample(m_viewport, false);
            const std::optional<Pixel> sprite = drawSample(m_sprite, true);
            const bool drawn = viewport == kViewportColour && sprite == kSpriteColour;
            // Once drawn, drawn in every frame.
            EXPECT_TRUE(drawn || m_firstDrawnFrame < 0) << "frame " << m_frames;
            if (drawn && m_firstDrawnFrame < 0)
            {
                m_firstDrawnFrame = m_frames;
            }
            ++m_frames;
            endFrame();
            if (done())
            {
                return;
            }
            if (Clock::now() > giveUp)
            {
                ADD_FAILURE() << "not done in " << limit.count() << " s";
                return;
            }
        }
    }

    bool sampleDrawn() const { return m_firstDrawnFrame >= 0; }

    // Binds the pass. A bind that set a program up (waited for it, made it
    // or refused it) counts toward the frame's waiting, but a look at one
    // still compiling, every frame while it does, is no wait; a bind that
    // made a program loaded it, and the longest such is the load a frame or
    // the run may wait for past its wait.
    void bindTimed(PShaderPass& pass)
    {
        std::vector<const PCgBindingGL*> bindings;
        if (pass.m_vertexProgram != nullptr)
        {
            bindings.push_back(&pass.m_vertexProgram->m_binding);
        }
        bindings.push_back(&pass.m_fragmentProgram->m_binding);
        const auto count = [&](bool (*state)(const PCgBindingGL&)) {
            return std::count_if(bindings.begin(), bindings.end(),
                                 [&](auto* b) { return state(*b); });
        };
        const auto made = [](const PCgBindingGL& binding)
        { return binding.getProgram() != nullptr; };
        const ptrdiff_t madeBefore = count(made);
        const ptrdiff_t settledBefore = count(Settled);
        const Clock::time_point started = Clock::now();
        pass.bindPrograms(m_context);
        const Clock::duration took = Clock::now() - started;
        const bool settingUp = settledBefore < ptrdiff_t(bindings.size());
        if (settingUp && (count(Settled) != settledBefore || took >= kLook))
        {
            m_frameBinding += took;
        }
        if (count(made) != madeBefore)
        {
            m_longestLoad = std::max(m_longestLoad, took);
        }
    }

    // Frames until the sample draws and every program of passes' settled.
    void runUntilSettled(std::vector<PShaderPass>& passes, const FragmentPrograms& programs,
                         std::chrono::seconds limit, const std::function<void()>& eachFrame = {})
    {
        runFrames(
            passes,
            [&]
            {
                if (eachFrame)
                {
                    eachFrame();
                }
                return sampleDrawn() && AllSettled(programs);
            },
            limit);
    }

    // The programs compiled and were made, however loaded the machine;
    // nothing was reported.
    static void expectCompiled(const FragmentPrograms& programs,
                               const PlinthTest::PrintCapture& capture)
    {
        const std::string errors = capture.text(3);
        for (size_t i = 0; i < programs.size(); ++i)
        {
            EXPECT_NE(programs[i]->m_binding.getProgram(), nullptr) << i;
        }
        EXPECT_EQ(errors.find("Cg error"), std::string::npos) << errors;
    }

    // Counts the frame's waiting, m_frameBinding.
    void endFrame()
    {
        m_frameWaits.push_back(m_frameBinding);
        m_longestFrame = std::max(m_longestFrame, m_frameBinding);
        m_waited += m_frameBinding;
    }

    // Each frame waited at most its wait and one load. The run's frames
    // waited at most the run's wait and the load of the frame that spent it;
    // past that, each frame made one load at most and waited for no compile,
    // so the run's total grows by a load a frame until every program is made.
    void expectWaitsWithinBounds() const
    {
        using CgkitTest::Seconds;
        const Clock::duration frameBound = m_frameWait + m_longestLoad + kSlack;
        const Clock::duration pastTheRunsWait = m_longestLoad + kSlack;
        Clock::duration spending{};
        for (size_t frame = 0; frame < m_frameWaits.size(); ++frame)
        {
            const Clock::duration waited = m_frameWaits[frame];
            EXPECT_LE(waited, frameBound)
                << "frame " << frame << " waited " << Seconds(waited)
                << " on compiles and loads, past its bound of " << Seconds(frameBound)
                << " (its wait, the longest load " << Seconds(m_longestLoad) << " and slack)";
            if (spending < m_runWait)
            {
                spending += waited;
                continue;
            }
            EXPECT_LE(waited, pastTheRunsWait)
                << "frame " << frame << ", past the run's wait, waited " << Seconds(waited)
                << ", more than one load (the longest took " << Seconds(m_longestLoad) << ")";
        }
        EXPECT_LE(spending, m_runWait + m_longestLoad + kSlack)
            << "the frames that spent the run's wait waited " << Seconds(spending)
            << ", more than it and one load (the longest took " << Seconds(m_longestLoad) << ")";
    }

    PlinthTest::GLTestContext m_gl{32, 32};
    std::unique_ptr<PlinthTest::RenderThreadStandInGuard> m_guard;
    PPlaybackContextGL m_context{interface()};
    std::unique_ptr<VertexPrograms> m_vertices;
    std::unique_ptr<FragmentPrograms> m_fragments;
    PShaderPass m_viewport;
    PShaderPass m_sprite;
    std::unique_ptr<SolidTexture> m_viewportTexture;
    std::unique_ptr<SolidTexture> m_spriteTexture;

    std::chrono::nanoseconds m_frameWait{};
    std::chrono::nanoseconds m_runWait{};
    Clock::duration m_frameBinding{};
    Clock::duration m_longestLoad{};
    Clock::duration m_longestFrame{};
    Clock::duration m_waited{};
    std::vector<Clock::duration> m_frameWaits;  // each frame's, in order
    int m_frames = 0;
    int m_firstDrawnFrame = -1;
};

}  // namespace CgGLTest
