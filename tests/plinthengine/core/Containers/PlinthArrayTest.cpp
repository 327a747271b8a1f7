/*
 * Tests PArray, whose count word carries a borrowed flag next to the count, for exact
 * reallocation, element lifetimes, borrowed storage, copying and failure handling. Counted
 * elements and their tally show every construction, copy and destruction. AllocationControl counts
 * engine allocations and can refuse them, and ReportWhileAllocationsFail compares the printed
 * error with its line number blanked out. The tally is reset after each Fill, because Fill itself
 * constructs, assigns and destroys temporaries. A failed operation is expected to return
 * PE_OUT_OF_MEMORY and leave the count, storage and elements as they were.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ContainerTestSupport.h"
#include "PlinthArray.h"
#include "PlinthSharray.h"
#include "PlinthString.h"
#include "support/PrintCapture.h"

namespace ContainerTests
{

// An element of 36 bytes, so a failed resize to 1000 reports 36000 bytes.
struct Record36
{
    uint32_t words[9];
};
static_assert(sizeof(Record36) == 36);

}  // namespace ContainerTests

namespace
{

using ContainerTests::AllocationControl;
using ContainerTests::Counted;
using ContainerTests::Fill;
using ContainerTests::ReportWhileAllocationsFail;
using ContainerTests::ValuesOf;
using ContainerTests::WithoutLine;
using Plinth::kArrayNotOwned;
using Plinth::PArray;
using Plinth::PE_NO_ERROR;
using Plinth::PE_OUT_OF_MEMORY;
using Plinth::PSharray;

TEST(PlinthArray, ReportNamesSpellTheElementTypeAndAlignment)
{
    struct NameCase
    {
        const char* actual;
        const char* expected;
    };
    // clang-format off
    const NameCase cases[] = {
        {PArray<unsigned int, 4>::GetFunctionName<"resize">(),             "Plinth::PArray<unsigned int,4>::resize"},
        {PArray<int>::GetFunctionName<"resizeWithPreserve">(),             "Plinth::PArray<int,4>::resizeWithPreserve"},
        {PArray<char, 1>::GetFunctionName<"resize">(),                     "Plinth::PArray<char,1>::resize"},
        {PArray<unsigned char, 1>::GetFunctionName<"resize">(),            "Plinth::PArray<unsigned char,1>::resize"},
        {PArray<float, 16>::GetFunctionName<"resize">(),                   "Plinth::PArray<float,16>::resize"},
        {PArray<bool, 1>::GetFunctionName<"resize">(),                     "Plinth::PArray<bool,1>::resize"},
        {PArray<void*>::GetFunctionName<"resize">(),                       "Plinth::PArray<void *,4>::resize"},
        {PArray<const char*>::GetFunctionName<"resize">(),                 "Plinth::PArray<const char *,4>::resize"},
        {PArray<unsigned int**>::GetFunctionName<"resize">(),              "Plinth::PArray<unsigned int * *,4>::resize"},
        {PArray<Plinth::PString, 2>::GetFunctionName<"add">(),             "Plinth::PArray<class Plinth::PString,2>::add"},
        {PSharray<unsigned int>::GetFunctionName<"resizeWithPreserve">(),  "Plinth::PSharray<unsigned int>::resizeWithPreserve"},
        {PSharray<Plinth::PString>::GetFunctionName<"resizeWithPreserve">(),
                                                                           "Plinth::PSharray<class Plinth::PString>::resizeWithPreserve"},
        {PSharray<Plinth::PString*>::GetFunctionName<"resize">(),          "Plinth::PSharray<class Plinth::PString *>::resize"},
    };
    // clang-format on
    for (const NameCase& nameCase : cases)
    {
        // Names spell the element type with "class " before class names and a space before each
        // '*', then the alignment, which defaults to 4 for PArray; PSharray names carry no
        // alignment.
        EXPECT_STREQ(nameCase.actual, nameCase.expected);
    }
}

TEST(PlinthArray, ResizeToTheCurrentCountTouchesNothing)
{
    AllocationControl allocations;
    PArray<Counted> array;
    Fill(array, 5);
    const Counted* storage = array.getElements();
    // From here on the resize must not allocate, construct or destroy anything.
    const int allocationsBefore = allocations.getAllocationCount();
    Counted::ResetTally();

    EXPECT_EQ(array.resize(5), PE_NO_ERROR);
    EXPECT_EQ(array.getElements(), storage);
    EXPECT_EQ(allocations.getAllocationCount(), allocationsBefore);
    EXPECT_EQ(Counted::GetTally().live(), 0);
    EXPECT_EQ(Counted::GetTally().destroyed, 0);
    EXPECT_EQ(ValuesOf(array), (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(PlinthArray, ResizeReplacesTheContentsWithDefaultElements)
{
    PArray<Counted> array;
    Fill(array, 2);
    Counted::ResetTally();

    // resize discards the old contents: the two old elements are destroyed and three default ones
    // (value -1) are built, with no copies.
    ASSERT_EQ(array.resize(3), PE_NO_ERROR);
    EXPECT_EQ(ValuesOf(array), (std::vector<int>{-1, -1, -1}));
    EXPECT_EQ(Counted::GetTally().defaultConstructed, 3);
    EXPECT_EQ(Counted::GetTally().copied, 0);
    EXPECT_EQ(Counted::GetTally().destroyed, 2);

    ASSERT_EQ(array.resize(0), PE_NO_ERROR);
    EXPECT_EQ(array.getElements(), nullptr);
    EXPECT_EQ(array.getCountWord(), 0u);
    // Since the reset, 3 were constructed and 2 + 3 destroyed, so live is 3 - 5 = -2; resize(0)
    // also frees the storage, leaving a null pointer and count word 0.
    EXPECT_EQ(Counted::GetTally().live(), -2);
}

TEST(PlinthArray, ResizeWithPreserveKeepsTheLeadingElements)
{
    struct PreserveCase
    {
        uint32_t from;
        uint32_t to;
    };
    // clang-format off
    const PreserveCase cases[] = {
        {0, 3},  // from empty
        {3, 5},  // growing
        {5, 3},  // shrinking
        {4, 1},
        {3, 0},  // to empty
    };
    // clang-format on
    for (const PreserveCase& preserveCase : cases)
    {
        SCOPED_TRACE(testing::Message() << preserveCase.from << " -> " << preserveCase.to);
        PArray<Counted> array;
        Fill(array, preserveCase.from);
        Counted::ResetTally();

        ASSERT_EQ(array.resizeWithPreserve(preserveCase.to), PE_NO_ERROR);
        // For 3 -> 5, three are copied, two default-built and the three old ones destroyed. For 5
        // -> 3, three are copied, none built and five destroyed. Every old element is destroyed.
        const uint32_t kept = std::min(preserveCase.from, preserveCase.to);
        std::vector<int> expected;
        for (uint32_t i = 0; i < preserveCase.to; ++i)
        {
            expected.push_back(i < kept ? int(i) : -1);
        }
        EXPECT_EQ(ValuesOf(array), expected);
        EXPECT_EQ(array.getCountWord(), preserveCase.to);
        EXPECT_EQ(Counted::GetTally().copied, int(kept));
        EXPECT_EQ(Counted::GetTally().defaultConstructed, int(preserveCase.to - kept));
        EXPECT_EQ(Counted::GetTally().destroyed, int(preserveCase.from));
        // Only a target count of 0 leaves no storage.
        EXPECT_EQ(array.getElements() == nullptr, preserveCase.to == 0);
    }
}

TEST(PlinthArray, EveryAddReallocatesToExactlyOneMore)
{
    AllocationControl allocations;
    PArray<Counted> array;
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_EQ(array.add(Counted(i * 10)), PE_NO_ERROR);
        // Each add allocates exactly once, so four adds make four allocations.
        EXPECT_EQ(allocations.getAllocationCount(), i + 1);
        EXPECT_EQ(array.getCount(), uint32_t(i + 1));
    }
    EXPECT_EQ(ValuesOf(array), (std::vector<int>{0, 10, 20, 30}));

    // The value may be one of the array's own elements.
    Counted::ResetTally();
    ASSERT_EQ(array.add(array[1]), PE_NO_ERROR);
    EXPECT_EQ(ValuesOf(array), (std::vector<int>{0, 10, 20, 30, 10}));
    // Five copies, the four old elements plus the added value, and four destructions: the value
    // lives in the old storage, so it is copied before that storage is torn down.
    EXPECT_EQ(Counted::GetTally().copied, 5);
    EXPECT_EQ(Counted::GetTally().destroyed, 4);
}

TEST(PlinthArray, BorrowedStorageIsNeverDestroyedOrFreed)
{
    Counted external[3] = {Counted(7), Counted(8), Counted(9)};
    Counted::ResetTally();
    {
        PArray<Counted> array;
        // The count is OR-ed with kArrayNotOwned to mark the storage as borrowed.
        array.setStorage(external, 3 | kArrayNotOwned);
        EXPECT_TRUE(array.isBorrowed());
        EXPECT_EQ(array.getCount(), 3u);
        EXPECT_EQ(ValuesOf(array), (std::vector<int>{7, 8, 9}));

        // Assigning a borrowed array makes an owned copy.
        PArray<Counted> copy;
        copy = array;
        EXPECT_FALSE(copy.isBorrowed());
        EXPECT_EQ(copy.getCountWord(), 3u);
        EXPECT_NE(copy.getElements(), external);
        EXPECT_EQ(ValuesOf(copy), (std::vector<int>{7, 8, 9}));

        // Assigning into a borrowed array lets the borrowed storage go untouched.
        PArray<Counted> target;
        target.setStorage(external, 3 | kArrayNotOwned);
        target = copy;
        EXPECT_FALSE(target.isBorrowed());
        EXPECT_NE(target.getElements(), external);
    }
    EXPECT_EQ(Counted::GetTally().destroyed, 6);  // the two owned copies only
    EXPECT_EQ(external[2].value(), 9);

    // Resizing to the same number replaces the borrowed storage (bit 31 differs).
    PArray<Counted> array;
    array.setStorage(external, 3 | kArrayNotOwned);
    Counted::ResetTally();
    // resize on borrowed storage allocates fresh owned storage and destroys none of the borrowed
    // elements.
    ASSERT_EQ(array.resize(3), PE_NO_ERROR);
    EXPECT_FALSE(array.isBorrowed());
    EXPECT_NE(array.getElements(), external);
    EXPECT_EQ(Counted::GetTally().destroyed, 0);

    array.setStorage(external, 3 | kArrayNotOwned);  // the owned three are destroyed
    EXPECT_EQ(Counted::GetTally().destroyed, 3);
    // The storage is borrowed again, so resize(0) drops it without destroying any element.
    ASSERT_EQ(array.resize(0), PE_NO_ERROR);
    EXPECT_EQ(array.getElements(), nullptr);
    EXPECT_EQ(Counted::GetTally().destroyed, 3);
    EXPECT_EQ(external[0].value(), 7);
}

TEST(PlinthArray, CopiesAreOwnedAndExact)
{
    PArray<Counted> source;
    Fill(source, 3);
    PArray<Counted> target;
    Fill(target, 2);
    Counted::ResetTally();

    // Assignment copies three elements and destroys the two old ones.
    target = source;
    EXPECT_EQ(ValuesOf(target), (std::vector<int>{0, 1, 2}));
    EXPECT_NE(target.getElements(), source.getElements());
    EXPECT_EQ(Counted::GetTally().copied, 3);
    EXPECT_EQ(Counted::GetTally().destroyed, 2);

    target = target;  // a self-copy keeps the elements
    EXPECT_EQ(ValuesOf(target), (std::vector<int>{0, 1, 2}));

    PArray<Counted> constructed(source);
    EXPECT_EQ(ValuesOf(constructed), (std::vector<int>{0, 1, 2}));

    // Assigning an empty array frees the storage and clears the count word.
    target = PArray<Counted>();
    EXPECT_EQ(target.getElements(), nullptr);
    EXPECT_EQ(target.getCountWord(), 0u);
}

TEST(PlinthArray, SetStorageFreesTheOldOwnedStorageOnlyWhenItDiffers)
{
    PArray<Counted> array;
    Fill(array, 2);
    Counted::ResetTally();

    // Passing the array's own storage with a smaller count destroys nothing; the next call
    // restores the count of 2.
    array.setStorage(array.getElements(), 1);  // same storage: nothing destroyed
    EXPECT_EQ(Counted::GetTally().destroyed, 0);
    array.setStorage(array.getElements(), 2);

    // Taken from the engine allocator so that the array can free it once it owns it; the element
    // is built in place with placement new.
    auto* other = static_cast<Counted*>(Plinth::AllocateAligned(sizeof(Counted), 8));
    new (other) Counted(5);
    array.setStorage(other, 1);  // owned: the array destroys and frees it in turn
    // The two previous elements are destroyed when the storage is replaced.
    EXPECT_EQ(Counted::GetTally().destroyed, 2);
    EXPECT_EQ(ValuesOf(array), (std::vector<int>{5}));
}

TEST(PlinthArray, FailedAllocationsLeaveTheArrayAsItWasAndReport)
{
    struct FailureCase
    {
        const char* name;
        // The result, or none for an operation that has none (the copy).
        std::function<std::optional<Plinth::PResult>(PArray<unsigned int>&)> operation;
        const char* report;
    };
    // The source for the copy case, built before any allocation is refused.
    const PArray<unsigned int> threeWords = []
    {
        PArray<unsigned int> words;
        words.resize(3);
        return words;
    }();
    // clang-format off
    const FailureCase cases[] = {
        {"resize", [](PArray<unsigned int>& a) { return a.resize(1000); },
         "include\\PlinthArray(#): Plinth::PArray<unsigned int,4>::resize: "
         "Insufficient memory to resize array (4000 bytes)\n"},
        {"resizeWithPreserve", [](PArray<unsigned int>& a) { return a.resizeWithPreserve(6); },
         "include\\PlinthArray(#): Plinth::PArray<unsigned int,4>::resizeWithPreserve: "
         "Insufficient memory to resize array\n"},
        {"add", [](PArray<unsigned int>& a) { return a.add(9u); },
         "include\\PlinthArray(#): Plinth::PArray<unsigned int,4>::initializeNewBlockAndAddValue: "
         "Insufficient memory to resize array\n"},
        {"copy", [&](PArray<unsigned int>& a) { a = threeWords; return std::nullopt; },
         "include\\PlinthArray(#): Plinth::PArray<unsigned int,4>::operator =: "
         "Insufficient memory to resize array (12 bytes)\n"},
    };
    // clang-format on
    for (const FailureCase& failureCase : cases)
    {
        SCOPED_TRACE(failureCase.name);
        PArray<unsigned int> array;
        // Each case starts from two elements, 11 and 22, and their storage pointer must survive
        // the failure.
        ASSERT_EQ(array.resize(2), PE_NO_ERROR);
        array[0] = 11;
        array[1] = 22;
        const unsigned int* storage = array.getElements();

        std::optional<Plinth::PResult> result;
        // Sized reports give count × 4 bytes for unsigned int, so 1000 gives 4000 and a copy of 3
        // gives 12; the add report names its helper, initializeNewBlockAndAddValue.
        EXPECT_EQ(ReportWhileAllocationsFail([&] { result = failureCase.operation(array); }),
                  failureCase.report);
        // The copy has no result, so value_or counts it as out of memory and only the state checks
        // apply to it.
        EXPECT_EQ(result.value_or(PE_OUT_OF_MEMORY), PE_OUT_OF_MEMORY);
        EXPECT_EQ(array.getCountWord(), 2u);
        EXPECT_EQ(array.getElements(), storage);
        EXPECT_EQ(array[0], 11u);
        EXPECT_EQ(array[1], 22u);
    }
}

TEST(PlinthArray, FailedResizeOfLargeElementsReportsTheByteSize)
{
    PArray<ContainerTests::Record36> array;
    EXPECT_EQ(ReportWhileAllocationsFail([&] { EXPECT_EQ(array.resize(1000), PE_OUT_OF_MEMORY); }),
              "include\\PlinthArray(#): Plinth::PArray<class ContainerTests::Record36,4>::resize: "
              "Insufficient memory to resize array (36000 bytes)\n");
    EXPECT_EQ(array.getElements(), nullptr);
    EXPECT_EQ(array.getCountWord(), 0u);
}

TEST(PlinthArray, CountsThatWouldSetTheBorrowedBitAreRefusedLikeExhaustedMemory)
{
    AllocationControl allocations;  // allows everything: the count alone is refused
    PlinthTest::PrintCapture capture;
    PArray<uint64_t> array;
    // 0x80000000 would set the borrowed bit, so it is refused before any allocation; the report
    // still gives 0x80000000 × 8 = 17179869184 bytes.
    EXPECT_EQ(array.resize(0x80000000u), PE_OUT_OF_MEMORY);
    EXPECT_EQ(WithoutLine(capture.text(Plinth::PRINT_ERROR)),
              "include\\PlinthArray(#): Plinth::PArray<unsigned long,4>::resize: "
              "Insufficient memory to resize array (17179869184 bytes)\n");
    // The all-ones count is refused in the same way.
    EXPECT_EQ(array.resizeWithPreserve(0xFFFFFFFFu), PE_OUT_OF_MEMORY);

    // One more element than a count word holds.
    uint64_t word = 0;
    // Borrowed one-word storage that claims the maximum count, so add would need one more element
    // than a count word holds.
    array.setStorage(&word, Plinth::kArrayMaximumCount | kArrayNotOwned);
#pragma GCC diagnostic push
    // -O3 follows add's growth path into the one-word storage, which add refuses first.
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
    EXPECT_EQ(array.add(1), PE_OUT_OF_MEMORY);
#pragma GCC diagnostic pop
    // The refused add leaves the count word unchanged, flag included.
    EXPECT_EQ(array.getCountWord(), Plinth::kArrayMaximumCount | kArrayNotOwned);
    // Detaches the array from the stack word before the word goes out of scope.
    array.setStorage(nullptr, 0);

    // The budget is unlimited, so every attempt would have been granted and counted; 0 means no
    // allocation was attempted.
    EXPECT_EQ(allocations.getAllocationCount(), 0);
    EXPECT_EQ(array.getCountWord(), 0u);
}

TEST(PlinthArray, StorageHonoursTheAlignmentAndTheElementsOwn)
{
    PArray<unsigned char, 16> bytes;
    ASSERT_EQ(bytes.resize(5), PE_NO_ERROR);
    // The second template argument sets the storage alignment, here 16 bytes.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes.getElements()) % 16, 0u);

    // Pointers in a 4-aligned array still get their natural alignment.
    PArray<void*, 4> pointers;
    ASSERT_EQ(pointers.resize(3), PE_NO_ERROR);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pointers.getElements()) % alignof(void*), 0u);
}

}  // namespace
