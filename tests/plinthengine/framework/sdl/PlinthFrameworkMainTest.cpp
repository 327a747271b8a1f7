#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Engine/PlinthEngine.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "PlinthPrint.h"
#include "framework/PlinthFrameworkWindow.h"
#include "rendering/platform/GL/PlinthPlatformGL.h"
#include "support/ChildProcess.h"
#include "support/GLTestContext.h"
#include "support/PrintCapture.h"
#include "support/ScopedVariable.h"
#include "support/TempFolder.h"

namespace
{

using Plinth::PResult;
using Plinth::PFramework::PApplication;

// Runs WinMain over the arguments (program name first).
int RunWinMain(std::vector<std::string> arguments)
{
    std::vector<char*> pointers;
    for (std::string& argument : arguments)
    {
        pointers.push_back(argument.data());
    }
    return Plinth::PFramework::WinMain(static_cast<int>(pointers.size()), pointers.data());
}

// Children that start the engine run on one processor, so that it starts no
// worker threads.
bool KeepToOneProcessor()
{
    cpu_set_t processors;
    CPU_ZERO(&processors);
    CPU_SET(sched_getcpu(), &processors);
    return sched_setaffinity(0, sizeof(processors), &processors) == 0;
}

// Asks to end the run after a number of frames and records what the run saw.
class CountingApplication : public PApplication
{
public:
    PResult prePlinthInit() override
    {
        ++prePlinthInitCalls;
        EXPECT_EQ(PApplication::prePlinthInit(), Plinth::PE_NO_ERROR);
        // The hook's error is only logged; start-up goes on.
        return Plinth::PE_INVALID_ARGUMENT;
    }
    PResult initApplication(char** arguments, int32_t count) override
    {
        // The classes the hook declared outlive the engine's start-up.
        applicationClassFound =
            Plinth::PTypeRegistry::getInstance().find("PApplication") != nullptr;
        argumentCount = count;
        lastArgument = arguments[count - 1];
        return Plinth::PE_NO_ERROR;
    }
    PResult animate() override
    {
        ++frames;
        timeSteps.push_back(getTimeStep());
        if (frames == 3)
        {
            setExitRequested(true);
            setExitAllowed(true);
        }
        return Plinth::PE_NO_ERROR;
    }
    PResult exitScene() override
    {
        ++exitSceneCalls;
        return Plinth::PE_NO_ERROR;
    }

