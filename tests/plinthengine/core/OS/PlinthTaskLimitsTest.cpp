// The limits of tasks as the kernel applies them: where the pids control
// groups are found, and, each in a fresh copy of this program under its
// limit, that every limit that binds is counted and that a thread refused
// names the thread and the limit it met.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <string>
#include <vector>

#include "OS/PlinthTaskLimits.h"
#include "OS/PlinthThread.h"
#include "PlinthError.h"
#include "support/LimitedCopy.h"
#include "support/PrintCapture.h"
#include "support/ScopedUmask.h"

namespace
{

using Plinth::PTaskLimit;
using Plinth::PThread;
using Plinth::PThreadCreateInfo;
using PlinthTest::CopyLimits;

// ---------------------------------------------------------------------------
// Where the pids groups are

struct GroupRow
{
    const char* name;
    const char* cgroup;
    const char* mountInfo;
    std::vector<std::string> folders;
};

// clang-format off
const GroupRow kGroupRows[] = {
    {"v2, nested",
     "0::/user.slice/game.scope\n",
     "30 1 0:26 / /sys/fs/cgroup rw,nosuid shared:4 - cgroup2 cgroup2 rw,nsdelegate\n",
     {"/sys/fs/cgroup/user.slice/game.scope", "/sys/fs/cgroup/user.slice", "/sys/fs/cgroup"}},
    {"v2 in a cgroup namespace, at its root",
     "0::/\n",
     "612 600 0:26 / /sys/fs/cgroup ro,nosuid - cgroup2 cgroup rw\n",
     {"/sys/fs/cgroup"}},
    {"v2 mounted from below the hierarchy's root",
     "0::/docker/abc/inner\n",
     "612 600 0:26 /docker/abc /sys/fs/cgroup rw - cgroup2 cgroup rw\n",
     {"/sys/fs/cgroup/inner", "/sys/fs/cgroup"}},
    {"v2, the group outside the mount",
     "0::/other\n",
     "612 600 0:26 /docker/abc /sys/fs/cgroup rw - cgroup2 cgroup rw\n",
     {}},
    // A hybrid hierarchy: pids on v1, beside a v2 mount without it.
    {"v1 pids beside v2",
     "8:pids:/ci/job\n4:memory:/x\n0::/\n",
     "40 30 0:40 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n"
     "41 30 0:41 / /sys/fs/cgroup/pids rw - cgroup cgroup rw,pids\n"
     "42 30 0:42 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n",
     {"/sys/fs/cgroup/pids/ci/job", "/sys/fs/cgroup/pids/ci", "/sys/fs/cgroup/pids"}},
    {"v1, pids beside another controller, an escaped mount point",
     "5:cpu,pids:/a\n",
     "41 30 0:41 / /mnt/my\\040groups rw shared:9 - cgroup cgroup rw,cpu,pids\n",
     {"/mnt/my groups/a", "/mnt/my groups"}},
    {"no pids hierarchy",
     "4:memory:/x\n",
     "40 30 0:40 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n",
     {}},
    {"nothing readable", "", "", {}},
};
// clang-format on

TEST(PTaskLimits, PidsGroupsAreFoundAsTheKernelPlacesTheProcess)
{
    for (const GroupRow& row : kGroupRows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Plinth::PidsGroupFolders(row.cgroup, row.mountInfo), row.folders);
    }
}

// ---------------------------------------------------------------------------
// Each limit, in a copy

constexpr const char* kLimitRowVariable = "PLINTH_TASK_LIMIT_ROW";
constexpr unsigned kLimit = 8;

uint32_t WaitForRelease(void* release)
{
    static_cast<std::latch*>(release)->wait();
    return 0;
}

// The count finds the tasks the limit leaves, and again at once (those of
// the first count were let go); one thread more than that is refused, naming
// the thread and the limit.
void CountAndRefuse(const std::string& limitWords, const std::string& leavesWords)
{
    // A sanitizer's runtime may start a thread of its own with the first
    // thread of the process: that one comes first.
    Plinth::CountTasksLeft(1);
    const uint32_t threads = uint32_t(PlinthTest::ThreadCount());
    ASSERT_GT(threads, 0u);
    ASSERT_LE(threads, kLimit);
    // A control group counts the copy's tasks alone; a user id of the copy's
    // own has no other task either.
    const uint32_t spare = kLimit - threads;
    EXPECT_EQ(Plinth::CountTasksLeft(spare + 5), spare);
    EXPECT_EQ(Plinth::CountTasksLeft(spare + 5), spare);
    EXPECT_EQ(Plinth::CountTasksLeft(0), 0u);
    EXPECT_FALSE(Plinth::HasTaskRoomBeyondKept(spare + 1));
    EXPECT_TRUE(Plinth::HasTaskRoomBeyondKept(spare));
    // The room the start keeps is not given to a later task.
    ASSERT_GE(spare, 2u);
    Plinth::KeepTaskRoom(2);
    EXPECT_TRUE(Plinth::HasTaskRoomBeyondKept(spare - 2));
    std::string cause;
    EXPECT_FALSE(Plinth::HasTaskRoomBeyondKept(spare - 1, &cause));
    EXPECT_EQ(cause, leavesWords + " " + std::to_string(spare) +
                         " more threads and processes, 2 of them kept for the start's own");

    std::latch release(1);
    PThreadCreateInfo info(WaitForRelease);
    info.m_argument = &release;
    info.m_name = "HeldForTheCount";
    std::vector<PThread> held(spare);
    for (PThread& thread : held)
        EXPECT_EQ(thread.create(info), Plinth::PE_NO_ERROR);
    PlinthTest::PrintCapture capture;
    PThread refused;
    info.m_name = "OneTooMany";
    EXPECT_NE(refused.create(info), Plinth::PE_NO_ERROR);
    release.count_down();
    for (PThread& thread : held)
        thread.join(nullptr);
    EXPECT_TRUE(capture.contains(
        Plinth::PRINT_ERROR, "Unable to allocate thread: Windows Error: " + std::to_string(EAGAIN) +
                                 "\n\t" + std::strerror(EAGAIN) +
                                 "\n\tthread \"OneTooMany\": " + limitWords))
        << capture.all();
}

