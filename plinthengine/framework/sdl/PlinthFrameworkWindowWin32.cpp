/*
 * Runs the main window on SDL and keeps process-wide window state in s_globals: the main window,
 * the hosted flag, a pending pad rescan and the host message type. createWindow picks full-screen,
 * borderless-in-a-host or plain style, then creates or adopts the window, trying the multisample
 * pixel format first. windowProc dispatches each SDL event. Registered user event types act as
 * named messages: the host message attaches to a host, which is answered with the window's ID, and
 * QuitMessage ends the pump. Closing runs onClose, then destroyGLContext, then destroyWindow, and
 * that last step pushes the quit event.
 */
#include "framework/PlinthFrameworkWindowWin32.h"

#include <SDL2/SDL.h>
#include <glog/logging.h>

#include <cerrno>

#include <cstring>
#include <string>

#include "GL/PlinthFrameworkPixelFormat.h"
#include "PlinthPrint.h"
#include "framework/PlinthFrameworkCommandLine.h"

namespace Plinth::PFramework
{

namespace
{

// Shared by every window in the process; ResetWindowGlobals clears it but keeps the host message
// type.
struct PWindowGlobals
{
    SDL_Window* m_mainWindow = nullptr;
    bool m_hosted = false;
    bool m_padRescanRequest = false;
    uint32_t m_hostMessage = 0;  // 0 until the window procedure first runs
};

PWindowGlobals s_globals;

// Win32's "change refused" result for a display mode the display lacks.
constexpr int32_t kDisplayChangeBadMode = -2;

// A full-screen mode must be one the display offers at exactly this size; the
// desktop's own mode always counts as offered.
int32_t ChangeDisplayModeForFullScreen(uint32_t width, uint32_t height)
{
    // offered accepts a mode only if the query succeeded and the size matches exactly.
    SDL_DisplayMode mode;
    auto offered = [&](int result)
    {
        return result == 0 && static_cast<uint32_t>(mode.w) == width &&
               static_cast<uint32_t>(mode.h) == height;
    };
    if (offered(SDL_GetDesktopDisplayMode(0, &mode)))
    {
        return 0;
    }
    // A failed count is negative, so the loop does not run and the mode is refused.
    const int modeCount = SDL_GetNumDisplayModes(0);
    for (int index = 0; index < modeCount; ++index)
    {
        if (offered(SDL_GetDisplayMode(0, index, &mode)))
        {
            return 0;
        }
    }
    return kDisplayChangeBadMode;
}

void PushUserEvent(uint32_t type, uint32_t windowID, uint32_t data)
{
    SDL_Event event{};
    event.type = type;
    event.user.windowID = windowID;
    // The 32-bit value travels as a pointer-sized integer in data1; windowProc reads the host ID
    // back the same way.
    event.user.data1 = reinterpret_cast<void*>(static_cast<uintptr_t>(data));
    SDL_PushEvent(&event);
}

uint32_t QuitMessage()
{
    // Registered once, on the first call; every later call returns the same type.
    static const uint32_t s_type = SDL_RegisterEvents(1);
    return s_type;
}

}  // namespace

PPlatform::PWindowHandleGL GetMainWindow()
{
    // Null before createWindow and after the main window is destroyed.
    return s_globals.m_mainWindow;
}

bool IsHosted()
{
    return s_globals.m_hosted;
}

bool TakePadRescanRequest()
{
    // Read-and-clear, so several device-added events before one take lead to a single rescan.
    const bool request = s_globals.m_padRescanRequest;
    s_globals.m_padRescanRequest = false;
    return request;
}

void ResetWindowGlobals()
{
    // The host message type is kept because windowProc looks it up only while it is 0.
    const uint32_t hostMessage = s_globals.m_hostMessage;
    s_globals = PWindowGlobals{};
    s_globals.m_hostMessage = hostMessage;
    SetHostWindow(0);
}

uint32_t GetRegisteredMessage(const char* name)
{
    struct PRegisteredMessage
    {
        const char* m_name;
        uint32_t m_type;
    };
    // Types are registered lazily; 0 marks a name not yet registered.
    static PRegisteredMessage s_messages[] = {
        {"PLINTHMSG_HOSTHWND", 0},
        {"PLINTHMSG_SENDHWND", 0},
    };
    for (PRegisteredMessage& message : s_messages)
    {
        if (std::strcmp(message.m_name, name) == 0)
        {
            if (message.m_type == 0)
            {
                message.m_type = SDL_RegisterEvents(1);
            }
            return message.m_type;
        }
    }
    // An unknown name yields all bits set.
    return static_cast<uint32_t>(-1);
}

void PostCloseMessage(PPlatform::PWindowHandleGL window)
{
    if (window == nullptr)
    {
        return;
    }
    // The close arrives as a window event, so windowProc's close path handles it like a user
    // close.
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = SDL_WINDOWEVENT_CLOSE;
    event.window.windowID = SDL_GetWindowID(window);
    SDL_PushEvent(&event);
}

bool PWindowWin32Base::IsQuitMessage(const SDL_Event& event)
{
    return event.type == QuitMessage();
}

PResult PWindowWin32::createWindow(const char* titleSuffix)
{
    // The video subsystem stands for the window class: a failure shows up
    // when the window is made.
    // A message posted while the pump handles another must be the next one
    // taken, not wait behind an idle pass: no poll sentinel.
    SDL_SetHint(SDL_HINT_POLL_SENTINEL, "0");
    // A video start failure is not reported here; it shows up when the window fails to be created.
    m_videoStarted = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    const uint32_t width = m_settings->m_width;
    const uint32_t height = m_settings->m_height;

    uint32_t style = 0;  // caption, system menu, minimise and maximise boxes
    if (m_settings->m_fullScreen)
    {
        LOG(INFO) << "Changing to fullscreen: " << width << " x " << height << " x 32bpp";
        const int32_t result = ChangeDisplayModeForFullScreen(width, height);
        // If the mode is refused the style stays 0, so the window opens in a window and hosting
        // may still apply.
        if (result == 0)
        {
            SDL_ShowCursor(SDL_DISABLE);
            style = SDL_WINDOW_FULLSCREEN | SDL_WINDOW_BORDERLESS;
        }
        else
        {
            LOG(WARNING) << "Change to fullscreen returned 0x" << std::hex
                         << static_cast<uint32_t>(result);
        }
    }
    // Hosting applies only outside full-screen; an unknown host window drops the hosted flag.
    if (style == 0 && s_globals.m_hosted)
    {
        if (SDL_GetWindowFromID(GetHostWindow()) != nullptr)
        {
            style = SDL_WINDOW_BORDERLESS;
        }
        else
        {
            s_globals.m_hosted = false;
        }
    }

    // A null title becomes empty, and the suffix is added only to a non-empty title.
    const char* applicationTitle = GetApplication() != nullptr ? GetApplication()->getTitle() : "";
    std::string title = applicationTitle != nullptr ? applicationTitle : "";
    if (!title.empty())
    {
        title += titleSuffix;
    }

    if (m_settings->m_existingWindow != nullptr)
    {
        // An adopted window is not owned: it is neither shown here nor destroyed by destroyWindow.
        m_window = m_settings->m_existingWindow;
        m_ownsWindow = false;
    }
    else
    {
        LOG(INFO) << "Creating window.";
        // The pixel format belongs to the window here, so the multisampled
        // format is tried now and the basic one when the driver lacks it.
        const uint32_t flags = style | SDL_WINDOW_OPENGL;
        m_window = CreateWindowWithPixelFormat(title.c_str(), SDL_WINDOWPOS_UNDEFINED,
                                               SDL_WINDOWPOS_UNDEFINED, width, height, flags,
                                               *m_settings, PPixelFormat::CHOSEN);
        // Records whether the chosen (multisample) format worked before falling back to the basic
        // one.
        m_multisampleFormat = m_window != nullptr;
        if (m_window == nullptr)
        {
            m_window = CreateWindowWithPixelFormat(title.c_str(), SDL_WINDOWPOS_UNDEFINED,
                                                   SDL_WINDOWPOS_UNDEFINED, width, height, flags,
                                                   *m_settings, PPixelFormat::BASIC);
        }
        m_ownsWindow = m_window != nullptr;
        if (m_window != nullptr)
        {
            SDL_ShowWindow(m_window);
        }
        else
        {
            // The SDL error text and errno are kept in m_failure when both formats fail.
            m_failure = {SDL_GetError(), errno};
        }
    }
    s_globals.m_mainWindow = m_window;
    if (m_window != nullptr)
    {
        // Lets code holding only the SDL window find this object; destroyWindow clears it first.
        SDL_SetWindowData(m_window, "PWindow", this);
    }

    LOG(INFO) << "Registering window for device notifications.";
    // The joystick subsystem stands in for device notifications; a failure is logged and creation
    // continues.
    m_joystickStarted = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
    if (!m_joystickStarted)
    {
        LOG(ERROR) << "Register window for device notifications returned 0x" << std::hex << 0;
        Print(PRINT_ERROR, "Register device notification failed\n");
    }
    return PE_NO_ERROR;
}

int64_t PWindowWin32Base::windowProc(const SDL_Event& event)
{
    if (s_globals.m_hostMessage == 0)
    {
        s_globals.m_hostMessage = GetRegisteredMessage("PLINTHMSG_HOSTHWND");
    }
    if (m_window == nullptr)
    {
        return 0;
    }
    const uint32_t windowID = SDL_GetWindowID(m_window);

    // The registered type is a runtime value, so it cannot be a case label and is tested before
    // the switch; only the first request attaches.
    if (event.type == s_globals.m_hostMessage)
    {
        if (!s_globals.m_hosted)
        {
            s_globals.m_hosted = true;
            SetHostWindow(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(event.user.data1)));
            attachToHost();
        }
        return 0;
    }

