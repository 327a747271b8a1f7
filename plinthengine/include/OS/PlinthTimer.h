// PTimer: the process clock in seconds, fused from the wrap-around millisecond
// clock and the high-resolution counter: the counter gives the resolution, the
// millisecond clock corrects the counter's drift, and no read goes backwards.
#pragma once

#include "OS/PlinthTimerClock.h"
#include "PlinthResult.h"

namespace Plinth
{

class PTimer
{
public:
    // Begins the 5 ms period and takes the clocks' starting points: 0, or PE_UNSUPPORTED
    // when neither the period nor the counter is available.
    static PResult Initialize();

    // Ends the 5 ms period.
    static void Terminate();

    // Seconds since Initialize; never smaller than an earlier result.
    static double GetAbsoluteTime();

    // Installs the clock sources that Initialize and GetAbsoluteTime read;
    // null restores the machine's clock. Set before Initialize.
    static void SetClock(PTimerClock* clock);
};

}  // namespace Plinth
