/*
 * Drives the application's life cycle with a ring-buffered renderer, a render thread, Win32 input,
 * viewports and an optional script, input-log writer or log replay. onInit checks the command
 * line's script and log paths, then brings up the subsystems, the subclass hooks and the renderer,
 * and picks the frame function: stepFrame, or stepScriptedFrame for a script or replay. onExit
 * flushes the renderer and tears things down. The published application, the frame-rate window and
 * the input-device and input-mapper callbacks are process-wide state; onInit installs both
 * callbacks and onExit clears them. The destructor frees leftover viewports, the proxy and
 * renderer memory.
 */
#include "framework/PlinthFrameworkApplication.h"

#include <glog/logging.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "Engine/PlinthEngine.h"
#include "OS/PlinthTimer.h"
#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "PlinthError.h"
#include "PlinthPrint.h"
#include "PlinthThreadRules.h"
#include "Scripting/PlinthCaller.h"
#include "ThreadPool/PlinthThreadPool.h"
#include "framework/PlinthFrameworkApplicationScript.h"
#include "framework/PlinthFrameworkApplicationViewport.h"
#include "framework/PlinthFrameworkCommandLine.h"
#include "rendering/PlinthPreprocessRingBuffer.h"
#include "rendering/PlinthRenderContextLock.h"
#include "rendering/PlinthRenderThread.h"
#include "rendering/gl/PlinthCgGL.h"
#include "rendering/gl/PlinthRenderInterfaceGL.h"

