// GL data blocks on Mesa's software renderer: the ring of buffer slots, the
// wait for slots that recorded draws still read, release, the slot count,
// failed maps, shared buffers of loaded files, and the built full-screen mesh.
#define GL_GLEXT_PROTOTYPES
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Geometry/PlinthMesh.h"
#include "Geometry/PlinthRenderDataType.h"
#include "Geometry/gl/PlinthDataBlockGL.h"
#include "GeometryTestSupport.h"
#include "ObjectModel/PlinthCluster.h"
#include "PlinthError.h"
#include "rendering/PlinthRenderContextLock.h"
#include "rendering/gl/PlinthRenderInterfaceGL.h"
#include "support/GLTestContext.h"
#include "support/PrintCapture.h"
#include "support/TimeLimit.h"

using namespace Plinth;
using namespace Plinth::PGeometry;
using Plinth::PRendering::PRenderContextLock;
using Plinth::PRendering::PRenderInterfaceGL;

namespace
{

// The render interface attached to a test window, inside one guard for the
// whole test, with the geometry module started.
class DataBlockGLTest : public testing::Test
{
protected:
    // The lock is created before the render interface is initialized and kept until TearDown. If
    // the context is invalid, the assertion returns before the lock exists and leaves m_guard
    // null, and deleting a null pointer does nothing.
    void SetUp() override
    {
        ASSERT_TRUE(m_gl.isValid()) << m_gl.error();
        m_guard = new PRenderContextLock;
        const PRendering::PWindowDescriptionGL window{m_gl.window(), m_gl.context()};
        ASSERT_EQ(PRenderInterfaceGL::getInstance().initialize(&window), PE_NO_ERROR);
    }
    void TearDown() override
    {
        // Terminates the interface before the lock is deleted, the reverse of SetUp's order.
        PRenderInterfaceGL::getInstance().terminate();
        delete m_guard;
    }

    // The bytes GL holds in the buffer.
    template <class T>
    static std::vector<T> ReadBuffer(GLenum target, GLuint name, size_t count)
    {
        std::vector<T> values(count);
        glBindBuffer(target, name);
        glGetBufferSubData(target, 0, GLsizeiptr(count * sizeof(T)), values.data());
        // The render interface's binding cache must not be left believing
        // another buffer is bound.
        glBindBuffer(target, target == GL_ARRAY_BUFFER
                                 ? PRenderInterfaceGL::getInstance().getBoundVertexBuffer()
                                 : PRenderInterfaceGL::getInstance().getBoundIndexBuffer());
        return values;
    }

    // Runs work under a time limit on a thread of its own; the GL context
    // moves there with the render-context lock for the time being.
    void RunWithTimeLimit(const std::function<void()>& work)
    {
        // Drops the guard so the worker thread can take the context under its own lock. A fresh
        // guard is taken once the work has finished, so TearDown still finds one to delete.
        delete m_guard;
        m_guard = nullptr;
        PlinthTest::RunWithTimeLimit(work);
        m_guard = new PRenderContextLock;
    }

    // Writes one float into the block's next slot and makes it current.
    static void WriteVersion(PDataBlockGL& block, float value)
    {
        // ASSERT in this void helper only leaves the helper, so the calling test carries on after
        // a failed write. The lock state is MAPPED between map and unmap and back to IDLE after.
        PDataBlockMapping mapping;
        ASSERT_EQ(block.mapNextBuffer(&mapping), PE_NO_ERROR);
        ASSERT_EQ(block.m_lockState, DATABLOCK_LOCK_MAPPED);
        ASSERT_GE(mapping.m_size, sizeof(float));
        std::memcpy(mapping.m_data, &value, sizeof(value));
        ASSERT_EQ(block.unmapNextBuffer(&mapping), PE_NO_ERROR);
        ASSERT_EQ(block.m_lockState, DATABLOCK_LOCK_IDLE);
    }

