// Constant and structured buffers: their GL part's slot list and binding word
// through construction, copying and destruction.
#include <gtest/gtest.h>

#include "rendering/PlinthConstantBuffer.h"
#include "rendering/PlinthStructuredBuffer.h"

namespace
{

using namespace Plinth;
using namespace Plinth::PRendering;

// Fixture with no state; TYPED_TEST_SUITE runs each of its tests once for PConstantBuffer and once
// for PStructuredBuffer.
template <class Buffer>
class GPUBufferTest : public testing::Test
{
};

using BufferTypes = testing::Types<PConstantBuffer, PStructuredBuffer>;
TYPED_TEST_SUITE(GPUBufferTest, BufferTypes);

// A new buffer has one slot holding GL name 0 and binding 0; isBound is false with binding 0 and
// true once it is 5 in the copy test.
TYPED_TEST(GPUBufferTest, NewBufferHasOneEmptySlotAndIsUnbound)
{
    TypeParam buffer;
    EXPECT_EQ(buffer.m_bufferSlots.getCount(), 1u);
    EXPECT_EQ(buffer.m_bufferSlots[0].m_buffer, 0u);
    EXPECT_EQ(buffer.m_binding, 0u);
    EXPECT_FALSE(buffer.isBound());
    EXPECT_EQ(buffer.m_currentBufferIndex, 0u);
    EXPECT_EQ(buffer.m_lockState, 0);
}

TYPED_TEST(GPUBufferTest, CopyOwnsItsSlotsAndOutlivesItsSource)
{
    // On the heap so the source can be deleted while the copy lives on.
    TypeParam* source = new TypeParam;
    ASSERT_EQ(source->m_bufferSlots.resize(3), PE_NO_ERROR);
    source->m_bufferSlots[2].m_buffer = 7;
    source->m_binding = 5;

    TypeParam copy(*source);
    // Distinct element arrays: the copy owns its slots, so deleting the source leaves them
    // readable.
    EXPECT_NE(copy.m_bufferSlots.getElements(), source->m_bufferSlots.getElements());
    delete source;
    ASSERT_EQ(copy.m_bufferSlots.getCount(), 3u);
    EXPECT_EQ(copy.m_bufferSlots[2].m_buffer, 7u);
    // The binding of 5 was copied, and unbind clears it on the copy alone.
    EXPECT_TRUE(copy.isBound());
    EXPECT_EQ(copy.unbind(), PE_NO_ERROR);
    EXPECT_FALSE(copy.isBound());
}

// getBufferCount follows the slot count, but an empty slot list still counts as 1.
TEST(ConstantBufferTest, BufferCountIsTheSlotCountAndNeverBelowOne)
{
    PConstantBuffer buffer;
    EXPECT_EQ(buffer.m_size, 0u);
    EXPECT_EQ(buffer.getBufferCount(), 1u);
    ASSERT_EQ(buffer.m_bufferSlots.resize(3), PE_NO_ERROR);
    EXPECT_EQ(buffer.getBufferCount(), 3u);
    ASSERT_EQ(buffer.m_bufferSlots.resize(0), PE_NO_ERROR);
    EXPECT_EQ(buffer.getBufferCount(), 1u);
}

TEST(StructuredBufferTest, NewBufferHasNoElements)
{
    const PStructuredBuffer buffer;
    EXPECT_EQ(buffer.m_elementCount, 0u);
    EXPECT_EQ(buffer.m_elementSize, 0u);
    EXPECT_EQ(buffer.m_flags, 0u);
}

}  // namespace
