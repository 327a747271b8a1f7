/*
 * Checks PSemaphore's create, signal and wait against the count the system semaphore keeps, and
 * that every failure shown is reported. Each failing case goes through ExpectReported, which reads
 * the last error text and the captured print output. That is why the capture is cleared before
 * each case in the loops: each check then sees only its own report.
 */
#include <gtest/gtest.h>

#include <string>

#include "OS/PlinthSemaphore.h"
#include "PlinthError.h"
#include "WaiterGroup.h"
#include "support/PrintCapture.h"
#include "support/TimeLimit.h"

namespace
{

using Plinth::PE_NO_ERROR;
using Plinth::PE_UNKNOWN_ERROR;
using Plinth::PSemaphore;
using PlinthTest::RunWithTimeLimit;

// Reports of the OS layer name its unit and go through HandleLastError.
void ExpectReported(const PlinthTest::PrintCapture& capture, const std::string& message)
{
    // The text must begin with the unit's path and hold the message between the HandleLastError
    // tag and the system's error words.
    const std::string text = Plinth::PError::GetLastError();
    EXPECT_EQ(text.rfind("Win32\\PlinthOSWin32(", 0), 0u) << text;
    EXPECT_NE(text.find("): Plinth::HandleLastError: " + message + ": Windows Error: "),
              std::string::npos)
        << text;
    EXPECT_TRUE(capture.contains(Plinth::PRINT_ERROR, message));
}

TEST(PlinthSemaphore, MaximumIsCappedAt0x7FFFFFFF)
{
    PlinthTest::PrintCapture capture;
    PSemaphore semaphore;
    // A maximum of 0xFFFFFFFF is accepted but held at 0x7FFFFFFF. Raising 0 by 0x7FFFFFFF fills it
    // exactly, so one more is refused.
    ASSERT_EQ(semaphore.create(0, 0xFFFFFFFF), PE_NO_ERROR);
    EXPECT_TRUE(semaphore.m_created);
    int32_t previous = -1;
    EXPECT_EQ(semaphore.signal(0x7FFFFFFF, &previous), PE_NO_ERROR);
    EXPECT_EQ(previous, 0);
    EXPECT_EQ(semaphore.signal(1, &previous), PE_UNKNOWN_ERROR);
    ExpectReported(capture, "Could not signal semaphore");
}

TEST(PlinthSemaphore, SignalGivesThePreviousCount)
{
    PSemaphore semaphore;
    ASSERT_EQ(semaphore.create(2, 10), PE_NO_ERROR);
    int32_t previous = -1;
    // Trace: 2 + 3 = 5, and the wait leaves 4. The next signal reports 4 and makes 5.
    EXPECT_EQ(semaphore.signal(3, &previous), PE_NO_ERROR);
    EXPECT_EQ(previous, 2);
    EXPECT_EQ(semaphore.wait(), PE_NO_ERROR);
    EXPECT_EQ(semaphore.signal(1, &previous), PE_NO_ERROR);
    EXPECT_EQ(previous, 4);
    EXPECT_EQ(semaphore.signal(1, nullptr), PE_NO_ERROR);
}

TEST(PlinthSemaphore, RefusedSignalChangesNothing)
{
    PlinthTest::PrintCapture capture;
    PSemaphore semaphore;
    ASSERT_EQ(semaphore.create(1, 2), PE_NO_ERROR);
    int32_t previous = -1;
    // clang-format off
    const int32_t refused[] = {
        2,   // would pass the maximum
        0,   // nothing to release
        -1,
    };
    // clang-format on
    for (const int32_t count : refused)
    {
        SCOPED_TRACE(count);
        capture.clear();
        // With count 1 and maximum 2, a release of 2 would make 3. Each refusal leaves previous at
        // -1, and the closing signal reporting 1 shows the count never moved.
        EXPECT_EQ(semaphore.signal(count, &previous), PE_UNKNOWN_ERROR);
        EXPECT_EQ(previous, -1);
        ExpectReported(capture, "Could not signal semaphore");
    }
    EXPECT_EQ(semaphore.signal(1, &previous), PE_NO_ERROR);
    EXPECT_EQ(previous, 1);
}

struct RefusedCreate
{
    uint32_t initialCount;
    uint32_t maximumCount;
};

TEST(PlinthSemaphore, RefusedCreateIsReported)
{
    // clang-format off
    const RefusedCreate cases[] = {
        {0,          0},
        {5,          4},
        {0x80000000, 0xFFFFFFFF},  // above the capped maximum
    };
    // clang-format on
    PlinthTest::PrintCapture capture;
    for (const RefusedCreate& test : cases)
    {
        SCOPED_TRACE(test.initialCount);
        capture.clear();
        PSemaphore semaphore;
        // A maximum of 0, an initial count above the maximum, and 0x80000000 above the capped
        // maximum are all refused. A refusal leaves no handle and m_created false.
        EXPECT_EQ(semaphore.create(test.initialCount, test.maximumCount), PE_UNKNOWN_ERROR);
        EXPECT_FALSE(semaphore.m_created);
        EXPECT_EQ(semaphore.m_handle, nullptr);
        ExpectReported(capture, "Unable to allocate semaphore");
    }
}

// A failed wait is an error, never taken for a unit received.
TEST(PlinthSemaphore, WaitOnASemaphoreNeverCreatedFails)
{
    PlinthTest::PrintCapture capture;
    PSemaphore semaphore;
    EXPECT_EQ(semaphore.wait(), PE_UNKNOWN_ERROR);
    ExpectReported(capture, "Could not wait for semaphore");
    capture.clear();
    EXPECT_EQ(semaphore.signal(1, nullptr), PE_UNKNOWN_ERROR);
    ExpectReported(capture, "Could not signal semaphore");
}

TEST(PlinthSemaphore, SignalOfManyReleasesAsManyWaiters)
{
    RunWithTimeLimit(
        []
        {
            PSemaphore semaphore;
            ASSERT_EQ(semaphore.create(0, 16), PE_NO_ERROR);
            PlinthTest::WaiterGroup waiters(3, [&] { return semaphore.wait(); });
            EXPECT_EQ(semaphore.signal(2, nullptr), PE_NO_ERROR);
            // Releasing 2 lets exactly two of the three waiters return, and the third waits for
            // the last signal.
            EXPECT_EQ(waiters.settleAt(2, PlinthTest::kBlockedMilliseconds), 2);
            EXPECT_EQ(semaphore.signal(1, nullptr), PE_NO_ERROR);
            EXPECT_EQ(waiters.join(), 3);
        });
}

}  // namespace
