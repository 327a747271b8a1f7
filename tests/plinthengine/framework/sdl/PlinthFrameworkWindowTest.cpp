/*
 * Tests the SDL window class and the application it hosts: creating the window and its GL context,
 * choosing the pixel format, full screen, size, close and quit events, the ways the message pump
 * ends, host messages, screenshots, viewports, the order of start-up and shut-down steps, and a
 * scripted run. Each test sets the window settings, builds a PWindowWin32 over a pointer to those
 * settings, and calls initialize, which runs the application's onInit. It then feeds events
 * through drainEvents or steps frames with update, and ends with onExit or a close. The fixture
 * resets the window globals before each test. Afterwards it ends the input mapper, the input
 * devices, the render thread and the two hooks, because a run whose window is never closed skips
 * onExit.
 */
#include <GL/gl.h>
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "framework/PlinthFrameworkApplicationViewport.h"
#include "framework/PlinthFrameworkWindow.h"
#include "framework/PlinthInputKeys.h"
#include "plinthengine/core/rendering/RenderThreadStandInGuard.h"
#include "rendering/PlinthRenderContextLock.h"
#include "rendering/PlinthRenderThread.h"
#include "rendering/PlinthRenderer.h"
#include "rendering/gl/PlinthRenderInterfaceGL.h"
#include "support/GLTestContext.h"
#include "support/PrintCapture.h"
#include "support/TempFolder.h"

namespace
{

using Plinth::PResult;
using Plinth::PFramework::PApplication;
using Plinth::PFramework::PWindowWin32;

// Counts the framework's calls; a result set for a slot is returned by it.
class TestApplication : public PApplication
{
public:
    // A result other than PE_NO_ERROR makes initialize fail and run onExit at once;
    // FailedOnInitRunsOnExitAtOnce checks this.
    PResult initScene() override
    {
        ++initSceneCalls;
        return initSceneResult;
    }
    // Counted once per stepped frame; a failing result ends the pump after that frame, as the
    // "failing animate" case expects with one call.
    PResult animate() override
    {
        ++animateCalls;
        return animateResult;
    }
    // Counted so that tests can check onExit ran exactly once, and not again on a later quit.
    PResult exitScene() override
    {
        ++exitSceneCalls;
        return Plinth::PE_NO_ERROR;
    }
    // Counted per frame that handles a pending resize; three frames give 2 calls in
    // OnlyOneExitFlagKeepsTheRunGoing: the first frame's and one after events.
    PResult resize() override
    {
        ++resizeCalls;
        return Plinth::PE_NO_ERROR;
    }

    // Each TestApplication starts at zero, so the loop tests build a fresh one per case and counts
    // never carry over.
    int initSceneCalls = 0;
    int animateCalls = 0;
    int exitSceneCalls = 0;
    int resizeCalls = 0;
    PResult initSceneResult = Plinth::PE_NO_ERROR;
    PResult animateResult = Plinth::PE_NO_ERROR;
};

// The 64-pixel height is what the viewport test's bottom-up origin relies on: 64 - 10 - 20 gives
// 34.
void SetSmallWindow(PApplication& application)
{
    application.getWindowSettings().m_width = 64;
    application.getWindowSettings().m_height = 64;
}

// A window and its application, made as the framework makes them, with the
// pump's events drained between steps.
class WindowTest : public ::testing::Test
{
protected:
    // A test context keeps the graphics libraries loaded for the run, so
    // their own allocations stay out of the leak check.
    static void SetUpTestSuite()
    {
        s_graphics = new PlinthTest::GLTestContext();
        s_graphics->release();
    }
    static void TearDownTestSuite()
    {
        delete s_graphics;
        s_graphics = nullptr;
    }
    static inline PlinthTest::GLTestContext* s_graphics = nullptr;

    void SetUp() override
    {
        // Clears what an earlier test could leave behind: the main window, the host window and the
        // command line's script path, which the scripted test sets.
        Plinth::PFramework::ResetWindowGlobals();
        Plinth::PFramework::GetCommandLine() = {};
    }
    void TearDown() override
    {
        // Runs that never close their window skip onExit, which would end the
        // mapper and the devices that onInit made.
        application.getInputMapper()->terminate();
        Plinth::PFramework::PInput::Terminate();
        // The render thread is a singleton started by onInit; ending it here lets the next test's
        // onInit start it again.
        Plinth::PRendering::PRenderThread::getInstance().terminate();
        // Clearing both hooks stops a failing input-device function set by one pump case from
        // reaching later tests.
        Plinth::PFramework::SetInputMapperPoll(nullptr);
        Plinth::PFramework::SetInputDeviceUpdate(nullptr);
        Plinth::PFramework::ResetWindowGlobals();
    }

