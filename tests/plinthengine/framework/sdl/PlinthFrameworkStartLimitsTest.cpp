// The start where the system's limits leave it short: under a limit of tasks
// (the user's process limit, `ulimit -u`, or a pids control group's
// `pids.max`) the start fits the GL driver's threads to what is left or ends
// naming the limit it met; a start that fails after the driver was loaded
// ends at once, without the driver's teardown, which may wait for good for
// threads it could not start; a window that cannot be made says why. Each
// row runs the start in a fresh copy of this program, made before it starts
// (support/LimitedCopy.h), on two processors (two job workers, and the
// driver's default of two threads a context). A row that cannot be made here
// is reported skipped, saying why.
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

#include "framework/PlinthFrameworkThreadBudget.h"
#include "framework/PlinthFrameworkWindow.h"
#include "platform/cgkit/CgkitCompileProcess.h"
#include "rendering/platform/GL/PlinthDriverThreadsGL.h"
#include "support/LimitedCopy.h"
#include "support/TempFolder.h"
#include "support/TimeLimit.h"

extern "C" void __ubsan_handle_dynamic_type_cache_miss() __attribute__((weak));

namespace
{

using Plinth::PFramework::PApplication;

constexpr const char* kRowVariable = "PLINTH_START_LIMIT_ROW";
constexpr const char* kCompileProgramVariable = "PLINTH_START_LIMIT_COMPILE_PROGRAM";
using Plinth::PPlatform::kDriverThreadsVariable;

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
    // Who runs the copy and under which limits (two processors always).
    PlinthTest::CopyLimits limits;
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

using Who = PlinthTest::CopyLimits::Who;
constexpr PlinthTest::CopyLimits OwnUser(rlim_t processLimit)
{
    return {Who::OwnUser, processLimit, 0, true};
}

// The start's own need on two processors, as the framework counts it
// (PlinthFrameworkThreadBudget.h; this program keeps no room for threads of
// its own), and the limit that leaves it that and not the GL driver's threads
// for LP_NUM_THREADS=2 besides: the copy's main thread is one of the user's
// tasks when the start counts what is left.
using Plinth::PFramework::PStartThreads;
const rlim_t kUsersChoiceLimit =
    PStartThreads::Needed(2, 0) + PStartThreads::kMargin + PStartThreads::Driver(2);
const std::string kUsersChoiceLimitLeaves =
    "The process limit, `ulimit -u` " + std::to_string(kUsersChoiceLimit) + ", leaves this user ";

// clang-format off
const Row kRows[] = {
    // Room for the start's own threads, not for the driver's default two a
    // context: the driver gets none of its own and the run draws its frames.
    {"TheDriversThreadsFittedToTheLimit",  OwnUser(22), nullptr, nullptr, false, 0,
     {"frames 3"}},
    // The user's choice does not fit where the start's own need does: the
    // start ends before the driver is loaded, naming the limit and the
    // choice as the driver reads it.
    {"TheUsersDriverThreadsPastTheLimit",  OwnUser(kUsersChoiceLimit), "2", nullptr, false, 1,
     {kUsersChoiceLimitLeaves.c_str(), "LP_NUM_THREADS=2", "frames 0"}},
    {"ANegativeCountReadAsTheDriversMost", OwnUser(22), "-3",    nullptr, false, 1,
     {"The process limit, `ulimit -u` 22, leaves this user ",
      "LP_NUM_THREADS=-3, which it reads as 32", "frames 0"}},
    {"ACountWithTextAfterIt",              OwnUser(22), "8x",    nullptr, false, 1,
     {"LP_NUM_THREADS=8x, which it reads as 8", "frames 0"}},
    // Less than the start itself needs.
    {"TheStartsOwnThreadsPastTheLimit",    OwnUser(6),  nullptr, nullptr, false, 1,
     {"The process limit, `ulimit -u` 6, leaves this user ", "and the start needs ", "frames 0"}},
    // Tasks of the user in a user namespace it made, which /proc shows under
    // the id they run as there, leave less than the start needs: the kernel
    // charges them to the user, and the start ends naming the limit; beside
    // fewer, with room for the start's own, it plays.
    {"TheStartsOwnThreadsPastTasksUnderAMappedId",
     {Who::OwnUser, 50, 0, true, 41},                       nullptr, nullptr, false, 1,
     {"The process limit, `ulimit -u` 50, leaves this user ", "and the start needs ", "frames 0"}},
    {"TasksUnderAMappedIdBesideAStartThatFits",
     {Who::OwnUser, 25, 0, true, 3},                        nullptr, nullptr, false, 0,
     {"frames 3"}},
    // Root of a user namespace is bound as any user.
    {"RootOfAUserNamespacePastTheLimit",
     {Who::UserNamespaceRoot, 6, 0, true},                  nullptr, nullptr, false, 1,
     {"The process limit, `ulimit -u` 6, leaves this user ", "and the start needs ", "frames 0"}},
    // A control group binds root as well, and is named.
    {"AControlGroupPastTheStartsOwn",
     {Who::Self, 0, 6, true},                               nullptr, nullptr, false, 1,
     {"The control group's `pids.max` 6 (group ", " leaves ", "frames 0"}},
    {"AControlGroupThatFits",
     {Who::Self, 0, 22, true},                              nullptr, nullptr, false, 0,
     {"frames 3"}},
    // The driver is loaded when the start's check of the compile program
    // fails: the process ends with the cause said, without its teardown.
    {"ACompileProgramWithNoThreadToCompileOn", OwnUser(22), nullptr, "limited", false, 1,
     {"could not start a thread to compile on", "Failed to initialize Window",
      "the process limit, `ulimit -u` 1, may have been reached"}},
    {"ACompileProgramThatDoesNotExist",
     {Who::Self, 0, 0, true},                               nullptr, "/nonexistent/cgkit_compiler",
     false, 1,
     {"The Cg compiler cannot be used: the compile program /nonexistent/cgkit_compiler could "
      "not be started: No such file or directory", "Failed to initialize Window"}},
    // No descriptor for the driver's libraries: the window names the cause
    // beside its report.
    {"NoDescriptorLeftForTheWindow",
     {Who::Self, 0, 0, true},                               nullptr, nullptr, true,  1,
     {"An error occurred creating the Win32 window (-2147467259, 0x80004005).",
      "The window or its GL context could not be made: ",
      "(Too many open files: the descriptor limit, `ulimit -n` "}},
};
// clang-format on

constexpr int kNotMade = PlinthTest::LimitedCopy::kNotMade;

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

class StartLimitsTest : public ::testing::TestWithParam<size_t>
{
};

TEST_P(StartLimitsTest, EachStartPlaysOrEndsWithOneNamingItsCause)
{
    const Row& row = kRows[GetParam()];
    PlinthTest::TempFolder folder;
    std::string compileProgram = row.compileProgram != nullptr ? row.compileProgram : "";
    if (compileProgram == "limited")
    {
        // The build's compile program under a limit of one process: its user
        // runs more already, so it starts no thread.
        if (system("prlimit --version > /dev/null 2>&1") != 0)
            GTEST_SKIP() << "no prlimit to limit the compile program with";
        compileProgram = folder.file("limited_compile_program");
        std::ofstream(compileProgram)
            << "#!/bin/sh\nexec prlimit --nproc=1 " << PLINTH_CG_COMPILER << " \"$@\"\n";
        ASSERT_EQ(chmod(compileProgram.c_str(), 0755), 0);
        ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
    }
    PlinthTest::LimitedCopy copy(row.limits);
    if (!copy.notMade().empty())
        GTEST_SKIP() << "the copy cannot be made here: " << copy.notMade();
    std::vector<std::string> environment = PlinthTest::EnvironmentWith(
        {std::string(kRowVariable) + "=" + std::to_string(GetParam())}, {kDriverThreadsVariable});
    if (row.driverThreads != nullptr)
        environment.push_back(std::string(kDriverThreadsVariable) + "=" + row.driverThreads);
    if (!compileProgram.empty())
        environment.push_back(std::string(kCompileProgramVariable) + "=" + compileProgram);
    // Against a hang only: a start on a loaded machine under the sanitizers
    // takes some seconds.
    const auto end =
        copy.run("PFrameworkStartLimits.DISABLED_Start", environment, std::chrono::seconds(120));
    if (end.notMade)
        GTEST_SKIP() << PlinthTest::NotMadeCause(end.output);
    ASSERT_TRUE(WIFEXITED(end.status)) << end.status << "\n" << end.output;
    EXPECT_EQ(WEXITSTATUS(end.status), row.status) << end.output;
    for (const char* word : row.words)
    {
        if (word != nullptr)
        {
            EXPECT_NE(end.output.find(word), std::string::npos) << word << "\n" << end.output;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachRow, StartLimitsTest, ::testing::Range(size_t(0), std::size(kRows)),
                         [](const ::testing::TestParamInfo<size_t>& info)
                         { return std::string(kRows[info.param].name); });

}  // namespace
