// A compile process ends with the program that started it, however that
// program ends: a program killed while its compile process starts, sits
// between compiles or compiles a costly program leaves no process behind,
// and none holding its standard output open. Each case runs the compiling
// program as a child of the test, which takes in the compile processes it
// leaves (a subreaper) to see them end.

#include "CgkitCompileProcesses.h"
#include "CgkitHostilePrograms.h"
#include "platform/cgkit/CgkitCompileProcess.h"
#include "support/TimeLimit.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

constexpr const char* kPass = "float4 main(float4 c : COLOR0) : COLOR { return c; }";

// Room for the costly program to compile for a minute or more, so that only
// its program's end can end it soon; the clock's limits are the runtime's,
// which is killed long before.
constexpr Cgkit::CompileLimits kRoomyLimits = {1024, 120, 600, 600};
// Some seconds of compile in a release build, several times that under a
// sanitizer.
constexpr int kCostlyDepth = 15;

// How long a compile process may outlive its program: generous for a
// sanitizer build on a loaded machine, far below the costly compile.
constexpr auto kEndLimit = std::chrono::seconds(10);

// Where the compiling program is when the test kills it.
enum class Moment
{
    Starting,         // its compile process started, before its ready word
    BetweenCompiles,  // one program compiled, none asked for
    Compiling,        // in the middle of the costly program's compile
};

// The child's part: reaches the moment, says so on the pipe, and waits to
// be killed. Its standard output and error are the pipe the test reads.
[[noreturn]] void CompileUntilKilled(Moment moment, int said)
{
    Cgkit::SetCompileLimitsForTests(kRoomyLimits);
    std::string listing;
    switch (moment)
    {
        case Moment::Starting:
            Cgkit::StartCompileProcess();
            break;
        case Moment::BetweenCompiles:
        {
            Cgkit::CompiledProgram program;
            if (!Cgkit::Compile(Cgkit::Stage::Fragment, kPass, "main", nullptr, program, listing))
                std::_Exit(2);
            break;
        }
        case Moment::Compiling:
            if (!Cgkit::CheckCompileProcess(listing))
                std::_Exit(3);
            break;
    }
    if (write(said, "!", 1) != 1)
        std::_Exit(4);
    if (moment == Moment::Compiling)
    {
        const std::string costly = CgkitTest::CostlyProgram(kCostlyDepth, 0);
        Cgkit::CompiledProgram program;
        Cgkit::Compile(Cgkit::Stage::Fragment, costly.c_str(), "main", nullptr, program, listing);
        std::_Exit(5);
    }
    for (;;)
        pause();
}

// Waits until the process has taken processor time since the first look
// (it started on the compile); false when it did not within the limit.
bool AwaitProcessorTime(pid_t pid, std::chrono::seconds limit)
{
    const unsigned long long before = CgkitTest::ProcessorTicks(pid);
    const auto giveUp = Clock::now() + limit;
    while (CgkitTest::ProcessorTicks(pid) == before)
    {
        if (Clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Reaps the compile processes taken in from the killed program until none
// is left or the deadline passes; those left are returned.
std::vector<pid_t> ReapCompileProcesses(Clock::time_point deadline)
{
    for (;;)
    {
        std::vector<pid_t> left = CgkitTest::CompileProcesses();
        for (auto pid = left.begin(); pid != left.end();)
            pid = waitpid(*pid, nullptr, WNOHANG) == *pid ? left.erase(pid) : pid + 1;
        if (left.empty() || Clock::now() > deadline)
            return left;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Reads the pipe until every writer closed it or the deadline passes; true
// for the former.
bool ReadToEnd(int pipe, Clock::time_point deadline)
{
    char buffer[4096];
    for (;;)
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd entry = {pipe, POLLIN, 0};
        if (poll(&entry, 1, int(left.count())) > 0 && read(pipe, buffer, sizeof(buffer)) == 0)
            return true;
    }
}

struct Case
{
    const char* what;
    Moment moment;
};

TEST(CgkitCompileProcessEnd, AProgramKilledAtAnyMomentLeavesNoCompileProcessBehind)
{
    // Orphans of the killed program come to this process.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    // clang-format off
    const Case cases[] = {
        {"killed while its compile process starts", Moment::Starting},
        {"killed between compiles",                 Moment::BetweenCompiles},
        {"killed in the middle of a costly compile", Moment::Compiling},
    };
    // clang-format on
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.what);
        PlinthTest::RunWithTimeLimit(
            [&]
            {
                int said[2];
                int output[2];
                ASSERT_EQ(pipe2(said, O_CLOEXEC), 0);
                ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
                const pid_t child = fork();
                ASSERT_GE(child, 0);
                if (child == 0)
                {
                    dup2(output[1], STDOUT_FILENO);
                    dup2(output[1], STDERR_FILENO);
                    CompileUntilKilled(row.moment, said[1]);
                }
                close(said[1]);
                close(output[1]);

                char word = 0;
                const bool reached = read(said[0], &word, 1) == 1;
                close(said[0]);
                std::vector<pid_t> compiling;
                for (const auto giveUp = Clock::now() + std::chrono::seconds(30);
                     reached && compiling.empty() && Clock::now() < giveUp;)
                {
                    compiling = CgkitTest::CompileProcesses(child);
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                const bool started =
                    !compiling.empty() &&
                    (row.moment != Moment::Compiling ||
                     AwaitProcessorTime(compiling.back(), std::chrono::seconds(30)));
                // Well into the compile, past the driver's start on it.
                if (row.moment == Moment::Compiling)
                    std::this_thread::sleep_for(std::chrono::milliseconds(500));

                kill(child, SIGKILL);
                int status = 0;
                waitpid(child, &status, 0);
                const auto deadline = Clock::now() + kEndLimit;
                const bool outputClosed = ReadToEnd(output[0], deadline);
                close(output[0]);
                const std::vector<pid_t> left = ReapCompileProcesses(deadline);
                for (const pid_t pid : left)
                {
                    kill(pid, SIGKILL);
                    waitpid(pid, nullptr, 0);
                }

                ASSERT_TRUE(reached) << "the program ended before the moment, status " << status;
                ASSERT_TRUE(started) << "no compile process was found compiling";
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
                EXPECT_TRUE(outputClosed) << "the program's output was still held open after "
                                          << kEndLimit.count() << " s";
                EXPECT_TRUE(left.empty()) << left.size() << " compile process(es) still ran "
                                          << kEndLimit.count() << " s after the program's end";
            },
            std::chrono::seconds(120));
    }
}

}  // namespace
