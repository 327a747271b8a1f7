#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BodyThread.h"
#include "OS/PlinthTimer.h"
#include "support/TimeLimit.h"

namespace
{

using Plinth::PE_NO_ERROR;
using Plinth::PTimer;

// A clock driven by the test: milliseconds and counter ticks move together
// unless a test moves one alone.
class FakeClock final : public Plinth::PTimerClock
{
public:
    bool beginPeriod(uint32_t milliseconds) override
    {
        calls.push_back("begin " + std::to_string(milliseconds));
        return periodGranted;
    }
    void endPeriod(uint32_t milliseconds) override
    {
        calls.push_back("end " + std::to_string(milliseconds));
    }
    uint32_t getMilliseconds() override { return milliseconds; }
    bool queryFrequency(int64_t* value) override
    {
        if (counterExists)
        {
            *value = frequency;
        }
        return counterExists;
    }
    bool queryCounter(int64_t* value) override
    {
        if (counterExists)
        {
            *value = counter;
        }
        return counterExists;
    }

    // Both clocks at the same time since their common origin.
    void setMilliseconds(uint64_t since)
    {
        milliseconds = uint32_t(since);  // wraps past 2^32 as the real one does
        counter = int64_t(since) * (frequency / 1000);
    }
    void advanceMilliseconds(uint32_t step)
    {
        milliseconds += step;
        counter += int64_t(step) * (frequency / 1000);
    }

    bool periodGranted = true;
    bool counterExists = true;
    uint32_t milliseconds = 0;
    int64_t frequency = 1000000;
    int64_t counter = 0;
    std::vector<std::string> calls;
};

class PlinthTimerFake : public testing::Test
{
protected:
    void SetUp() override { PTimer::SetClock(&m_clock); }
    void TearDown() override
    {
        PTimer::Terminate();
        PTimer::SetClock(nullptr);
    }

