// Assets shared between files: a file that publishes an asset and one that
// imports it load in either order, and the import resolves once both are in.
#include <gtest/gtest.h>

#include <string>

#include "LoaderTestClasses.h"
#include "ObjectModel/PlinthAssetReference.h"
#include "ObjectModel/PlinthCluster.h"
#include "PlinthError.h"
#include "support/PrintCapture.h"

using namespace Plinth;
using namespace PlinthTest::AssetFile;
using namespace LoaderTest;

namespace
{

class ClusterReaderAssets : public ::testing::Test
{
protected:
    void SetUp() override { PrepareLoaderTests(); }

    // The set's two post-load passes, as the framework runs them.
    static void FinishSet(std::initializer_list<PCluster*> clusters)
    {
        for (PCluster* cluster : clusters)
        {
            ASSERT_EQ(cluster->resolveAssetReferences(), PE_NO_ERROR) << PError::GetLastError();
        }
        for (PCluster* cluster : clusters)
        {
            ASSERT_EQ(cluster->fixInstancesAfterLoading(), PE_NO_ERROR);
        }
    }

    static LoadNode* NodeOf(PCluster& cluster, uint32_t index)
    {
        return static_cast<LoadNode*>(ObjectsOf(cluster, LoadNode::GetClassDescriptor()).at(index));
    }

    PlinthTest::PrintCapture m_print;
};

}  // namespace

TEST_F(ClusterReaderAssets, ImportResolvesWhicheverFileLoadsFirst)
{
    for (const bool publisherFirst : {true, false})
    {
        SCOPED_TRACE(publisherFirst ? "publisher first" : "importer first");
        Loaded publisher;
        Loaded importer;
        if (publisherFirst)
        {
            publisher = LoadFile(MakePublisherFile("Shared/Node", 77));
        }
        importer = LoadFile(MakeImporterFile("shared/NODE"));
        if (!publisherFirst)
        {
            publisher = LoadFile(MakePublisherFile("Shared/Node", 77));
        }
        ASSERT_EQ(publisher.result, PE_NO_ERROR) << PError::GetLastError();
        ASSERT_EQ(importer.result, PE_NO_ERROR) << PError::GetLastError();
        // Published while its file loaded; the pointers wait for the passes.
        const PAssetReference* reference = PAssetReference::findAsset("shared/node");
        ASSERT_NE(reference, nullptr);
        EXPECT_EQ(reference->m_owningCluster, publisher.cluster);
        EXPECT_EQ(reference->m_assetType, LoadNode::GetClassDescriptor());
        EXPECT_EQ(NodeOf(*importer.cluster, 0)->m_next, nullptr);

        FinishSet({publisher.cluster, importer.cluster});
        LoadNode* asset = NodeOf(*publisher.cluster, 0);
        EXPECT_EQ(asset->m_id, 77u);
        EXPECT_EQ(reference->m_asset, asset);
        EXPECT_EQ(NodeOf(*importer.cluster, 0)->m_next, asset);
        EXPECT_EQ(NodeOf(*importer.cluster, 1)->m_next, asset);
        EXPECT_EQ(NodeOf(*importer.cluster, 1)->m_id, 6u);
    }
    // The publisher's cluster took its reference with it.
    EXPECT_EQ(PAssetReference::findAsset("shared/node"), nullptr);
}

TEST_F(ClusterReaderAssets, ImportOfAnAssetNoFilePublishedFallsBack)
{
    Loaded importer = LoadFile(MakeImporterFile("nowhere"));
    ASSERT_EQ(importer.result, PE_NO_ERROR) << PError::GetLastError();
    FinishSet({importer.cluster});
    EXPECT_TRUE(m_print.contains(
        PRINT_INFORMATION, "Failed to find asset nowhere of type LoadNode, using fallback\n"));
    EXPECT_EQ(NodeOf(*importer.cluster, 0)->m_next,
              LoadNode::GetClassDescriptor()->getDefaultObject());
}

TEST_F(ClusterReaderAssets, SecondFileThatPublishesANameFailsToLoad)
{
    Loaded first = LoadFile(MakePublisherFile("twice", 1));
    ASSERT_EQ(first.result, PE_NO_ERROR);
    Loaded second = LoadFile(MakePublisherFile("TWICE", 2));
    EXPECT_EQ(second.result, PE_ALREADY_EXISTS);
    EXPECT_EQ(second.cluster, nullptr);
    EXPECT_NE(std::string(PError::GetLastError()).find("An asset called 'TWICE' already exists"),
              std::string::npos);
    // The first one is still the published one; once its cluster goes the
    // name is free again.
    EXPECT_EQ(PAssetReference::findAsset("twice")->m_owningCluster, first.cluster);

    // A file that fails midway through publishing: the reference before the
    // duplicate goes with its cluster, the one after it was never in the
    // registry, and destroying the cluster touches neither the registry nor
    // the references' unset links.
    Loaded midway = LoadFile(MakePublisherFile({"fresh", "Twice", "never"}, 3));
    EXPECT_EQ(midway.result, PE_ALREADY_EXISTS);
    EXPECT_EQ(PAssetReference::findAsset("fresh"), nullptr);
    EXPECT_EQ(PAssetReference::findAsset("never"), nullptr);
    first = Loaded();
    Loaded again = LoadFile(MakePublisherFile("TWICE", 2));
    EXPECT_EQ(again.result, PE_NO_ERROR);
}

TEST_F(ClusterReaderAssets, ImportPointersThatNameNoImportFail)
{
    // An index past the import list.
    ClusterFile file = MakeImporterFile("shared");
    file.userFixups[1].data = {0, 1};
    Loaded loaded = LoadFile(file);
    EXPECT_EQ(loaded.result, PE_NOT_FOUND);
    EXPECT_EQ(loaded.cluster, nullptr);

    // A file without an import list.
    file = MakeImporterFile("shared");
    file.lists.erase(file.lists.begin());
    file.lists[0].pointerFixups = {{file.getMemberIndex("LoadNode", "m_next"), 0, 0, 0, 0, 0, 1}};
    loaded = LoadFile(file);
    EXPECT_EQ(loaded.result, PE_INSUFFICIENT_INFORMATION);

    // A load that fails after a pointer began to wait for its import lets the
    // import's waiting slots go (the leak check holds us to it).
    file = MakeImporterFile("shared");
    file.lists[IMPORTER_NODES].pointerFixups[1].m_userFixup = 9;
    loaded = LoadFile(file);
    EXPECT_EQ(loaded.result, PE_CORRUPT_DATA);

    // An import of another class than its pointers hold.
    file = MakeImporterFile("shared");
    file.userFixups[0].data = NameData("LoadVec");
    loaded = LoadFile(file);
    EXPECT_EQ(loaded.result, PE_CORRUPT_DATA);
    EXPECT_NE(std::string(PError::GetLastError())
                  .find("Asset import 0 of class 'LoadVec' cannot fill a pointer to 'LoadNode'"),
              std::string::npos)
        << PError::GetLastError();

    // Two bytes are what an import's index takes.
    file = MakeImporterFile("shared");
    file.userFixups[1].data = {0};
    loaded = LoadFile(file);
    EXPECT_EQ(loaded.result, PE_INVALID_ARGUMENT);
}
