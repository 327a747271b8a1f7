/*
 * Starts the engine once for fuzzing, on an offscreen GL context, with console output silenced
 * first and the outcome cached.
 */
#include "FuzzEngineOnGL.h"

#include <cstdio>
#include <cstdlib>

#include "Engine/PlinthEngine.h"
#include "PlinthError.h"
#include "PlinthPrint.h"
#include "rendering/PlinthRenderContextLock.h"
#include "rendering/gl/PlinthRenderInterfaceGL.h"
#include "support/GLTestContext.h"

namespace PlinthFuzz
{

namespace
{

class SilentSink : public Plinth::PTTYCallback
{
public:
    void output(int, const char*) override {}
};

bool Start()
{
    using namespace Plinth;
    static SilentSink s_sink;
    // Silenced before the engine starts, so start-up reports go nowhere too.
    GetTTYCallback() = &s_sink;
    // The final 0 keeps a video driver already set in the environment.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    // Lives as long as the process: every input loads on this context.
    static PlinthTest::GLTestContext s_gl(32, 32);
    if (!s_gl.isValid())
    {
        std::fprintf(stderr, "no GL context: %s\n", s_gl.error().c_str());
        return false;
    }
    if (InitializeEngine() != PE_NO_ERROR)
    {
        std::fprintf(stderr, "engine start-up failed: %s\n", PError::GetLastError());
        return false;
    }
    // The render-context lock is held while the render interface is initialized on the test
    // context.
    PRendering::PRenderContextLock lock;
    const PRendering::PWindowDescriptionGL window{s_gl.window(), s_gl.context()};
    if (PRendering::PRenderInterfaceGL::getInstance().initialize(&window) != PE_NO_ERROR)
    {
        std::fprintf(stderr, "render interface failed: %s\n", PError::GetLastError());
        return false;
    }
    return true;
}

}  // namespace

bool StartEngineOnGL()
{
    // The static is initialized once, so a failed start is cached as well and later calls return
    // false without retrying.
    static const bool s_started = Start();
    return s_started;
}

}  // namespace PlinthFuzz
