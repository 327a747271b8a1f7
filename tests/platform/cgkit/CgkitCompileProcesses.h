// The compile processes a test's runtime started, found in /proc, and what a
// debugger, a stop or a busy machine does to them from outside: stopped,
// resumed, or held to a share of the processor by stopping and resuming them
// in turn.
#pragma once

#include "PlinthSystemFiles.h"
#include "platform/cgkit/CgkitCompileProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace CgkitTest
{

// A duration for a test's messages: "1.25 s".
inline std::string Seconds(std::chrono::steady_clock::duration duration)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.2f s", std::chrono::duration<double>(duration).count());
    return text;
}

// The processes to look at for the children of parent: for this process,
// the ones its threads started (a cheap read, where the kernel lists them),
// else every process.
inline std::vector<std::string> ChildCandidates(pid_t parent)
{
    std::vector<std::string> pids;
    std::error_code error;
    bool listed = false;
    if (parent == getpid())
    {
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error))
        {
            const std::string children = Plinth::ReadSmallSystemFile(task.path() / "children");
            listed = listed || access((task.path() / "children").c_str(), R_OK) == 0;
            std::istringstream words(children);
            for (std::string pid; words >> pid;)
                pids.push_back(pid);
        }
    }
    if (listed)
        return pids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error))
        pids.push_back(entry.path().filename());
    return pids;
}

// The compile programs this process started (or another, given) that have
// not ended, oldest first: an ended one the runtime reaps later is not
// listed.
inline std::vector<pid_t> CompileProcesses(pid_t parent = getpid())
{
    std::vector<std::pair<unsigned long long, pid_t>> found;
    for (const std::string& name : ChildCandidates(parent))
    {
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string stat = Plinth::ReadSmallSystemFile("/proc/" + name + "/stat");
        const std::size_t open = stat.find('(');
        const std::size_t close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 2 > stat.size() ||
            stat.compare(open + 1, close - open - 1, Cgkit::kCompilerProgramName) != 0)
            continue;
        // After the name: the state, the parent, ... the start time (the
        // 22nd field of the line, the 20th after the name).
        std::istringstream fields(stat.substr(close + 2));
        const std::vector<std::string> words{std::istream_iterator<std::string>(fields), {}};
        if (words.size() > 19 && std::stol(words[1]) == parent && words[0] != "Z" &&
            words[0] != "X")
            found.emplace_back(std::stoull(words[19]), std::stoi(name));
    }
    std::sort(found.begin(), found.end());
    std::vector<pid_t> pids;
    for (const auto& process : found)
        pids.push_back(process.second);
    return pids;
}

// The compile processes the start's check leaves, once it passed (one,
// ready, where none was before); none when it failed, and cause says why.
inline std::vector<pid_t> ProcessesAfterTheCheck(std::string& cause)
{
    return Cgkit::CheckCompileProcess(cause) ? CompileProcesses() : std::vector<pid_t>{};
}

// The compile processes once `settled` holds of them, or after the limit: a
// process the runtime ended takes a moment to be gone, which the runtime
// never waits for.
template <class Settled>
std::vector<pid_t> CompileProcessesOnce(const Settled& settled,
                                        std::chrono::seconds limit = std::chrono::seconds(10))
{
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    std::vector<pid_t> processes = CompileProcesses();
    while (!settled(processes) && std::chrono::steady_clock::now() < giveUp)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        processes = CompileProcesses();
    }
    return processes;
}

// The processor time the process has taken, in the scheduler's ticks; 0 for
// a process that is gone.
inline unsigned long long ProcessorTicks(pid_t pid)
{
    const std::string stat = Plinth::ReadSmallSystemFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 > stat.size())
        return 0;
    // The user and system times, the 14th and 15th fields of the line.
    std::istringstream fields(stat.substr(close + 2));
    const std::vector<std::string> words{std::istream_iterator<std::string>(fields), {}};
    return words.size() > 12 ? std::stoull(words[11]) + std::stoull(words[12]) : 0;
}

// The process's state as /proc shows it ('R' running, 'S' sleeping, 'T'
// stopped, ...); 0 for a process that is gone.
inline char ProcessState(pid_t pid)
{
    const std::string stat = Plinth::ReadSmallSystemFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : 0;
}

// Whether a process in the state ProcessState gives has ended: gone, or
// ended and not yet reaped ('Z'), or being reaped ('X').
inline bool HasEnded(char state)
{
    return state == 0 || state == 'Z' || state == 'X';
}

// The states a process passes through on its way to the one it settles in:
// running ('R'), and asleep where no signal wakes it ('D'), as one on its
// way out is for a moment while its memory is given back (under the thread
// sanitizer, a large one, for longer).
inline constexpr std::string_view kPassingStates = "RD";

// A process's state once it has settled, or the passing one it was still in
// when the wait's limit came.
struct SettledState
{
    char state = 0;  // as ProcessState gives it
    bool settled = false;
    std::chrono::steady_clock::duration limit{};

    // For a test's message: "Z", "gone", or "D, still after 10.00 s".
    std::string words() const
    {
        const std::string name = state != 0 ? std::string(1, state) : "gone";
        return settled ? name : name + ", still after " + Seconds(limit);
    }
};

