// The application's reflection (the classes the pre-engine hook declares and
// the members scripts call) and the fix-up of clusters loaded as a set.
#include <gtest/gtest.h>

#include <lua5.2/lua.hpp>

#include "InputTestPlatform.h"
#include "ObjectModel/PlinthAssetReference.h"
#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthCluster.h"
#include "ObjectModel/PlinthObjectModel.h"
#include "ObjectModel/PlinthScriptObject.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "Scripting/PlinthCaller.h"
#include "framework/PlinthFrameworkApplication.h"
#include "framework/PlinthFrameworkApplicationViewport.h"
#include "support/PrintCapture.h"

namespace
{

using namespace Plinth;
using namespace Plinth::PFramework;

// Lets the test set the clock and the frame count the scripts read.
class ReflectedApplication : public PApplication
{
public:
    void setClock(double elapsed, double step, uint32_t frames)
    {
        m_elapsedTime = elapsed;
        m_timeStep = step;
        m_frameCount = frames;
    }
};

class ApplicationClassTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterObjectModelClasses();
        PClassDescriptorBase::initialize();
        ASSERT_EQ(m_application.prePlinthInit(), PE_NO_ERROR);
        luaL_newmetatable(m_state, "PlinthObject");
        lua_settop(m_state, 0);
    }
    void TearDown() override { lua_close(m_state); }

    // Calls the member with its target and arguments already pushed; the
    // stack then holds the result alone.
    void call(const PClassCallableMember* member)
    {
        ASSERT_NE(member, nullptr);
        ASSERT_NE(member->m_caller, nullptr);
        ASSERT_EQ(member->m_caller->call(m_state), 1);
        ASSERT_EQ(lua_gettop(m_state), 1);
    }
    void pushApplication()
    {
        lua_settop(m_state, 0);
        PScripting::PushPlinthObject(m_state, PToBase(&m_application),
                                     PApplication::GetClassDescriptor());
    }

    PlinthTest::PrintCapture m_print;
    ReflectedApplication m_application;
    lua_State* m_state = luaL_newstate();
};

TEST_F(ApplicationClassTest, PrePlinthInitDeclaresTheFrameworkClasses)
{
    PClassDescriptor* application = PApplication::GetClassDescriptor();
    EXPECT_TRUE(application->isDeclared());
    EXPECT_TRUE(application->isAbstract());
    EXPECT_EQ(application->m_alignment, 16u);
    EXPECT_TRUE(PApplicationViewport::GetClassDescriptor()->isDeclared());
    PTypeRegistry& registry = PTypeRegistry::getInstance();
    for (const char* name : {"PApplication", "PApplicationViewport", "PInputMapper", "PInputAction",
                             "PInputSourceKey"})
    {
        EXPECT_NE(registry.find(name), nullptr) << name;
    }
}

TEST_F(ApplicationClassTest, ScriptsReadTheFrameAndTheInputActions)
{
    PClassDescriptor* descriptor = PApplication::GetClassDescriptor();
    m_application.setClock(12.5, 0.25, 42);

    lua_settop(m_state, 0);
    call(descriptor->findFunction("GetApplicationForScript"));
    const auto* object = PScripting::CheckPlinthObject(m_state, 1);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->m_object, PToBase(&m_application));

    // The frame's time step, not the time since the run began.
    pushApplication();
    call(descriptor->findMethod("getElapsedTime"));
    EXPECT_EQ(lua_tonumber(m_state, 1), 0.25);
    pushApplication();
    call(descriptor->findMethod("getFrameCount"));
    EXPECT_EQ(lua_tointeger(m_state, 1), 42);

    // An unbound action reads 0.
    pushApplication();
    lua_pushstring(m_state, "Jump");
    call(descriptor->findMethod("getInput"));
    EXPECT_EQ(lua_tonumber(m_state, 1), 0.0);
}

TEST_F(ApplicationClassTest, NoApplicationGivesNil)
{
    const PClassCallableMember* member =
        PApplication::GetClassDescriptor()->findFunction("GetApplicationForScript");
    {
        ReflectedApplication replaced;
    }
    // The newest application went; none is left.
    EXPECT_EQ(GetApplication(), nullptr);
    lua_settop(m_state, 0);
    call(member);
    EXPECT_TRUE(lua_isnil(m_state, 1));
}

// Clusters loaded as one set: every reference is resolved before any instance
// is fixed, and the first failure ends the fix-up.
class FixupLoadedClustersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterObjectModelClasses();
        PClassDescriptorBase::initialize();
        GetStringClassDescriptor()->declare();
        PAssetReference::GetClassDescriptor()->declare();
        PAssetReferenceImport::GetClassDescriptor()->declare();
        for (PCluster& cluster : m_clusters)
        {
            cluster.m_flags = 0;  // as loaded: neither pass has run
        }
    }

    uint32_t flags(int i) const
    {
        return m_clusters[i].m_flags &
               (PCLUSTER_FLAG_ASSET_REFERENCES_RESOLVED | PCLUSTER_FLAG_INSTANCES_FIXED);
    }

    PlinthTest::PrintCapture m_print;
    PCluster m_clusters[3];
    PCluster* m_set[3] = {&m_clusters[0], &m_clusters[1], &m_clusters[2]};
};

TEST_F(FixupLoadedClustersTest, RunsBothPassesOverTheWholeSet)
{
    EXPECT_EQ(FixupLoadedClusters(m_set, 3), PE_NO_ERROR);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(flags(i),
                  uint32_t(PCLUSTER_FLAG_ASSET_REFERENCES_RESOLVED | PCLUSTER_FLAG_INSTANCES_FIXED))
            << i;
    }
    EXPECT_EQ(FixupLoadedClusters(nullptr, 0), PE_NO_ERROR);
}

TEST_F(FixupLoadedClustersTest, AFailingReferenceStopsBeforeAnyInstanceIsFixed)
{
    // An import waiting for an asset it has no class for cannot resolve.
    auto* import = static_cast<PAssetReferenceImport*>(
        m_clusters[1].create(1, PAssetReferenceImport::GetClassDescriptor()));
    import->m_id.set("nowhere");
    import->m_targetAssetType = nullptr;
    void* slot = nullptr;
    import->addPendingSlot(&slot);

    EXPECT_EQ(FixupLoadedClusters(m_set, 3), PE_NOT_FOUND);
    EXPECT_EQ(flags(0), uint32_t(PCLUSTER_FLAG_ASSET_REFERENCES_RESOLVED));
    EXPECT_EQ(flags(1), 0u);
    EXPECT_EQ(flags(2), 0u);
    import->clearPendingSlots();
}

TEST_F(FixupLoadedClustersTest, AMissingClusterIsRefusedBeforeAnyPass)
{
    PCluster* withHole[3] = {&m_clusters[0], nullptr, &m_clusters[2]};
    EXPECT_EQ(FixupLoadedClusters(withHole, 3), PE_INVALID_ARGUMENT);
    EXPECT_EQ(FixupLoadedClusters(nullptr, 2), PE_INVALID_ARGUMENT);
    EXPECT_EQ(flags(0), 0u);
    EXPECT_TRUE(m_print.contains(3, "Cluster 1 of 3 to fix up is missing"));
}

}  // namespace