    // Returns the window's result code; the tests treat 0 as success and stream PError's last
    // error when it is not 0.
    PResult initialize(PWindowWin32& window) { return window.initialize(nullptr, 0); }

    // Hands every waiting event to the window; true when the quit message
    // was among them.
    bool drainEvents(PWindowWin32& window)
    {
        SDL_Event event;
        bool quit = false;
        // SDL_PollEvent returns 0 once the queue is empty, so this also takes events that earlier
        // calls queued, such as SDL_SetWindowSize's.
        while (SDL_PollEvent(&event) != 0)
        {
            // The quit message is only noted, not passed to windowProc; other events in the same
            // drain still reach the window.
            if (PWindowWin32::IsQuitMessage(event))
            {
                quit = true;
            }
            else
            {
                window.windowProc(event);
            }
        }
        return quit;
    }

    // The fixture's own application; TearDown ends its input mapper even in tests that run a
    // separate application per case.
    TestApplication application;
};

TEST_F(WindowTest, WindowedRunCreatesTheWindowAndContextAndHandsThemToTheRenderInterface)
{
    PlinthTest::PrintCapture capture;
    application.getWindowSettings().m_width = 320;
    application.getWindowSettings().m_height = 200;
    PWindowWin32 window(&application.getWindowSettings());
    // ASSERT stops the test here, so the checks below never use a window that was not made.
    ASSERT_EQ(initialize(window), 0) << Plinth::PError::GetLastError();

    SDL_Window* sdlWindow = window.getWindow();
    ASSERT_NE(sdlWindow, nullptr);
    EXPECT_EQ(Plinth::PFramework::GetMainWindow(), sdlWindow);
    EXPECT_STREQ(SDL_GetWindowTitle(sdlWindow), "PlinthFrameworkApplication (GL)");
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(sdlWindow, &width, &height);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 200);
    EXPECT_EQ(SDL_GetWindowFlags(sdlWindow) & SDL_WINDOW_FULLSCREEN, 0u);

    // onInit ran over the window context and gave the context up again.
    EXPECT_EQ(application.initSceneCalls, 1);
    EXPECT_EQ(application.getWindowContext(), &window.getWindowContext());
    EXPECT_EQ(window.getWindowContext().m_context, window.getGLContext());
    auto& renderInterface = Plinth::PRendering::PRenderInterfaceGL::getInstance();
    EXPECT_EQ(renderInterface.getWindow(), sdlWindow);
    EXPECT_EQ(renderInterface.getContext(), window.getGLContext());
    EXPECT_EQ(SDL_GL_GetCurrentContext(), nullptr);
    // The first stepFrame consumes this pending resize, which
    // SizeEventsUpdateTheSettingsUnlessMinimised relies on before it resizes.
    EXPECT_TRUE(application.isResizePending());
    // With no script path on the command line, frames go through stepFrame; the scripted test gets
    // stepScriptedFrame instead.
    EXPECT_EQ(application.getFrameFunction(), &PApplication::stepFrame);

    // The default settings ask for 4 samples, which the driver has.
    ASSERT_EQ(SDL_GL_MakeCurrent(sdlWindow, window.getGLContext()), 0);
    GLint samples = 0;
    glGetIntegerv(GL_SAMPLES, &samples);
    EXPECT_EQ(samples, 4);
    EXPECT_TRUE(glIsEnabled(GL_MULTISAMPLE));
    // The context is made current only for these queries and released again, as it was after
    // initialize.
    SDL_GL_MakeCurrent(sdlWindow, nullptr);
    // Level 3 of the capture is where the colour-depth warning and the failure messages appear in
    // other tests; a plain start writes nothing there.
    EXPECT_TRUE(capture.text(3).empty()) << capture.text(3);
}

