#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "BodyThread.h"
#include "OS/PlinthMutex.h"
#include "support/PrintCapture.h"
#include "support/TimeLimit.h"

namespace
{

using Plinth::PE_NO_ERROR;
using Plinth::PMutex;
using PlinthTest::BodyThread;
using PlinthTest::kBlockedMilliseconds;
using PlinthTest::kReleasedMilliseconds;
using PlinthTest::RunWithTimeLimit;

// A lock sleeps its waiters on an event when initialised and spins them when
// not; both must behave alike.
class PlinthMutexForms : public testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        if (GetParam())
        {
            ASSERT_EQ(m_mutex.initialize(), PE_NO_ERROR);
        }
    }
    void TearDown() override { m_mutex.terminate(); }

    PMutex m_mutex;
};

INSTANTIATE_TEST_SUITE_P(EventOrSpin, PlinthMutexForms, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info)
                         { return info.param ? "Initialized" : "NeverInitialized"; });

TEST_P(PlinthMutexForms, OwnerlessLockIsReleasedFromAnotherThread)
{
    PlinthTest::PrintCapture capture;
    RunWithTimeLimit(
        [&]
        {
            m_mutex.lock();
            EXPECT_EQ(m_mutex.getRecursionCount(), 1);
            BodyThread contender(
                [&]
                {
                    m_mutex.lock();
                    m_mutex.unlock();
                    return 0u;
                });
            ASSERT_EQ(contender.start(), PE_NO_ERROR);
            EXPECT_FALSE(contender.finishesWithin(kBlockedMilliseconds));

            BodyThread releaser(
                [&]
                {
                    m_mutex.unlock();
                    return 0u;
                });
            ASSERT_EQ(releaser.start(), PE_NO_ERROR);
            releaser.join();
            EXPECT_TRUE(contender.finishesWithin(kReleasedMilliseconds));
            contender.join();
            EXPECT_EQ(m_mutex.getRecursionCount(), 0);
        });
    EXPECT_TRUE(capture.lines().empty());
}

TEST_P(PlinthMutexForms, RecursiveLockIsFreeOnlyAfterTheLastRelease)
{
    RunWithTimeLimit(
        [&]
        {
            m_mutex.lockRecursive();
            m_mutex.lockRecursive();
            EXPECT_EQ(m_mutex.getRecursionCount(), 2);
            BodyThread contender(
                [&]
                {
                    m_mutex.lockRecursive();
                    const int32_t count = m_mutex.getRecursionCount();
                    m_mutex.unlockRecursive();
                    return uint32_t(count);
                });
            ASSERT_EQ(contender.start(), PE_NO_ERROR);
            EXPECT_FALSE(contender.finishesWithin(kBlockedMilliseconds));
            m_mutex.unlockRecursive();
            EXPECT_EQ(m_mutex.getRecursionCount(), 1);
            EXPECT_FALSE(contender.finishesWithin(kBlockedMilliseconds));
            m_mutex.unlockRecursive();
            EXPECT_EQ(contender.join(), 1u);
            EXPECT_EQ(m_mutex.getRecursionCount(), 0);
        });
}

TEST_P(PlinthMutexForms, RecursiveReleaseByANonOwnerChangesNothing)
{
    RunWithTimeLimit(
        [&]
        {
            m_mutex.lockRecursive();
            BodyThread intruder(
                [&]
                {
                    m_mutex.unlockRecursive();
                    return 0u;
                });
            ASSERT_EQ(intruder.start(), PE_NO_ERROR);
            intruder.join();
            EXPECT_EQ(m_mutex.getRecursionCount(), 1);

            // Still held by this thread: another thread has to wait for it.
            BodyThread contender(
                [&]
                {
                    m_mutex.lockRecursive();
                    m_mutex.unlockRecursive();
                    return 0u;
                });
            ASSERT_EQ(contender.start(), PE_NO_ERROR);
            EXPECT_FALSE(contender.finishesWithin(kBlockedMilliseconds));
            m_mutex.unlockRecursive();
            contender.join();
            EXPECT_EQ(m_mutex.getRecursionCount(), 0);
        });
}

