// A mesh loaded from an asset file (its stream, vertex block, segment with
// indices and the mesh, their bytes in the file's GL platform data) drawn
// through the renderer on Mesa's software renderer with the tests' sprite
// effect: one instance where its world matrix puts it, and two copies of it
// drawn by one instanced draw whose per-instance data is a sprite
// collection's instance segment.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Geometry/PlinthDataBlockBase.h"
#include "Geometry/PlinthMesh.h"
#include "Geometry/PlinthMeshInstance.h"
#include "Geometry/PlinthRenderMeshInstance.h"
#include "ObjectModel/PlinthClusterObjectIterator.h"
#include "PlinthError.h"
#include "Serialization/Internal/PlinthFixupTables.h"
#include "SpriteTestScene.h"
#include "Vectormath/Vectormath.h"
#include "rendering/PlinthRenderCommand.h"
#include "support/ProgramsReady.h"
#include "support/TempFolder.h"
#include "support/TimeLimit.h"
#include "support/assetfile/AssetFileWriter.h"
#include "support/assetfile/RuntimeLayout.h"

using namespace Plinth;
using namespace Plinth::PGeometry;
using namespace PlinthTest::AssetFile;
using PlinthTest::SpriteTestScene;
using Vectormath::Scalar::Aos::Matrix4;
using Vectormath::Scalar::Aos::Vector4;