TEST_F(WindowTest, MultisampleCountChoosesTheFormat)
{
    struct Case
    {
        int32_t count;
        GLint samples;
        bool enabled;
    };
    // 0 asks for no sample buffers; a count the driver lacks falls back to
    // the basic format with multisampling off.
    const Case cases[] = {{0, 0, false}, {64, 0, false}, {4, 4, true}};
    // Each case gets its own application and window, and ends with onExit so the next case starts
    // without a window.
    for (const Case& c : cases)
    {
        TestApplication caseApplication;
        SetSmallWindow(caseApplication);
        caseApplication.getWindowSettings().m_multisampleCount = c.count;
        PWindowWin32 window(&caseApplication.getWindowSettings());
        ASSERT_EQ(initialize(window), 0) << c.count;
        ASSERT_EQ(SDL_GL_MakeCurrent(window.getWindow(), window.getGLContext()), 0);
        // Starts at -1 so a query that writes nothing cannot pass as 0 samples.
        GLint samples = -1;
        glGetIntegerv(GL_SAMPLES, &samples);
        EXPECT_EQ(samples, c.samples) << c.count;
        // Multisampling counts as on only with the flag enabled and a positive sample count; the
        // 64 case has 0 samples, so it counts as off whatever the flag says.
        EXPECT_EQ(glIsEnabled(GL_MULTISAMPLE) == GL_TRUE && samples > 0, c.enabled) << c.count;
        SDL_GL_MakeCurrent(window.getWindow(), nullptr);
        caseApplication.onExit();
    }
}

TEST_F(WindowTest, TooFewColourBitsAreReportedAndTheWindowStillOpens)
{
    SetSmallWindow(application);
    // 48 bits asks for more than the 24-bit format the context gets, which produces the warning
    // below.
    application.getWindowSettings().m_colorBits = 48;
    PlinthTest::PrintCapture capture;
    PlinthTest::LogCapture log;
    PWindowWin32 window(&application.getWindowSettings());
    ASSERT_EQ(initialize(window), 0);
    EXPECT_EQ(capture.text(3),
              "Unable to get sufficient color depth in GL render context for 48-bit rendering - "
              "got 24-bit pixel format.\n");
    EXPECT_TRUE(log.contains(google::GLOG_WARNING,
                             "Unable to get sufficient color depth in GL render context for "
                             "48-bit rendering - got 24-bit pixel format.\n"));
    EXPECT_NE(window.getGLContext(), nullptr);
    application.onExit();
}

