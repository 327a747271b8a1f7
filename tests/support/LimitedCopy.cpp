#include "support/LimitedCopy.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <sstream>
#include <thread>

#include "OS/PlinthTaskLimits.h"
#include "PlinthSystemFiles.h"

extern char** environ;

namespace PlinthTest
{

namespace
{

std::atomic<unsigned> s_copies{0};

// Two of the processors this process may run on; false with fewer.
bool TwoProcessors(cpu_set_t& two)
{
    cpu_set_t mine;
    if (sched_getaffinity(0, sizeof(mine), &mine) != 0 || CPU_COUNT(&mine) < 2)
        return false;
    CPU_ZERO(&two);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
    {
        if (CPU_ISSET(cpu, &mine))
        {
            CPU_SET(cpu, &two);
            ++taken;
        }
    }
    return true;
}

// Between fork and exec only system calls: the parent runs threads. A step
// that fails says which and ends the child with kNotMade.
[[noreturn]] void Fail(const char* step)
{
    const char prefix[] = "\nthe copy could not be made: ";
    [[maybe_unused]] ssize_t written = write(STDERR_FILENO, prefix, sizeof(prefix) - 1);
    written = write(STDERR_FILENO, step, std::strlen(step));
    written = write(STDERR_FILENO, "\n", 1);
    _exit(LimitedCopy::kNotMade);
}

bool WriteFile(const char* path, const char* text)
{
    const int file = open(path, O_WRONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    const ssize_t size = ssize_t(std::strlen(text));
    const bool whole = write(file, text, size_t(size)) == size;
    close(file);
    return whole;
}

using Clock = std::chrono::steady_clock;

// How long a copy's processes, once ended, may take to be let go: one with
// much memory mapped under the sanitizers takes a moment to end on a loaded
// machine.
constexpr std::chrono::seconds kEndedLimit{30};

// The processes a control group's cgroup.procs lists.
std::vector<pid_t> GroupProcesses(const std::string& group)
{
    std::vector<pid_t> processes;
    std::istringstream list(Plinth::ReadSmallSystemFile(group + "/cgroup.procs"));
    for (pid_t process; list >> process;)
        processes.push_back(process);
    return processes;
}

// Ends every process in the group: at once through its cgroup.kill where the
// kernel has one (cgroup v2), else each that its cgroup.procs lists, through
// a descriptor of the process taken while it is listed, so that an id let go
// and taken again outside the group is never signalled. A process the group
// starts meanwhile is ended by the next call.
void EndGroup(const std::string& group)
{
    if (WriteFile((group + "/cgroup.kill").c_str(), "1"))
        return;
    std::vector<std::pair<pid_t, int>> held;
    for (const pid_t process : GroupProcesses(group))
    {
        const int descriptor = int(syscall(SYS_pidfd_open, process, 0));
        if (descriptor >= 0)
            held.emplace_back(process, descriptor);
    }
    const std::vector<pid_t> listed = GroupProcesses(group);
    for (const auto& [process, descriptor] : held)
    {
        if (std::find(listed.begin(), listed.end(), process) != listed.end())
            syscall(SYS_pidfd_send_signal, descriptor, SIGKILL, nullptr, 0);
        close(descriptor);
    }
}

// Reads what the pipe (which does not block) holds now into text; false once
// every writer has closed it.
bool ReadAvailable(int pipe, std::string& text)
{
    return !Plinth::ReadToEnd(pipe, text);
}

struct ChildPlan
{
    // Why the copy cannot be made as asked, said by the child; null: it can.
    const char* notMade;
    const CopyLimits* limits;
    const cpu_set_t* processors;
    const char* groupProcs;
    uid_t user;
    const char* idMap;
    int output;
    const char* workingFolder;
    const char* program;
    char** arguments;
    char** environment;
};

[[noreturn]] void StartChild(const ChildPlan& plan)
{
    dup2(plan.output, STDOUT_FILENO);
    dup2(plan.output, STDERR_FILENO);
    close_range(STDERR_FILENO + 1, ~0u, CLOSE_RANGE_CLOEXEC);
    if (plan.notMade != nullptr)
        Fail(plan.notMade);
    if (plan.workingFolder != nullptr && chdir(plan.workingFolder) != 0)
        Fail("chdir to the working folder");
    const CopyLimits& limits = *plan.limits;
    if (plan.processors != nullptr &&
        sched_setaffinity(0, sizeof(*plan.processors), plan.processors) != 0)
        Fail("sched_setaffinity");
    if (plan.groupProcs != nullptr && !WriteFile(plan.groupProcs, "0"))
        Fail("joining the control group");
    if (limits.processLimit != 0)
    {
        const rlimit limit = {limits.processLimit, limits.processLimit};
        if (setrlimit(RLIMIT_NPROC, &limit) != 0)
            Fail("setrlimit RLIMIT_NPROC");
    }
    if (limits.who != CopyLimits::Who::Self &&
        (setgroups(0, nullptr) != 0 || setresgid(plan.user, plan.user, plan.user) != 0 ||
         setresuid(plan.user, plan.user, plan.user) != 0))
        Fail("taking a user id of its own");
    if (limits.who == CopyLimits::Who::UserNamespaceRoot)
    {
        // Taking another user id made the process undumpable, which leaves
        // its /proc files root's: its own maps could not be written.
        if (prctl(PR_SET_DUMPABLE, 1) != 0)
            Fail("prctl PR_SET_DUMPABLE");
        if (unshare(CLONE_NEWUSER) != 0)
            Fail("unshare CLONE_NEWUSER (user namespaces are not allowed here)");
        if (!WriteFile("/proc/self/uid_map", plan.idMap) ||
            !WriteFile("/proc/self/setgroups", "deny") ||
            !WriteFile("/proc/self/gid_map", plan.idMap))
            Fail("mapping root of the user namespace");
    }
    execve(plan.program, plan.arguments, plan.environment);
    Fail("execve");
}

// The id the tasks held for a copy's user run as, outside their namespace:
// one no other copy's user takes.
uid_t MappedId(uid_t user)
{
    return user + 0x00800000u;
}

// What a holder tells the test: bytes no step's words start with.
constexpr char kInNamespace = '\1';
constexpr char kHeld = '\2';

struct HolderPlan
{
    uid_t user;
    unsigned tasks;
    // Told kInNamespace once the holder is in its user namespace, kHeld
    // once the tasks are held, or the step that failed, in words.
    int told;
    // A byte once the namespace's maps are written; end of file where they
    // could not be.
    int mapped;
    // End of file once the tasks may end.
    int keep;
};

[[noreturn]] void HolderFail(int told, const char* step)
{
    [[maybe_unused]] const ssize_t written = write(told, step, std::strlen(step));
    _exit(LimitedCopy::kNotMade);
}

// Reads one byte, resuming an interrupted read; 0 at end of file or on an
// error.
char ReadByte(int pipe)
{
    char byte = 0;
    for (;;)
    {
        const ssize_t count = read(pipe, &byte, 1);
        if (count == 1)
            return byte;
        if (count == 0 || errno != EINTR)
            return 0;
    }
}

// The holder, between fork and exit: system calls only, as in StartChild.
// It takes the user's id, makes a user namespace, and once the test has
// mapped the namespace's root to the mapped id, runs as it with tasks - 1
// processes beside it, each waiting for the keep pipe's end.
[[noreturn]] void HoldTasks(const HolderPlan& plan)
{
    // Only its pipes' ends stay open: the keep pipe's other end stays the
    // test's alone.
    int ends[3] = {plan.told, plan.mapped, plan.keep};
    std::sort(std::begin(ends), std::end(ends));
    unsigned from = STDERR_FILENO + 1;
    for (const int end : ends)
    {
        if (unsigned(end) > from)
            close_range(from, unsigned(end) - 1, 0);
        from = unsigned(end) + 1;
    }
    close_range(from, ~0u, 0);
    if (setgroups(0, nullptr) != 0 || setresgid(plan.user, plan.user, plan.user) != 0 ||
        setresuid(plan.user, plan.user, plan.user) != 0)
        HolderFail(plan.told, "the holder of tasks under a mapped id taking the copy's user id");
    if (unshare(CLONE_NEWUSER) != 0)
        HolderFail(plan.told,
                   "unshare CLONE_NEWUSER for tasks under a mapped id (user namespaces are not "
                   "allowed here)");
    if (write(plan.told, &kInNamespace, 1) != 1 || ReadByte(plan.mapped) == 0)
        HolderFail(plan.told, "mapping the holder's user namespace");
    if (setresgid(0, 0, 0) != 0 || setresuid(0, 0, 0) != 0)
        HolderFail(plan.told, "running as the mapped id");
    for (unsigned task = 1; task < plan.tasks; ++task)
    {
        const pid_t held = fork();
        if (held == 0)
        {
            // The test reads the told pipe to its end once the holder failed:
            // only the holder may keep it open.
            close(plan.told);
            ReadByte(plan.keep);
            _exit(0);
        }
        if (held < 0)
            HolderFail(plan.told, "fork beside the holder under the mapped id");
    }
    if (write(plan.told, &kHeld, 1) != 1)
        HolderFail(plan.told, "telling the test the tasks are held");
    ReadByte(plan.keep);
    while (wait(nullptr) > 0 || errno == EINTR)
        continue;
    _exit(0);
}

}  // namespace

std::vector<std::string> EnvironmentWith(const std::vector<std::string>& additions,
                                         std::initializer_list<const char*> leftOut)
{
    std::vector<std::string> whole;
    for (char** variable = environ; *variable != nullptr; ++variable)
    {
        const std::string name(*variable, std::strcspn(*variable, "="));
        const bool replaced = std::any_of(additions.begin(), additions.end(),
                                          [&](const std::string& addition)
                                          { return addition.rfind(name + "=", 0) == 0; });
        const bool left = std::any_of(leftOut.begin(), leftOut.end(),
                                      [&](const char* out) { return name == out; });
        if (!replaced && !left)
            whole.emplace_back(*variable);
    }
    whole.insert(whole.end(), additions.begin(), additions.end());
    return whole;
}

std::string NotMadeCause(const std::string& output)
{
    return output.substr(output.find_last_of('\n', output.size() - 2) + 1);
}

LimitedCopy::LimitedCopy(const CopyLimits& limits) : m_limits(limits)
{
    if (limits.who != CopyLimits::Who::Self && getuid() != 0)
    {
        m_notMade = "it needs root, to take a user id of its own";
        return;
    }
    if (limits.tasksUnderMappedId != 0 && limits.who == CopyLimits::Who::Self)
    {
        m_notMade = "tasks under a mapped id are held for a user of the copy's own";
        return;
    }
    cpu_set_t two;
    if (limits.twoProcessors && !TwoProcessors(two))
    {
        m_notMade = "it needs two processors";
        return;
    }
    if (limits.groupLimit == 0)
        return;
    const std::vector<std::string> folders =
        Plinth::PidsGroupFolders(Plinth::ReadSmallSystemFile("/proc/self/cgroup"),
                                 Plinth::ReadSmallSystemFile("/proc/self/mountinfo"));
    if (folders.empty())
    {
        m_notMade = "this process is in no pids control group it can see";
        return;
    }
    const std::string group = folders.front() + "/plinth-copy-" + std::to_string(getpid()) + "-" +
                              std::to_string(s_copies.fetch_add(1));
    if (mkdir(group.c_str(), 0755) != 0)
    {
        m_notMade =
            "no control group could be made in " + folders.front() + ": " + std::strerror(errno);
        return;
    }
    m_group = group;
    if (!WriteFile((group + "/pids.max").c_str(), std::to_string(limits.groupLimit).c_str()))
        m_notMade = "the pids controller is not enabled for the groups in " + folders.front();
}

LimitedCopy::~LimitedCopy()
{
    for (const Holder& holder : m_holders)
    {
        close(holder.keep);
        const Clock::time_point deadline = Clock::now() + kEndedLimit;
        while (waitpid(holder.process, nullptr, WNOHANG) == 0)
        {
            if (Clock::now() > deadline)
            {
                ADD_FAILURE() << "the holder of tasks under a mapped id did not end";
                kill(holder.process, SIGKILL);
                waitpid(holder.process, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    if (m_group.empty())
        return;
    // A process the copy started may outlive it (a compile process ends
    // only once it reads that its game has gone), and the kernel lets an
    // ended one go a moment later: what is left is ended, and the group
    // removed once empty.
    const Clock::time_point deadline = Clock::now() + kEndedLimit;
    while (rmdir(m_group.c_str()) != 0)
    {
        const int error = errno;
        if (error != EBUSY || Clock::now() > deadline)
        {
            std::ostringstream left;
            for (const pid_t process : GroupProcesses(m_group))
                left << " " << process;
            ADD_FAILURE() << "the copy's control group " << m_group
                          << " could not be removed: " << std::strerror(error)
                          << (left.str().empty() ? "" : "; processes left in it:") << left.str();
            return;
        }
        EndGroup(m_group);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

LimitedCopy::End LimitedCopy::run(const char* fullTestName,
                                  const std::vector<std::string>& environment,
                                  std::chrono::seconds limit)
{
    End end;
    char program[4096] = {};
    EXPECT_GT(readlink("/proc/self/exe", program, sizeof(program) - 1), 0);
    const std::vector<std::string> arguments = {
        program, std::string("--gtest_filter=") + fullTestName, "--gtest_also_run_disabled_tests"};
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
    {
        ADD_FAILURE() << "no pipe: " << std::strerror(errno);
        return end;
    }
    const Clock::time_point deadline = Clock::now() + limit;
    const pid_t child = start(program, arguments, environment, ends[1]);
    const int startError = errno;
    close(ends[1]);
    if (child < 0)
    {
        close(ends[0]);
        ADD_FAILURE() << "no copy could be started: " << std::strerror(startError);
        return end;
    }
    // Its output as it comes, so that a full pipe never holds it, until it
    // ends: a process it started may hold the pipe longer.
    fcntl(ends[0], F_SETFL, O_NONBLOCK);
    bool open = true;
    bool ended = false;
    for (;;)
    {
        open = open && ReadAvailable(ends[0], end.output);
        ended = waitpid(child, &end.status, WNOHANG) == child;
        if (ended || Clock::now() > deadline)
            break;
        pollfd entry = {open ? ends[0] : -1, POLLIN, 0};
        poll(&entry, 1, 20);
    }
    if (!ended)
    {
        // It is ended, and where it has a control group everything in the
        // group: a process it started may run as its user, in a process
        // group of its own.
        kill(child, SIGKILL);
        if (!m_group.empty())
            EndGroup(m_group);
        const Clock::time_point endedBy = Clock::now() + kEndedLimit;
        while (!(ended = waitpid(child, &end.status, WNOHANG) == child) && Clock::now() < endedBy)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!ended)
            end.status = SIGKILL;
        ADD_FAILURE() << fullTestName << " in the copy exceeded its time limit of " << limit.count()
                      << " s and was ended" << (ended ? "" : ", though it has not gone yet");
    }
    if (open)
        ReadAvailable(ends[0], end.output);
    close(ends[0]);
    end.notMade = WIFEXITED(end.status) && WEXITSTATUS(end.status) == kNotMade;
    return end;
}

pid_t LimitedCopy::start(const std::string& program, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment, int output,
                         const std::string& workingFolder)
{
    // Between fork and exec the child makes system calls only (StartChild):
    // everything it reads is made here.
    std::vector<std::string> texts = arguments;
    std::vector<char*> argumentPointers;
    for (std::string& text : texts)
        argumentPointers.push_back(text.data());
    argumentPointers.push_back(nullptr);
    std::vector<std::string> variables = environment;
    std::vector<char*> variablePointers;
    for (std::string& variable : variables)
        variablePointers.push_back(variable.data());
    variablePointers.push_back(nullptr);

    cpu_set_t two;
    const bool confined = m_limits.twoProcessors && TwoProcessors(two);
    const std::string groupProcs = m_group.empty() ? std::string() : m_group + "/cgroup.procs";
    const uid_t user =
        uid_t(0x7c000000u + uint32_t(getpid()) % 0x10000u * 64u + s_copies.fetch_add(1) % 64u);
    const std::string idMap = "0 " + std::to_string(user) + " 1";
    const std::string notMade = m_limits.tasksUnderMappedId != 0 ? holdTasks(user) : "";
    const ChildPlan plan = {notMade.empty() ? nullptr : notMade.c_str(),
                            &m_limits,
                            confined ? &two : nullptr,
                            groupProcs.empty() ? nullptr : groupProcs.c_str(),
                            user,
                            idMap.c_str(),
                            output,
                            workingFolder.empty() ? nullptr : workingFolder.c_str(),
                            program.c_str(),
                            argumentPointers.data(),
                            variablePointers.data()};
    const pid_t child = fork();
    if (child == 0)
        StartChild(plan);
    return child;
}

std::string LimitedCopy::holdTasks(uid_t user)
{
    int told[2], mapped[2], keep[2];
    if (pipe2(told, O_CLOEXEC) != 0)
        return std::string("no pipe for the holder of tasks: ") + std::strerror(errno);
    if (pipe2(mapped, O_CLOEXEC) != 0)
    {
        close(told[0]);
        close(told[1]);
        return std::string("no pipe for the holder of tasks: ") + std::strerror(errno);
    }
    if (pipe2(keep, O_CLOEXEC) != 0)
    {
        for (const int end : {told[0], told[1], mapped[0], mapped[1]})
            close(end);
        return std::string("no pipe for the holder of tasks: ") + std::strerror(errno);
    }
    const HolderPlan plan = {user, m_limits.tasksUnderMappedId, told[1], mapped[0], keep[0]};
    const pid_t holder = fork();
    if (holder == 0)
        HoldTasks(plan);
    const int forkError = errno;
    close(told[1]);
    close(mapped[0]);
    close(keep[0]);
    if (holder < 0)
    {
        close(told[0]);
        close(mapped[1]);
        close(keep[1]);
        return std::string("fork for the holder of tasks: ") + std::strerror(forkError);
    }
    // From here the destructor lets it end, whatever happens next.
    m_holders.push_back({holder, keep[1]});
    bool held = false;
    std::string cause;
    char said = ReadByte(told[0]);
    if (said == kInNamespace)
    {
        const std::string map = "0 " + std::to_string(MappedId(user)) + " 1";
        const std::string process = "/proc/" + std::to_string(holder);
        if (WriteFile((process + "/uid_map").c_str(), map.c_str()) &&
            WriteFile((process + "/gid_map").c_str(), map.c_str()) && write(mapped[1], "m", 1) == 1)
        {
            said = ReadByte(told[0]);
            held = said == kHeld;
        }
        else
        {
            cause = std::string("writing the namespace's maps: ") + std::strerror(errno) + "; ";
            said = 0;
        }
    }
    close(mapped[1]);
    // A holder that failed says which step, and ends.
    if (!held)
    {
        if (said != 0)
            cause += said;
        Plinth::ReadToEnd(told[0], cause);
    }
    close(told[0]);
    return held ? std::string() : "holding tasks under a mapped id: " + cause;
}

}  // namespace PlinthTest