    int prePlinthInitCalls = 0;
    bool applicationClassFound = false;
    int32_t argumentCount = 0;
    std::string lastArgument;
    int frames = 0;
    int exitSceneCalls = 0;
    std::vector<double> timeSteps;
};

TEST(PFrameworkWinMain, HelpPrintsTheUsageAndEndsBeforeAnyWindow)
{
    for (const char* helpSwitch : {"/help", "-?"})
    {
        PlinthTest::PrintCapture capture;
        EXPECT_EQ(RunWinMain({"/usr/games/orevault", helpSwitch}), 0);
        EXPECT_EQ(capture.text(2),
                  "Usage: orevault -resolution=<resolution> -msaa=<msaa> -vsync<vsync> "
                  "-host=<host> -script=<C:\\script.txt>\n-? -help\n\n");
        EXPECT_EQ(Plinth::PFramework::GetMainWindow(), nullptr);
    }
    PlinthTest::PrintCapture capture;
    EXPECT_EQ(RunWinMain({"C:\\games\\orevault.exe", "-h"}), 0);
    EXPECT_EQ(capture.text(2).rfind("Usage: orevault.exe ", 0), 0u);
}

TEST(PFrameworkWinMain, NoArgumentsIsReported)
{
    PlinthTest::PrintCapture capture;
    EXPECT_EQ(Plinth::PFramework::WinMain(0, nullptr), 0);
    EXPECT_TRUE(capture.contains(3, "Failed to obtain command line arguments."));
}

TEST(PFrameworkWinMain, DISABLED_RunOnOneProcessor)
{
    ASSERT_TRUE(KeepToOneProcessor());
    PlinthTest::GLTestContext graphics;  // keeps the graphics libraries loaded
    graphics.release();
    Plinth::PFramework::GetCommandLine() = {};
    CountingApplication application;
    EXPECT_EQ(RunWinMain({"orevault", "-resolution=720p", "-timestep=0.5", "-msaa=0"}), 0);

    EXPECT_EQ(application.prePlinthInitCalls, 1);
    EXPECT_TRUE(application.applicationClassFound);
    EXPECT_EQ(application.argumentCount, 4);
    EXPECT_EQ(application.lastArgument, "-msaa=0");
    EXPECT_EQ(application.getWindowSettings().m_width, 1280u);
    EXPECT_EQ(application.getWindowSettings().m_height, 720u);
    // The first frame has no time step; the fixed step covers the others.
    ASSERT_EQ(application.frames, 3);
    EXPECT_EQ(application.timeSteps, (std::vector<double>{0.0, 0.5, 0.5}));
    EXPECT_EQ(application.exitSceneCalls, 1);
    EXPECT_EQ(Plinth::PFramework::GetMainWindow(), nullptr);
    EXPECT_FALSE(Plinth::IsEngineInitialized());
}

TEST(PFrameworkWinMain, RunsTheApplicationUntilItAsksToEnd)
{
    EXPECT_EQ(
        PlinthTest::RunDisabledTestInChildProcess("PFrameworkWinMain.DISABLED_RunOnOneProcessor"),
        0);
}

// The script, the file for the printed text of the scripted child run and
// the frames its application holds the end for.
constexpr const char* kScriptVariable = "PLINTH_TEST_SCRIPT";
constexpr const char* kOutputVariable = "PLINTH_TEST_SCRIPT_OUTPUT";
constexpr const char* kHoldVariable = "PLINTH_TEST_SCRIPT_HOLD";

// Lets the script's end come at once, or holds it as the game holds it for a
// save in flight: from the start until held frames have been stepped since
// the end was asked for, the last of them allowing it. Each held frame is
// said, and so is any frame stepped once the end was allowed.
class ScriptRunApplication : public PApplication
{
public:
    explicit ScriptRunApplication(int held) : m_held(held) { setExitAllowed(held == 0); }

    PResult animate() override
    {
        if (isExitAllowed() && isExitRequested())
        {
            Plinth::Print(Plinth::PRINT_INFORMATION, "a frame once the end was allowed\n");
        }
        else if (isExitRequested())
        {
            ++m_heldFrames;
            Plinth::Print(Plinth::PRINT_INFORMATION, "held frame %d\n", m_heldFrames);
            setExitAllowed(m_heldFrames >= m_held);
        }
        return Plinth::PE_NO_ERROR;
    }

private:
    int m_held;
    int m_heldFrames = 0;
};

// A whole process over WinMain that runs the script of kScriptVariable with a
// game pad as pad 0, writes what it printed to kOutputVariable's file and
// ends as a program over WinMain does: with its exit code.
TEST(PFrameworkWinMain, DISABLED_RunAScript)
{
    int exitCode = -1;
    {
        ASSERT_TRUE(KeepToOneProcessor());
        const char* script = std::getenv(kScriptVariable);
        const char* output = std::getenv(kOutputVariable);
        ASSERT_NE(script, nullptr);
        ASSERT_NE(output, nullptr);
        // A virtual game controller, there before the input layer looks.
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        ASSERT_GE(SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0), 0)
            << SDL_GetError();
        PlinthTest::GLTestContext graphics;  // keeps the graphics libraries loaded
        graphics.release();
        Plinth::PFramework::GetCommandLine() = {};
        const char* hold = std::getenv(kHoldVariable);
        ScriptRunApplication application(hold != nullptr ? std::atoi(hold) : 0);
        PlinthTest::PrintCapture capture;
        exitCode = RunWinMain(
            {"orevault", std::string("-script=") + script, "-resolution=480p", "-msaa=0"});
        std::ofstream(output) << capture.all();
    }
    std::exit(exitCode);
}

