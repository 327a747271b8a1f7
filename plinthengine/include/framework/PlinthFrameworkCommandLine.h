// The framework's command line: the switches that WinMain applies before the
// engine starts, and the host window that the host= switch and the host
// message name. Main thread only.
#pragma once

#include <cstdint>

#include "PlinthResult.h"
#include "framework/PlinthFrameworkApplication.h"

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

// The host window: an SDL window id (0 none). The host=switch and the host
// message set it.
uint32_t GetHostWindow();
void SetHostWindow(uint32_t windowID);

}  // namespace Plinth::PFramework
