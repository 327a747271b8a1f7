/*
 * Passes engine objects to Lua and back as full userdata that holds a class descriptor and an
 * object pointer. A value is recognised by its metatable, which is looked up in the registry under
 * "PlinthObject" and must be registered there first. Each push function leaves one value on the
 * stack. The get functions read and pop the value on top, and raise a Lua error through luaL_error
 * when it is the wrong kind or class. The array helpers map a run of elements to a table with keys
 * 1 to count, and leave each element to its type's own script conversion.
 */
#include "ObjectModel/PlinthScriptObject.h"

#include <lua5.2/lua.hpp>

#include "ObjectModel/PlinthClassDescriptor.h"

namespace Plinth
{
namespace PScripting
{

namespace
{

constexpr const char* kObjectMetatable = "PlinthObject";

const char* GetClassName(const PClassDescriptor* descriptor)
{
    // This is used only to name classes in error messages.
    return descriptor != nullptr ? descriptor->getPrintableName() : "Unnamed";
}

}  // namespace

PScriptObject* CheckPlinthObject(lua_State* state, int index)
{
    // The index is made absolute first, because the pushes below would shift a relative index.
    index = lua_absindex(state, index);
    void* userdata = lua_touserdata(state, index);
    if (userdata == nullptr || lua_getmetatable(state, index) == 0)
    {
        return nullptr;
    }
    luaL_getmetatable(state, kObjectMetatable);
    // The stack now ends with the value's metatable and then the registered one; both are popped
    // before returning.
    const bool isObject = lua_rawequal(state, -1, -2) != 0;
    lua_settop(state, -3);
    // The pointer points into the userdata block, so it stays valid only while Lua keeps that
    // value alive.
    return isObject ? static_cast<PScriptObject*>(userdata) : nullptr;
}

void PushPlinthObject(lua_State* state, const PBase* base, const PClassDescriptor* descriptor)
{
    // The object, then its metatable.
    lua_checkstack(state, 2);
    auto* object = static_cast<PScriptObject*>(lua_newuserdata(state, sizeof(PScriptObject)));
    if (object != nullptr)
    {
        object->m_classDescriptor = const_cast<PClassDescriptor*>(descriptor);
        object->m_object = const_cast<PBase*>(base);
    }
    luaL_getmetatable(state, kObjectMetatable);
    // The userdata sits at -2, under the metatable; after this call only the userdata is left.
    lua_setmetatable(state, -2);
}

void PushObjectOrNil(lua_State* state, const PBase* base, const PClassDescriptor* descriptor)
{
    if (base == nullptr)
    {
        lua_checkstack(state, 1);
        lua_pushnil(state);
        return;
    }
    PushPlinthObject(state, base, descriptor);
}

PBase* GetObjectPointer(lua_State* state, const PClassDescriptor* wanted)
{
    if (const PScriptObject* found = CheckPlinthObject(state, -1))
    {
        // The record is copied before the pop, since once it is off the stack the userdata may be
        // collected.
        const PScriptObject object = *found;
        lua_settop(state, -2);
        // The class check is skipped for a null object, an object without a descriptor or a null
        // wanted class, so each of these passes unchanged.
        if (object.m_object != nullptr && object.m_classDescriptor != nullptr &&
            wanted != nullptr && !object.m_classDescriptor->isTypeOf(wanted))
        {
            luaL_error(state,
                       "Object pointer obtained from script was of type \"%s\" when an object of "
                       "type \"%s\" was required.\n",
                       GetClassName(object.m_classDescriptor), GetClassName(wanted));
        }
        return object.m_object;
    }
    // Nil gives a null pointer. Any other kind raises an error, and luaL_error does not return, so
    // the final return is never reached.
    const int type = lua_type(state, -1);
    if (type == LUA_TNIL)
    {
        lua_settop(state, -2);
        return nullptr;
    }
    luaL_error(state,
               "Unable to obtain object pointer from script - found another type of data instead "
               "(Lua type %d)\n",
               type);
    return nullptr;
}

PBase* GetObjectReference(lua_State* state, const PClassDescriptor* wanted)
{
    const PScriptObject* found = CheckPlinthObject(state, -1);
    // A value that is not an object, nil included, becomes an empty record, so it fails below with
    // the not-a-Plinth-Object error.
    const PScriptObject object = found != nullptr ? *found : PScriptObject{nullptr, nullptr};
    lua_settop(state, -2);
    if (object.m_classDescriptor != nullptr)
    {
        // When a descriptor is present, a null object pointer still passes, and null is returned.
        if (wanted == nullptr || object.m_classDescriptor->isTypeOf(wanted))
        {
            return object.m_object;
        }
        luaL_error(state,
                   "Object obtained from script was of type \"%s\" when an object of type \"%s\" "
                   "was required.\n",
                   GetClassName(object.m_classDescriptor), GetClassName(wanted));
        return nullptr;
    }
    luaL_error(state,
               "Object obtained from script was not a Plinth Object when an object of type \"%s\" "
               "was required.\n",
               GetClassName(wanted));
    return nullptr;
}

void pushArray(lua_State* state, uint32_t count, const void* elements, const PType* type)
{
    // Preallocates count array slots; the table is left on the stack.
    lua_createtable(state, int(count), 0);
    const uint8_t* element = static_cast<const uint8_t*>(elements);
    for (uint32_t i = 1; i <= count; ++i, element += type->m_size)
    {
        lua_pushinteger(state, lua_Integer(i));
        // Pushes the element's script value; settable then stores it at key i in the table at -3.
        type->putValueToScriptContext(state, element);
        lua_settable(state, -3);
    }
}

void pushPointerArray(lua_State* state, uint32_t count, const void* elements, const PType* type)
{
    lua_createtable(state, int(count), 0);
    const uint8_t* element = static_cast<const uint8_t*>(elements);
    // The stride is one pointer, because the elements hold pointers rather than values.
    for (uint32_t i = 1; i <= count; ++i, element += sizeof(void*))
    {
        lua_pushinteger(state, lua_Integer(i));
        type->putPointerToScriptContext(state, element);
        lua_settable(state, -3);
    }
}

void getArray(lua_State* state, uint32_t count, void* elements, const PType* type)
{
    // A value that is not a table leaves the destination untouched, and the value stays on the
    // stack in either case.
    if (lua_type(state, -1) != LUA_TTABLE)
    {
        return;
    }
    uint8_t* element = static_cast<uint8_t*>(elements);
    for (uint32_t i = 1; i <= count; ++i, element += type->m_size)
    {
        lua_pushinteger(state, lua_Integer(i));
        // Replaces the key with the table's value at i. The getter must pop that value, as the
        // PTypeDefault getters do, so the table stays at -2. Example: a count of 3 reads keys 1, 2
        // and 3, and a missing key reads as nil.
        lua_gettable(state, -2);
        type->getValueFromScriptContext(state, element);
    }
}

void getPointerArray(lua_State* state, uint32_t count, void* elements, const PType* type)
{
    if (lua_type(state, -1) != LUA_TTABLE)
    {
        return;
    }
    uint8_t* element = static_cast<uint8_t*>(elements);
    for (uint32_t i = 1; i <= count; ++i, element += sizeof(void*))
    {
        lua_pushinteger(state, lua_Integer(i));
        lua_gettable(state, -2);
        type->getPointerFromScriptContext(state, element);
    }
}

}  // namespace PScripting
}  // namespace Plinth