struct ScriptRow
{
    const char* name;
    const char* script;
    int exitStatus;
    const char* stop;  // where the report says the script stopped; null: no report
    // The frames the application holds the end for once it is asked; 0: it
    // allows it at once.
    int held = 0;
};

const ScriptRow kScriptRows[] = {
    // Runs that did all they were asked.
    {"RunToItsEnd", "Frames(2)\nEcho(before)\n", 0, nullptr},
    {"RunToQuit", "Echo(before)\nFrames(1)\nQuit()\nFrames(2)\nBogus(1)\nEcho(after)\n", 0,
     nullptr},
    {"EndingInAComment", "Echo(before)\n# the end\n", 0, nullptr},
    {"EndingInTextWithoutACommand", "Echo(before)\nno command here\n", 0, nullptr},
    // Runs stopped by a command.
    {"AnUnknownCommand", "Frames(1)\nEcho(before)\nBogus(1)\nEcho(after)\nQuit()\n", 1,
     "line 3, Bogus(1)"},
    {"AScreenshotThatCannotBeWritten",
     "Echo(before)\n# a folder that is not there\nRenderFrame(/no-such-folder/shot.bmp)\n"
     "Echo(after)\n",
     1, "line 3, RenderFrame(/no-such-folder/shot.bmp)"},
    {"ABadlyFormedCommand", "Echo(before)\nEcho)x(\nEcho(after)\n", 1, "line 2, Echo)x("},
    {"AButtonPadZeroDoesNotHave",
     "Echo(before)\nButtonpress(Cross)\nButtonpress(L1)\nEcho(after)\n", 1,
     "line 3, Buttonpress(L1)"},
    // Runs whose end the application holds: the end comes once it allows it,
    // however the script's run ended, with the same status.
    {"TheEndHeld", "Echo(before)\nFrames(1)\n", 0, nullptr, 3},
    {"AStopHeld", "Echo(before)\nBogus(1)\nEcho(after)\n", 1, "line 2, Bogus(1)", 3},
    {"QuitHeld", "Echo(before)\nQuit()\n", 0, nullptr, 3},
    {"AStopAfterAHeldQuit", "Echo(before)\nQuit()\nBogus(1)\nEcho(after)\n", 1, "line 3, Bogus(1)",
     3},
};

class ScriptRunTest : public ::testing::TestWithParam<size_t>
{
};

