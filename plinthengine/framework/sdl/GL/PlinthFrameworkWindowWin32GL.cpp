#include <GL/gl.h>
#include <SDL2/SDL.h>
#include <glog/logging.h>

#include <sys/mman.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "PlinthError.h"
#include "PlinthFrameworkPixelFormat.h"
#include "PlinthPrint.h"
#include "PlinthThreadRules.h"
#include "framework/PlinthFrameworkCommandLine.h"
#include "framework/PlinthFrameworkWindowWin32.h"
#include "rendering/gl/PlinthRenderInterfaceGL.h"
#include "rendering/platform/GL/PlinthContextNeedGL.h"

namespace Plinth::PFramework
{

namespace
{

constexpr const char* kUnit = "framework\\Win32/GL/PlinthFrameworkWindowWin32GL";

// Negative result codes of the context creation.
constexpr int32_t kResultFailed = static_cast<int32_t>(0x80004005u);
constexpr int32_t kResultNoInterface = static_cast<int32_t>(0x80004002u);

void SetPixelFormatAttributes(const PWindowSettings& settings, PPixelFormat format, bool exact)
{
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    if (exact)
    {
        const int channelBits = settings.m_colorBits / 3;
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, channelBits);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, channelBits);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, channelBits);
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, settings.m_alphaBits);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, settings.m_depthBits);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, settings.m_stencilBits);
    }
    if (format == PPixelFormat::CHOSEN)
    {
        const int samples = settings.m_multisampleCount;
        SDL_GL_SetAttribute(SDL_GL_ACCELERATED_VISUAL, 1);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, samples != 0 ? 1 : 0);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, samples);
    }
}

void PrintDriverString(const char* format, GLenum name)
{
    const char* text = reinterpret_cast<const char*>(glGetString(name));
    if (text == nullptr)
    {
        text = "UNKNOWN";
    }
    char line[1024];
    snprintf(line, sizeof(line), format, text);
    LOG(ERROR) << line;
    Print(PRINT_ERROR, "%s", line);
}

// The largest block of address space that can still be mapped, a lower
// bound of what is left under the limit, found by halving from it.
uint64_t AddressSpaceLeft(uint64_t limit)
{
    for (uint64_t size = limit; size >= (uint64_t(1) << 20); size /= 2)
    {
        void* block =
            mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (block != MAP_FAILED)
        {
            munmap(block, size);
            return size;
        }
    }
    return 0;
}

// Mesa's software renderer maps its libraries, LLVM's among them (some
// 145 MB of files here), before its first context takes stacks and heap of
// its own: with less than this left it cannot have loaded.
constexpr uint64_t kDriverAddressSpace = uint64_t(256) << 20;

// The cause of a window or context that could not be made, in SDL's words,
// on a line after the report. SDL's words name no cause of the system's: a
// library the driver could not load for want of descriptors is "Could not
// load EGL library", one it could not map for want of address space "Could
// not find a valid EGL device", so a limit of the process that was met is
// named as well: the descriptor limit when the code SDL left is EMFILE, the
// address space whenever it is limited, with what is left of it.
void PrintWindowFailure(const std::string& text, int code)
{
    char cause[192] = {};
    rlimit limit{};
    if (code == EMFILE && getrlimit(RLIMIT_NOFILE, &limit) == 0)
    {
        std::snprintf(cause, sizeof(cause),
                      " (%s: the descriptor limit, `ulimit -n` %llu, was reached)",
                      std::strerror(code), static_cast<unsigned long long>(limit.rlim_cur));
    }
    else if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    {
        const uint64_t left = AddressSpaceLeft(limit.rlim_cur);
        std::snprintf(
            cause, sizeof(cause),
            left < kDriverAddressSpace
                ? " (the address space, `ulimit -v` %llu, ran out: %llu MiB of it left)"
                : " (the address space is limited, `ulimit -v` %llu: %llu MiB of it left)",
            static_cast<unsigned long long>(limit.rlim_cur >> 10),
            static_cast<unsigned long long>(left >> 20));
    }
    LOG(ERROR) << "The window or its GL context could not be made: " << text << cause;
    Print(PRINT_ERROR, "The window or its GL context could not be made: %s%s\n", text.c_str(),
          cause);
}

}  // namespace

