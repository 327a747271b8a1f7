// Sprite collections on Mesa's software renderer: the unit quad, set-up, ids
// and slots through adds and removes, the mapped-state rules, the records
// streamed (sorted or not) into the instance ring, and the ring's busy rule
// against a slow stand-in render thread.
#define GL_GLEXT_PROTOTYPES
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "Geometry/PlinthMeshInstance.h"
#include "Geometry/PlinthRenderDataType.h"
#include "Geometry/PlinthUtilityGeometry.h"
#include "ObjectModel/PlinthCluster.h"
#include "PlinthError.h"
#include "rendering/PlinthEffectVariant.h"
#include "rendering/PlinthMaterial.h"
#include "rendering/PlinthParameterBuffer.h"
#include "rendering/PlinthRenderContextLock.h"
#include "rendering/PlinthResourceClasses.h"
#include "rendering/PlinthShaderCaptureRecords.h"
#include "rendering/PlinthTexture2D.h"
#include "rendering/gl/PlinthRenderInterfaceGL.h"
#include "sprite/PlinthSpriteCollection.h"
#include "sprite/PlinthUtilitySprite.h"
#include "support/GLTestContext.h"
#include "support/PrintCapture.h"
#include "support/TimeLimit.h"
#include "tests/plinthengine/core/Scripting/ScriptingTestSupport.h"

using namespace Plinth;
using namespace Plinth::PSprite;
using Plinth::PGeometry::PDataBlockGL;
using Plinth::PRendering::PRenderContextLock;
using Plinth::PRendering::PRenderInterfaceGL;

namespace
{

// For the whole suite, the set-up registers the geometry, resource and sprite modules once. For
// each test, it makes a GL context, takes the render-context lock, starts the GL render interface
// and builds the quad mesh. It also builds a material whose parameter buffer has a texture slot
// and a sampler slot.
class SpriteCollectionTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static PGeometry::PUtilityGeometry s_geometry;
        s_geometry.initialize();
        PRendering::DeclareResourceClasses();
        RegisterSpriteModule().initialize();
    }

    // The lock is taken before the render interface starts, and the quad is built only once the
    // interface is running.
    void SetUp() override
    {
        ASSERT_TRUE(m_gl.isValid()) << m_gl.error();
        m_guard = new PRenderContextLock;
        const PRendering::PWindowDescriptionGL window{m_gl.window(), m_gl.context()};
        ASSERT_EQ(PRenderInterfaceGL::getInstance().initialize(&window), PE_NO_ERROR);
        m_quad = RegisterSpriteModule().createQuadMesh();
        ASSERT_NE(m_quad, nullptr);
        // The material a collection writes its atlas and sampler into.
        auto& definitions = m_variant.m_tweakableShaderParameterDefinitions;
        // The two parameter names are the ones the collection looks up when it writes its atlas
        // and sampler into the material.
        ASSERT_EQ(definitions.resize(2), PE_NO_ERROR);
        definitions[0].m_name.set("TextureSampler");
        definitions[0].m_parameterType = PRendering::PARAMETER_TYPE_TEXTURE;
        definitions[1].m_name.set("LinearClampSampler");
        definitions[1].m_parameterType = PRendering::PARAMETER_TYPE_SAMPLER;
        uint32_t total = 0;
        // LayoutShaderParameters returns the total byte size of the two parameters. That size is
        // stored on the variant before PParameterBuffer::Create reads the variant.
        ASSERT_EQ(PRendering::LayoutShaderParameters(PRendering::kParameterBufferFixedSize,
                                                     definitions.getElements(), 2, &total, nullptr),
                  PE_NO_ERROR);
        m_variant.m_tweakableParameterBufferSize = uint16_t(total);
        m_material.m_parameterBuffer = PRendering::PParameterBuffer::Create(m_cluster, m_variant);
        ASSERT_NE(m_material.m_parameterBuffer, nullptr);
        // The atlas is 256 × 128 pixels, and the pixel-form setters divide by these sizes.
        m_atlas.m_width = 256;
        m_atlas.m_height = 128;
    }
    // Teardown undoes set-up in reverse order: the quad is released first, then the render
    // interface stops, then the lock is dropped.
    void TearDown() override
    {
        RegisterSpriteModule().releaseQuadMesh();
        PRenderInterfaceGL::getInstance().terminate();
        delete m_guard;
    }

    // A collection of the capacity in the test's cluster.
    PSpriteCollection& makeCollection(uint32_t capacity, bool sortByDepth = false)
    {
        // Each call creates one collection object in the test's cluster and initializes it with
        // the fixture's material, atlas and quad.
        auto* collection = PFromBase<PSpriteCollection>(
            m_cluster.create(1, PSpriteCollection::GetClassDescriptor()));
        EXPECT_NE(collection, nullptr);
        EXPECT_EQ(collection->initialize(&m_cluster, capacity, &m_material, &m_atlas, m_quad,
                                         sortByDepth),
                  PE_NO_ERROR);
        return *collection;
    }

    static PDataBlockGL& InstanceBlock(PSpriteCollection& collection)
    {
        // The first vertex block of the collection's instance segment carries the per-sprite
        // records.
        return collection.m_instanceSegment.m_vertexData[0];
    }

    // The records in a slot of the instance ring.
    static std::vector<PSpriteAttributes> ReadSlot(PDataBlockGL& block, uint32_t slot,
                                                   uint32_t count)
    {
        std::vector<PSpriteAttributes> records(count);
        // The slot's GL buffer is read back directly. Afterwards the render interface's recorded
        // vertex buffer is bound again, so the real GL binding matches what the interface
        // believes.
        glBindBuffer(GL_ARRAY_BUFFER, block.getGLBuffer(slot));
        glGetBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(count * sizeof(PSpriteAttributes)),
                           records.data());
        glBindBuffer(GL_ARRAY_BUFFER, PRenderInterfaceGL::getInstance().getBoundVertexBuffer());
        return records;
    }

    // Runs work under a time limit on a thread of its own, which takes the
    // GL context with the render-context lock meanwhile.
    void RunWithTimeLimit(const std::function<void()>& work)
    {
        // The lock is released so the worker thread can take the context, and taken again once the
        // work has finished.
        delete m_guard;
        m_guard = nullptr;
        PlinthTest::RunWithTimeLimit(work);
        m_guard = new PRenderContextLock;
    }

    // A 32 × 32 context is enough, because the tests read buffers back and never look at pixels.
    PlinthTest::GLTestContext m_gl{32, 32};
    PRenderContextLock* m_guard = nullptr;
    PGeometry::PMesh* m_quad = nullptr;
    PRendering::PTexture2D m_atlas;
    // The cluster's parameter buffer refers to the variant: it goes first.
    PRendering::PEffectVariant m_variant;
    PRendering::PMaterial m_material{&m_variant, nullptr};
    // Members are destroyed in reverse order, so the cluster is destroyed before the material and
    // the variant.
    PCluster m_cluster;
};