    PlinthTest::GLTestContext m_gl{32, 32};
    PlinthTest::GeometryModuleScope m_module;
    PRenderContextLock* m_guard = nullptr;
};

TEST_F(DataBlockGLTest, TwoSlotRingWritesTheNextSlotAndMakesItCurrent)
{
    PDataBlockGL block;
    // Two slots form a ring: each write fills the slot after the current one and then makes it
    // current.
    ASSERT_EQ(block.setBufferCount(2), PE_NO_ERROR);
    block.setDataSize(sizeof(float));

    // The first map creates every slot's buffer, then maps slot 1.
    PDataBlockMapping mapping;
    ASSERT_EQ(block.mapNextBuffer(&mapping), PE_NO_ERROR);
    ASSERT_TRUE(block.isAllocated());
    const GLuint slot0 = block.getGLBuffer(0);
    const GLuint slot1 = block.getGLBuffer(1);
    EXPECT_NE(slot0, 0u);
    EXPECT_NE(slot1, 0u);
    EXPECT_NE(slot0, slot1);
    EXPECT_EQ(block.m_currentBufferIndex, 0u);
    const float first = 1.5f;
    std::memcpy(mapping.m_data, &first, sizeof(first));
    ASSERT_EQ(block.unmapNextBuffer(&mapping), PE_NO_ERROR);
    // Trace: current was 0, so the write went to slot 1 with 1.5, and slot 1 is now current. The
    // next write wraps round to slot 0 with 2.5 and makes 0 current again.
    EXPECT_EQ(block.m_currentBufferIndex, 1u);

    WriteVersion(block, 2.5f);
    EXPECT_EQ(block.m_currentBufferIndex, 0u);
    EXPECT_EQ(ReadBuffer<float>(GL_ARRAY_BUFFER, slot1, 1)[0], 1.5f);
    EXPECT_EQ(ReadBuffer<float>(GL_ARRAY_BUFFER, slot0, 1)[0], 2.5f);
    block.releaseBuffers();
}

TEST_F(DataBlockGLTest, WriterWaitsUntilRecordedDrawsOfItsSlotArePlayed)
{
    PDataBlockGL block;
    block.setDataSize(16);
    WriteVersion(block, 1.0f);
    EXPECT_EQ(block.m_currentBufferIndex, 0u);  // one slot: next is current

    // Two recorded draws read the only slot; a stand-in render thread plays
    // them a little later.
    int32_t* useCount = block.bufferUseCount(0);
    // Raises the use count to 2, as two recorded draws would. The map below may only go ahead once
    // both draws have been played and the count is back to 0.
    std::atomic_ref<int32_t>(*useCount).fetch_add(2);
    std::atomic<bool> played{false};
    RunWithTimeLimit(
        [&]
        {
            std::thread renderThread(
                [&]
                {
                    std::this_thread::sleep_for(std::chrono::milliseconds(30));
                    std::atomic_ref<int32_t>(*useCount).fetch_sub(1);
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    // played is stored before the last decrement, so a map that waited for the
                    // count to reach 0 sees it true, while one that returned early sees false.
                    played = true;
                    std::atomic_ref<int32_t>(*useCount).fetch_sub(1);
                });
            PDataBlockMapping mapping;
            // Blocks on the use count; RunWithTimeLimit turns a wait that never ends into a
            // failure instead of a hung test.
            const PResult result = block.mapNextBuffer(&mapping);
            const bool playedWhenMapped = played;
            renderThread.join();
            EXPECT_EQ(result, PE_NO_ERROR);
            EXPECT_TRUE(playedWhenMapped);
            block.unmapNextBuffer(&mapping);
        });
    block.releaseBuffers();
}

TEST_F(DataBlockGLTest, ReleaseAndSlotCountDeleteTheBuffersCopiesShare)
{
    PDataBlockGL block;
    block.setDataSize(8);
    WriteVersion(block, 3.0f);
    const GLuint name = block.getGLBuffer(0);
    ASSERT_TRUE(glIsBuffer(name));

    // Destroying a copy deletes nothing, and does not wait for draws that
    // were recorded on the original.
    std::atomic_ref<int32_t>(*block.bufferUseCount(0)).fetch_add(1);
    // The copy's destructor runs inside the time limit: had it waited on the use count of 1 set
    // above, the limit would expire.
    RunWithTimeLimit(
        [&]
        {
            PDataBlockGL copy(block);
            EXPECT_EQ(copy.getGLBuffer(0), name);
        });
    EXPECT_TRUE(glIsBuffer(name));
    // Returns the count to 0, so the deletes below find no draw still recorded on the slot.
    std::atomic_ref<int32_t>(*block.bufferUseCount(0)).fetch_sub(1);

    // The same slot count still deletes the buffers; the next write makes
    // fresh ones.
    ASSERT_EQ(block.setBufferCount(1), PE_NO_ERROR);
    EXPECT_FALSE(block.isAllocated());
    EXPECT_EQ(block.m_buffers.getCount(), 1u);
    EXPECT_EQ(block.m_buffers[0].m_glBuffer, 0u);
    EXPECT_FALSE(glIsBuffer(name));
    EXPECT_EQ(block.getGLBuffer(0), 0u);

    // A count of 0 returns no error yet leaves the one slot in place; 3 then grows the array to
    // three slots.
    ASSERT_EQ(block.setBufferCount(0), PE_NO_ERROR);
    EXPECT_EQ(block.m_buffers.getCount(), 1u);
    ASSERT_EQ(block.setBufferCount(3), PE_NO_ERROR);
    EXPECT_EQ(block.m_buffers.getCount(), 3u);

    // A changed size releases the buffers of the old size.
    block.m_currentBufferIndex = 0;
    WriteVersion(block, 4.0f);
    const GLuint newName = block.getGLBuffer(1);
    // 32 differs from the 8 bytes the buffers were made with, so they are released and slot 1's
    // name is no longer a GL buffer.
    block.setDataSize(32);
    EXPECT_FALSE(block.isAllocated());
    EXPECT_FALSE(glIsBuffer(newName));
}

TEST_F(DataBlockGLTest, FailedMapKeepsTheBlockAsItWas)
{
    PIndexDataBlockGL block;
    block.setDataSize(8);
    ASSERT_EQ(block.allocateBuffers(), PE_NO_ERROR);
    // A buffer that is mapped already cannot be mapped again.
    PDataBlockMapping first;
    ASSERT_EQ(block.map(0, &first), PE_NO_ERROR);
    PDataBlockMapping second;
    // With one slot, the next slot is slot 0 itself, which is already mapped. GL refuses the
    // second map, and the block reports PE_UNKNOWN_ERROR.
    EXPECT_EQ(block.mapNextBuffer(&second), PE_UNKNOWN_ERROR);
    EXPECT_EQ(block.m_lockState, DATABLOCK_LOCK_IDLE);
    EXPECT_EQ(block.m_currentBufferIndex, 0u);
    // Drains GL's error queue so the error raised by the refused map does not surface in a later
    // glGetError check.
    while (glGetError() != GL_NO_ERROR)
    {
    }
    block.unmap(0, &first);
    block.releaseBuffers();
}

TEST_F(DataBlockGLTest, IndexBlockGetsASlotBeforeAllocating)
{
    PIndexDataBlockGL block;
    // Resizing to 0 leaves the index block with no slots at all; getGLBuffer(0) then returns 0
    // instead of reading a slot that does not exist.
    ASSERT_EQ(block.m_buffers.resize(0), PE_NO_ERROR);
    EXPECT_EQ(block.getGLBuffer(0), 0u);
    block.m_elementCount = 4;
    block.m_type = PTYPEID_INDEX16;
    block.setDataSize(4 * sizeof(uint16_t));
    PDataBlockMapping mapping;
    // The map adds the one slot the block lacked, then creates and maps its buffer; 4 indices of 2
    // bytes give the 8-byte mapping checked below.
    ASSERT_EQ(block.mapNextBuffer(&mapping), PE_NO_ERROR);
    ASSERT_EQ(block.m_buffers.getCount(), 1u);
    const uint16_t indices[4] = {0, 1, 2, 3};
    ASSERT_EQ(mapping.m_size, sizeof(indices));
    std::memcpy(mapping.m_data, indices, sizeof(indices));
    ASSERT_EQ(block.unmapNextBuffer(&mapping), PE_NO_ERROR);
    EXPECT_EQ(ReadBuffer<uint16_t>(GL_ELEMENT_ARRAY_BUFFER, block.getGLBuffer(0), 4),
              (std::vector<uint16_t>{0, 1, 2, 3}));
    block.releaseBuffers();
}

TEST_F(DataBlockGLTest, LoadedBlocksTakeTheSharedBufferOnlyWhenTheyFitInIt)
{
    PDataBlockGL vertices;
    vertices.m_offsetInVertexBuffer = 64;
    vertices.m_dataSize = 36;
    // 64 + 36 = 100 ends exactly at the end of the 100-byte buffer, so the block is accepted and
    // reports 7 as slot 0's buffer.
    EXPECT_EQ(vertices.attachSharedBuffer(7, 100), PE_NO_ERROR);
    EXPECT_TRUE(vertices.isAllocated());
    EXPECT_EQ(vertices.getGLBuffer(0), 7u);

    PIndexDataBlockGL indices;
    // 0xFFFFFFF0 + 32 wraps to 16 in 32-bit arithmetic, which would fit in 1024 bytes. The
    // expected refusal shows the range test does not rest on that wrapped sum.
    indices.m_offsetInIndexBuffer = 0xFFFFFFF0u;
    indices.m_dataSize = 32;
    PlinthTest::PrintCapture capture;
    EXPECT_EQ(indices.attachSharedBuffer(8, 1024), PE_CORRUPT_DATA);
    EXPECT_NE(std::string(PError::GetLastError()).find("outside its 1024 byte buffer"),
              std::string::npos);
    EXPECT_FALSE(indices.isAllocated());
    EXPECT_EQ(indices.m_buffers[0].m_glBuffer, 0u);
}

TEST_F(DataBlockGLTest, LoadedIndicesMustLieInTheirBlocksRange)
{
    // The block's four indices sit between two that belong to no block.
    const uint16_t data[] = {9, 9, 0, 1, 2, 3, 9, 9};
    PRenderInterfaceGL& renderInterface = PRenderInterfaceGL::getInstance();
    const GLuint buffer = renderInterface.createIndexBuffer(sizeof(data));
    // The 16 bytes are written through a write-only map of the new buffer, which is unmapped
    // before any block reads it.
    std::memcpy(renderInterface.mapIndexBuffer(buffer, GL_WRITE_ONLY), data, sizeof(data));
    renderInterface.unmapIndexBuffer(buffer);
    struct Row
    {
        uint32_t minimum;
        uint32_t maximum;
        Plinth::PResult result;
    };
    const Row rows[] = {
        {0, 3, PE_NO_ERROR},
        {1, 3, Plinth::PE_CORRUPT_DATA},  // 0 is below the minimum
        {0, 2, Plinth::PE_CORRUPT_DATA},  // 3 is past the maximum
    };
    for (const Row& row : rows)
    {
        PIndexDataBlockGL indices;
        indices.m_type = Plinth::PTYPEID_INDEX16;
        // An offset of 4 bytes skips the first two 16-bit values, and 8 bytes cover four more. The
        // block's indices are therefore 0, 1, 2 and 3, and the 9s never count, so only the range 0
        // to 3 holds them all.
        indices.m_offsetInIndexBuffer = 4;
        indices.m_dataSize = 8;
        indices.m_minimumIndex = row.minimum;
        indices.m_maximumIndex = row.maximum;
        PlinthTest::PrintCapture capture;
        EXPECT_EQ(indices.attachSharedBuffer(buffer, sizeof(data)), row.result) << row.maximum;
        EXPECT_EQ(indices.isAllocated(), row.result == PE_NO_ERROR);
        EXPECT_EQ(capture.contains(Plinth::PRINT_ERROR, "lies outside its range"),
                  row.result != PE_NO_ERROR);
    }
    // The buffer made at the start is deleted directly with GL once every row has run.
    glDeleteBuffers(1, &buffer);
}

TEST_F(DataBlockGLTest, FullScreenMeshHoldsTheTriangleInItsOwnBuffers)
{
    PCluster cluster;
    PMesh* mesh = nullptr;
    ASSERT_EQ(CreateMeshSegmentArray(&cluster, &mesh), PE_NO_ERROR);
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->m_meshSegments.getCount(), 1u);
    PMeshSegment& segment = mesh->m_meshSegments[0];
    EXPECT_EQ(segment.m_primitiveType, PRIMITIVE_TRIANGLES);
    EXPECT_EQ(segment.m_materialIndex, 0u);
    EXPECT_EQ(segment.m_matrixIndex, -1);
    EXPECT_EQ(segment.m_indexData.m_elementCount, 0u);
    ASSERT_EQ(segment.m_vertexData.getCount(), 2u);