SDL_Window* CreateWindowWithPixelFormat(const char* title, int x, int y, uint32_t width,
                                        uint32_t height, uint32_t flags,
                                        const PWindowSettings& settings, PPixelFormat format)
{
    SetPixelFormatAttributes(settings, format, true);
    SDL_Window* window =
        SDL_CreateWindow(title, x, y, static_cast<int>(width), static_cast<int>(height), flags);
    if (window == nullptr && format == PPixelFormat::BASIC)
    {
        SetPixelFormatAttributes(settings, format, false);
        window =
            SDL_CreateWindow(title, x, y, static_cast<int>(width), static_cast<int>(height), flags);
    }
    return window;
}

int32_t GetCurrentColorBits()
{
    int red = 0;
    int green = 0;
    int blue = 0;
    SDL_GL_GetAttribute(SDL_GL_RED_SIZE, &red);
    SDL_GL_GetAttribute(SDL_GL_GREEN_SIZE, &green);
    SDL_GL_GetAttribute(SDL_GL_BLUE_SIZE, &blue);
    return red + green + blue;
}

bool PWindowWin32::IsGLDriverLoaded()
{
    // SDL answers for a loaded library only; its error is left as it was.
    const std::string error = SDL_GetError();
    const bool loaded =
        SDL_WasInit(SDL_INIT_VIDEO) != 0 && SDL_GL_GetProcAddress("glGetString") != nullptr;
    SDL_SetError("%s", error.c_str());
    return loaded;
}

