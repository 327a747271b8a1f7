// The start where the system's limits leave it short: under a limit of
// processes and threads (`ulimit -u`) the start fits the GL driver's threads
// to what is left or ends naming the limit; a start that fails after the
// driver was loaded ends at once, without the driver's teardown, which may
// wait for good for threads it could not start; a window that cannot be made
// says why. Each row runs the start in a fresh copy of this program, made
// before it starts: a process limit binds only a user other than root, so
// the copy runs as a user id nobody else runs as, whose threads are then its
// own alone, on two processors (two job workers, and the driver's default of
// two threads a context). A row that needs root is skipped without it.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "framework/PlinthFrameworkWindow.h"
#include "platform/cgkit/CgkitCompileProcess.h"
#include "support/TempFolder.h"
#include "support/TimeLimit.h"

extern char** environ;
extern "C" void __ubsan_handle_dynamic_type_cache_miss() __attribute__((weak));

namespace
{

using Plinth::PFramework::PApplication;

constexpr const char* kRowVariable = "PLINTH_START_LIMIT_ROW";
constexpr const char* kCompileProgramVariable = "PLINTH_START_LIMIT_COMPILE_PROGRAM";
constexpr const char* kDriverThreadsVariable = "LP_NUM_THREADS";

// Ends after three frames.
class ThreeFrames : public PApplication
{
public:
    Plinth::PResult animate() override
    {
        if (++frames == 3)
        {
            setExitRequested(true);
            setExitAllowed(true);
        }
        return Plinth::PE_NO_ERROR;
    }
    int frames = 0;
};

struct Row
{
    const char* name;
    // The copy's limit of processes and threads (0: none, and no user of
    // its own).
    rlim_t processLimit;
    // LP_NUM_THREADS as the user sets it; null: unset.
    const char* driverThreads;
    // The compile program: the build's (null), one that does not exist, or
    // the build's run under a limit of one process ("limited"), so that it
    // cannot start the thread it compiles on.
    const char* compileProgram;
    // No descriptor left when the start begins.
    bool noDescriptor;
    int status;
    std::array<const char*, 3> words;
};

// clang-format off
const Row kRows[] = {
    // Room for the start's own threads, not for the driver's default two a
    // context: the driver gets none of its own and the run draws its frames.
    {"the driver's threads fitted to the limit", 16, nullptr,  nullptr, false, 0,
     {"frames 3"}},
    // The user's choice does not fit: the start ends before the driver is
    // loaded, naming the limit and the choice.
    {"the user's driver threads past the limit", 16, "2",      nullptr, false, 1,
     {"The process limit, `ulimit -u` 16, leaves this user ", "LP_NUM_THREADS=2", "frames 0"}},
    // Less than the start itself needs.
    {"the start's own threads past the limit",   6,  nullptr,  nullptr, false, 1,
     {"The process limit, `ulimit -u` 6, leaves this user ", "and the start needs ", "frames 0"}},
    // The driver is loaded when the start's check of the compile program
    // fails: the process ends with the cause said, without its teardown.
    {"a compile program with no thread to compile on", 16, nullptr, "limited", false, 1,
     {"could not start a thread to compile on", "Failed to initialize Window"}},
    {"a compile program that does not exist",    0,  nullptr,  "/nonexistent/cgkit_compiler", false, 1,
     {"The Cg compiler cannot be used: the compile program /nonexistent/cgkit_compiler could "
      "not be started: No such file or directory", "Failed to initialize Window"}},
    // No descriptor for the driver's libraries: the window names the cause
    // beside its report.
    {"no descriptor left for the window",        0,  nullptr,  nullptr, true,  1,
     {"An error occurred creating the Win32 window (-2147467259, 0x80004005).",
      "The window or its GL context could not be made: ",
      "(Too many open files: the descriptor limit, `ulimit -n` "}},
};
// clang-format on

// A copy that could not be made as the row asks (it says why last).
constexpr int kNotMade = 125;

// The row's start, in the copy. Ends the process with WinMain's code, after
// saying how many frames ran; no exit handler runs (under a process limit
// the leak check at exit has no thread to stop the others with).
TEST(PFrameworkStartLimits, DISABLED_Start)
{
    const char* index = std::getenv(kRowVariable);
    ASSERT_NE(index, nullptr);
    const Row& row = kRows[std::atoi(index)];
    Plinth::PFramework::GetCommandLine() = {};
    if (const char* program = std::getenv(kCompileProgramVariable))
        Cgkit::SetCompilerProgram(program);
    ThreeFrames application;
    application.getWindowSettings().m_width = 64;
    application.getWindowSettings().m_height = 64;
    if (row.noDescriptor)
    {
        // UndefinedBehaviorSanitizer checks the type of an object it has not
        // seen yet through a pipe of its own, and takes every such check for
        // a fault where none can be opened.
        if (__ubsan_handle_dynamic_type_cache_miss != nullptr)
        {
            std::printf("\nUndefinedBehaviorSanitizer's type checks need descriptors\n");
            std::fflush(nullptr);
            std::_Exit(kNotMade);
        }
        const int lowest = dup(STDERR_FILENO);
        ASSERT_GE(lowest, 0);
        close(lowest);
        const rlimit limit = {rlim_t(lowest), rlim_t(lowest)};
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    }
    char name[] = "orevault";
    char noMultisampling[] = "-msaa=0";
    char* arguments[] = {name, noMultisampling, nullptr};
    const int code = Plinth::PFramework::WinMain(2, arguments);
    std::printf("\nframes %d\n", application.frames);
    std::fflush(nullptr);
    std::_Exit(code);
}

// Two processors of those the process may run on; false with fewer.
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

// Between fork and exec only system calls: the parent runs threads.
[[noreturn]] void StartCopy(const Row& row, const cpu_set_t& processors, int output,
                            const char* program, char** arguments, char** environment)
{
    dup2(output, STDOUT_FILENO);
    dup2(output, STDERR_FILENO);
    close_range(STDERR_FILENO + 1, ~0u, CLOSE_RANGE_CLOEXEC);
    if (sched_setaffinity(0, sizeof(processors), &processors) != 0)
        _exit(kNotMade);
    if (row.processLimit != 0)
    {
        const uid_t user = uid_t(0x7e000000u + uint32_t(getpid()) % 0x10000u);
        const rlimit limit = {row.processLimit, row.processLimit};
        if (getuid() != 0 || setrlimit(RLIMIT_NPROC, &limit) != 0 || setgroups(0, nullptr) != 0 ||
            setresgid(user, user, user) != 0 || setresuid(user, user, user) != 0)
            _exit(kNotMade);
    }
    execve(program, arguments, environment);
    _exit(kNotMade);
}

struct CopyEnd
{
    int status = 0;
    std::string output;
};

CopyEnd RunCopy(const Row& row, size_t index, const std::string& compileProgram)
{
    CopyEnd end;
    char program[4096] = {};
    EXPECT_GT(readlink("/proc/self/exe", program, sizeof(program) - 1), 0);
    std::string filter = "--gtest_filter=PFrameworkStartLimits.DISABLED_Start";
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* arguments[] = {program, filter.data(), disabled.data(), nullptr};
    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable)
    {
        if (std::strncmp(*variable, "LP_NUM_THREADS=", 15) != 0)
            variables.emplace_back(*variable);
    }
    variables.push_back(std::string(kRowVariable) + "=" + std::to_string(index));
    if (row.driverThreads != nullptr)
        variables.push_back(std::string(kDriverThreadsVariable) + "=" + row.driverThreads);
    if (!compileProgram.empty())
        variables.push_back(std::string(kCompileProgramVariable) + "=" + compileProgram);
    std::vector<char*> environment;
    for (std::string& variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);
    cpu_set_t processors;
    if (!TwoProcessors(processors))
    {
        end.status = kNotMade << 8;
        return end;
    }
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
    {
        ADD_FAILURE() << "no pipe: " << std::strerror(errno);
        return end;
    }
    // Against a hang only: a start on a loaded machine under the sanitizers
    // takes some seconds.
    PlinthTest::RunWithTimeLimit(
        [&]
        {
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0)
                StartCopy(row, processors, ends[1], program, arguments, environment.data());
            close(ends[1]);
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
        std::chrono::seconds(120));
    close(ends[0]);
    return end;
}

