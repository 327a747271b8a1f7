// The standard descriptors a program is started with, as PrepareStandardStreams
// leaves them. Each case runs in a child process of its own: the descriptors
// and the signal's action are the whole process's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "OS/PlinthStandardStreams.h"
#include "support/TimeLimit.h"

namespace
{

// What the child found wrong, as its exit status.
enum ChildFault
{
    kNoFault = 0,
    kNotPrepared = 10,
    kClosedOneNotOnNull = 20,  // + the descriptor
    kOpenOneChanged = 30,      // + the descriptor
    kNewDescriptorAmongStandard = 40,
    kWriteToGoneReaderNotEpipe = 41,
};

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_rdev == b.st_rdev;
}

// Runs in the child: closes the descriptors, prepares, and checks.
int CheckAfterClosing(const std::vector<int>& closed)
{
    struct stat before[3] = {};
    for (int descriptor = 0; descriptor < 3; ++descriptor)
    {
        fstat(descriptor, &before[descriptor]);
    }
    for (const int descriptor : closed)
    {
        close(descriptor);
    }
    if (!Plinth::PrepareStandardStreams())
    {
        return kNotPrepared;
    }
    struct stat null = {};
    stat("/dev/null", &null);
    for (int descriptor = 0; descriptor < 3; ++descriptor)
    {
        struct stat now = {};
        const bool open = fstat(descriptor, &now) == 0;
        bool wasClosed = false;
        for (const int closedOne : closed)
        {
            wasClosed = wasClosed || closedOne == descriptor;
        }
        if (wasClosed &&
            (!open || !SameFile(now, null) || (fcntl(descriptor, F_GETFL) & O_ACCMODE) != O_RDWR))
        {
            return kClosedOneNotOnNull + descriptor;
        }
        if (!wasClosed && (!open || !SameFile(now, before[descriptor])))
        {
            return kOpenOneChanged + descriptor;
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

struct ClosedAtStart
{
    const char* what;
    std::vector<int> descriptors;
};

TEST(PlinthStandardStreams, ClosedOnesAreOpenedOnNullAndAGoneReaderCostsOnlyTheWrite)
{
    // clang-format off
    const ClosedAtStart cases[] = {
        {"none",                    {}},
        {"input",                   {0}},
        {"output",                  {1}},
        {"error",                   {2}},
        {"output and error",        {1, 2}},
        {"input and error",         {0, 2}},
        {"all three",               {0, 1, 2}},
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
                    std::_Exit(CheckAfterClosing(row.descriptors));
                }
                int status = 0;
                ASSERT_EQ(waitpid(child, &status, 0), child);
                ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
                EXPECT_EQ(WEXITSTATUS(status), kNoFault);
            });
    }
}

}  // namespace
