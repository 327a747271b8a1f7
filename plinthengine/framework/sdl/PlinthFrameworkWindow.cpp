#include <glog/logging.h>

#include "Engine/PlinthEngine.h"
#include "OS/PlinthThread.h"
#include "PlinthError.h"
#include "PlinthThreadRules.h"
#include "ThreadPool/PlinthThreadPool.h"
#include "framework/PlinthFrameworkThreadBudget.h"
#include "framework/PlinthFrameworkWindow.h"
#include "rendering/gl/PlinthCgGL.h"

namespace Plinth::PFramework
{

namespace
{

constexpr const char* kUnit = "framework\\PlinthFrameworkWindow";

// The heap a start-up's GL work takes in its first frames: the driver's
// buffers for the window (colour and depth for each sample, and the window's
// own picture), the frame's two picture-sized render targets, and 16 MiB for
// the rest (the loading picture's buffers, the dynamic vertex and index
// buffers, the driver's first programs). A buffer the C library maps fresh
// is left out. Four bytes a pixel throughout.
size_t StartUpHeapBytes(const PWindowSettings& settings)
{
    constexpr uint64_t kBytesPerPixel = 4;
    constexpr uint64_t kLargest = PHeapWarmUp::kLargestHeapBlock;
    const uint64_t pixels = uint64_t(settings.m_width) * settings.m_height;
    const uint64_t samples =
        settings.m_multisampleCount > 1 ? uint64_t(settings.m_multisampleCount) : 1;
    uint64_t bytes = uint64_t(16) << 20;
    auto addBuffers = [&](uint64_t count, uint64_t samplesEach)
    {
        if (pixels <= kLargest / kBytesPerPixel / samplesEach)
        {
            bytes += count * pixels * kBytesPerPixel * samplesEach;
        }
    };
    addBuffers(2, samples);              // colour and depth
    addBuffers(samples > 1 ? 3 : 2, 1);  // the window's picture, the render targets
    return static_cast<size_t>(bytes);
}

}  // namespace

PResult PWindow::initialize(char** arguments, int32_t count)
{
    PLINTH_ASSERT_MAIN_THREAD();
    // Before any thread of the engine's and before the GL driver is loaded.
    if (FitDriverThreadsToTaskLimits() != PE_NO_ERROR)
    {
        return PE_UNKNOWN_ERROR;
    }
    const uint32_t processorCount = PThread::GetProcessorCount();
    // Before the engine's threads start, which would keep heaps of their own;
    // with a second processor to warm it on.
    if (processorCount > 1 && getSettings() != nullptr)
    {
        m_heapWarmUp.start(StartUpHeapBytes(*getSettings()));
    }
    LOG(INFO) << "Initializing target platform.";
    if (processorCount > 1)
    {
        SetProcessorCount(processorCount);
    }

    LOG(INFO) << "Pre-initializing window.";
    LOG(INFO) << "Initializing PlinthEngine.";
    if (InitializeEngine() != PE_NO_ERROR)
    {
        PLINTH_REPORT_ERROR(kUnit, "Plinth::PFramework::PWindow::initialize",
                            "Failed to initialize PlinthEngine");
        return PE_UNKNOWN_ERROR;
    }

    // Making the window and its GL context is most of start-up's wait; the
    // shader compiler's process starts meanwhile.
    PRendering::PCgBindingGL::WarmUpCompiler();

    LOG(INFO) << "Initializing Window.";
    if (PWindowWin32::initialize(arguments, count) != PE_NO_ERROR)
    {
        PLINTH_REPORT_ERROR(kUnit, "Plinth::PFramework::PWindow::initialize",
                            "Failed to initialize Window");
        return PE_UNKNOWN_ERROR;
    }
    return PE_NO_ERROR;
}

void PWindowBase::update()
{
    PLINTH_ASSERT_MAIN_THREAD();
    PApplication* application = GetApplication();
    const PInputDeviceUpdate inputDeviceUpdate = GetInputDeviceUpdate();
    if (inputDeviceUpdate != nullptr && inputDeviceUpdate() != PE_NO_ERROR)
    {
        // The report names the line the system's own report has always named.
        PError::SetReportContext(kUnit, 38, "Plinth::PFramework::PWindowBase::update");
        PError::ReportError("Failed to update input devices");
        PostCloseMessage(m_window);
        return;
    }
    if (application == nullptr)
    {
        return;
    }
    if (application->canExit())
    {
        PostCloseMessage(m_window);
        return;
    }
    const PInputMapperPoll inputMapperPoll = GetInputMapperPoll();
    if (inputMapperPoll != nullptr)
    {
        inputMapperPoll(*application);
    }
    if (application->canExit())
    {
        PostCloseMessage(m_window);
        return;
    }
    if (application->getFrameFunction() != nullptr &&
        application->callFrameFunction() != PE_NO_ERROR)
    {
        PostCloseMessage(m_window);
    }
}

}  // namespace Plinth::PFramework