// The quad has four float2 vertices: a stride of 8 bytes is two 4-byte floats. Its 16-bit indices
// run 0 to 3.
TEST_F(SpriteCollectionTest, TheUnitQuadIsOneStripOfFourVertices)
{
    using namespace PGeometry;
    ASSERT_EQ(m_quad->m_meshSegments.getCount(), 1u);
    PMeshSegment& segment = m_quad->m_meshSegments[0];
    EXPECT_EQ(segment.m_primitiveType, PRIMITIVE_TRIANGLE_STRIP);
    ASSERT_EQ(segment.m_vertexData.getCount(), 1u);
    PDataBlockGL& vertices = segment.m_vertexData[0];
    EXPECT_EQ(vertices.m_stride, 8u);
    EXPECT_EQ(vertices.m_elementCount, 4u);
    ASSERT_EQ(vertices.m_streams.getCount(), 1u);
    EXPECT_EQ(vertices.m_streams[0].m_renderDataType,
              PRenderDataType::GetBuiltIn(PRenderDataTypeId::Vertex));
    EXPECT_EQ(vertices.m_streams[0].m_type, PTYPEID_FLOAT2);
    EXPECT_EQ(segment.m_indexData.m_elementCount, 4u);
    EXPECT_EQ(segment.m_indexData.m_type, PTYPEID_INDEX16);
    EXPECT_EQ(segment.m_indexData.m_maximumIndex, 3u);

    float positions[8] = {};
    glBindBuffer(GL_ARRAY_BUFFER, vertices.getGLBuffer(vertices.m_currentBufferIndex));
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, sizeof(positions), positions);
    // The strip order is (-0.5, 0.5), (-0.5, -0.5), (0.5, 0.5), (0.5, -0.5). Each run of three
    // vertices forms one of two triangles covering a unit square centred on the origin.
    const float expected[8] = {-0.5f, 0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f, -0.5f};
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(positions[i], expected[i]) << i;
    }
    uint16_t indices[4] = {};
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER,
                 segment.m_indexData.getGLBuffer(segment.m_indexData.m_currentBufferIndex));
    glGetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, sizeof(indices), indices);
    EXPECT_EQ(indices[0], 0);
    EXPECT_EQ(indices[3], 3);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    // The render interface is restarted while the quad still exists, and then the quad is built
    // again.
    PRenderInterfaceGL::getInstance().terminate();
    const PRendering::PWindowDescriptionGL window{m_gl.window(), m_gl.context()};
    ASSERT_EQ(PRenderInterfaceGL::getInstance().initialize(&window), PE_NO_ERROR);

    // A second build reuses the segment and the blocks.
    EXPECT_EQ(RegisterSpriteModule().createQuadMesh(), m_quad);
    EXPECT_EQ(&m_quad->m_meshSegments[0], &segment);
}

