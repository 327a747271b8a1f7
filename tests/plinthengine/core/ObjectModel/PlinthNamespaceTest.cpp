/*
 * Tests PNamespace: lookup by name across the global namespace and its child namespaces, the order
 * in which classes are kept, late additions, initialization and the deletion of dynamic classes.
 * Leaf descriptors are created with new in local namespaces and deleted by each test, except where
 * a namespace deletes its dynamic classes itself. The last test runs a disabled start-up test in a
 * child process, so exit-time destructors run under the sanitizers.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "ObjectModelTestClasses.h"
#include "support/ChildProcess.h"
#include "support/PrintCapture.h"

using namespace Plinth;
using namespace ObjectModelTest;

namespace
{

// A PBase with one field, used as the layout of most descriptors here.
struct Leaf : PBase
{
    uint32_t m_value = 0;
};

// Polymorphic and not reflected: as Shifted's first base it moves Leaf's part, and with it
// PBase's, to a positive offset.
struct Outer
{
    virtual ~Outer() = default;
    uint64_t m_outer = 0;
};

// A class whose PBase part lies after an unreflected polymorphic base.
struct Shifted : Outer, Leaf
{
};

using LeafDescriptor = PClassDescriptorConcrete<Leaf>;

// Every descriptor is sized as Leaf and 4-byte aligned, whatever its name. offsetFromParent
// defaults to 0.
LeafDescriptor* NewLeaf(PNamespace* ownerNamespace, const char* name, PClassDescriptor* parent,
                        int32_t offsetFromParent = 0)
{
    return new LeafDescriptor(ownerNamespace, name, sizeof(Leaf), 4, parent, offsetFromParent);
}

std::vector<PClassDescriptor*> ClassesOf(const PNamespace& space)
{
    std::vector<PClassDescriptor*> classes;
    // Returns the classes in the namespace's stored order, so the tests can check where each was
    // inserted.
    for (auto* e = space.m_classes.first(); e != space.m_classes.end(); e = e->next())
    {
        classes.push_back(e->get());
    }
    return classes;
}

}  // namespace

TEST(PNamespace, FindClassReachesChildNamespacesAfterItsOwnClasses)
{
    PNamespace* global = PNamespace::GetGlobalNamespace();
    // A null name finds nothing.
    EXPECT_EQ(global->findClass(nullptr), nullptr);
    PNamespace child;
    LeafDescriptor* leaf = NewLeaf(&child, "LeafOfChildNamespace", PBase::GetClassDescriptor());
    leaf->addToNamespace();
    // Adding the first class links the child into the global namespace, so global lookup reaches
    // it. Lookup is case-sensitive.
    EXPECT_TRUE(static_cast<PSimpleDoubleListElement<PNamespace>&>(child).isLinked());
    EXPECT_EQ(global->findClass("LeafOfChildNamespace"), leaf);
    EXPECT_EQ(child.findClass("LeafOfChildNamespace"), leaf);
    EXPECT_EQ(global->findClass("leafOfChildNamespace"), nullptr);

    // A global class of the same name is found first.
    Described::GetClassDescriptor()->declare();
    LeafDescriptor* shadow = NewLeaf(&child, "TestDescribed", PBase::GetClassDescriptor());
    shadow->addToNamespace();
    // The global namespace finds its own TestDescribed before it searches children, while the
    // child finds its shadow.
    EXPECT_EQ(global->findClass("TestDescribed"), Described::GetClassDescriptor());
    EXPECT_EQ(child.findClass("TestDescribed"), shadow);

    // Its last class gone, the child leaves the global namespace.
    delete shadow;
    delete leaf;
    EXPECT_FALSE(static_cast<PSimpleDoubleListElement<PNamespace>&>(child).isLinked());
    EXPECT_EQ(global->findClass("LeafOfChildNamespace"), nullptr);
}

TEST(PNamespace, ClassesFollowTheirParent)
{
    PNamespace space;
    LeafDescriptor* parent = NewLeaf(&space, "OrderParent", PBase::GetClassDescriptor());
    LeafDescriptor* other = NewLeaf(&space, "OrderOther", PBase::GetClassDescriptor());
    LeafDescriptor* child = NewLeaf(&space, "OrderChild", parent);
    parent->addToNamespace();
    other->addToNamespace();
    child->addToNamespace();
    // other, added after parent, is placed ahead of it, and child sits directly after its parent.
    const std::vector<PClassDescriptor*> expected = {other, parent, child};
    EXPECT_EQ(ClassesOf(space), expected);

    // A second class of a taken name stays out, declared all the same.
    PlinthTest::PrintCapture capture;
    LeafDescriptor* twin = NewLeaf(&space, "OrderOther", PBase::GetClassDescriptor());
    twin->addToNamespace();
    // The duplicate is reported at information level and stays out of the list, yet it reports
    // itself declared.
    EXPECT_EQ(capture.text(PRINT_INFORMATION),
              "A class descriptor with the name \"OrderOther\" already exists in this namespace\n");
    EXPECT_EQ(ClassesOf(space), expected);
    EXPECT_TRUE(twin->isDeclared());

    // clearClasses empties the list, undeclares the classes it held and resets the state; the
    // descriptors remain for the test to delete.
    space.clearClasses();
    EXPECT_TRUE(space.m_classes.isEmpty());
    EXPECT_FALSE(parent->isDeclared());
    EXPECT_FALSE(child->isDeclared());
    EXPECT_EQ(space.m_state, uint32_t(PNAMESPACE_NOT_INITIALIZED));
    delete twin;
    delete child;
    delete other;
    delete parent;
}

TEST(PNamespace, LateClassIsWarnedAboutAndGetsItsOffsets)
{
    PNamespace space;
    LeafDescriptor* parent = NewLeaf(&space, "LateParent", PBase::GetClassDescriptor());
    parent->addToNamespace();
    space.initializeClasses();
    EXPECT_EQ(space.m_state, uint32_t(PNAMESPACE_INITIALIZED));

    Shifted probe;
    // The byte distance from a Shifted to its Leaf part, positive because Outer comes first.
    const int32_t shift = int32_t(reinterpret_cast<uint8_t*>(static_cast<Leaf*>(&probe)) -
                                  reinterpret_cast<uint8_t*>(&probe));
    ASSERT_GT(shift, 0);
    auto* late = new PClassDescriptorConcrete<Shifted>(&space, "LateShifted", sizeof(Shifted), 8,
                                                       parent, shift);
    PlinthTest::PrintCapture capture;
    late->addToNamespace();
    // Added after initializeClasses, the class draws a warning, and both base offsets still take
    // the given shift.
    EXPECT_EQ(capture.text(PRINT_WARNING),
              "Adding class 'LateShifted' to namespace after initialization\n");
    EXPECT_EQ(late->m_offsetToBase, shift);
    EXPECT_EQ(late->m_offsetToBaseInAllocatedBlock, shift);
    delete late;
    delete parent;
}

TEST(PNamespace, InitializationBuildsEveryClassInOrder)
{
    PNamespace space;
    LeafDescriptor* parent = NewLeaf(&space, "InitParent", PBase::GetClassDescriptor());
    alignas(Leaf) uint8_t buffers[3][sizeof(Leaf)];
    // The test supplies the default, validation and write-mask buffers, and m_value is declared at
    // offset 0.
    parent->setDefaultBuffer(buffers[0]);
    parent->setValidationBuffer(buffers[1]);
    parent->setWriteMaskBuffer(buffers[2]);
    PClassDataMember value(parent, PGetType<uint32_t>(), "m_value", 0, 0);
    parent->addToNamespace();
    space.initializeClasses();
    // Initialization marks the buffers built and sets the flag for defaults that change nothing.
    EXPECT_NE(parent->m_descriptorFlags & PCLASS_FLAG_BUFFERS_BUILT, 0u);
    EXPECT_NE(parent->m_descriptorFlags & PCLASS_FLAG_DEFAULTS_CHANGE_NOTHING, 0u);
    delete parent;
}

// Destroyed through its class descriptor, a namespace deletes its dynamic
// classes and leaves the global namespace's children.
TEST(PNamespace, DestructThroughTheDescriptorDeletesDynamicClasses)
{
    // Sets the caller's flag from its destructor, so the test can see the namespace delete it.
    struct Tracked : LeafDescriptor
    {
        Tracked(PNamespace* space, bool* deleted)
            : LeafDescriptor(space, "TrackedDynamic", sizeof(Leaf), 4, PBase::GetClassDescriptor(),
                             0),
              m_deleted(deleted)
        {
            m_descriptorFlags |= PCLASS_FLAG_DYNAMIC;
        }
        ~Tracked() override { *m_deleted = true; }
        bool* m_deleted;
    };
    PClassDescriptor* descriptor = PNamespace::GetClassDescriptor();
    // Stack storage with placement new, so destruct through the descriptor runs PNamespace's
    // destructor without freeing memory.
    alignas(PNamespace) uint8_t storage[sizeof(PNamespace)];
    auto* space = new (storage) PNamespace();
    bool deleted = false;
    auto* dynamic = new Tracked(space, &deleted);
    dynamic->addToNamespace();
    ASSERT_EQ(PNamespace::GetGlobalNamespace()->findClass("TrackedDynamic"), dynamic);

    // destruct deletes the dynamic class, which takes it out of global lookup.
    EXPECT_TRUE(descriptor->destruct(PToBase(space)));
    EXPECT_TRUE(deleted);
    EXPECT_EQ(PNamespace::GetGlobalNamespace()->findClass("TrackedDynamic"), nullptr);
}

// Run only inside the child process of the test below: brings the object
// model up as engine start-up does and leaves the rest to exit-time teardown.
TEST(PNamespaceTeardown, DISABLED_StartUpThenExit)
{
    RegisterObjectModelClasses();
    PClassDescriptorBase::initialize();
    PNamespace::DeclareMembers();
    PClassMember::DeclareMembers();
    PClassDescriptor::GetClassDescriptor()->declare();
    GetStringClassDescriptor()->declare();
    Widget::GetClassDescriptor()->declare();
    Virtual::GetClassDescriptor()->declare();
    PTypeRegistry::getInstance().registerBuiltInTypes();
    PTypeRegistry::getInstance().registerType(PBase::GetClassDescriptor());
    PNamespace* global = PNamespace::GetGlobalNamespace();
    // Initializing the global namespace builds default objects and PNamespace's buffers; the next
    // checks stop the child early if it did not.
    global->initializeClasses();
    ASSERT_EQ(global->m_state, uint32_t(PNAMESPACE_INITIALIZED));
    ASSERT_NE(Widget::GetClassDescriptor()->getDefaultObject(), nullptr);
    ASSERT_NE(PNamespace::GetClassDescriptor()->m_descriptorFlags & PCLASS_FLAG_BUFFERS_BUILT, 0u);

    // A dynamic class that a loaded file left in the global namespace: the
    // namespace deletes it at exit (else the leak check fails the child).
    LeafDescriptor* dynamic = NewLeaf(global, "LeftBehind", Widget::GetClassDescriptor());
    dynamic->m_descriptorFlags |= PCLASS_FLAG_DYNAMIC;
    dynamic->addToNamespace();
    ASSERT_EQ(global->findClass("LeftBehind"), dynamic);

    // A cluster's namespace deletes its own dynamic classes.
    static PNamespace s_cluster;
    LeafDescriptor* clusterClass = NewLeaf(&s_cluster, "ClusterClass", PBase::GetClassDescriptor());
    clusterClass->m_descriptorFlags |= PCLASS_FLAG_DYNAMIC;
    clusterClass->addToNamespace();
    ASSERT_EQ(global->findClass("ClusterClass"), clusterClass);
    s_cluster.deleteDynamicClasses();
    ASSERT_EQ(global->findClass("ClusterClass"), nullptr);
}

// Start-up and exit-time teardown run in a child process, so that the
// destructors of every static object run under the sanitizers, whose reports
// fail the child.
TEST(PNamespace, TeardownAtExitIsClean)
{
    // Passes only if the child process exits with status 0.
    EXPECT_EQ(
        PlinthTest::RunDisabledTestInChildProcess("PNamespaceTeardown.DISABLED_StartUpThenExit"),
        0);
}
