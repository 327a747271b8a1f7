// LOD groups and levels: construction defaults, enabling and disabling, the
// world matrix a group reports, the metric and blend registries, and groups
// and levels loaded from asset files, which whatever their metric, blend and
// thresholds show the renderer shader LOD level 0 and blend weight 1.0.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "Geometry/PlinthMesh.h"
#include "LOD/PlinthLODGroup.h"
#include "ObjectModel/PlinthCluster.h"
#include "ObjectModel/PlinthClusterObjectIterator.h"
#include "ObjectModel/PlinthInstanceList.h"
#include "ObjectModel/PlinthObjectModel.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "PlinthError.h"
#include "Serialization/PlinthUtilitySerialization.h"
#include "rendering/PlinthMeshInstance.h"
#include "support/PrintCapture.h"
#include "support/TempFolder.h"
#include "support/assetfile/AssetFileWriter.h"
#include "support/assetfile/RuntimeLayout.h"

using namespace Plinth;
using namespace Plinth::PLOD;
using namespace PlinthTest::AssetFile;
namespace Format = PSerialization::PBinary::PInternal;

namespace
{

class LODGroupTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        RegisterObjectModelClasses();
        PClassDescriptorBase::initialize();
        PTypeRegistry::getInstance().registerBuiltInTypes();
        PTypeRegistry::getInstance().registerType(PBase::GetClassDescriptor());
        PSerialization::RegisterSerializationModule().initialize();
        RegisterLODModule().initialize();
    }

    void TearDown() override
    {
        if (m_cluster != nullptr)
        {
            m_cluster->destroy(kClusterDestroyFree);
        }
    }

    PCluster* m_cluster = nullptr;
};

TEST_F(LODGroupTest, NewGroupsAndLevelsHoldTheirDefaults)
{
    const PLODGroup group;
    EXPECT_EQ(group.m_minBounds.getX(), FLT_MAX);
    EXPECT_EQ(group.m_maxBounds.getZ(), -FLT_MAX);
    EXPECT_EQ(group.m_blendRange, 1.0f);
    EXPECT_EQ(group.m_shaderLODLevelDistance, 1000.0f);
    EXPECT_EQ(group.m_currentShaderLODLevel, 0u);
    EXPECT_STREQ(group.m_lodMetricType->getName(), "DistanceToBoundBox");
    EXPECT_STREQ(group.m_lodBlendType->getName(), "Time");
    EXPECT_EQ(group.m_levels.getCount(), 0u);
    EXPECT_TRUE(group.m_isEnabled);
    ASSERT_EQ(group.m_viewStates.getCount(), 1u);
    EXPECT_EQ(group.m_viewStates[0].m_state, 0u);

    const PLODLevel level;
    EXPECT_EQ(level.m_lodGroup, nullptr);
    EXPECT_EQ(level.m_meshInstances.getCount(), 0u);
    EXPECT_EQ(level.m_minimumThreshold, 0.0f);
    EXPECT_EQ(level.m_maximumThreshold, 10000.0f);
    ASSERT_EQ(level.m_viewStates.getCount(), 1u);
    EXPECT_EQ(level.m_viewStates[0].m_blendWeight, 1.0f);
    EXPECT_EQ(level.m_viewStates[0].m_blendParameter, 0.0f);
    EXPECT_EQ(level.m_viewStates[0].m_state, 4u);
}

// Two levels: the first empty, the second with a null entry, an instance
// without world matrix, then one with a matrix; each instance has bounds.
struct GroupOfInstances
{
    GroupOfInstances()
    {
        for (uint32_t i = 0; i < 2; ++i)
        {
            instances[i].setBounds(&bounds[i]);
            bounds[i].m_meshInstance = &instances[i];
        }
        instances[1].m_localToWorldMatrix = &matrix;
        group.m_levels.resize(2);
        group.m_levels[1].m_meshInstances.resize(3);
        group.m_levels[1].m_meshInstances[0] = nullptr;
        group.m_levels[1].m_meshInstances[1] = &instances[0];
        group.m_levels[1].m_meshInstances[2] = &instances[1];
    }