TEST_F(WindowTest, FullScreenNeedsAModeTheDisplayOffers)
{
    // Video is brought up here so the desktop mode can be read before any window exists; 335 quits
    // it again.
    SDL_InitSubSystem(SDL_INIT_VIDEO);
    SDL_DisplayMode desktop;
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
    struct Case
    {
        uint32_t width;
        uint32_t height;
        bool fullScreen;
    };
    // The desktop's own size is a mode the display offers; 1234 x 567 is expected not to be, so
    // that window stays windowed at the size it asked for.
    const Case cases[] = {
        {static_cast<uint32_t>(desktop.w), static_cast<uint32_t>(desktop.h), true},
        {1234, 567, false},
    };
    for (const Case& c : cases)
    {
        TestApplication caseApplication;
        caseApplication.getWindowSettings().m_width = c.width;
        caseApplication.getWindowSettings().m_height = c.height;
        caseApplication.getWindowSettings().m_fullScreen = true;
        PWindowWin32 window(&caseApplication.getWindowSettings());
        PlinthTest::LogCapture log;
        ASSERT_EQ(initialize(window), 0);
        // A refused mode is Win32's "bad mode" result.
        EXPECT_EQ(log.contains(google::GLOG_WARNING, "Change to fullscreen returned 0xfffffffe"),
                  !c.fullScreen);
        const uint32_t flags = SDL_GetWindowFlags(window.getWindow());
        // Full screen and borderless come together, and both stay off when the mode is refused.
        EXPECT_EQ((flags & SDL_WINDOW_FULLSCREEN) != 0, c.fullScreen) << c.width;
        EXPECT_EQ((flags & SDL_WINDOW_BORDERLESS) != 0, c.fullScreen) << c.width;
        int width = 0;
        int height = 0;
        SDL_GetWindowSize(window.getWindow(), &width, &height);
        // The window keeps the requested size whether or not full screen was granted.
        EXPECT_EQ(static_cast<uint32_t>(width), c.width);
        EXPECT_EQ(static_cast<uint32_t>(height), c.height);
        caseApplication.onExit();
    }
    SDL_ShowCursor(SDL_ENABLE);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST_F(WindowTest, SizeEventsUpdateTheSettingsUnlessMinimised)
{
    application.getWindowSettings().m_width = 200;
    application.getWindowSettings().m_height = 100;
    PWindowWin32 window(&application.getWindowSettings());
    ASSERT_EQ(initialize(window), 0);
    // Takes the creation events first, so that only the resize below changes the settings.
    drainEvents(window);
    application.stepFrame();  // the first frame's resize clears the flag
    ASSERT_FALSE(application.isResizePending());

    // The size change arrives as queued window events; drainEvents passes them to windowProc,
    // which updates the settings and marks a resize pending.
    SDL_SetWindowSize(window.getWindow(), 300, 150);
    drainEvents(window);
    EXPECT_EQ(application.getWindowSettings().m_width, 300u);
    EXPECT_EQ(application.getWindowSettings().m_height, 150u);
    EXPECT_TRUE(application.isResizePending());
    application.stepFrame();
    EXPECT_FALSE(application.isResizePending());

    // A minimised window's size changes leave the settings and the flag
    // alone; restoring takes the size again.
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = SDL_GetWindowID(window.getWindow());
    event.window.event = SDL_WINDOWEVENT_MINIMIZED;
    // Window events return 1 from windowProc here; the quit and host messages below return 0.
    EXPECT_EQ(window.windowProc(event), 1);
    // While minimised, the new size reaches the window but not the settings, so the width stays
    // 300.
    SDL_SetWindowSize(window.getWindow(), 400, 250);
    drainEvents(window);
    EXPECT_EQ(application.getWindowSettings().m_width, 300u);
    EXPECT_FALSE(application.isResizePending());
    // The same event is reused with only its kind changed; restoring reads the window's current
    // 400 x 250.
    event.window.event = SDL_WINDOWEVENT_RESTORED;
    EXPECT_EQ(window.windowProc(event), 1);
    EXPECT_EQ(application.getWindowSettings().m_width, 400u);
    EXPECT_EQ(application.getWindowSettings().m_height, 250u);
    EXPECT_TRUE(application.isResizePending());
}

TEST_F(WindowTest, CloseRunsOnExitDestroysTheWindowAndEndsThePump)
{
    PWindowWin32 window(&application.getWindowSettings());
    SetSmallWindow(application);
    ASSERT_EQ(initialize(window), 0);
    drainEvents(window);

    // windowProc handles the close by running onExit and destroying the window, context and
    // main-window global; a quit message follows, so drainEvents returns true.
    Plinth::PFramework::PostCloseMessage(window.getWindow());
    EXPECT_TRUE(drainEvents(window));
    EXPECT_EQ(application.exitSceneCalls, 1);
    EXPECT_EQ(window.getWindow(), nullptr);
    EXPECT_EQ(window.getGLContext(), nullptr);
    EXPECT_EQ(Plinth::PFramework::GetMainWindow(), nullptr);
    EXPECT_EQ(Plinth::PRendering::PRenderInterfaceGL::getInstance().getContext(), nullptr);

    // The system's quit event after the window is gone closes nothing twice.
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    // With the window already gone, quit returns 0 and does not call exitScene a second time.
    EXPECT_EQ(window.windowProc(quit), 0);
    EXPECT_EQ(application.exitSceneCalls, 1);
}

TEST_F(WindowTest, PumpEndsWhenTheRunAsksToEnd)
{
    struct Case
    {
        const char* name;
        bool exitRequested;
        bool exitAllowed;
        PResult animateResult;
        bool inputFails;
        int animateCalls;  // frames stepped before the close
    };
    // Both exit flags end the pump before any frame is animated; a failing animate ends it after
    // one frame; failing input devices end it before animate and print the failure.
    const Case cases[] = {
        {"both exit flags", true, true, Plinth::PE_NO_ERROR, false, 0},
        {"failing animate", false, false, Plinth::PE_INVALID_ARGUMENT, false, 1},
        {"failing input devices", false, false, Plinth::PE_NO_ERROR, true, 0},
    };
    for (const Case& c : cases)
    {
        TestApplication caseApplication;
        SetSmallWindow(caseApplication);
        PWindowWin32 window(&caseApplication.getWindowSettings());
        ASSERT_EQ(initialize(window), 0) << c.name;
        caseApplication.setExitRequested(c.exitRequested);
        caseApplication.setExitAllowed(c.exitAllowed);
        caseApplication.animateResult = c.animateResult;
        // The unary plus turns the captureless lambda into a function pointer, so both branches of
        // the conditional have the same type.
        Plinth::PFramework::SetInputDeviceUpdate(
            c.inputFails ? +[]() { return Plinth::PE_UNKNOWN_ERROR; } : nullptr);

        PlinthTest::PrintCapture capture;
        // Each case ends the run by itself; the test's time limit catches a
        // pump that does not stop.
        Plinth::PFramework::RunMessagePump(window);
        EXPECT_EQ(caseApplication.animateCalls, c.animateCalls) << c.name;
        EXPECT_EQ(caseApplication.exitSceneCalls, 1) << c.name;
        EXPECT_EQ(window.getWindow(), nullptr) << c.name;
        EXPECT_EQ(capture.contains(3, "Failed to update input devices"), c.inputFails) << c.name;
        // Cleared per case so that the next case's pump updates input devices as usual.
        Plinth::PFramework::SetInputDeviceUpdate(nullptr);
    }
}

TEST_F(WindowTest, OnlyOneExitFlagKeepsTheRunGoing)
{
    SetSmallWindow(application);
    PWindowWin32 window(&application.getWindowSettings());
    ASSERT_EQ(initialize(window), 0);
    drainEvents(window);
    // Exit is requested but not allowed, so the run goes on; both flags are needed to end it.
    application.setExitRequested(true);
    for (int frame = 0; frame < 3; ++frame)
    {
        // Each update steps one frame: three calls give three animate calls.
        window.update();
    }
    EXPECT_FALSE(drainEvents(window));
    EXPECT_EQ(application.animateCalls, 3);
    EXPECT_EQ(application.resizeCalls, 2);  // the first frame's and the pending one
    application.onExit();
}

TEST_F(WindowTest, FailedOnInitRunsOnExitAtOnce)
{
    SetSmallWindow(application);
    application.initSceneResult = Plinth::PE_INVALID_ARGUMENT;
    PlinthTest::PrintCapture capture;
    PWindowWin32 window(&application.getWindowSettings());
    // initialize passes initScene's error on unchanged after running onExit.
    EXPECT_EQ(initialize(window), Plinth::PE_INVALID_ARGUMENT);
    EXPECT_EQ(application.exitSceneCalls, 1);
    EXPECT_TRUE(capture.contains(3, "App failed during initScene with error:"));
}

TEST_F(WindowTest, HostMessageAttachesOnceAndDeviceArrivalRequestsARescan)
{
    SetSmallWindow(application);
    PWindowWin32 window(&application.getWindowSettings());
    ASSERT_EQ(initialize(window), 0);
    drainEvents(window);

    // Names map to registered event types; the host message carries the host's window in data1.
    const uint32_t hostMessage = Plinth::PFramework::GetRegisteredMessage("PLINTHMSG_HOSTHWND");
    const uint32_t sendMessage = Plinth::PFramework::GetRegisteredMessage("PLINTHMSG_SENDHWND");
    SDL_Event event{};
    event.type = hostMessage;
    event.user.data1 = reinterpret_cast<void*>(uintptr_t{77});
    EXPECT_EQ(window.windowProc(event), 0);
    EXPECT_TRUE(Plinth::PFramework::IsHosted());
    EXPECT_EQ(Plinth::PFramework::GetHostWindow(), 77u);
    // A second host message is ignored: the host stays the first one, 77, and no second reply is
    // sent.
    event.user.data1 = reinterpret_cast<void*>(uintptr_t{78});
    EXPECT_EQ(window.windowProc(event), 0);
    EXPECT_EQ(Plinth::PFramework::GetHostWindow(), 77u);

    // Exactly one reply went to the host, naming the main window.
    int replies = 0;
    SDL_Event reply;
    while (SDL_PollEvent(&reply) != 0)
    {
        if (reply.type == sendMessage)
        {
            ++replies;
            // The reply is addressed by the host's id in windowID and names the main window by its
            // SDL id in data1.
            EXPECT_EQ(reply.user.windowID, 77u);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(reply.user.data1),
                      SDL_GetWindowID(window.getWindow()));
        }
    }
    EXPECT_EQ(replies, 1);

    // TakePadRescanRequest reads and clears the request: false before the arrival, true once after
    // it, then false again.
    EXPECT_FALSE(Plinth::PFramework::TakePadRescanRequest());
    SDL_Event arrival{};
    arrival.type = SDL_JOYDEVICEADDED;
    EXPECT_EQ(window.windowProc(arrival), 1);
    EXPECT_TRUE(Plinth::PFramework::TakePadRescanRequest());
    EXPECT_FALSE(Plinth::PFramework::TakePadRescanRequest());
    application.onExit();
}

}  // namespace

