// The queue through which save operations hand themselves back to their
// owner: workers post finished operations, and the owner's main thread runs
// them on its next update, in the order they were posted. Every owner of save
// operations keeps one. The entries are linked through themselves, so posting
// never allocates, never fails and never drops an entry, however many
// operations finish between two runs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "OS/PlinthMutex.h"

namespace savesystem::win32
{

// The link that an entry of a completion queue carries; an entry's class
// derives from it. An entry is in at most one queue at a time.
class CompletionLink
{
private:
    template <typename Entry>
    friend class CompletionQueue;

    CompletionLink* m_nextCompletion = nullptr;
};

template <typename Entry>
class CompletionQueue
{
public:
    CompletionQueue() = default;
    CompletionQueue(const CompletionQueue&) = delete;
    CompletionQueue& operator=(const CompletionQueue&) = delete;

    // Creates the lock's event; 0 or its error. Without it the lock spins.
    Plinth::PResult initialize() { return m_lock.initialize(); }
    // Entries still queued stay queued.
    void terminate() { m_lock.terminate(); }

    // Any thread: appends the entry. The poster must not touch the entry
    // afterwards: the owner may run and delete it at once.
    void post(Entry* entry)
    {
        CompletionLink* link = entry;
        link->m_nextCompletion = nullptr;
        // The owner takes entries only under m_wakeMutex too, so the entry
        // stays ours until that is let go, the last thing done here.
        std::lock_guard<std::mutex> wake(m_wakeMutex);
        {
            Plinth::PScopedLock lock(&m_lock);
            if (m_last != nullptr)
            {
                m_last->m_nextCompletion = link;
            }
            else
            {
                m_first = link;
            }
            m_last = link;
            ++m_count;
        }
        m_wake.notify_all();
    }

    // Owner's thread: sleeps until an entry is waiting or limit has passed;
    // whether one is waiting.
    bool waitForEntry(std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> wake(m_wakeMutex);
        return m_wake.wait_for(wake, limit, [this] { return getCount() != 0; });
    }

    // Owner's thread: takes every entry posted so far and calls run(entry) on
    // each in posting order, without holding the lock, so that a worker can
    // post (and run can start new operations) meanwhile; what is posted then
    // waits for the next call. run may delete the entry. Returns the entries
    // run.
    template <typename Run>
    uint32_t runAll(Run&& run)
    {
        CompletionLink* link;
        uint32_t count;
        {
            std::lock_guard<std::mutex> wake(m_wakeMutex);
            Plinth::PScopedLock lock(&m_lock);
            link = m_first;
            count = m_count;
            m_first = nullptr;
            m_last = nullptr;
            m_count = 0;
        }
        while (link != nullptr)
        {
            CompletionLink* next = link->m_nextCompletion;
            link->m_nextCompletion = nullptr;
            run(static_cast<Entry*>(link));
            link = next;
        }
        return count;
    }

    // Entries waiting; exact only while no worker posts.
    uint32_t getCount()
    {
        Plinth::PScopedLock lock(&m_lock);
        return m_count;
    }

private:
    Plinth::PMutex m_lock;
    // Wakes the owner waiting for an entry. Taken before m_lock wherever
    // both are held.
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    CompletionLink* m_first = nullptr;
    CompletionLink* m_last = nullptr;
    uint32_t m_count = 0;
};

}  // namespace savesystem::win32
