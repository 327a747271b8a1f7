// POSHandle: the one system object that a thread, a semaphore or an event flag
// holds, with the created flag that its owner's tear-down goes by.
#pragma once

#include "PlinthResult.h"

namespace Plinth
{

// The system object behind a handle; its kinds live in the OS layer's sources.
class POSObject;

class POSHandle
{
public:
    POSHandle() = default;
    POSHandle(const POSHandle&) = delete;
    POSHandle& operator=(const POSHandle&) = delete;
    POSHandle(POSHandle&& other) noexcept;
    POSHandle& operator=(POSHandle&& other) noexcept;
    // Closes a handle still open, so that no system object outlives its owner.
    ~POSHandle();

    // Closes the handle: a thread that is still running goes on running on its
    // own. The handle becomes null and the created flag is cleared. Always 0.
    PResult close();

    // Null after construction; set by create.
    POSObject* m_handle = nullptr;
    // Set after a successful create, cleared by close: a tear-down closes only
    // handles whose flag is set.
    bool m_created = false;

protected:
    // Installs a freshly created object, closing any handle held before.
    void adopt(POSObject* object);
};

}  // namespace Plinth
