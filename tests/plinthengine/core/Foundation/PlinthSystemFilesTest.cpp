// The reader of small system files: a file is read whole however many reads
// it takes, a read the system interrupts is read on, and a read that fails,
// at the first or mid-way, gives no text (a process's file as the process
// ends among them); numbers of a status text are read as the kernel writes
// them, and the threads shown are the process's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <latch>
#include <sstream>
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

// A signal whose handler asks for no restart: a read it interrupts fails
// with EINTR. Installed while the object lives.
class InterruptingSignal
{
public:
    static constexpr int kSignal = SIGUSR1;

    InterruptingSignal()
    {
        struct sigaction action = {};
        action.sa_handler = [](int) { s_caught.fetch_add(1); };
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        m_installed = sigaction(kSignal, &action, &m_previous) == 0;
    }
    ~InterruptingSignal()
    {
        if (m_installed)
            sigaction(kSignal, &m_previous, nullptr);
    }
    InterruptingSignal(const InterruptingSignal&) = delete;
    InterruptingSignal& operator=(const InterruptingSignal&) = delete;

    bool installed() const { return m_installed; }
    static int caught() { return s_caught.load(); }

private:
    static inline std::atomic<int> s_caught{0};
    bool m_installed = false;
    struct sigaction m_previous = {};
};

// Waits at most 30 s for done to hold.
template <class Done>
bool Within(const Done& done)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// ReadSmallSystemFile of a FIFO, on a thread of its own, while this side
// holds the FIFO open to write: the reader reads what is written, and its
// reads wait for more until this side closes. It can be seen waiting in a
// read, and told which descriptor it reads.
class FifoReader
{
public:
    explicit FifoReader(const std::string& path)
    {
        if (mkfifo(path.c_str(), 0600) != 0)
            return;
        // Opened to read and write, so that the open waits for no reader.
        m_writer = open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (m_writer < 0)
            return;
        m_thread = std::thread(
            [this, path]
            {
                m_id.store(pid_t(syscall(SYS_gettid)));
                m_text = Plinth::ReadSmallSystemFile(path);
                m_done.store(true);
            });
    }
    ~FifoReader() { finish(); }
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;

    bool started() const { return m_thread.joinable(); }
    bool done() const { return m_done.load(); }

    bool write(const std::string& text) const
    {
        return ::write(m_writer, text.data(), text.size()) == ssize_t(text.size());
    }
    // Bytes written that the reader has yet to take.
    int waiting() const
    {
        int bytes = -1;
        ioctl(m_writer, FIONREAD, &bytes);
        return bytes;
    }

    // The descriptor the reader waits to read, as /proc shows its thread's
    // call; -1 when it is in no read.
    int readingFrom() const
    {
        const pid_t id = m_id.load();
        if (id == 0)
            return -1;
        std::istringstream call(
            Plinth::ReadSmallSystemFile("/proc/self/task/" + std::to_string(id) + "/syscall"));
        long number = -1;
        std::string descriptor;
        call >> number >> descriptor;
        return number == SYS_read && !descriptor.empty() ? int(std::stol(descriptor, nullptr, 16))
                                                         : -1;
    }

    // Waits until the reader has taken all that was written and waits in its
    // next read; the descriptor it reads, or -1 when it never came to wait.
    int waitInARead() const
    {
        int descriptor = -1;
        return Within(
                   [&]
                   {
                       descriptor = readingFrom();
                       return waiting() == 0 && descriptor >= 0;
                   })
                   ? descriptor
                   : -1;
    }

    bool interrupt()
    {
        return pthread_kill(m_thread.native_handle(), InterruptingSignal::kSignal) == 0;
    }

    // Closes this side, so that a read waiting for more ends the file, and
    // gives what the reader read.
    const std::string& finish()
    {
        if (m_writer >= 0)
            close(m_writer);
        m_writer = -1;
        if (m_thread.joinable())
            m_thread.join();
        return m_text;
    }

private:
    int m_writer = -1;
    std::atomic<pid_t> m_id{0};
    std::atomic<bool> m_done{false};
    std::string m_text;
    std::thread m_thread;
};

// A signal caught while the reader waits in a read, the handler asking for
// no restart: the read fails with EINTR, and the reader reads on.
TEST(PSystemFiles, AReadInterruptedByASignalIsReadOn)
{
    const InterruptingSignal signal;
    ASSERT_TRUE(signal.installed());
    const PlinthTest::TempFolder folder;
    FifoReader reader(folder.file("fifo"));
    ASSERT_TRUE(reader.started());
    ASSERT_TRUE(reader.write("before "));
    ASSERT_GE(reader.waitInARead(), 0) << "the reader never waited in a read";
    const int caught = InterruptingSignal::caught();
    ASSERT_TRUE(reader.interrupt());
    ASSERT_TRUE(Within([&] { return InterruptingSignal::caught() > caught; }));
    // Read on, it waits in a read again; a reader that took the interrupted
    // read for a failure has returned.
    EXPECT_TRUE(Within([&] { return reader.done() || reader.readingFrom() >= 0; }));
    ASSERT_TRUE(reader.write("and after"));
    EXPECT_EQ(reader.finish(), "before and after");
}

// The reader has read what was written and waits in its next read when its
// descriptor is made not to block and the read is interrupted: read on, it
// fails (EAGAIN) mid-way, and the part read before is no text.
TEST(PSystemFiles, AFileThatFailsMidwayGivesNoText)
{
    const InterruptingSignal signal;
    ASSERT_TRUE(signal.installed());
    const PlinthTest::TempFolder folder;
    FifoReader reader(folder.file("fifo"));
    ASSERT_TRUE(reader.started());
    ASSERT_TRUE(reader.write("a part"));
    const int descriptor = reader.waitInARead();
    ASSERT_GE(descriptor, 0) << "the reader never waited in a read";
    ASSERT_EQ(fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) | O_NONBLOCK), 0);
    ASSERT_TRUE(reader.interrupt());
    ASSERT_TRUE(Within([&] { return reader.done(); }));
    EXPECT_EQ(reader.finish(), "");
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

// The threads shown, beside the tasks /proc lists for this process by their
// folders, counted before and after so that a thread come or gone meanwhile
// is read again.
void ExpectTheProcessThreads(uint32_t& threads)
{
    const auto folders = []
    {
        uint32_t count = 0;
        for ([[maybe_unused]] const auto& task :
             std::filesystem::directory_iterator("/proc/self/task"))
            ++count;
        return count;
    };
    uint32_t before = 0;
    uint32_t after = 0;
    for (int tries = 0; tries < 100 && (before == 0 || before != after); ++tries)
    {
        before = folders();
        threads = Plinth::ThreadsShown();
        after = folders();
    }
    ASSERT_EQ(before, after) << "threads came and went through every count";
    EXPECT_EQ(threads, before);
}

TEST(PSystemFiles, TheThreadsShownAreTheProcessThreadsAndCountOneStarted)
{
    // A runtime may start a helper thread of its own with the process's first
    // (the thread sanitizer does): one started and joined first has it here.
    std::thread([] {}).join();
    uint32_t before = 0;
    ExpectTheProcessThreads(before);
    ASSERT_GT(before, 0u);
    std::latch started(1), release(1);
    std::thread thread(
        [&]
        {
            started.count_down();
            release.wait();
        });
    started.wait();
    uint32_t with = 0;
    ExpectTheProcessThreads(with);
    EXPECT_EQ(with, before + 1);
    release.count_down();
    thread.join();
}

}  // namespace
