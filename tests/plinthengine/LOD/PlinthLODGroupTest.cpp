// LOD groups and levels: construction defaults, enabling and disabling, the
// world matrix a group reports, the metric and blend registries, and groups
// and levels loaded from asset files, which whatever their metric, blend and
// thresholds show the renderer shader LOD level 0 and blend weight 1.0.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "Geometry/PlinthMesh.h"
#include "Geometry/PlinthMeshInstance.h"
#include "LOD/PlinthLODGroup.h"
#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthCluster.h"
#include "ObjectModel/PlinthClusterObjectIterator.h"
#include "ObjectModel/PlinthInstanceList.h"
#include "ObjectModel/PlinthObjectModel.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "PlinthError.h"
#include "Serialization/PlinthUtilitySerialization.h"
#include "rendering/PlinthContextSwitch.h"
#include "rendering/PlinthEffect.h"
#include "rendering/PlinthSceneContext.h"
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
    // The LOD module is initialised once for the suite, which registers the metric and blend types
    // that group defaults and file fixups name.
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
        // Frees a cluster left behind when an assertion stopped a test before its own destroy.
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
    // A new group's bounds start as an empty box: minimum at FLT_MAX and maximum at -FLT_MAX.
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
    // A group starts with one view state at 0, and a level with one view state at 4 and full
    // weight.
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
    // Each bounds object points back to its instance, so the tests can see detaching as a null
    // m_meshInstance. Level 0 stays empty; level 1 holds a null entry, instance 0 without a
    // matrix, then instance 1 with one.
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
    // Enabling a group that is already enabled changes nothing: the bounds stay attached and the
    // view state keeps its 1.
    g.group.setIsEnabled(true);
    EXPECT_EQ(g.bounds[0].m_meshInstance, &g.instances[0]);
    EXPECT_EQ(g.group.m_levels[1].m_viewStates[0].m_state, 1u);

    // Disabling detaches every instance of every level, which is seen as both bounds losing their
    // instance.
    g.group.setIsEnabled(false);
    EXPECT_FALSE(g.group.m_isEnabled);
    EXPECT_EQ(g.bounds[0].m_meshInstance, nullptr);
    EXPECT_EQ(g.bounds[1].m_meshInstance, nullptr);

    g.group.setIsEnabled(true);
    EXPECT_TRUE(g.group.m_isEnabled);
    // Not attached again; the view states marked for evaluation.
    EXPECT_EQ(g.bounds[1].m_meshInstance, nullptr);
    EXPECT_EQ(g.group.m_levels[1].m_viewStates[0].m_state, 4u);

    // Attaching is a separate call on the level, and it restores the back pointers.
    g.group.m_levels[1].setMeshInstancesAttached(true);
    EXPECT_EQ(g.bounds[1].m_meshInstance, &g.instances[1]);
}

TEST_F(LODGroupTest, TheWorldMatrixIsTheFirstMeshInstancesEvenWhenNull)
{
    GroupOfInstances g;
    // The first non-null instance has no matrix: null, though a later one has.
    EXPECT_EQ(g.group.getLocalToWorldMatrix(), nullptr);
    // Putting instance 1 first makes its matrix the answer.
    g.group.m_levels[1].m_meshInstances[1] = &g.instances[1];
    EXPECT_EQ(g.group.getLocalToWorldMatrix(), &g.matrix);
    // A group without levels has no instance, so it has no matrix.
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
    // This listing shows the metric registry's order: ScreenSize first, DistanceToNode last.
    EXPECT_EQ(metrics,
              (std::vector<std::string>{"ScreenSize", "DistanceToBoundBox", "DistanceToNode"}));
    // Blend type 1 is the one named "Time".
    EXPECT_EQ(PNamedSemantic<PLODBlendType>::FindObject("Time"), GetBlendType(1));

    PLODMetricType again("ScreenSize");
    // Keeps the duplicate-name error print out of the test output.
    PlinthTest::PrintCapture capture;
    EXPECT_EQ(PNamedSemantic<PLODMetricType>::RegisterObject(&again), PE_ALREADY_EXISTS);
    PLODMetricType distance("Distance");
    // A new name is accepted in the metric registry.
    EXPECT_EQ(PNamedSemantic<PLODMetricType>::RegisterObject(&distance), PE_NO_ERROR);
}

