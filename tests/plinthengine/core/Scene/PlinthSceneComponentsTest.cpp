// The name and instances components and the dependency list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ObjectModel/PlinthInstanceList.h"
#include "Scene/PlinthClusterDependencyList.h"
#include "Scene/PlinthEntity.h"
#include "Scene/PlinthInstancesComponent.h"
#include "Scene/PlinthNameComponent.h"
#include "SceneTestSupport.h"

using namespace Plinth;
using SceneTest::DerivedComponent;
using SceneTest::OtherComponent;
using SceneTest::PlainComponent;

namespace
{

class SceneComponentsTest : public testing::Test
{
protected:
    // Runs before each test, so every test finds the scene classes prepared.
    void SetUp() override { SceneTest::PrepareSceneClasses(); }
};

}  // namespace

TEST_F(SceneComponentsTest, FindFirstWithNameFindsTheNewestComponentOfAName)
{
    // Name components join the lookup when constructed, and the newest match is found first, so
    // newer wins over older.
    PNameComponent older;
    older.m_name.set("Door");
    PNameComponent unnamed;
    // unnamed never sets its name, while empty sets it to the empty text; the null lookup below
    // treats both as having no name.
    PNameComponent empty;
    empty.m_name.set("");
    PNameComponent newer;
    newer.m_name.set("Door");
    EXPECT_EQ(&newer.getComponentType(), PNameComponent::GetClassDescriptor());

    EXPECT_EQ(PNameComponent::FindFirstWithName("Door"), &newer);
    // The match is case-sensitive.
    EXPECT_EQ(PNameComponent::FindFirstWithName("door"), nullptr);
    EXPECT_EQ(PNameComponent::FindFirstWithName("Window"), nullptr);
    // No text: the newest component without a name, an empty one included.
    EXPECT_EQ(PNameComponent::FindFirstWithName(nullptr), &empty);
    // An empty text matches no name.
    EXPECT_EQ(PNameComponent::FindFirstWithName(""), nullptr);
    {
        // A still newer nameless component is found while it lives. Once it goes out of scope the
        // lookup falls back to empty, so destruction takes a component out of the search.
        PNameComponent newest;
        EXPECT_EQ(PNameComponent::FindFirstWithName(nullptr), &newest);
    }
    EXPECT_EQ(PNameComponent::FindFirstWithName(nullptr), &empty);
}

TEST_F(SceneComponentsTest, LoadedNameComponentsAreFoundLastOfTheFileFirst)
{
    PClassDescriptor* nameClass = PNameComponent::GetClassDescriptor();
    PNameComponent built;
    built.m_name.set("Gate");
    // The cluster is allocated so it can be deleted mid-test, showing its components leave the
    // lookup.
    PCluster* cluster = new PCluster();
    std::vector<PBase*> objects = SceneTest::PlaceLoadedObjects(*cluster, nameClass, 3);
    ASSERT_EQ(objects.size(), 3u);
    PNameComponent* loaded[3];
    for (int i = 0; i < 3; ++i)
    {
        loaded[i] = PFromBase<PNameComponent>(objects[i]);
        // The type is set to the base class, and the pass replaces it with the name class (checked
        // below).
        loaded[i]->m_componentType = PComponent::GetClassDescriptor();
    }
    loaded[0]->m_name.set("Gate");
    loaded[2]->m_name.set("Gate");
    // Before the pass, the loaded ones are in no list.
    EXPECT_EQ(PNameComponent::FindFirstWithName("Gate"), &built);

    PInstanceList* list = cluster->m_instanceLists.first()->get();
    // After the pass all three loaded ones are searchable, the last in the list first: loaded[2]
    // for Gate and loaded[1] for no name.
    EXPECT_EQ(nameClass->FixInstancesAfterLoading(list), PE_NO_ERROR);
    EXPECT_EQ(loaded[0]->m_componentType, nameClass);
    EXPECT_EQ(PNameComponent::FindFirstWithName("Gate"), loaded[2]);
    EXPECT_EQ(PNameComponent::FindFirstWithName(nullptr), loaded[1]);
    // With loaded[2] deleted, loaded[0] is the newest Gate.
    EXPECT_EQ(cluster->deleteObject(objects[2]), PE_NO_ERROR);
    EXPECT_EQ(PNameComponent::FindFirstWithName("Gate"), loaded[0]);
    // Deleting the cluster removes the remaining loaded components, so built is found again.
    delete cluster;
    EXPECT_EQ(PNameComponent::FindFirstWithName("Gate"), &built);
}

TEST_F(SceneComponentsTest, ANameComponentDestroyedBeforeThePassLeavesTheListAlone)
{
    PNameComponent built;
    built.m_name.set("Hatch");
    {
        PCluster cluster;
        // The placed objects are destroyed before any pass runs, and the lookup is unaffected.
        SceneTest::PlaceLoadedObjects(cluster, PNameComponent::GetClassDescriptor(), 2);
    }
    EXPECT_EQ(PNameComponent::FindFirstWithName("Hatch"), &built);
    // built has a name and no nameless component remains, so nothing is found.
    EXPECT_EQ(PNameComponent::FindFirstWithName(nullptr), nullptr);
}