namespace
{

// The little-endian 32-bit field of a file at offset.
uint32_t Field32(const std::string& file, size_t offset)
{
    // Assembles the bytes lowest first; for example 36 00 00 00 gives 54. Casting each char to
    // uint8_t first keeps bytes above 127 from sign-extending into the high bits.
    uint32_t value = 0;
    for (size_t byte = 0; byte < 4; ++byte)
    {
        value |= uint32_t(uint8_t(file[offset + byte])) << (8 * byte);
    }
    return value;
}

// The back buffer of a 6 x 4 window: red, with its top half blue.
TEST_F(WindowTest, ScreenshotWritesTheViewportAsABottomUpBgrBitmap)
{
    application.getWindowSettings().m_width = 6;
    application.getWindowSettings().m_height = 4;
    application.getWindowSettings().m_multisampleCount = 0;
    PWindowWin32 window(&application.getWindowSettings());
    ASSERT_EQ(initialize(window), 0) << Plinth::PError::GetLastError();
    {
        // The test draws the frame itself, in the render thread's place.
        PlinthTest::RenderThreadStandInGuard renderThread;
        Plinth::PRendering::PRenderInterfaceGL::getInstance().setViewport(0, 0, 6, 4);
        // Scissoring is off so the red clear covers the whole buffer.
        glDisable(GL_SCISSOR_TEST);
        glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_SCISSOR_TEST);
        // GL counts rows from the bottom, so rows 2 and 3 of 4 are the top half, cleared blue.
        glScissor(0, 2, 6, 2);
        glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        // Waits until both clears have reached the buffer before the guard ends and the screenshot
        // reads it.
        glFinish();
    }
    PlinthTest::TempFolder folder;
    const std::string path = folder.file("shot.bmp");
    PlinthTest::PrintCapture capture;
    // The text after the comma is not part of the file name; the printed line and the file read
    // below use the plain path.
    ASSERT_EQ(application.screenshot((path + ",ignored").c_str()), 0)
        << Plinth::PError::GetLastError();
    EXPECT_TRUE(capture.contains(2, "PApplication::screenshot: " + path + " \n"));