TEST_F(LODGroupTest, OneViewNeedsNoOverAllocation)
{
    PCluster cluster;
    // The final 0 gives the lists no extra area, which a single view does not need.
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
    // Each level keeps its one view state when the view count is 1.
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
    // The rows mix metrics, blends, thresholds and blend ranges, including a zero blend range;
    // loading must give the same renderer-facing state for all of them.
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
            // addList returns the list's index, which the set calls and the fixups below use.
            const uint32_t groups = file.addList("PLODGroup", 1);
            const uint32_t levels = file.addList("PLODLevel", 1);
            file.set(groups, 0, "m_blendRange", row.blendRange);
            file.set(levels, 0, "m_minimumThreshold", row.minimum);
            file.set(levels, 0, "m_maximumThreshold", row.maximum);
            // The two user fixups become indices 0 and 1, which the group's pointer fixups pick
            // through their final field.
            file.userFixups.push_back({"PLODMetricType", false, NameData(row.metric), {}, {}});
            file.userFixups.push_back({"PLODBlendType", false, NameData(row.blend), {}, {}});
            file.lists[groups].pointerFixups = {
                {file.getMemberIndex("PLODGroup", "m_lodMetricType"), 0, 0, 0, 0, 0, 0},
                {file.getMemberIndex("PLODGroup", "m_lodBlendType"), 0, 0, 0, 0, 0, 1}};
            // The level's m_lodGroup points at object 0 of the group list inside the file, with
            // kNoUserFixup instead of a name.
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
            // The fixup tied the level to the group that was loaded.
            EXPECT_EQ(level->m_lodGroup, group);
            EXPECT_EQ(level->m_maximumThreshold, row.maximum);
            // What the renderer's LOD readers see.
            EXPECT_EQ(level->m_lodGroup->m_currentShaderLODLevel, 0u);
            ASSERT_EQ(level->m_viewStates.getCount(), 1u);
            EXPECT_EQ(level->m_viewStates[0].m_blendWeight, 1.0f);
            EXPECT_EQ(level->m_viewStates[0].m_state, 4u);
            // The cluster is freed inside the loop and the pointer cleared, so the next load and
            // TearDown never free it twice.
            m_cluster->destroy(kClusterDestroyFree);
            m_cluster = nullptr;
        }
    }
}

// Once the module has started, a mesh instance's m_lodLevel is reflected as
// a pointer to a level: a file that points it at a level loads, one that
// points it at another class's object is refused.
TEST_F(LODGroupTest, AMeshInstancesLevelMemberTakesOnlyALevel)
{
    PClassDescriptor* instanceClass = PRendering::PMeshInstance::GetClassDescriptor();
    // Declaring the class fills in its reflected members, so m_lodLevel can be looked up.
    instanceClass->declare();
    const PClassDataMember* member = instanceClass->findDataMember("m_lodLevel");
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member->m_type, PLODLevel::GetClassDescriptor());
    EXPECT_TRUE(member->isPointer());

    for (const bool toLevel : {true, false})
    {
        for (ByteOrder order : {ByteOrder::LITTLE, ByteOrder::BIG})
        {
            SCOPED_TRACE(toLevel ? "level" : "group");
            ClusterFile file = NewFileOfRuntimeClasses(
                {PLODGroup::GetClassDescriptor(), PLODLevel::GetClassDescriptor(), instanceClass});
            file.byteOrder = order;
            const uint32_t groups = file.addList("PLODGroup", 1);
            const uint32_t levels = file.addList("PLODLevel", 1);
            const uint32_t instances = file.addList("PMeshInstance", 1);
            file.userFixups.push_back({"PLODMetricType", false, NameData("ScreenSize"), {}, {}});
            file.userFixups.push_back({"PLODBlendType", false, NameData("Time"), {}, {}});
            file.lists[groups].pointerFixups = {
                {file.getMemberIndex("PLODGroup", "m_lodMetricType"), 0, 0, 0, 0, 0, 0},
                {file.getMemberIndex("PLODGroup", "m_lodBlendType"), 0, 0, 0, 0, 0, 1}};
            file.lists[levels].pointerFixups = {{file.getMemberIndex("PLODLevel", "m_lodGroup"), 0,
                                                 0, groups, 0, 0, Format::kNoUserFixup}};
            // The same file points m_lodLevel either at the level list or at the group list.
            file.lists[instances].pointerFixups = {
                {file.getMemberIndex("PMeshInstance", "m_lodLevel"), 0, 0,
                 toLevel ? levels : groups, 0, 0, Format::kNoUserFixup}};
            PlinthTest::PrintCapture capture;
            PlinthTest::TempFolder folder;
            const std::string path = folder.file("instance.plinth");
            WriteClusterFile(file, path);
            const PResult loaded = PCluster::LoadAssetFile(&m_cluster, path.c_str());
            // The file describes m_lodLevel as the program does.
            EXPECT_FALSE(capture.contains(PRINT_WARNING, "PMeshInstance::m_lodLevel"))
                << capture.all();
            if (!toLevel)
            {
                EXPECT_EQ(loaded, PE_CORRUPT_DATA);
                EXPECT_TRUE(capture.contains(PRINT_ERROR, "A pointer fixup to a 'PLODLevel'"))
                    << capture.all();
                // The refused load leaves no cluster, so there is nothing to iterate or free for
                // this row.
                ASSERT_EQ(m_cluster, nullptr);
                continue;
            }
            ASSERT_EQ(loaded, PE_NO_ERROR) << PError::GetLastError();
            PClusterObjectIterator levelIt(*m_cluster, PLODLevel::GetClassDescriptor());
            PClusterObjectIterator instanceIt(*m_cluster, instanceClass);
            ASSERT_FALSE(levelIt.isDone());
            ASSERT_FALSE(instanceIt.isDone());
            const auto* instance = static_cast<PRendering::PMeshInstance*>(instanceIt.getObject());
            // The fixup set the instance's m_lodLevel to the loaded level.
            EXPECT_EQ(instance->m_lodLevel, levelIt.getObject());
            m_cluster->destroy(kClusterDestroyFree);
            m_cluster = nullptr;
        }
    }
}

