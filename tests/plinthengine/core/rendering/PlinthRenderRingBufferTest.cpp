// The renderer's segmented rings and the preprocess ring of busy blocks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "rendering/PlinthPreprocessRingBuffer.h"
#include "rendering/PlinthRenderRingBuffer.h"
#include "support/PrintCapture.h"
#include "support/TimeLimit.h"

namespace
{

using Plinth::PRendering::PPreprocessRingBuffer;
using Plinth::PRendering::PPreprocessRingBufferBlock;
using Plinth::PRendering::PRenderRingBuffer;

TEST(RenderRingBuffer, AllocatesInOrderAndWrapsToTheStart)
{
    alignas(16) uint8_t memory[100];
    PRenderRingBuffer ring;
    // The ring covers 100 bytes with a segment size of 25. allocate moves the cursor forward, and
    // a request larger than what is left before the end starts again at the beginning.
    ring.initialize(memory, sizeof(memory), 25);
    EXPECT_EQ(ring.allocate(40), memory);
    EXPECT_EQ(ring.allocate(40), memory + 40);
    // 20 bytes are left; 30 wrap.
    EXPECT_EQ(ring.allocate(30), memory);
    EXPECT_EQ(ring.getCursor(), memory + 30);
    // Larger than the ring: none, cursor at the start.
    EXPECT_EQ(ring.allocate(101), nullptr);
    EXPECT_EQ(ring.getCursor(), memory);
    // clear drops the memory pointer and sets the segment size to 0.
    ring.clear();
    EXPECT_EQ(ring.getStart(), nullptr);
    EXPECT_EQ(ring.getSegmentSize(), 0u);
}

TEST(RenderRingBuffer, PlaceReportsWithoutMoving)
{
    alignas(16) uint8_t memory[100];
    PRenderRingBuffer ring;
    ring.initialize(memory, sizeof(memory), 25);
    uint8_t* at = nullptr;
    // place reports where a block would go and where it would end, without moving the cursor. 90 +
    // 10 ends exactly at 100 and fits. 90 + 11 would pass the end, so it goes to the start and
    // ends at 11. 101 bytes cannot fit anywhere: the position comes back null and the given
    // pointer is returned.
    EXPECT_EQ(ring.place(memory + 90, 10, &at), memory + 100);
    EXPECT_EQ(at, memory + 90);
    EXPECT_EQ(ring.place(memory + 90, 11, &at), memory + 11);
    EXPECT_EQ(at, memory);
    EXPECT_EQ(ring.place(memory, 101, &at), memory);
    EXPECT_EQ(at, nullptr);
    EXPECT_EQ(ring.getCursor(), memory);
}

TEST(RenderRingBuffer, SegmentsSkipTheRestAndRestartBeforeCrossingTheEnd)
{
    alignas(16) uint8_t memory[100];
    PRenderRingBuffer ring;
    // With 30-byte segments, each beginSegment starts at the previous limit and sets a new limit
    // 30 bytes further on: 0..30, then 30..60, then 60..90.
    ring.initialize(memory, sizeof(memory), 30);
    ring.beginSegment();
    EXPECT_EQ(ring.getCursor(), memory);
    EXPECT_EQ(ring.getLimitMark(), memory + 30);
    ring.allocate(5);
    ring.beginSegment();  // the unused 25 bytes are skipped
    EXPECT_EQ(ring.getCursor(), memory + 30);
    EXPECT_EQ(ring.getLimitMark(), memory + 60);
    ring.beginSegment();
    EXPECT_EQ(ring.getLimitMark(), memory + 90);
    // 90 + 30 would cross the end: the segment starts over at the start.
    ring.beginSegment();
    EXPECT_EQ(ring.getCursor(), memory);
    EXPECT_EQ(ring.getLimitMark(), memory + 30);
}

// A ring of 256 bytes over its own memory, emptied again after each test.
class PreprocessRingBufferTest : public testing::Test
{
protected:
    void SetUp() override { ring().initialize(m_memory, sizeof(m_memory)); }
    void TearDown() override
    {
        // The blocks are released before terminate because terminate waits for every block. A
        // block left busy would leave TearDown hanging.
        releaseAll();
        ring().terminate();
    }
    static PPreprocessRingBuffer& ring() { return PPreprocessRingBuffer::getInstance(); }
    uint8_t* at(uint32_t offset) { return m_memory + offset; }
    void releaseAll()
    {
        for (PPreprocessRingBufferBlock* block : m_blocks)
        {
            block->release();
        }
        m_blocks.clear();
    }
    // allocateBusy hands out a block still marked busy, and the fixture records it so TearDown can
    // release it. A null result is not recorded.
    PPreprocessRingBufferBlock* busy(uint32_t size)
    {
        PPreprocessRingBufferBlock* block = ring().allocateBusy(size);
        if (block != nullptr)
        {
            m_blocks.push_back(block);
        }
        return block;
    }