// A script run to its end or to Quit() ends the process with 0; one stopped
// by a command that failed, is unknown or badly formed ends it with 1, the
// script's line and the command named, and nothing after that command runs.
// Either way the process ends once the application allows the end, having
// stepped the frames it held it for, and no frame after that.
TEST_P(ScriptRunTest, TheProcessEndsWithOneWhereACommandStoppedTheScript)
{
    const ScriptRow& row = kScriptRows[GetParam()];
    PlinthTest::TempFolder folder;
    const std::string script = folder.file("script.txt");
    const std::string output = folder.file("output.txt");
    std::ofstream(script) << row.script;
    PlinthTest::ScopedVariable scriptVariable(kScriptVariable, script.c_str());
    PlinthTest::ScopedVariable outputVariable(kOutputVariable, output.c_str());
    PlinthTest::ScopedVariable holdVariable(kHoldVariable, std::to_string(row.held).c_str());
    EXPECT_EQ(PlinthTest::RunDisabledTestInChildProcess("PFrameworkWinMain.DISABLED_RunAScript"),
              row.exitStatus);
    std::ifstream file(output);
    const std::string printed((std::istreambuf_iterator<char>(file)), {});
    EXPECT_NE(printed.find("before\n"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("after\n"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("held frame " + std::to_string(row.held) + "\n") != std::string::npos,
              row.held != 0)
        << printed;
    EXPECT_EQ(printed.find("held frame " + std::to_string(row.held + 1) + "\n"), std::string::npos)
        << printed;
    EXPECT_EQ(printed.find("a frame once the end was allowed"), std::string::npos) << printed;
    if (row.stop != nullptr)
    {
        EXPECT_NE(printed.find("The script '" + script + "' stopped the run at " + row.stop +
                               "; it ends with exit status 1"),
                  std::string::npos)
            << printed;
    }
    else
    {
        EXPECT_EQ(printed.find("stopped the run"), std::string::npos) << printed;
    }
}

INSTANTIATE_TEST_SUITE_P(EachRow, ScriptRunTest,
                         ::testing::Range(size_t(0), std::size(kScriptRows)),
                         [](const ::testing::TestParamInfo<size_t>& info)
                         { return std::string(kScriptRows[info.param].name); });

// Without a GL driver the window cannot be made: the run ends with 1 after
// the engine stopped.
TEST(PFrameworkWinMain, DISABLED_NoGLDriver)
{
    ASSERT_TRUE(KeepToOneProcessor());
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    CountingApplication application;
    PlinthTest::PrintCapture capture;
    EXPECT_EQ(RunWinMain({"orevault"}), 1);
    EXPECT_TRUE(capture.contains(3, "An error occurred creating the Win32 window ("));
    EXPECT_TRUE(capture.contains(3, "Failed to initialize Window"));
    EXPECT_EQ(application.frames, 0);
    EXPECT_EQ(application.exitSceneCalls, 0);
    EXPECT_FALSE(Plinth::IsEngineInitialized());
}

TEST(PFrameworkWinMain, WindowFailureEndsTheRunWithOne)
{
    EXPECT_EQ(PlinthTest::RunDisabledTestInChildProcess("PFrameworkWinMain.DISABLED_NoGLDriver"),
              0);
}

// A driver without the required entry points.
class NoEntryPoints final : public Plinth::PPlatform::PEntryPointSourceGL
{
public:
    const char* getVersion() const override { return "1.1.0"; }
    const char* getExtensions() const override { return ""; }
    void* getProcAddress(const char*) const override { return nullptr; }
};

TEST(PFrameworkWindowWin32, DISABLED_MissingEntryPoints)
{
    PlinthTest::GLTestContext graphics;
    graphics.release();
    NoEntryPoints source;
    Plinth::PPlatform::SetEntryPointSourceGL(&source);
    CountingApplication application;
    application.getWindowSettings().m_width = 64;
    application.getWindowSettings().m_height = 64;
    PlinthTest::PrintCapture capture;
    {
        Plinth::PFramework::PWindowWin32 window(&application.getWindowSettings());
        EXPECT_EQ(window.initialize(nullptr, 0), Plinth::PE_UNKNOWN_ERROR);
    }
    Plinth::PPlatform::SetEntryPointSourceGL(nullptr);
    EXPECT_TRUE(capture.contains(3, "Unable to gather all required GL extensions\n"));
    EXPECT_TRUE(capture.contains(3, "\tUsing renderer: '"));
    EXPECT_TRUE(capture.contains(3, "\tBy vendor:      '"));
    EXPECT_TRUE(capture.contains(3, "\tVersion number: '"));
    EXPECT_TRUE(capture.contains(
        3, "An error occurred creating the Win32 window (-2147467262, 0x80004002)."));
    EXPECT_EQ(application.exitSceneCalls, 0);
}

TEST(PFrameworkWindowWin32, MissingEntryPointsFailTheWindow)
{
    EXPECT_EQ(PlinthTest::RunDisabledTestInChildProcess(
                  "PFrameworkWindowWin32.DISABLED_MissingEntryPoints"),
              0);
}

}  // namespace
