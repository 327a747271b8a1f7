/*
 * Keeps each ended compile process with its room of the task limits until the kernel lets it go. A
 * ProcessRoom first claims the one process-wide flag for the start's own room and only then takes
 * room from the task limits. release gives back whichever it holds. Reaper::end kills the process
 * group, files the pid with its room, and reaps under the mutex, as reap does.
 */
#include "platform/cgkit/CgkitReaper.h"

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>

#include <cgkitTasks.h>

namespace Cgkit
{
namespace
{

// A process holds the start's own room.
std::atomic<bool> g_startsOwnHeld{false};

}  // namespace

ProcessRoom& ProcessRoom::operator=(ProcessRoom&& other) noexcept
{
    if (this != &other)
    {
        release();
        // Releasing this room first keeps it from leaking when a held room is overwritten by the
        // moved one.
        m_startsOwn = std::exchange(other.m_startsOwn, false);
        m_later = std::move(other.m_later);
    }
    return *this;
}

bool ProcessRoom::take(std::string& cause)
{
    // A room already held satisfies take again, without claiming a second share.
    if (m_startsOwn || m_later.tasks() != 0)
        return true;
    bool held = false;
    // The exchange succeeds only while the flag is false and sets it in the same step, so two
    // rooms can never both hold the start's own.
    m_startsOwn = g_startsOwnHeld.compare_exchange_strong(held, true);
    return m_startsOwn || m_later.take(kCgkitCompileProcessTasks, &cause);
}

void ProcessRoom::release()
{
    if (std::exchange(m_startsOwn, false))
        g_startsOwnHeld.store(false);
    m_later.giveBack();
}

void Reaper::end(pid_t pid, ProcessRoom room)
{
    // A negative pid sends SIGKILL to the whole process group, not just its leader.
    kill(-pid, SIGKILL);
    std::lock_guard lock(m_mutex);
    m_ended.emplace_back(pid, std::move(room));
    reapLocked();
}

void Reaper::reap()
{
    std::lock_guard lock(m_mutex);
    reapLocked();
}

// Gone, or not this program's to reap: its room is free.
void Reaper::reapLocked()
{
    // Nonzero means reaped (the pid) or failed (-1, as for a pid not this program's child).
    // Erasing the entry destroys its ProcessRoom, which releases the room. Zero keeps it for the
    // next reap.
    std::erase_if(m_ended,
                  [](const auto& ended) { return waitpid(ended.first, nullptr, WNOHANG) != 0; });
}

Reaper& Reaped()
{
    // Allocated and never deleted, so calls made while statics are torn down at exit still find
    // it.
    static Reaper* const s_reaper = new Reaper;
    return *s_reaper;
}

}  // namespace Cgkit