// Several threads add to a counter that only the lock guards; any lost
// update shows in the total.
TEST_P(PlinthMutexForms, ContendedLocksKeepACounterExact)
{
    constexpr int kThreads = 6;
    constexpr int kIterations = 20000;
    for (const bool recursive : {false, true})
    {
        SCOPED_TRACE(recursive ? "recursive" : "owner-less");
        RunWithTimeLimit(
            [&]
            {
                int counter = 0;
                // Every thread starts counting at once.
                Plinth::PEventFlag start;
                ASSERT_EQ(start.create(0), PE_NO_ERROR);
                std::vector<std::unique_ptr<BodyThread>> threads;
                for (int i = 0; i < kThreads; ++i)
                {
                    threads.push_back(std::make_unique<BodyThread>(
                        [&]
                        {
                            start.wait();
                            for (int iteration = 0; iteration < kIterations; ++iteration)
                            {
                                if (recursive)
                                {
                                    Plinth::PScopedRecursiveLock outer(&m_mutex);
                                    Plinth::PScopedRecursiveLock inner(&m_mutex);
                                    ++counter;
                                }
                                else
                                {
                                    Plinth::PScopedLock guard(&m_mutex);
                                    ++counter;
                                }
                            }
                            return 0u;
                        }));
                    ASSERT_EQ(threads.back()->start(), PE_NO_ERROR);
                }
                ASSERT_EQ(start.signal(), PE_NO_ERROR);
                for (const auto& thread : threads)
                {
                    thread->join();
                }
                EXPECT_EQ(counter, kThreads * kIterations);
                EXPECT_EQ(m_mutex.getRecursionCount(), 0);
            },
            std::chrono::milliseconds(60000));
    }
}

TEST(PlinthMutex, ScopedLocksHoldForTheirScope)
{
    PMutex mutex;
    ASSERT_EQ(mutex.initialize(), PE_NO_ERROR);
    {
        Plinth::PScopedLock guard(&mutex);
        EXPECT_EQ(mutex.getRecursionCount(), 1);
    }
    EXPECT_EQ(mutex.getRecursionCount(), 0);
    {
        Plinth::PScopedRecursiveLock outer(&mutex);
        {
            Plinth::PScopedRecursiveLock inner(&mutex);
            EXPECT_EQ(mutex.getRecursionCount(), 2);
        }
        EXPECT_EQ(mutex.getRecursionCount(), 1);
    }
    EXPECT_EQ(mutex.getRecursionCount(), 0);
    mutex.terminate();
}

// A second initialize must keep the event that a waiter already sleeps on:
// replacing it would strand the waiter (or free what it waits on).
TEST(PlinthMutex, InitializeTwiceKeepsOneEvent)
{
    RunWithTimeLimit(
        []
        {
            PMutex mutex;
            ASSERT_EQ(mutex.initialize(), PE_NO_ERROR);
            mutex.lock();
            BodyThread sleeper(
                [&]
                {
                    mutex.lock();
                    mutex.unlock();
                    return 0u;
                });
            ASSERT_EQ(sleeper.start(), PE_NO_ERROR);
            EXPECT_FALSE(sleeper.finishesWithin(kBlockedMilliseconds));
            EXPECT_EQ(mutex.initialize(), PE_NO_ERROR);
            mutex.unlock();
            EXPECT_TRUE(sleeper.finishesWithin(kReleasedMilliseconds));
            sleeper.join();
            mutex.terminate();
        });
}

