#include "rendering/platform/GL/PlinthPlatformGL.h"

#include <GL/gl.h>
#include <SDL2/SDL.h>

#include "rendering/PlinthResourceClasses.h"
#include "rendering/gl/PlinthShaderProgramGL.h"
#include "rendering/platform/GL/PlinthPlatformLoaderGL.h"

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
    s_source = source != nullptr ? source : &s_systemSource;
}

PResult initializePlatformGL()
{
    // The GL classes declare their members here as they join the engine; the
    // layer itself needs no start beyond the context the framework creates.
    PRendering::DeclareResourceClassesGL();
    // Asset files' platform data loads through the GL loader from here on.
    InstallPlatformLoaderGL();
    // The shader classes, and the default vertex profile's
    // "MaxLocalParams=256".
    return PRendering::InitializeShaderClassesGL();
}

}  // namespace Plinth::PPlatform
