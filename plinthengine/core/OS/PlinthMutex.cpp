#include "OS/PlinthMutex.h"

#include <thread>

#include "OS/PlinthThread.h"
#include "PlinthThreadRules.h"

namespace Plinth
{

namespace
{

constexpr uint32_t kFree = 0;
constexpr uint32_t kHeldWithoutOwner = 1;

constexpr uint64_t kOwnerMask = 0xFFFF'FFFFull;
constexpr int kWaiterShift = 32;
constexpr uint64_t kWaiterMask = 0xFFFFull << kWaiterShift;
constexpr uint64_t kOneWaiter = 1ull << kWaiterShift;
constexpr int kInFlightShift = 48;
constexpr uint64_t kOneInFlight = 1ull << kInFlightShift;

uint32_t OwnerOf(uint64_t state)
{
    return uint32_t(state & kOwnerMask);
}

}  // namespace

// A thread that holds the lock or waits for it would, once the event is gone,
// wait on or signal a destroyed one: the caller's rule (see the header).
#define PLINTH_ASSERT_LOCK_UNUSED()                                               \
    PLINTH_ASSERT_THREAD_RULE((m_state.load() & (kOwnerMask | kWaiterMask)) == 0, \
                              "no thread holds or waits for the lock")

PMutex::~PMutex()
{
    PLINTH_ASSERT_LOCK_UNUSED();
    waitForReleasesInFlight();
}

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
    PLINTH_ASSERT_LOCK_UNUSED();
    if (m_created)
    {
        waitForReleasesInFlight();
        m_event.close();
        m_created = false;
    }
}

// A release in flight has freed the lock and is still signalling; it ends in
// the time a signal takes, so a yield loop is enough.
void PMutex::waitForReleasesInFlight() const
{
    while ((m_state.load() >> kInFlightShift) != 0)
    {
        std::this_thread::yield();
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

// A thread that finds the lock held counts itself a waiter in a step that
// still sees it held, so the release that frees it sees the waiter and signals;
// the count drops in the step that takes the lock.
void PMutex::acquire(uint32_t owner, bool reentrant)
{
    uint64_t state = m_state.load();
    bool waiting = false;
    for (;;)
    {
        const uint32_t holder = OwnerOf(state);
        if (holder == kFree || (reentrant && holder == owner))
        {
            const uint64_t taken = ((state & ~kOwnerMask) | owner) - (waiting ? kOneWaiter : 0);
            if (m_state.compare_exchange_weak(state, taken))
            {
                ++m_recursionCount;
                return;
            }
        }
        else if (!waiting)
        {
            waiting = m_state.compare_exchange_weak(state, state + kOneWaiter);
        }
        else
        {
            waitForRelease();
            state = m_state.load();
        }
    }
}

// Once the lock is free another thread may take it, release it and destroy
// it: without a waiter this returns without touching it again; with one, the
// release is counted in flight until its signal is done.
void PMutex::release()
{
    uint64_t state = m_state.load();
    bool signal = false;
    for (;;)
    {
        // Without an event nobody sleeps; the waiters see the free lock by
        // themselves (signalling a missing event would only report an error).
        signal = (state & kWaiterMask) != 0 && m_created;
        const uint64_t released = (state & ~kOwnerMask) + (signal ? kOneInFlight : 0);
        if (m_state.compare_exchange_weak(state, released))
        {
            break;
        }
    }
    if (signal)
    {
        m_event.signal();
        // The last access.
        m_state.fetch_sub(kOneInFlight);
    }
}

void PMutex::lock()
{
    acquire(kHeldWithoutOwner, false);
}

void PMutex::unlock()
{
    if (OwnerOf(m_state.load()) != kHeldWithoutOwner)
    {
        return;
    }
    --m_recursionCount;
    release();
}

void PMutex::lockRecursive()
{
    acquire(PThread::GetCurrentThreadId(), true);
}

void PMutex::unlockRecursive()
{
    if (OwnerOf(m_state.load()) != PThread::GetCurrentThreadId())
    {
        return;
    }
    // A waiter can do nothing while the owner still holds the lock, so only
    // the last release wakes one.
    if (--m_recursionCount == 0)
    {
        release();
    }
}

bool PMutex::isHeldByCallingThread() const
{
    return OwnerOf(m_state.load()) == PThread::GetCurrentThreadId();
}

}  // namespace Plinth
