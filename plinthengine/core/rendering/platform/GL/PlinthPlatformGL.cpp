/*
 * Wraps SDL's GL context calls for the engine and holds a replaceable source of GL entry points:
 * the version string, the extension string and function addresses. The built-in source reads them
 * from glGetString and SDL_GL_GetProcAddress. SetEntryPointSourceGL installs another source, and
 * GetEntryPointSourceGL returns whichever one is current.
 */
#include "rendering/platform/GL/PlinthPlatformGL.h"

#include <GL/gl.h>
#include <SDL2/SDL.h>

namespace Plinth::PPlatform
{

namespace
{

class SystemEntryPointSource final : public PEntryPointSourceGL
{
public:
    const char* getVersion() const override
    {
        return reinterpret_cast<const char*>(glGetString(GL_VERSION));
    }
    const char* getExtensions() const override
    {
        return reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    }
    void* getProcAddress(const char* name) const override { return SDL_GL_GetProcAddress(name); }
};

const SystemEntryPointSource s_systemSource;
// Points at the built-in source until SetEntryPointSourceGL stores another pointer. Only the
// pointer is kept, so a caller's source must stay alive while it is installed.
const PEntryPointSourceGL* s_source = &s_systemSource;

}  // namespace

bool MakeCurrentGL(PWindowHandleGL window, PContextHandleGL context)
{
    return SDL_GL_MakeCurrent(window, context) == 0;
}

PContextHandleGL GetCurrentContextGL()
{
    return SDL_GL_GetCurrentContext();
}

// Both outputs are zeroed first, so a null window reports a 0 by 0 drawable instead of leaving the
// caller's values unchanged.
void GetDrawableSizeGL(PWindowHandleGL window, int* width, int* height)
{
    *width = 0;
    *height = 0;
    if (window != nullptr)
    {
        SDL_GL_GetDrawableSize(window, width, height);
    }
}

void SwapBuffersGL(PWindowHandleGL window)
{
    SDL_GL_SwapWindow(window);
}

const PEntryPointSourceGL& GetEntryPointSourceGL()
{
    return *s_source;
}

void SetEntryPointSourceGL(const PEntryPointSourceGL* source)
{
    // Passing null restores the built-in source rather than leaving no source at all.
    s_source = source != nullptr ? source : &s_systemSource;
}

PResult initializePlatformGL()
{
    // The layer needs no start beyond the context the framework creates.
    return PE_NO_ERROR;
}

}  // namespace Plinth::PPlatform
