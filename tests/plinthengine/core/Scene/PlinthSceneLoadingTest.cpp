// The scene's and the triggers' classes loaded from writer-made asset files,
// laid out as this program lays them out, then finished by the post-load
// passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Gameplay/PlinthQuarryComponent.h"
#include "Gameplay/PlinthTrigger.h"
#include "Gameplay/PlinthTriggerReceiverComponent.h"
#include "ObjectModel/PlinthCluster.h"
#include "ObjectModel/PlinthClusterObjectIterator.h"
#include "ObjectModel/PlinthTypedObject.h"
#include "Scene/PlinthClusterDependencyList.h"
#include "Scene/PlinthEntity.h"
#include "Scene/PlinthInstancesComponent.h"
#include "Scene/PlinthNameComponent.h"
#include "Scene/PlinthNode.h"
#include "SceneTestSupport.h"
#include "Serialization/Internal/PlinthClusterReaderBinary.h"
#include "Serialization/PlinthUtilitySerialization.h"
#include "support/PrintCapture.h"
#include "support/TempFolder.h"
#include "support/TimeLimit.h"
#include "support/assetfile/AssetFileWriter.h"
#include "support/assetfile/RuntimeLayout.h"

using namespace Plinth;
using namespace PlinthTest::AssetFile;
using Plinth::PScene::PNode;
namespace Format = Plinth::PSerialization::PBinary::PInternal;

namespace
{

// Where a member of a class lies in its objects, its parents' members
// included.
uint32_t OffsetOf(const PClassDescriptor* descriptor, const char* member)
{
    // findDataMember also searches the parents. A missing member is recorded as a failure, and 0
    // is returned so building the file can go on.
    const PClassDataMember* found = descriptor->findDataMember(member);
    EXPECT_NE(found, nullptr) << member;
    return found != nullptr ? uint32_t(found->m_offset) : 0;
}

// Gives the string at offset of the object a text in the list's array data.
void SetText(ClusterFile& file, uint32_t list, uint32_t object, uint32_t offset,
             const std::string& text)
{
    // NameData gives the bytes the file holds for a text, and they are appended to the list's
    // array data.
    const std::vector<uint8_t> bytes = NameData(text);
    const uint32_t at = file.lists[list].appendArray(bytes.data(), uint32_t(bytes.size()), 1, 2);
    // The array fixup ties the member at offset of object to the appended bytes at position at, so
    // loading points the string at them.
    file.lists[list].arrayFixups.push_back(
        {OffsetForm(offset), object, uint32_t(bytes.size()), at});
}

// A pointer member of an object set to an object of a list, or to a user
// fixup's value.
PPointerFixup Pointer(uint32_t member, uint32_t object, uint32_t list, uint32_t target)
{
    // Sets only the member, object, target and list, and marks the fixup as not a user fixup.
    return {member, object, target, list, 0, 0, Format::kNoUserFixup};
}
PPointerFixup UserPointer(uint32_t member, uint32_t object, uint32_t userFixup)
{
    // Names no object or list; the member's value comes from the user fixup at index userFixup
    // instead.
    return {member, object, 0, 0, 0, 0, userFixup};
}

// A loaded cluster and the result of each step.
struct Loaded
{
    PResult loadResult = PE_NO_ERROR;
    PResult fixResult = PE_NO_ERROR;
    PCluster* cluster = nullptr;

    Loaded() = default;
    Loaded(const Loaded&) = delete;
    Loaded& operator=(const Loaded&) = delete;
    // Destroys the cluster only when loading made one; tests that destroy it themselves reset
    // cluster to null first.
    ~Loaded()
    {
        if (cluster != nullptr)
        {
            cluster->destroy(kClusterDestroyFree);
        }
    }

