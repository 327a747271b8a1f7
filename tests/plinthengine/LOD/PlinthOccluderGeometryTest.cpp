// Occluder geometry: the layout of an object's children, objects and instances
// loaded from asset files with their world matrices, and objects whose counts
// run past their block refused with 6.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "LOD/PlinthLODGroup.h"
#include "LOD/PlinthOccluderGeometry.h"
#include "ObjectModel/PlinthCluster.h"
#include "ObjectModel/PlinthClusterObjectIterator.h"
#include "ObjectModel/PlinthObjectModel.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "PlinthError.h"
#include "Scripting/PlinthClassDescriptorWrapper.h"
#include "Serialization/Internal/PlinthNamespacePacked.h"
#include "Serialization/PlinthUtilitySerialization.h"
#include "support/PrintCapture.h"
#include "support/TempFolder.h"
#include "support/assetfile/AssetFileWriter.h"
#include "support/assetfile/RuntimeLayout.h"

using namespace Plinth;
using namespace Plinth::POccluderGeometry;
using namespace PlinthTest::AssetFile;
namespace Format = PSerialization::PBinary::PInternal;

namespace
{

class OccluderGeometryTest : public testing::Test
{
protected:
    // Registers once per suite, in this order, everything that loading occluder asset files needs,
    // ending with the serialization and LOD modules.
    static void SetUpTestSuite()
    {
        RegisterObjectModelClasses();
        PClassDescriptorBase::initialize();
        PTypeRegistry::getInstance().registerBuiltInTypes();
        PTypeRegistry::getInstance().registerType(PBase::GetClassDescriptor());
        PWorldMatrix::GetClassDescriptor()->declare();
        RegisterScriptValueTypes();
        PSerialization::RegisterSerializationModule().initialize();
        PLOD::RegisterLODModule().initialize();
    }

    // Frees a cluster that a test left loaded; tests that destroy their own cluster set m_cluster
    // back to null so it is not destroyed twice.
    void TearDown() override
    {
        if (m_cluster != nullptr)
        {
            m_cluster->destroy(kClusterDestroyFree);
        }
    }

