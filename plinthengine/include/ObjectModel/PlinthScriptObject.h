// Described objects on a script stack: a script object is a full userdata of
// two native pointers (the object's class descriptor, then its base pointer)
// whose metatable is the registry's "PlinthObject". Several script objects
// may refer to one object; none owns it. The script host creates the state
// and the metatable; these functions only read it.
#pragma once

#include <cstdint>

#include "ObjectModel/PlinthBase.h"

struct lua_State;

namespace Plinth
{

class PClassDescriptor;
class PType;

namespace PScripting
{

struct PScriptObject
{
    PClassDescriptor* m_classDescriptor;
    PBase* m_object;
};

// The script object at index, or null when the value there is not one.
PScriptObject* CheckPlinthObject(lua_State* state, int index);

// Pushes a script object for the object at base (null too) typed by
// descriptor.
void PushPlinthObject(lua_State* state, const PBase* base, const PClassDescriptor* descriptor);

// As PushPlinthObject, but nil for a null object.
void PushObjectOrNil(lua_State* state, const PBase* base, const PClassDescriptor* descriptor);

// Pops an object pointer of class wanted (or of a class derived from it):
// a script object's base pointer, null for a null object or nil; raises a
// script error for an object of another class or for other data.
PBase* GetObjectPointer(lua_State* state, const PClassDescriptor* wanted);

// Pops an object reference of class wanted; raises a script error for
// anything but a script object of that class or a class derived from it.
PBase* GetObjectReference(lua_State* state, const PClassDescriptor* wanted);

// Arrays travel as tables indexed from 1. pushArray makes a table of count
// values stepping by the type's size; pushPointerArray of count pointers, each
// pushed as the object it points to. The table stays on the stack.
void pushArray(lua_State* state, uint32_t count, const void* elements, const PType* type);
void pushPointerArray(lua_State* state, uint32_t count, const void* elements, const PType* type);
// Fills count elements from the table on top of the stack (nothing when the
// top is not a table); the table stays. The array is not resized.
void getArray(lua_State* state, uint32_t count, void* elements, const PType* type);
void getPointerArray(lua_State* state, uint32_t count, void* elements, const PType* type);

}  // namespace PScripting

}  // namespace Plinth
