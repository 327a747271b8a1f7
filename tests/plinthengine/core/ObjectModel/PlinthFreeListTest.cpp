/*
 * Checks PFreeList, a pool of fixed-size items handed out from blocks it allocates or from memory
 * added to it. Each test builds lists from an item size, items per block, an alignment and a name.
 * The tests then check how sizes are rounded, the order in which allocate returns items, and how
 * absorb moves one list's blocks and free items into another.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "ObjectModel/PlinthFreeList.h"
#include "PlinthError.h"
#include "support/PrintCapture.h"

using namespace Plinth;

namespace
{

// Checks alignment by the remainder of the address.
bool IsAligned(const void* address, uint32_t alignment)
{
    return reinterpret_cast<uintptr_t>(address) % alignment == 0;
}

}  // namespace

TEST(PFreeList, SizesAndAlignmentsAreRounded)
{
    struct Case
    {
        uint32_t size;
        uint32_t alignment;
        uint32_t itemSize;
        uint32_t roundedAlignment;
    };
    // Worked: size 1 grows to a pointer's size, and alignment 1 rounds up to 4. Size 13 at
    // alignment 4 rounds to 16, size 12 at alignment 16 becomes 16, and alignment 2 rounds up to
    // 4.
    const Case cases[] = {
        // A free item holds a pointer.
        {1, 1, sizeof(void*), 4}, {12, 4, 12, 4}, {13, 4, 16, 4},
        {12, 16, 16, 16},         {24, 8, 24, 8}, {64, 2, 64, 4},
    };
    for (const Case& test : cases)
    {
        PFreeList list(test.size, 4, test.alignment, "Rounding");
        EXPECT_EQ(list.getItemSize(), test.itemSize) << test.size << " / " << test.alignment;
        EXPECT_EQ(list.getAlignment(), test.roundedAlignment) << test.size;
    }
}

TEST(PFreeList, BlocksHandOutDistinctAlignedItemsAndFreedItemsComeBackFirst)
{
    PFreeList list(24, 3, 16, "Blocks");
    std::set<void*> items;
    // Three items per block, so seven allocations take three blocks; every item is new and 16-byte
    // aligned.
    for (int i = 0; i < 7; ++i)  // three blocks
    {
        void* item = list.allocate();
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(IsAligned(item, 16));
        EXPECT_TRUE(items.insert(item).second);
    }
    void* any = *items.begin();
    list.free(any);
    // A freed item is the next one handed out.
    EXPECT_EQ(list.allocate(), any);
}

TEST(PFreeList, AddedItemsAreHandedOutInOrderBeforeTheOldHead)
{
    // With zero items per block the list cannot grow, so allocate returns null until memory is
    // added.
    PFreeList list(8, 0, 8, "External");
    EXPECT_EQ(list.allocate(), nullptr);  // no blocks of its own

    alignas(8) uint8_t first[8];
    alignas(8) uint8_t block[3 * 8];
    ASSERT_EQ(list.addItemsToFreeList(first, 1), PE_NO_ERROR);
    ASSERT_EQ(list.addItemsToFreeList(block, 3), PE_NO_ERROR);
    // The three-item block, added last, comes out first and in address order, and the single item
    // comes out after it.
    EXPECT_EQ(list.allocate(), block);
    EXPECT_EQ(list.allocate(), block + 8);
    EXPECT_EQ(list.allocate(), block + 16);
    EXPECT_EQ(list.allocate(), first);
    EXPECT_EQ(list.allocate(), nullptr);

    // A null block with a count of zero is accepted; with a count of 2 it is refused and reported.
    EXPECT_EQ(list.addItemsToFreeList(nullptr, 0), PE_NO_ERROR);
    PlinthTest::PrintCapture capture;
    EXPECT_EQ(list.addItemsToFreeList(nullptr, 2), PE_NULL_POINTER);
    EXPECT_TRUE(capture.contains(PRINT_ERROR, "Adding NULL item block to freelist"));
    // A block of zero items is refused.
    EXPECT_FALSE(list.addBlock(0));
}

TEST(PFreeList, AbsorbTakesBlocksAndReversesFreeItems)
{
    PFreeList list(16, 2, 8, "Target");
    PFreeList other(16, 2, 8, "Source");
    void* a = other.allocate();
    void* b = other.allocate();
    ASSERT_NE(b, nullptr);
    other.free(a);
    other.free(b);  // other's chain: b, a

    ASSERT_EQ(list.absorb(other), PE_NO_ERROR);
    EXPECT_EQ(other.getFreeChain(), nullptr);
    // After absorb, the items come out as a then b, the reverse of other's chain, and other's
    // chain is left empty.
    EXPECT_EQ(list.allocate(), a);
    EXPECT_EQ(list.allocate(), b);
    // other's block is list's now: clearing other must not free it (ASan
    // reports a use after free of a and b otherwise).
    other.clear();
    static_cast<uint8_t*>(a)[15] = 1;
    static_cast<uint8_t*>(b)[15] = 1;

    PFreeList wider(32, 2, 8, "Wider");
    PlinthTest::PrintCapture capture;
    // A list with a different item size is refused; absorbing a list into itself returns no error.
    EXPECT_EQ(list.absorb(wider), PE_INVALID_ARGUMENT);
    EXPECT_TRUE(capture.contains(PRINT_ERROR,
                                 "The freelist being absorbed has a different item size (32 "
                                 "bytes) to this freelist (16 bytes)"));
    EXPECT_EQ(list.absorb(list), PE_NO_ERROR);
}