// With more than one view the loader reserves the states behind the lists,
// and each loaded level and group takes its own run of them.
TEST_F(LODGroupTest, LoadedLevelsAndGroupsTakeAStatePerViewFromTheOverAllocation)
{
    for (const uint32_t views : {2u, 5u})
    {
        for (ByteOrder order : {ByteOrder::LITTLE, ByteOrder::BIG})
        {
            SCOPED_TRACE(views);
            // The view count is set before loading, so the loader reserves a state for each view
            // and each object behind the lists.
            ASSERT_EQ(SetViewCount(views), PE_NO_ERROR);
            ClusterFile file = NewFileOfRuntimeClasses(
                {PLODGroup::GetClassDescriptor(), PLODLevel::GetClassDescriptor()});
            file.byteOrder = order;
            const uint32_t groups = file.addList("PLODGroup", 1);
            file.addList("PLODLevel", 3);
            file.userFixups.push_back({"PLODMetricType", false, NameData("ScreenSize"), {}, {}});
            file.userFixups.push_back({"PLODBlendType", false, NameData("Time"), {}, {}});
            file.lists[groups].pointerFixups = {
                {file.getMemberIndex("PLODGroup", "m_lodMetricType"), 0, 0, 0, 0, 0, 0},
                {file.getMemberIndex("PLODGroup", "m_lodBlendType"), 0, 0, 0, 0, 0, 1}};
            PlinthTest::PrintCapture capture;
            PlinthTest::TempFolder folder;
            const std::string path = folder.file("views.plinth");
            WriteClusterFile(file, path);
            ASSERT_EQ(PCluster::LoadAssetFile(&m_cluster, path.c_str()), PE_NO_ERROR)
                << PError::GetLastError();
            ASSERT_EQ(m_cluster->fixInstancesAfterLoading(), PE_NO_ERROR) << PError::GetLastError();

            PClusterObjectIterator levelIt(*m_cluster, PLODLevel::GetClassDescriptor());
            const PInstanceList* list = levelIt.getInstanceList();
            ASSERT_NE(list, nullptr);
            ASSERT_NE(list->m_extraArea, nullptr);
            const auto* first = reinterpret_cast<const PLODLevelViewState*>(list->m_extraArea);
            for (uint32_t i = 0; i < 3; ++i)
            {
                const auto* level = static_cast<const PLODLevel*>(list->getObject(i));
                ASSERT_EQ(level->m_viewStates.getCount(), views);
                // kArrayNotOwned marks the states as living in the list's extra area rather than
                // in memory the level owns.
                EXPECT_NE(level->m_viewStates.getCountWord() & kArrayNotOwned, 0u);
                // The states of level i start at i × views; with 5 views, level 2 starts at state
                // 10.
                EXPECT_EQ(&level->m_viewStates[0], first + i * views);
                for (const PLODLevelViewState& state : level->m_viewStates)
                {
                    EXPECT_EQ(state.m_blendWeight, 1.0f);
                    EXPECT_EQ(state.m_blendParameter, 0.0f);
                    EXPECT_EQ(state.m_state, 4u);
                }
            }
            PClusterObjectIterator groupIt(*m_cluster, PLODGroup::GetClassDescriptor());
            auto* group = static_cast<PLODGroup*>(groupIt.getObject());
            ASSERT_EQ(group->m_viewStates.getCount(), views);
            // A group's states, down to the last view, start at 0, and the first of them begins
            // the group list's extra area.
            EXPECT_EQ(group->m_viewStates[views - 1].m_state, 0u);
            EXPECT_EQ(reinterpret_cast<uint8_t*>(&group->m_viewStates[0]),
                      groupIt.getInstanceList()->m_extraArea);
            m_cluster->destroy(kClusterDestroyFree);
            m_cluster = nullptr;
        }
    }

    // A list that was given no room cannot take more views.
    PCluster cluster;
    // This list gets no extra area while the view count is still 5 from the loop.
    PInstanceList* levels = cluster.allocateInstanceList(1, PLODLevel::GetClassDescriptor(), 0);
    ASSERT_NE(levels, nullptr);
    new (levels->getSlot(0)) PLODLevel();
    {
        PlinthTest::PrintCapture capture;
        // With more than one view, a list without extra room cannot be fixed.
        EXPECT_EQ(PLODLevel::FixInstancesAfterLoading(levels), PE_INSUFFICIENT_INFORMATION);
        EXPECT_TRUE(capture.contains(PRINT_ERROR, "no overallocation has been performed"));
        // The view count must be at least 1 and at most kMaxViewCount.
        EXPECT_EQ(SetViewCount(0), PE_INVALID_ARGUMENT);
        EXPECT_EQ(SetViewCount(kMaxViewCount + 1), PE_INVALID_ARGUMENT);
    }
    ASSERT_EQ(SetViewCount(1), PE_NO_ERROR);
    // At one view, levels need no extra space per instance, so the same list is fixed without
    // error.
    EXPECT_EQ(PLODLevel::GetClassDescriptor()->m_extraInstanceSize, 0u);
    EXPECT_EQ(PLODLevel::FixInstancesAfterLoading(levels), PE_NO_ERROR);
    EXPECT_EQ(static_cast<PLODLevel*>(levels->getObject(0))->m_viewStates.getCount(), 1u);
}

