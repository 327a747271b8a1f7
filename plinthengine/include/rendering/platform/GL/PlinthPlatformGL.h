// The GL platform layer: the window and GL context handles that the render
// interface is given, making a context current on a thread and giving it up,
// presenting, and the source of GL entry points. It stands on SDL2 and the
// system's GL library; nothing else in the engine calls them for these jobs.
#pragma once

#include "PlinthResult.h"

struct SDL_Window;

namespace Plinth::PPlatform
{

// The window that GL draws into (it also stands for the window's device
// context) and the GL context, as the application framework created them.
using PWindowHandleGL = SDL_Window*;
using PContextHandleGL = void*;

// Makes the context current on the calling thread (null context: none);
// true when the system accepted it.
bool MakeCurrentGL(PWindowHandleGL window, PContextHandleGL context);
// The context current on the calling thread, null when none.
PContextHandleGL GetCurrentContextGL();
// The window's drawable size in pixels; 0 x 0 without a window.
void GetDrawableSizeGL(PWindowHandleGL window, int* width, int* height);
// Shows the back buffer.
void SwapBuffersGL(PWindowHandleGL window);

// Where GL entry points come from. The system library hands out an address
// for any name, so whether a function really exists is decided from the
// version and extension strings of the current context.
class PEntryPointSourceGL
{
public:
    virtual ~PEntryPointSourceGL() = default;
    // glGetString(GL_VERSION) and glGetString(GL_EXTENSIONS); null without a
    // current context.
    virtual const char* getVersion() const = 0;
    virtual const char* getExtensions() const = 0;
    virtual void* getProcAddress(const char* name) const = 0;
};

// The source in use: the system's GL library unless one was set.
const PEntryPointSourceGL& GetEntryPointSourceGL();
// Replaces the source (null restores the system's); for driver tests.
void SetEntryPointSourceGL(const PEntryPointSourceGL* source);

// Starts the GL platform layer; the rendering module's platform start calls
// it first (PRendering::InitializePlatform). 0 on success.
PResult initializePlatformGL();

}  // namespace Plinth::PPlatform