    // Collects the cluster's objects of class T in the iterator's order, which the tests index as
    // the order of the file's list.
    template <class T>
    std::vector<T*> objectsOf() const
    {
        std::vector<T*> objects;
        for (PClusterObjectIterator it(*cluster, T::GetClassDescriptor()); !it.isDone();
             it.advance())
        {
            objects.push_back(PFromBase<T>(it.getObject()));
        }
        return objects;
    }
};

// Writes the file, loads it and runs the post-load passes.
void LoadAndFix(const ClusterFile& file, Loaded& loaded)
{
    PlinthTest::TempFolder folder;
    const std::string path = folder.file("scene.plinth");
    WriteClusterFile(file, path);
    // On a failed load the passes are skipped and fixResult stays PE_NO_ERROR.
    loaded.loadResult = PCluster::LoadAssetFile(&loaded.cluster, path.c_str());
    if (loaded.loadResult != PE_NO_ERROR)
    {
        return;
    }
    // References are resolved before the instance pass, which is skipped if resolving fails.
    loaded.fixResult = loaded.cluster->resolveAssetReferences();
    if (loaded.fixResult == PE_NO_ERROR)
    {
        loaded.fixResult = loaded.cluster->fixInstancesAfterLoading();
    }
}

class SceneLoadingTest : public testing::Test
{
protected:
    // Runs once for the suite, so the classes and the serialization module are ready before any
    // file is read.
    static void SetUpTestSuite()
    {
        SceneTest::PrepareSceneClasses();
        PSerialization::RegisterSerializationModule().initialize();
    }
};

PMatrix4 Translation(float x, float y, float z)
{
    using namespace Vectormath::Scalar::Aos;
    return PMatrix4(Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1), Point3(x, y, z));
}

// Three nodes: the root "root" with the children "a" and "b" (listed b, a),
// each translated by (i, 2i, 3i).
ClusterFile NodeFile()
{
    PClassDescriptor* nodeClass = PNode::GetClassDescriptor();
    // The classes are laid out as the running program lays them out.
    ClusterFile file = NewFileOfRuntimeClasses({nodeClass});
    const uint32_t nodes = file.addList("PNode", 3);
    const char* names[] = {"root", "a", "b"};
    for (uint32_t i = 0; i < 3; ++i)
    {
        // Node i is translated by (i, 2i, 3i): root (0, 0, 0), a (1, 2, 3), b (2, 4, 6).
        const PMatrix4 local = Translation(float(i), float(2 * i), float(3 * i));
        file.setMember(nodes, i, "m_localMatrix", &local, sizeof(local));
        SetText(file, nodes, i, OffsetOf(nodeClass, "m_name"), names[i]);
    }
    const uint32_t parent = file.getMemberIndex("PNode", "m_parent");
    const uint32_t firstChild = file.getMemberIndex("PNode", "m_firstChild");
    const uint32_t next = file.getMemberIndex("PNode", "m_next");
    // Only non-null links get fixups: root heads with b, a and b name root, and b's next is a,
    // while a's next stays null.
    file.lists[nodes].pointerFixups = {
        Pointer(firstChild, 0, nodes, 2),
        Pointer(parent, 1, nodes, 0),
        Pointer(parent, 2, nodes, 0),
        Pointer(next, 2, nodes, 1),
    };
    return file;
}

}  // namespace

TEST_F(SceneLoadingTest, NodesLoadWithTheirTreeNamesAndMatrices)
{
    Loaded loaded;
    LoadAndFix(NodeFile(), loaded);
    ASSERT_EQ(loaded.loadResult, PE_NO_ERROR) << PError::GetLastError();
    ASSERT_EQ(loaded.fixResult, PE_NO_ERROR) << PError::GetLastError();
    const std::vector<PNode*> nodes = loaded.objectsOf<PNode>();
    ASSERT_EQ(nodes.size(), 3u);
    PNode& root = *nodes[0];
    EXPECT_STREQ(root.getName().c_str(), "root");
    // nodes[2] is b, the head of root's list.
    EXPECT_EQ(root.getFirstChild(), nodes[2]);
    EXPECT_EQ(nodes[2]->getNextSibling(), nodes[1]);
    EXPECT_EQ(nodes[1]->getParent(), &root);
    EXPECT_STREQ(nodes[2]->getName().c_str(), "b");
    // b's world matrix is root's (0, 0, 0) times its own (2, 4, 6), so z is 6.
    EXPECT_EQ(nodes[2]->getWorldMatrixFromLocalMatrices().getTranslation().getZ(), 6.0f);

    // The loaded tree works as a built one: destroying b leaves a alone.
    EXPECT_EQ(loaded.cluster->deleteObject(nodes[2]), PE_NO_ERROR);
    // With b deleted, a heads root's list and has no sibling.
    EXPECT_EQ(root.getFirstChild(), nodes[1]);
    EXPECT_EQ(nodes[1]->getNextSibling(), nullptr);
}