// The module hands the renderer's LOD switches the level's group's shader
// LOD level and the level's blend weight in the current view.
TEST_F(LODGroupTest, TheRenderersLODSwitchesReadTheRealLevel)
{
    PRendering::PContextSwitch::RegisterBuiltInSwitches();
    PLODGroup group;
    PLODLevel level;
    PLODLevelViewState states[3] = {{1.0f, 0.0f, 4}, {0.25f, 0.0f, 4}, {0.0f, 0.0f, 4}};
    // The level's states are three external ones, one per view: weights 1.0, 0.25 and 0.0.
    ASSERT_EQ(level.m_viewStates.setToExternalArray(states, 3), PE_NO_ERROR);
    PRendering::PMeshInstance instance(nullptr);
    PRendering::PEffect effect;
    PRendering::PSceneContext scene;
    int dither = 0;
    scene.m_ditherNoiseTexture = reinterpret_cast<PRendering::PTexture2D*>(&dither);
    const auto evaluate = [&](const char* name)
    {
        // 0xDEAD is replaced by each switch's result, and the one-word cursor leaves room for just
        // that one word.
        uint32_t word = 0xDEADu;
        PRendering::PContextSwitchCursor cursor{&word, &word + 1};
        EXPECT_EQ(PRendering::PContextSwitch::FindObject(name)->evaluate(effect, &instance, &scene,
                                                                         cursor, nullptr, nullptr),
                  PE_NO_ERROR);
        return word;
    };
    struct Row
    {
        const char* what;
        bool hasLevel;
        bool hasGroup;
        uint32_t groupLevel;
        uint32_t supported;
        uint32_t view;
        uint32_t shaderLevel;
        uint32_t blend;
    };
    // Shader level: the group's 2 passes with 4 levels, 5 is clamped to 2 when the effect supports
    // 3, and it is 0 without a group, without levels or without a LOD level. Blend: view 1's
    // weight 0.25 gives 1; views 0 and 2 give 0, and so does view 3, which is past the three
    // states.
    const Row rows[] = {
        {"no LOD level", false, true, 2, 4, 1, 0, 0},
        {"a level without group", true, false, 2, 4, 1, 0, 1},
        {"the group's level", true, true, 2, 4, 0, 2, 0},
        {"clamped to the effect's levels", true, true, 5, 3, 1, 2, 1},
        {"an effect without levels", true, true, 2, 0, 2, 0, 0},
        {"a view past the level's states", true, true, 1, 4, 3, 1, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        instance.m_lodLevel = row.hasLevel ? &level : nullptr;
        level.m_lodGroup = row.hasGroup ? &group : nullptr;
        group.m_currentShaderLODLevel = row.groupLevel;
        effect.m_numSupportedShaderLODLevels = row.supported;
        scene.m_currentViewIndex = row.view;
        EXPECT_EQ(evaluate("SHADER_LOD_LEVEL"), row.shaderLevel);
        EXPECT_EQ(evaluate("LOD_BLEND"), row.blend);
    }
    // Points the states away from the local array before it goes out of scope.
    level.m_viewStates.setToExternalArray(nullptr, 0);
}

}  // namespace