    FakeClock m_clock;
};

TEST_F(PlinthTimerFake, PeriodBeginsAtInitializeAndEndsAtTerminate)
{
    ASSERT_EQ(PTimer::Initialize(), PE_NO_ERROR);
    PTimer::Terminate();
    EXPECT_EQ(m_clock.calls, (std::vector<std::string>{"begin 5", "end 5"}));
}

struct AvailabilityCase
{
    bool periodGranted;
    bool counterExists;
    Plinth::PResult result;
};

TEST_F(PlinthTimerFake, InitializeNeedsOneOfTheClocks)
{
    // clang-format off
    const AvailabilityCase cases[] = {
        {true,  true,  Plinth::PE_NO_ERROR},
        {true,  false, Plinth::PE_NO_ERROR},
        {false, true,  Plinth::PE_NO_ERROR},
        {false, false, Plinth::PE_UNSUPPORTED},
    };
    // clang-format on
    for (const AvailabilityCase& test : cases)
    {
        m_clock.periodGranted = test.periodGranted;
        m_clock.counterExists = test.counterExists;
        EXPECT_EQ(PTimer::Initialize(), test.result);
        PTimer::Terminate();
    }
}

TEST_F(PlinthTimerFake, CountsFromInitialize)
{
    m_clock.setMilliseconds(123456789);
    ASSERT_EQ(PTimer::Initialize(), PE_NO_ERROR);
    EXPECT_DOUBLE_EQ(PTimer::GetAbsoluteTime(), 0.0);
    m_clock.advanceMilliseconds(1500);
    EXPECT_NEAR(PTimer::GetAbsoluteTime(), 1.5, 1e-9);
}

// The millisecond clock wraps past 2^32 (every 49.7 days); the time runs on.
TEST_F(PlinthTimerFake, KeepsIncreasingAcrossAMillisecondWrap)
{
    const uint64_t wrap = uint64_t(1) << 32;
    for (const uint64_t start : {wrap - 100, 3 * wrap - 1, wrap + 500})
    {
        SCOPED_TRACE(start);
        m_clock.setMilliseconds(start);
        ASSERT_EQ(PTimer::Initialize(), PE_NO_ERROR);
        double last = PTimer::GetAbsoluteTime();
        for (uint32_t step = 1; step <= 300; ++step)
        {
            m_clock.advanceMilliseconds(1);
            const double now = PTimer::GetAbsoluteTime();
            EXPECT_GT(now, last);
            EXPECT_NEAR(now, step / 1000.0, 1e-6);
            last = now;
        }
        PTimer::Terminate();
    }
}

TEST_F(PlinthTimerFake, MillisecondWrapAloneDrivesTheTimeWithoutCounter)
{
    m_clock.counterExists = false;
    m_clock.milliseconds = 0xFFFFFF00;
    ASSERT_EQ(PTimer::Initialize(), PE_NO_ERROR);
    m_clock.milliseconds = 0x100;  // 512 ms later, past the wrap
    EXPECT_NEAR(PTimer::GetAbsoluteTime(), 0.512, 1e-9);
}

TEST_F(PlinthTimerFake, CounterAloneDrivesTheTimeWithoutPeriod)
{
    m_clock.periodGranted = false;
    ASSERT_EQ(PTimer::Initialize(), PE_NO_ERROR);
    m_clock.counter += 1234;  // 1.234 ms; the millisecond clock stands still
    EXPECT_NEAR(PTimer::GetAbsoluteTime(), 0.001234, 1e-12);
}

// The counter jumps back: the time does not, and it follows the millisecond
// clock until the counter is corrected, then the counter again.
TEST_F(PlinthTimerFake, NeverGoesBackWhenTheCounterJumpsBack)
{
    m_clock.setMilliseconds(10000);
    ASSERT_EQ(PTimer::Initialize(), PE_NO_ERROR);
    m_clock.advanceMilliseconds(1000);
    EXPECT_NEAR(PTimer::GetAbsoluteTime(), 1.0, 1e-9);

    m_clock.counter -= 500 * (m_clock.frequency / 1000);
    EXPECT_NEAR(PTimer::GetAbsoluteTime(), 1.0, 1e-9);
    double last = 1.0;
    for (int step = 1; step <= 50; ++step)
    {
        m_clock.advanceMilliseconds(10);
        const double now = PTimer::GetAbsoluteTime();
        EXPECT_GE(now, last);
        EXPECT_NEAR(now, 1.0 + step * 0.01, 1e-6);
        last = now;
    }
    // Between millisecond ticks the corrected counter gives finer steps.
    m_clock.counter += m_clock.frequency / 10000;
    EXPECT_NEAR(PTimer::GetAbsoluteTime(), 1.5001, 1e-9);
}

// A counter that runs 1% fast is pulled back to the millisecond clock each
// time it strays by more than 2 ms.
TEST_F(PlinthTimerFake, CorrectsACounterThatDrifts)
{
    ASSERT_EQ(PTimer::Initialize(), PE_NO_ERROR);
    double last = 0.0;
    for (int step = 1; step <= 1000; ++step)
    {
        m_clock.milliseconds += 1;
        m_clock.counter += m_clock.frequency / 1000 * 101 / 100;
        const double now = PTimer::GetAbsoluteTime();
        EXPECT_GE(now, last);
        EXPECT_NEAR(now, step / 1000.0, 0.0021);
        last = now;
    }
}

// The tolerance between the clocks is 0.002 in single precision, a hair above
// 0.002: a difference between the two is not corrected.
TEST_F(PlinthTimerFake, DriftToleranceIsTheSinglePrecisionValue)
{
    struct ToleranceCase
    {
        int64_t leadTicks;  // counter ahead of the millisecond clock, in ps
        double expected;
    };
    // clang-format off
    const ToleranceCase cases[] = {
        {2000000050, 1.00200000005},  // 0.00200000005 s: within 0.002f
        {2000100000, 1.0},            // 0.0020001 s: corrected
    };
    // clang-format on
    for (const ToleranceCase& test : cases)
    {
        SCOPED_TRACE(test.leadTicks);
        m_clock.frequency = 1000000000000;  // picoseconds
        m_clock.setMilliseconds(0);
        ASSERT_EQ(PTimer::Initialize(), PE_NO_ERROR);
        m_clock.advanceMilliseconds(1000);
        m_clock.counter += test.leadTicks;
        EXPECT_NEAR(PTimer::GetAbsoluteTime(), test.expected, 1e-12);
        PTimer::Terminate();
    }
}

TEST(PlinthTimer, MachineClockNeverGoesBack)
{
    ASSERT_EQ(PTimer::Initialize(), PE_NO_ERROR);
    const double start = PTimer::GetAbsoluteTime();
    EXPECT_GE(start, 0.0);
    EXPECT_LT(start, 60.0);
    PlinthTest::RunWithTimeLimit(
        []
        {
            auto reader = []
            {
                double last = 0.0;
                for (int read = 0; read < 20000; ++read)
                {
                    const double now = PTimer::GetAbsoluteTime();
                    EXPECT_GE(now, last);
                    last = now;
                }
                return 0u;
            };
            PlinthTest::BodyThread first(reader);
            PlinthTest::BodyThread second(reader);
            ASSERT_EQ(first.start(), PE_NO_ERROR);
            ASSERT_EQ(second.start(), PE_NO_ERROR);
            reader();
            first.join();
            second.join();
        });
    const double before = PTimer::GetAbsoluteTime();
    Plinth::PThread::Sleep(20);
    EXPECT_GE(PTimer::GetAbsoluteTime() - before, 0.019);
    PTimer::Terminate();
}

}  // namespace