    std::ifstream stream(path, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(stream)), {});
    // Rows of 6 pixels take 18 bytes and 2 of padding.
    ASSERT_EQ(file.size(), 54u + 20u * 4u);
    EXPECT_EQ(file.substr(0, 2), "BM");
    // Standard bitmap header fields: the size field at 2, left 0 here, the pixel offset 54 at 10,
    // the info header size 40 at 14, width and height at 18 and 22, then 1 plane and 24 bits per
    // pixel.
    EXPECT_EQ(Field32(file, 2), 0u);
    EXPECT_EQ(Field32(file, 10), 54u);
    EXPECT_EQ(Field32(file, 14), 40u);
    EXPECT_EQ(Field32(file, 18), 6u);
    EXPECT_EQ(Field32(file, 22), 4u);
    EXPECT_EQ(uint8_t(file[26]), 1);
    EXPECT_EQ(uint8_t(file[28]), 24);
    const auto pixel = [&](uint32_t row, uint32_t column)
    {
        // For example, row 1 and column 5 lie at 54 + 20 + 15 = 89.
        const size_t at = 54 + row * 20 + column * 3;
        return std::vector<int>{uint8_t(file[at]), uint8_t(file[at + 1]), uint8_t(file[at + 2])};
    };
    // Bottom row first; blue, green, red.
    EXPECT_EQ(pixel(0, 0), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ(pixel(1, 5), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ(pixel(2, 0), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(pixel(3, 5), (std::vector<int>{255, 0, 0}));
    // The two padding bytes after the bottom row's 18 pixel bytes are zero.
    EXPECT_EQ(file.substr(54 + 18, 2), std::string(2, '\0'));

    // A file that cannot be created gives its code and writes nothing.
    EXPECT_NE(application.screenshot((folder.file("missing") + "/shot.bmp").c_str()), 0);
}

TEST_F(WindowTest, ViewportsKeepTheirAspectWithBarsAndRenderBottomUp)
{
    SetSmallWindow(application);
    PWindowWin32 window(&application.getWindowSettings());
    ASSERT_EQ(initialize(window), 0) << Plinth::PError::GetLastError();
    using Plinth::PRendering::PRendererBase;
    const size_t bytes = PRendererBase::GetRingMemorySize(
        Plinth::PRendering::kApplicationCaptureBytes, Plinth::PRendering::kApplicationCommandBytes);
    // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up;
    // for example 100 becomes 112.
    void* memory = std::aligned_alloc(16, (bytes + 15) & ~size_t(15));
    Plinth::PRendering::PRenderer renderer;
    ASSERT_EQ(renderer.initialize(memory, Plinth::PRendering::kApplicationCaptureBytes,
                                  Plinth::PRendering::kApplicationCommandBytes),
              0);
    {
        // An aspect of 2.0: in 1000 x 800 the height is 1000 / 2 = 500, centred at y = (800 - 500)
        // / 2 = 150; in 1000 x 400 the width is 400 * 2 = 800, at x = (1000 - 800) / 2 = 100.
        Plinth::PFramework::PApplicationViewport viewport(&renderer, 2.0f);
        // Bars above and below, then bars left and right.
        ASSERT_EQ(viewport.setRectangle(0, 0, 1000, 800), 0);
        EXPECT_EQ(viewport.getX(), 0u);
        EXPECT_EQ(viewport.getY(), 150u);
        EXPECT_EQ(viewport.getWidth(), 1000u);
        EXPECT_EQ(viewport.getHeight(), 500u);
        ASSERT_EQ(viewport.setRectangle(0, 0, 1000, 400), 0);
        EXPECT_EQ(viewport.getX(), 100u);
        EXPECT_EQ(viewport.getY(), 0u);
        EXPECT_EQ(viewport.getWidth(), 800u);
        EXPECT_EQ(viewport.getHeight(), 400u);

        // A viewport that fills its rectangle; rendered, the renderer's origin
        // is bottom left: 64 - 10 - 20.
        auto* filling = new Plinth::PFramework::PApplicationViewport(&renderer);
        ASSERT_EQ(filling->setRectangle(5, 10, 30, 20), 0);
        ASSERT_EQ(application.addViewport(filling), 0);
        ASSERT_EQ(filling->render(), 0);
        // After render the renderer holds x, y, width and height; x and the size are unchanged,
        // and only y is flipped.
        const int32_t* rectangle = renderer.m_viewport;
        EXPECT_EQ(std::vector<int32_t>(rectangle, rectangle + 4),
                  (std::vector<int32_t>{5, 34, 30, 20}));
    }
    // The renderer is ended before the memory it was initialized over is freed.
    renderer.terminate();
    std::free(memory);
}

}  // namespace

namespace
{

// The progress log names every step of start-up and shut-down in order.
TEST_F(WindowTest, StartUpAndShutDownRunTheirStepsInOrder)
{
    PlinthTest::LogCapture log;
    PWindowWin32 window(&application.getWindowSettings());
    SetSmallWindow(application);
    ASSERT_EQ(initialize(window), 0) << Plinth::PError::GetLastError();
    drainEvents(window);
    // Closing through events runs the whole shut-down path, so the log holds both halves.
    Plinth::PFramework::PostCloseMessage(window.getWindow());
    EXPECT_TRUE(drainEvents(window));

    const std::vector<std::string> expected = {
        "Starting application initialization.",
        "Initializing Plinth Render interface",
        "Initializing world object",
        "Initializing render thread",
        "Initializing PlinthEngine input device handling",
        "Initializing application",
        "Finished initializing application",
        "Allocating ring buffer memory",
        "Initializing renderer",
        "Initializing preprocess buffer",
        "Initializing scene",
        "Finished initializing scene",
        "Initializing input mapper",
        // The window's own line once onInit returned.
        "Finished initializing application",
        "Starting application exit.",
        "Flushing and syncing renderer.",
        "Deleting viewports.",
        "Exiting scene.",
        "Exit scene complete.",
        "Exiting application.",
        "Exit application complete.",
        "Terminating world object.",
        "Shutting down render thread.",
        "Shutting down renderer.",
        "Freeing ring buffer memory.",
        "Terminating render group.",
        "Terminating render interface.",
        "Terminating input mapper.",
        "Terminating PlinthEngine.",
    };
    // Only lines in the expected list are kept, so other info lines in between do not matter, but
    // order and repeats do: "Finished initializing application" must appear twice.
    std::vector<std::string> steps;
    for (const std::string& line : log.texts(google::GLOG_INFO))
    {
        if (std::find(expected.begin(), expected.end(), line) != expected.end())
        {
            steps.push_back(line);
        }
    }
    EXPECT_EQ(steps, expected);
}

}  // namespace

namespace
{

// Clears the whole window to a colour that Keypress(g) turns green.
class ClearingApplication : public PApplication
{
public:
    // Quit ends the run once exiting is allowed; this application always
    // allows it.
    ClearingApplication() { setExitAllowed(true); }

    // Once the key is seen down, m_green stays set for every later frame.
    PResult processInput() override
    {
        if (getInputMapper()->isKeyDown(Plinth::PFramework::CharacterToKeyId('g'), 0))
        {
            m_green = true;
        }
        return Plinth::PE_NO_ERROR;
    }
    // Each step runs only if the one before it succeeded, and the first error is returned; the
    // clear is red until the key press, then green.
    PResult render() override
    {
        Plinth::PRendering::PRenderer& renderer = getRenderer();
        PResult result =
            renderer.setClearColor(m_green ? 0.0f : 1.0f, m_green ? 1.0f : 0.0f, 0.0f, 1.0f);
        if (result == Plinth::PE_NO_ERROR)
        {
            result = renderer.beginScene(Plinth::PRendering::CLEAR_COLOR_AND_DEPTH);
        }
        if (result == Plinth::PE_NO_ERROR)
        {
            result = renderer.endScene();
        }
        return result;
    }

    bool m_green = false;
};

// A scripted run under the offscreen driver: frames, a key press, a
// screenshot of the frame rendered after it, then Quit ends the pump.
TEST_F(WindowTest, ScriptedRunPressesAKeyAndWritesItsScreenshot)
{
    PlinthTest::TempFolder folder;
    const std::string scriptPath = folder.file("run.script");
    const std::string shotPath = folder.file("frame.bmp");
    // Two frames, press g, one frame, render a frame into the screenshot, then quit; the
    // Frames(100) after Quit must not run, which the frame count below checks.
    std::ofstream(scriptPath) << "Frames(2)\nKeypress(g)\nFrames(1)\nRenderFrame(" << shotPath
                              << ")\nQuit()\nFrames(100)\n";
    Plinth::PFramework::GetCommandLine().m_scriptPath = scriptPath.c_str();
    {
        ClearingApplication scripted;
        scripted.getWindowSettings().m_width = 8;
        scripted.getWindowSettings().m_height = 6;
        scripted.getWindowSettings().m_multisampleCount = 0;
        PWindowWin32 window(&scripted.getWindowSettings());
        ASSERT_EQ(initialize(window), 0) << Plinth::PError::GetLastError();
        // A script path on the command line selects the scripted frame function.
        ASSERT_EQ(scripted.getFrameFunction(), &PApplication::stepScriptedFrame);
        // The pump ends once the script quits; a run that never did would
        // fail here instead of hanging.
        for (int pass = 0; pass < 200 && window.getWindow() != nullptr; ++pass)
        {
            drainEvents(window);
            if (window.getWindow() != nullptr)
            {
                window.update();
            }
        }
        EXPECT_EQ(window.getWindow(), nullptr);
        EXPECT_TRUE(scripted.m_green);
        EXPECT_LT(scripted.getFrameCount(), 20u);
        // The scripted application's mapper is ended here, since the fixture's TearDown ends only
        // its own application's mapper.
        scripted.getInputMapper()->terminate();
    }

    std::ifstream stream(shotPath, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(stream)), {});
    // 8 pixels of 3 bytes make rows of 24 bytes; every pixel is green.
    ASSERT_EQ(file.size(), 54u + 24u * 6u);
    // With no padding, stepping by 3 from offset 54 visits every pixel.
    for (size_t at = 54; at < file.size(); at += 3)
    {
        ASSERT_EQ(uint8_t(file[at]), 0) << at;
        ASSERT_EQ(uint8_t(file[at + 1]), 255) << at;
        ASSERT_EQ(uint8_t(file[at + 2]), 0) << at;
    }
}

}  // namespace
