// The system's limits of tasks (threads and processes) that bind this
// process, read as the kernel applies them, and the room the start leaves
// under them for tasks started later. On Linux a task is a thread: a process
// counts its threads. Two limits can bind: the user's process limit (`ulimit
// -u`, RLIMIT_NPROC), which the kernel waives for a process whose real user
// is the first user namespace's root and for a holder of CAP_SYS_RESOURCE or
// CAP_SYS_ADMIN there (GetProcessLimit); and the `pids.max` of each pids
// control group the process is in and of the groups above it (cgroup v1 or
// v2), which binds every user, root included. What a group leaves is read,
// the kernel's own count of the group; what the process limit leaves is
// counted by starting threads, the kernel's own answer, since no reading of
// /proc can give it: the kernel charges to a user the tasks of every user
// namespace the user made, whatever id they run as there, and /proc may hide
// a process of the user (`hidepid`). Stands on POSIX, /proc and the
// foundation's reader of system files alone, so that any program of the
// project (the compile program too) may name the limits of tasks that may lie
// behind a refusal.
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
    // How many more tasks a control group allows now: `pids.max` less
    // `pids.current`. The process limit's is not read: 0.
    uint64_t left = 0;

    // "the process limit, `ulimit -u` N" or "the control group's `pids.max`
    // N (group F)".
    std::string describe() const;
    // "the process limit, `ulimit -u` N, leaves this user" or "the control
    // group's `pids.max` N (group F) leaves", before a count.
    std::string leaves() const;
};

// The soft process limit where it binds this process, else 0: none is set,
// or the kernel exempts the process: its real user is root and it is in the
// first user namespace, or it holds either capability there. Where /proc
// cannot show whether the process is in the first user namespace, or where
// it is in another whose user the kernel maps to the first's root (which
// the kernel exempts as well), a limit is taken to bind, which costs a count
// where none was needed and never a start.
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

// The limits of tasks that may lie behind a task refused for want of
// resources (EAGAIN): a control group with nothing left, "the ... was
// reached"; else the process limit where one binds, "the ..., may have been
// reached", since what it leaves is not read and the kernel gives the same
// EAGAIN for other wants; empty where none of them.
std::string DescribeTaskRefusal();

// Starts a system thread on a stack of stackBytes or more: the C library
// carves the thread-local storage of every loaded library out of a new
// thread's stack and refuses one that cannot hold it with EINVAL, so such a
// stack is doubled until it can, up to 64 MiB; a size below the system's
// least (0 too) starts at the least. 0 or the system's code; stackBytes is
// the last size tried.
int StartThreadOnStack(pthread_t& handle, size_t& stackBytes, void* (*entry)(void*),
                       void* argument);

// How many more tasks the limits that bind let this process start now.
// Where the process limit binds, counted by starting threads up to atMost,
// which measures every limit at once and which only the start may do
// (CountTasksLeftByStarting); else the least that a control group leaves,
// read, whatever atMost; UINT32_MAX where none binds.
uint32_t CountTasksLeft(uint32_t atMost);

// Counts by starting threads up to atMost, which measures every limit at
// once: each waits until the count is done, then ends. The threads fill the
// room they count while it runs, so that a thread started beside it may be
// refused: only the start counts this way, before any thread of its own.
// Returns once /proc (where there is one) no longer shows them, or after a
// thousand looks a millisecond apart.
uint32_t CountTasksLeftByStarting(uint32_t atMost);

// The room the start counts as its own for tasks of the run's that start
// only when needed (the save workers): added by each module that has such
// tasks, before the start counts, which adds it to what it needs.
void KeepTaskRoom(uint32_t tasks);
uint32_t GetKeptTaskRoom();

// What the start left for tasks started later than it, which the run can do
// without (a compile lane, a compile process beside the first, the sound):
// the tasks its count found beyond its own, set by the start; the limit its
// count met (describe()) names it when a task is refused. Unbounded until a
// start sets it and where no limit binds (kUnboundedTaskRoom). Tasks taken
// of it before a second start stay taken.
inline constexpr uint64_t kUnboundedTaskRoom = UINT64_MAX;
void SetLaterTaskRoom(uint64_t tasks, const std::string& limit = {});

// Room taken of what the start left for later tasks, held until it is given
// back: when the tasks it was taken for are gone, as the kernel counts them
// (a process once reaped). Moves; given back as it is destroyed.
class PTaskRoom
{
public:
    PTaskRoom() = default;
    ~PTaskRoom() { giveBack(); }
    PTaskRoom(PTaskRoom&& other) noexcept : m_tasks(other.m_tasks) { other.m_tasks = 0; }
    PTaskRoom& operator=(PTaskRoom&& other) noexcept;
    PTaskRoom(const PTaskRoom&) = delete;
    PTaskRoom& operator=(const PTaskRoom&) = delete;

    // Takes tasks more in one step, so that two takers never share the last
    // of the room: false, taking nothing, where less is left; cause (unless
    // null) then says "<limit>: the start left room for N more threads and
    // processes beyond its own, and M of it is taken".
    bool take(uint32_t tasks, std::string* cause = nullptr);
    void giveBack();
    uint32_t tasks() const { return m_tasks; }

private:
    uint32_t m_tasks = 0;
};

// Of the limits that bind, the one a count of what is left met: the control
// group that leaves the least where that is no more than the count, else the
// process limit where one binds, else the first. limits is not empty.
const PTaskLimit& LimitMet(const std::vector<PTaskLimit>& limits, uint64_t left);

}  // namespace Plinth
