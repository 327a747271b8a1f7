#include "framework/PlinthFrameworkThreadBudget.h"

#include <glog/logging.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "OS/PlinthThread.h"
#include "PlinthError.h"

namespace Plinth::PFramework
{

namespace
{

constexpr const char* kUnit = "framework\\PlinthFrameworkThreadBudget";
// Mesa's software renderer reads its thread count here when its screen is made.
constexpr const char* kDriverThreadsVariable = "LP_NUM_THREADS";

// The user's choice, or -1. A value the driver cannot read leaves it at its
// default, one thread a processor.
int32_t ChosenDriverThreads(uint32_t processorCount)
{
    const char* text = std::getenv(kDriverThreadsVariable);
    if (text == nullptr)
    {
        return -1;
    }
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 0);
    if (end == text || *end != '\0' || errno != 0 || value < 0 || value > 1024)
    {
        return int32_t(processorCount);
    }
    return int32_t(value);
}

}  // namespace

uint32_t PStartThreads::Needed(uint32_t processorCount)
{
    const uint32_t workers = processorCount > 1 ? processorCount : 0;
    return workers + 3 + 3 + 2 + 1;
}

PDriverThreads ChooseDriverThreads(const PThreadBudget& budget)
{
    PDriverThreads choice;
    const uint32_t needed = PStartThreads::Needed(budget.processorCount) + PStartThreads::kMargin;
    if (budget.chosenDriverThreads >= 0)
    {
        choice.count = uint32_t(budget.chosenDriverThreads);
        choice.needed = needed + PStartThreads::Driver(choice.count);
    }
    else
    {
        const uint32_t reserved = needed + PStartThreads::kLater;
        const uint32_t room = budget.threadsLeft > reserved ? budget.threadsLeft - reserved : 0;
        choice.count = std::min(room / PStartThreads::Driver(1), budget.processorCount);
        choice.needed = needed;
    }
    choice.fits = budget.threadsLeft >= choice.needed;
    return choice;
}

PResult FitDriverThreadsToProcessLimit()
{
    const uint64_t limit = PThread::GetProcessLimit();
    if (limit == 0)
    {
        return PE_NO_ERROR;
    }
    PThreadBudget budget;
    budget.processorCount = PThread::GetProcessorCount();
    budget.chosenDriverThreads = ChosenDriverThreads(budget.processorCount);
    const uint32_t driverMost =
        uint32_t(std::max<int32_t>(budget.chosenDriverThreads, int32_t(budget.processorCount)));
    budget.threadsLeft = PThread::CountThreadsLeft(PStartThreads::Needed(budget.processorCount) +
                                                   PStartThreads::kMargin + PStartThreads::kLater +
                                                   PStartThreads::Driver(driverMost));
    const PDriverThreads choice = ChooseDriverThreads(budget);
    if (!choice.fits)
    {
        std::string driver;
        if (budget.chosenDriverThreads >= 0)
        {
            driver = ", " + std::to_string(PStartThreads::Driver(choice.count)) +
                     " of them the GL driver's for " + kDriverThreadsVariable + "=" +
                     std::to_string(choice.count);
        }
        PLINTH_REPORT_ERROR(kUnit, "Plinth::PFramework::FitDriverThreadsToProcessLimit",
                            "The process limit, `ulimit -u` %llu, leaves this user %u more "
                            "threads and processes, and the start needs %u%s",
                            static_cast<unsigned long long>(limit), budget.threadsLeft,
                            choice.needed, driver.c_str());
        return PE_UNKNOWN_ERROR;
    }
    LOG(INFO) << "The process limit, ulimit -u " << limit << ", leaves " << budget.threadsLeft
              << " threads: the GL driver gets " << choice.count;
    if (budget.chosenDriverThreads < 0)
    {
        setenv(kDriverThreadsVariable, std::to_string(choice.count).c_str(), 0);
    }
    return PE_NO_ERROR;
}

}  // namespace Plinth::PFramework
