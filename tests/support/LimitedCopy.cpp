#include "support/LimitedCopy.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "OS/PlinthTaskLimits.h"
#include "support/TimeLimit.h"

extern char** environ;

namespace PlinthTest
{

namespace
{

std::atomic<unsigned> s_copies{0};

std::string ReadWhole(const char* path)
{
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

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

struct ChildPlan
{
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
    cpu_set_t two;
    if (limits.twoProcessors && !TwoProcessors(two))
    {
        m_notMade = "it needs two processors";
        return;
    }
    if (limits.groupLimit == 0)
        return;
    const std::vector<std::string> folders =
        Plinth::PidsGroupFolders(ReadWhole("/proc/self/cgroup"), ReadWhole("/proc/self/mountinfo"));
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
    if (!m_group.empty())
        rmdir(m_group.c_str());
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
    RunWithTimeLimit(
        [&]
        {
            const pid_t child = start(program, arguments, environment, ends[1]);
            close(ends[1]);
            ASSERT_GE(child, 0);
            char buffer[4096];
            for (ssize_t count; (count = read(ends[0], buffer, sizeof(buffer))) != 0;)
            {
                if (count > 0)
                    end.output.append(buffer, size_t(count));
                else if (errno != EINTR)
                    break;
            }
            ASSERT_EQ(waitpid(child, &end.status, 0), child);
        },
        limit);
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
    const ChildPlan plan = {&m_limits,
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

}  // namespace PlinthTest
