// The reader of small system files: a file is read whole however many reads
// it takes, and a read that fails, at the first or mid-way, gives no text
// (a process's file as the process ends among them); numbers of a status
// text are read as the kernel writes them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <latch>
#include <string>
#include <thread>

#include "PlinthSystemFiles.h"
#include "support/TempFolder.h"

namespace
{

// Longer than a few reads, so that a reader of one read comes up short.
TEST(PSystemFiles, AFileOfManyReadsIsReadWhole)
{
    const PlinthTest::TempFolder folder;
    std::string written;
    for (int line = 0; line < 2000; ++line)
        written += "line " + std::to_string(line) + "\n";
    std::ofstream(folder.file("long"), std::ios::binary) << written;
    EXPECT_EQ(Plinth::ReadSmallSystemFile(folder.file("long")), written);
    const int opened = open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(opened, 0);
    EXPECT_EQ(Plinth::ReadSmallSystemFileAt(opened, "long"), written);
    EXPECT_EQ(Plinth::ReadSmallSystemFileAt(opened, "missing"), "");
    close(opened);
}

// This process's memory read through /proc from a mapped page on into an
// unmapped one: the first read gives the page, the next fails.
TEST(PSystemFiles, AReadThatFailsMidwayIsNotTakenForTheWhole)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    auto* mapped = static_cast<char*>(
        mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(mapped, MAP_FAILED);
    mapped[0] = 'x';
    ASSERT_EQ(munmap(mapped + page, page), 0);
    const int memory = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (memory < 0)
    {
        munmap(mapped, page);
        GTEST_SKIP() << "no /proc/self/mem to fail a read";
    }
    ASSERT_EQ(lseek(memory, off_t(reinterpret_cast<uintptr_t>(mapped)), SEEK_SET),
              off_t(reinterpret_cast<uintptr_t>(mapped)));
    std::string text;
    EXPECT_FALSE(Plinth::ReadToEnd(memory, text));
    // It failed mid-way: the page came first.
    EXPECT_GE(text.size(), 1u);
    close(memory);
    munmap(mapped, page);
}

// A process's files, opened while it ran and read once it has ended and
// been reaped, fail: no text.
TEST(PSystemFiles, AnEndedProcessFilesGiveNoText)
{
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        close(ends[1]);
        char byte;
        [[maybe_unused]] const ssize_t count = read(ends[0], &byte, 1);
        _exit(0);
    }
    close(ends[0]);
    const std::string folderPath = "/proc/" + std::to_string(child);
    const int folder = open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int status = open((folderPath + "/status").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    ASSERT_GE(status, 0);
    EXPECT_NE(Plinth::ReadSmallSystemFileAt(folder, "stat"), "");
    close(ends[1]);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    EXPECT_EQ(Plinth::ReadSmallSystemFileAt(folder, "stat"), "");
    std::string text;
    EXPECT_FALSE(Plinth::ReadToEnd(status, text));
    close(folder);
    close(status);
}

struct StatusRow
{
    const char* name;
    const char* status;
    const char* field;
    int base;
    bool found;
    unsigned long long value;
};

// clang-format off
const StatusRow kStatusRows[] = {
    {"threads",                         "Name:\tx\nThreads:\t7\nCpus_allowed:\tff\n", "Threads",   10, true,  7},
    // Real, effective, saved and file-system users: the first is the real.
    {"the real user of four",           "Uid:\t1000\t1001\t1002\t1003\n",            "Uid",       10, true,  1000},
    {"a mask in octal",                 "Umask:\t0022\n",                            "Umask",     8,  true,  022},
    {"the last line without its end",   "Name:\tx\nTracerPid:\t412",                 "TracerPid", 10, true,  412},
    {"a longer name before the field",  "Threadsx:\t5\nThreads:\t3\n",               "Threads",   10, true,  3},
    // Not found
    {"no such line",                    "Name:\tx\n",                                "Threads",   10, false, 0},
    {"no number on its line",           "Threads:\n5\n",                             "Threads",   10, false, 0},
    {"a negative number",               "Threads:\t-1\n",                            "Threads",   10, false, 0},
    {"the field inside a line",         "Name:\tThreads: 9\n",                       "Threads",   10, false, 0},
    {"empty",                           "",                                          "Threads",   10, false, 0},
};
// clang-format on

TEST(PSystemFiles, StatusNumbersAreReadAsTheKernelWritesThem)
{
    for (const StatusRow& row : kStatusRows)
    {
        SCOPED_TRACE(row.name);
        unsigned long long value = 0;
        EXPECT_EQ(Plinth::StatusNumber(row.status, row.field, value, row.base), row.found);
        EXPECT_EQ(value, row.value);
    }
}

TEST(PSystemFiles, TheThreadsShownCountAThreadStarted)
{
    const uint32_t before = Plinth::ThreadsShown();
    ASSERT_GT(before, 0u);
    std::latch started(1), release(1);
    std::thread thread(
        [&]
        {
            started.count_down();
            release.wait();
        });
    started.wait();
    EXPECT_EQ(Plinth::ThreadsShown(), before + 1);
    release.count_down();
    thread.join();
}

}  // namespace
