// The limits of tasks as the kernel applies them: where the pids control
// groups are found, and, each in a fresh copy of this program under its
// limit, that every limit that binds is counted by the path its row names
// (a control group's read, the process limit by starting threads, with or
// without /proc, beside tasks of the user that /proc shows under another
// id) and agrees with a count by starting; that the room the start leaves
// for later tasks is taken in one step, beside save workers that are never
// refused; that a thread refused names the thread and the limit behind it;
// and that a first thread refused leaves the measure of the libraries'
// thread-local data to the next.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "OS/PlinthTaskLimits.h"
#include "OS/PlinthThread.h"
#include "PlinthError.h"
#include "PlinthSystemFiles.h"
#include "support/LimitedCopy.h"
#include "support/PrintCapture.h"
#include "support/TimeLimit.h"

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
constexpr unsigned kLimit = 12;

// The path a row's count takes: a control group's read, which gives what
// the group leaves whatever the count asks for, or starting threads, which
// counts up to what it asks for; Nothing where the row checks no count (it
// may count one thread, so that a sanitizer's own thread starts first).
enum class Counted
{
    ByReading,
    ByStarting,
    Nothing,
};

struct LimitRow
{
    const char* name;
    CopyLimits limits;
    void (*check)(const LimitRow&);
    Counted counted;
};

uint32_t WaitForRelease(void* release)
{
    static_cast<std::latch*>(release)->wait();
    return 0;
}