TEST(PFrameworkStartLimits, EachStartPlaysOrEndsWithOneNamingItsCause)
{
    PlinthTest::TempFolder folder;
    // The build's compile program under a limit of one process: its user
    // runs more already, so it starts no thread.
    const std::string limited = folder.file("limited_compile_program");
    std::ofstream(limited) << "#!/bin/sh\nexec prlimit --nproc=1 " << PLINTH_CG_COMPILER
                           << " \"$@\"\n";
    ASSERT_EQ(chmod(limited.c_str(), 0755), 0);
    ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
    const bool prlimitFound = system("prlimit --version > /dev/null 2>&1") == 0;
    for (size_t i = 0; i < std::size(kRows); ++i)
    {
        const Row& row = kRows[i];
        SCOPED_TRACE(row.name);
        std::string compileProgram = row.compileProgram != nullptr ? row.compileProgram : "";
        if (compileProgram == "limited")
        {
            if (!prlimitFound)
            {
                std::printf("Row not run, %s: no prlimit to limit the compile program with\n",
                            row.name);
                continue;
            }
            compileProgram = limited;
        }
        const CopyEnd end = RunCopy(row, i, compileProgram);
        ASSERT_TRUE(WIFEXITED(end.status)) << end.status << "\n" << end.output;
        if (WEXITSTATUS(end.status) == kNotMade)
        {
            const size_t last = end.output.find_last_of('\n', end.output.size() - 2);
            std::printf("Row not run, %s: %s\n", row.name,
                        end.output.empty() ? "needs root, to take a user id of its own, and "
                                             "two processors\n"
                                           : end.output.c_str() + last + 1);
            continue;
        }
        EXPECT_EQ(WEXITSTATUS(end.status), row.status) << end.output;
        for (const char* word : row.words)
        {
            if (word != nullptr)
            {
                EXPECT_NE(end.output.find(word), std::string::npos) << word << "\n" << end.output;
            }
        }
    }
}

}  // namespace
