// The framework's process entry and window: WinMain turns the arguments into
// the application's settings, starts the engine and the window, runs the
// message pump that drives the frame and shuts everything down. The window
// itself (SDL2 with an OpenGL context) is PWindowWin32; PWindow adds the
// engine's start to it. Main thread only.
#pragma once

#include <cstdint>

#include "PlinthResult.h"
#include "framework/PlinthFrameworkApplication.h"
#include "framework/PlinthFrameworkWindowWin32.h"

namespace Plinth::PFramework
{

// What the switches set beside the window settings and the host window:
// pointers into the arguments (null when absent) and the fixed step (0 when
// absent).
struct PCommandLine
{
    const char* m_scriptPath = nullptr;
    const char* m_inputLogPath = nullptr;   // the input log to write
    const char* m_replayLogPath = nullptr;  // the input log to replay
    float m_fixedTimeStep = 0.0f;
};

// The process-wide command-line results.
PCommandLine& GetCommandLine();

// Applies every argument that starts with '-' or '/' (argument 0 included) to
// the help flag, the command-line results and the settings; always 0.
PResult processCommandLine(bool* help, int32_t count, char** arguments, PWindowSettings* settings);

// The window with the engine's start in front of it.
class PWindow : public PWindowWin32
{
public:
    explicit PWindow(PWindowSettings* settings) : PWindowWin32(settings) {}

    // Hands the processor count to the engine, initialises the engine, then
    // the window, its GL context and the application. 0, or 9 after a report.
    PResult initialize(char** arguments, int32_t count);
};

// The input layer's per-frame device update, which the idle step runs first;
// a nonzero result closes the window. Null (the default): nothing to update.
using PInputDeviceUpdate = PResult (*)();
void SetInputDeviceUpdate(PInputDeviceUpdate update);

// The input mapper's poll, which the idle step runs before the frame; null
// (the default): nothing to poll.
using PInputMapperPoll = void (*)(PApplication& application);
void SetInputMapperPoll(PInputMapperPoll poll);

// Runs the message pump until the window is gone: window events go to the
// window; when none waits, the idle step (PWindowBase::update) runs.
void RunMessagePump(PWindowWin32& window);

// The process entry: the whole run of the application over the arguments
// (UTF-8). 0 after a normal run or the help text, 1 when the engine or the
// window could not start.
int WinMain(int count, char** arguments);

}  // namespace Plinth::PFramework
