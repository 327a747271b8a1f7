/*
 * Tests the engine's thread wrapper PThread, mostly through BodyThread, which runs a lambda as the
 * thread's entry and hands its return value back as the exit code. The tests cover creation
 * defaults, names, stack sizes, exit codes, the finished state, ids, priority codes, and close and
 * join on a handle with no thread. Each test that starts a thread runs inside RunWithTimeLimit.
 * The helpers below report on whichever thread calls them, so the bodies call them on the new
 * thread, and the results are checked only after join, once the body's writes are done.
 */
#include <grp.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <latch>
#include <string>
#include <vector>

#include "BodyThread.h"
#include "OS/PlinthEventFlag.h"
#include "OS/PlinthSemaphore.h"
#include "OS/PlinthThread.h"
#include "PlinthError.h"
#include "PlinthPrint.h"
#include "support/PrintCapture.h"
#include "support/TimeLimit.h"

namespace
{

using Plinth::PThread;
using Plinth::PThreadCreateInfo;
using PlinthTest::BodyThread;
using PlinthTest::RunWithTimeLimit;

// Reads the calling thread's name as the kernel keeps it. The 16 bytes hold Linux's 15 visible
// characters plus the terminator, and the zeroed buffer stays an empty string if the call fails.
std::string ShownName()
{
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    return name;
}

// Measures the stack of the thread that calls it, so it must run inside the thread body rather
// than on the test thread.
size_t RealStackSize()
{
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    size_t size = 0;
    pthread_attr_getstacksize(&attributes, &size);
    pthread_attr_destroy(&attributes);
    return size;
}

// On Linux, getpriority with PRIO_PROCESS and a thread id gives the nice value of that one thread,
// not of the whole process.
int OwnNiceValue()
{
    return getpriority(PRIO_PROCESS, id_t(gettid()));
}

TEST(PlinthThread, CreateInfoDefaults)
{
    const PThreadCreateInfo info(nullptr);
    // The priority default of 1 is a code that leaves the thread's priority alone, as the priority
    // test below shows.
    EXPECT_EQ(info.m_stackSize, 0x10000u);
    EXPECT_EQ(info.m_argument, nullptr);
    EXPECT_EQ(info.m_priority, 1);
    EXPECT_STREQ(info.m_name, "PlinthEngineThread");
}

struct NameCase
{
    const char* name;
    const char* kept;
    const char* shown;
};

// getName keeps the full name, while the OS shows only its first 15 characters. A null name falls
// back to "PlinthEngineThread", which shows as "PlinthEngineThr".
TEST(PlinthThread, KeepsTheWholeNameAndShowsFifteenCharacters)
{
    // clang-format off
    const NameCase cases[] = {
        {"Save",                                   "Save",                                   "Save"},
        {"PlinthEngineRenderThread",               "PlinthEngineRenderThread",               "PlinthEngineRen"},
        {"PlinthEngineWorkerThread12",             "PlinthEngineWorkerThread12",             "PlinthEngineWor"},
        {"exactly15chars!",                        "exactly15chars!",                        "exactly15chars!"},
        {nullptr,                                  "PlinthEngineThread",                     "PlinthEngineThr"},
    };
    // clang-format on
    RunWithTimeLimit(
        [&]
        {
            for (const NameCase& test : cases)
            {
                std::string shown;
                BodyThread thread(
                    [&]
                    {
                        shown = ShownName();
                        return 0u;
                    });
                PThreadCreateInfo info(nullptr);
                info.m_name = test.name;
                ASSERT_EQ(thread.start(info), Plinth::PE_NO_ERROR);
                // The name is read before join, while the thread may still be running.
                EXPECT_STREQ(thread.thread().getName(), test.kept);
                thread.join();
                EXPECT_EQ(shown, test.shown);
            }
        });
}

TEST(PlinthThread, GetsTheStackSizeItAsksFor)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const uint32_t requests[] = {0, 1, 0x4000, 0x10000, 0x10000 + 100, 0x100000};
    RunWithTimeLimit(
        [&]
        {
            for (const uint32_t request : requests)
            {
                SCOPED_TRACE(request);
                const size_t wanted = std::max(size_t(request), size_t(PTHREAD_STACK_MIN));
                // The request is raised to PTHREAD_STACK_MIN, then rounded up to whole pages. With
                // 4096-byte pages, 0x10000 + 100 = 65636 becomes (65636 + 4095) / 4096 = 17 pages,
                // so 69632.
                const size_t expected = (wanted + page - 1) / page * page;
                EXPECT_EQ(PThread::GetStackSizeFor(request), expected);
                size_t real = 0;
                BodyThread thread(
                    [&]
                    {
                        real = RealStackSize();
                        return 0u;
                    });
                PThreadCreateInfo info(nullptr);
                info.m_stackSize = request;
                ASSERT_EQ(thread.start(info), Plinth::PE_NO_ERROR);
                thread.join();
                // The C library may hand a new thread the cached stack of an
                // ended one that is larger, up to four times the request.
                EXPECT_GE(real, expected);
                // For 0x4000 with 4096-byte pages, expected is 16384 and the bound is 4 * 20480 =
                // 81920.
                EXPECT_LE(real, 4 * (expected + page));
            }
        });
}