// Nodes as the original's files lay them out: 4-byte pointers, and the
// sibling link ahead of the PBase part, which so lies 4 bytes in.
TEST_F(SceneLoadingTest, NodesWrittenWithFourBytePointersLoad)
{
    ClusterFile file;
    AddStandardHeaderClasses(file);
    const ClassLayout& base = *file.findClass("PBase");
    const ClassLayout matrix =
        LayoutBuilder("PMatrix4", 4).scalar("m_elements", "float", 16).build();
    const ClassLayout packed =
        LayoutBuilder("PMatrix4x3", 4).scalar("m_elements", "float", 12).build();
    const ClassLayout world =
        LayoutBuilder("PWorldMatrix", 4, &base).embedded("m_matrix", packed).build();
    const ClassLayout string = LayoutBuilder("PString", 4, &base)
                                   .field("m_buffer", "PChar", 4, 4, PMEMBER_FLAG_MARK_10)
                                   .build();
    // The node's members in order: three links, the world-matrix pointer, the matrix and the name.
    ClassLayout node = LayoutBuilder("PNode", 4, &base)
                           .pointer("m_next", "PNode")
                           .pointer("m_parent", "PNode")
                           .pointer("m_firstChild", "PNode")
                           .pointer("m_worldMatrix", "PWorldMatrix")
                           .embedded("m_localMatrix", matrix)
                           .embedded("m_name", string)
                           .build();
    // All three offsets are 4, so the PBase part lies after the sibling link as described above.
    node.offsetFromParent = 4;
    node.offsetToBase = 4;
    node.offsetToBaseInAllocatedBlock = 4;
    // The size is pinned so a change in the builder's layout fails here, before any loading.
    ASSERT_EQ(node.size, 84u);
    for (const ClassLayout& layout : {matrix, packed, world, string, node})
    {
        file.classes.push_back(layout);
    }
    const uint32_t nodes = file.addList("PNode", 2);
    // Parent at (10, 0, 0) and child at (1, 2, 3), so the child's world x is 10 + 1 = 11.
    const PMatrix4 locals[2] = {Translation(10.0f, 0.0f, 0.0f), Translation(1.0f, 2.0f, 3.0f)};
    file.setMember(nodes, 0, "m_localMatrix", &locals[0], sizeof(locals[0]));
    file.setMember(nodes, 1, "m_localMatrix", &locals[1], sizeof(locals[1]));
    // The name's offset comes from the hand-built layout, not from the runtime class.
    SetText(file, nodes, 0, node.findMember("m_name")->offset, "parent");
    SetText(file, nodes, 1, node.findMember("m_name")->offset, "child");
    file.lists[nodes].pointerFixups = {
        Pointer(file.getMemberIndex("PNode", "m_firstChild"), 0, nodes, 1),
        Pointer(file.getMemberIndex("PNode", "m_parent"), 1, nodes, 0),
    };

    Loaded loaded;
    LoadAndFix(file, loaded);
    ASSERT_EQ(loaded.loadResult, PE_NO_ERROR) << PError::GetLastError();
    ASSERT_EQ(loaded.fixResult, PE_NO_ERROR) << PError::GetLastError();
    const std::vector<PNode*> loadedNodes = loaded.objectsOf<PNode>();
    ASSERT_EQ(loadedNodes.size(), 2u);
    EXPECT_EQ(loadedNodes[0]->getFirstChild(), loadedNodes[1]);
    EXPECT_EQ(loadedNodes[1]->getParent(), loadedNodes[0]);
    EXPECT_EQ(loadedNodes[1]->getNextSibling(), nullptr);
    EXPECT_STREQ(loadedNodes[0]->getName().c_str(), "parent");
    EXPECT_STREQ(loadedNodes[1]->getName().c_str(), "child");
    EXPECT_EQ(loadedNodes[1]->getLocalMatrix().getTranslation().getY(), 2.0f);
    EXPECT_EQ(loadedNodes[1]->getWorldMatrixFromLocalMatrices().getTranslation().getX(), 11.0f);
}

