#include "platform/cgkit/CgkitReaper.h"

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>

namespace Cgkit
{

void Reaper::end(pid_t pid)
{
    kill(-pid, SIGKILL);
    std::lock_guard lock(m_mutex);
    m_pids.push_back(pid);
    reapLocked();
}

void Reaper::reap()
{
    std::lock_guard lock(m_mutex);
    reapLocked();
}

// Gone, or not this program's to reap.
void Reaper::reapLocked()
{
    std::erase_if(m_pids, [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
}

Reaper& Reaped()
{
    static Reaper* const s_reaper = new Reaper;
    return *s_reaper;
}

}  // namespace Cgkit
