// The kit's memory system on a caller's allocator, and reference counting.
#include <Scaleform/Kernel.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "FlashkitTestSupport.h"

namespace
{

using namespace Scaleform;

// A reference-counted object that adds one to the caller's counter when it is destroyed, so a test
// can see exactly when the last reference lets it go.
class Counted : public RefCountBase
{
public:
    explicit Counted(int* deleted) : m_deleted(deleted) {}
    ~Counted() override { ++*m_deleted; }

private:
    int* m_deleted;
};

TEST(FlashkitMemory, BlocksComeFromTheSystemsAllocatorAndGoBackToIt)
{
    FlashkitTest::CountingAllocator allocator;
    // With no System alive, allocation is expected to yield null rather than fall back to some
    // default heap.
    EXPECT_EQ(Memory::Alloc(16), nullptr) << "no system, no heap";
    void* kept = nullptr;
    {
        System system(MemoryHeap::HeapDesc{}, &allocator);
        ASSERT_TRUE(System::IsInitialized());
        FlashkitTest::CountingAllocator other;
        // A second System is made while the first is alive, and the checks below expect blocks to
        // still come from the first allocator and none from this one.
        System second(MemoryHeap::HeapDesc{}, &other);  // one system at a time
        void* block = Memory::Alloc(100);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(allocator.blocksOut, 1);
        EXPECT_EQ(other.blocksOut, 0);
        // Even a plain 100-byte request is expected to come back 16-byte aligned.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u) << "the heap's minimum";
        void* aligned = Memory::Alloc(10, 256);
        ASSERT_NE(aligned, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(aligned) % 256, 0u);
        Memory::Free(aligned);
        Memory::Free(block);
        // Freeing null must be accepted and must leave the allocator's count untouched.
        Memory::Free(nullptr);
        EXPECT_EQ(allocator.blocksOut, 0);
        // Allocated inside the scope and freed only after the system is gone, to show that a block
        // still finds its own allocator.
        kept = Memory::Alloc(8);
    }
    EXPECT_FALSE(System::IsInitialized());
    EXPECT_EQ(Memory::Alloc(16), nullptr);
    // A block that outlived its system still goes back to its allocator.
    Memory::Free(kept);
    EXPECT_EQ(allocator.blocksOut, 0);
}

TEST(FlashkitMemory, ReallocKeepsTheContentsOrTheOldBlock)
{
    FlashkitTest::CountingAllocator allocator;
    System system(MemoryHeap::HeapDesc{}, &allocator);
    auto* block = static_cast<unsigned char*>(Memory::Alloc(64));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 64; ++i)
    {
        block[i] = std::uint8_t(i);
    }
    auto* grown = static_cast<unsigned char*>(Memory::Realloc(block, 1000));
    ASSERT_NE(grown, nullptr);
    for (int i = 0; i < 64; ++i)
    {
        ASSERT_EQ(grown[i], i);
    }
    auto* shrunk = static_cast<unsigned char*>(Memory::Realloc(grown, 8));
    ASSERT_NE(shrunk, nullptr);
    EXPECT_EQ(shrunk[7], 7);

    // The allocator is set to fail, so the grow to 4096 below finds no memory; the old block must
    // survive it.
    allocator.failCount = 1;
    EXPECT_EQ(Memory::Realloc(shrunk, 4096), nullptr);
    EXPECT_EQ(shrunk[7], 7) << "a failed realloc leaves the old block";
    Memory::Free(shrunk);
    EXPECT_EQ(allocator.blocksOut, 0);
    // On a 64-bit size_t this asks for 2^64 - 9 bytes, which cannot fit once any heap bookkeeping
    // is added; the call is expected to fail instead of returning a small block.
    EXPECT_EQ(Memory::Alloc(~std::size_t(0) - 8), nullptr) << "sizes that overflow fail";
}

TEST(FlashkitRefCount, ObjectsGoWithTheirLastReference)
{
    FlashkitTest::CountingAllocator allocator;
    System system(MemoryHeap::HeapDesc{}, &allocator);
    int deleted = 0;
    {
        // Adopt takes over the reference from new without adding one, so the count starts at 1.
        Ptr<Counted> first = Ptr<Counted>::Adopt(new Counted(&deleted));
        ASSERT_TRUE(first);
        EXPECT_EQ(first->GetRefCount(), 1);
        Ptr<Counted> second = first;
        // The move leaves second empty and adds nothing, so first and third together hold a count
        // of 2.
        Ptr<Counted> third = std::move(second);
        EXPECT_FALSE(second);
        EXPECT_EQ(first->GetRefCount(), 2);
        // third still holds the object, so nothing is deleted until the scope ends and third lets
        // go.
        first.Clear();
        EXPECT_EQ(deleted, 0);
    }
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(allocator.blocksOut, 0);

    allocator.failCount = 1;
    // With the allocator failing, the test expects new to give null without throwing, and no
    // destructor to run on an object that was never built.
    EXPECT_EQ(new Counted(&deleted), nullptr) << "a failed allocation constructs nothing";
    EXPECT_EQ(deleted, 1);
}

}  // namespace