TEST_F(SceneLoadingTest, NodesWhoseChildListComesRoundInACycleAreRefused)
{
    ClusterFile file = NodeFile();
    // a, the last child, leads back to b.
    file.lists[0].pointerFixups.push_back(Pointer(file.getMemberIndex("PNode", "m_next"), 1, 0, 2));
    Loaded loaded;
    PlinthTest::PrintCapture capture;
    // Loading runs under a time limit, so an endless walk fails the test instead of hanging it.
    PlinthTest::RunWithTimeLimit([&file, &loaded] { LoadAndFix(file, loaded); });
    ASSERT_EQ(loaded.loadResult, PE_NO_ERROR) << PError::GetLastError();
    EXPECT_EQ(loaded.fixResult, PE_CORRUPT_DATA);
    // Loading itself succeeds; only the instance pass refuses the tree, naming the root and the
    // count of 3 objects.
    EXPECT_TRUE(capture.contains(3, "The child list of node 'root' does not end within the 3"));
    // The cluster is destroyed here under the time limit and reset, so Loaded's destructor does
    // not destroy it again.
    PlinthTest::RunWithTimeLimit(
        [&loaded]
        {
            loaded.cluster->destroy(kClusterDestroyFree);
            loaded.cluster = nullptr;
        });
}

TEST_F(SceneLoadingTest, EntitiesAndComponentsLoadWithTheirRealClasses)
{
    PClassDescriptor* entityClass = PEntity::GetClassDescriptor();
    PClassDescriptor* nameClass = PNameComponent::GetClassDescriptor();
    PClassDescriptor* instancesClass = PInstancesComponent::GetClassDescriptor();
    PClassDescriptor* typedClass = PTypedObject::GetClassDescriptor();
    ClusterFile file =
        NewFileOfRuntimeClasses({entityClass, nameClass, instancesClass, typedClass});
    const uint32_t entities = file.addList("PEntity", 1);
    const uint32_t names = file.addList("PNameComponent", 2);
    const uint32_t instances = file.addList("PInstancesComponent", 1);
    const uint32_t typed = file.addList("PTypedObject", 2);
    SetText(file, names, 0, OffsetOf(nameClass, "m_name"), "Gate");
    SetText(file, names, 1, OffsetOf(nameClass, "m_name"), "Gate");

    // The entity holds the first name component, then the instances
    // component; the file names every component's class as PComponent.
    const uint32_t firstComponent = file.getMemberIndex("PEntity", "m_firstComponent");
    const uint32_t entity = file.getMemberIndex("PComponent", "m_entity");
    const uint32_t next = file.getMemberIndex("PComponent", "m_next");
    const uint32_t componentType = file.getMemberIndex("PComponent", "m_componentType");
    // The entity's list starts at name component 0.
    file.lists[entities].pointerFixups = {Pointer(firstComponent, 0, names, 0)};
    // Name component 0 names the entity and leads on to the instances component, while name
    // component 1 is in no entity's list. Both take their type from user fixup 0.
    file.lists[names].pointerFixups = {
        Pointer(entity, 0, entities, 0),
        Pointer(next, 0, instances, 0),
        UserPointer(componentType, 0, 0),
        UserPointer(componentType, 1, 0),
    };
    // The instances are the two typed objects of their own list: the two
    // name components with their class.
    const uint32_t elements =
        OffsetForm(OffsetOf(instancesClass, "m_instances") +
                   OffsetOf(PClassDescriptorOf<PArray<PTypedObject, 4>>::get(), "m_els"));
    const uint32_t count = 2;
    // The count 2 is written at the member itself.
    file.set(instances, 0, "m_instances", count);
    file.lists[instances].pointerFixups = {
        Pointer(entity, 0, entities, 0),
        UserPointer(componentType, 0, 0),
        {elements, 0, 0, typed, 0, count, Format::kNoUserFixup},
    };
    const uint32_t object = file.getMemberIndex("PTypedObject", "m_object");
    const uint32_t objectClass = file.getMemberIndex("PTypedObject", "m_classDescriptor");
    // Each typed object names one name component and takes its class from user fixup 1.
    file.lists[typed].pointerFixups = {
        Pointer(object, 0, names, 0),
        UserPointer(objectClass, 0, 1),
        Pointer(object, 1, names, 1),
        UserPointer(objectClass, 1, 1),
    };
    // Type references by name: index 0 is PComponent and index 1 is PNameComponent.
    file.userFixups = {
        {"PType", false, NameData("PComponent"), {}, {}},
        {"PType", false, NameData("PNameComponent"), {}, {}},
    };

    Loaded loaded;
    LoadAndFix(file, loaded);
    ASSERT_EQ(loaded.loadResult, PE_NO_ERROR) << PError::GetLastError();
    ASSERT_EQ(loaded.fixResult, PE_NO_ERROR) << PError::GetLastError();
    PEntity& loadedEntity = *loaded.objectsOf<PEntity>().at(0);
    const std::vector<PNameComponent*> loadedNames = loaded.objectsOf<PNameComponent>();
    PInstancesComponent& loadedInstances = *loaded.objectsOf<PInstancesComponent>().at(0);
    ASSERT_EQ(loadedNames.size(), 2u);
    // The pass replaces the PComponent read from the file with each object's real class.
    EXPECT_EQ(loadedNames[0]->m_componentType, nameClass);
    EXPECT_EQ(loadedNames[1]->m_componentType, nameClass);
    EXPECT_EQ(loadedInstances.m_componentType, instancesClass);

    // Searching by the instances class finds the second component in the entity's list.
    const PTypedObject found = loadedEntity.getComponent(*instancesClass);
    EXPECT_EQ(found.m_object, &loadedInstances);
    EXPECT_EQ(found.m_classDescriptor, instancesClass);
    // Searching by the base class gives the first component, the name component.
    EXPECT_EQ(loadedEntity.getComponent(*PComponent::GetClassDescriptor()).m_object,
              loadedNames[0]);
    ASSERT_EQ(loadedInstances.getInstanceCount(), 2u);
    EXPECT_EQ(loadedInstances.getInstance(1).m_object, loadedNames[1]);
    EXPECT_EQ(loadedInstances.getInstanceOfType(PComponent::GetClassDescriptor()).m_object,
              loadedNames[0]);
    // Index 2 is past the end of the two elements.
    EXPECT_EQ(loadedInstances.getInstance(2).m_object, nullptr);

    // The last name component of the file is found first; destroyed, the
    // one before it.
    EXPECT_EQ(PNameComponent::FindFirstWithName("Gate"), loadedNames[1]);
    EXPECT_EQ(loaded.cluster->deleteObject(loadedNames[1]), PE_NO_ERROR);
    EXPECT_EQ(PNameComponent::FindFirstWithName("Gate"), loadedNames[0]);
    // Destroying a held component takes it out of its entity.
    EXPECT_EQ(loaded.cluster->deleteObject(loadedNames[0]), PE_NO_ERROR);
    // The entity's list now starts at the next component, the instances component.
    EXPECT_EQ(loadedEntity.m_firstComponent, &loadedInstances);
    // Both Gate components are gone from the lookup.
    EXPECT_EQ(PNameComponent::FindFirstWithName("Gate"), nullptr);
}

