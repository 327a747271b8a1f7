// The framework's process entry and window: WinMain turns the arguments into
// the application's settings, starts the engine and the window, runs the
// message pump that drives the frame and shuts everything down. The window
// itself (SDL2 with an OpenGL context) is PWindowWin32; PWindow adds the
// engine's start to it. Main thread only.
#pragma once

#include <cstdint>

#include "OS/PlinthHeapWarmUp.h"
#include "PlinthResult.h"
#include "framework/PlinthFrameworkApplication.h"
#include "framework/PlinthFrameworkCommandLine.h"
#include "framework/PlinthFrameworkWindowWin32.h"

namespace Plinth::PFramework
{

// The window with the engine's start in front of it.
class PWindow : public PWindowWin32
{
public:
    explicit PWindow(PWindowSettings* settings) : PWindowWin32(settings) {}

    // Fits the GL driver's threads to the limits of tasks that bind the
    // process, or fails naming the limit met where the start does not fit
    // (FitDriverThreadsToTaskLimits), before anything else; then hands the
    // processor count to the engine, initialises the engine, then the window,
    // its GL context and the application. 0, or PE_UNKNOWN_ERROR after a
    // report.
    PResult initialize(char** arguments, int32_t count);

private:
    // Touches the heap the GL driver's first buffers will take while the
    // window and its context are made (PlinthHeapWarmUp.h).
    PHeapWarmUp m_heapWarmUp;
};

// Runs the message pump until the window is gone: window events go to the
// window; when none waits, the idle step (PWindowBase::update) runs.
void RunMessagePump(PWindowWin32& window);

// The process entry: the whole run of the application over the arguments
// (UTF-8). 0 after a normal run or the help text, and after a script run to
// its end or to Quit(), which ends once the game allows it. 1 when the
// application's script failed the run (PApplication::hasScriptFailed): a
// command stopped it (one that failed, was unknown or badly formed, also
// after a Quit() the game still held), or a frame failed while the run
// waited for the end; 1 too when the engine or the window could not start
// before the GL driver was loaded. A start that fails once the driver is
// loaded does not return: the process ends at once with status 1, the cause
// said (EndProcessAtOnce, OS/PlinthProcessEnd.h).
int WinMain(int count, char** arguments);

}  // namespace Plinth::PFramework
