// The world's per-class counts over attached clusters, enumeration by class
// name, and typed objects on a script stack.
#include <gtest/gtest.h>

#include <lua5.2/lua.hpp>

#include <cstring>
#include <memory>

#include "ObjectModel/PlinthCluster.h"
#include "ObjectModel/PlinthTypedObject.h"
#include "ObjectModel/PlinthWorld.h"
#include "ObjectModelTestClasses.h"

using namespace Plinth;
using namespace ObjectModelTest;

namespace
{

struct LuaState
{
    // Pushed objects rely on this metatable existing; luaL_newmetatable leaves it on the stack, so
    // the settop empties the stack for tests that count positions from 1.
    LuaState() : m_state(luaL_newstate())
    {
        // The script host's object metatable, which script objects carry.
        luaL_newmetatable(m_state, "PlinthObject");
        lua_settop(m_state, 0);
    }
    ~LuaState() { lua_close(m_state); }
    lua_State* m_state;
};

// A class that registers only when a test asks for it: after the world's
// initialize it has no group.
struct LateClass : PBase
{
    uint32_t m_value = 0;

    static PClassDescriptor* GetClassDescriptor()
    {
        return PRegisterClass<LateClass, PClassDescriptorConcrete, PBase>("TestWorldLateClass");
    }
    static void DeclareMembers()
    {
        PClassDescriptor* descriptor = GetClassDescriptor();
        descriptor->addToNamespace();
    }
};

class PWorldTest : public ::testing::Test
{
protected:
    // Runs before each test in a fixed order: class registration, then descriptor initialization,
    // then declaration of every class the tests create or push.
    void SetUp() override
    {
        RegisterObjectModelClasses();
        PClassDescriptorBase::initialize();
        for (PClassDescriptor* descriptor :
             {Described::GetClassDescriptor(), Widget::GetClassDescriptor(),
              Virtual::GetClassDescriptor(), PWorld::GetClassDescriptor(),
              PTypedObject::GetClassDescriptor()})
        {
            descriptor->declare();
        }
    }

    // A cluster of 2 Described, 3 Widgets and 1 Virtual.
    static std::unique_ptr<PCluster> MakeCluster()
    {
        // Each create call adds one instance list, so the cluster's lists run Described, Widget,
        // Virtual in that order, and tests reach them through m_instanceLists.first() and next().
        auto cluster = std::make_unique<PCluster>();
        cluster->create(2, Described::GetClassDescriptor());
        cluster->create(3, Widget::GetClassDescriptor());
        cluster->create(1, Virtual::GetClassDescriptor());
        return cluster;
    }
};

}  // namespace

TEST_F(PWorldTest, CountsAttachedListsAlongTheParentChain)
{
    PWorld world;
    ASSERT_EQ(world.initialize(), PE_NO_ERROR);
    EXPECT_EQ(world.getGroupCount(), PClassDescriptor::GetClassCount());
    std::unique_ptr<PCluster> first = MakeCluster();
    std::unique_ptr<PCluster> second = MakeCluster();
    world.addCluster(first.get());
    world.addCluster(second.get());
    EXPECT_EQ(first->m_world, &world);

    // A base class counts its subclasses' objects too.
    EXPECT_EQ(world.getInstanceCount("TestDescribed"), 10u);
    // Described's 10 is 2 clusters times (2 Described + 3 Widgets), which counts Widget under
    // Described; Widget's 6 and Virtual's 2 hold only their own objects.
    EXPECT_EQ(world.getInstanceCount("TestWidget"), 6u);
    EXPECT_EQ(world.getInstanceCount("TestVirtual"), 2u);
    // PBase, at the root, counts every object: 2 clusters times (2 + 3 + 1).
    EXPECT_EQ(world.getInstanceCount("PBase"), 12u);
    // List counts walk the chain too: Described's group holds each cluster's Described and Widget
    // lists, 2 times 2.
    EXPECT_EQ(world.getGroup(Described::GetClassDescriptor()->m_classIndex)->m_listCount, 4u);
    EXPECT_EQ(world.getGroup(Widget::GetClassDescriptor()->m_classIndex)->m_listCount, 2u);
    // Unknown and null names give 0, and so does PWorld, whose group has no attached lists.
    EXPECT_EQ(world.getInstanceCount("NoSuchClass"), 0u);
    EXPECT_EQ(world.getInstanceCount(nullptr), 0u);
    EXPECT_EQ(world.getInstanceCount("PWorld"), 0u);

    // Removing subtracts exactly what adding added.
    world.removeCluster(first.get());
    // Removing a cluster also clears its world pointer.
    EXPECT_EQ(first->m_world, nullptr);
    EXPECT_EQ(world.getInstanceCount("TestDescribed"), 5u);
    EXPECT_EQ(world.getGroup(Described::GetClassDescriptor()->m_classIndex)->m_listCount, 2u);
    // A cluster of no world, or of another, is left alone.
    PWorld other;
    // Removing through a world the cluster doesn't belong to leaves its world pointer and the
    // counts untouched.
    other.removeCluster(second.get());
    EXPECT_EQ(second->m_world, &world);
    world.removeCluster(second.get());
    EXPECT_EQ(world.getInstanceCount("PBase"), 0u);
}

