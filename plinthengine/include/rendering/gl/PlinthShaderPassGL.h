// Shader passes in GL playback: what playback has bound while it binds
// passes, feeds their parameters and applies only the groups of state that
// differ from the baseline. The pass classes themselves are declared with the
// front end (rendering/PlinthShaderPass.h); their GL work is defined here in
// the back end.
#pragma once

#include <cstdint>

#include "rendering/PlinthRenderCommand.h"
#include "rendering/PlinthShaderPass.h"
#include "rendering/gl/PlinthCgGL.h"
#include "rendering/gl/PlinthShaderProgramGL.h"

namespace Plinth::PRendering
{

// What playback has bound: built over the render interface with nothing
// applied and nothing bound.
struct PPlaybackContextGL
{
    explicit PPlaybackContextGL(PRenderInterfaceGL& renderInterface)
        : m_renderInterface(&renderInterface)
    {
    }

    PRenderInterfaceGL* m_renderInterface;
    uint32_t m_appliedStateMask = 0;  // groups the current pass has applied
    PShaderPassGL* m_currentPass = nullptr;
    PCgBindingGL* m_currentVertexBinding = nullptr;
    PCgBindingGL* m_currentFragmentBinding = nullptr;
    // A program the current pass names has no usable program (still
    // compiling, failed, not set up, not bound): the pass draws nothing.
    bool m_programsUnusable = false;
};

}  // namespace Plinth::PRendering
