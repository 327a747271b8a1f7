#include "support/GLTestContext.h"

// Mesa and SDL keep allocations for the life of the process (dispatch tables,
// driver state made on the first make-current, SDL's own lists), and the
// software driver is unloaded before the leak check runs, so its frames cannot
// be named. Stacks are therefore unwound in full, which reaches the GL and SDL
// libraries that stay loaded, and leaks made below them are not ours.
extern "C" const char* __lsan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libGLdispatch.so\n"
           "leak:libGLX.so\n"
           "leak:libGL.so\n"
           "leak:libEGL.so\n"
           "leak:libSDL2-2.0.so\n";
}

namespace PlinthTest
{

GLTestContext::GLTestContext(int width, int height)
{
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    {
        m_error = std::string("SDL video: ") + SDL_GetError();
        return;
    }
    m_videoStarted = true;

    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);

    m_window = SDL_CreateWindow("GLTestContext", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (m_window == nullptr)
    {
        m_error = std::string("SDL window: ") + SDL_GetError();
        return;
    }
    m_context = SDL_GL_CreateContext(m_window);
    if (m_context == nullptr)
    {
        m_error = std::string("GL context: ") + SDL_GetError();
    }
}

GLTestContext::~GLTestContext()
{
    if (m_context != nullptr)
    {
        // Deleting a context that another thread still has current would
        // leave that thread pointing at freed state; tests release first.
        SDL_GL_DeleteContext(m_context);
    }
    if (m_window != nullptr)
    {
        SDL_DestroyWindow(m_window);
    }
    if (m_videoStarted)
    {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
}

bool GLTestContext::makeCurrent()
{
    if (m_context == nullptr)
    {
        return false;
    }
    if (SDL_GL_MakeCurrent(m_window, m_context) != 0)
    {
        m_error = std::string("make current: ") + SDL_GetError();
        return false;
    }
    return true;
}

void GLTestContext::release()
{
    if (m_window != nullptr)
    {
        SDL_GL_MakeCurrent(m_window, nullptr);
    }
}

bool GLTestContext::isCurrent() const
{
    return m_context != nullptr && SDL_GL_GetCurrentContext() == m_context;
}

}  // namespace PlinthTest