TEST_F(SpriteCollectionTest, InitializeLaysOutTheInstanceStreamAndTheQuadInstance)
{
    // With capacity 5, the instance block holds 5 records of 48 bytes, 240 bytes in all. A record
    // is three float4 transform streams at offsets 0, 16 and 32.
    PSpriteCollection& collection = makeCollection(5);
    EXPECT_EQ(collection.getMaxSpriteCount(), 5u);
    EXPECT_EQ(collection.getCurrentSpriteCount(), 0u);
    EXPECT_FALSE(collection.isMapped());
    PDataBlockGL& block = InstanceBlock(collection);
    EXPECT_EQ(block.m_stride, 48u);
    EXPECT_EQ(block.m_elementCount, 5u);
    EXPECT_EQ(block.m_dataSize, 240u);
    ASSERT_EQ(block.m_streams.getCount(), 3u);
    using PGeometry::PRenderDataType;
    using PGeometry::PRenderDataTypeId;
    const PRenderDataTypeId types[3] = {PRenderDataTypeId::InstanceTransform0,
                                        PRenderDataTypeId::InstanceTransform1,
                                        PRenderDataTypeId::InstanceTransform2};
    for (uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(block.m_streams[i].m_offset, 16 * i);
        EXPECT_EQ(block.m_streams[i].m_type, PTYPEID_FLOAT4);
        EXPECT_EQ(block.m_streams[i].m_streamSet, 255);
        EXPECT_EQ(block.m_streams[i].m_renderDataType, PRenderDataType::GetBuiltIn(types[i]));
    }
    ASSERT_NE(collection.m_quadMeshInstance, nullptr);
    EXPECT_EQ(collection.m_quadMeshInstance->m_mesh, m_quad);
    EXPECT_EQ(collection.m_quadMeshInstance->m_materialSet, &collection.m_quadMaterialSet);
    EXPECT_EQ(collection.m_quadMeshInstance->m_instanceSegment, &collection.m_instanceSegment);
    EXPECT_EQ(collection.m_quadMaterialSet.getMaterial(0), &m_material);
    EXPECT_TRUE(collection.m_samplerState.isBound());
    EXPECT_EQ(collection.m_samplerState.m_minFilter, 5);
    EXPECT_EQ(collection.m_samplerState.m_wrapS, 2);
    EXPECT_EQ(collection.m_samplerState.m_wrapR, 2);
    // Right after set-up, the last slot's reverse entry reads all ones and id 4's map entry is 5,
    // one past the capacity. Free ids thus chain through m_indexMap and end past the last id.
    EXPECT_EQ(collection.m_reverseIndexMap[4], 0xFFFFFFFFu);
    EXPECT_EQ(collection.m_indexMap[4], 5u);

    // Every one of these methods must be registered by name on the class descriptor.
    for (const char* method :
         {"setPosition", "setRotation", "setSpriteSize", "setDepth", "setSpriteTextureSize",
          "setSpriteTextureOrigin", "setSpriteTextureSizeNormalized",
          "setSpriteTextureOriginNormalized", "setSpriteAttributes", "getMaxSpriteCount",
          "getCurrentSpriteCount", "setBufferCount", "unmap", "map", "removeAllSprites",
          "removeSprite", "isInCollection", "addSprite"})
    {
        EXPECT_NE(PSpriteCollection::GetClassDescriptor()->findMethod(method), nullptr) << method;
    }

    // The material samples the atlas through the collection's sampler.
    const auto* texture = static_cast<const PRendering::PShaderParameterCaptureBufferTexture2D*>(
        m_material.m_parameterBuffer->getParameterPointerByName("TextureSampler"));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->m_parameterType, uint32_t(PRendering::PARAMETER_TYPE_TEXTURE));
    EXPECT_EQ(texture->m_texture, &m_atlas);
    EXPECT_EQ(texture->m_samplerState, &collection.m_samplerState);
    const auto* sampler = static_cast<const PRendering::PShaderParameterCaptureBufferSampler*>(
        m_material.m_parameterBuffer->getParameterPointerByName("LinearClampSampler"));
    ASSERT_NE(sampler, nullptr);
    EXPECT_EQ(sampler->m_parameterType, uint32_t(PRendering::PARAMETER_TYPE_SAMPLER));
    EXPECT_EQ(sampler->m_samplerState, &collection.m_samplerState);

    // Without a material, or one without "TextureSampler", there is no
    // texture parameter to set.
    PSpriteCollection bare;
    // With a null material, initialize fails before building the quad mesh instance.
    EXPECT_EQ(bare.initialize(&m_cluster, 2, nullptr, &m_atlas, m_quad, false), PE_UNKNOWN_ERROR);
    EXPECT_EQ(bare.m_quadMeshInstance, nullptr);
    // This material is built like the fixture's, but it never gets a parameter buffer.
    PRendering::PMaterial plain{&m_variant, nullptr};
    PSpriteCollection unsampled;
    EXPECT_EQ(unsampled.initialize(&m_cluster, 2, &plain, &m_atlas, m_quad, false),
              PE_UNKNOWN_ERROR);
}

