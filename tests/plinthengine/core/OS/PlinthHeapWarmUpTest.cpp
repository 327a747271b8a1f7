#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "OS/PlinthHeapWarmUp.h"
#include "support/TimeLimit.h"

namespace
{

using Plinth::PHeapWarmUp;

constexpr size_t kMiB = size_t(1) << 20;

// How many of the block's whole pages are in memory.
size_t ResidentPages(const void* block, size_t bytes)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(page - 1);
    std::vector<unsigned char> states((end - begin) / page);
    EXPECT_EQ(mincore(reinterpret_cast<void*>(begin), end - begin, states.data()), 0);
    size_t resident = 0;
    for (unsigned char state : states)
    {
        resident += state & 1;
    }
    return resident;
}

// Blocks of a render target's size, allocated after the warm-up on the thread
// that started it and on a thread started later, come from touched pages.
TEST(PHeapWarmUpTest, LaterBlocksOnEveryThreadComeFromTouchedPages)
{
    PHeapWarmUp warmUp;
    if (!warmUp.start(32 * kMiB))
    {
        GTEST_SKIP() << "no heap warm-up in this build or on one processor";
    }
    constexpr size_t kBlock = 8 * kMiB;
    const size_t pages = kBlock / static_cast<size_t>(sysconf(_SC_PAGESIZE));
    PlinthTest::RunWithTimeLimit(
        [&]
        {
            warmUp.wait();
            void* block = std::malloc(kBlock);
            ASSERT_NE(block, nullptr);
            EXPECT_GE(ResidentPages(block, kBlock), pages - 1);
            std::free(block);
        });
    void* first = std::malloc(kBlock);
    void* second = std::malloc(kBlock);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_GE(ResidentPages(first, kBlock), pages - 1);
    EXPECT_GE(ResidentPages(second, kBlock), pages - 1);
    std::free(first);
    std::free(second);
}

TEST(PHeapWarmUpTest, RunsOncePerProcessAndNotForNothing)
{
    PHeapWarmUp nothing;
    EXPECT_FALSE(nothing.start(0));
    PHeapWarmUp first;
    (void)first.start(4 * kMiB);  // runs where the build and the machine allow
    PHeapWarmUp second;
    EXPECT_FALSE(second.start(4 * kMiB));
    PlinthTest::RunWithTimeLimit([&] { first.wait(); });
}

}  // namespace