TEST_F(SceneLoadingTest, AComponentListThatComesRoundInACycleIsRefused)
{
    PClassDescriptor* nameClass = PNameComponent::GetClassDescriptor();
    ClusterFile file = NewFileOfRuntimeClasses({PEntity::GetClassDescriptor(), nameClass});
    const uint32_t entities = file.addList("PEntity", 1);
    const uint32_t names = file.addList("PNameComponent", 2);
    const uint32_t entity = file.getMemberIndex("PComponent", "m_entity");
    const uint32_t next = file.getMemberIndex("PComponent", "m_next");
    file.lists[entities].pointerFixups = {
        Pointer(file.getMemberIndex("PEntity", "m_firstComponent"), 0, names, 0)};
    // Each name component's next link is the other, so the list starting at the entity loops.
    file.lists[names].pointerFixups = {
        Pointer(entity, 0, entities, 0),
        Pointer(next, 0, names, 1),
        Pointer(entity, 1, entities, 0),
        Pointer(next, 1, names, 0),
    };
    Loaded loaded;
    PlinthTest::PrintCapture capture;
    PlinthTest::RunWithTimeLimit([&file, &loaded] { LoadAndFix(file, loaded); });
    ASSERT_EQ(loaded.loadResult, PE_NO_ERROR) << PError::GetLastError();
    EXPECT_EQ(loaded.fixResult, PE_CORRUPT_DATA);
    // Loading succeeds; only the instance pass refuses the looping list.
    EXPECT_TRUE(capture.contains(3, "component list of an entity does not end"));
    PlinthTest::RunWithTimeLimit(
        [&loaded]
        {
            loaded.cluster->destroy(kClusterDestroyFree);
            loaded.cluster = nullptr;
        });
    // Destroying the refused cluster takes its nameless components out of the lookup, so none is
    // found.
    EXPECT_EQ(PNameComponent::FindFirstWithName(nullptr), nullptr);
}

