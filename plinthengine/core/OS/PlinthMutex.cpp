#include "OS/PlinthMutex.h"

#include <thread>

#include "OS/PlinthThread.h"

namespace Plinth
{

namespace
{

constexpr uint32_t kFree = 0;
constexpr uint32_t kHeldWithoutOwner = 1;

}  // namespace

PResult PMutex::initialize()
{
    if (m_created)
    {
        return PE_NO_ERROR;
    }
    const PResult result = m_event.create(PEVENTFLAG_AUTOMATIC_RESET);
    m_created = result == PE_NO_ERROR;
    return result;
}

void PMutex::terminate()
{
    if (m_created)
    {
        m_event.close();
        m_created = false;
    }
}

// Sleeps until a release signals the event, or, on a lock whose event was
// never created, only yields: its waiters spin. A failed wait has been
// reported by the event; the caller tries the lock again either way, so an
// acquisition ends only with the lock held.
void PMutex::waitForRelease()
{
    if (m_created)
    {
        m_event.wait();
    }
    else
    {
        std::this_thread::yield();
    }
}

void PMutex::lock()
{
    m_waiterCount.fetch_add(1);
    for (;;)
    {
        uint32_t expected = kFree;
        if (m_owner.compare_exchange_strong(expected, kHeldWithoutOwner))
        {
            ++m_recursionCount;
            break;
        }
        waitForRelease();
    }
    m_waiterCount.fetch_sub(1);
}

void PMutex::unlock()
{
    --m_recursionCount;
    uint32_t expected = kHeldWithoutOwner;
    m_owner.compare_exchange_strong(expected, kFree);
    // Without an event nobody sleeps; the waiters see the free lock by
    // themselves (signalling a missing event would only report an error).
    if (m_waiterCount.load() > 0 && m_created)
    {
        m_event.signal();
    }
}

void PMutex::lockRecursive()
{
    m_waiterCount.fetch_add(1);
    const uint32_t threadId = PThread::GetCurrentThreadId();
    for (;;)
    {
        uint32_t expected = kFree;
        if (m_owner.load() == threadId || m_owner.compare_exchange_strong(expected, threadId))
        {
            ++m_recursionCount;
            break;
        }
        waitForRelease();
    }
    m_waiterCount.fetch_sub(1);
}

void PMutex::unlockRecursive()
{
    const uint32_t threadId = PThread::GetCurrentThreadId();
    if (m_owner.load() != threadId)
    {
        return;
    }
    if (--m_recursionCount == 0)
    {
        uint32_t expected = threadId;
        m_owner.compare_exchange_strong(expected, kFree);
    }
    // Signalled whether or not the lock became free: a waiter that finds it
    // still held waits again.
    if (m_waiterCount.load() > 0 && m_created)
    {
        m_event.signal();
    }
}

bool PMutex::isHeldByCallingThread() const
{
    return m_owner.load() == PThread::GetCurrentThreadId();
}

}  // namespace Plinth
