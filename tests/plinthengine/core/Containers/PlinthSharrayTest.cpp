/*
 * Tests PSharray, an array with a count word that may carry the kArrayNotOwned flag and a storage
 * field that holds either a heap pointer or, for exactly one element, the element itself.
 * Counted's tally counts copies, default constructions and destructions, and AllocationControl
 * counts or fails allocations. Together they check when elements move between the in-place slot
 * and the heap through resize, resizeWithPreserve, setToExternalArray, assignment, copy
 * construction and setData. They also check what each operation leaves behind and reports when
 * memory runs out.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "ContainerTestSupport.h"
#include "PlinthSharray.h"
#include "support/PrintCapture.h"

namespace
{

using ContainerTests::AllocationControl;
using ContainerTests::Counted;
using ContainerTests::Fill;
using ContainerTests::ReportWhileAllocationsFail;
using ContainerTests::ValuesOf;
using Plinth::kArrayNotOwned;
using Plinth::PE_INVALID_ARGUMENT;
using Plinth::PE_NO_ERROR;
using Plinth::PE_OUT_OF_MEMORY;
using Plinth::PSharray;

TEST(PlinthSharray, TheStorageFieldHoldsOnePointerOrOneElement)
{
    // The size is 8 bytes plus the larger of a pointer and one element: 8 + 8 for uint32_t and
    // void*, 8 + 24 for Wide.
    static_assert(sizeof(PSharray<uint32_t>) == 16);
    static_assert(sizeof(PSharray<void*>) == 16);
    struct Wide
    {
        uint64_t words[3];
    };
    static_assert(sizeof(PSharray<Wide>) == 8 + sizeof(Wide));
}

TEST(PlinthSharray, OneElementAllocatesNothingAndTwoMoveToTheHeap)
{
    AllocationControl allocations;
    PSharray<Counted> array;
    ASSERT_EQ(array.resize(1), PE_NO_ERROR);
    // A single element sits in the in-place slot, so no allocation happens.
    EXPECT_EQ(allocations.getAllocationCount(), 0);
    EXPECT_EQ(array.getElements(), array.getInPlaceSlot());
    array[0] = Counted(5);

    Counted::ResetTally();
    ASSERT_EQ(array.resizeWithPreserve(2), PE_NO_ERROR);
    EXPECT_EQ(allocations.getAllocationCount(), 1);
    EXPECT_NE(array.getElements(), array.getInPlaceSlot());
    EXPECT_EQ(ValuesOf(array), (std::vector<int>{5, -1}));
    // Growing from 1 to 2 copies the in-place element to the heap, default-constructs the new one
    // (value -1), then destroys the in-place original.
    EXPECT_EQ(Counted::GetTally().copied, 1);
    EXPECT_EQ(Counted::GetTally().defaultConstructed, 1);
    EXPECT_EQ(Counted::GetTally().destroyed, 1);

    const Counted* storage = array.getElements();
    // Resizing to the current count returns early and keeps the storage.
    EXPECT_EQ(array.resize(2), PE_NO_ERROR);  // the same count touches nothing
    EXPECT_EQ(array.getElements(), storage);
}

TEST(PlinthSharray, NewPointerElementsAreZeroed)
{
    PSharray<int*> array;
    for (uint32_t count : {1u, 4u})
    {
        // New pointer elements come out null both in place (1) and on the heap (4).
        ASSERT_EQ(array.resize(count), PE_NO_ERROR);
        for (int* element : array)
        {
            EXPECT_EQ(element, nullptr);
        }
    }
}

TEST(PlinthSharray, ShrinkingToOneBringsAnElementBackInPlace)
{
    struct ShrinkCase
    {
        const char* name;
        std::function<Plinth::PResult(PSharray<Counted>&)> shrink;
        int expectedValue;
    };
    // clang-format off
    const ShrinkCase cases[] = {
        {"resizeWithPreserve", [](PSharray<Counted>& a) { return a.resizeWithPreserve(1); }, 0},
        {"resize",             [](PSharray<Counted>& a) { return a.resize(1); },            -1},
    };
    // clang-format on
    for (const ShrinkCase& shrinkCase : cases)
    {
        SCOPED_TRACE(shrinkCase.name);
        PSharray<Counted> array;
        Fill(array, 3);
        Counted::ResetTally();
        // The old heap storage is taken before the element lands on the pointer:
        // freeing the pointer field afterwards would free the element's bytes.
        ASSERT_EQ(shrinkCase.shrink(array), PE_NO_ERROR);
        // Both shrinks destroy all three heap elements; resizeWithPreserve copies element 0 into
        // the slot while resize default-constructs, so live is 1 - 3 = -2 either way.
        EXPECT_EQ(array.getCountWord(), 1u);
        EXPECT_EQ(array.getElements(), array.getInPlaceSlot());
        EXPECT_EQ(ValuesOf(array), (std::vector<int>{shrinkCase.expectedValue}));
        EXPECT_EQ(Counted::GetTally().destroyed, 3);
        EXPECT_EQ(Counted::GetTally().live(), -2);
    }
}

TEST(PlinthSharray, ExternalArraysOfOneAreCopiedAndOfMoreBorrowed)
{
    Counted external[3] = {Counted(7), Counted(8), Counted(9)};
    {
        PSharray<Counted> array;
        Fill(array, 3);  // owned heap storage that the first call must free
        Counted::ResetTally();
        // The owned heap storage is freed first; a count of 1 is then copied into the slot rather
        // than borrowed.
        ASSERT_EQ(array.setToExternalArray(external, 1), PE_NO_ERROR);
        EXPECT_EQ(array.getCountWord(), 1u);
        EXPECT_EQ(array.getElements(), array.getInPlaceSlot());
        EXPECT_EQ(ValuesOf(array), (std::vector<int>{7}));

        ASSERT_EQ(array.setToExternalArray(external, 3), PE_NO_ERROR);
        // Three or more are borrowed: the pointer is taken as is and the count word carries the
        // not-owned flag.
        EXPECT_EQ(array.getCountWord(), 3u | kArrayNotOwned);
        EXPECT_EQ(array.getElements(), external);

        // A negative count is rejected and leaves the borrowed array in place.
        EXPECT_EQ(array.setToExternalArray(external, -1), PE_INVALID_ARGUMENT);
        EXPECT_EQ(array.getCountWord(), 3u | kArrayNotOwned);
        EXPECT_EQ(array.getElements(), external);

        ASSERT_EQ(array.setToExternalArray(nullptr, 0), PE_NO_ERROR);
        // Null with zero leaves only the flag, with a count of zero.
        EXPECT_EQ(array.getCountWord(), kArrayNotOwned);
        ASSERT_EQ(array.setToExternalArray(external + 1, 2), PE_NO_ERROR);
    }
    // The three owned ones and the one copy; the borrowed ones are untouched.
    EXPECT_EQ(Counted::GetTally().copied, 1);
    // Destroyed counts the three owned elements from Fill plus the one in-place copy of 7; the
    // array never destroys borrowed elements.
    EXPECT_EQ(Counted::GetTally().destroyed, 4);
    EXPECT_EQ(external[1].value(), 8);
}

TEST(PlinthSharray, AssigningOneElementOverThreeFreesTheHeapOnce)
{
    PSharray<Counted> source;
    Fill(source, 1);
    source[0] = Counted(42);
    PSharray<Counted> target;
    Fill(target, 3);
    Counted::ResetTally();

    // Assigning one element over three destroys the three heap elements and copies the single
    // element into the slot.
    target = source;
    EXPECT_EQ(target.getCountWord(), 1u);
    EXPECT_EQ(target.getElements(), target.getInPlaceSlot());
    EXPECT_EQ(ValuesOf(target), (std::vector<int>{42}));
    EXPECT_EQ(Counted::GetTally().destroyed, 3);
    EXPECT_EQ(Counted::GetTally().copied, 1);

    // One over one destroys the old element and copies the new one in place, with no heap
    // involved.
    target = source;  // one over one replaces the element in place
    EXPECT_EQ(Counted::GetTally().destroyed, 4);
    EXPECT_EQ(ValuesOf(target), (std::vector<int>{42}));
}

TEST(PlinthSharray, CopiesOfBorrowedArraysAreOwned)
{
    Counted external[3] = {Counted(1), Counted(2), Counted(3)};
    PSharray<Counted> borrowed;
    ASSERT_EQ(borrowed.setToExternalArray(external, 3), PE_NO_ERROR);

    PSharray<Counted> assigned;
    assigned = borrowed;
    PSharray<Counted> constructed(borrowed);
    for (const PSharray<Counted>* copy : {&assigned, &constructed})
    {
        // A copy of a borrowed array allocates its own storage, so its count word has no flag.
        EXPECT_EQ(copy->getCountWord(), 3u);
        EXPECT_NE(copy->getElements(), external);
        EXPECT_EQ(ValuesOf(*copy), (std::vector<int>{1, 2, 3}));
    }

    PSharray<Counted> empty;
    PSharray<Counted> fromEmpty(empty);
    EXPECT_EQ(fromEmpty.getCountWord(), 0u);
    // Copying an empty array leaves a null pointer, not an empty allocation.
    EXPECT_EQ(fromEmpty.getElements(), nullptr);
}

TEST(PlinthSharray, ACopyWithoutStorageLeavesTheDestinationEmpty)
{
    PSharray<Counted> source;
    Fill(source, 3);
    PSharray<Counted> target;
    Fill(target, 2);
    Counted::ResetTally();

    AllocationControl allocations;
    allocations.failAll();
    PlinthTest::PrintCapture capture;
    // With every allocation failing, assignment still destroys the target's two elements and
    // leaves it empty; nothing is printed and the source is unchanged.
    target = source;
    EXPECT_EQ(target.getCountWord(), 0u);
    EXPECT_EQ(target.getElements(), nullptr);
    EXPECT_EQ(Counted::GetTally().destroyed, 2);

    PSharray<Counted> constructed(source);
    EXPECT_EQ(constructed.getCountWord(), 0u);
    EXPECT_EQ(capture.all(), "");
    EXPECT_EQ(ValuesOf(source), (std::vector<int>{0, 1, 2}));

    // A single element needs no storage and still copies.
    PSharray<Counted> one;
    Fill(one, 1);
    target = one;
    EXPECT_EQ(ValuesOf(target), (std::vector<int>{0}));
}

TEST(PlinthSharray, FailedResizesLeaveTheArrayAsItWasAndReport)
{
    struct FailureCase
    {
        const char* name;
        std::function<Plinth::PResult(PSharray<unsigned int>&)> operation;
        const char* report;
    };
    // clang-format off
    const FailureCase cases[] = {
        {"resize", [](PSharray<unsigned int>& a) { return a.resize(5); },
         "include\\PlinthSharray(#): Plinth::PSharray<unsigned int>::resize: "
         "Insufficient memory to resize array\n"},
        {"resizeWithPreserve", [](PSharray<unsigned int>& a) { return a.resizeWithPreserve(2); },
         "include\\PlinthSharray(#): Plinth::PSharray<unsigned int>::resizeWithPreserve: "
         "Insufficient memory to resize array\n"},
        {"too many", [](PSharray<unsigned int>& a) { return a.resizeWithPreserve(0x80000000u); },
         "include\\PlinthSharray(#): Plinth::PSharray<unsigned int>::resizeWithPreserve: "
         "Insufficient memory to resize array\n"},
    };
    // clang-format on
    for (const FailureCase& failureCase : cases)
    {
        SCOPED_TRACE(failureCase.name);
        PSharray<unsigned int> array;
        ASSERT_EQ(array.resize(1), PE_NO_ERROR);
        array[0] = 77;

        Plinth::PResult result = PE_NO_ERROR;
        EXPECT_EQ(ReportWhileAllocationsFail([&] { result = failureCase.operation(array); }),
                  failureCase.report);
        EXPECT_EQ(result, PE_OUT_OF_MEMORY);
        // A failed resize keeps the old count and element untouched.
        EXPECT_EQ(array.getCountWord(), 1u);
        EXPECT_EQ(array[0], 77u);
    }
}

TEST(PlinthSharray, SetDataInstallsStorageAndReleasesThePrevious)
{
    PSharray<Counted> array;
    Fill(array, 2);
    Counted::ResetTally();

    // The storage comes from AllocateAligned and is filled by placement new, so setData can take
    // it over and release it the way the array's own storage is released.
    auto* storage = static_cast<Counted*>(Plinth::AllocateAligned(3 * sizeof(Counted), 8));
    for (int i = 0; i < 3; ++i)
    {
        new (storage + i) Counted(10 + i);
    }
    array.setData(storage, 3);  // owned from here on
    EXPECT_EQ(Counted::GetTally().destroyed, 2);
    EXPECT_EQ(ValuesOf(array), (std::vector<int>{10, 11, 12}));

    // Passing the storage the array already holds must not release it or destroy its elements.
    array.setData(storage, 3);  // the same storage is kept
    EXPECT_EQ(Counted::GetTally().destroyed, 2);
}

}  // namespace