    PGeometry::PMesh mesh;
    PRendering::PMeshInstance instances[2] = {PRendering::PMeshInstance(&mesh),
                                              PRendering::PMeshInstance(&mesh)};
    PRendering::PMeshInstanceBounds bounds[2];
    PWorldMatrix matrix;
    PLODGroup group;
};

TEST_F(LODGroupTest, DisablingDetachesAndEnablingResetsTheViewStates)
{
    GroupOfInstances g;
    g.group.m_levels[1].m_viewStates[0].m_state = 1;
    g.group.setIsEnabled(true);
    EXPECT_EQ(g.bounds[0].m_meshInstance, &g.instances[0]);
    EXPECT_EQ(g.group.m_levels[1].m_viewStates[0].m_state, 1u);

    g.group.setIsEnabled(false);
    EXPECT_FALSE(g.group.m_isEnabled);
    EXPECT_EQ(g.bounds[0].m_meshInstance, nullptr);
    EXPECT_EQ(g.bounds[1].m_meshInstance, nullptr);

    g.group.setIsEnabled(true);
    EXPECT_TRUE(g.group.m_isEnabled);
    // Not attached again; the view states marked for evaluation.
    EXPECT_EQ(g.bounds[1].m_meshInstance, nullptr);
    EXPECT_EQ(g.group.m_levels[1].m_viewStates[0].m_state, 4u);

    g.group.m_levels[1].setMeshInstancesAttached(true);
    EXPECT_EQ(g.bounds[1].m_meshInstance, &g.instances[1]);
}

TEST_F(LODGroupTest, TheWorldMatrixIsTheFirstMeshInstancesEvenWhenNull)
{
    GroupOfInstances g;
    // The first non-null instance has no matrix: null, though a later one has.
    EXPECT_EQ(g.group.getLocalToWorldMatrix(), nullptr);
    g.group.m_levels[1].m_meshInstances[1] = &g.instances[1];
    EXPECT_EQ(g.group.getLocalToWorldMatrix(), &g.matrix);
    EXPECT_EQ(PLODGroup().getLocalToWorldMatrix(), nullptr);
}

TEST_F(LODGroupTest, MetricAndBlendTypesHaveRegistriesOfTheirOwn)
{
    std::vector<std::string> metrics;
    PArray<void*> values;
    ASSERT_EQ(PLODMetricType::GetSemanticDescriptor()->listObjects(values), PE_NO_ERROR);
    for (void* value : values)
    {
        metrics.emplace_back(static_cast<PLODMetricType*>(value)->getName());
    }
    EXPECT_EQ(metrics,
              (std::vector<std::string>{"ScreenSize", "DistanceToBoundBox", "DistanceToNode"}));
    EXPECT_EQ(PNamedSemantic<PLODBlendType>::FindObject("Time"), GetBlendType(1));

    PLODMetricType again("ScreenSize");
    PlinthTest::PrintCapture capture;
    EXPECT_EQ(PNamedSemantic<PLODMetricType>::RegisterObject(&again), PE_ALREADY_EXISTS);
    PLODMetricType distance("Distance");
    EXPECT_EQ(PNamedSemantic<PLODMetricType>::RegisterObject(&distance), PE_NO_ERROR);
}

TEST_F(LODGroupTest, OneViewNeedsNoOverAllocation)
{
    PCluster cluster;
    PInstanceList* levels = cluster.allocateInstanceList(2, PLODLevel::GetClassDescriptor(), 0);
    PInstanceList* groups = cluster.allocateInstanceList(1, PLODGroup::GetClassDescriptor(), 0);
    ASSERT_NE(levels, nullptr);
    ASSERT_NE(groups, nullptr);
    new (levels->getSlot(0)) PLODLevel();
    new (levels->getSlot(1)) PLODLevel();
    new (groups->getSlot(0)) PLODGroup();
    EXPECT_EQ(levels->m_extraArea, nullptr);
    EXPECT_EQ(PLODLevel::FixInstancesAfterLoading(levels), PE_NO_ERROR);
    EXPECT_EQ(PLODGroup::FixInstancesAfterLoading(groups), PE_NO_ERROR);
    EXPECT_EQ(static_cast<PLODLevel*>(levels->getObject(1))->m_viewStates.getCount(), 1u);
}

