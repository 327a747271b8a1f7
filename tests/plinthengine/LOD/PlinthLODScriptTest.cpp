// The script methods of LOD groups and occluder instances, called from Lua.
#include <gtest/gtest.h>

#include <string>

#include "Geometry/PlinthMesh.h"
#include "Geometry/PlinthMeshInstance.h"
#include "LOD/PlinthLODGroup.h"
#include "LOD/PlinthOccluderGeometry.h"
#include "ObjectModel/PlinthObjectModel.h"
#include "ObjectModel/PlinthScriptObject.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "tests/plinthengine/core/Scripting/ScriptingTestSupport.h"

using namespace Plinth;
using namespace Plinth::PLOD;
using ScriptingTest::LuaState;
using ScriptingTest::MethodCaller;

namespace
{

class LODScriptTest : public testing::Test
{
protected:
    // Runs once for the whole suite: the object model, the built-in types and the world matrix
    // class are set up before the LOD module, whose script methods the tests bind by name.
    static void SetUpTestSuite()
    {
        RegisterObjectModelClasses();
        PClassDescriptorBase::initialize();
        PTypeRegistry::getInstance().registerBuiltInTypes();
        PWorldMatrix::GetClassDescriptor()->declare();
        RegisterLODModule().initialize();
    }

    // The object the script left on top of the stack, or null for nil.
    PBase* topObject()
    {
        // Reads the value at the top of the stack (index -1) as an engine object, then pops that
        // one value so each check leaves the stack as the run found it.
        const PScripting::PScriptObject* object = PScripting::CheckPlinthObject(m_state, -1);
        PBase* found = object != nullptr ? object->m_object : nullptr;
        lua_pop(m_state.get(), 1);
        return found;
    }

    LuaState m_state;
};

TEST_F(LODScriptTest, AScriptDisablesAGroupAndReadsItsWorldMatrix)
{
    PClassDescriptor* groupClass = PLODGroup::GetClassDescriptor();
    m_state.bind("setIsEnabled", MethodCaller(groupClass, "setIsEnabled"));
    m_state.bind("getLocalToWorldMatrix", MethodCaller(groupClass, "getLocalToWorldMatrix"));
    PGeometry::PMesh mesh;
    PRendering::PMeshInstance instance(&mesh);
    PRendering::PMeshInstanceBounds bounds;
    // The bounds and the instance point at each other; disabling the group is expected to clear
    // the bounds' link back to the instance, as checked below.
    bounds.m_meshInstance = &instance;
    instance.setBounds(&bounds);
    PWorldMatrix matrix;
    instance.m_localToWorldMatrix = &matrix;
    PLODGroup group;
    // One level holding one mesh instance: the group's world matrix is expected to come from that
    // instance's matrix.
    group.m_levels.resize(1);
    group.m_levels[0].m_meshInstances.resize(1);
    group.m_levels[0].m_meshInstances[0] = &instance;
    PScripting::PushPlinthObject(m_state, &group, groupClass);
    lua_setglobal(m_state.get(), "group");

    // An empty string from run means the chunk ran without a Lua error.
    ASSERT_EQ(m_state.run("setIsEnabled(group, false)"), "");
    EXPECT_FALSE(group.m_isEnabled);
    EXPECT_EQ(bounds.m_meshInstance, nullptr);
    // The second argument keeps one returned value on the stack for topObject to read.
    ASSERT_EQ(m_state.run("return getLocalToWorldMatrix(group)", 1), "");
    EXPECT_EQ(topObject(), &matrix);

    // No instance with a matrix: nil.
    instance.m_localToWorldMatrix = nullptr;
    ASSERT_EQ(m_state.run("return getLocalToWorldMatrix(group)", 1), "");
    EXPECT_EQ(topObject(), nullptr);
}

TEST_F(LODScriptTest, ANewOccluderInstanceHasNoWorldMatrixInAScript)
{
    using POccluderGeometry::POccluderGeometryInstance;
    PClassDescriptor* instanceClass = POccluderGeometryInstance::GetClassDescriptor();
    m_state.bind("getLocalToWorldMatrix", MethodCaller(instanceClass, "getLocalToWorldMatrix"));
    // Raw aligned storage, so the class descriptor rather than the C++ constructor builds the
    // instance; the first call therefore sees the descriptor's defaults, with no world matrix.
    alignas(POccluderGeometryInstance) uint8_t block[sizeof(POccluderGeometryInstance)];
    ASSERT_TRUE(instanceClass->construct(block));
    auto* instance = reinterpret_cast<POccluderGeometryInstance*>(block);
    PScripting::PushPlinthObject(m_state, instance, instanceClass);
    lua_setglobal(m_state.get(), "occluder");
    ASSERT_EQ(m_state.run("return getLocalToWorldMatrix(occluder)", 1), "");
    EXPECT_EQ(topObject(), nullptr);
    PWorldMatrix matrix;
    instance->m_localToWorldMatrix = &matrix;
    ASSERT_EQ(m_state.run("return getLocalToWorldMatrix(occluder)", 1), "");
    EXPECT_EQ(topObject(), &matrix);
}

}  // namespace
