/*
 * Tests the entity's component list. Components link newest first through m_next and each records
 * its entity; an entity refuses a component whose class is related to one it already holds, and
 * adding a component to another entity moves it there. Other tests reach the same operations
 * through script functions bound to Lua globals and through the class's push of components by
 * class name. The last two run the load-time pass that types loaded components by their list's
 * class and refuses entities whose list loops, reaches into another entity or misses a component
 * that names it. SetUp prepares the scene classes before each test.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ObjectModel/PlinthInstanceList.h"
#include "Scene/PlinthEntity.h"
#include "Scene/PlinthInstancesComponent.h"
#include "Scene/PlinthNameComponent.h"
#include "SceneTestSupport.h"
#include "support/PrintCapture.h"
#include "support/TimeLimit.h"

using namespace Plinth;
using SceneTest::DerivedComponent;
using SceneTest::OtherComponent;
using SceneTest::PlainComponent;

namespace
{

// Walks from m_firstComponent along m_next, so the vector shows list order; the list must end in
// null for the walk to stop.
std::vector<PComponent*> ComponentsOf(const PEntity& entity)
{
    std::vector<PComponent*> components;
    for (PComponent* c = entity.m_firstComponent; c != nullptr; c = c->m_next)
    {
        components.push_back(c);
    }
    return components;
}

class PEntityTest : public testing::Test
{
protected:
    void SetUp() override { SceneTest::PrepareSceneClasses(); }
};

}  // namespace

TEST_F(PEntityTest, ComponentsComeNewestFirstAndAreFoundByClass)
{
    PEntity entity;
    PlainComponent plain;
    OtherComponent other;
    EXPECT_EQ(entity.addComponent(plain), PE_NO_ERROR);
    // addComponent links at the head, so the later component comes first.
    EXPECT_EQ(entity.addComponent(other), PE_NO_ERROR);
    EXPECT_EQ(ComponentsOf(entity), (std::vector<PComponent*>{&other, &plain}));
    EXPECT_EQ(plain.getEntity(), &entity);

    // The match comes back typed by the component's own class.
    const PTypedObject found = entity.getComponent(*PlainComponent::GetClassDescriptor());
    EXPECT_EQ(found.m_object, &plain);
    EXPECT_EQ(found.m_classDescriptor, PlainComponent::GetClassDescriptor());
    // PComponent itself finds the first of the list.
    EXPECT_EQ(entity.getComponent(*PComponent::GetClassDescriptor()).m_object, &other);
    // No match: a null object typed by the class asked for.
    const PTypedObject missing = entity.getComponent(*DerivedComponent::GetClassDescriptor());
    EXPECT_EQ(missing.m_object, nullptr);
    EXPECT_EQ(missing.m_classDescriptor, DerivedComponent::GetClassDescriptor());

    // Adding one that is here already changes nothing.
    EXPECT_EQ(entity.addComponent(plain), PE_NO_ERROR);
    EXPECT_EQ(ComponentsOf(entity), (std::vector<PComponent*>{&other, &plain}));
}

// Only unrelated component classes may share an entity; the same class, a base or derived class,
// PComponent on either side, and non-component classes such as PBase and PEntity are all refused.
TEST_F(PEntityTest, ComponentsOfRelatedClassesCollide)
{
    struct Case
    {
        const char* what;
        PClassDescriptor* held;
        PClassDescriptor* added;
        PResult expected;
    };
    PClassDescriptor* plain = PlainComponent::GetClassDescriptor();
    PClassDescriptor* derived = DerivedComponent::GetClassDescriptor();
    PClassDescriptor* other = OtherComponent::GetClassDescriptor();
    PClassDescriptor* component = PComponent::GetClassDescriptor();
    const Case cases[] = {
        {"the same class", plain, plain, PE_ALREADY_EXISTS},
        {"a derived class", plain, derived, PE_ALREADY_EXISTS},
        {"a base class", derived, plain, PE_ALREADY_EXISTS},
        {"PComponent itself", other, component, PE_ALREADY_EXISTS},
        {"beside PComponent itself", component, other, PE_ALREADY_EXISTS},
        {"never loaded (PBase)", other, PBase::GetClassDescriptor(), PE_ALREADY_EXISTS},
        {"no component class", other, PEntity::GetClassDescriptor(), PE_ALREADY_EXISTS},
        {"unrelated classes", plain, other, PE_NO_ERROR},
    };
    for (const Case& c : cases)
    {
        PEntity entity;
        // This constructor sets the component type to the given descriptor, so each case chooses
        // its classes without a C++ class of its own.
        PlainComponent held(c.held);
        PlainComponent added(c.added);
        ASSERT_EQ(entity.addComponent(held), PE_NO_ERROR) << c.what;
        // Captures what the refusal prints, so its message can be checked.
        PlinthTest::PrintCapture capture;
        EXPECT_EQ(entity.addComponent(added), c.expected) << c.what;
        if (c.expected != PE_NO_ERROR)
        {
            EXPECT_EQ(ComponentsOf(entity), (std::vector<PComponent*>{&held})) << c.what;
            EXPECT_EQ(added.getEntity(), nullptr) << c.what;
            // A refusal also prints a message, besides leaving the list and the added component
            // untouched.
            EXPECT_FALSE(capture.text(3).empty()) << c.what;
        }
    }
    // A component built by PComponent's own constructor has the class PBase.
    PEntity entity;
    PComponent bare;
    // PComponent's own constructor types the component PBase, which collides like any
    // non-component class.
    EXPECT_EQ(&bare.getComponentType(), PBase::GetClassDescriptor());
    EXPECT_EQ(entity.addComponent(bare), PE_ALREADY_EXISTS);
}

TEST_F(PEntityTest, ComponentsMoveBetweenEntitiesAndLeaveThemWhenDestroyed)
{
    PEntity first;
    PEntity second;
    PlainComponent plain;
    OtherComponent other;
    EXPECT_EQ(first.addComponent(plain), PE_NO_ERROR);
    EXPECT_EQ(first.addComponent(other), PE_NO_ERROR);
    // Adding to a second entity first takes plain out of the first one's list.
    EXPECT_EQ(second.addComponent(plain), PE_NO_ERROR);
    EXPECT_EQ(ComponentsOf(first), (std::vector<PComponent*>{&other}));
    EXPECT_EQ(ComponentsOf(second), (std::vector<PComponent*>{&plain}));
    EXPECT_EQ(plain.getEntity(), &second);

    // Removing through the wrong entity changes nothing.
    {
        PlinthTest::PrintCapture capture;
        // An entity that doesn't hold the component refuses it with PE_INVALID_ARGUMENT and prints
        // a message.
        EXPECT_EQ(first.removeComponent(plain), PE_INVALID_ARGUMENT);
    }
    EXPECT_EQ(plain.getEntity(), &second);
    EXPECT_EQ(second.removeComponent(plain), PE_NO_ERROR);
    EXPECT_EQ(second.m_firstComponent, nullptr);
    EXPECT_EQ(plain.getEntity(), nullptr);

    {
        // A component's destructor unlinks it from its entity, leaving only other.
        DerivedComponent doomed;
        EXPECT_EQ(first.addComponent(doomed), PE_NO_ERROR);
    }
    EXPECT_EQ(ComponentsOf(first), (std::vector<PComponent*>{&other}));

    PlainComponent kept;
    {
        // An entity's destructor detaches its components, clearing both their entity and next
        // pointers.
        PEntity doomed;
        EXPECT_EQ(doomed.addComponent(kept), PE_NO_ERROR);
    }
    EXPECT_EQ(kept.getEntity(), nullptr);
    EXPECT_EQ(kept.m_next, nullptr);
}

TEST_F(PEntityTest, PushInstancesToScriptContextPushesComponentsOfANamedClass)
{
    ScriptingTest::LuaState state;
    PEntity entity;
    PlainComponent plain;
    OtherComponent other;
    PNameComponent name;
    ASSERT_EQ(entity.addComponent(plain), PE_NO_ERROR);
    ASSERT_EQ(entity.addComponent(other), PE_NO_ERROR);
    ASSERT_EQ(entity.addComponent(name), PE_NO_ERROR);
    PClassDescriptor* entityClass = PEntity::GetClassDescriptor();

    for (const char* notComponents : {"PEntity", "NoSuchClass", "PBase"})
    {
        // Non-component classes, unknown names and PBase give -1 and push nothing.
        EXPECT_EQ(entityClass->pushInstancesToScriptContext(&entity, state, notComponents), -1);
        EXPECT_EQ(lua_gettop(state), 0);
    }
    // A component class with no match gives 0, not -1, and pushes nothing.
    EXPECT_EQ(entityClass->pushInstancesToScriptContext(&entity, state, "TestDerivedComponent"), 0);
    EXPECT_EQ(entityClass->pushInstancesToScriptContext(&entity, state, "TestPlainComponent"), 1);
    lua_settop(state, 0);
    // Every component, in list order, typed PComponent.
    ASSERT_EQ(entityClass->pushInstancesToScriptContext(&entity, state, "PComponent"), 3);
    // name was added last, so it heads the list.
    const PBase* expected[] = {&name, &other, &plain};
    for (int i = 0; i < 3; ++i)
    {
        PScripting::PScriptObject* object = PScripting::CheckPlinthObject(state, i + 1);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->m_object, expected[i]);
        EXPECT_EQ(object->m_classDescriptor, PComponent::GetClassDescriptor());
    }
}

TEST_F(PEntityTest, ScriptsFindAndAddComponents)
{
    ScriptingTest::LuaState state;
    // The scripts below call these methods as globals with the object first.
    SceneTest::BindMethods(
        state, PEntity::GetClassDescriptor(),
        {"getComponent", "getWorldMatrix", "setWorldMatrix", "addComponent", "removeComponent"});
    SceneTest::BindMethods(state, PComponent::GetClassDescriptor(),
                           {"getEntity", "getComponentType"});
    PEntity entity;
    DerivedComponent derived;
    PlainComponent plain;
    PWorldMatrix world;
    SceneTest::SetGlobal(state, "entity", &entity, PEntity::GetClassDescriptor());
    SceneTest::SetGlobal(state, "derived", &derived, DerivedComponent::GetClassDescriptor());
    SceneTest::SetGlobal(state, "plain", &plain, PlainComponent::GetClassDescriptor());
    SceneTest::SetGlobal(state, "world", &world, PWorldMatrix::GetClassDescriptor());
    SceneTest::SetGlobal(state, "plainClass", PlainComponent::GetClassDescriptor(),
                         PClassDescriptor::GetClassDescriptor());
    SceneTest::SetGlobal(state, "otherClass", OtherComponent::GetClassDescriptor(),
                         PClassDescriptor::GetClassDescriptor());

    // Results come back as numbers, with PE_NO_ERROR as 0.
    EXPECT_EQ(SceneTest::RunForResult(state, "return addComponent(entity, derived)").number, 0.0);
    {
        PlinthTest::PrintCapture capture;
        // Derived's class derives from Plain's, so plain collides with it.
        EXPECT_EQ(SceneTest::RunForResult(state, "return addComponent(entity, plain)").number,
                  double(PE_ALREADY_EXISTS));
    }
    EXPECT_EQ(state.run("setWorldMatrix(entity, world)"), "");
    EXPECT_EQ(entity.getWorldMatrix(), &world);

    // The found component comes typed by its own class.
    SceneTest::ScriptResult found =
        SceneTest::RunForResult(state, "return getComponent(entity, plainClass)");
    EXPECT_EQ(found.error, "");
    EXPECT_EQ(found.object.m_object, &derived);
    EXPECT_EQ(found.object.m_classDescriptor, DerivedComponent::GetClassDescriptor());
    // With no OtherComponent on the entity, the script gets nil rather than a typed null.
    EXPECT_EQ(SceneTest::RunForResult(state, "return getComponent(entity, otherClass)").type,
              LUA_TNIL);
    EXPECT_EQ(SceneTest::RunForResult(state, "return getEntity(derived)").object.m_object, &entity);
    EXPECT_EQ(SceneTest::RunForResult(state, "return getComponentType(derived)").object.m_object,
              DerivedComponent::GetClassDescriptor());
    EXPECT_EQ(SceneTest::RunForResult(state, "return removeComponent(entity, derived)").number,
              0.0);
    EXPECT_EQ(derived.getEntity(), nullptr);
}

TEST_F(PEntityTest, LoadedComponentsTakeTheirListsClass)
{
    PCluster cluster;
    PClassDescriptor* derivedClass = DerivedComponent::GetClassDescriptor();
    // Places three DerivedComponent objects in the cluster's single list.
    std::vector<PBase*> objects = SceneTest::PlaceLoadedObjects(cluster, derivedClass, 3);
    ASSERT_EQ(objects.size(), 3u);
    // The file named a base class, or nothing at all.
    PFromBase<PComponent>(objects[0])->m_componentType = PComponent::GetClassDescriptor();
    PFromBase<PComponent>(objects[1])->m_componentType = nullptr;
    // The third slot is freed before the pass, which still succeeds.
    ASSERT_EQ(cluster.deleteObject(objects[2]), PE_NO_ERROR);
    PInstanceList* list = cluster.m_instanceLists.first()->get();
    // FixInstancesAfterLoading sets each live component's type to its list's class, over a base
    // class and over null alike.
    EXPECT_EQ(derivedClass->FixInstancesAfterLoading(list), PE_NO_ERROR);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(PFromBase<PComponent>(objects[i])->m_componentType, derivedClass);
    }
}

TEST_F(PEntityTest, LoadedEntitiesWithEndlessOrForeignComponentListsAreRefused)
{
    enum class Shape
    {
        SOUND,
        CYCLIC,
        FOREIGN,
        // c2 names the entity without being in its list.
        STRAY,
    };
    // Only SOUND, where c0 and c1 both name entity 0 and the list ends in null, is accepted.
    for (Shape shape : {Shape::SOUND, Shape::CYCLIC, Shape::FOREIGN, Shape::STRAY})
    {
        PCluster cluster;
        std::vector<PBase*> entities =
            SceneTest::PlaceLoadedObjects(cluster, PEntity::GetClassDescriptor(), 2);
        std::vector<PBase*> components =
            SceneTest::PlaceLoadedObjects(cluster, PlainComponent::GetClassDescriptor(), 3);
        ASSERT_EQ(entities.size(), 2u);
        ASSERT_EQ(components.size(), 3u);
        PEntity* entity = PFromBase<PEntity>(entities[0]);
        PComponent* c[3];
        for (int i = 0; i < 3; ++i)
        {
            c[i] = PFromBase<PComponent>(components[i]);
            // c0 and c1 name the entity; c2 names it only in STRAY.
            c[i]->m_entity = i < 2 || shape == Shape::STRAY ? entity : nullptr;
        }
        // The list c0, c1, coming back to c0 when cyclic.
        entity->m_firstComponent = c[0];
        c[0]->m_next = c[1];
        c[1]->m_next = shape == Shape::CYCLIC ? c[0] : nullptr;
        if (shape == Shape::FOREIGN)
        {
            // In FOREIGN, c1 stays in the first entity's list but names the second.
            c[1]->m_entity = PFromBase<PEntity>(entities[1]);
        }

        PlinthTest::PrintCapture capture;
        PInstanceList* list = cluster.m_instanceLists.first()->get();
        EXPECT_EQ(PEntity::GetClassDescriptor()->FixInstancesAfterLoading(list),
                  shape == Shape::SOUND ? PE_NO_ERROR : PE_CORRUPT_DATA);
        // The walk gives up after 5 objects, the cluster's 2 entities plus 3 components.
        EXPECT_EQ(capture.contains(3, "does not end within the 5 objects"), shape == Shape::CYCLIC);
        EXPECT_EQ(capture.contains(3, "component of another entity"), shape == Shape::FOREIGN);
        // In STRAY exactly one component, c2, names the entity from outside its list.
        EXPECT_EQ(capture.contains(3, "1 components of the cluster name an entity"),
                  shape == Shape::STRAY);
        // Destroying the refused objects ends, c2 first: it may leave an
        // entity whose endless list does not hold it.
        PlinthTest::RunWithTimeLimit(
            [&cluster, &c]
            {
                // RunWithTimeLimit turns a hang on the cyclic list into a failure rather than a
                // stuck run.
                EXPECT_EQ(cluster.deleteObject(c[2]), PE_NO_ERROR);
                cluster.deleteAll();
            });
    }
}
