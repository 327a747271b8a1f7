/*
 * Runs the application's life cycle without a separate renderer. onInit sets up timing, then the
 * GL render interface under the context lock, then the world, then the subclass hooks
 * initApplication and initScene. stepFrame advances time, then runs processInput, animate, a
 * pending resize and render. onExit runs exitScene and exitApplication, terminates the world and
 * then the render interface. The constructed application is published through GetApplication, and
 * a frame-rate window shared by the whole process prints an average about every two seconds.
 */
#include "framework/PlinthFrameworkApplication.h"

#include <glog/logging.h>

#include "Engine/PlinthEngine.h"
#include "OS/PlinthTimer.h"
#include "PlinthError.h"
#include "PlinthPrint.h"
#include "framework/PlinthFrameworkWindow.h"
#include "rendering/PlinthRenderContextLock.h"

namespace Plinth::PFramework
{

namespace
{

constexpr const char* kUnit = "framework\\PlinthFrameworkApplication";
constexpr const char* kOnInit = "Plinth::PFramework::PApplication::onInit";
constexpr const char* kOnExit = "Plinth::PFramework::PApplication::onExit";

// Set by the constructor; the destructor clears it only while it still points at that object, so a
// newer application stays published.
PApplication* s_application = nullptr;

// The frame-rate window is process-wide: frames and seconds since the last
// frame-rate line.
uint32_t s_frameRateFrames = 0;
float s_frameRateSeconds = 0.0f;

}  // namespace

PApplication* GetApplication()
{
    return s_application;
}

PApplication::PApplication()
{
    m_title.set("PlinthFrameworkApplication");
    s_application = this;
}

PApplication::~PApplication()
{
    if (s_application == this)
    {
        s_application = nullptr;
    }
}

// With a positive fixed step, each call adds exactly that step whatever the clock does. Otherwise
// elapsed time is wall time since m_startTime (itself measured from the engine start), and the
// step is the difference from the previous call. Example: elapsed 1.00 s and now 1.02 s gives a
// step of 0.02 s.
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

// Stops at the first failing step and returns its result; nothing an earlier step set up is undone
// here.
PResult PApplication::onInit(char** arguments, int32_t count)
{
    LOG(INFO) << "Starting application initialization.";
    m_elapsedTime = 0.0;
    m_exitRequested = false;
    m_frameCount = 0;
    m_resizePending = true;
    m_startTime = PTimer::GetAbsoluteTime() - GetEngineStartTime();
    m_frameFunction = &PApplication::stepFrame;
    m_fixedTimeStep = GetCommandLine().m_fixedTimeStep;

    LOG(INFO) << "Initializing Plinth Render interface";
    {
        PRendering::PRenderContextLock lock;
        PRendering::PRenderInterfaceGL& renderInterface =
            PRendering::PRenderInterfaceGL::getInstance();
        // Index 0 of m_renderInterfaceSizes sizes the dynamic vertex buffer and index 1 the
        // dynamic index buffer, both set before initialize is called.
        renderInterface.m_dynamicVertexBufferSize = m_renderInterfaceSizes[0];
        renderInterface.m_dynamicIndexBufferSize = m_renderInterfaceSizes[1];
        const PResult result = renderInterface.initialize(m_windowContext);
        if (result != PE_NO_ERROR)
        {
            LOG(ERROR) << "Error initializing Plinth Render Interface with error:"
                       << PError::GetLastError();
            Print(2, "Error initializing Plinth Render Interface with error: \"%s\"\n",
                  PError::GetLastError());
            return result;
        }
    }

    LOG(INFO) << "Initializing world object";
    PResult result = m_world.initialize();
    if (result != PE_NO_ERROR)
    {
        LOG(ERROR) << "Failed to initialize PWorld object";
        PLINTH_REPORT_ERROR(kUnit, kOnInit, "Failed to initialize PWorld object");
        return result;
    }

    LOG(INFO) << "Initializing application";
    result = initApplication(arguments, count);
    if (result != PE_NO_ERROR)
    {
        Print(2, "App failed during initApplication with error: \"%s\"\n", PError::GetLastError());
        return result;
    }
    LOG(INFO) << "Finished initializing application";

    LOG(INFO) << "Initializing scene";
    result = initScene();
    if (result != PE_NO_ERROR)
    {
        Print(3, "App failed during initScene with error: \"%s\"\n", PError::GetLastError());
        return result;
    }
    LOG(INFO) << "Finished initializing scene";

    // The first frame starts at elapsed time 0.
    updateTime();
    // The time spent in initialization is folded into m_startTime, so the wall-clock path of
    // updateTime measures the first frame from here. Example: elapsed 3.5 s moves m_startTime 3.5
    // s later and elapsed returns to 0.
    m_startTime += m_elapsedTime;
    m_elapsedTime = 0.0;
    return PE_NO_ERROR;
}

// Returns PE_UNKNOWN_ERROR as the stop result once canExit holds; any failing step ends the frame
// early with its own result.
PResult PApplication::stepFrame()
{
    updateTime();
    if (canExit())
    {
        return PE_UNKNOWN_ERROR;
    }
    // Only the first frame forces a zero time step and resizes before input, so the first animate
    // sees no time passing.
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

    PResult result = processInput();
    if (result != PE_NO_ERROR)
    {
        return result;
    }

    // Frames and seconds build up across calls; past 2 s the average is stored, printed and both
    // counters reset. Example: 130 frames in 2.01 s gives about 64.7 fps, or 15.5 ms.
    ++s_frameRateFrames;
    s_frameRateSeconds += static_cast<float>(m_timeStep);
    if (s_frameRateSeconds > 2.0f)
    {
        m_frameRate = static_cast<float>(s_frameRateFrames) / s_frameRateSeconds;
        m_frameRateMeasured = true;
        Print(2, "Framerate = %f fps, %f ms\n", static_cast<double>(m_frameRate),
              1000.0 / static_cast<double>(m_frameRate));
        s_frameRateFrames = 0;
        s_frameRateSeconds = 0.0f;
    }

    result = animate();
    if (result != PE_NO_ERROR)
    {
        Print(3, "App failed during animate with error: \"%s\"\n", PError::GetLastError());
        return result;
    }

    // The flag is cleared only after a successful resize, so it stays set when resize fails.
    if (m_resizePending)
    {
        result = resize();
        if (result != PE_NO_ERROR)
        {
            Print(3, "App failed during resize with error: \"%s\"\n", PError::GetLastError());
            return result;
        }
        m_resizePending = false;
    }

    // A render failure is printed and returned; it is the last step of the frame either way.
    result = render();
    if (result != PE_NO_ERROR)
    {
        Print(3, "App failed during render with error: \"%s\"\n", PError::GetLastError());
    }
    return result;
}

// Stops at the first failing step, so a failure leaves later steps, including the render
// interface's terminate, undone.
PResult PApplication::onExit()
{
    LOG(INFO) << "Starting application exit.";

    LOG(INFO) << "Exiting scene.";
    PResult result = exitScene();
    if (result != PE_NO_ERROR)
    {
        Print(3, "App failed during exitScene with error: \"%s\"\n", PError::GetLastError());
        return result;
    }
    LOG(INFO) << "Exit scene complete.";

    LOG(INFO) << "Exiting application.";
    result = exitApplication();
    if (result != PE_NO_ERROR)
    {
        Print(3, "App failed during exitApplication with error: \"%s\"\n", PError::GetLastError());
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

    LOG(INFO) << "Terminating render group.";
    m_title.set(nullptr);

    LOG(INFO) << "Terminating render interface.";
    {
        PRendering::PRenderContextLock lock;
        PRendering::PRenderInterfaceGL::getInstance().terminate();
    }
    return PE_NO_ERROR;
}

}  // namespace Plinth::PFramework
