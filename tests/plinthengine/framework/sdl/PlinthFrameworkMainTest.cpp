#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Engine/PlinthEngine.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "framework/PlinthFrameworkWindow.h"
#include "rendering/platform/GL/PlinthPlatformGL.h"
#include "support/ChildProcess.h"
#include "support/GLTestContext.h"
#include "support/PrintCapture.h"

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
