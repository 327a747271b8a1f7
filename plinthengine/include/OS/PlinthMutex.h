// PMutex: the engine lock, in an owner-less form (any thread may release it)
// and a recursive, thread-owned form, with scoped guards for each. Waiters
// sleep on an automatic-reset event; the lock state itself changes only
// through atomic operations on one word.
//
// As with a POSIX mutex, the thread that takes the lock last may destroy it
// (or free what holds it) at once after releasing it, while other threads'
// releases may still be running: a release touches the lock after it frees it
// only when it has to wake a sleeper, and then counts itself in flight until
// its last access, which terminate() and the destructor wait out.
//
// terminate() and the destructor are the last user's: when either begins, no
// thread may hold the lock or wait for it (a sleeper would be left on an event
// being destroyed, and the holder's release would signal it). The checked
// builds (the sanitizer presets, as for PlinthThreadRules.h) abort when this
// is broken.
#pragma once

#include <atomic>
#include <cstdint>

#include "OS/PlinthEventFlag.h"

namespace Plinth
{

// One object is used in one form only.
class PMutex
{
public:
    PMutex() = default;
    // Waits for releases still in flight; no thread holds or waits for the
    // lock (see above).
    ~PMutex();
    PMutex(const PMutex&) = delete;
    PMutex& operator=(const PMutex&) = delete;

    // Creates the event that waiters sleep on, once: 0 when it exists already,
    // else the result of creating it. A lock that is never initialised still
    // works, its waiters spinning instead of sleeping.
    PResult initialize();
    // Closes the event when it exists, after the releases still in flight;
    // nothing otherwise. No thread holds or waits for the lock (see above).
    void terminate();

    // The owner-less form. Not re-entrant: a second lock on the same thread
    // waits forever. The release may come from any thread.
    void lock();
    void unlock();

    // The recursive form: the owning thread may take it again without
    // blocking; only the owner's release counts.
    void lockRecursive();
    void unlockRecursive();

    // Acquisitions not yet released. Exact on the thread that holds the lock.
    int32_t getRecursionCount() const { return m_recursionCount; }
    // Whether the calling thread holds the lock in its recursive form; exact
    // on any thread.
    bool isHeldByCallingThread() const;

private:
    // Takes the lock for owner (re-entering it when reentrant and owner holds
    // it already).
    void acquire(uint32_t owner, bool reentrant);
    void waitForRelease();
    // Frees the lock, held by the caller; wakes a sleeper when there is one.
    void release();
    void waitForReleasesInFlight() const;

    bool m_created = false;
    PEventFlag m_event;
    // Bits 0-31, the owner: 0 free; 1 held (owner-less form); the owner's
    // thread id (recursive form). Bits 32-47: threads that found the lock held
    // and wait for a release. Bits 48-63: releases that freed the lock and have
    // not yet finished signalling the event. One word, so that a release sees
    // the waiters and marks itself in flight in the same step that frees it.
    std::atomic<uint64_t> m_state{0};
    // Changed only by the holder.
    int32_t m_recursionCount = 0;
};

// Holds the owner-less lock for its lifetime.
class PScopedLock
{
public:
    explicit PScopedLock(PMutex* mutex) : m_mutex(mutex) { m_mutex->lock(); }
    ~PScopedLock() { m_mutex->unlock(); }
    PScopedLock(const PScopedLock&) = delete;
    PScopedLock& operator=(const PScopedLock&) = delete;

private:
    PMutex* m_mutex;
};

// Holds the recursive lock for its lifetime.
class PScopedRecursiveLock
{
public:
    explicit PScopedRecursiveLock(PMutex* mutex) : m_mutex(mutex) { m_mutex->lockRecursive(); }
    ~PScopedRecursiveLock() { m_mutex->unlockRecursive(); }
    PScopedRecursiveLock(const PScopedRecursiveLock&) = delete;
    PScopedRecursiveLock& operator=(const PScopedRecursiveLock&) = delete;

private:
    PMutex* m_mutex;
};

}  // namespace Plinth
