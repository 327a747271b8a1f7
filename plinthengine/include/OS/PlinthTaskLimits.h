// The system's limits of tasks (threads and processes) that bind this
// process, read as the kernel applies them, and the room the start keeps under
// them. On Linux a task is a thread: a process counts its threads. Two limits
// can bind: the user's process limit (`ulimit -u`, RLIMIT_NPROC), which the
// kernel waives only for the real user root of the first user namespace and
// for a holder of CAP_SYS_RESOURCE or CAP_SYS_ADMIN there; and the `pids.max`
// of each pids control group the process is in and of the groups above it
// (cgroup v1 or v2), which binds every user, root included. Stands on POSIX and
// /proc alone, so that any program of the project (the compile program too)
// may name the limit it met.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Plinth
{

// One limit of tasks that binds this process.
struct PTaskLimit
{
    enum Kind : uint8_t
    {
        PROCESS_LIMIT,  // `ulimit -u`: every task of the user, in all its processes
        CONTROL_GROUP,  // `pids.max`: every task in the group and the groups below it
    };
    Kind kind = PROCESS_LIMIT;
    uint64_t maximum = 0;
    // The group's folder (a control group only).
    std::string group;
    // How many more tasks the group allows now, `pids.max` less
    // `pids.current` (a control group only: the kernel shows no count of a
    // user's tasks, which only starting them measures).
    uint64_t left = 0;

    // "the process limit, `ulimit -u` N" or "the control group's `pids.max`
    // N (group F)".
    std::string describe() const;
    // "the process limit, `ulimit -u` N, leaves this user" or "the control
    // group's `pids.max` N (group F) leaves", before a count.
    std::string leaves() const;
};

// The soft process limit where it binds this process, else 0: none is set,
// or the kernel exempts the process (above). Where /proc cannot show whether
// the process is in the first user namespace, a limit is taken to bind, which
// costs a count where none was needed and never a start.
uint64_t GetProcessLimit();

// The pids control groups' folders that bind this process, its own first and
// then each above it up to the hierarchy's root (which has no limit), read
// from the text of /proc/self/cgroup and /proc/self/mountinfo. A pure
// function of the two texts: cgroup v2 ("0::/path", a "cgroup2" mount) and v1
// (a "pids" controller line, a "cgroup" mount with the "pids" option); a
// group outside the mounts' roots (another cgroup namespace's) has none.
std::vector<std::string> PidsGroupFolders(std::string_view cgroupText, std::string_view mountInfo);

// Every limit of tasks that binds this process now: the process limit, then
// each control group whose `pids.max` is a number, tightest first.
std::vector<PTaskLimit> GetBindingTaskLimits();

// Which limit a task refused for want of resources (EAGAIN) met: a control
// group whose count has reached its `pids.max`, else the process limit where
// one binds, as "the ... was reached"; empty where none binds.
std::string DescribeTaskRefusal();

// Starts a system thread on a stack of stackBytes or more: the C library
// carves the thread-local storage of every loaded library out of a new
// thread's stack and refuses one that cannot hold it with EINVAL, so such a
// stack is doubled until it can, up to 64 MiB. 0 or the system's code;
// stackBytes is the last size tried.
int StartThreadOnStack(pthread_t& handle, size_t& stackBytes, void* (*entry)(void*),
                       void* argument);

// How many more threads the system would start for this process now,
// counted up to atMost by starting them, which measures every limit at once:
// each waits until the count is done, then ends, and the count returns once
// the system has let them go where /proc shows it.
uint32_t CountTasksLeft(uint32_t atMost);

// The room the start keeps for the run: tasks of its own that it starts only
// when needed (a save worker), which the start counted as its own. Added to
// by each module that has such tasks, before the start counts.
void KeepTaskRoom(uint32_t tasks);
uint32_t GetKeptTaskRoom();

// Whether tasks more can be started and leave the room kept: true where no
// limit binds, else counted (CountTasksLeft). A task started later than the
// start, which the run can do without (a compile lane, a helper, the sound),
// is done without when this is false, so that it never takes the room the
// start counted for its own; cause (unless null) then names the limit met,
// what is left under it and what is kept.
bool HasTaskRoomBeyondKept(uint32_t tasks, std::string* cause = nullptr);

// Of the limits that bind, the one a count of what is left met: the control
// group with the least left where that is no more than the count, else the
// process limit where one binds, else the first. limits is not empty.
const PTaskLimit& LimitMet(const std::vector<PTaskLimit>& limits, uint64_t left);

}  // namespace Plinth