    struct Expected
    {
        uint32_t stride;
        uint32_t dataSize;
        PRenderDataTypeId type;
        uint8_t elementType;
        std::vector<float> values;
    };
    // One triangle with corners (-1,-1), (3,-1) and (-1,3) at z 1. Its long edge x + y = 2 passes
    // through (1,1), so it covers the whole -1 to 1 square. ST runs from 0 to 2 along the same
    // edges, which gives 0 to 1 across that square.
    const Expected expected[] = {
        {12, 36, PRenderDataTypeId::Vertex, PTYPEID_FLOAT3, {-1, -1, 1, 3, -1, 1, -1, 3, 1}},
        {8, 24, PRenderDataTypeId::ST, PTYPEID_FLOAT2, {0, 0, 2, 0, 0, 2}},
    };
    for (uint32_t i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        PDataBlockGL& block = segment.m_vertexData[i];
        // Strides follow from the element types: 3 floats are 12 bytes and 3 vertices 36 bytes; 2
        // floats are 8 bytes and 3 vertices 24 bytes.
        EXPECT_EQ(block.m_stride, expected[i].stride);
        EXPECT_EQ(block.m_elementCount, 3u);
        EXPECT_EQ(block.m_dataSize, expected[i].dataSize);
        ASSERT_EQ(block.m_streams.getCount(), 1u);
        EXPECT_EQ(block.m_streams[0].m_offset, 0u);
        EXPECT_EQ(block.m_streams[0].m_renderDataType,
                  PRenderDataType::GetBuiltIn(expected[i].type));
        EXPECT_EQ(block.m_streams[0].m_type, expected[i].elementType);
        EXPECT_EQ(block.m_streams[0].m_streamSet, 255);
        // The blocks come with their GL buffers already filled, one slot each, so their contents
        // can be read straight back.
        ASSERT_TRUE(block.isAllocated());
        ASSERT_EQ(block.m_buffers.getCount(), 1u);
        EXPECT_EQ(
            ReadBuffer<float>(GL_ARRAY_BUFFER, block.getGLBuffer(0), expected[i].values.size()),
            expected[i].values);
        // Each block's buffers are released while the render interface is still initialized.
        block.releaseBuffers();
    }
}

}  // namespace
