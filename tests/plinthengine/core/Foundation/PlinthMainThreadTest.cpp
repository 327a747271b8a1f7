// The main thread as the thread rules see it: the first thread, or a thread
// standing in for it for a guard's lifetime, such as a time-limited test
// runner while the main thread waits.
#include <gtest/gtest.h>

#include <thread>

#include "PlinthThreadRules.h"
#include "support/TimeLimit.h"

namespace
{

using Plinth::IsMainThread;
using Plinth::PMainThreadStandIn;

template <typename Work>
void OnAnotherThread(Work work)
{
    std::thread thread(work);
    thread.join();
}

TEST(MainThreadTest, AStandInCountsOnItsOwnThreadForItsLifetime)
{
    EXPECT_TRUE(IsMainThread());
    bool seen[3] = {true, false, true};
    OnAnotherThread(
        [&]
        {
            seen[0] = IsMainThread();
            {
                PMainThreadStandIn standIn;
                seen[1] = IsMainThread();
                // Threads the stand-in starts are not the main thread.
                OnAnotherThread([&] { seen[2] = IsMainThread(); });
            }
            seen[0] = seen[0] || IsMainThread();
        });
    EXPECT_FALSE(seen[0]);
    EXPECT_TRUE(seen[1]);
    EXPECT_FALSE(seen[2]);
}

TEST(MainThreadTest, TimeLimitedWorkStandsInOnlyForTheMainThread)
{
    bool fromMain = false;
    PlinthTest::RunWithTimeLimit([&] { fromMain = IsMainThread(); });
    EXPECT_TRUE(fromMain);

    bool fromWorker = true;
    OnAnotherThread([&] { PlinthTest::RunWithTimeLimit([&] { fromWorker = IsMainThread(); }); });
    EXPECT_FALSE(fromWorker);
}

}  // namespace
