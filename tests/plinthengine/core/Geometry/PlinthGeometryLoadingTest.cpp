// Vertex streams loaded from writer-made asset files: the render data type is
// stored by its name and resolved against the registry, from files written
// with this program's pointers and with 4-byte ones; a name the registry does
// not hold leaves the stream without a type.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Geometry/PlinthDataBlockBase.h"
#include "Geometry/PlinthRenderDataType.h"
#include "GeometryTestSupport.h"
#include "ObjectModel/PlinthCluster.h"
#include "ObjectModel/PlinthClusterObjectIterator.h"
#include "ObjectModel/PlinthObjectModel.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "PlinthError.h"
#include "Serialization/PlinthUtilitySerialization.h"
#include "support/PrintCapture.h"
#include "support/TempFolder.h"
#include "support/assetfile/AssetFileWriter.h"

using namespace Plinth;
using namespace Plinth::PGeometry;
using namespace PlinthTest::AssetFile;

namespace
{

class GeometryLoadingTest : public testing::Test
{
protected:
    // Runs once, before any test in the suite loads a file. It registers the classes, the built-in
    // types and PBase, then starts the serialization module that the loader uses.
    static void SetUpTestSuite()
    {
        RegisterObjectModelClasses();
        PClassDescriptorBase::initialize();
        PTypeRegistry::getInstance().registerBuiltInTypes();
        PTypeRegistry::getInstance().registerType(PBase::GetClassDescriptor());
        PSerialization::RegisterSerializationModule().initialize();
    }

    // A file of count streams, laid out for the pointer width, whose types
    // are the given names.
    static ClusterFile StreamFile(uint32_t pointerWidth, const std::vector<std::string>& types)
    {
        // The layout gives PVertexStream a 32-bit offset, a render-data-type pointer sized to
        // pointerWidth, and 8-bit type and set. Stream i gets offset 16*i, type FLOAT4 and set i,
        // so with two names stream 1 has offset 16 and set 1.
        ClusterFile file;
        AddStandardHeaderClasses(file);
        file.classes.push_back(LayoutBuilder("PVertexStream", pointerWidth, file.findClass("PBase"))
                                   .scalar("m_offset", "PUInt32")
                                   .pointer("m_renderDataType", "PRenderDataType", false)
                                   .scalar("m_type", "PUInt8")
                                   .scalar("m_streamSet", "PUInt8")
                                   .build());
        const uint32_t streams = file.addList("PVertexStream", uint32_t(types.size()));
        const uint32_t renderDataType = file.getMemberIndex("PVertexStream", "m_renderDataType");
        for (uint32_t i = 0; i < types.size(); ++i)
        {
            file.set(streams, i, "m_offset", uint32_t(16 * i));
            file.set(streams, i, "m_type", uint8_t(PTYPEID_FLOAT4));
            file.set(streams, i, "m_streamSet", uint8_t(i));
            // One user fixup is pushed per stream, in loop order, so stream i's type name sits at
            // index i of userFixups.
            file.userFixups.push_back({"PRenderDataType", false, NameData(types[i]), {}, {}});
            file.lists[streams].pointerFixups.push_back({renderDataType, i, 0, 0, 0, 0, i});
        }
        return file;
    }

    // Loads the file into m_cluster; the loader's result.
    PResult load(const ClusterFile& file)
    {
        // Each load writes the file afresh into a temporary folder before the cluster loader reads
        // it.
        PlinthTest::TempFolder folder;
        const std::string path = folder.file("streams.plinth");
        WriteClusterFile(file, path);
        return PCluster::LoadAssetFile(&m_cluster, path.c_str());
    }

    std::vector<PVertexStream*> loadedStreams() const
    {
        std::vector<PVertexStream*> streams;
        // Visits the cluster's PVertexStream objects. The tests index the result expecting the
        // streams in the order they were written.
        for (PClusterObjectIterator it(*m_cluster, PVertexStream::GetClassDescriptor());
             !it.isDone(); it.advance())
        {
            streams.push_back(PFromBase<PVertexStream>(it.getObject()));
        }
        return streams;
    }

    void TearDown() override
    {
        // This frees a cluster left loaded when an ASSERT ends a test early. Tests that finish
        // destroy it themselves and set it to null.
        if (m_cluster != nullptr)
        {
            m_cluster->destroy(kClusterDestroyFree);
        }
    }

    PlinthTest::GeometryModuleScope m_module;
    PCluster* m_cluster = nullptr;
};

TEST_F(GeometryLoadingTest, StreamsResolveTheirRenderDataTypesByName)
{
    // The file is written both with this program's pointer width and with 4-byte pointers; on a
    // build with 4-byte pointers both passes are the same.
    for (const uint32_t pointerWidth : {uint32_t(sizeof(void*)), 4u})
    {
        SCOPED_TRACE(pointerWidth);
        ASSERT_EQ(load(StreamFile(pointerWidth, {"ST", "InstanceTransform1"})), PE_NO_ERROR)
            << PError::GetLastError();
        const std::vector<PVertexStream*> streams = loadedStreams();
        ASSERT_EQ(streams.size(), 2u);
        EXPECT_EQ(streams[0]->m_renderDataType, PRenderDataType::GetBuiltIn(PRenderDataTypeId::ST));
        EXPECT_EQ(streams[1]->m_renderDataType,
                  PRenderDataType::GetBuiltIn(PRenderDataTypeId::InstanceTransform1));
        EXPECT_EQ(streams[1]->m_offset, 16u);
        EXPECT_EQ(streams[1]->m_type, PTYPEID_FLOAT4);
        EXPECT_EQ(streams[1]->m_streamSet, 1);
        // Destroying the cluster and clearing the pointer lets the next pass load into a fresh
        // cluster, and keeps TearDown from destroying it a second time.
        m_cluster->destroy(kClusterDestroyFree);
        m_cluster = nullptr;
    }
}

TEST_F(GeometryLoadingTest, AnUnknownRenderDataTypeLeavesTheStreamWithoutOne)
{
    // Defined but never registered, and a name in the wrong letter case: the
    // loader warns and the stream keeps no type.
    for (const char* name : {"VertexIndexWithRestart", "vertex"})
    {
        SCOPED_TRACE(name);
        PlinthTest::PrintCapture capture;
        ASSERT_EQ(load(StreamFile(sizeof(void*), {"Vertex", name})), PE_NO_ERROR)
            << PError::GetLastError();
        // Loading still succeeds; the only sign of the missing type is this warning.
        EXPECT_TRUE(capture.contains(PRINT_WARNING, "returned NULL pointer"));
        const std::vector<PVertexStream*> streams = loadedStreams();
        ASSERT_EQ(streams.size(), 2u);
        EXPECT_EQ(streams[0]->m_renderDataType,
                  PRenderDataType::GetBuiltIn(PRenderDataTypeId::Vertex));
        EXPECT_EQ(streams[1]->m_renderDataType, nullptr);
        m_cluster->destroy(kClusterDestroyFree);
        m_cluster = nullptr;
    }
}

}  // namespace