// The last user of a lock may destroy it as soon as it has taken and released
// it: the release that let it in must touch the lock no more once another
// thread can take it. Here each of a few threads takes a shared object's lock
// once, and the one that finds itself last frees the object at once, while the
// others' releases may still be running (a release that wakes a sleeper is the
// widest window). Several groups run at once, so that on a busy machine some
// release is preempted mid-way; AddressSanitizer or ThreadSanitizer then sees
// the freed lock touched.
TEST(PlinthMutex, LastUserMayFreeTheLockAsSoonAsItReleasesIt)
{
    static constexpr int kGroups = 4;
    static constexpr int kUsers = 3;
    static constexpr int kRounds = 3000;
    struct Shared
    {
        PMutex mutex;
        int finished = 0;
    };
    // A group's users meet on one object per round; the last of a round frees
    // it and publishes the next.
    struct Group
    {
        std::atomic<Shared*> current{nullptr};
        std::atomic<int> published{0};
    };
    const auto makeShared = []
    {
        auto* shared = new Shared;
        EXPECT_EQ(shared->mutex.initialize(), PE_NO_ERROR);
        return shared;
    };
    for (const bool recursive : {false, true})
    {
        SCOPED_TRACE(recursive ? "recursive" : "owner-less");
        RunWithTimeLimit(
            [&]
            {
                std::vector<Group> groups(kGroups);
                for (Group& group : groups)
                {
                    group.current.store(makeShared());
                }
                std::vector<std::unique_ptr<BodyThread>> threads;
                for (Group& group : groups)
                {
                    for (int user = 0; user < kUsers; ++user)
                    {
                        threads.push_back(std::make_unique<BodyThread>(
                            [&group, &makeShared, recursive]
                            {
                                for (int round = 0; round < kRounds; ++round)
                                {
                                    while (group.published.load() < round)
                                    {
                                        std::this_thread::yield();
                                    }
                                    Shared* shared = group.current.load();
                                    recursive ? shared->mutex.lockRecursive()
                                              : shared->mutex.lock();
                                    const bool last = ++shared->finished == kUsers;
                                    recursive ? shared->mutex.unlockRecursive()
                                              : shared->mutex.unlock();
                                    if (last)
                                    {
                                        shared->mutex.terminate();
                                        delete shared;
                                        group.current.store(round + 1 < kRounds ? makeShared()
                                                                                : nullptr);
                                        group.published.store(round + 1);
                                    }
                                }
                                return 0u;
                            }));
                        ASSERT_EQ(threads.back()->start(), PE_NO_ERROR);
                    }
                }
                for (const auto& thread : threads)
                {
                    thread->join();
                }
                for (const Group& group : groups)
                {
                    EXPECT_EQ(group.current.load(), nullptr);
                }
            },
            std::chrono::milliseconds(120000));
    }
}

#if defined(PLINTH_CHECK_THREAD_RULES)
constexpr bool kRulesChecked = true;
#else
constexpr bool kRulesChecked = false;
#endif

// terminate() and the destructor while another thread holds the lock, with
// and without a thread asleep on it: the checked builds end the process
// naming the rule, before the event is destroyed under the sleeper. Each case
// runs in a child process, which an alarm ends should it hang instead.
TEST(PlinthMutexDeathTest, EndingALockInUseAborts)
{
    if (!kRulesChecked)
    {
        GTEST_SKIP() << "the rule is checked in the sanitizer builds only";
    }
    // The child starts afresh: other threads of this program may hold locks.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Row
    {
        bool destroy;
        bool sleeper;
        const char* message;
    };
    // clang-format off
    const Row rows[] = {
        {false, false, "Thread rule broken: no thread holds or waits for the lock, in terminate"},
        {false, true,  "Thread rule broken: no thread holds or waits for the lock, in terminate"},
        {true,  false, "Thread rule broken: no thread holds or waits for the lock, in ~PMutex"},
        {true,  true,  "Thread rule broken: no thread holds or waits for the lock, in ~PMutex"},
    };
    // clang-format on
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << (row.destroy ? "destructor" : "terminate")
                                        << (row.sleeper ? " with a sleeper" : ""));
        EXPECT_DEATH(
            {
                alarm(30);
                auto* mutex = new PMutex;
                mutex->initialize();
                BodyThread holder(
                    [mutex]
                    {
                        mutex->lock();
                        return 0u;
                    });
                holder.start();
                holder.join();
                BodyThread sleeper(
                    [mutex]
                    {
                        mutex->lock();
                        return 0u;
                    });
                if (row.sleeper)
                {
                    sleeper.start();
                    sleeper.finishesWithin(kBlockedMilliseconds);
                }
                row.destroy ? delete mutex : mutex->terminate();
                std::_Exit(0);
            },
            row.message);
    }
}

TEST(PlinthMutex, TerminateWithoutInitializeDoesNothing)
{
    PlinthTest::PrintCapture capture;
    PMutex mutex;
    mutex.terminate();
    mutex.lock();
    mutex.unlock();
    mutex.lockRecursive();
    mutex.unlockRecursive();
    EXPECT_EQ(mutex.getRecursionCount(), 0);
    ASSERT_EQ(mutex.initialize(), PE_NO_ERROR);
    mutex.terminate();
    mutex.terminate();
    // Nothing here is an error: the lock neither waits on nor signals an
    // event it does not have.
    EXPECT_TRUE(capture.lines().empty());
}

}  // namespace