TEST_F(SpriteCollectionTest, IdsAreHandedOutLastFreedFirstAndSlotsStayPacked)
{
    // On an empty collection, ids come out 0, 1, 2 in order, and each sprite's x position records
    // its id.
    PSpriteCollection& collection = makeCollection(3);
    collection.map();
    uint32_t ids[3];
    for (uint32_t i = 0; i < 3; ++i)
    {
        ASSERT_EQ(collection.addSprite(&ids[i]), PE_NO_ERROR);
        EXPECT_EQ(ids[i], i);
        ASSERT_EQ(collection.setPosition(ids[i], float(i), 0.0f), PE_NO_ERROR);
    }
    {
        PlinthTest::PrintCapture capture;
        uint32_t id = 99;
        // When the collection is full, addSprite fails, leaves the caller's id untouched and
        // prints an error.
        EXPECT_EQ(collection.addSprite(&id), PE_INVALID_ARGUMENT);
        EXPECT_EQ(id, 99u);
        EXPECT_TRUE(capture.contains(PRINT_ERROR,
                                     "The sprite collection is full. No new sprite can be added."));
    }

    // Removing id 0 moves id 2's record into slot 0, unchanged.
    ASSERT_EQ(collection.removeSprite(0), PE_NO_ERROR);
    PSpriteAttributes* record = nullptr;
    // getSpriteAttributes returns a pointer into m_spriteStorage at the id's current slot.
    ASSERT_EQ(collection.getSpriteAttributes(2, &record), PE_NO_ERROR);
    EXPECT_EQ(record, &collection.m_spriteStorage[0]);
    EXPECT_EQ(record->m_posX, 2.0f);
    EXPECT_FALSE(collection.isInCollection(0));
    EXPECT_TRUE(collection.isInCollection(2));

    // Removing id 1 (now in the last slot), then adding, gives 1 again with
    // the default record.
    ASSERT_EQ(collection.removeSprite(1), PE_NO_ERROR);
    uint32_t again = 0;
    ASSERT_EQ(collection.addSprite(&again), PE_NO_ERROR);
    EXPECT_EQ(again, 1u);
    ASSERT_EQ(collection.getSpriteAttributes(1, &record), PE_NO_ERROR);
    EXPECT_EQ(record, &collection.m_spriteStorage[1]);
    EXPECT_EQ(record->m_posX, 0.0f);
    EXPECT_EQ(record->m_spriteSizeX, 100.0f);
    EXPECT_EQ(record->m_depth, -10.0f);
    EXPECT_EQ(record->m_cosPhi, 1.0f);
    // Ids are reused last freed first. Id 0 was freed before id 1, so after 1 comes 0.
    ASSERT_EQ(collection.addSprite(&again), PE_NO_ERROR);
    EXPECT_EQ(again, 0u);
    // For every live id, the slot it maps to lies below the current count, and that slot maps back
    // to the same id.
    for (uint32_t id = 0; id < 3; ++id)
    {
        const uint32_t slot = collection.m_indexMap[id];
        ASSERT_LT(slot, collection.getCurrentSpriteCount());
        EXPECT_EQ(collection.m_reverseIndexMap[slot], id);
    }

    // removeAllSprites frees every id, and ids are handed out from 0 again.
    EXPECT_EQ(collection.removeAllSprites(), PE_NO_ERROR);
    EXPECT_EQ(collection.getCurrentSpriteCount(), 0u);
    for (uint32_t id = 0; id < 3; ++id)
    {
        EXPECT_FALSE(collection.isInCollection(id));
    }
    ASSERT_EQ(collection.addSprite(&again), PE_NO_ERROR);
    EXPECT_EQ(again, 0u);
    // The script form returns the new id as an integer, or -1 when the collection is full. A print
    // capture keeps that error off the output.
    EXPECT_EQ(collection.addSpriteForScript(), 1);
    EXPECT_EQ(collection.addSpriteForScript(), 2);
    PlinthTest::PrintCapture capture;
    EXPECT_EQ(collection.addSpriteForScript(), -1);
    collection.unmap();
}

