// Tests that draw hold on a loaded machine: a frame waits on compiles for a
// bounded time only, and a pass whose program is still compiling then draws
// nothing. Before a test looks at pixels, it draws frames until the programs
// it looks at are made, rather than assume that a first frame is enough.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <thread>
#include <vector>

#include "PlinthError.h"
#include "rendering/PlinthEffectVariant.h"
#include "rendering/PlinthRenderCommand.h"
#include "rendering/PlinthRenderThread.h"
#include "rendering/PlinthShader.h"
#include "rendering/PlinthShaderPass.h"
#include "rendering/gl/PlinthCgGL.h"
#include "rendering/gl/PlinthRenderInterfaceGL.h"
#include "rendering/gl/PlinthShaderProgramGL.h"

namespace PlinthTest
{

// Long enough for a compile on a loaded machine under the sanitizers, a
// stalled compile process replaced on the way.
constexpr std::chrono::seconds kProgramsReadyLimit{100};

// The bindings of a pass's programs.
inline std::vector<const Plinth::PRendering::PCgBindingGL*> PassBindings(
    const Plinth::PRendering::PShaderPass& pass)
{
    std::vector<const Plinth::PRendering::PCgBindingGL*> bindings;
    if (pass.m_vertexProgram != nullptr)
    {
        bindings.push_back(&pass.m_vertexProgram->m_binding);
    }
    if (pass.m_fragmentProgram != nullptr)
    {
        bindings.push_back(&pass.m_fragmentProgram->m_binding);
    }
    return bindings;
}

// The bindings of every pass of the variants, of every pass type and shader.
inline std::vector<const Plinth::PRendering::PCgBindingGL*> VariantBindings(
    std::initializer_list<const Plinth::PRendering::PEffectVariant*> variants)
{
    std::vector<const Plinth::PRendering::PCgBindingGL*> bindings;
    for (const Plinth::PRendering::PEffectVariant* variant : variants)
    {
        for (const Plinth::PRendering::PSceneRenderPass& scenePass : variant->m_sceneRenderPasses)
        {
            for (const Plinth::PRendering::PShader& shader : scenePass.m_shaders)
            {
                for (const Plinth::PRendering::PShaderPass& pass : shader.m_passes)
                {
                    const auto passBindings = PassBindings(pass);
                    bindings.insert(bindings.end(), passBindings.begin(), passBindings.end());
                }
            }
        }
    }
    return bindings;
}

// Ends a frame as the game's present does: the render thread swaps the
// window's buffers, and the next frame's binds have a frame's wait on
// compiles of their own. Returns once played.
inline void PresentFrame()
{
    static thread_local Plinth::PRendering::PRenderCommand s_present;
    Plinth::PRendering::PCallCommand::encode(
        s_present,
        [](Plinth::PRendering::PRenderCallArguments*)
        { Plinth::PRendering::PRenderInterfaceGL::getInstance().swapBuffers(); },
        nullptr);
    Plinth::PRendering::PRenderThread::getInstance().submit(&s_present, &s_present + 1, nullptr);
    Plinth::PRendering::PRenderThread::getInstance().sync();
}

// Which of the bindings a wait waits for: every one, or those a frame has
// set up (of a draw that picks one of several passes, the one it picked).
enum class ProgramsDrawn
{
    All,
    Picked,
};

// Draws frames with drawFrame (each played to its end before it returns;
// false when it could not be drawn), presenting each, until the programs of
// the bindings are made. Fails at once when a frame is not drawn or a
// program is refused, and when limit passes with one still compiling. The
// last frame drawn is the first with every program made.
inline ::testing::AssertionResult DrawUntilProgramsMade(
    const std::function<bool()>& drawFrame,
    const std::vector<const Plinth::PRendering::PCgBindingGL*>& bindings,
    ProgramsDrawn drawn = ProgramsDrawn::All, std::chrono::milliseconds limit = kProgramsReadyLimit)
{
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    for (int frame = 1;; ++frame)
    {
        if (!drawFrame())
        {
            return ::testing::AssertionFailure() << "frame " << frame << " was not drawn";
        }
        size_t waiting = 0;
        for (size_t i = 0; i < bindings.size(); ++i)
        {
            const Plinth::PRendering::PCgBindingGL& binding = *bindings[i];
            if (binding.hasFailed())
            {
                return ::testing::AssertionFailure()
                       << "program " << i << " of " << bindings.size()
                       << " was refused; the last error: " << Plinth::PError::GetLastError();
            }
            const bool picked = binding.isPending() || drawn == ProgramsDrawn::All;
            waiting += picked && binding.getProgram() == nullptr ? 1 : 0;
        }
        if (waiting == 0)
        {
            return ::testing::AssertionSuccess();
        }
        if (std::chrono::steady_clock::now() > giveUp)
        {
            return ::testing::AssertionFailure()
                   << waiting << " of " << bindings.size() << " programs still compiling after "
                   << frame << " frames";
        }
        // Frames at a game's pace, not a spin, while a compile runs, each
        // presented as the game presents its frames.
        PresentFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace PlinthTest