PWindowWin32::~PWindowWin32()
{
    if (m_glContext != nullptr)
    {
        destroyGLContext();
    }
    destroyWindow();
    if (m_joystickStarted)
    {
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
    if (m_videoStarted)
    {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
}

PResult PWindowWin32::initialize(char** arguments, int32_t count)
{
    PLINTH_ASSERT_MAIN_THREAD();
    PResult result = createWindow(" (GL)");
    if (result == PE_NO_ERROR)
    {
        result = createGLContext();
    }
    if (static_cast<int32_t>(result) < 0)
    {
        PLINTH_REPORT_ERROR(kUnit, "Plinth::PFramework::PWindowWin32::initialize",
                            "An error occurred creating the Win32 window (%d, 0x%x).",
                            static_cast<int32_t>(result), static_cast<uint32_t>(result));
        if (!m_failure.m_text.empty())
        {
            PrintWindowFailure(m_failure.m_text, m_failure.m_code);
        }
        return PE_UNKNOWN_ERROR;
    }

    LOG(INFO) << "Initializing Application";
    PApplication* application = GetApplication();
    result = application != nullptr ? application->onInit(arguments, count) : PE_NO_ERROR;
    if (result != PE_NO_ERROR)
    {
        LOG(WARNING) << "Application initialization failed. Exiting Application.";
        application->onExit();
    }
    LOG(INFO) << "Finished initializing application";
    return result;
}

PResult PWindowWin32::createGLContext()
{
    if (m_window == nullptr)
    {
        return static_cast<PResult>(kResultFailed);
    }
    const PWindowSettings& settings = *m_settings;

    // The GL entry points need a current context, which a hidden window in
    // the basic format provides before the main window's context is made.
    LOG(INFO) << "Creating pixel format window";
    LOG(INFO) << "Changing pixel format";
    // It takes the basic format, without multisampling: the driver takes
    // several times as long to make a context over a multisampled window,
    // and this one only serves to load the entry points.
    constexpr uint32_t kFormatWindowFlags =
        SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS;
    SDL_Window* formatWindow = CreateWindowWithPixelFormat(
        "PixelFormat", 0, 0, 8, 8, kFormatWindowFlags, settings, PPixelFormat::BASIC);
    if (formatWindow == nullptr)
    {
        m_failure = {SDL_GetError(), errno};
        return static_cast<PResult>(kResultFailed);
    }

    LOG(INFO) << "Creating GL context";
    SDL_GLContext formatContext = SDL_GL_CreateContext(formatWindow);
    if (formatContext == nullptr)
    {
        m_failure = {SDL_GetError(), errno};
        SDL_DestroyWindow(formatWindow);
        return static_cast<PResult>(kResultFailed);
    }
    SDL_GL_MakeCurrent(formatWindow, formatContext);
    const int32_t colorBits = GetCurrentColorBits();
    if (colorBits < settings.m_colorBits)
    {
        LOG(WARNING) << "Unable to get sufficient color depth in GL render context for "
                     << settings.m_colorBits << "-bit rendering - got " << colorBits
                     << "-bit pixel format.\n";
        Print(PRINT_ERROR,
              "Unable to get sufficient color depth in GL render context for %d-bit rendering - "
              "got %d-bit pixel format.\n",
              settings.m_colorBits, colorBits);
    }

    // What the game draws with is checked once, before anything is loaded
    // or drawn: a context short of it ends the start here, named, where
    // otherwise every program would be refused and every frame drawn black
    // (PlinthContextNeedGL.h; the main window's context is asked for alike).
    const PPlatform::PContextVerdictGL context = PPlatform::JudgeCurrentContextGL();
    if (!context.meetsNeed)
    {
        const std::string line = "Unable to draw with the GL context: it is " + context.context +
                                 ", and the game needs " + PPlatform::kContextNeedGL;
        LOG(ERROR) << line;
        Print(PRINT_ERROR, "%s\n", line.c_str());
    }

    LOG(INFO) << "Setting window context";
    m_windowContext = {m_window, formatContext};
    PApplication* application = GetApplication();
    if (application != nullptr)
    {
        application->setWindowContext(&m_windowContext);
    }

    bool extensionsLoaded = false;
    if (context.meetsNeed)
    {
        LOG(INFO) << "Initializing GL extensions";
        extensionsLoaded = PRendering::PRenderInterfaceGL::InitializeExtensions() == 0;
        if (!extensionsLoaded)
        {
            LOG(ERROR) << "Unable to gather all required GL extensions";
            Print(PRINT_ERROR, "Unable to gather all required GL extensions\n");
            PrintDriverString("\tUsing renderer: '%s'\n", GL_RENDERER);
            PrintDriverString("\tBy vendor:      '%s'\n", GL_VENDOR);
            PrintDriverString("\tVersion number: '%s'\n", GL_VERSION);
        }
    }

    LOG(INFO) << "Destroying pixel format window";
    SDL_GL_MakeCurrent(formatWindow, nullptr);
    SDL_GL_DeleteContext(formatContext);
    SDL_DestroyWindow(formatWindow);
    m_windowContext = {m_window, nullptr};
    if (!extensionsLoaded)
    {
        return static_cast<PResult>(kResultNoInterface);
    }

    // The main window took its format when it was made: the chooser's when
    // the driver has it, else the basic one. The driver makes new contexts in
    // the format of the window made last, so a multisampled main window's
    // format is set again by a hidden window made in it and destroyed at once.
    LOG(INFO) << "Checking multi-sampling";
    if (m_multisampleFormat)
    {
        SDL_Window* chosenFormat = CreateWindowWithPixelFormat(
            "PixelFormat", 0, 0, 8, 8, kFormatWindowFlags, settings, PPixelFormat::CHOSEN);
        if (chosenFormat != nullptr)
        {
            SDL_DestroyWindow(chosenFormat);
        }
    }
    m_glContext = SDL_GL_CreateContext(m_window);
    if (m_glContext == nullptr)
    {
        m_failure = {SDL_GetError(), errno};
        return static_cast<PResult>(kResultFailed);
    }
    SDL_GL_MakeCurrent(m_window, m_glContext);
    m_windowContext = {m_window, m_glContext};
    if (settings.m_multisampleCount != 0 && m_multisampleFormat)
    {
        glEnable(GL_MULTISAMPLE);
    }

    SDL_GL_SetSwapInterval(settings.m_verticalSync ? 1 : 0);

    if (IsHosted() && GetHostWindow() != 0)
    {
        attachToHost();
    }
    return PE_NO_ERROR;
}

void PWindowWin32::destroyGLContext()
{
    if (m_window != nullptr)
    {
        SDL_GL_MakeCurrent(m_window, nullptr);
    }
    if (m_glContext != nullptr)
    {
        SDL_GL_DeleteContext(m_glContext);
    }
    LOG(INFO) << "Destroying window.";
    m_glContext = nullptr;
    m_windowContext = {m_window, nullptr};
}

}  // namespace Plinth::PFramework
