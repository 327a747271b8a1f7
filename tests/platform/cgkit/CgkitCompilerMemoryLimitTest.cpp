// What a compile process measures before it limits its memory.
#include "PlinthSystemFiles.h"
#include "platform/cgkit/CgkitCompilerMemoryLimit.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace
{

// Without /proc, the address space mapped is found by probing limits: it
// agrees with what /proc tells, and leaves the limit as it was. Run in a
// child of its own, whose lowered limits reach no other thread.
TEST(CgkitCompilerMemoryLimit, TheProbedAddressSpaceIsWhatProcTells)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        rlimit before{};
        getrlimit(RLIMIT_AS, &before);
        const std::uint64_t probed = Cgkit::ProbeMappedBytes();
        rlimit after{};
        getrlimit(RLIMIT_AS, &after);
        const std::string statm = Plinth::ReadSmallSystemFile("/proc/self/statm");
        if (statm.empty())
            _exit(3);
        const std::uint64_t told =
            std::strtoull(statm.c_str(), nullptr, 10) * std::uint64_t(sysconf(_SC_PAGESIZE));
        // The text's own buffer and the probe's page come and go.
        const std::uint64_t slack = 1 << 20;
        if (after.rlim_cur != before.rlim_cur || after.rlim_max != before.rlim_max)
            _exit(2);
        _exit(probed + slack >= told && probed <= told + slack ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the probe and /proc differ; 2: the limit changed";
}

}  // namespace