namespace Plinth::PFramework
{

namespace
{

constexpr const char* kUnit = "framework\\PlinthFrameworkApplication";
constexpr const char* kOnInit = "Plinth::PFramework::PApplication::onInit";
constexpr const char* kOnExit = "Plinth::PFramework::PApplication::onExit";

// The preprocess ring's block. The renderer's rings take what their record
// layout needs for the command and extra-data sizes, wider than on 32-bit
// platforms.
constexpr uint32_t kPreprocessBufferBytes = 524288;

PApplication* s_application = nullptr;

// The frame-rate window is process-wide: frames and seconds since the last
// frame-rate line.
uint32_t s_frameRateFrames = 0;
float s_frameRateSeconds = 0.0f;

// Null until onInit installs PInputWin32::Update; onExit sets it back to null before input
// terminates.
PInputDeviceUpdate s_inputDeviceUpdate = nullptr;
// Installed as the last step of onInit and cleared in onExit before the mapper terminates.
PInputMapperPoll s_inputMapperPoll = nullptr;

// Whether two paths name one file, however they are spelled (links, other
// folders on the way); false when either names nothing.
bool NameTheSameFile(const char* first, const char* second)
{
    std::error_code error;
    return std::filesystem::equivalent(first, second, error) && !error;
}

}  // namespace

PApplication* GetApplication()
{
    return s_application;
}

void SetInputDeviceUpdate(PInputDeviceUpdate update)
{
    s_inputDeviceUpdate = update;
}

PInputDeviceUpdate GetInputDeviceUpdate()
{
    return s_inputDeviceUpdate;
}

void SetInputMapperPoll(PInputMapperPoll poll)
{
    s_inputMapperPoll = poll;
}

PInputMapperPoll GetInputMapperPoll()
{
    return s_inputMapperPoll;
}

// Publishes this object as the process's application; a later construction replaces it.
PApplication::PApplication()
{
    m_title.set("PlinthFrameworkApplication");
    s_application = this;
}

PApplication::~PApplication()
{
    closeInputLog();
    delete m_scriptProxy;
    for (PApplicationViewport* viewport : m_viewports)
    {
        delete viewport;
    }
    // A run whose window never closed skipped onExit.
    stopRenderer();
    if (s_application == this)
    {
        s_application = nullptr;
    }
}

// A positive fixed step advances time by exactly that much per call; otherwise elapsed is wall
// time since m_startTime and the step is its change. Example: elapsed 4.00 s and now 4.016 s gives
// a step of 0.016 s.
void PApplication::updateTime()
{
    if (m_fixedTimeStep > 0.0f)
    {
        m_timeStep = m_fixedTimeStep;
        m_elapsedTime += m_timeStep;
        return;
    }
    const double now = PTimer::GetAbsoluteTime() - GetEngineStartTime() - m_startTime;
    m_timeStep = now - m_elapsedTime;
    m_elapsedTime = now;
}

// Switching back to the clock (zero or negative) moves m_startTime so that wall time since it
// equals m_elapsedTime, and the next step does not jump by the gap. Example: start 10, elapsed 5,
// now 20 gives start 10 + (20 - 10 - 5) = 15, so now - start is 5 again.
void PApplication::setTimestep(float seconds)
{
    m_fixedTimeStep = seconds;
    if (seconds <= 0.0f)
    {
        const double now = PTimer::GetAbsoluteTime() - GetEngineStartTime();
        m_startTime += now - m_startTime - m_elapsedTime;
    }
}

// Takes ownership: the old proxy is deleted and m_scriptEnded reset only when a different pointer
// comes in, so passing the current proxy again does nothing. Passing null deletes the current
// proxy.
void PApplication::setScriptProxy(PApplicationScriptProxy* proxy)
{
    if (proxy != m_scriptProxy)
    {
        delete m_scriptProxy;
        m_scriptProxy = proxy;
        m_scriptEnded = false;
    }
}

// Reads the old back-buffer size, resizes it to the window settings and, once the renderer is
// started, sets the renderer's viewport to the whole new size. Each viewport's rectangle is then
// rescaled and its resize called. The first failure stops the loop and is returned.
PResult PApplication::resize()
{
    PLINTH_ASSERT_MAIN_THREAD();
    PRendering::PRenderContextLock lock;
    PRendering::PRenderInterfaceGL& renderInterface = PRendering::PRenderInterfaceGL::getInstance();
    uint32_t oldWidth = 0;
    uint32_t oldHeight = 0;
    uint32_t rowBytes = 0;
    renderInterface.getBackBufferSize(&oldWidth, &oldHeight, &rowBytes);
    const uint32_t width = m_windowSettings.m_width;
    const uint32_t height = m_windowSettings.m_height;
    PResult result = renderInterface.resizeBackBuffer(width, height);
    if (result == PE_NO_ERROR && isRendererStarted())
    {
        result = m_renderer.setViewport(0, 0, int32_t(width), int32_t(height));
    }
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    // Scaling is skipped when the old size had a zero side or nothing changed. Example: 800x600 to
    // 1600x900 moves x 400 to 800, width 400 to 800 and y 300 to 450; integer division truncates.
    const bool scale =
        oldWidth != 0 && oldHeight != 0 && (width != oldWidth || height != oldHeight);
    // In 64 bits: a rectangle times a window size can pass 32 bits.
    const auto scaled = [](uint32_t value, uint32_t size, uint32_t oldSize)
    { return uint32_t(uint64_t(size) * value / oldSize); };
    for (PApplicationViewport* viewport : m_viewports)
    {
        if (scale)
        {
            result = viewport->setRectangle(scaled(viewport->getX(), width, oldWidth),
                                            scaled(viewport->getY(), height, oldHeight),
                                            scaled(viewport->getWidth(), width, oldWidth),
                                            scaled(viewport->getHeight(), height, oldHeight));
            if (result != PE_NO_ERROR)
            {
                return result;
            }
        }
        result = viewport->resize();
        if (result != PE_NO_ERROR)
        {
            return result;
        }
    }
    return PE_NO_ERROR;
}

// Viewports added here are later deleted by onExit or by the destructor.
PResult PApplication::addViewport(PApplicationViewport* viewport)
{
    return m_viewports.add(viewport);
}

// Decides from the command line what drives input. A script wins; otherwise a log to write is
// opened; otherwise a replay log becomes a generated two-line script. A script or a replay with
// text switches m_frameFunction to stepScriptedFrame. It runs first in onInit, so a bad path fails
// before the render interface, world or input start.
PResult PApplication::initScriptAndInputLog()
{
    const PCommandLine& commandLine = GetCommandLine();
    const char* const scriptPath = commandLine.m_scriptPath;
    const char* const logPath = commandLine.m_inputLogPath;
    const char* const replayPath = commandLine.m_replayLogPath;
    // The log is emptied when it opens: a file the run reads under another
    // name (a link, another spelling) would be lost with it.
    for (const char* readPath : {scriptPath, replayPath})
    {
        // Null paths are skipped, and only the first clash found is reported.
        if (logPath != nullptr && readPath != nullptr && NameTheSameFile(logPath, readPath))
        {
            PLINTH_REPORT_ERROR(kUnit, kOnInit,
                                "The input log '%s' to write is the file '%s' that the run reads; "
                                "writing it would empty that file",
                                logPath, readPath);
            return PE_INVALID_ARGUMENT;
        }
    }
    if (scriptPath != nullptr)
    {
        // The proxy is stored before its text is checked, so a failed read still leaves it owned
        // by m_scriptProxy, to be deleted later.
        setScriptProxy(new PApplicationScriptProxy(this, scriptPath));
        // An automated run whose script is missing would otherwise wait on the
        // title until someone stops it.
        if (!m_scriptProxy->hasText())
        {
            PLINTH_REPORT_ERROR(kUnit, kOnInit, "The script '%s' cannot be read; the run ends",
                                scriptPath);
            return PE_FILE_NOT_FOUND;
        }
        m_frameFunction = &PApplication::stepScriptedFrame;
    }
    // A script or a log to write takes the place of the replay.
    if (replayPath != nullptr && (scriptPath != nullptr || logPath != nullptr))
    {
        Print(PRINT_WARNING, "The input log '%s' is not replayed: the run %s '%s'\n", replayPath,
              scriptPath != nullptr ? "follows the script" : "writes the input log",
              scriptPath != nullptr ? scriptPath : logPath);
    }
    if (logPath != nullptr)
    {
        // Returning here keeps the replay branch below from running when a log is written.
        return openInputLog(logPath);
    }
    if (scriptPath == nullptr && replayPath != nullptr)
    {
        // The replay names its log inside InputSource(...), which ends at the
        // first ')', cuts at a comma after the first character and stands on
        // one line: such a path would replay the file a shorter path names, or
        // make the command badly formed.
        if (std::strpbrk(replayPath, ")\n") != nullptr ||
            (replayPath[0] != '\0' && std::strchr(replayPath + 1, ',') != nullptr))
        {
            PLINTH_REPORT_ERROR(kUnit, kOnInit,
                                "The input log '%s' cannot be replayed: its path holds ')', ',' "
                                "or a line break",
                                replayPath);
            return PE_INVALID_ARGUMENT;
        }
        uint32_t lastFrame = 0;
        // An unreadable or bad log fails here, and onInit ends with that result.
        const PResult result = PApplicationScriptProxy::countInputLogFrames(replayPath, lastFrame);
        if (result != PE_NO_ERROR)
        {
            return result;
        }
        // One past the last frame, padded to six digits: a last frame of 41 gives '000042'.
        char frames[32];
        std::snprintf(frames, sizeof(frames), "%06llu",
                      static_cast<unsigned long long>(lastFrame) + 1);
        // Example for run.log with last frame 41: 'InputSource(run.log)\nFrames(000042)\n'.
        const std::string text =
            std::string("InputSource(") + replayPath + ")\nFrames(" + frames + ")\n";
        const std::string origin = std::string("replaying '") + replayPath + "'";
        setScriptProxy(new PApplicationScriptProxy(this, PApplicationScriptProxy::PFromText::Text,
                                                   text.data(), text.size(), origin.c_str()));
        // A replay whose text is empty keeps stepFrame and still succeeds, unlike a script file
        // that cannot be read.
        if (m_scriptProxy->hasText())
        {
            m_frameFunction = &PApplication::stepScriptedFrame;
        }
    }
    return PE_NO_ERROR;
}

// Asks the proxy for its next command once per frame; this path never calls updateTime and has no
// zero-step first frame. After the script ends it keeps stepping empty frames until canExit allows
// the end, then returns the non-success result. m_scriptFailed makes each failure report appear at
// most once.
PResult PApplication::stepScriptedFrame()
{
    PLINTH_ASSERT_MAIN_THREAD();
    if (canExit())
    {
        return PE_UNKNOWN_ERROR;
    }
    if (m_frameCount == 0)
    {
        const PResult result = resize();
        if (result != PE_NO_ERROR)
        {
            return result;
        }
    }
    ++m_frameCount;
    constexpr const char* kFunction = "Plinth::PFramework::PApplication::stepScriptedFrame";
    if (m_scriptEnded)
    {
        // Waiting for the game to allow the end: a frame of its own, as a
        // Frames step makes it, with nothing of the script.
        const PResult result = m_scriptProxy->stepScriptFrame();
        if (result != PE_NO_ERROR && !m_scriptFailed)
        {
            m_scriptFailed = true;
            PLINTH_REPORT_ERROR(kUnit, kFunction,
                                "The script %s ended, and a frame failed while the run waited "
                                "for the game to allow its end; it ends with exit status 1",
                                m_scriptProxy->getOrigin().c_str());
        }
        return result;
    }
    const PResult result = m_scriptProxy->executeNextCommand();
    // A nonzero stop line is reported once as a failure, whatever result the command returned.
    if (m_scriptProxy->getStopLine() != 0 && !m_scriptFailed)
    {
        m_scriptFailed = true;
        PLINTH_REPORT_ERROR(kUnit, kFunction,
                            "The script %s stopped the run at line %u, %s; it ends with exit "
                            "status 1",
                            m_scriptProxy->getOrigin().c_str(), m_scriptProxy->getStopLine(),
                            m_scriptProxy->getStopCommand().c_str());
    }
    if (result == PE_NO_ERROR)
    {
        return PE_NO_ERROR;
    }
    // The script ran out of commands or stopped. The end is asked for as
    // Quit() asks for it: the game may hold it (a save in flight), and the
    // run steps frames until it allows it. No record of a replayed log plays
    // meanwhile.
    m_scriptEnded = true;
    setExitRequested(true);
    PApplicationScriptProxy::ClearInputRecords();
    // If the game already allows the end, the script's own result goes back and the run stops.
    // Otherwise this frame succeeds and later frames take the m_scriptEnded branch.
    return canExit() ? result : PE_NO_ERROR;
}

// Allocates the renderer's ring memory and initializes m_renderer on it, then the preprocess ring
// on its own block, then job renderers. Memory allocated before a failure stays in the members for
// stopRenderer to free.
PResult PApplication::startRenderer()
{
    using PRendering::kApplicationCaptureBytes;
    using PRendering::kApplicationCommandBytes;
    LOG(INFO) << "Allocating ring buffer memory";
    m_ringBufferMemory = AllocateLongLived(PRendering::PRendererBase::GetRingMemorySize(
                                               kApplicationCaptureBytes, kApplicationCommandBytes),
                                           16);
    if (m_ringBufferMemory == nullptr)
    {
        LOG(ERROR) << "Unable to allocate ring buffer for renderer";
        PLINTH_REPORT_ERROR(kUnit, kOnInit, "Unable to allocate ring buffer for renderer");
        return PE_OUT_OF_MEMORY;
    }

    LOG(INFO) << "Initializing renderer";
    PResult result = m_renderer.initialize(m_ringBufferMemory, kApplicationCaptureBytes,
                                           kApplicationCommandBytes);
    if (result != PE_NO_ERROR)
    {
        LOG(ERROR) << "Unable to initialize renderer with error: " << PError::GetLastError();
        PLINTH_REPORT_ERROR(kUnit, kOnInit, "Unable to initialize renderer");
        return result;
    }

    LOG(INFO) << "Initializing preprocess buffer";
    m_preprocessBufferMemory = AllocateLongLived(kPreprocessBufferBytes, 16);
    if (m_preprocessBufferMemory == nullptr)
    {
        PLINTH_REPORT_ERROR(kUnit, kOnInit, "Unable to allocate preprocess buffer");
        return PE_OUT_OF_MEMORY;
    }
    result = PRendering::PPreprocessRingBuffer::getInstance().initialize(m_preprocessBufferMemory,
                                                                         kPreprocessBufferBytes);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    // Job renderers are made only with more than one processor; with one, m_jobRenderers stays
    // empty.
    const uint32_t processors = PThreadPool::GetProcessorCount();
    if (processors > 1)
    {
        result =
            PRendering::PRendererForJobs::CreateJobRenderers(m_jobRenderers, processors, nullptr);
        if (result != PE_NO_ERROR)
        {
            LOG(ERROR) << "Unable to initialize renderer group to use " << processors
                       << " renderers with error: " << PError::GetLastError();
            PLINTH_REPORT_ERROR(kUnit, kOnInit,
                                "Unable to initialize renderer group to use %d renderers",
                                int(processors));
            return result;
        }
    }
    return PE_NO_ERROR;
}

// Both onExit and the destructor call this; each pointer is nulled after it is freed, and the
// preprocess ring is terminated only while its memory is held.
void PApplication::stopRenderer()
{
    if (isRendererStarted())
    {
        m_renderer.terminate();
    }
    LOG(INFO) << "Freeing ring buffer memory.";
    if (m_preprocessBufferMemory != nullptr)
    {
        PRendering::PPreprocessRingBuffer::getInstance().terminate();
        Free(m_preprocessBufferMemory);
        m_preprocessBufferMemory = nullptr;
    }
    Free(m_ringBufferMemory);
    m_ringBufferMemory = nullptr;
    LOG(INFO) << "Terminating render group.";
    m_jobRenderers.clear();
}

// Resets the exit, script and frame flags, then runs each set-up step and returns at the first
// failure without undoing the earlier ones. Whatever is left is released by the destructor, which
// frees renderer memory, the proxy and viewports.
PResult PApplication::onInit(char** arguments, int32_t count)
{
    PLINTH_ASSERT_MAIN_THREAD();
    LOG(INFO) << "Starting application initialization.";
    m_elapsedTime = 0.0;
    m_exitRequested = false;
    m_scriptEnded = false;
    m_scriptFailed = false;
    m_frameCount = 0;
    m_resizePending = true;
    m_startTime = PTimer::GetAbsoluteTime() - GetEngineStartTime();
    m_frameFunction = &PApplication::stepFrame;
    m_fixedTimeStep = GetCommandLine().m_fixedTimeStep;

    // Runs before any subsystem starts, so a clashing log path or unreadable script ends the start
    // with no renderer, world or input set up.
    PResult result = initScriptAndInputLog();
    if (result != PE_NO_ERROR)
    {
        return result;
    }

    LOG(INFO) << "Initializing Plinth Render interface";
    {
        PRendering::PRenderContextLock lock;
        PRendering::PRenderInterfaceGL& renderInterface =
            PRendering::PRenderInterfaceGL::getInstance();
        // Index 0 sizes the dynamic vertex buffer and index 1 the dynamic index buffer, both set
        // before initialize is called.
        renderInterface.m_dynamicVertexBufferSize = m_renderInterfaceSizes[0];
        renderInterface.m_dynamicIndexBufferSize = m_renderInterfaceSizes[1];
        const PResult result = renderInterface.initialize(m_windowContext);
        if (result != PE_NO_ERROR)
        {
            LOG(ERROR) << "Error initializing Plinth Render Interface with error:"
                       << PError::GetLastError();
            Print(PRINT_INFORMATION,
                  "Error initializing Plinth Render Interface with error: \"%s\"\n",
                  PError::GetLastError());
            return result;
        }
    }

    LOG(INFO) << "Initializing world object";
    result = m_world.initialize();
    if (result != PE_NO_ERROR)
    {
        LOG(ERROR) << "Failed to initialize PWorld object";
        PLINTH_REPORT_ERROR(kUnit, kOnInit, "Failed to initialize PWorld object");
        return result;
    }

    result = PRendering::PRenderThread::getInstance().initialize();
    LOG(INFO) << "Initializing render thread";
    if (result != PE_NO_ERROR)
    {
        LOG(ERROR) << "Error initializing Plinth Render Thread with error: "
                   << PError::GetLastError();
        Print(PRINT_INFORMATION, "Error initializing Plinth Render Thread with error: \"%s\"\n",
              PError::GetLastError());
        return result;
    }

    LOG(INFO) << "Initializing PlinthEngine input device handling";
    result = PInputWin32::Initialize();
    if (result != PE_NO_ERROR)
    {
        LOG(ERROR) << "Failed to initialize PlinthEngine input device handling";
        PLINTH_REPORT_ERROR(kUnit, kOnInit,
                            "Failed to initialize PlinthEngine input device handling");
        return result;
    }
    // Without a script a keyboard whose reading fails forgets its keys; a
    // scripted run keeps the keys its commands hold down.
    PInputDeviceKeyboard::SetForgetKeysQuery(
        []
        {
            const PApplication* application = GetApplication();
            return application != nullptr && application->getScriptProxy() == nullptr;
        });
    // onExit resets this to null, together with the keyboard query above, before input terminates.
    SetInputDeviceUpdate(&PInputWin32::Update);

    // The Cg runtime's compile process, started with the window, has long
    // been ready here; without it no program compiles, and the start ends as
    // it does without content.
    result = PRendering::PCgBindingGL::CheckCompiler();
    if (result != PE_NO_ERROR)
    {
        Print(PRINT_ERROR, "App failed to start the Cg compiler with error: \"%s\"\n",
              PError::GetLastError());
        return result;
    }

    LOG(INFO) << "Initializing application";
    result = initApplication(arguments, count);
    if (result != PE_NO_ERROR)
    {
        Print(PRINT_INFORMATION, "App failed during initApplication with error: \"%s\"\n",
              PError::GetLastError());
        return result;
    }
    LOG(INFO) << "Finished initializing application";

    // initApplication runs before the renderer starts and initScene after it, so only initScene
    // sees isRendererStarted true.
    result = startRenderer();
    if (result != PE_NO_ERROR)
    {
        return result;
    }

    LOG(INFO) << "Initializing scene";
    result = initScene();
    if (result != PE_NO_ERROR)
    {
        Print(PRINT_ERROR, "App failed during initScene with error: \"%s\"\n",
              PError::GetLastError());
        return result;
    }
    LOG(INFO) << "Finished initializing scene";

    // The first frame starts at elapsed time 0.
    updateTime();
    // Initialization time is folded into m_startTime, so the first frame's clock starts from zero.
    // Example: elapsed 2.0 s moves m_startTime 2.0 s later.
    m_startTime += m_elapsedTime;
    m_elapsedTime = 0.0;

    LOG(INFO) << "Initializing input mapper";
    // The poll callback is installed only after the mapper is initialized; onExit clears it before
    // terminating the mapper.
    m_inputMapperPointer->initialize();
    SetInputMapperPoll([](PApplication& application) { application.getInputMapper()->poll(); });
    return PE_NO_ERROR;
}

// Each frame runs time, the exit check, a first-frame resize, the input-log write, the mapper
// update, processInput, the frame-rate window, animate, a pending resize, viewport renders and
// render, then flips and submits. The first failure returns at once.
PResult PApplication::stepFrame()
{
    PLINTH_ASSERT_MAIN_THREAD();
    updateTime();
    if (canExit())
    {
        return PE_UNKNOWN_ERROR;
    }
    if (m_frameCount == 0)
    {
        m_timeStep = 0.0;
        const PResult result = resize();
        if (result != PE_NO_ERROR)
        {
            return result;
        }
    }
    ++m_frameCount;

    // Written before the mapper's update each frame; a write failure ends the frame.
    if (m_inputLog != nullptr)
    {
        const PResult result = writeInputLog();
        if (result != PE_NO_ERROR)
        {
            return result;
        }
    }
    m_inputMapperPointer->update();
    PResult result = processInput();
    if (result != PE_NO_ERROR)
    {
        return result;
    }

    ++s_frameRateFrames;
    s_frameRateSeconds += static_cast<float>(m_timeStep);
    // Frames and seconds build up across calls and reset after more than 2 s. Example: 250 frames
    // in 2.05 s gives about 122 fps, or 8.2 ms.
    if (s_frameRateSeconds > 2.0f)
    {
        m_frameRate = static_cast<float>(s_frameRateFrames) / s_frameRateSeconds;
        m_frameRateMeasured = true;
        Print(PRINT_INFORMATION, "Framerate = %f fps, %f ms\n", static_cast<double>(m_frameRate),
              1000.0 / static_cast<double>(m_frameRate));
        s_frameRateFrames = 0;
        s_frameRateSeconds = 0.0f;
    }

    result = animate();
    if (result != PE_NO_ERROR)
    {
        Print(PRINT_ERROR, "App failed during animate with error: \"%s\"\n",
              PError::GetLastError());
        return result;
    }

    if (m_resizePending)
    {
        if (isRendererStarted())
        {
            // The frame's work so far is submitted and the render thread flushed before resize
            // changes the back buffer and viewport.
            m_renderer.submit();
            m_renderer.flushAndSyncRenderThread();
        }
        result = resize();
        if (result != PE_NO_ERROR)
        {
            Print(PRINT_ERROR, "App failed during resize with error: \"%s\"\n",
                  PError::GetLastError());
            return result;
        }
        m_resizePending = false;
    }

    // The renderer's viewport is copied before the viewports render and restored after each one,
    // so the next viewport and render() start from this same rectangle.
    int32_t savedViewport[4];
    std::memcpy(savedViewport, m_renderer.m_viewport, sizeof(savedViewport));
    for (PApplicationViewport* viewport : m_viewports)
    {
        result = viewport->render();
        if (result != PE_NO_ERROR)
        {
            Print(PRINT_ERROR, "App failed during viewport render with error: \"%s\"\n",
                  PError::GetLastError());
            return result;
        }
        if (isRendererStarted())
        {
            m_renderer.setViewport(savedViewport[0], savedViewport[1], savedViewport[2],
                                   savedViewport[3]);
        }
    }

    result = render();
    if (result != PE_NO_ERROR)
    {
        Print(PRINT_ERROR, "App failed during render with error: \"%s\"\n", PError::GetLastError());
        return result;
    }
    // A renderer that was never started (no onInit) has nothing to hand over.
    if (!isRendererStarted())
    {
        return PE_NO_ERROR;
    }
    // Flip comes before submit; a flip failure skips the submit.
    result = m_renderer.flip();
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    return m_renderer.submit();
}

// The renderer is flushed first, so viewports terminate with none of its work pending. If a
// viewport's terminate fails, the earlier viewports are already deleted and nulled but still
// listed; the destructor's delete of those null entries does nothing.
PResult PApplication::onExit()
{
    PLINTH_ASSERT_MAIN_THREAD();
    LOG(INFO) << "Starting application exit.";
    LOG(INFO) << "Flushing and syncing renderer.";
    if (isRendererStarted())
    {
        PResult result = m_renderer.submit();
        if (result == PE_NO_ERROR)
        {
            result = m_renderer.flushAndSyncRenderThread();
        }
        if (result != PE_NO_ERROR)
        {
            return result;
        }
    }

    LOG(INFO) << "Deleting viewports.";
    // Taken by reference so each deleted entry is set to null in the list itself.
    for (PApplicationViewport*& viewport : m_viewports)
    {
        const PResult result = viewport->terminate();
        if (result != PE_NO_ERROR)
        {
            return result;
        }
        delete viewport;
        viewport = nullptr;
    }
    m_viewports.clear();

    closeInputLog();

    LOG(INFO) << "Exiting scene.";
    PResult result = exitScene();
    if (result != PE_NO_ERROR)
    {
        Print(PRINT_ERROR, "App failed during exitScene with error: \"%s\"\n",
              PError::GetLastError());
        return result;
    }
    LOG(INFO) << "Exit scene complete.";

    LOG(INFO) << "Exiting application.";
    result = exitApplication();
    if (result != PE_NO_ERROR)
    {
        Print(PRINT_ERROR, "App failed during exitApplication with error: \"%s\"\n",
              PError::GetLastError());
        return result;
    }
    LOG(INFO) << "Exit application complete.";

    LOG(INFO) << "Terminating world object.";
    result = m_world.terminate();
    if (result != PE_NO_ERROR)
    {
        LOG(ERROR) << "Failed to terminate world object with error: " << PError::GetLastError();
        PLINTH_REPORT_ERROR(kUnit, kOnExit, "Failed to terminate PWorld object");
        return result;
    }

    // The render thread stops before stopRenderer frees the ring memory it was given.
    LOG(INFO) << "Shutting down render thread.";
    PRendering::PRenderThread::getInstance().terminate();
    LOG(INFO) << "Shutting down renderer.";
    stopRenderer();
    m_title.set(nullptr);

    LOG(INFO) << "Terminating render interface.";
    {
        PRendering::PRenderContextLock lock;
        PRendering::PRenderInterfaceGL::getInstance().terminate();
    }

    setScriptProxy(nullptr);

    LOG(INFO) << "Terminating input mapper.";
    // The poll callback is cleared before the mapper terminates and the device update before input
    // terminates, so neither still points at torn-down state.
    SetInputMapperPoll(nullptr);
    m_inputMapperPointer->terminate();

    LOG(INFO) << "Terminating PlinthEngine.";
    SetInputDeviceUpdate(nullptr);
    PInputDeviceKeyboard::SetForgetKeysQuery(nullptr);
    result = PInput::Terminate();
    if (result != PE_NO_ERROR)
    {
        LOG(ERROR) << "Error occurred during PlinthEngine termination: " << PError::GetLastError();
        Print(PRINT_ERROR, "App failed during PInput::Terminate() with error: \"%s\"\n",
              PError::GetLastError());
        return result;
    }
    return PE_NO_ERROR;
}

// Declares the application and viewport class descriptors and the input classes; no instance is
// touched.
PResult PApplication::prePlinthInit()
{
    GetClassDescriptor()->declare();
    PApplicationViewport::GetClassDescriptor()->declare();
    DeclareInputClasses();
    return PE_NO_ERROR;
}

PApplication* PApplication::GetApplicationForScript()
{
    return GetApplication();
}

PClassDescriptor* PApplication::GetClassDescriptor()
{
    return PRegisterClass<PApplication, PClassDescriptorAbstract, PBase>("PApplication", 16);
}

// Registers the descriptor with the type registry, then binds four script members to
// function-local static callers: the static GetApplicationForScript and three methods. The statics
// are built on the first call only; later calls re-point m_caller to the same objects.
void PApplication::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    static PClassCallableMember s_getApplication(descriptor, "GetApplicationForScript", 0,
                                                 PMEMBER_LIST_FUNCTIONS);
    static PFunctionCallerConcrete s_getApplicationCaller(&PApplication::GetApplicationForScript);
    s_getApplication.m_caller = &s_getApplicationCaller;
    // Scripts see the frame's time step under this name.
    static PClassCallableMember s_getElapsedTime(descriptor, "getElapsedTime", 0,
                                                 PMEMBER_LIST_METHODS);
    static PMethodCallerConcrete s_getElapsedTimeCaller(&PApplication::getTimeStep);
    s_getElapsedTime.m_caller = &s_getElapsedTimeCaller;
    static PClassCallableMember s_getFrameCount(descriptor, "getFrameCount", 0,
                                                PMEMBER_LIST_METHODS);
    static PMethodCallerConcrete s_getFrameCountCaller(&PApplication::getFrameCountForScript);
    s_getFrameCount.m_caller = &s_getFrameCountCaller;
    static PClassCallableMember s_getInput(descriptor, "getInput", 0, PMEMBER_LIST_METHODS);
    static PMethodCallerConcrete s_getInputCaller(&PApplication::getInput);
    s_getInput.m_caller = &s_getInputCaller;
    descriptor->addToNamespace();
}

// Checks every pointer before touching any cluster, then runs two passes. All clusters resolve
// asset references before any of them fixes its instances. A zero count succeeds even with a null
// array. The first failure returns its result, and clusters earlier in that pass stay processed.
PResult FixupLoadedClusters(PCluster** clusters, uint32_t count)
{
    if (count != 0 && clusters == nullptr)
    {
        PLINTH_REPORT_ERROR(kUnit, "Plinth::PFramework::FixupLoadedClusters",
                            "No clusters given for %u clusters to fix up", count);
        return PE_INVALID_ARGUMENT;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        if (clusters[i] == nullptr)
        {
            PLINTH_REPORT_ERROR(kUnit, "Plinth::PFramework::FixupLoadedClusters",
                                "Cluster %u of %u to fix up is missing", i, count);
            return PE_INVALID_ARGUMENT;
        }
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        const PResult result = clusters[i]->resolveAssetReferences();
        if (result != PE_NO_ERROR)
        {
            return result;
        }
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        const PResult result = clusters[i]->fixInstancesAfterLoading();
        if (result != PE_NO_ERROR)
        {
            return result;
        }
    }
    return PE_NO_ERROR;
}

}  // namespace Plinth::PFramework
