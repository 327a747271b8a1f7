#include "support/GLTestContext.h"

#include <SDL2/SDL.h>
#include <dlfcn.h>

#include <sstream>
#include <string>

#include "PlinthSystemFiles.h"

namespace
{

// The GL and SDL libraries, by a part of their file names. They keep allocations
// for the life of the process (dispatch tables, driver state made on the first
// make-current, SDL's own lists), which are not ours to free.
constexpr const char* kGraphicsLibraries[] = {
    "_dri.so",  "libEGL_mesa.so",   "libEGL.so",   "libGLX_mesa.so", "libGLX.so",
    "libGL.so", "libGLdispatch.so", "libglapi.so", "libSDL2-2.0.so",
};

std::string BuildSuppressions()
{
    std::string suppressions;
    for (const char* library : kGraphicsLibraries)
    {
        suppressions += std::string("leak:") + library + "\n";
    }
    return suppressions;
}

// Marks the loaded graphics libraries as never to be unloaded. SDL and the GL
// dispatcher unload the driver when video stops, before the leak check runs,
// and the driver's allocations would then be reported from nameless frames.
void KeepGraphicsLibrariesLoaded()
{
    std::istringstream maps(Plinth::ReadSmallSystemFile("/proc/self/maps"));
    std::string line;
    while (std::getline(maps, line))
    {
        const std::size_t path = line.find('/');
        if (path == std::string::npos)
        {
            continue;
        }
        for (const char* library : kGraphicsLibraries)
        {
            if (line.find(library, path) != std::string::npos)
            {
                dlopen(line.c_str() + path, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
                break;
            }
        }
    }
}

}  // namespace

extern "C" const char* __lsan_default_suppressions()
{
    static const std::string s_suppressions = BuildSuppressions();
    return s_suppressions.c_str();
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
        return;
    }
    KeepGraphicsLibrariesLoaded();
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