TEST_F(LODGroupTest, LoadedGroupsShowLevelZeroAndFullWeightWhateverTheirMetric)
{
    struct Row
    {
        const char* metric;
        const char* blend;
        float minimum;
        float maximum;
        float blendRange;
    };
    const Row rows[] = {
        {"DistanceToNode", "Distance", 0.0f, 10.0f, 2.0f},
        {"DistanceToBoundBox", "Time", 10.0f, 50.0f, 0.5f},
        {"ScreenSize", "Distance", 0.25f, 1.0f, 0.0f},
        {"ScreenSize", "Time", 50.0f, 1e6f, 100.0f},
    };
    for (const Row& row : rows)
    {
        for (ByteOrder order : {ByteOrder::LITTLE, ByteOrder::BIG})
        {
            SCOPED_TRACE(row.metric);
            ClusterFile file = NewFileOfRuntimeClasses(
                {PLODGroup::GetClassDescriptor(), PLODLevel::GetClassDescriptor()});
            file.byteOrder = order;
            const uint32_t groups = file.addList("PLODGroup", 1);
            const uint32_t levels = file.addList("PLODLevel", 1);
            file.set(groups, 0, "m_blendRange", row.blendRange);
            file.set(levels, 0, "m_minimumThreshold", row.minimum);
            file.set(levels, 0, "m_maximumThreshold", row.maximum);
            file.userFixups.push_back({"PLODMetricType", false, NameData(row.metric), {}, {}});
            file.userFixups.push_back({"PLODBlendType", false, NameData(row.blend), {}, {}});
            file.lists[groups].pointerFixups = {
                {file.getMemberIndex("PLODGroup", "m_lodMetricType"), 0, 0, 0, 0, 0, 0},
                {file.getMemberIndex("PLODGroup", "m_lodBlendType"), 0, 0, 0, 0, 0, 1}};
            file.lists[levels].pointerFixups = {{file.getMemberIndex("PLODLevel", "m_lodGroup"), 0,
                                                 0, groups, 0, 0, Format::kNoUserFixup}};
            // The file describes the mesh-instance classes a level points at;
            // their render data types are no concern here, and their notes
            // are kept out of the output.
            PlinthTest::PrintCapture capture;
            PlinthTest::TempFolder folder;
            const std::string path = folder.file("lod.plinth");
            WriteClusterFile(file, path);
            ASSERT_EQ(PCluster::LoadAssetFile(&m_cluster, path.c_str()), PE_NO_ERROR)
                << PError::GetLastError();
            ASSERT_EQ(m_cluster->fixInstancesAfterLoading(), PE_NO_ERROR);

            PClusterObjectIterator groupIt(*m_cluster, PLODGroup::GetClassDescriptor());
            PClusterObjectIterator levelIt(*m_cluster, PLODLevel::GetClassDescriptor());
            ASSERT_FALSE(groupIt.isDone());
            ASSERT_FALSE(levelIt.isDone());
            auto* group = static_cast<PLODGroup*>(groupIt.getObject());
            auto* level = static_cast<PLODLevel*>(levelIt.getObject());
            EXPECT_STREQ(group->m_lodMetricType->getName(), row.metric);
            EXPECT_STREQ(group->m_lodBlendType->getName(), row.blend);
            EXPECT_EQ(group->m_blendRange, row.blendRange);
            EXPECT_EQ(level->m_lodGroup, group);
            EXPECT_EQ(level->m_maximumThreshold, row.maximum);
            // What the renderer's LOD readers see.
            EXPECT_EQ(level->m_lodGroup->m_currentShaderLODLevel, 0u);
            ASSERT_EQ(level->m_viewStates.getCount(), 1u);
            EXPECT_EQ(level->m_viewStates[0].m_blendWeight, 1.0f);
            EXPECT_EQ(level->m_viewStates[0].m_state, 4u);
            m_cluster->destroy(kClusterDestroyFree);
            m_cluster = nullptr;
        }
    }
}

}  // namespace
