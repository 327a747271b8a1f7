// The standard descriptors a program is started with, as PrepareStandardStreams
// leaves them. Each case runs in a child process of its own: the descriptors
// and the signal's action are the whole process's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "OS/PlinthStandardStreams.h"
#include "support/TempFolder.h"
#include "support/TimeLimit.h"

namespace
{

// What the child found wrong, as its exit status.
enum ChildFault
{
    kNoFault = 0,
    kNotPrepared = 10,
    kPreparedWithNoDescriptorLeft = 11,
    kClosedOneNotOnNull = 20,  // + the descriptor
    kOpenOneChanged = 30,      // + the descriptor
    kNewDescriptorAmongStandard = 40,
    kWriteToGoneReaderNotEpipe = 41,
    kClosedOneNotHeld = 50,     // + the descriptor
    kInputReadDidNotEnd = 53,   // a read of the held input did not see the end at once
    kOutputWriteNotEpipe = 60,  // + the descriptor
};

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_rdev == b.st_rdev;
}

// Where the closed ones are held when the device tried first is /dev/null.
int CheckOnNull(int descriptor)
{
    struct stat null = {};
    struct stat now = {};
    stat("/dev/null", &null);
    if (fstat(descriptor, &now) != 0 || !SameFile(now, null) ||
        (fcntl(descriptor, F_GETFL) & O_ACCMODE) != O_RDWR)
    {
        return kClosedOneNotOnNull + descriptor;
    }
    return kNoFault;
}

// How the closed ones behave when the device tried first cannot be opened: a
// read of the input sees the end at once, a write of the output or the error
// fails with EPIPE and the process goes on.
int CheckWithoutDevice(int descriptor)
{
    struct stat now = {};
    if (fstat(descriptor, &now) != 0)
    {
        return kClosedOneNotHeld + descriptor;
    }
    if (descriptor == STDIN_FILENO)
    {
        // Not waiting: a read that would block finds a writer still there.
        char byte = 0;
        fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) | O_NONBLOCK);
        return read(descriptor, &byte, 1) == 0 ? kNoFault : kInputReadDidNotEnd;
    }
    errno = 0;
    if (write(descriptor, "line\n", 5) != -1 || errno != EPIPE)
    {
        return kOutputWriteNotEpipe + descriptor;
    }
    return kNoFault;
}

struct ClosedAtStart
{
    const char* what;
    std::vector<int> descriptors;
    // The device tried first; kNull, or a path that cannot be opened.
    std::string device;
    // The descriptors the child may have, as RLIMIT_NOFILE; 0 for no limit.
    rlim_t descriptorLimit = 0;
};

const std::string kNull = "/dev/null";

// Runs in the child: closes the descriptors, prepares, and checks.
int CheckAfterClosing(const ClosedAtStart& row)
{
    struct stat before[3] = {};
    for (int descriptor = 0; descriptor < 3; ++descriptor)
    {
        fstat(descriptor, &before[descriptor]);
    }
    for (const int descriptor : row.descriptors)
    {
        close(descriptor);
    }
    if (row.descriptorLimit != 0)
    {
        const rlimit limit = {row.descriptorLimit, row.descriptorLimit};
        setrlimit(RLIMIT_NOFILE, &limit);
        return Plinth::PrepareStandardStreamsTrying(row.device.c_str())
                   ? kPreparedWithNoDescriptorLeft
                   : kNoFault;
    }
    if (!Plinth::PrepareStandardStreamsTrying(row.device.c_str()))
    {
        return kNotPrepared;
    }
    for (int descriptor = 0; descriptor < 3; ++descriptor)
    {
        bool wasClosed = false;
        for (const int closedOne : row.descriptors)
        {
            wasClosed = wasClosed || closedOne == descriptor;
        }
        struct stat now = {};
        if (!wasClosed && (fstat(descriptor, &now) != 0 || !SameFile(now, before[descriptor])))
        {
            return kOpenOneChanged + descriptor;
        }
        const int fault = !wasClosed            ? kNoFault
                          : row.device == kNull ? CheckOnNull(descriptor)
                                                : CheckWithoutDevice(descriptor);
        if (fault != kNoFault)
        {
            return fault;
        }
    }
    // What the program opens next stays apart from the standard ones, and a
    // write to a reader that went away fails instead of ending the program.
    int ends[2];
    if (pipe(ends) != 0 || ends[0] <= STDERR_FILENO || ends[1] <= STDERR_FILENO)
    {
        return kNewDescriptorAmongStandard;
    }
    close(ends[0]);
    errno = 0;
    if (write(ends[1], "line\n", 5) != -1 || errno != EPIPE)
    {
        return kWriteToGoneReaderNotEpipe;
    }
    return kNoFault;
}

TEST(PlinthStandardStreams, ClosedOnesAreHeldApartFromNewDescriptorsAndAGoneReaderCostsOnlyTheWrite)
{
    const PlinthTest::TempFolder folder;
    const std::string missing = folder.file("missing");
    const std::string aFolder = folder.path().string();
    // clang-format off
    const ClosedAtStart cases[] = {
        // On /dev/null.
        {"none",                                  {},        kNull},
        {"input",                                 {0},       kNull},
        {"output",                                {1},       kNull},
        {"error",                                 {2},       kNull},
        {"output and error",                      {1, 2},    kNull},
        {"input and error",                       {0, 2},    kNull},
        {"all three",                             {0, 1, 2}, kNull},
        // On pipes, the device missing or a folder (as where /dev/null is
        // missing or read-only).
        {"input, device missing",                 {0},       missing},
        {"output, device missing",                {1},       missing},
        {"output and error, device missing",      {1, 2},    missing},
        {"all three, device missing",             {0, 1, 2}, missing},
        {"error, device a folder",                {2},       aFolder},
        {"all three, device a folder",            {0, 1, 2}, aFolder},
        // Not a descriptor to be had: false.
        {"all three, none left",                  {0, 1, 2}, missing, 1},
        {"output and error, one left on /dev/null", {1, 2},  kNull,   2},
    };
    // clang-format on
    for (const ClosedAtStart& row : cases)
    {
        SCOPED_TRACE(row.what);
        PlinthTest::RunWithTimeLimit(
            [&]
            {
                const pid_t child = fork();
                ASSERT_GE(child, 0);
                if (child == 0)
                {
                    std::_Exit(CheckAfterClosing(row));
                }
                int status = 0;
                ASSERT_EQ(waitpid(child, &status, 0), child);
                ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
                EXPECT_EQ(WEXITSTATUS(status), kNoFault);
            });
    }
}

}  // namespace