    PCluster* m_cluster = nullptr;
};

TEST_F(OccluderGeometryTest, ChildrenFollowTheHeaderInPlaneVertexEdgeOrder)
{
    struct Row
    {
        uint32_t planes, vertices, edges;
        uint64_t vertexOffset, edgeOffset, size;
    };
    // Worked sizes: the header takes 48 bytes, as the zero-plane row shows. 4 planes take 64 bytes
    // but 5 take 128, the room of 8 planes at 16 bytes each. Vertices take 16 bytes each (8 give
    // 128) and edges 4 each (12 give 48, 1 gives 4).
    const Row rows[] = {
        {5, 8, 12, 176, 304, 352},
        {0, 3, 1, 48, 96, 100},
        {4, 0, 0, 112, 112, 112},
    };
    for (const Row& row : rows)
    {
        POccluderGeometryObject object;
        object.m_planeCount = row.planes;
        object.m_vertexCount = row.vertices;
        object.m_edgeCount = row.edges;
        EXPECT_EQ(object.getVertexOffset(), row.vertexOffset);
        EXPECT_EQ(object.getEdgeOffset(), row.edgeOffset);
        EXPECT_EQ(object.getByteSize(), row.size);
    }
    // Counts from a file cannot wrap the size.
    POccluderGeometryObject huge;
    // Each count times its element size is already past 32 bits, so a size computed in 32 bits
    // would wrap and fail this comparison.
    huge.m_planeCount = 0xFFFFFFFF;
    huge.m_vertexCount = 0xFFFFFFFF;
    EXPECT_GT(huge.getByteSize(), uint64_t(0xFFFFFFFF));
}

TEST_F(OccluderGeometryTest, ANewInstanceSharesTheEmptyDefaultObject)
{
    alignas(POccluderGeometryInstance) uint8_t block[sizeof(POccluderGeometryInstance)];
    // The descriptor builds the instance in raw aligned storage, so its default values are what is
    // checked; the explicit destructor call below ends the object's life.
    ASSERT_TRUE(POccluderGeometryInstance::GetClassDescriptor()->construct(block));
    auto* instance = reinterpret_cast<POccluderGeometryInstance*>(block);
    ASSERT_NE(instance->m_occluder, nullptr);
    EXPECT_EQ(instance->m_occluder->m_planeCount, 0u);
    EXPECT_EQ(instance->m_occluder->m_vertexCount, 0u);
    EXPECT_EQ(instance->getLocalToWorldMatrix(), nullptr);
    instance->~POccluderGeometryInstance();
}

// One occluder of 5 planes, 8 vertices and 12 edges, and an instance placing
// it by a world matrix.
ClusterFile OccluderFile(ByteOrder order, uint32_t storedVertexCount)
{
    // The occluder class is marked with a packed header, and its one object is written as a raw
    // 352-byte block, the getByteSize for 5 planes, 8 vertices and 12 edges.
    ClusterFile file = NewFileOfRuntimeClasses({POccluderGeometryObject::GetClassDescriptor(),
                                                POccluderGeometryInstance::GetClassDescriptor(),
                                                PWorldMatrix::GetClassDescriptor()});
    file.byteOrder = order;
    file.findClass("POccluderGeometryObject")->flags |= Format::kPackedClassHeader;
    std::vector<uint8_t> bytes(352, 0);
    // The header's first three words are the plane, vertex and edge counts; the vertex count is a
    // parameter so a test can store one that runs past the block.
    const uint32_t counts[3] = {5, storedVertexCount, 12};
    std::memcpy(bytes.data(), counts, sizeof(counts));
    // Min bounds at byte 16 and max bounds at byte 32, each padded to four floats; the load test
    // reads -2 and 6 back from them.
    const float bounds[8] = {-1, -2, -3, 0, 4, 5, 6, 0};
    std::memcpy(bytes.data() + 16, bounds, sizeof(bounds));
    for (uint32_t v = 0; v < 8; ++v)
    {
        // Vertex v is (v, 2v, 3v, 1), so vertex 7 reads back with 21 as its third value.
        const float point[4] = {float(v), float(2 * v), float(3 * v), 1.0f};
        std::memcpy(bytes.data() + 176 + 16 * v, point, sizeof(point));
    }
    for (uint32_t e = 0; e < 48; ++e)
    {
        // Each edge byte holds its own index, so the last one, at 304 + 47, reads 47.
        bytes[304 + e] = uint8_t(e);
    }
    InstanceList& occluders = file.lists.emplace_back();
    occluders.className = "POccluderGeometryObject";
    occluders.count = 1;
    occluders.objects = bytes;
    // The planes' and vertices' floats, so that a big-endian file swaps
    // them one by one.
    occluders.children.push_back({"float", false, 48, 0, 2 * 16, {}});
    occluders.children.push_back({"float", false, 176, 0, 8 * 4, {}});
    // The edges are single bytes, so they need no swap in either byte order.
    occluders.children.push_back({"PUInt8", false, 304, 0, 48, {}});
    const uint32_t occluderList = uint32_t(file.lists.size() - 1);
    const uint32_t matrices = file.addList("PWorldMatrix", 1);
    const uint32_t instances = file.addList("POccluderGeometryInstance", 1);
    // Each fixup ties one instance member to object 0 of a list: m_occluder to the occluder and
    // m_localToWorldMatrix to the world matrix, which the load test expects as pointers after
    // fixing.
    file.lists[instances].pointerFixups = {
        {file.getMemberIndex("POccluderGeometryInstance", "m_occluder"), 0, 0, occluderList, 0, 0,
         Format::kNoUserFixup},
        {file.getMemberIndex("POccluderGeometryInstance", "m_localToWorldMatrix"), 0, 0, matrices,
         0, 0, Format::kNoUserFixup}};
    return file;
}

TEST_F(OccluderGeometryTest, OccludersLoadAndGiveTheirWorldMatrices)
{
    for (ByteOrder order : {ByteOrder::LITTLE, ByteOrder::BIG})
    {
        SCOPED_TRACE(order == ByteOrder::BIG ? "big" : "little");
        PlinthTest::TempFolder folder;
        const std::string path = folder.file("occluders.plinth");
        WriteClusterFile(OccluderFile(order, 8), path);
        ASSERT_EQ(PCluster::LoadAssetFile(&m_cluster, path.c_str()), PE_NO_ERROR)
            << PError::GetLastError();
        ASSERT_EQ(m_cluster->fixInstancesAfterLoading(), PE_NO_ERROR) << PError::GetLastError();
        PClusterObjectIterator objects(*m_cluster, POccluderGeometryObject::GetClassDescriptor());
        PClusterObjectIterator instances(*m_cluster,
                                         POccluderGeometryInstance::GetClassDescriptor());
        PClusterObjectIterator matrices(*m_cluster, PWorldMatrix::GetClassDescriptor());
        ASSERT_FALSE(objects.isDone());
        ASSERT_FALSE(instances.isDone());
        ASSERT_FALSE(matrices.isDone());
        auto* object = static_cast<POccluderGeometryObject*>(objects.getObject());
        auto* instance = static_cast<POccluderGeometryInstance*>(instances.getObject());
        EXPECT_EQ(object->m_planeCount, 5u);
        EXPECT_EQ(object->m_edgeCount, 12u);
        EXPECT_EQ(object->m_minBounds.getY(), -2.0f);
        EXPECT_EQ(object->m_maxBounds.getZ(), 6.0f);
        const float* vertex7 =
            reinterpret_cast<const float*>(reinterpret_cast<uint8_t*>(object) + 176 + 16 * 7);
        EXPECT_EQ(vertex7[2], 21.0f);
        EXPECT_EQ(reinterpret_cast<uint8_t*>(object)[304 + 47], 47);
        EXPECT_EQ(instance->m_occluder, object);
        EXPECT_EQ(instance->getLocalToWorldMatrix(),
                  static_cast<PWorldMatrix*>(matrices.getObject()));
        // Destroyed and nulled here, so the next pass loads into an empty pointer and TearDown
        // does not free it again.
        m_cluster->destroy(kClusterDestroyFree);
        m_cluster = nullptr;
    }
}

TEST_F(OccluderGeometryTest, AnOccluderWhoseCountsPassItsBlockIsRefused)
{
    PlinthTest::TempFolder folder;
    const std::string path = folder.file("occluders.plinth");
    // 0x01000000 vertices at 16 bytes each put the edges far past the 352-byte block.
    WriteClusterFile(OccluderFile(ByteOrder::LITTLE, 0x01000000), path);
    // Captures whatever the refusal prints.
    PlinthTest::PrintCapture capture;
    PResult result = PCluster::LoadAssetFile(&m_cluster, path.c_str());
    // The refusal may come from the load or from fixing the instances; either way the result must
    // be PE_CORRUPT_DATA.
    if (result == PE_NO_ERROR)
    {
        result = m_cluster->fixInstancesAfterLoading();
    }
    EXPECT_EQ(result, PE_CORRUPT_DATA);
}

}  // namespace