    switch (event.type)
    {
        case SDL_QUIT:
            close();
            return 1;
        case SDL_JOYDEVICEADDED:
            s_globals.m_padRescanRequest = true;
            return 1;
        case SDL_WINDOWEVENT:
            break;
        default:
            return 0;
    }
    // Window events for other windows are left unhandled.
    if (event.window.windowID != windowID)
    {
        return 0;
    }

    PApplication* application = GetApplication();
    switch (event.window.event)
    {
        case SDL_WINDOWEVENT_CLOSE:
            close();
            return 1;
        case SDL_WINDOWEVENT_MINIMIZED:
            m_minimized = true;
            return 1;
        // Restore and maximise clear the minimised state and then reread the size; sizes reported
        // while minimised are not stored.
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
            m_minimized = false;
            [[fallthrough]];
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            if (!m_minimized)
            {
                int width = 0;
                int height = 0;
                // The drawable size is in pixels, the size the GL settings use.
                SDL_GL_GetDrawableSize(m_window, &width, &height);
                m_settings->m_width = static_cast<uint32_t>(width);
                m_settings->m_height = static_cast<uint32_t>(height);
                if (application != nullptr)
                {
                    application->setResizePending();
                }
            }
            return 1;
        default:
            return 0;
    }
}

// As far as the system has parents for top-level windows, the main window is
// kept above its host.
void PWindowWin32Base::attachToHost()
{
    // Where the system supports it, modal-for keeps the window above its host.
    SDL_Window* host = SDL_GetWindowFromID(GetHostWindow());
    if (host != nullptr)
    {
        SDL_SetWindowModalFor(m_window, host);
    }
    // Replies to the host with this window's ID in data1, addressed to the host's ID.
    PushUserEvent(GetRegisteredMessage("PLINTHMSG_SENDHWND"), GetHostWindow(),
                  SDL_GetWindowID(m_window));
}

void PWindowWin32Base::onClose()
{
    PApplication* application = GetApplication();
    // A failing onExit is only printed; close still tears down the context and the window.
    if (application != nullptr && application->onExit() != PE_NO_ERROR)
    {
        Print(PRINT_ERROR,
              "PWindowWin32Base::onClose: An error occurred closing the window on Win32.\n");
    }
}

void PWindowWin32Base::close()
{
    // onExit runs while the window and GL context still exist, and the context goes before the
    // window.
    onClose();
    destroyGLContext();
    destroyWindow();
}

void PWindowWin32Base::destroyWindow()
{
    // A second call finds no window, so no second quit event is pushed.
    if (m_window == nullptr)
    {
        return;
    }
    SDL_SetWindowData(m_window, "PWindow", nullptr);
    if (m_ownsWindow)
    {
        SDL_DestroyWindow(m_window);
    }
    // The global is cleared only when this window is the main one.
    if (s_globals.m_mainWindow == m_window)
    {
        s_globals.m_mainWindow = nullptr;
    }
    m_window = nullptr;
    m_ownsWindow = false;
    // The window's destruction ends the message pump.
    PushUserEvent(QuitMessage(), 0, 0);
}

}  // namespace Plinth::PFramework