TEST_F(SpriteCollectionTest, EditsNeedTheMappedStateAndALiveId)
{
    PSpriteCollection& collection = makeCollection(4);
    PlinthTest::PrintCapture capture;
    uint32_t id = 0;
    // While the collection is not mapped, adding and editing sprites both fail.
    EXPECT_EQ(collection.addSprite(&id), PE_INVALID_ARGUMENT);  // 5, not 9
    EXPECT_EQ(collection.setPosition(0, 1.0f, 1.0f), PE_UNKNOWN_ERROR);
    EXPECT_TRUE(capture.contains(
        PRINT_ERROR, "PSpriteCollection needs to be mapped before this function call."));

    ASSERT_EQ(collection.map(), PE_NO_ERROR);
    PSpriteAttributes* first = collection.m_sprites;
    // Mapping twice keeps the same record pointer: a mapped collection is not mapped again.
    ASSERT_EQ(collection.map(), PE_NO_ERROR);
    EXPECT_EQ(collection.m_sprites, first);
    ASSERT_EQ(collection.addSprite(&id), PE_NO_ERROR);

    // Ids from callers and scripts: a free id, one past the capacity and a
    // huge one are refused without touching the maps.
    for (const uint32_t bad : {1u, 3u, 4u, 0xFFFFFFFFu})
    {
        SCOPED_TRACE(bad);
        EXPECT_EQ(collection.setDepth(bad, 1.0f), PE_INVALID_ARGUMENT);
        EXPECT_EQ(collection.removeSprite(bad), PE_INVALID_ARGUMENT);
        EXPECT_FALSE(collection.isInCollection(bad));
    }
    EXPECT_TRUE(capture.contains(PRINT_ERROR, "Invalid sprite index used."));
    // The refused calls left the count at 1, so none of them removed anything.
    EXPECT_EQ(collection.getCurrentSpriteCount(), 1u);

    // Pixel forms divide by the atlas's size; rotation keeps the angle.
    ASSERT_EQ(collection.setSpriteTextureSize(id, 64, 32), PE_NO_ERROR);
    ASSERT_EQ(collection.setSpriteTextureOrigin(id, 128, 64), PE_NO_ERROR);
    ASSERT_EQ(collection.setRotation(id, 0.0f), PE_NO_ERROR);
    PSpriteAttributes* record = nullptr;
    ASSERT_EQ(collection.getSpriteAttributes(id, &record), PE_NO_ERROR);
    // The pixel forms divide by the atlas size: 64/256 = 0.25, 32/128 = 0.25, 128/256 = 0.5 and
    // 64/128 = 0.5.
    EXPECT_EQ(record->m_textureSizeX, 0.25f);
    EXPECT_EQ(record->m_textureSizeY, 0.25f);
    EXPECT_EQ(record->m_uOrigin, 0.5f);
    EXPECT_EQ(record->m_vOrigin, 0.5f);
    EXPECT_EQ(record->m_sinPhi, 0.0f);
    EXPECT_EQ(record->m_cosPhi, 1.0f);
    // setRotation stores the angle and its sine and cosine. The test compares the sine with
    // std::sin in double, narrowed to float.
    ASSERT_EQ(collection.setRotation(id, 1.5f), PE_NO_ERROR);
    EXPECT_EQ(record->m_phi, 1.5f);
    EXPECT_EQ(record->m_sinPhi, float(std::sin(1.5)));

    // Whole records are copied as given, angle terms included.
    PSpriteAttributes given;
    given.m_phi = 2.0f;
    given.m_sinPhi = 0.25f;
    given.m_cosPhi = 0.75f;
    // The values 0.25 and 0.75 are not the sine and cosine of 2.0. This shows that
    // setSpriteAttributes does not recompute them from m_phi.
    ASSERT_EQ(collection.setSpriteAttributes(id, given), PE_NO_ERROR);
    EXPECT_EQ(record->m_sinPhi, 0.25f);
    EXPECT_EQ(record->m_cosPhi, 0.75f);

    // The first unmap streams the records. A second unmap while unmapped does nothing, so the
    // current buffer index does not move.
    ASSERT_EQ(collection.unmap(), PE_NO_ERROR);
    const uint32_t current = InstanceBlock(collection).m_currentBufferIndex;
    EXPECT_EQ(collection.unmap(), PE_NO_ERROR);  // not mapped: nothing
    EXPECT_EQ(InstanceBlock(collection).m_currentBufferIndex, current);
    // The records outlive the mapping.
    EXPECT_EQ(collection.m_spriteStorage[0].m_sinPhi, 0.25f);
}

