// Compile processes ended and not yet reaped. A process is killed and left
// here, and reaped whenever the runtime next compiles or starts a process,
// so that nothing waits for its death: a debugger holds a traced process's
// end from its parent for as long as it likes.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <vector>

namespace Cgkit
{

class Reaper
{
public:
    // Kills the process with its group and keeps it until it is reaped.
    void end(pid_t pid);
    // Reaps those gone since.
    void reap();

private:
    void reapLocked();

    std::mutex m_mutex;
    std::vector<pid_t> m_pids;
};

// The runtime's one reaper, never destroyed.
Reaper& Reaped();

}  // namespace Cgkit
