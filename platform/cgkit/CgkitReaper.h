// Compile processes ended and not yet reaped. A process is killed and left
// here, and reaped whenever the runtime next compiles or starts a process,
// so that nothing waits for its death: a debugger holds a traced process's
// end from its parent for as long as it likes. A process's room of the
// limits of tasks (ProcessRoom) is held until it is reaped, since the kernel
// counts it until then.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "OS/PlinthTaskLimits.h"

namespace Cgkit
{

// The room of the system's limits of tasks that a compile process holds
// until it is reaped, when the kernel no longer counts it: the start's own
// for one process at a time (the start counted the first as its own), room
// taken of what the start left for later tasks for any beside it.
class ProcessRoom
{
public:
    ProcessRoom() = default;
    ~ProcessRoom() { release(); }
    ProcessRoom(ProcessRoom&& other) noexcept
        : m_startsOwn(std::exchange(other.m_startsOwn, false)), m_later(std::move(other.m_later))
    {
    }
    ProcessRoom& operator=(ProcessRoom&& other) noexcept;
    ProcessRoom(const ProcessRoom&) = delete;
    ProcessRoom& operator=(const ProcessRoom&) = delete;

    // Takes a process's room in one step: false, with the cause, where the
    // start's own is held and no room is left of the later tasks'.
    bool take(std::string& cause);
    void release();

private:
    bool m_startsOwn = false;
    Plinth::PTaskRoom m_later;
};

class Reaper
{
public:
    // Kills the process with its group and keeps it, and its room, until it
    // is reaped.
    void end(pid_t pid, ProcessRoom room);
    // Reaps those gone since.
    void reap();

private:
    void reapLocked();

    std::mutex m_mutex;
    std::vector<std::pair<pid_t, ProcessRoom>> m_ended;
};

// The runtime's one reaper, never destroyed.
Reaper& Reaped();

}  // namespace Cgkit