// Waits until the process is in none of the passing states (or gone), for
// at most the limit. A test asserts only a settled state: one read once may
// be a moment's.
inline SettledState WaitForSettledState(pid_t pid, std::string_view passing = kPassingStates,
                                        std::chrono::seconds limit = std::chrono::seconds(10))
{
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    for (;;)
    {
        const char state = ProcessState(pid);
        if (state == 0 || passing.find(state) == std::string_view::npos)
            return {state, true, limit};
        if (std::chrono::steady_clock::now() >= giveUp)
            return {state, false, limit};
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Whether one of the process's threads is in the system call whose line in
// /proc starts so: the call's number (x86-64's), then its arguments.
inline bool AnyThreadInCall(pid_t pid, const char* callLine)
{
    std::error_code error;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, error))
    {
        if (Plinth::ReadSmallSystemFile(task.path() / "syscall").rfind(callLine, 0) == 0)
            return true;
    }
    return false;
}

// Whether one of the process's threads waits in a read (call 0) of its
// standard input (descriptor 0), the socket's end: a compile process does
// only once it said it is ready, between compiles. False for a process that
// is gone.
inline bool WaitsForRequest(pid_t pid)
{
    return AnyThreadInCall(pid, "0 0x0 ");
}

// Whether one of the process's threads sleeps in pause (call 34), as the
// compile thread of a process that took a compile made to hang
// (Cgkit::HangNextCompileOfForTests) does: no other thread of a compile
// process calls it. False for a process that is gone.
inline bool SleepsInPause(pid_t pid)
{
    return AnyThreadInCall(pid, "34 ");
}

// The process's soft limit of processor time, as /proc shows it ("unlimited"
// or seconds); empty for a process that is gone. A compile process sets it
// for each request it takes, so that a change tells that it took one.
inline std::string ProcessorTimeLimit(pid_t pid)
{
    const std::string limits =
        Plinth::ReadSmallSystemFile("/proc/" + std::to_string(pid) + "/limits");
    const std::size_t line = limits.find("Max cpu time");
    if (line == std::string::npos)
        return {};
    std::istringstream fields(limits.substr(line + std::strlen("Max cpu time")));
    std::string soft;
    fields >> soft;
    return soft;
}

// Of the ready processes, the first to start on a compile (its processor
// time grows); 0 when none did within 30 s.
inline pid_t OnceCompiling(const std::vector<pid_t>& pids)
{
    std::vector<unsigned long long> ready;
    for (const pid_t pid : pids)
        ready.push_back(ProcessorTicks(pid));
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < giveUp)
    {
        for (std::size_t i = 0; i < pids.size(); ++i)
        {
            if (ProcessorTicks(pids[i]) != ready[i])
                return pids[i];
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}

// Stops a compile process this process started, and returns once the kernel
// tells that every thread of it is stopped. A stop signal wakes one thread
// of the process, which stops the others once it runs; until then (a moment,
// or far longer on a loaded machine) the others go on, and one may take a
// request and answer it. False where it ended instead, or is no child of
// this process. The wait takes nothing (WNOWAIT): a process that ended
// instead is left for the runtime, whose child it is, to reap and read its
// end; the stop it tells stays unread, which harms nothing, since the
// runtime never waits for stops.
inline bool StopWholly(pid_t pid)
{
    if (kill(pid, SIGSTOP) != 0)
        return false;
    siginfo_t told = {};
    int waited = 0;
    do
        waited = waitid(P_PID, id_t(pid), &told, WSTOPPED | WEXITED | WNOWAIT);
    while (waited != 0 && errno == EINTR);
    return waited == 0 && told.si_code == CLD_STOPPED;
}

// Stops the ready process once it has started on a compile, so that the
// compile it stops is the one the caller queued. False when it did not start
// within 30 s.
inline bool StopOnceCompiling(pid_t pid)
{
    return OnceCompiling({pid}) == pid && StopWholly(pid);
}

// Holds every compile process to a share of the processor while it lives:
// each period, all are stopped for the part of it the share leaves out.
class ProcessorShare
{
public:
    ProcessorShare(std::chrono::milliseconds period, double share)
        : m_thread(
              [this, period, share]
              {
                  const auto running =
                      std::chrono::duration_cast<std::chrono::milliseconds>(period * share);
                  while (!m_done.load())
                  {
                      std::this_thread::sleep_for(running);
                      const std::vector<pid_t> stopped = CompileProcesses();
                      signalAll(stopped, SIGSTOP);
                      std::this_thread::sleep_for(period - running);
                      signalAll(stopped, SIGCONT);
                  }
              })
    {
    }
    ~ProcessorShare()
    {
        m_done.store(true);
        m_thread.join();
    }
    ProcessorShare(const ProcessorShare&) = delete;
    ProcessorShare& operator=(const ProcessorShare&) = delete;

private:
    static void signalAll(const std::vector<pid_t>& pids, int signal)
    {
        for (const pid_t pid : pids)
            kill(pid, signal);
    }

    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

}  // namespace CgkitTest
