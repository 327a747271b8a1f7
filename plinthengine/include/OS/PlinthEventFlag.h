// PEventFlag: an event that threads wait on, reset automatically by the one
// waiter it releases or manually by reset().
#pragma once

#include <cstdint>

#include "OS/PlinthOSHandle.h"

namespace Plinth
{

enum PEventFlagCreateFlags : uint32_t
{
    PEVENTFLAG_AUTOMATIC_RESET = 1u << 0,  // clear: manual reset
    PEVENTFLAG_SIGNALLED = 1u << 1,        // signalled at creation
};

class PEventFlag : public POSHandle
{
public:
    // 0, or PE_UNKNOWN_ERROR with "Unable to allocate event flag".
    PResult create(uint32_t flags);

    // Waits without time-out until the event is signalled; an automatic-reset
    // event is reset by the waiter it releases. 0, or PE_UNKNOWN_ERROR with
    // "Could not wait for event flag".
    PResult wait();

    // 0, or PE_UNKNOWN_ERROR with "Unable to signal event flag".
    PResult signal();

    // 0, or PE_UNKNOWN_ERROR with "Unable to reset event flag".
    PResult reset();
};

}  // namespace Plinth
