// PSemaphore: a counting semaphore with a maximum count.
#pragma once

#include <cstdint>

#include "OS/PlinthOSHandle.h"

namespace Plinth
{

class PSemaphore : public POSHandle
{
public:
    // The largest maximum count; larger requests are capped to it.
    static constexpr uint32_t kMaximumCount = 0x7FFFFFFF;

    // 0, or PE_UNKNOWN_ERROR with "Unable to allocate semaphore" (a maximum of 0 or an initial
    // count above the maximum is refused).
    PResult create(uint32_t initialCount, uint32_t maximumCount);

    // Waits without time-out for one unit and takes it; 0, or PE_UNKNOWN_ERROR with
    // "Could not wait for semaphore".
    PResult wait();

    // Releases count units and stores the count before them when
    // previousCount is not null; 0, or PE_UNKNOWN_ERROR with "Could not signal semaphore"
    // (count not positive, or the maximum would be passed: nothing changes).
    PResult signal(int32_t count, int32_t* previousCount);
};

}  // namespace Plinth
