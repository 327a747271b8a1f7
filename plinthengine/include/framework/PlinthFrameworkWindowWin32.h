// The framework's window over SDL2: PWindowWin32 creates the main window
// (windowed, full screen or inside a host window) and its OpenGL context with
// the pixel format and multisampling the settings ask for, loads the GL entry
// points and runs the application's onInit. windowProc turns window events
// into resize requests, the pad rescan request, the close sequence and the
// host-window protocol. The system's quit and window-close events stand for
// the close message; the quit message that ends the pump is an event of the
// framework's own. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "PlinthResult.h"
#include "framework/PlinthFrameworkApplication.h"
#include "rendering/gl/PlinthWindowDescriptionGL.h"

union SDL_Event;

namespace Plinth::PFramework
{

// The window record: the settings it was made from, the window (which also
// stands for its device context) and its GL context.
class PWindowBase
{
public:
    explicit PWindowBase(PWindowSettings* settings) : m_settings(settings) {}

    // The message pump's idle step: input devices, the exit check, the input
    // mapper and the frame function; posts the close message when the run
    // must end.
    void update();

    PWindowSettings* getSettings() const { return m_settings; }
    PPlatform::PWindowHandleGL getWindow() const { return m_window; }
    PPlatform::PContextHandleGL getGLContext() const { return m_glContext; }

protected:
    PWindowSettings* m_settings;
    PPlatform::PWindowHandleGL m_window = nullptr;
    PPlatform::PContextHandleGL m_glContext = nullptr;
};

class PWindowWin32Base : public PWindowBase
{
public:
    using PWindowBase::PWindowBase;
    virtual ~PWindowWin32Base() = default;

    // Handles one event: 1 when the window handled it, 0 when it was not for
    // this window or nothing handles it.
    int64_t windowProc(const SDL_Event& event);
    // Runs the application's onExit.
    void onClose();
    // Gives up and deletes the GL context.
    virtual void destroyGLContext() = 0;

    // Whether the quit message that ends the pump has been posted.
    static bool IsQuitMessage(const SDL_Event& event);

protected:
    // The close sequence: onExit, the GL context, the window.
    void close();
    void destroyWindow();
    // The host becomes the main window's parent and is sent the main
    // window's id.
    void attachToHost();

    bool m_ownsWindow = false;
    bool m_minimized = false;
    bool m_multisampleFormat = false;  // the window took the multisampled format
};

class PWindowWin32 : public PWindowWin32Base
{
public:
    using PWindowWin32Base::PWindowWin32Base;
    ~PWindowWin32() override;
    PWindowWin32(const PWindowWin32&) = delete;
    PWindowWin32& operator=(const PWindowWin32&) = delete;

    // Window, GL context, then the application's onInit. 0, PE_UNKNOWN_ERROR when the window
    // or its context failed, or onInit's code (onExit has then run).
    PResult initialize(char** arguments, int32_t count);
    // Creates (or takes over) the main window titled with the application's
    // title and the suffix; 0.
    PResult createWindow(const char* titleSuffix);
    // The GL context on the main window, current on this thread, with the GL
    // entry points loaded and the swap interval set. 0, or a negative result.
    PResult createGLContext();
    void destroyGLContext() override;

    // The window and context that onInit hands to the render interface.
    const PRendering::PWindowDescriptionGL& getWindowContext() const { return m_windowContext; }

    // Whether the process has loaded the GL driver (through any window): its
    // teardown is then the driver's, which may wait for good for threads it
    // could not start (Mesa's software renderer does not check its starts).
    static bool IsGLDriverLoaded();

private:
    PRendering::PWindowDescriptionGL m_windowContext;
    bool m_videoStarted = false;
    bool m_joystickStarted = false;
    // What SDL said when the window or its context could not be made, and
    // the system's code it left (a library the driver could not load).
    struct PFailure
    {
        std::string m_text;
        int m_code = 0;
    };
    PFailure m_failure;
};

// The window globals.
PPlatform::PWindowHandleGL GetMainWindow();
bool IsHosted();
// Whether a device arrived since the last call; the input devices' update
// reads and clears it.
bool TakePadRescanRequest();
// Forgets the window globals and the host window; for tests that make
// several windows.
void ResetWindowGlobals();

// Posts the close message (the window-close event) to the window; nothing
// for no window.
void PostCloseMessage(PPlatform::PWindowHandleGL window);

// The framework's registered messages: "PLINTHMSG_HOSTHWND" (a host offers
// itself: data1 the host's window id) and "PLINTHMSG_SENDHWND" (sent to the
// host: windowID the host, data1 the main window's id). The event type of
// one, registered on first use.
uint32_t GetRegisteredMessage(const char* name);

}  // namespace Plinth::PFramework