TEST_F(SpriteCollectionTest, AnIdRemovedAlreadyIsRefusedWhateverItsFreeListEntryHolds)
{
    // Ids 0 and 1 removed from {0, 1, 2, 3}: id 1's free-list entry is 0,
    // which is also the slot id 3 moved to. A second removal of id 1, or an
    // edit through it, must not reach id 3's record.
    PSpriteCollection& collection = makeCollection(4);
    collection.map();
    for (uint32_t i = 0; i < 4; ++i)
    {
        uint32_t id = 0;
        ASSERT_EQ(collection.addSprite(&id), PE_NO_ERROR);
        ASSERT_EQ(collection.setPosition(id, float(i), 0.0f), PE_NO_ERROR);
    }
    ASSERT_EQ(collection.removeSprite(0), PE_NO_ERROR);
    ASSERT_EQ(collection.removeSprite(1), PE_NO_ERROR);
    // Id 1's free-list entry holds 0, the id that was freed just before it.
    ASSERT_EQ(collection.m_indexMap[1], 0u);

    PlinthTest::PrintCapture capture;
    EXPECT_FALSE(collection.isInCollection(1));
    // A stale id is refused whether it is edited or removed. The count stays 2, and ids 2 and 3
    // keep their records and maps.
    EXPECT_EQ(collection.setPosition(1, 99.0f, 0.0f), PE_INVALID_ARGUMENT);
    EXPECT_EQ(collection.removeSprite(1), PE_INVALID_ARGUMENT);
    EXPECT_TRUE(capture.contains(PRINT_ERROR, "Invalid sprite index used."));
    EXPECT_EQ(collection.getCurrentSpriteCount(), 2u);
    for (const uint32_t live : {2u, 3u})
    {
        SCOPED_TRACE(live);
        ASSERT_TRUE(collection.isInCollection(live));
        PSpriteAttributes* record = nullptr;
        ASSERT_EQ(collection.getSpriteAttributes(live, &record), PE_NO_ERROR);
        EXPECT_EQ(record->m_posX, float(live));
        EXPECT_EQ(collection.m_reverseIndexMap[collection.m_indexMap[live]], live);
    }
    // The free list is intact: 1, 0, then full.
    uint32_t again = 0;
    ASSERT_EQ(collection.addSprite(&again), PE_NO_ERROR);
    EXPECT_EQ(again, 1u);
    ASSERT_EQ(collection.addSprite(&again), PE_NO_ERROR);
    EXPECT_EQ(again, 0u);
    EXPECT_EQ(collection.getCurrentSpriteCount(), 4u);
    collection.unmap();
}

