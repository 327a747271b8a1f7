/*
 * Runs a callable on a new thread and waits on a condition variable for at most the limit. The
 * runner stores any exception and sets the finished flag under the mutex, and the caller rethrows
 * that exception after joining. On time-out the process ends at once without joining the stuck
 * thread.
 */
#include "support/TimeLimit.h"

#include "PlinthThreadRules.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace PlinthTest
{

namespace
{

struct Completion
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::exception_ptr failure;
};

}  // namespace

void RunWithTimeLimit(const std::function<void()>& work, std::chrono::milliseconds limit)
{
    auto completion = std::make_shared<Completion>();
    // The caller only waits, so the runner plays its part for the thread
    // rules: main-thread work asked of the main thread stays main-thread work.
    const bool callerIsMainThread = Plinth::IsMainThread();
    std::thread runner(
        [completion, work, callerIsMainThread]
        {
            {
                std::optional<Plinth::PMainThreadStandIn> standIn;
                if (callerIsMainThread)
                {
                    standIn.emplace();
                }
                try
                {
                    work();
                }
                catch (...)
                {
                    completion->failure = std::current_exception();
                }
            }
            std::lock_guard<std::mutex> lock(completion->mutex);
            completion->finished = true;
            completion->done.notify_all();
        });
    {
        std::unique_lock<std::mutex> lock(completion->mutex);
        // The predicate covers spurious wakeups and a notify sent before the wait began.
        if (!completion->done.wait_for(lock, limit, [&] { return completion->finished; }))
        {
            const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
            std::fprintf(stderr, "FAILED: %s.%s exceeded its time limit of %lld ms\n",
                         test != nullptr ? test->test_suite_name() : "?",
                         test != nullptr ? test->name() : "?",
                         static_cast<long long>(limit.count()));
            std::fflush(stderr);
            // _Exit skips destructors; a normal return would destroy the still-joinable runner,
            // which calls std::terminate.
            std::_Exit(1);
        }
    }
    runner.join();
    if (completion->failure)
    {
        std::rethrow_exception(completion->failure);
    }
}

}  // namespace PlinthTest