TEST_F(SceneComponentsTest, InstancesAreFoundByIndexAndByClass)
{
    PlainComponent plain;
    DerivedComponent derived;
    OtherComponent other;
    PInstancesComponent instances;
    EXPECT_EQ(&instances.getComponentType(), PInstancesComponent::GetClassDescriptor());
    // The order matters to the class search below: an unrelated element, then derived, then plain.
    PTypedObject elements[] = {
        {&other, OtherComponent::GetClassDescriptor()},
        {&derived, DerivedComponent::GetClassDescriptor()},
        {&plain, PlainComponent::GetClassDescriptor()},
    };
    // Borrowed storage: the count word has its top bit set.
    instances.m_instances.setStorage(elements, 3 | kArrayNotOwned);
    // The count reads 3 with the flag bit left out.
    EXPECT_EQ(instances.getInstanceCount(), 3u);
    EXPECT_EQ(instances.getInstance(1).m_object, &derived);

    // A base class finds the first element of a class derived from it, with
    // the element's own class.
    const PTypedObject found = instances.getInstanceOfType(PlainComponent::GetClassDescriptor());
    // other is skipped, and derived comes before plain and derives from it, so derived is found
    // with its own descriptor.
    EXPECT_EQ(found.m_object, &derived);
    EXPECT_EQ(found.m_classDescriptor, DerivedComponent::GetClassDescriptor());
    for (const PClassDescriptor* none :
         {PEntity::GetClassDescriptor(), static_cast<PClassDescriptor*>(nullptr)})
    {
        const PTypedObject missing = instances.getInstanceOfType(none);
        EXPECT_EQ(missing.m_object, nullptr);
        EXPECT_EQ(missing.m_classDescriptor, PBase::GetClassDescriptor());
    }
    // Past the end: an empty typed object.
    for (uint32_t index : {3u, 0x7FFFFFFFu, 0xFFFFFFFFu})
    {
        EXPECT_EQ(instances.getInstance(index).m_object, nullptr);
        EXPECT_EQ(instances.getInstance(index).m_classDescriptor, PBase::GetClassDescriptor());
    }

    // Assignment copies the elements into storage of its own.
    PInstancesComponent copy;
    copy = instances;
    // The copy owns a new buffer, while the elements it holds point at the same objects.
    EXPECT_FALSE(copy.m_instances.isBorrowed());
    EXPECT_NE(copy.m_instances.getElements(), elements);
    EXPECT_EQ(copy.getInstance(2).m_object, &plain);
}

TEST_F(SceneComponentsTest, ScriptsReadInstancesAndAnIndexPastTheEndGivesNil)
{
    ScriptingTest::LuaState state;
    SceneTest::BindMethods(
        state, PInstancesComponent::GetClassDescriptor(),
        {"getInstances", "getInstance", "getInstanceCount", "getInstanceOfType"});
    SceneTest::BindFunctions(state, PNameComponent::GetClassDescriptor(), {"FindFirstWithName"});
    PlainComponent plain;
    PInstancesComponent instances;
    // add appends one element to the array's own storage.
    ASSERT_EQ(instances.m_instances.add(PTypedObject(&plain, PlainComponent::GetClassDescriptor())),
              PE_NO_ERROR);
    SceneTest::SetGlobal(state, "instances", &instances, PInstancesComponent::GetClassDescriptor());
    // The class descriptor itself is passed as an object of the descriptor class.
    SceneTest::SetGlobal(state, "plainClass", PlainComponent::GetClassDescriptor(),
                         PClassDescriptor::GetClassDescriptor());

    EXPECT_EQ(SceneTest::RunForResult(state, "return getInstanceCount(instances)").number, 1.0);
    const SceneTest::ScriptResult first =
        SceneTest::RunForResult(state, "return getInstance(instances, 0)");
    EXPECT_EQ(first.object.m_object, &plain);
    EXPECT_EQ(first.object.m_classDescriptor, PlainComponent::GetClassDescriptor());
    // Index 1 is past the end; 4294967295 and -1 must also give nil and raise no script error.
    for (const char* pastTheEnd :
         {"return getInstance(instances, 1)", "return getInstance(instances, 4294967295)",
          "return getInstance(instances, -1)"})
    {
        const SceneTest::ScriptResult result = SceneTest::RunForResult(state, pastTheEnd);
        EXPECT_EQ(result.error, "") << pastTheEnd;
        EXPECT_EQ(result.type, LUA_TNIL) << pastTheEnd;
    }
    EXPECT_EQ(SceneTest::RunForResult(state, "return getInstanceOfType(instances, plainClass)")
                  .object.m_object,
              &plain);
    // getInstances returns the array member as an object, compared by its address.
    EXPECT_EQ(SceneTest::RunForResult(state, "return getInstances(instances)").object.m_object,
              PToBase(&instances.m_instances));

    PNameComponent named;
    named.m_name.set("Lever");
    EXPECT_EQ(SceneTest::RunForResult(state, "return FindFirstWithName('Lever')").object.m_object,
              &named);
    // A name with no match gives nil.
    EXPECT_EQ(SceneTest::RunForResult(state, "return FindFirstWithName('Nothing')").type, LUA_TNIL);
}

TEST_F(SceneComponentsTest, DependencyListAssignmentCopiesEveryName)
{
    // Counts 0, 1 and 3 cover an empty list, a single name and several.
    for (uint32_t count : {0u, 1u, 3u})
    {
        PClusterDependencyList source;
        ASSERT_EQ(source.m_dependencyList.resize(count), PE_NO_ERROR);
        for (uint32_t i = 0; i < count; ++i)
        {
            // Each name differs, so each copy is matched to its own source.
            source.m_dependencyList[i].set(("file" + std::to_string(i) + ".plinth").c_str());
        }
        PClusterDependencyList copy;
        copy = source;
        ASSERT_EQ(copy.m_dependencyList.getCount(), count);
        for (uint32_t i = 0; i < count; ++i)
        {
            EXPECT_STREQ(copy.m_dependencyList[i].c_str(), source.m_dependencyList[i].c_str());
            // Different buffers show each string is duplicated.
            EXPECT_NE(copy.m_dependencyList[i].c_str(), source.m_dependencyList[i].c_str());
        }
    }
}