TEST_F(SpriteCollectionTest, UnmapStreamsTheLiveRecordsSortedByDepthWhenAsked)
{
    // Both passes add depths 5, -3 and 0. The sorted pass must stream them in ascending order; the
    // other pass streams them in slot order.
    for (const bool sorted : {true, false})
    {
        SCOPED_TRACE(sorted);
        PSpriteCollection& collection = makeCollection(4, sorted);
        collection.map();
        const float depths[3] = {5.0f, -3.0f, 0.0f};
        for (float depth : depths)
        {
            uint32_t id = 0;
            ASSERT_EQ(collection.addSprite(&id), PE_NO_ERROR);
            ASSERT_EQ(collection.setDepth(id, depth), PE_NO_ERROR);
        }
        ASSERT_EQ(collection.unmap(), PE_NO_ERROR);
        PDataBlockGL& block = InstanceBlock(collection);
        // After unmap, the block's element count is the number of live sprites, 3, not the
        // capacity of 4.
        EXPECT_EQ(block.m_elementCount, 3u);
        const std::vector<PSpriteAttributes> streamed =
            ReadSlot(block, block.m_currentBufferIndex, 3);
        const float expected[2][3] = {{-3.0f, 0.0f, 5.0f}, {5.0f, -3.0f, 0.0f}};
        for (uint32_t i = 0; i < 3; ++i)
        {
            EXPECT_EQ(streamed[i].m_depth, expected[sorted ? 0 : 1][i]);
            // The master copy keeps its slots.
            EXPECT_EQ(collection.m_spriteStorage[i].m_depth, depths[i]);
        }

        // No sprites: a buffer still cycles and the instance count is 0.
        collection.map();
        collection.removeAllSprites();
        // setBufferCount(2) resets the current index to 0. The empty unmap then still moves it to
        // 1.
        ASSERT_EQ(collection.setBufferCount(2), PE_NO_ERROR);
        EXPECT_EQ(block.m_currentBufferIndex, 0u);
        ASSERT_EQ(collection.unmap(), PE_NO_ERROR);
        EXPECT_EQ(block.m_currentBufferIndex, 1u);
        EXPECT_EQ(block.m_elementCount, 0u);
        // This pass's GL buffers are freed before the next pass makes another collection.
        block.releaseBuffers();
    }
}

TEST_F(SpriteCollectionTest, ABufferARecordedDrawReadsIsNeverRewritten)
{
    PSpriteCollection& collection = makeCollection(2);
    uint32_t id = 0;
    collection.map();
    ASSERT_EQ(collection.addSprite(&id), PE_NO_ERROR);
    ASSERT_EQ(collection.setPosition(id, 1.0f, 1.0f), PE_NO_ERROR);
    ASSERT_EQ(collection.unmap(), PE_NO_ERROR);
    PDataBlockGL& block = InstanceBlock(collection);
    // A buffer's use count above zero marks it as read by a recorded draw. Here the only buffer is
    // marked before the main thread writes frame 2.
    EXPECT_EQ(block.m_buffers.getCount(), 1u);  // one buffer by default

    // A recorded draw reads frame 1's buffer; the stand-in render thread
    // plays it slowly. Writing frame 2 into the only buffer must wait.
    int32_t* useCount = block.bufferUseCount(block.m_currentBufferIndex);
    // The count is shared with another thread, so it is changed through atomic_ref.
    std::atomic_ref<int32_t>(*useCount).fetch_add(1);
    std::atomic<bool> played{false};
    RunWithTimeLimit(
        [&]
        {
            std::thread renderThread(
                [&]
                {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    played = true;
                    std::atomic_ref<int32_t>(*useCount).fetch_sub(1);
                });
            collection.map();
            collection.setPosition(id, 2.0f, 2.0f);
            const PResult result = collection.unmap();
            // The flag is read right after unmap returns. It is true only if unmap waited for the
            // render thread to lower the use count.
            const bool playedFirst = played;
            renderThread.join();
            EXPECT_EQ(result, PE_NO_ERROR);
            EXPECT_TRUE(playedFirst);
        });
    // Once unmap had waited, the only buffer holds frame 2's position, 2.0.
    EXPECT_EQ(ReadSlot(block, 0, 1)[0].m_posX, 2.0f);

    // With two buffers the main thread runs ahead into the other buffer and
    // leaves the one being drawn as it was.
    ASSERT_EQ(collection.setBufferCount(1), PE_NO_ERROR);
    EXPECT_EQ(block.m_buffers.getCount(), 1u);
    ASSERT_EQ(collection.setBufferCount(2), PE_NO_ERROR);
    collection.map();
    ASSERT_EQ(collection.unmap(), PE_NO_ERROR);  // frame in buffer 1
    const uint32_t drawn = block.m_currentBufferIndex;
    // The buffer holding the last frame is marked busy. The next unmap runs under the time limit,
    // so a wait on the busy buffer would show.
    std::atomic_ref<int32_t>(*block.bufferUseCount(drawn)).fetch_add(1);
    RunWithTimeLimit(
        [&]
        {
            collection.map();
            collection.setPosition(id, 3.0f, 3.0f);
            EXPECT_EQ(collection.unmap(), PE_NO_ERROR);
        });
    EXPECT_NE(block.m_currentBufferIndex, drawn);
    // The busy buffer still holds 2.0, while the newly current buffer holds 3.0.
    EXPECT_EQ(ReadSlot(block, drawn, 1)[0].m_posX, 2.0f);
    EXPECT_EQ(ReadSlot(block, block.m_currentBufferIndex, 1)[0].m_posX, 3.0f);
    // The busy mark is cleared before the buffers are released.
    std::atomic_ref<int32_t>(*block.bufferUseCount(drawn)).fetch_sub(1);
    block.releaseBuffers();
}