TEST_F(SceneLoadingTest, DependencyListsLoadTheirNames)
{
    PClassDescriptor* listClass = PClusterDependencyList::GetClassDescriptor();
    ClusterFile file = NewFileOfRuntimeClasses({listClass, GetStringClassDescriptor()});
    const uint32_t lists = file.addList("PClusterDependencyList", 2);
    const uint32_t strings = file.addList("PString", 2);
    PClassDescriptor* sharrayClass = PClassDescriptorOf<PSharray<PString>>::get();
    // The offset of the string storage: m_dependencyList within the list plus m_u within the
    // sharray.
    const uint32_t element =
        OffsetOf(listClass, "m_dependencyList") + OffsetOf(sharrayClass, "m_u");
    // The first list holds one name in place, the second two names that are
    // the objects of the string list (the pointer gives their count).
    const uint32_t one = 1;
    const uint32_t two = 2;
    // List 0 gets count 1, and its single string is written in place at the element offset.
    file.set(lists, 0, "m_dependencyList", one);
    SetText(file, lists, 0, element, "textures.plinth");
    // List 1's element pointer goes to strings 0 and 1 of the string list, with count 2 carried by
    // the fixup.
    file.lists[lists].pointerFixups = {
        {OffsetForm(element), 1, 0, strings, 0, two, Format::kNoUserFixup}};
    // Each PString object's text is at offset 0 of that object.
    SetText(file, strings, 0, 0, "sprites.plinth");
    SetText(file, strings, 1, 0, "sounds.plinth");

    Loaded loaded;
    LoadAndFix(file, loaded);
    ASSERT_EQ(loaded.loadResult, PE_NO_ERROR) << PError::GetLastError();
    ASSERT_EQ(loaded.fixResult, PE_NO_ERROR) << PError::GetLastError();
    const std::vector<PClusterDependencyList*> loadedLists =
        loaded.objectsOf<PClusterDependencyList>();
    ASSERT_EQ(loadedLists.size(), 2u);
    ASSERT_EQ(loadedLists[0]->m_dependencyList.getCount(), 1u);
    EXPECT_STREQ(loadedLists[0]->m_dependencyList[0].c_str(), "textures.plinth");
    ASSERT_EQ(loadedLists[1]->m_dependencyList.getCount(), 2u);
    EXPECT_STREQ(loadedLists[1]->m_dependencyList[0].c_str(), "sprites.plinth");
    EXPECT_STREQ(loadedLists[1]->m_dependencyList[1].c_str(), "sounds.plinth");
}