    // The buffer is 16-aligned, so the offsets given to at() match the addresses of the 16-aligned
    // blocks.
    alignas(16) uint8_t m_memory[256];
    std::vector<PPreprocessRingBufferBlock*> m_blocks;
};

TEST_F(PreprocessRingBufferTest, BlocksAreSixteenAlignedWithTheirHeader)
{
    PPreprocessRingBufferBlock* first = busy(1);
    PPreprocessRingBufferBlock* second = ring().allocate(17);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(first), at(0));
    EXPECT_EQ(first->m_busy.load(), 1u);
    EXPECT_EQ(first->m_size, 1u);
    // Each block is a 16-byte header plus its size rounded up to 16. The 1-byte block takes 0..32,
    // and the 17-byte block takes 32..80, which leaves the head at 80.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(second), at(32));
    EXPECT_EQ(second->m_busy.load(), 0u);
    EXPECT_EQ(first->m_next, second);
    EXPECT_EQ(ring().getLast(), second);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(ring().getHead()), at(80));
}

TEST_F(PreprocessRingBufferTest, RequestsTooLargeOrWithoutMemoryGiveNone)
{
    // 224 rounds to 224 + 16 = 240 < 256: fits; 225 rounds to 256: too large.
    EXPECT_EQ(ring().allocate(225), nullptr);
    // The largest uint32 size also gives no block.
    EXPECT_EQ(ring().allocate(0xFFFFFFFFu), nullptr);
    EXPECT_NE(ring().allocate(224), nullptr);
    // Without memory, nothing is handed out. The ring is initialised again so that TearDown's
    // terminate finds it set up.
    ring().terminate();
    EXPECT_EQ(ring().allocate(16), nullptr);
    ring().initialize(m_memory, sizeof(m_memory));
}

TEST_F(PreprocessRingBufferTest, ABlockThatDoesNotFitLeavesAFillerAndGoesToTheStart)
{
    // 16 + 144 = 160 bytes. The block is not busy, so it can be retired once the ring comes round.
    PPreprocessRingBufferBlock* first = ring().allocate(144);  // 0..160
    PPreprocessRingBufferBlock* second = busy(48);             // 160..224
    ASSERT_NE(second, nullptr);
    // 32 bytes are left before the end: a 48-byte block wraps.
    PPreprocessRingBufferBlock* third = busy(32);
    ASSERT_EQ(reinterpret_cast<uint8_t*>(third), at(0));
    auto* filler = reinterpret_cast<PPreprocessRingBufferBlock*>(at(224));
    EXPECT_EQ(second->m_next, filler);
    EXPECT_EQ(filler->m_next, reinterpret_cast<PPreprocessRingBufferBlock*>(at(0)));
    EXPECT_EQ(filler->m_size, 32u);
    EXPECT_EQ(filler->m_busy.load(), 0u);
    // The first block was retired on the way; the busy second is the oldest.
    (void)first;
    EXPECT_EQ(ring().getOldest(), second);
    // Once the blocks are released the filler is retired like any other.
    releaseAll();
    PPreprocessRingBufferBlock* oldest = second;
    // Walking from the oldest block up to the head retires the released blocks and the filler, so
    // the oldest pointer ends on the head.
    PPreprocessRingBuffer::retireFreeBlocks(ring().getHead(), &oldest);
    EXPECT_EQ(oldest, ring().getHead());
}