TEST_F(SpriteCollectionTest, ScriptsEditSpritesByIdAndLearnWhenTheCollectionIsFull)
{
    PSpriteCollection& collection = makeCollection(2);
    ScriptingTest::LuaState state;
    PClassDescriptor* descriptor = PSpriteCollection::GetClassDescriptor();
    // Each method's caller is bound as a global Lua function, and the collection is pushed as the
    // global "sprites".
    for (const char* method : {"map", "unmap", "addSprite", "setPosition", "isInCollection",
                               "getCurrentSpriteCount", "removeSprite"})
    {
        PCaller* caller = ScriptingTest::MethodCaller(descriptor, method);
        ASSERT_NE(caller, nullptr) << method;
        state.bind(method, caller);
    }
    PScripting::PushPlinthObject(state, PToBase(&collection), descriptor);
    lua_setglobal(state, "sprites");

    PlinthTest::PrintCapture capture;
    // run returns an empty string on success, with the eight results left on the stack in return
    // order, from -8 up to -1. Id 7 lies past the capacity of 2, so that setPosition returns
    // PE_INVALID_ARGUMENT. The successful setPosition and unmap both return 0.
    ASSERT_EQ(state.run("map(sprites)\n"
                        "local a = addSprite(sprites)\n"
                        "local b = addSprite(sprites)\n"
                        "local full = addSprite(sprites)\n"
                        "local moved = setPosition(sprites, b, 3.5, -2)\n"
                        "local bad = setPosition(sprites, 7, 1, 1)\n"
                        "return a, b, full, moved, bad, isInCollection(sprites, 1),\n"
                        "  getCurrentSpriteCount(sprites), unmap(sprites)",
                        8),
              "");
    EXPECT_EQ(lua_tointeger(state, -8), 0);
    EXPECT_EQ(lua_tointeger(state, -7), 1);
    EXPECT_EQ(lua_tointeger(state, -6), -1);
    EXPECT_EQ(lua_tointeger(state, -5), 0);
    EXPECT_EQ(lua_tointeger(state, -4), PE_INVALID_ARGUMENT);
    EXPECT_TRUE(lua_toboolean(state, -3));
    EXPECT_EQ(lua_tointeger(state, -2), 2);
    EXPECT_EQ(lua_tointeger(state, -1), 0);
    EXPECT_FALSE(collection.isMapped());
    // Id b is 1 and sits in slot 1, so slot 1 holds the position that the script set.
    EXPECT_EQ(collection.m_spriteStorage[1].m_posX, 3.5f);
    EXPECT_EQ(collection.m_spriteStorage[1].m_posY, -2.0f);
}

}  // namespace
