// What the scene and gameplay tests share: the classes brought up as engine
// start-up would, component classes of a small family, objects placed in a
// cluster as the loader leaves them before its post-load pass, and a Lua
// state with the scene's script methods bound as global functions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "../Scripting/ScriptingTestSupport.h"
#include "ObjectModel/PlinthCluster.h"
#include "Scene/PlinthComponent.h"

namespace SceneTest
{

// The object model's types, PBase, the scene's classes (PNode by its module)
// and the gameplay classes. Later calls do nothing.
void PrepareSceneClasses();

// Component classes: Plain and Other both derive from PComponent and are
// unrelated; Derived derives from Plain.
struct PlainComponent : Plinth::PComponent
{
    PlainComponent() : PComponent(GetClassDescriptor()) {}
    explicit PlainComponent(Plinth::PClassDescriptor* type) : PComponent(type) {}

    static Plinth::PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

struct DerivedComponent : PlainComponent
{
    DerivedComponent() : PlainComponent(GetClassDescriptor()) {}

    static Plinth::PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

struct OtherComponent : Plinth::PComponent
{
    OtherComponent() : PComponent(GetClassDescriptor()) {}

    static Plinth::PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

// count objects of a class placed in a new list of the cluster from the
// class's default image, as loading leaves them before the post-load pass
// (no constructor runs). Their base pointers, in slot order.
std::vector<Plinth::PBase*> PlaceLoadedObjects(Plinth::PCluster& cluster,
                                               Plinth::PClassDescriptor* descriptor,
                                               uint32_t count);

// Binds each named method (or static function) of the class as a global
// script function of the same name.
void BindMethods(ScriptingTest::LuaState& state, Plinth::PClassDescriptor* descriptor,
                 const std::vector<const char*>& names);
void BindFunctions(ScriptingTest::LuaState& state, Plinth::PClassDescriptor* descriptor,
                   const std::vector<const char*>& names);

// Sets a global to the object, typed by the class.
void SetGlobal(ScriptingTest::LuaState& state, const char* name, Plinth::PBase* object,
               Plinth::PClassDescriptor* descriptor);

// Runs a chunk that returns one value; the failure text or "" in error, the
// value's script object, number or boolean in the other outputs.
struct ScriptResult
{
    std::string error;
    int type = 0;
    Plinth::PScripting::PScriptObject object = {nullptr, nullptr};
    double number = 0.0;
    bool boolean = false;
};
ScriptResult RunForResult(ScriptingTest::LuaState& state, const char* chunk);

}  // namespace SceneTest
