// Runs work that waits on other threads under a time limit: a hang fails the
// test (and ends the test process, since a stuck thread cannot be reclaimed)
// instead of stalling the run.
#pragma once

#include <chrono>
#include <functional>

namespace PlinthTest
{

// Long enough for work of a few seconds on a machine loaded several times
// over (a draw test's set-up with its GL context and compiles), short of
// CTest's limit for the whole test.
constexpr std::chrono::milliseconds kDefaultTimeLimit{60000};

// Runs work on a thread of its own and waits for it at most limit. On time-out
// the failure is reported and the process exits with status 1. Called from
// the main thread, the work runs as its stand-in (PMainThreadStandIn).
void RunWithTimeLimit(const std::function<void()>& work,
                      std::chrono::milliseconds limit = kDefaultTimeLimit);

}  // namespace PlinthTest
