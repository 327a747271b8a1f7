#include <gtest/gtest.h>

#include <string>

#include "BodyThread.h"
#include "OS/PlinthEventFlag.h"
#include "PlinthError.h"
#include "WaiterGroup.h"
#include "support/PrintCapture.h"
#include "support/TimeLimit.h"

namespace
{

using Plinth::PE_NO_ERROR;
using Plinth::PE_UNKNOWN_ERROR;
using Plinth::PEventFlag;
using PlinthTest::BodyThread;
using PlinthTest::kBlockedMilliseconds;
using PlinthTest::kReleasedMilliseconds;
using PlinthTest::RunWithTimeLimit;

// Starts a waiter on the event and checks whether it gets through on its own.
// One that should is given as long as a released thread may take, since a
// loaded machine only delays it; one that should not must still be waiting
// after kBlockedMilliseconds. A waiter still waiting is then released by a
// signal.
void ExpectWaitPasses(PEventFlag& event, bool passes)
{
    BodyThread waiter([&] { return uint32_t(event.wait()); });
    ASSERT_EQ(waiter.start(), PE_NO_ERROR);
    if (waiter.finishesWithin(passes ? kReleasedMilliseconds : kBlockedMilliseconds))
    {
        EXPECT_TRUE(passes) << "the waiter got through";
    }
    else
    {
        EXPECT_FALSE(passes) << "the waiter was held";
        EXPECT_EQ(event.signal(), PE_NO_ERROR);
        EXPECT_TRUE(waiter.finishesWithin(kReleasedMilliseconds));
    }
    EXPECT_EQ(waiter.join(), uint32_t(PE_NO_ERROR));
}

struct FlagsCase
{
    uint32_t flags;
    bool signalledAtCreation;
    bool automaticReset;
};

TEST(PlinthEventFlag, CreateFlagsChooseResetAndInitialState)
{
    // clang-format off
    const FlagsCase cases[] = {
        {0, false, false},
        {1, false, true},
        {2, true,  false},
        {3, true,  true},
    };
    // clang-format on
    RunWithTimeLimit(
        [&]
        {
            for (const FlagsCase& test : cases)
            {
                SCOPED_TRACE(test.flags);
                PEventFlag event;
                ASSERT_EQ(event.create(test.flags), PE_NO_ERROR);
                EXPECT_TRUE(event.m_created);
                ExpectWaitPasses(event, test.signalledAtCreation);
                // The first waiter has been through; an automatic event reset
                // itself behind it, a manual one is still signalled.
                ExpectWaitPasses(event, !test.automaticReset);
            }
        });
}

TEST(PlinthEventFlag, ResetStopsWaitersOfAManualEvent)
{
    RunWithTimeLimit(
        []
        {
            PEventFlag event;
            ASSERT_EQ(event.create(Plinth::PEVENTFLAG_SIGNALLED), PE_NO_ERROR);
            ExpectWaitPasses(event, true);
            EXPECT_EQ(event.reset(), PE_NO_ERROR);
            ExpectWaitPasses(event, false);
        });
}

TEST(PlinthEventFlag, AutomaticEventReleasesOneWaiterPerSignal)
{
    RunWithTimeLimit(
        []
        {
            PEventFlag event;
            ASSERT_EQ(event.create(Plinth::PEVENTFLAG_AUTOMATIC_RESET), PE_NO_ERROR);
            PlinthTest::WaiterGroup waiters(2, [&] { return event.wait(); });
            EXPECT_EQ(event.signal(), PE_NO_ERROR);
            EXPECT_EQ(waiters.settleAt(1, kBlockedMilliseconds), 1);
            EXPECT_EQ(event.signal(), PE_NO_ERROR);
            EXPECT_EQ(waiters.join(), 2);
        });
}

TEST(PlinthEventFlag, ManualEventReleasesEveryWaiter)
{
    RunWithTimeLimit(
        []
        {
            PEventFlag event;
            ASSERT_EQ(event.create(0), PE_NO_ERROR);
            PlinthTest::WaiterGroup waiters(3, [&] { return event.wait(); });
            EXPECT_EQ(event.signal(), PE_NO_ERROR);
            EXPECT_EQ(waiters.join(), 3);
        });
}

// Every signal reaches the waiters that are blocked when it is given, however
// soon the next call follows: a second signal of an automatic event releases a
// second blocked waiter, and a manual event reset at once has still released
// every one.
TEST(PlinthEventFlag, SignalsReachTheWaitersBlockedWhenTheyAreGiven)
{
    struct SignalCase
    {
        const char* name;
        uint32_t flags;
        int waiters;
        void (*calls)(PEventFlag& event);
    };
    // clang-format off
    const SignalCase cases[] = {
        {"automatic, two signals",    Plinth::PEVENTFLAG_AUTOMATIC_RESET, 2,
         [](PEventFlag& event) { event.signal(); event.signal(); }},
        {"manual, signal then reset", 0,                                  3,
         [](PEventFlag& event) { event.signal(); event.reset(); }},
    };
    // clang-format on
    RunWithTimeLimit(
        [&]
        {
            for (const SignalCase& test : cases)
            {
                SCOPED_TRACE(test.name);
                // The race a lost wake-up needs is likely, not certain: try it often.
                for (int round = 0; round < 20; ++round)
                {
                    PEventFlag event;
                    ASSERT_EQ(event.create(test.flags), PE_NO_ERROR);
                    PlinthTest::WaiterGroup waiters(test.waiters, [&] { return event.wait(); });
                    EXPECT_TRUE(waiters.allBlockedWithin(kReleasedMilliseconds));
                    test.calls(event);
                    const int released =
                        waiters.releasedWithin(test.waiters, kReleasedMilliseconds);
                    EXPECT_EQ(released, test.waiters);
                    // Waiters left behind are let go, so that the group can end.
                    for (int left = released; left < test.waiters; ++left)
                    {
                        event.signal();
                    }
                    if (released != test.waiters)
                    {
                        break;
                    }
                }
            }
        },
        std::chrono::milliseconds(30000));
}

// A failed wait is an error, never taken for the event being signalled.
TEST(PlinthEventFlag, OperationsOnAnEventNeverCreatedFail)
{
    PlinthTest::PrintCapture capture;
    PEventFlag event;
    EXPECT_EQ(event.wait(), PE_UNKNOWN_ERROR);
    EXPECT_NE(std::string(Plinth::PError::GetLastError())
                  .find("Plinth::HandleLastError: Could not wait for event flag: Windows Error: "),
              std::string::npos);
    EXPECT_EQ(event.signal(), PE_UNKNOWN_ERROR);
    EXPECT_TRUE(capture.contains(Plinth::PRINT_ERROR, "Unable to signal event flag"));
    EXPECT_EQ(event.reset(), PE_UNKNOWN_ERROR);
    EXPECT_TRUE(capture.contains(Plinth::PRINT_ERROR, "Unable to reset event flag"));
}

TEST(PlinthEventFlag, CloseClearsTheHandleAndFlag)
{
    PlinthTest::PrintCapture capture;
    PEventFlag event;
    ASSERT_EQ(event.create(0), PE_NO_ERROR);
    EXPECT_EQ(event.close(), PE_NO_ERROR);
    EXPECT_FALSE(event.m_created);
    EXPECT_EQ(event.m_handle, nullptr);
    EXPECT_EQ(event.signal(), PE_UNKNOWN_ERROR);
}

}  // namespace