// The render thread's stack: printing and reporting, which keep 16 KB and
// 2 KB texts on the stack, must fit, in sanitizer builds too.
TEST(PlinthThread, DefaultStackRunsPrintsAndReports)
{
    PlinthTest::PrintCapture capture;
    RunWithTimeLimit(
        [&]
        {
            BodyThread thread(
                []
                {
                    // 10000 'x' characters plus " 1\n" make the 10003 characters checked after the
                    // run.
                    Plinth::Print(Plinth::PRINT_INFORMATION, "%s %d\n",
                                  std::string(10000, 'x').c_str(), 1);
                    PLINTH_REPORT_ERROR("Win32\\PlinthOSWin32", "Plinth::Test", "%s", "reported");
                    // ENOENT is 2 on Linux, so the handled line must carry errno's number under
                    // the "Windows Error" label.
                    errno = ENOENT;
                    Plinth::HandleLastError("handled");
                    return 0u;
                });
            ASSERT_EQ(thread.start(), Plinth::PE_NO_ERROR);
            thread.join();
        });
    EXPECT_EQ(capture.text(Plinth::PRINT_INFORMATION).size(), 10003u);
    EXPECT_TRUE(capture.contains(Plinth::PRINT_ERROR, "Plinth::Test: reported"));
    EXPECT_TRUE(capture.contains(Plinth::PRINT_ERROR, "handled: Windows Error: 2"));
}

TEST(PlinthThread, JoinGivesTheExitCode)
{
    // 0xFFFFFFFF checks that the largest 32-bit value comes back whole through join.
    const uint32_t exitCodes[] = {0, 7, 0xFFFFFFFF};
    RunWithTimeLimit(
        [&]
        {
            for (const uint32_t exitCode : exitCodes)
            {
                BodyThread thread([exitCode] { return exitCode; });
                ASSERT_EQ(thread.start(), Plinth::PE_NO_ERROR);
                EXPECT_EQ(thread.join(), exitCode);
                // A thread that has ended may be joined again.
                EXPECT_EQ(thread.join(), exitCode);
                EXPECT_TRUE(thread.thread().isFinished());
            }
        });
}

TEST(PlinthThread, IsFinishedOnlyAfterTheEntryReturns)
{
    RunWithTimeLimit(
        []
        {
            Plinth::PEventFlag release;
            ASSERT_EQ(release.create(0), Plinth::PE_NO_ERROR);
            BodyThread thread(
                [&]
                {
                    release.wait();
                    return 3u;
                });
            ASSERT_EQ(thread.start(), Plinth::PE_NO_ERROR);
            // The body is blocked on release, so it cannot finish within 20 ms. After the signal,
            // it is given up to 5000 ms to finish.
            EXPECT_FALSE(thread.finishesWithin(20));
            release.signal();
            EXPECT_TRUE(thread.finishesWithin(5000));
            EXPECT_EQ(thread.join(), 3u);
        });
}

TEST(PlinthThread, HasItsOwnNonZeroId)
{
    RunWithTimeLimit(
        []
        {
            uint32_t seenInside = 0;
            BodyThread thread(
                [&]
                {
                    seenInside = PThread::GetCurrentThreadId();
                    return 0u;
                });
            ASSERT_EQ(thread.start(), Plinth::PE_NO_ERROR);
            // Asked for at once, the id waits for the thread to have started.
            const uint32_t id = thread.thread().getThreadId();
            thread.join();
            EXPECT_NE(id, 0u);
            EXPECT_EQ(id, seenInside);
            // The ids are kernel thread ids, so the new thread's id matches its own gettid and
            // differs from the test thread's.
            EXPECT_NE(id, uint32_t(gettid()));
            EXPECT_EQ(PThread::GetCurrentThreadId(), uint32_t(gettid()));
        });
}