TEST_F(SceneLoadingTest, TriggersQuarriesAndReceiversLoad)
{
    using namespace Plinth::PGameplay;
    PClassDescriptor* triggerClass = PTrigger::GetClassDescriptor();
    PClassDescriptor* receiverClass = PTriggerReceiverComponent::GetClassDescriptor();
    PClassDescriptor* handlerClass = PScripting::PScriptCallbackHandler::GetClassDescriptor();
    ClusterFile file =
        NewFileOfRuntimeClasses({triggerClass, PQuarryComponent::GetClassDescriptor(),
                                 receiverClass, PEntity::GetClassDescriptor()});
    const uint32_t triggers = file.addList("PTrigger", 1);
    const uint32_t quarries = file.addList("PQuarryComponent", 1);
    const uint32_t receivers = file.addList("PTriggerReceiverComponent", 2);
    const uint32_t entities = file.addList("PEntity", 1);

    // A disabled "Door" trigger with both receivers, which the pointer table
    // holds.
    const bool enabled = false;
    file.set(triggers, 0, "m_enabled", enabled);
    // The offset of the receiver table: m_triggerReceivers within the trigger plus m_u within the
    // sharray.
    const uint32_t receiverSlots = OffsetForm(
        OffsetOf(triggerClass, "m_triggerReceivers") +
        OffsetOf(PClassDescriptorOf<PSharray<PTriggerReceiverComponent*>>::get(), "m_u"));
    // A pointer-array fixup sets up the table for trigger 0; the two pointer fixups below fill its
    // entries with receivers 0 and 1.
    file.lists[triggers].pointerArrayFixups = {{receiverSlots, 0, 2, 0}};
    // m_type comes from user fixup 0, the trigger type Door.
    file.lists[triggers].pointerFixups = {
        UserPointer(file.getMemberIndex("PTrigger", "m_type"), 0, 0),
        {receiverSlots, 0, 0, receivers, 0, 0, Format::kNoUserFixup},
        {receiverSlots, 0, 1, receivers, 0, 1, Format::kNoUserFixup},
    };
    // A quarry box from (1, 2, 3), 4 x 5 x 6.
    const float box[2][4] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
    file.setMember(quarries, 0, "m_min", box[0], sizeof(box[0]));
    file.setMember(quarries, 0, "m_size", box[1], sizeof(box[1]));
    // The receiver names its entry and exit points; the file calls its class
    // PComponent.
    SetText(file, receivers, 0,
            OffsetOf(receiverClass, "m_entryHandler") + OffsetOf(handlerClass, "m_entryPoint"),
            "onEnter");
    SetText(file, receivers, 0,
            OffsetOf(receiverClass, "m_exitHandler") + OffsetOf(handlerClass, "m_entryPoint"),
            "onLeave");
    const uint32_t entity = file.getMemberIndex("PComponent", "m_entity");
    const uint32_t next = file.getMemberIndex("PComponent", "m_next");
    const uint32_t componentType = file.getMemberIndex("PComponent", "m_componentType");
    // Receiver 0 names the entity and leads on to the quarry; both receivers and the quarry take
    // PComponent from user fixup 1.
    file.lists[receivers].pointerFixups = {
        Pointer(entity, 0, entities, 0), Pointer(next, 0, quarries, 0),
        UserPointer(componentType, 0, 1), UserPointer(componentType, 1, 1)};
    file.lists[quarries].pointerFixups = {Pointer(entity, 0, entities, 0),
                                          UserPointer(componentType, 0, 1)};
    file.lists[entities].pointerFixups = {
        Pointer(file.getMemberIndex("PEntity", "m_firstComponent"), 0, receivers, 0)};
    file.userFixups = {
        {"PTriggerType", false, NameData("Door"), {}, {}},
        {"PType", false, NameData("PComponent"), {}, {}},
    };

    Loaded loaded;
    LoadAndFix(file, loaded);
    ASSERT_EQ(loaded.loadResult, PE_NO_ERROR) << PError::GetLastError();
    ASSERT_EQ(loaded.fixResult, PE_NO_ERROR) << PError::GetLastError();
    PTrigger& trigger = *loaded.objectsOf<PTrigger>().at(0);
    PQuarryComponent& quarry = *loaded.objectsOf<PQuarryComponent>().at(0);
    const std::vector<PTriggerReceiverComponent*> loadedReceivers =
        loaded.objectsOf<PTriggerReceiverComponent>();
    ASSERT_EQ(loadedReceivers.size(), 2u);
    PTriggerReceiverComponent& receiver = *loadedReceivers[0];
    PEntity& loadedEntity = *loaded.objectsOf<PEntity>().at(0);

    EXPECT_TRUE(trigger.isTriggerType("Door"));
    // The file's "Door" and the lookup's "door" give the same type, so the type lookup ignores
    // case.
    EXPECT_EQ(trigger.m_type, PTriggerType::FindOrCreateDynamic("door"));
    EXPECT_FALSE(trigger.getEnabled());
    ASSERT_EQ(trigger.m_triggerReceivers.getCount(), 2u);
    // The table holds the receivers in list order.
    EXPECT_EQ(trigger.m_triggerReceivers[0], &receiver);
    EXPECT_EQ(trigger.m_triggerReceivers[1], loadedReceivers[1]);
    // The trigger's world-matrix pointer has no fixup, so it stays null.
    EXPECT_EQ(trigger.getLocalToWorldMatrix(), nullptr);

    EXPECT_EQ(quarry.m_min.getY(), 2.0f);
    EXPECT_EQ(quarry.m_size.getZ(), 6.0f);
    EXPECT_EQ(quarry.m_componentType, PQuarryComponent::GetClassDescriptor());
    EXPECT_EQ(receiver.m_componentType, receiverClass);
    EXPECT_STREQ(receiver.m_entryHandler.m_entryPoint.c_str(), "onEnter");
    EXPECT_STREQ(receiver.m_exitHandler.m_entryPoint.c_str(), "onLeave");
    // m_script has no fixup and stays null.
    EXPECT_EQ(receiver.m_script, nullptr);
    // The entity's list runs from receiver 0 to the quarry, and searching by the quarry class
    // finds the quarry.
    EXPECT_EQ(loadedEntity.getComponent(*PQuarryComponent::GetClassDescriptor()).m_object, &quarry);
}