TEST_F(PWorldTest, AttachedClustersKeepTheCountsCurrent)
{
    PWorld world;
    ASSERT_EQ(world.initialize(), PE_NO_ERROR);
    std::unique_ptr<PCluster> cluster = MakeCluster();
    world.addCluster(cluster.get());

    // Lists made, deleted and moved in by the cluster are counted as they go.
    cluster->create(4, Widget::GetClassDescriptor());
    // 3 + 4 = 7 Widgets across the cluster's two Widget lists.
    EXPECT_EQ(world.getInstanceCount("TestWidget"), 7u);
    cluster->deleteInstancesOfType(Widget::GetClassDescriptor());
    // deleteInstancesOfType drops both Widget lists, while the 2 Described objects remain.
    EXPECT_EQ(world.getInstanceCount("TestWidget"), 0u);
    EXPECT_EQ(world.getInstanceCount("TestDescribed"), 2u);
    std::unique_ptr<PCluster> loose = MakeCluster();
    cluster->absorb(loose.get());
    // absorb moves the loose cluster's lists in, and the attached world counts them: 2 + 2
    // Described + 3 Widgets = 7.
    EXPECT_EQ(world.getInstanceCount("TestDescribed"), 7u);

    // A cluster that goes leaves the world, taking its counts.
    std::unique_ptr<PCluster> other = MakeCluster();
    world.addCluster(other.get());
    // The first cluster now holds 2 + 1 + 2 + 3 + 1 = 9 objects, and the new one adds 6.
    EXPECT_EQ(world.getInstanceCount("PBase"), 15u);
    // Destroying a cluster detaches it, so its 6 leave the counts without a removeCluster call.
    other.reset();
    EXPECT_EQ(world.getInstanceCount("PBase"), 9u);
    cluster.reset();
    EXPECT_EQ(world.getInstanceCount("PBase"), 0u);
    EXPECT_EQ(world.getFirstCluster(), nullptr);
}

TEST_F(PWorldTest, FreedSlotsStayCountedUntilTheirListGoes)
{
    PWorld world;
    ASSERT_EQ(world.initialize(), PE_NO_ERROR);
    std::unique_ptr<PCluster> cluster = MakeCluster();
    world.addCluster(cluster.get());
    // The second list is the Widget list; slot 1 is its middle object.
    PBase* widget = cluster->m_instanceLists.first()->next()->get()->getObject(1);
    ASSERT_EQ(cluster->deleteObject(widget), PE_NO_ERROR);
    // The freed slot's list remains, so Widget still counts 3: counts follow lists, not live
    // objects.
    EXPECT_EQ(world.getInstanceCount("TestWidget"), 3u);
    world.removeCluster(cluster.get());
    EXPECT_EQ(world.getInstanceCount("TestWidget"), 0u);
}

