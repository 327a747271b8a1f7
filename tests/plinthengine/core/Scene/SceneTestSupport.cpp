/*
 * Implements the shared scene test helpers. The helpers cover a one-time start-up of the object
 * model, the scene classes and the gameplay classes, and the registration of a three-class family
 * of test components. They also place uninitialised copies of default images in a cluster and bind
 * class methods to Lua globals. A helper then runs Lua chunks and unpacks the single value each
 * one returns.
 */
#include "SceneTestSupport.h"

#include <cstring>

#include "Gameplay/PlinthGameplayClasses.h"
#include "ObjectModel/PlinthObjectModel.h"
#include "ObjectModel/PlinthTypedObject.h"
#include "Scene/PlinthClusterDependencyList.h"
#include "Scene/PlinthEntity.h"
#include "Scene/PlinthInstancesComponent.h"
#include "Scene/PlinthNameComponent.h"
#include "Scene/PlinthRandomGenerator.h"
#include "Scene/PlinthUtilityScene.h"

using namespace Plinth;

namespace SceneTest
{

void PrepareSceneClasses()
{
    // The static local runs the lambda only once in the process, so repeated calls from every
    // test's SetUp do nothing. In the class list, PComponent comes before the test components, and
    // Plain comes before Derived.
    static const bool s_prepared = []
    {
        RegisterObjectModelClasses();
        PClassDescriptorBase::initialize();
        PTypeRegistry& registry = PTypeRegistry::getInstance();
        registry.registerBuiltInTypes();
        registry.registerType(PBase::GetClassDescriptor());
        PClassDescriptor* classes[] = {
            GetStringClassDescriptor(),
            PCluster::GetClassDescriptor(),
            PEntity::GetClassDescriptor(),
            PComponent::GetClassDescriptor(),
            PWorldMatrix::GetClassDescriptor(),
            PTypedObject::GetClassDescriptor(),
            PClusterDependencyList::GetClassDescriptor(),
            PInstancesComponent::GetClassDescriptor(),
            PNameComponent::GetClassDescriptor(),
            PRandom::PRandomGenerator::GetClassDescriptor(),
            PlainComponent::GetClassDescriptor(),
            DerivedComponent::GetClassDescriptor(),
            OtherComponent::GetClassDescriptor(),
        };
        for (PClassDescriptor* descriptor : classes)
        {
            descriptor->declare();
        }
        // Static, so the utility scene outlives the lambda and stays valid for the whole run.
        static PScene::PUtilityScene s_scene;
        s_scene.initialize();
        PGameplay::RegisterGameplayClasses();
        return true;
    }();
    (void)s_prepared;
}

namespace
{

// The shared declaration step for the test components. It registers the class with the type
// registry and adds it to the class namespace.
template <class T>
void DeclareComponentClass()
{
    PClassDescriptor* descriptor = T::GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    descriptor->addToNamespace();
}

}  // namespace

PClassDescriptor* PlainComponent::GetClassDescriptor()
{
    // Plain derives directly from PComponent under the name TestPlainComponent.
    return PRegisterClass<PlainComponent, PClassDescriptorConcreteFixedAfterLoading, PComponent>(
        "TestPlainComponent");
}

void PlainComponent::DeclareMembers()
{
    DeclareComponentClass<PlainComponent>();
}

PClassDescriptor* DerivedComponent::GetClassDescriptor()
{
    // Giving PlainComponent as the base makes Derived a subclass of Plain rather than a sibling.
    return PRegisterClass<DerivedComponent, PClassDescriptorConcreteFixedAfterLoading,
                          PlainComponent>("TestDerivedComponent");
}

void DerivedComponent::DeclareMembers()
{
    DeclareComponentClass<DerivedComponent>();
}

PClassDescriptor* OtherComponent::GetClassDescriptor()
{
    return PRegisterClass<OtherComponent, PClassDescriptorConcreteFixedAfterLoading, PComponent>(
        "TestOtherComponent");
}

void OtherComponent::DeclareMembers()
{
    DeclareComponentClass<OtherComponent>();
}

std::vector<PBase*> PlaceLoadedObjects(PCluster& cluster, PClassDescriptor* descriptor,
                                       uint32_t count)
{
    std::vector<PBase*> objects;
    // If the cluster cannot supply a list, the caller gets an empty vector instead of a partial
    // one.
    PInstanceList* list = cluster.allocateInstanceList(count, descriptor, 0);
    if (list == nullptr)
    {
        return objects;
    }
    const uint8_t* image = descriptor->getDefaultBuffer();
    for (uint32_t i = 0; i < count; ++i)
    {
        // Copies m_size bytes of the default image into each slot, and no constructor runs.
        std::memcpy(list->getSlot(i), image, descriptor->m_size);
        objects.push_back(list->getObject(i));
    }
    return objects;
}

void BindMethods(ScriptingTest::LuaState& state, PClassDescriptor* descriptor,
                 const std::vector<const char*>& names)
{
    for (const char* name : names)
    {
        // MethodCaller binds a method called on an object, while BindFunctions below uses
        // FunctionCaller for static functions.
        state.bind(name, ScriptingTest::MethodCaller(descriptor, name));
    }
}

void BindFunctions(ScriptingTest::LuaState& state, PClassDescriptor* descriptor,
                   const std::vector<const char*>& names)
{
    for (const char* name : names)
    {
        state.bind(name, ScriptingTest::FunctionCaller(descriptor, name));
    }
}

void SetGlobal(ScriptingTest::LuaState& state, const char* name, PBase* object,
               PClassDescriptor* descriptor)
{
    // The object is pushed onto the stack, and lua_setglobal pops it into the named global.
    PScripting::PushPlinthObject(state, object, descriptor);
    lua_setglobal(state, name);
}

ScriptResult RunForResult(ScriptingTest::LuaState& state, const char* chunk)
{
    ScriptResult result;
    // Expects one result. On failure the other fields keep their defaults.
    result.error = state.run(chunk, 1);
    if (!result.error.empty())
    {
        return result;
    }
    result.type = lua_type(state, -1);
    // Filled only when the value is a Plinth object.
    if (PScripting::PScriptObject* object = PScripting::CheckPlinthObject(state, -1))
    {
        result.object = *object;
    }
    // Lua yields 0 for a value that is not a number, and false only for nil or false.
    result.number = lua_tonumberx(state, -1, nullptr);
    result.boolean = lua_toboolean(state, -1) != 0;
    // Empties the stack so the next chunk starts clean.
    lua_settop(state, 0);
    return result;
}

}  // namespace SceneTest
