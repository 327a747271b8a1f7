/*
 * Sizes the GL driver's thread count so that start-up fits under the process's binding task
 * limits. FitDriverThreadsToTaskLimits reads the limits, fills a PThreadBudget from the processor
 * count, the kept room and an optional count taken from the driver-threads environment variable,
 * and asks CountTasksLeft how many threads and processes remain. ChooseDriverThreads turns that
 * budget into a count and a need. PStartThreads supplies the sums: threads started at start-up,
 * threads started later, and the cost of n driver threads. On success the rest goes to
 * SetLaterTaskRoom, and a derived count is published through the environment variable.
 */
#include "framework/PlinthFrameworkThreadBudget.h"

#include <cgkitTasks.h>
#include <glog/logging.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "OS/PlinthHeapWarmUp.h"
#include "OS/PlinthTaskLimits.h"
#include "OS/PlinthThread.h"
#include "PlinthError.h"
#include "ThreadPool/PlinthThreadPool.h"
#include "audio/PlinthAudioInterfaceFMOD.h"
#include "rendering/PlinthRenderThread.h"
#include "rendering/platform/GL/PlinthDriverThreadsGL.h"
#include "scaleform/PlinthScaleformAudio.h"

namespace Plinth::PFramework
{

namespace
{

using PPlatform::kDriverThreadsVariable;
using PPlatform::PDriverThreadsGL;

constexpr const char* kUnit = "framework\\PlinthFrameworkThreadBudget";

// What the limit met leaves, said as a sentence's start.
std::string LeavesText(const PTaskLimit& limit)
{
    // Only the first character is upper-cased; the rest of the limit's text is kept as written.
    std::string text = limit.leaves();
    text[0] = char(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

}  // namespace

uint32_t PStartThreads::Needed(uint32_t processorCount, uint32_t keptRoom)
{
    // Thread pool (scaled by processors), render thread, heap warm-up, cgkit's start lanes and
    // compile tasks, shader cache, plus the room kept back.
    return PThreadPool::ThreadsStarted(processorCount) +
           PRendering::PRenderThread::kThreadsStarted + PHeapWarmUp::kThreadsStarted +
           kCgkitNotesThreads + kCgkitStartLaneThreads + kCgkitCompileProcessTasks +
           PDriverThreadsGL::kShaderCache + keptRoom;
}

uint32_t PStartThreads::Later()
{
    // Each later compile process brings its own kCgkitCompileProcessTasks, hence the product.
    return kCgkitLaterLaneThreads + kCgkitLaterCompileProcesses * kCgkitCompileProcessTasks +
           PAudio::PAudioInterfaceFMOD::kThreadsStarted +
           PScaleform::PScaleformAudioFmod::kThreadsStarted;
}

uint32_t PStartThreads::Driver(uint32_t n)
{
    // Each context thread counts twice; the screen threads count once.
    return 2 * PDriverThreadsGL::ForContext(n) + PDriverThreadsGL::ForScreen(n);
}

PDriverThreads ChooseDriverThreads(const PThreadBudget& budget)
{
    PDriverThreads choice;
    const uint32_t needed =
        PStartThreads::Needed(budget.processorCount, budget.keptRoom) + PStartThreads::kMargin;
    // A chosen count is kept even if it does not fit; its driver threads are added to the need so
    // that fits can report the shortfall.
    if (budget.chosenDriverThreads >= 0)
    {
        choice.count = uint32_t(budget.chosenDriverThreads);
        choice.needed = needed + PStartThreads::Driver(choice.count);
    }
    else
    {
        const uint32_t reserved = needed + PStartThreads::Later();
        // Clamped at zero instead of wrapping. For example, with 40 left, 30 reserved and
        // Driver(1) of 4, room is 10, giving 2 driver threads unless the default read is smaller.
        const uint32_t room = budget.threadsLeft > reserved ? budget.threadsLeft - reserved : 0;
        choice.count = std::min(room / PStartThreads::Driver(1),
                                PPlatform::ReadDriverThreads(nullptr, budget.processorCount));
        // A derived count is sized from the room already, so the need here leaves the driver out.
        choice.needed = needed;
    }
    choice.fits = budget.threadsLeft >= choice.needed;
    return choice;
}

PResult FitDriverThreadsToTaskLimits()
{
    const std::vector<PTaskLimit> limits = GetBindingTaskLimits();
    // With no binding limit there is nothing to fit, and the environment is left untouched.
    if (limits.empty())
    {
        return PE_NO_ERROR;
    }
    PThreadBudget budget;
    budget.processorCount = PThread::GetProcessorCount();
    budget.keptRoom = GetKeptTaskRoom();
    const char* chosen = std::getenv(kDriverThreadsVariable);
    if (chosen != nullptr)
    {
        budget.chosenDriverThreads =
            int32_t(PPlatform::ReadDriverThreads(chosen, budget.processorCount));
    }
    // The most the driver could take, so CountTasksLeft is asked about the run's largest demand.
    const uint32_t driverMost = chosen != nullptr
                                    ? uint32_t(budget.chosenDriverThreads)
                                    : PPlatform::ReadDriverThreads(nullptr, budget.processorCount);
    const uint32_t needed =
        PStartThreads::Needed(budget.processorCount, budget.keptRoom) + PStartThreads::kMargin;
    budget.threadsLeft =
        CountTasksLeft(needed + PStartThreads::Later() + PStartThreads::Driver(driverMost));
    const PDriverThreads choice = ChooseDriverThreads(budget);
    // The limit met names the cause in the report and describes the later room.
    const PTaskLimit& met = LimitMet(limits, budget.threadsLeft);
    if (!choice.fits)
    {
        std::string driver;
        if (chosen != nullptr)
        {
            driver = ", " + std::to_string(PStartThreads::Driver(choice.count)) +
                     " of them the GL driver's for " + kDriverThreadsVariable + "=" + chosen;
            // The text is compared with the count's decimal form, so any other spelling (such as a
            // leading zero) is shown alongside the count that was read.
            if (std::to_string(choice.count) != chosen)
            {
                driver += ", which it reads as " + std::to_string(choice.count);
            }
        }
        PLINTH_REPORT_ERROR(kUnit, "Plinth::PFramework::FitDriverThreadsToTaskLimits",
                            "%s %u more threads and processes, and the start needs %u%s",
                            LeavesText(met).c_str(), budget.threadsLeft, choice.needed,
                            driver.c_str());
        return PE_UNKNOWN_ERROR;
    }
    // What is left beyond the start's own and the driver's is for the tasks
    // started later, each taking its room as it starts.
    SetLaterTaskRoom(budget.threadsLeft - needed - PStartThreads::Driver(choice.count),
                     met.describe());
    LOG(INFO) << LeavesText(met) << " " << budget.threadsLeft
              << " more threads and processes: the GL driver gets " << choice.count;
    if (chosen == nullptr)
    {
        // Runs only when the variable is unset; overwrite 0 leaves any value set meanwhile in
        // place.
        setenv(kDriverThreadsVariable, std::to_string(choice.count).c_str(), 0);
    }
    return PE_NO_ERROR;
}

}  // namespace Plinth::PFramework