TEST_F(PWorldTest, ClassesRegisteredAfterInitializeHaveNoGroupUntilInitializedAgain)
{
    PWorld world;
    ASSERT_EQ(world.initialize(), PE_NO_ERROR);
    std::unique_ptr<PCluster> cluster = MakeCluster();
    // Registered and declared after initialize, the late class has no group in this world.
    PClassDescriptor* late = LateClass::GetClassDescriptor();
    late->declare();
    cluster->create(4, late);
    world.addCluster(cluster.get());
    // PBase's 10 takes in the 4 late objects through their parent chain, while the late class
    // itself, lacking a group, reports 0.
    EXPECT_EQ(world.getInstanceCount("PBase"), 10u);
    EXPECT_EQ(world.getInstanceCount("TestWorldLateClass"), 0u);
    LuaState lua;
    // Pushing a class with no group fails with -1.
    EXPECT_EQ(world.pushInstancesToScriptContext(lua.m_state, "TestWorldLateClass"), -1);

    // Initializing again keeps the counts there are and counts the attached
    // lists of the new groups.
    ASSERT_EQ(world.initialize(), PE_NO_ERROR);
    // Existing counts are kept as they were, 2 + 3 = 5 for Described, and are not counted a second
    // time.
    EXPECT_EQ(world.getInstanceCount("TestDescribed"), 5u);
    EXPECT_EQ(world.getInstanceCount("TestWorldLateClass"), 4u);
    world.removeCluster(cluster.get());
    EXPECT_EQ(world.getInstanceCount("TestWorldLateClass"), 0u);
    EXPECT_EQ(world.getInstanceCount("PBase"), 0u);
    // terminate drops every group.
    EXPECT_EQ(world.terminate(), PE_NO_ERROR);
    EXPECT_EQ(world.getGroupCount(), 0u);
}

TEST_F(PWorldTest, DestroyingTheWorldLeavesItsClustersWithoutOne)
{
    std::unique_ptr<PCluster> cluster = MakeCluster();
    {
        PWorld world;
        ASSERT_EQ(world.initialize(), PE_NO_ERROR);
        world.addCluster(cluster.get());
    }
    // The world's destructor detaches each attached cluster, clearing its world pointer.
    EXPECT_EQ(cluster->m_world, nullptr);
    // The cast picks the cluster's list-element base to ask whether it is still linked into a
    // world's cluster list.
    EXPECT_FALSE(static_cast<PSimpleDoubleListElement<PCluster>*>(cluster.get())->isLinked());
    // The cluster dies later without touching the dead world.
    cluster.reset();
}

TEST_F(PWorldTest, PushesLiveObjectsOfAClassAndItsSubclassesTypedByTheirLists)
{
    LuaState lua;
    PWorld world;
    ASSERT_EQ(world.initialize(), PE_NO_ERROR);
    // With no cluster attached, pushing reports -1 rather than 0.
    EXPECT_EQ(world.pushInstancesToScriptContext(lua.m_state, "TestDescribed"), -1);
    std::unique_ptr<PCluster> first = MakeCluster();
    std::unique_ptr<PCluster> second = MakeCluster();
    world.addCluster(first.get());
    world.addCluster(second.get());
    // Frees the second cluster's first Described; its slot must not be pushed.
    PBase* freed = second->m_instanceLists.first()->get()->getObject(0);
    ASSERT_EQ(second->deleteObject(freed), PE_NO_ERROR);

    // Through the class's descriptor, as scripts reach it.
    const int pushed = PWorld::GetClassDescriptor()->pushInstancesToScriptContext(
        &world, lua.m_state, "TestDescribed");
    // 2 clusters times 5 Described and Widgets, less the freed slot, gives 9; objects go cluster
    // by cluster and list by list, each typed by its list's class.
    ASSERT_EQ(pushed, 9);
    ASSERT_EQ(lua_gettop(lua.m_state), 9);
    const PClassDescriptor* expected[] = {
        Described::GetClassDescriptor(), Described::GetClassDescriptor(),
        Widget::GetClassDescriptor(),    Widget::GetClassDescriptor(),
        Widget::GetClassDescriptor(),    Described::GetClassDescriptor(),
        Widget::GetClassDescriptor(),    Widget::GetClassDescriptor(),
        Widget::GetClassDescriptor(),
    };
    for (int i = 0; i < pushed; ++i)
    {
        const PScripting::PScriptObject* object = PScripting::CheckPlinthObject(lua.m_state, i + 1);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->m_classDescriptor, expected[i]) << i;
        EXPECT_NE(object->m_object, freed);
    }
    EXPECT_EQ(PScripting::CheckPlinthObject(lua.m_state, 1)->m_object,
              first->m_instanceLists.first()->get()->getObject(0));
    EXPECT_EQ(world.pushInstancesToScriptContext(lua.m_state, "NoSuchClass"), -1);

    // With the first cluster gone the second leads, and a third follows it.
    std::unique_ptr<PCluster> third = MakeCluster();
    world.addCluster(third.get());
    world.removeCluster(first.get());
    // Removing the leading cluster lets the next in attach order lead.
    EXPECT_EQ(world.getFirstCluster(), second.get());
    lua_settop(lua.m_state, 0);
    ASSERT_EQ(world.pushInstancesToScriptContext(lua.m_state, "TestDescribed"), 9);
    EXPECT_EQ(PScripting::CheckPlinthObject(lua.m_state, 1)->m_object,
              second->m_instanceLists.first()->get()->getObject(1));
    EXPECT_EQ(PScripting::CheckPlinthObject(lua.m_state, 5)->m_object,
              third->m_instanceLists.first()->get()->getObject(0));
    world.removeCluster(second.get());
    world.removeCluster(third.get());
    EXPECT_EQ(world.getFirstCluster(), nullptr);
    // With no cluster left, pushing gives -1 again.
    EXPECT_EQ(world.pushInstancesToScriptContext(lua.m_state, "TestDescribed"), -1);
}