TEST_F(PreprocessRingBufferTest, ABlockReachingTheEndWrapsTheHead)
{
    ring().allocate(112);                           // 0..128, released at once
    // 16 + 112 = 128 bytes end exactly at 256. The block's next is then the start and the head
    // wraps to 0, with no filler.
    PPreprocessRingBufferBlock* block = busy(112);  // 128..256
    ASSERT_EQ(reinterpret_cast<uint8_t*>(block), at(128));
    EXPECT_EQ(block->m_next, reinterpret_cast<PPreprocessRingBufferBlock*>(at(0)));
    EXPECT_EQ(reinterpret_cast<uint8_t*>(ring().getHead()), at(0));
}

TEST_F(PreprocessRingBufferTest, AReleasedRingCyclesWithoutWaiting)
{
    PlinthTest::PrintCapture capture;
    for (int i = 0; i < 100; ++i)
    {
        // The sizes run from 0 to 89 bytes over 100 rounds, so the ring wraps several times. Each
        // block is released at once, so no allocation ever needs to wait or print.
        PPreprocessRingBufferBlock* block = ring().allocateBusy(static_cast<uint32_t>(i % 90));
        ASSERT_NE(block, nullptr);
        block->release();
    }
    EXPECT_TRUE(capture.text(Plinth::PRINT_INFORMATION).empty());
}

TEST_F(PreprocessRingBufferTest, AllocationWaitsForTheOldestBusyBlock)
{
    PlinthTest::RunWithTimeLimit(
        [&]
        {
            PPreprocessRingBufferBlock* held = busy(112);  // 0..128
            // The two busy blocks take 0..128 and 128..224 (16 + 80 = 96). A 16-byte request needs
            // 32 bytes, which ends exactly at 256 and wraps the head to 0, where the held block
            // still sits.
            busy(80);                                      // 128..224
            // Reaching the end while the oldest block is at the start waits.
            // The block is released once the allocation says it waits, not
            // after a set time: on a loaded machine the allocation could start
            // after such a release and never wait.
            std::atomic<bool> released{false};
            PlinthTest::PrintCapture capture;
            std::thread releaser(
                [&]
                {
                    // The releaser polls the captured prints every millisecond until the wait
                    // message shows up.
                    while (!capture.contains(Plinth::PRINT_INFORMATION,
                                             "Trying to make space in PPreprocessRingBuffer"))
                    {
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    }
                    // The flag is set before the release, so it is already true when the waiting
                    // allocation returns.
                    released = true;
                    held->release();
                });
            PPreprocessRingBufferBlock* block = ring().allocate(16);
            releaser.join();
            EXPECT_TRUE(released.load());
            ASSERT_NE(block, nullptr);
            EXPECT_TRUE(
                capture.contains(Plinth::PRINT_INFORMATION,
                                 "Trying to make space in PPreprocessRingBuffer, waiting on "
                                 "PPreprocessRingBufferBlock"));
        });
}

TEST_F(PreprocessRingBufferTest, TerminateWaitsForEveryBlock)
{
    PlinthTest::RunWithTimeLimit(
        [&]
        {
            PPreprocessRingBufferBlock* held = busy(16);
            std::thread releaser(
                [&]
                {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    held->release();
                });
            // terminate blocks until the other thread releases the held block, about 10 ms later.
            ring().terminate();
            releaser.join();
            // That block has already been released, so it is dropped from the list to keep
            // TearDown from releasing it a second time.
            m_blocks.clear();
            EXPECT_EQ(ring().getCapacity(), 0u);
            EXPECT_EQ(ring().getHead(), nullptr);
            // The ring is initialised again so that TearDown's terminate has a ring to shut down.
            ring().initialize(m_memory, sizeof(m_memory));
        });
}

}  // namespace
