#include "OS/PlinthTimerClock.h"

#include <chrono>

namespace Plinth
{

namespace
{

// Both readings come from one clock and one origin, so the millisecond clock
// and the counter agree from the start, as the fusion in PTimer expects.
class SteadyTimerClock final : public PTimerClock
{
public:
    bool beginPeriod(uint32_t) override { return true; }
    void endPeriod(uint32_t) override {}

    uint32_t getMilliseconds() override
    {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        // Kept to 32 bits: the clock wraps like the system's millisecond clock.
        return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    }

    bool queryFrequency(int64_t* frequency) override
    {
        *frequency = 1000000000;
        return true;
    }

    bool queryCounter(int64_t* counter) override
    {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        *counter = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
        return true;
    }
};

}  // namespace

PTimerClock& GetDefaultTimerClock()
{
    static SteadyTimerClock clock;
    return clock;
}

}  // namespace Plinth