namespace
{

// The pixel value the scene's frame holds wherever nothing is drawn.
constexpr uint32_t kBackground = 0xFF102040u;
constexpr int kSize = 64;

// Indices of the four object lists, in the order QuadMeshFile adds them; the pointer fixups name
// their target lists by these.
enum QuadList : uint32_t
{
    STREAMS,
    VERTICES,
    SEGMENTS,
    MESHES,
};

// Writes a value's raw bytes at a byte offset into the list's object data; used for members of the
// index block that sits inside the segment, where file.set cannot name them.
template <typename T>
void Put(ClusterFile& file, uint32_t list, uint32_t offset, T value)
{
    std::memcpy(file.lists[list].objects.data() + offset, &value, sizeof(T));
}

// A missing member fails the test and gives offset 0, so the writes that follow still land inside
// the object data.
uint32_t OffsetOf(const PClassDescriptor* descriptor, const char* member)
{
    const PClassDataMember* found = descriptor->findDataMember(member);
    EXPECT_NE(found, nullptr) << member;
    return found != nullptr ? uint32_t(found->m_offset) : 0;
}

// Copies the values' raw bytes unchanged, in the order given.
template <typename T>
std::vector<uint8_t> Bytes(const std::vector<T>& values)
{
    std::vector<uint8_t> bytes(values.size() * sizeof(T));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// The sprite module's unit quad as a file: one strip of four corners from
// -0.5 to 0.5 with its four indices.
ClusterFile QuadMeshFile()
{
    PClassDescriptor* const segmentClass = PMeshSegment::GetClassDescriptor();
    PClassDescriptor* const indexClass = PIndexDataBlockGL::GetClassDescriptor();
    ClusterFile file = NewFileOfRuntimeClasses({PVertexStream::GetClassDescriptor(),
                                                PDataBlockGL::GetClassDescriptor(), segmentClass,
                                                PMesh::GetClassDescriptor()});
    // One object in each list, added in QuadList order so the indices in the enum match.
    for (const char* name : {"PVertexStream", "PDataBlockGL", "PMeshSegment", "PMesh"})
    {
        file.addList(name, 1);
    }
    // A FLOAT2 stream is two floats per vertex, which is where the vertex block's 8-byte stride
    // below comes from.
    file.set(STREAMS, 0, "m_type", uint8_t(PTYPEID_FLOAT2));
    file.set(STREAMS, 0, "m_streamSet", uint8_t(255));
    // The named user fixup supplies the "Vertex" render data type that the stream's
    // m_renderDataType fixup right after points at.
    file.userFixups.push_back({"PRenderDataType", false, NameData("Vertex"), {}, {}});
    file.lists[STREAMS].pointerFixups.push_back(
        {file.getMemberIndex("PVertexStream", "m_renderDataType"), 0, 0, 0, 0, 0, 0});

    // Four corners of 8 bytes each make the 32 bytes of data.
    file.set(VERTICES, 0, "m_stride", uint32_t(8));
    file.set(VERTICES, 0, "m_elementCount", uint32_t(4));
    file.set(VERTICES, 0, "m_dataSize", uint32_t(32));
    // The vertex block's m_streams points at the one stream, object 0 of the STREAMS list.
    file.lists[VERTICES].pointerFixups.push_back(
        {file.getMemberIndex("PDataBlockBase", "m_streams"), 0, 0, STREAMS, 0, 1,
         PSerialization::PBinary::PInternal::kNoUserFixup});

    file.set(SEGMENTS, 0, "m_primitiveType", uint32_t(PRIMITIVE_TRIANGLE_STRIP));
    const uint32_t indices = OffsetOf(segmentClass, "m_indexData");
    // The index block lies inside the segment, so each member's offset is the block's offset in
    // the segment plus the member's offset in the block.
    Put(file, SEGMENTS, indices + OffsetOf(indexClass, "m_elementCount"), uint32_t(4));
    Put(file, SEGMENTS, indices + OffsetOf(indexClass, "m_type"), uint8_t(PTYPEID_INDEX16));
    // Four 16-bit indices, 0 to 3: a maximum index of 3 and 4 times 2 bytes, 8, of data.
    Put(file, SEGMENTS, indices + OffsetOf(indexClass, "m_maximumIndex"), uint32_t(3));
    Put(file, SEGMENTS, indices + OffsetOf(indexClass, "m_dataSize"), uint32_t(8));
    // The segment points at the vertex block; the member is looked up on PMeshSegmentGL, not
    // PMeshSegment.
    file.lists[SEGMENTS].pointerFixups.push_back(
        {file.getMemberIndex("PMeshSegmentGL", "m_vertexData"), 0, 0, VERTICES, 0, 1,
         PSerialization::PBinary::PInternal::kNoUserFixup});
    file.lists[MESHES].pointerFixups.push_back({file.getMemberIndex("PMesh", "m_meshSegments"), 0,
                                                0, SEGMENTS, 0, 1,
                                                PSerialization::PBinary::PInternal::kNoUserFixup});

    // Corners in the order top-left, bottom-left, top-right, bottom-right, so the strip 0,1,2,3
    // makes two triangles covering the whole square.
    file.vertexData = Bytes<float>({-0.5f, 0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f, -0.5f});
    file.indexData = Bytes<uint16_t>({0, 1, 2, 3});
    return file;
}

TEST(LoadedMeshDrawGLTest, ALoadedMeshDrawsWithItsEffectAndWorldMatrixAndTwoInstancesAsOne)
{
    PlinthTest::RunWithTimeLimit(
        []
        {
            SpriteTestScene scene(kSize, kSize);
            ASSERT_TRUE(scene.isValid()) << scene.error();
            PlinthTest::TempFolder folder;
            const std::string path = folder.file("quad.plinth");
            WriteClusterFile(QuadMeshFile(), path);
            PCluster* cluster = nullptr;
            // Loading, then resolving asset references, then fixing the instances must run in this
            // order before the mesh can be used.
            ASSERT_EQ(PCluster::LoadAssetFile(&cluster, path.c_str()), PE_NO_ERROR)
                << PError::GetLastError();
            ASSERT_EQ(cluster->resolveAssetReferences(), PE_NO_ERROR);
            ASSERT_EQ(cluster->fixInstancesAfterLoading(), PE_NO_ERROR);
            PClusterObjectIterator it(*cluster, PMesh::GetClassDescriptor());
            ASSERT_FALSE(it.isDone());
            PMesh* mesh = PFromBase<PMesh>(it.getObject());
            ASSERT_EQ(mesh->m_meshSegments.getCount(), 1u);
            // After loading, the segment's vertex block holds its data.
            ASSERT_TRUE(mesh->m_meshSegments[0].m_vertexData[0].isAllocated());

            // The per-instance data: a sprite collection's records, here
            // the unit transform and the white picture, then a second copy
            // one and a half units to the right.
            PSprite::PSpriteCollection* copies = scene.makeCollection(2, false);
            ASSERT_NE(copies, nullptr) << scene.error();
            copies->map();
            const PlinthTest::SpritePicture white = SpriteTestScene::Picture(7);
            for (uint32_t i = 0; i < 2; ++i)
            {
                uint32_t id = 0;
                ASSERT_EQ(copies->addSprite(&id), PE_NO_ERROR);
                // The second copy sits 1.5 units to the right of the first.
                ASSERT_EQ(copies->setPosition(id, 1.5f * float(i), 0), PE_NO_ERROR);
                ASSERT_EQ(copies->setSpriteSize(id, 1, 1), PE_NO_ERROR);
                ASSERT_EQ(copies->setSpriteTextureOriginNormalized(id, white.u, white.v),
                          PE_NO_ERROR);
                ASSERT_EQ(copies->setSpriteTextureSizeNormalized(id, white.width, white.height),
                          PE_NO_ERROR);
            }

            // Units of 16 pixels, the first copy's centre at (20, 24).
            PWorldMatrix world;
            // A unit spans 32/64 of clip space, 16 of the 64 pixels; the offset -0.375, -0.25 maps
            // to (-0.375+1)*32 = 20 across and (-0.25+1)*32 = 24 up.
            world.setMatrix(PMatrix4(Matrix4(Vector4(32.0f / kSize, 0, 0, 0),
                                             Vector4(0, 32.0f / kSize, 0, 0), Vector4(0, 0, 1, 0),
                                             Vector4(40.0f / kSize - 1, 48.0f / kSize - 1, 0, 1))));
            // One material, the scene's sprite effect, for the mesh's single segment.
            PMaterialSet materials;
            ASSERT_EQ(materials.m_materials.resize(1), PE_NO_ERROR);
            materials.m_materials[0] = &scene.material();
            PRendering::PMeshInstance instance(mesh);
            instance.m_localToWorldMatrix = &world;
            instance.m_materialSet = &materials;
            // The collection's instance segment is passed as the per-instance data, so one draw
            // covers every sprite in the collection.
            const auto drawMesh = [&](PRendering::PRendererBase& renderer) {
                return RenderMeshInstance(renderer, &instance, nullptr, &copies->m_instanceSegment,
                                          0);
            };

            // The effect's programs may still be compiling when a frame is
            // played, on a loaded machine: frames are drawn until they are
            // made, and the frames looked at come after.
            ASSERT_EQ(copies->unmap(), PE_NO_ERROR);
            ASSERT_TRUE(PlinthTest::DrawUntilProgramsMade(
                [&]
                {
                    const PResult result = scene.recordFrame(drawMesh, nullptr);
                    scene.sync();
                    return result == PE_NO_ERROR;
                },
                scene.programBindings()));

            // The first pass removes the sprite with id 1, leaving one copy; the second adds a
            // sprite again at 1.5 units, making two.
            for (const uint32_t count : {1u, 2u})
            {
                SCOPED_TRACE(count);
                copies->map();
                if (count == 1)
                {
                    ASSERT_EQ(copies->removeSprite(1), PE_NO_ERROR);
                }
                else
                {
                    uint32_t id = 0;
                    ASSERT_EQ(copies->addSprite(&id), PE_NO_ERROR);
                    ASSERT_EQ(copies->setPosition(id, 1.5f, 0), PE_NO_ERROR);
                    ASSERT_EQ(copies->setSpriteSize(id, 1, 1), PE_NO_ERROR);
                    ASSERT_EQ(copies->setSpriteTextureOriginNormalized(id, white.u, white.v),
                              PE_NO_ERROR);
                    ASSERT_EQ(copies->setSpriteTextureSizeNormalized(id, white.width, white.height),
                              PE_NO_ERROR);
                }
                ASSERT_EQ(copies->unmap(), PE_NO_ERROR);
                std::vector<PRendering::PRenderCommand> draws;
                std::vector<uint32_t> frame;
                ASSERT_EQ(scene.recordFrame(
                              [&](PRendering::PRendererBase& renderer)
                              {
                                  // The command list's end before and after drawMesh brackets
                                  // exactly the commands drawMesh added.
                                  PRendering::PRenderCommand* first = renderer.m_endOfList;
                                  const PResult result = drawMesh(renderer);
                                  draws.assign(first, renderer.m_endOfList);
                                  return result;
                              },
                              &frame),
                          PE_NO_ERROR);
                scene.sync();
                ASSERT_EQ(draws.size(), 1u);
                EXPECT_EQ(draws[0].getID(), uint32_t(PRendering::RENDERCOMMAND_DRAW_INSTANCED));
                EXPECT_EQ(draws[0].getInstanceCount(), count);
                // The draw uses the loaded segment's own index block, not a copy of it.
                EXPECT_EQ(draws[0].getStateRecord().m_indexData,
                          &mesh->m_meshSegments[0].m_indexData);
                ASSERT_EQ(frame.size(), size_t(kSize) * kSize);
                // The frame is stored row by row, kSize pixels to a row, with y counted up.
                auto pixel = [&frame](int x, int y) { return frame[size_t(y) * kSize + x]; };
                // The first copy covers 12 to 28 across and 16 to 32 up.
                EXPECT_EQ(pixel(20, 24), SpriteTestScene::PictureColor(7));
                // Pixels above, left of and right of the first copy's 12 to 28, 16 to 32 square
                // must keep the background.
                EXPECT_EQ(pixel(20, 40), kBackground);
                EXPECT_EQ(pixel(6, 24), kBackground);
                EXPECT_EQ(pixel(32, 24), kBackground);
                // The second, 24 pixels to the right, only when drawn.
                EXPECT_EQ(pixel(44, 24),
                          count == 2 ? SpriteTestScene::PictureColor(7) : kBackground);
            }
            // The cluster is destroyed with kClusterDestroyFree once all drawing is done.
            cluster->destroy(kClusterDestroyFree);
        },
        PlinthTest::kProgramsReadyLimit + std::chrono::seconds(90));
}

}  // namespace
