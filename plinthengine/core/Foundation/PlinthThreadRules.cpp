#include "PlinthThreadRules.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace Plinth
{

namespace
{

// Set during static initialisation, which runs on the first thread.
const std::thread::id g_mainThread = std::this_thread::get_id();

// Main-thread stand-ins alive on this thread.
thread_local unsigned t_mainThreadStandIns = 0;

}  // namespace

void ThreadRuleBroken(const char* rule, const char* function, const char* file, int line)
{
    std::fprintf(stderr, "Thread rule broken: %s, in %s (%s:%d)\n", rule, function, file, line);
    std::fflush(stderr);
    std::abort();
}

bool IsMainThread()
{
    // An asserting function that runs before this file's initialisation runs
    // during static initialisation too, so on the first thread.
    return g_mainThread == std::thread::id() || g_mainThread == std::this_thread::get_id() ||
           t_mainThreadStandIns != 0;
}

PMainThreadStandIn::PMainThreadStandIn()
{
    ++t_mainThreadStandIns;
}

PMainThreadStandIn::~PMainThreadStandIn()
{
    --t_mainThreadStandIns;
}

}  // namespace Plinth
