#include "OS/PlinthTimer.h"

#include <cmath>
#include <mutex>

#include "OS/PlinthThread.h"

namespace Plinth
{

namespace
{

constexpr uint32_t kTimerPeriodMilliseconds = 5;
constexpr double kMillisecondClockRange = 4294967296.0;  // 2^32
// The clocks may disagree by this much before the counter is corrected. It is
// the single-precision value of 0.002, kept as such.
constexpr float kDriftTolerance = 0.002f;

struct TimerState
{
    PTimerClock* clock = nullptr;
    // The 5 ms period was granted: the millisecond clock is available.
    bool millisecondClockAvailable = false;
    bool counterAvailable = false;
    double secondsPerTick = 0.0;
    // The counter's time at Initialize, in seconds.
    double counterStart = 0.0;
    uint32_t lastMilliseconds = 0;
    // Wraps of the millisecond clock past 2^32.
    uint32_t wrapCount = 0;
    double millisecondBase = 0.0;
    double driftCorrection = 0.0;
    double lastCounterTime = 0.0;
    double lastResult = 0.0;
};

// The timer is read from any thread; one lock keeps its state whole and its
// results in order across threads.
std::mutex g_timerMutex;
TimerState g_timer;

PTimerClock& CurrentClock()
{
    return g_timer.clock != nullptr ? *g_timer.clock : GetDefaultTimerClock();
}

double ReadCounterSeconds(PTimerClock& clock)
{
    int64_t counter = 1;
    clock.queryCounter(&counter);
    return double(counter) * g_timer.secondsPerTick;
}

}  // namespace

void PTimer::SetClock(PTimerClock* clock)
{
    std::lock_guard<std::mutex> guard(g_timerMutex);
    g_timer.clock = clock;
}

PResult PTimer::Initialize()
{
    std::lock_guard<std::mutex> guard(g_timerMutex);
    PTimerClock& clock = CurrentClock();
    g_timer.millisecondClockAvailable = clock.beginPeriod(kTimerPeriodMilliseconds);
    PThread::Sleep(0);
    g_timer.lastMilliseconds = clock.getMilliseconds();

    int64_t frequency = 1;
    g_timer.counterAvailable = clock.queryFrequency(&frequency);
    g_timer.secondsPerTick = 1.0 / double(frequency);
    g_timer.counterStart = ReadCounterSeconds(clock);

    // The millisecond clock's whole wraps in the counter's time, so that both
    // clocks count from the same origin.
    g_timer.wrapCount = uint32_t(g_timer.counterStart * 1000.0 / kMillisecondClockRange);
    g_timer.millisecondBase =
        double(g_timer.wrapCount) * kMillisecondClockRange + double(g_timer.lastMilliseconds);
    g_timer.driftCorrection = 0.0;
    g_timer.lastCounterTime = 0.0;
    g_timer.lastResult = 0.0;
    return g_timer.millisecondClockAvailable || g_timer.counterAvailable ? PE_NO_ERROR
                                                                         : PE_UNSUPPORTED;
}

void PTimer::Terminate()
{
    std::lock_guard<std::mutex> guard(g_timerMutex);
    if (g_timer.millisecondClockAvailable)
    {
        CurrentClock().endPeriod(kTimerPeriodMilliseconds);
    }
}

double PTimer::GetAbsoluteTime()
{
    std::lock_guard<std::mutex> guard(g_timerMutex);
    PTimerClock& clock = CurrentClock();
    const uint32_t now = clock.getMilliseconds();
    if (now < g_timer.lastMilliseconds)
    {
        ++g_timer.wrapCount;
    }
    g_timer.lastMilliseconds = now;
    const double millisecondTime = (double(g_timer.wrapCount) * kMillisecondClockRange +
                                    double(now) - g_timer.millisecondBase) /
                                   1000.0;

    const double counterTime =
        ReadCounterSeconds(clock) - g_timer.counterStart - g_timer.driftCorrection;
    const double step = counterTime - g_timer.lastCounterTime;
    g_timer.lastCounterTime = counterTime;

    double time;
    if (g_timer.millisecondClockAvailable)
    {
        if (step > 0.0 && std::fabs(counterTime - millisecondTime) > kDriftTolerance)
        {
            // The counter drifted from the millisecond clock (or jumped):
            // correct it and trust the millisecond clock for this read.
            g_timer.driftCorrection += counterTime - millisecondTime;
            time = millisecondTime;
        }
        else if (step > 0.0)
        {
            time = counterTime;
        }
        else
        {
            time = millisecondTime;
        }
    }
    else
    {
        time = g_timer.counterAvailable ? counterTime : millisecondTime;
    }

    if (time > g_timer.lastResult)
    {
        g_timer.lastResult = time;
    }
    return g_timer.lastResult;
}

}  // namespace Plinth