TEST_F(PWorldTest, AWorldCopiedFromTheClassDefaultObjectIsAWholeEmptyWorld)
{
    // Loaded worlds are copies of the default object: it must hold no
    // pointer into the place where it was built.
    PClassDescriptor* descriptor = PWorld::GetClassDescriptor();
    // The default buffer holds the bytes of a default-built PWorld, which a loaded world is copied
    // from.
    const uint8_t* image = descriptor->getDefaultBuffer();
    ASSERT_NE(image, nullptr);
    alignas(PWorld) uint8_t block[sizeof(PWorld)];
    std::memcpy(block, image, sizeof(PWorld));
    // No constructor runs on the copy; it has to work from the copied bytes alone.
    PWorld* copy = reinterpret_cast<PWorld*>(block);
    EXPECT_EQ(copy->getFirstCluster(), nullptr);
    EXPECT_EQ(copy->getGroupCount(), 0u);
    // initialize builds the groups the copied image lacks.
    ASSERT_EQ(copy->initialize(), PE_NO_ERROR);
    std::unique_ptr<PCluster> cluster = MakeCluster();
    copy->addCluster(cluster.get());
    EXPECT_EQ(copy->getInstanceCount("PBase"), 6u);
    // The object lives in a raw buffer, so its destructor is called by hand; it still detaches the
    // cluster.
    copy->~PWorld();
    EXPECT_EQ(cluster->m_world, nullptr);
}

TEST_F(PWorldTest, TypedObjectIsItsObjectOnAScriptStack)
{
    PClassDescriptor* descriptor = PTypedObject::GetClassDescriptor();
    // Built by its class: no object, typed PBase.
    const PTypedObject* built = static_cast<const PTypedObject*>(descriptor->getDefaultObject());
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->m_object, nullptr);
    EXPECT_EQ(built->m_classDescriptor, PBase::GetClassDescriptor());
    EXPECT_NE(descriptor->m_descriptorFlags & PCLASS_FLAG_NO_DEFAULT_CONSTRUCTOR, 0u);

    LuaState lua;
    // A typed object with no object is pushed as nil.
    descriptor->putValueToScriptContext(lua.m_state, built);
    EXPECT_TRUE(lua_isnil(lua.m_state, -1));
    Widget widget;
    const PTypedObject typed(PToBase(&widget), Widget::GetClassDescriptor());
    // A typed object is pushed as the script object for what it holds, with the class it names
    // rather than PTypedObject.
    descriptor->putValueToScriptContext(lua.m_state, &typed);
    const PScripting::PScriptObject* object = PScripting::CheckPlinthObject(lua.m_state, -1);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->m_object, PToBase(&widget));
    EXPECT_EQ(object->m_classDescriptor, Widget::GetClassDescriptor());
}
