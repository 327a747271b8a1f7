#include <SDL2/SDL.h>
#include <glog/logging.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Engine/PlinthEngine.h"
#include "OS/PlinthProcessEnd.h"
#include "PlinthError.h"
#include "PlinthPrint.h"
#include "framework/PlinthFrameworkWindow.h"

namespace Plinth::PFramework
{

namespace
{

constexpr const char* kUnit = "framework\\Win32/PlinthFrameworkMainWin32";

// The arguments as the run keeps them: owned copies, and the vector of their
// texts that the application and the command-line paths point into. They live
// until the run ends, after onExit.
struct PArguments
{
    std::vector<std::string> m_texts;
    std::vector<char*> m_pointers;

    explicit PArguments(int count, char** arguments) : m_texts(arguments, arguments + count)
    {
        for (std::string& text : m_texts)
        {
            m_pointers.push_back(text.data());
        }
        m_pointers.push_back(nullptr);
    }
    int32_t count() const { return static_cast<int32_t>(m_texts.size()); }
    char** data() { return m_pointers.data(); }
};

// Shift held at start asks for the full log. The keyboard's state is known
// only where a display is; without one Shift counts as not held.
bool IsShiftHeld()
{
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    {
        return false;
    }
    SDL_PumpEvents();
    const bool held = (SDL_GetModState() & KMOD_SHIFT) != 0;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return held;
}

const char* ProgramFileName(const char* path)
{
    const char* name = path;
    for (const char* cursor = path; *cursor != '\0'; ++cursor)
    {
        if (*cursor == '/' || *cursor == '\\')
        {
            name = cursor + 1;
        }
    }
    return name;
}

// The log keeps the program name it is started with for the whole process,
// beyond the run's own copy of the arguments.
void StartLog(const char* programName)
{
    static std::string s_programName;
    if (IsShiftHeld())
    {
        FLAGS_logtostderr = false;
        FLAGS_minloglevel = 0;
    }
    else
    {
        FLAGS_logtostderr = true;
        FLAGS_minloglevel = 3;
    }
    if (!google::IsGoogleLoggingInitialized())
    {
        s_programName = programName;
        google::InitGoogleLogging(s_programName.c_str());
    }
}

}  // namespace

void RunMessagePump(PWindowWin32& window)
{
    SDL_Event event;
    for (;;)
    {
        if (SDL_PollEvent(&event) != 0)
        {
            if (PWindowWin32Base::IsQuitMessage(event))
            {
                return;
            }
            window.windowProc(event);
        }
        else
        {
            window.update();
        }
    }
}

int WinMain(int count, char** arguments)
{
    if (count < 1 || arguments == nullptr)
    {
        PLINTH_REPORT_ERROR(kUnit, "WinMain", "Failed to obtain command line arguments.");
        return 0;
    }
    PArguments owned(count, arguments);

    StartLog(owned.data()[0]);

    PApplication* application = GetApplication();
    LOG(INFO) << "Pre-Plinth initialization.";
    const PResult preInitResult =
        application != nullptr ? application->prePlinthInit() : PE_NO_ERROR;
    if (preInitResult != PE_NO_ERROR)
    {
        LOG(WARNING) << "Pre-Plinth initialization returned error 0x" << std::hex << preInitResult;
    }

    LOG(INFO) << "Parsing command line.";
    bool help = false;
    PWindowSettings fallbackSettings;
    PWindowSettings& settings =
        application != nullptr ? application->getWindowSettings() : fallbackSettings;
    if (owned.count() > 1)
    {
        const PResult result = processCommandLine(&help, owned.count(), owned.data(), &settings);
        if (result != PE_NO_ERROR)
        {
            LOG(WARNING) << "Process command line returned error 0x" << std::hex << result;
        }
    }

    if (help)
    {
        Print(PRINT_INFORMATION,
              "Usage: %s -resolution=<resolution> -msaa=<msaa> -vsync<vsync> -host=<host> "
              "-script=<C:\\script.txt>\n",
              ProgramFileName(owned.data()[0]));
        Print(PRINT_INFORMATION, "-? -help\n");
        Print(PRINT_INFORMATION, "\n");
        LOG(INFO) << "Application terminated normally";
        google::ShutdownGoogleLogging();
        return 0;
    }

    int exitCode = 0;
    {
        LOG(INFO) << "Creating main window.";
        PWindow window(&settings);
        if (window.initialize(owned.data(), owned.count()) != PE_NO_ERROR)
        {
            LOG(ERROR) << "Create main window failed with error " << PError::GetLastError();
            LOG(INFO) << "Exiting Plinth";
            if (PWindowWin32::IsGLDriverLoaded())
            {
                // The cause is said; the driver's teardown is not risked.
                EndProcessAtOnce(1);
            }
            exitCode = 1;
        }
        else
        {
            // The Cg runtime is linked into the program, so there is no
            // separately installed copy whose location could be wrong.
            LOG(INFO) << "Starting main message pump.";
            RunMessagePump(window);
            LOG(INFO) << "Main message pump terminated.";
            LOG(INFO) << "Destroying main window.";
        }
    }
    if (exitCode != 0)
    {
        TerminateEngine();
        return exitCode;
    }
    // A script stopped at a failing command (or one whose wait for the end
    // met a failing frame) ends the run as a script run to its end does, but
    // the run did not do all it was asked.
    const bool scriptFailed = application != nullptr && application->hasScriptFailed();
    LOG(INFO) << "Exiting Plinth";
    TerminateEngine();
    if (scriptFailed)
    {
        LOG(ERROR) << "Application terminated: its script failed the run";
    }
    else
    {
        LOG(INFO) << "Application terminated normally";
    }
    google::ShutdownGoogleLogging();
    return scriptFailed ? 1 : 0;
}

}  // namespace Plinth::PFramework
