#include "support/ChildProcess.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "support/TimeLimit.h"

namespace PlinthTest
{

// A child starts a whole test program, and some open a GL context under the
// sanitizers: on a loaded machine that alone can take several seconds.
constexpr std::chrono::milliseconds kChildTimeLimit{60000};

int RunDisabledTestInChildProcess(const char* fullTestName)
{
    int exitStatus = -1;
    RunWithTimeLimit(
        [&]
        {
            std::string filter = std::string("--gtest_filter=") + fullTestName;
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0)
            {
                // Where the time limit ends this process, the child goes with
                // it, and no longer holds the output CTest waits on.
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                char disabled[] = "--gtest_also_run_disabled_tests";
                char program[] = "/proc/self/exe";
                char* arguments[] = {program, filter.data(), disabled, nullptr};
                execv(program, arguments);
                std::_Exit(127);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            if (WIFEXITED(status))
            {
                exitStatus = WEXITSTATUS(status);
            }
        },
        kChildTimeLimit);
    return exitStatus;
}

}  // namespace PlinthTest
