/*
 * Tests the allocator. Allocate, AllocateAligned and AllocateLongLived return aligned blocks and
 * keep the raw allocation's address in the pointer-sized word just below the block; Free uses that
 * word to release the block. HiddenWord reads the word back so the tests can measure the gap
 * between raw and aligned addresses. Also covered: refusal of overflowing sizes and bad
 * alignments, the allocation filter, huge-page placement for long-lived blocks of a megabyte or
 * more, and objects created through PMemoryBase.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "PlinthMemory.h"

namespace
{

// Rounds the block address down to pointer alignment, then steps back one word. On 64-bit, a block
// at 0x1010 is read from 0x1008. memcpy reads the word without a typed pointer access.
void* HiddenWord(void* block)
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(block);
    void* raw = nullptr;
    std::memcpy(&raw,
                reinterpret_cast<void*>((address & ~uintptr_t(sizeof(void*) - 1)) - sizeof(void*)),
                sizeof(raw));
    return raw;
}

TEST(PlinthMemory, AllocateGivesSixteenAlignedBlocksWithTheRawAddressBeforeThem)
{
    // Size 0 is included and must still give a non-null block.
    for (size_t size : {0u, 1u, 3u, 15u, 16u, 17u, 100u, 4096u, 100000u})
    {
        void* block = Plinth::Allocate(size);
        ASSERT_NE(block, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u) << size;
        void* raw = HiddenWord(block);
        const uintptr_t offset =
            reinterpret_cast<uintptr_t>(block) - reinterpret_cast<uintptr_t>(raw);
        EXPECT_GE(offset, sizeof(void*)) << size;
        // At most one word plus 16 bytes of padding lie between the raw and aligned addresses.
        EXPECT_LE(offset, 16 + sizeof(void*)) << size;
        std::memset(block, 0xA5, size);  // the whole size is usable (ASan checks)
        Plinth::Free(block);
    }
}

TEST(PlinthMemory, AllocateAlignedHonoursEveryPowerOfTwo)
{
    // Alignments 1, 2, 4 up to 4096, thirteen in all.
    for (size_t alignment = 1; alignment <= 4096; alignment *= 2)
    {
        for (size_t size : {0u, 1u, 7u, 64u, 1000u})
        {
            void* block = Plinth::AllocateAligned(size, alignment);
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u) << alignment;
            void* raw = HiddenWord(block);
            EXPECT_LE(reinterpret_cast<uintptr_t>(raw) + sizeof(void*),
                      reinterpret_cast<uintptr_t>(block));
            std::memset(block, 0x5A, size);
            Plinth::Free(block);
        }
    }
}

TEST(PlinthMemory, AlignmentOneBlockIsTheRawBlockPlusOneWord)
{
    void* block = Plinth::AllocateAligned(10, 1);
    ASSERT_NE(block, nullptr);
    // Alignment 1 needs no padding, so the hidden word is the only gap.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) - reinterpret_cast<uintptr_t>(HiddenWord(block)),
              sizeof(void*));
    Plinth::Free(block);  // ASan reports a bad free if the raw block is not recovered
}

TEST(PlinthMemory, FreeOfNullDoesNothing)
{
    Plinth::Free(nullptr);
}

TEST(PlinthMemory, RefusesSizesThatOverflowAndBadAlignments)
{
    // Sizes near SIZE_MAX return null rather than a block too small for them.
    EXPECT_EQ(Plinth::Allocate(SIZE_MAX), nullptr);
    EXPECT_EQ(Plinth::Allocate(SIZE_MAX - 20), nullptr);
    EXPECT_EQ(Plinth::AllocateAligned(SIZE_MAX - 4, 8), nullptr);
    // Alignment 0 and the non-power-of-two 12 are both refused.
    EXPECT_EQ(Plinth::AllocateAligned(16, 0), nullptr);
    EXPECT_EQ(Plinth::AllocateAligned(16, 12), nullptr);
}

TEST(PlinthMemory, FilterMakesAllocationsFail)
{
    // The filter gets a size and an alignment and says whether the allocation may go ahead; here
    // only sizes below 100 may. It is cleared before the checks so that a failed EXPECT cannot
    // leave it set.
    Plinth::SetAllocationFilter([](size_t size, size_t) { return size < 100; });
    void* small = Plinth::Allocate(10);
    void* large = Plinth::AllocateAligned(200, 4);
    Plinth::SetAllocationFilter(nullptr);
    EXPECT_NE(small, nullptr);
    EXPECT_EQ(large, nullptr);
    Plinth::Free(small);
}

TEST(PlinthMemory, LongLivedBlocksFromAMegabyteTakeWholeAlignedHugePages)
{
    // 2 << 20 is 2 MiB.
    constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
    struct Case
    {
        size_t size;
        size_t alignment;
        bool hugePages;  // the raw block starts on a huge-page boundary
        size_t pages;    // huge pages the block ends within
    };
    // The application's ring block fits one huge page with its hidden word.
    const Case cases[] = {{1000, 16, false, 0},
                          {size_t(1) << 20, 16, true, 1},
                          {2097040, 16, true, 1},
                          {(size_t(3) << 20) + 5, 64, true, 2}};
    for (const Case& c : cases)
    {
        void* block = Plinth::AllocateLongLived(c.size, c.alignment);
        ASSERT_NE(block, nullptr) << c.size;
        const uintptr_t address = reinterpret_cast<uintptr_t>(block);
        EXPECT_EQ(address % c.alignment, 0u) << c.size;
        const uintptr_t raw = reinterpret_cast<uintptr_t>(HiddenWord(block));
        EXPECT_LE(raw + sizeof(void*), address) << c.size;
        if (c.hugePages)
        {
            // A long-lived raw block starts exactly on a huge-page boundary.
            EXPECT_EQ(raw % kHugePage, 0u) << c.size;
            EXPECT_LE(address + c.size, raw + c.pages * kHugePage) << c.size;
        }
        std::memset(block, 0x3C, c.size);
        Plinth::Free(block);
    }
    EXPECT_EQ(Plinth::AllocateLongLived(SIZE_MAX - 4, 8), nullptr);
    // The same overflow and alignment-12 refusals apply. Below, a filter that refuses everything
    // also makes a long-lived allocation fail.
    EXPECT_EQ(Plinth::AllocateLongLived(size_t(4) << 20, 12), nullptr);
    Plinth::SetAllocationFilter([](size_t, size_t) { return false; });
    void* refused = Plinth::AllocateLongLived(size_t(4) << 20, 16);
    Plinth::SetAllocationFilter(nullptr);
    EXPECT_EQ(refused, nullptr);
}

// Deriving from PMemoryBase makes new use engine memory. The alignas(16) member is what lets the
// test check 16-byte alignment.
struct Counted : Plinth::PMemoryBase
{
    alignas(16) float values[4] = {1, 2, 3, 4};
};

TEST(PlinthMemory, MemoryBaseObjectsComeFromEngineMemory)
{
    Counted* object = new Counted;
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(object) % 16, 0u);
    EXPECT_EQ(object->values[3], 4.0f);
    delete object;

    Plinth::SetAllocationFilter([](size_t, size_t) { return false; });
    Counted* refused = new Counted;
    Plinth::SetAllocationFilter(nullptr);
    // When allocation is refused, new returns null rather than a constructed object.
    EXPECT_EQ(refused, nullptr);
}

}  // namespace