struct PriorityCase
{
    int32_t code;
    int niceStep;  // from normal; 0 for codes that leave the priority alone
};

TEST(PlinthThread, PriorityCodesSetTheThreadItself)
{
    // clang-format off
    const PriorityCase cases[] = {
        {0, -1},  // above normal (a refusal leaves the thread as it started)
        {1,  0},
        {2, +1},  // below normal
        {5,  0},
    };
    // clang-format on
    RunWithTimeLimit(
        [&]
        {
            // normal is the nice value read for the process id, and creator is this test thread's
            // own value. The expectations use both because the two can differ.
            const int normal = getpriority(PRIO_PROCESS, id_t(getpid()));
            const int creator = OwnNiceValue();
            for (const PriorityCase& test : cases)
            {
                SCOPED_TRACE(test.code);
                // 100 lies outside the nice range of -20 to 19, so a body that never ran is
                // caught.
                int nice = 100;
                BodyThread thread(
                    [&]
                    {
                        nice = OwnNiceValue();
                        return 0u;
                    });
                PThreadCreateInfo info(nullptr);
                info.m_priority = test.code;
                ASSERT_EQ(thread.start(info), Plinth::PE_NO_ERROR);
                thread.join();
                if (test.niceStep == 0)
                {
                    EXPECT_EQ(nice, creator);
                }
                else if (test.niceStep > 0)
                {
                    // Below normal means one step up, capped at 19, the highest nice value. For
                    // example, normal 0 gives 1, and normal 19 stays 19.
                    EXPECT_EQ(nice, std::min(normal + 1, 19));
                }
                else
                {
                    // Lowering the nice value needs privilege. Without it, the thread keeps the
                    // value it inherited from its creator.
                    EXPECT_TRUE(nice == normal - 1 || nice == creator) << nice;
                }
            }
        });
}

// Closing the handle of a running thread lets it run to its end on its own.
TEST(PlinthThread, CloseLeavesARunningThreadRunning)
{
    RunWithTimeLimit(
        []
        {
            Plinth::PSemaphore go;
            Plinth::PSemaphore done;
            ASSERT_EQ(go.create(0, 1), Plinth::PE_NO_ERROR);
            ASSERT_EQ(done.create(0, 1), Plinth::PE_NO_ERROR);
            // The entry takes a single void*, so both semaphores travel through one struct. The
            // capture-less lambda converts to a plain function pointer.
            struct Shared
            {
                Plinth::PSemaphore* go;
                Plinth::PSemaphore* done;
            } shared{&go, &done};
            PThread thread;
            PThreadCreateInfo info(
                [](void* argument)
                {
                    auto* semaphores = static_cast<Shared*>(argument);
                    semaphores->go->wait();
                    semaphores->done->signal(1, nullptr);
                    return 0u;
                });
            info.m_argument = &shared;
            ASSERT_EQ(thread.create(info), Plinth::PE_NO_ERROR);
            EXPECT_TRUE(thread.m_created);
            // After close, the handle is cleared and the name emptied, while the thread stays
            // blocked on go. isFinished reports false because there is no handle left to ask.
            EXPECT_EQ(thread.close(), Plinth::PE_NO_ERROR);
            EXPECT_FALSE(thread.m_created);
            EXPECT_EQ(thread.m_handle, nullptr);
            EXPECT_FALSE(thread.isFinished());
            EXPECT_STREQ(thread.getName(), "");

            // The semaphores and shared live on this lambda's stack. Waiting on done keeps them
            // alive until the detached thread has finished using them.
            go.signal(1, nullptr);
            EXPECT_EQ(done.wait(), Plinth::PE_NO_ERROR);
        });
}

TEST(PlinthThread, HandleWithoutThreadJoinsAndClosesQuietly)
{
    PlinthTest::PrintCapture capture;
    // A PThread that was never created has no thread behind it.
    PThread thread;
    uint32_t exitCode = 11;
    // join reports success but leaves the caller's exit code untouched, which is why 11 survives.
    EXPECT_EQ(thread.join(&exitCode), Plinth::PE_NO_ERROR);
    EXPECT_EQ(exitCode, 11u);
    EXPECT_FALSE(thread.isFinished());
    EXPECT_EQ(thread.getThreadId(), 0u);
    EXPECT_EQ(thread.close(), Plinth::PE_NO_ERROR);
    // Neither join nor close on the empty handle prints anything.
    EXPECT_TRUE(capture.lines().empty());
}

}  // namespace
