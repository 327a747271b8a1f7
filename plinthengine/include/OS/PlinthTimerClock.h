// PTimerClock: the clock sources the process clock is built from, the
// wrap-around millisecond clock with its timer period and the high-resolution
// counter. The default reads std::chrono::steady_clock; tests install their own.
#pragma once

#include <cstdint>

namespace Plinth
{

class PTimerClock
{
public:
    virtual ~PTimerClock() = default;

    // Asks for a timer period of the given milliseconds; true when granted.
    virtual bool beginPeriod(uint32_t milliseconds) = 0;
    // Ends a period begun with the same milliseconds.
    virtual void endPeriod(uint32_t milliseconds) = 0;
    // The millisecond clock; wraps past 2^32.
    virtual uint32_t getMilliseconds() = 0;
    // The counter's ticks per second; false (frequency untouched) when the
    // counter does not exist.
    virtual bool queryFrequency(int64_t* frequency) = 0;
    // The counter's ticks; false (counter untouched) when it does not exist.
    virtual bool queryCounter(int64_t* counter) = 0;
};

// The clock of the machine: milliseconds and nanoseconds (frequency 1e9) of
// std::chrono::steady_clock, from one origin. The period does nothing.
PTimerClock& GetDefaultTimerClock();

}  // namespace Plinth