void UnderTheProcessLimit()
{
    ASSERT_EQ(Plinth::GetProcessLimit(), kLimit);
    const auto limits = Plinth::GetBindingTaskLimits();
    ASSERT_FALSE(limits.empty());
    EXPECT_EQ(limits.front().kind, PTaskLimit::PROCESS_LIMIT);
    const std::string limit = "the process limit, `ulimit -u` " + std::to_string(kLimit);
    CountAndRefuse(limit + ", was reached", limit + ", leaves this user");
}

// The group's folder is the row's environment's.
void UnderTheControlGroup()
{
    const char* group = std::getenv("PLINTH_TASK_LIMIT_GROUP");
    ASSERT_NE(group, nullptr);
    bool found = false;
    for (const PTaskLimit& limit : Plinth::GetBindingTaskLimits())
    {
        if (limit.kind == PTaskLimit::CONTROL_GROUP && limit.group == group)
        {
            EXPECT_EQ(limit.maximum, kLimit);
            found = true;
        }
    }
    ASSERT_TRUE(found) << group;
    const std::string limit =
        "the control group's `pids.max` " + std::to_string(kLimit) + " (group " + group + ")";
    CountAndRefuse(limit + " was reached", limit + " leaves");
}

// Under an address-space limit some tens of MiB past what is mapped, a
// thread whose stack is larger than that is refused, naming the limit.
void UnderTheAddressSpaceLimit()
{
    long pages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    ASSERT_NE(statm, nullptr);
    ASSERT_EQ(std::fscanf(statm, "%ld", &pages), 1);
    std::fclose(statm);
    const rlim_t bytes = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(32) << 20);
    const rlimit limit = {bytes, RLIM_INFINITY};
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0) << std::strerror(errno);
    PlinthTest::PrintCapture capture;
    PThread thread;
    PThreadCreateInfo info([](void*) { return 0u; });
    info.m_stackSize = 256u << 20;
    info.m_name = "LargeStack";
    EXPECT_NE(thread.create(info), Plinth::PE_NO_ERROR);
    EXPECT_TRUE(capture.contains(Plinth::PRINT_ERROR,
                                 "\n\tthread \"LargeStack\": the address space, `ulimit -v` " +
                                     std::to_string(bytes >> 10) + ", ran out"))
        << capture.all();
}

struct LimitRow
{
    const char* name;
    CopyLimits limits;
    void (*check)();
};

// clang-format off
const LimitRow kLimitRows[] = {
    {"ProcessLimitOfAUser",
     {CopyLimits::Who::OwnUser,           kLimit, 0,      false}, UnderTheProcessLimit},
    // Root of a user namespace is not the root the kernel exempts.
    {"ProcessLimitOfRootOfAUserNamespace",
     {CopyLimits::Who::UserNamespaceRoot, kLimit, 0,      false}, UnderTheProcessLimit},
    // A control group binds root too, and is named where it binds tighter
    // than the user's process limit.
    {"ControlGroupOfRoot",
     {CopyLimits::Who::Self,              0,      kLimit, false}, UnderTheControlGroup},
    {"ControlGroupOfAUser",
     {CopyLimits::Who::OwnUser,           1000,   kLimit, false}, UnderTheControlGroup},
    // Set in the copy, once its sanitizer runtime has mapped what it maps at
    // start.
    {"AddressSpace",
     {CopyLimits::Who::Self,              0,      0,      false}, UnderTheAddressSpaceLimit},
};
// clang-format on

TEST(PTaskLimits, DISABLED_UnderALimit)
{
    const char* index = std::getenv(kLimitRowVariable);
    ASSERT_NE(index, nullptr);
    kLimitRows[std::atoi(index)].check();
}

class TaskLimitTest : public ::testing::TestWithParam<size_t>
{
};

TEST_P(TaskLimitTest, IsCountedAndARefusalNamesIt)
{
    const LimitRow& row = kLimitRows[GetParam()];
    PlinthTest::LimitedCopy copy(row.limits);
    if (!copy.notMade().empty())
        GTEST_SKIP() << "the copy cannot be made here: " << copy.notMade();
    const std::vector<std::string> environment = PlinthTest::EnvironmentWith(
        {std::string(kLimitRowVariable) + "=" + std::to_string(GetParam()),
         "PLINTH_TASK_LIMIT_GROUP=" + copy.group()});
    const auto end =
        copy.run("PTaskLimits.DISABLED_UnderALimit", environment, std::chrono::seconds(60));
    if (end.notMade)
        GTEST_SKIP() << PlinthTest::NotMadeCause(end.output);
    ASSERT_TRUE(WIFEXITED(end.status)) << end.status << "\n" << end.output;
    EXPECT_EQ(WEXITSTATUS(end.status), 0) << end.output;
}

INSTANTIATE_TEST_SUITE_P(EachLimit, TaskLimitTest,
                         ::testing::Range(size_t(0), std::size(kLimitRows)),
                         [](const ::testing::TestParamInfo<size_t>& info)
                         { return std::string(kLimitRows[info.param].name); });

}  // namespace
