// PRenderContextLock: the scoped guard around every use of the GL context
// outside command playback. It holds one global recursive engine lock; the
// outermost guard on a thread makes the render interface's GL context current
// there, and the outermost release gives it up before unlocking, so the
// context moves between threads with the lock.
#pragma once

#include "OS/PlinthMutex.h"
#include "PlinthResult.h"

namespace Plinth::PRendering
{

class PRenderContextLock
{
public:
    PRenderContextLock();
    ~PRenderContextLock();
    PRenderContextLock(const PRenderContextLock&) = delete;
    PRenderContextLock& operator=(const PRenderContextLock&) = delete;

    // Create and destroy the global lock's event, at the rendering module's
    // start-up and shut-down. The lock works without it, its waiters then
    // spinning.
    static PResult initializeGlobalLock();
    static PResult terminateGlobalLock();

    // Acquisitions of the global lock not yet released; exact on the thread
    // that holds it.
    static int32_t GetRecursionCount();

private:
    PMutex* m_lock;
};

}  // namespace Plinth::PRendering
