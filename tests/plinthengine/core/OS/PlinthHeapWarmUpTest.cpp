#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "OS/PlinthHeapWarmUp.h"
#include "OS/PlinthThread.h"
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

// Why the game starts no warm-up here, or null where it starts one: on the C
// library that takes the heap's settings, with no sanitizer's allocator in
// its place, and a second processor (the count the framework decides by).
const char* WhyTheGameStartsNoWarmUp()
{
#if !defined(__GLIBC__)
    return "the C library takes no heap settings";
#elif defined(PLINTH_SANITIZED_HEAP)
    return "the sanitizer's allocator keeps heaps of its own";
#else
    return Plinth::PThread::GetProcessorCount() > 1 ? nullptr : "one processor";
#endif
}

// Blocks of a render target's size, allocated after the warm-up on the thread
// that started it and on a thread started later, come from touched pages.
TEST(PHeapWarmUpTest, LaterBlocksOnEveryThreadComeFromTouchedPages)
{
    if (const char* reason = WhyTheGameStartsNoWarmUp())
    {
        GTEST_SKIP() << "no heap warm-up: " << reason;
    }
    PHeapWarmUp warmUp;
    ASSERT_TRUE(warmUp.start(32 * kMiB));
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
    // Starts where the test above does, unless a test before it in this
    // process started a warm-up; the test above checks that it starts.
    (void)first.start(4 * kMiB);
    PHeapWarmUp second;
    EXPECT_FALSE(second.start(4 * kMiB));
    PlinthTest::RunWithTimeLimit([&] { first.wait(); });
}

}  // namespace