// Waits until /proc shows at most threads in this process: a joined thread
// still counts against the limits an instant after its join.
void WaitForThreadsShown(uint32_t threads)
{
    while (Plinth::ThreadsShown() > threads)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Save workers started one after another, each joined before the next (so
// that at most two count at once: one running and the one before it, still
// ending), until stop; how many the system refused.
uint32_t StartSaveWorkers(const std::atomic<bool>& stop)
{
    uint32_t refused = 0;
    PThreadCreateInfo info([](void*) { return 0u; });
    info.m_name = "SaveWorker";
    do
    {
        PThread worker;
        if (worker.create(info) != Plinth::PE_NO_ERROR)
            ++refused;
        worker.join(nullptr);
    } while (!stop.load());
    return refused;
}

// The count finds the tasks the limit leaves, by the path the row names, as
// a count by starting threads finds them. What the start leaves for later
// tasks is taken in one step: two takers at once, each starting a thread on
// what it took, take all of it and no more, while save workers, whose room
// the start kept, start beside them and are never refused; the limit is
// then met exactly. One thread more than the limit leaves is refused,
// naming the thread and the limit.
void CountTakeAndRefuse(const LimitRow& row, const std::string& limitWords,
                        const std::string& limitName)
{
    // A sanitizer's runtime may start a thread of its own with the first
    // thread of the process: that one comes first.
    Plinth::CountTasksLeftByStarting(1);
    const uint32_t threads = Plinth::ThreadsShown();
    ASSERT_GT(threads, 0u);
    // A control group counts the copy's tasks alone; a user id of the copy's
    // own has no other task but those the row holds under a mapped id.
    const uint32_t others = row.limits.tasksUnderMappedId;
    ASSERT_LE(threads + others + 4, kLimit);
    const uint32_t spare = kLimit - threads - others;
    // The path the row names: a read gives all that is left, a count by
    // starting no more than it asks for.
    ASSERT_NE(row.counted, Counted::Nothing);
    if (row.counted == Counted::ByReading)
        EXPECT_EQ(Plinth::CountTasksLeft(1), spare);
    else
        EXPECT_EQ(Plinth::CountTasksLeft(spare - 1), spare - 1);
    EXPECT_EQ(Plinth::CountTasksLeft(spare + 5), spare);
    EXPECT_EQ(Plinth::CountTasksLeftByStarting(spare + 5), spare);
    EXPECT_EQ(Plinth::CountTasksLeftByStarting(spare + 5), spare);
    EXPECT_EQ(Plinth::CountTasksLeftByStarting(0), 0u);
    EXPECT_EQ(Plinth::CountTasksLeft(spare + 5), spare);

    // As a start sets it: its own are the two takers and the save workers'
    // kept room.
    constexpr uint32_t kTakers = 2;
    Plinth::KeepTaskRoom(2);
    const uint32_t later = spare - kTakers - Plinth::GetKeptTaskRoom();
    Plinth::SetLaterTaskRoom(later, limitName);
    std::latch release(1);
    std::atomic<uint32_t> taken{0}, laterRefused{0};
    std::atomic<bool> takersDone{false};
    std::atomic<uint32_t> takersLeft{kTakers};
    std::vector<PThread> held(later + 1);
    std::vector<Plinth::PTaskRoom> rooms(later + 1);
    std::atomic<uint32_t> next{0};
    uint32_t workersRefused = 0;
    {
        PlinthTest::PrintCapture capture;
        std::vector<std::thread> takers;
        for (uint32_t i = 0; i < kTakers; ++i)
        {
            takers.emplace_back(
                [&]
                {
                    for (;;)
                    {
                        Plinth::PTaskRoom room;
                        if (!room.take(1))
                        {
                            if (--takersLeft == 0)
                                takersDone = true;
                            return;
                        }
                        const uint32_t index = next.fetch_add(1);
                        ASSERT_LT(index, held.size());
                        PThreadCreateInfo info(WaitForRelease);
                        info.m_argument = &release;
                        info.m_name = "LaterTask";
                        if (held[index].create(info) != Plinth::PE_NO_ERROR)
                            ++laterRefused;
                        rooms[index] = std::move(room);
                        ++taken;
                    }
                });
        }
        workersRefused = StartSaveWorkers(takersDone);
        for (std::thread& taker : takers)
            taker.join();
        EXPECT_EQ(capture.all().find("Unable to allocate thread"), std::string::npos)
            << capture.all();
    }
    EXPECT_EQ(taken.load(), later);
    EXPECT_EQ(laterRefused.load(), 0u);
    EXPECT_EQ(workersRefused, 0u);
    std::string cause;
    Plinth::PTaskRoom more;
    EXPECT_FALSE(more.take(1, &cause));
    EXPECT_EQ(cause, limitName + ": the start left room for " + std::to_string(later) +
                         " more threads and processes beyond its own, and " +
                         std::to_string(later) + " of it is taken");
    release.count_down();
    for (PThread& thread : held)
        thread.join(nullptr);
    rooms.clear();
    Plinth::SetLaterTaskRoom(Plinth::kUnboundedTaskRoom);
    EXPECT_TRUE(more.take(1));

    // One more than the limit leaves.
    WaitForThreadsShown(threads);
    std::latch releaseHeld(1);
    PThreadCreateInfo info(WaitForRelease);
    info.m_argument = &releaseHeld;
    info.m_name = "HeldForTheCount";
    std::vector<PThread> full(spare);
    for (PThread& thread : full)
        EXPECT_EQ(thread.create(info), Plinth::PE_NO_ERROR);
    PlinthTest::PrintCapture capture;
    PThread refused;
    info.m_name = "OneTooMany";
    EXPECT_NE(refused.create(info), Plinth::PE_NO_ERROR);
    releaseHeld.count_down();
    for (PThread& thread : full)
        thread.join(nullptr);
    EXPECT_TRUE(capture.contains(
        Plinth::PRINT_ERROR, "Unable to allocate thread: Windows Error: " + std::to_string(EAGAIN) +
                                 "\n\t" + std::strerror(EAGAIN) +
                                 "\n\tthread \"OneTooMany\": " + limitWords))
        << capture.all();
}

void UnderTheProcessLimit(const LimitRow& row)
{
    ASSERT_EQ(Plinth::GetProcessLimit(), kLimit);
    const auto limits = Plinth::GetBindingTaskLimits();
    ASSERT_FALSE(limits.empty());
    EXPECT_EQ(limits.front().kind, PTaskLimit::PROCESS_LIMIT);
    const std::string limit = "the process limit, `ulimit -u` " + std::to_string(kLimit);
    CountTakeAndRefuse(row, limit + ", may have been reached", limit);
}

// The group's folder is the row's environment's.
void UnderTheControlGroup(const LimitRow& row)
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
    CountTakeAndRefuse(row, limit + " was reached", limit);
}

// A thread whose stack is larger than the limit leaves, some tens of MiB
// past what the process has (in bytes), is refused: its report holds the
// words given after the thread's name, and no "was reached".
void RefuseALargeStack(int resource, uint64_t had, const std::function<std::string(rlim_t)>& words)
{
    const rlim_t bytes = rlim_t(had) + (rlim_t(32) << 20);
    const rlimit limit = {bytes, RLIM_INFINITY};
    ASSERT_EQ(setrlimit(resource, &limit), 0) << std::strerror(errno);
    PlinthTest::PrintCapture capture;
    PThread thread;
    PThreadCreateInfo info([](void*) { return 0u; });
    info.m_stackSize = 256u << 20;
    info.m_name = "LargeStack";
    EXPECT_NE(thread.create(info), Plinth::PE_NO_ERROR);
    EXPECT_TRUE(capture.contains(Plinth::PRINT_ERROR, "\n\tthread \"LargeStack\": " + words(bytes)))
        << capture.all();
    EXPECT_FALSE(capture.contains(Plinth::PRINT_ERROR, "was reached")) << capture.all();
}

// Under an address-space limit, the limit is named.
void UnderTheAddressSpaceLimit(const LimitRow&)
{
    const std::string statm = Plinth::ReadSmallSystemFile("/proc/self/statm");
    ASSERT_FALSE(statm.empty());
    RefuseALargeStack(
        RLIMIT_AS,
        uint64_t(std::strtoull(statm.c_str(), nullptr, 10)) * uint64_t(sysconf(_SC_PAGESIZE)),
        [](rlim_t bytes)
        { return "the address space, `ulimit -v` " + std::to_string(bytes >> 10) + ", ran out"; });
}

// Under a data limit (`ulimit -d`), which a stack's memory counts toward,
// beside a process limit that binds with room to spare: the system's
// refusal is the same EAGAIN, and the process limit is named only as one
// that may have been reached.
void UnderTheDataLimitBesideTheProcessLimit(const LimitRow&)
{
    ASSERT_EQ(Plinth::GetProcessLimit(), kLimit);
    unsigned long long dataKiB = 0;
    ASSERT_TRUE(
        Plinth::StatusNumber(Plinth::ReadSmallSystemFile("/proc/self/status"), "VmData", dataKiB));
    RefuseALargeStack(RLIMIT_DATA, uint64_t(dataKiB) << 10,
                      [](rlim_t) {
                          return "the process limit, `ulimit -u` " + std::to_string(kLimit) +
                                 ", may have been reached";
                      });
}

// The first thread of the process refused, by a limit its other threads
// fill: the next thread started still gets the room of the libraries'
// thread-local data beside the stack it asks for.
void AFirstThreadRefused(const LimitRow&)
{
    // A sanitizer's runtime may start a thread of its own with the first
    // thread of the process: that one comes first.
    Plinth::CountTasksLeftByStarting(1);
    const uint32_t threads = Plinth::ThreadsShown();
    std::latch release(1);
    const auto wait = [](void* argument) -> void*
    {
        static_cast<std::latch*>(argument)->wait();
        return nullptr;
    };
    std::vector<pthread_t> filling;
    for (;;)
    {
        pthread_t handle;
        size_t stackBytes = 0;
        if (Plinth::StartThreadOnStack(handle, stackBytes, wait, &release) != 0)
            break;
        filling.push_back(handle);
    }
    ASSERT_FALSE(filling.empty());
    {
        PlinthTest::PrintCapture capture;
        PThread refused;
        PThreadCreateInfo info([](void*) { return 0u; });
        info.m_name = "Refused";
        EXPECT_NE(refused.create(info), Plinth::PE_NO_ERROR);
    }
    release.count_down();
    for (pthread_t handle : filling)
        pthread_join(handle, nullptr);
    WaitForThreadsShown(threads);

    size_t stackBytes = 0;
    PThreadCreateInfo info(
        [](void* result)
        {
            pthread_attr_t attributes;
            if (pthread_getattr_np(pthread_self(), &attributes) == 0)
            {
                pthread_attr_getstacksize(&attributes, static_cast<size_t*>(result));
                pthread_attr_destroy(&attributes);
            }
            return 0u;
        });
    info.m_argument = &stackBytes;
    info.m_stackSize = 64u << 10;
    info.m_name = "Measured";
    PThread measured;
    ASSERT_EQ(measured.create(info), Plinth::PE_NO_ERROR);
    measured.join(nullptr);
    EXPECT_GT(stackBytes, PThread::GetStackSizeFor(64u << 10));
}

// Without /proc the process limit's count is made as with it, by starting
// threads. Root of a user namespace of its own hides /proc in a mount
// namespace of its own.
void WithoutProc(const LimitRow&)
{
    Plinth::CountTasksLeftByStarting(1);
    const uint32_t threads = Plinth::ThreadsShown();
    ASSERT_GT(threads, 0u);
    if (unshare(CLONE_NEWNS) != 0 ||
        mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("none", "/proc", "tmpfs", 0, nullptr) != 0)
    {
        std::fprintf(stderr, "\nthe copy could not be made: hiding /proc: %s\n",
                     std::strerror(errno));
        std::_Exit(PlinthTest::LimitedCopy::kNotMade);
    }
    // Shown again for the leak checker at exit, which reads it.
    struct ShownAgain
    {
        ~ShownAgain() { umount("/proc"); }
    } shownAgain;
    ASSERT_EQ(Plinth::ThreadsShown(), 0u);
    ASSERT_EQ(Plinth::GetProcessLimit(), kLimit);
    const auto limits = Plinth::GetBindingTaskLimits();
    ASSERT_EQ(limits.size(), 1u);
    EXPECT_EQ(limits.front().kind, PTaskLimit::PROCESS_LIMIT);
    EXPECT_EQ(Plinth::CountTasksLeft(kLimit - threads - 1), kLimit - threads - 1);
    EXPECT_EQ(Plinth::CountTasksLeft(kLimit), kLimit - threads);
}

// clang-format off
const LimitRow kLimitRows[] = {
    {"ProcessLimitOfAUser",
     {CopyLimits::Who::OwnUser,           kLimit, 0,      false},    UnderTheProcessLimit,      Counted::ByStarting},
    // Root of a user namespace is not the root the kernel exempts.
    {"ProcessLimitOfRootOfAUserNamespace",
     {CopyLimits::Who::UserNamespaceRoot, kLimit, 0,      false},    UnderTheProcessLimit,      Counted::ByStarting},
    // The kernel charges the user the tasks of a user namespace it made,
    // which /proc shows under the id they run as there.
    {"ProcessLimitBesideTasksUnderAMappedId",
     {CopyLimits::Who::OwnUser,           kLimit, 0,      false, 3}, UnderTheProcessLimit,      Counted::ByStarting},
    {"ProcessLimitWithoutProc",
     {CopyLimits::Who::UserNamespaceRoot, kLimit, 0,      false},    WithoutProc,               Counted::ByStarting},
    // A control group binds root too, and is named where it binds tighter
    // than the user's process limit; beside a process limit, the count by
    // starting threads measures both.
    {"ControlGroupOfRoot",
     {CopyLimits::Who::Self,              0,      kLimit, false},    UnderTheControlGroup,      Counted::ByReading},
    {"ControlGroupOfAUser",
     {CopyLimits::Who::OwnUser,           1000,   kLimit, false},    UnderTheControlGroup,      Counted::ByStarting},
    {"AFirstThreadRefused",
     {CopyLimits::Who::OwnUser,           kLimit, 0,      false},    AFirstThreadRefused,       Counted::Nothing},
    // Set in the copy, once its sanitizer runtime has mapped what it maps at
    // start.
    {"AddressSpace",
     {CopyLimits::Who::Self,              0,      0,      false},    UnderTheAddressSpaceLimit, Counted::Nothing},
    {"DataBesideTheProcessLimit",
     {CopyLimits::Who::OwnUser,           kLimit, 0,      false},    UnderTheDataLimitBesideTheProcessLimit, Counted::Nothing},
};
// clang-format on

// A stack of no size, or below the system's least, starts at the least.
TEST(PTaskLimits, AThreadOnAStackBelowTheLeastStartsAtTheLeast)
{
    PlinthTest::RunWithTimeLimit(
        []
        {
            for (const size_t asked : {size_t(0), size_t(1), size_t(PTHREAD_STACK_MIN) - 1})
            {
                SCOPED_TRACE(asked);
                pthread_t handle;
                size_t stackBytes = asked;
                ASSERT_EQ(Plinth::StartThreadOnStack(
                              handle, stackBytes, [](void*) -> void* { return nullptr; }, nullptr),
                          0);
                pthread_join(handle, nullptr);
                EXPECT_GE(stackBytes, size_t(PTHREAD_STACK_MIN));
            }
        });
}

TEST(PTaskLimits, DISABLED_UnderALimit)
{
    const char* index = std::getenv(kLimitRowVariable);
    ASSERT_NE(index, nullptr);
    const LimitRow& row = kLimitRows[std::atoi(index)];
    row.check(row);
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
