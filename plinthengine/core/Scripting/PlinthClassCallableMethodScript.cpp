#include "Scripting/PlinthClassCallableMethodScript.h"

#include <cstring>
#include <new>

#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthContainerDescriptors.h"
#include "ObjectModel/PlinthInstanceList.h"
#include "ObjectModel/PlinthScriptObject.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "PlinthError.h"
#include "PlinthPrint.h"
#include "Scene/PlinthSceneClassDescriptor.h"
#include "Scripting/PlinthScripting.h"
#include "Scripting/PlinthScriptingScheduler.h"

namespace Plinth::PScripting
{

namespace
{

constexpr const char* kUnit = "Scripting\\PlinthClassCallableMethodScript";
constexpr const char* kCall = "Plinth::PScripting::PClassCallableMethodScript::PCallerScript::call";

template <class T>
using PClassDescriptorWithoutDefaultConstructorFixedAfterLoading =
    PClassDescriptorFixedAfterLoading<T, PClassDescriptorWithoutDefaultConstructor>;

// Pushes a copy of count floats as a new userdata with the named metatable.
void PushFloats(lua_State* state, const float* floats, size_t count, const char* metatable)
{
    void* block = lua_newuserdata(state, count * sizeof(float));
    std::memcpy(block, floats, count * sizeof(float));
    luaL_setmetatable(state, metatable);
}

void PrintCallFailure(lua_State* state, int code)
{
    const char* text = lua_tostring(state, -1);
    Print(PRINT_ERROR, "execute: lua_pcall failed - error code: %d\n%s\n", code,
          text != nullptr ? text : "(no error text)");
    lua_pop(state, 1);
}

// The image the call borrowed, given back on every path.
class PBorrowedImage
{
public:
    PBorrowedImage()
    {
        PScheduler* scheduler = PScheduler::GetCurrentScheduler();
        if (scheduler != nullptr &&
            scheduler->getExecutionImagesInUse() < scheduler->getExecutionImageCount())
        {
            m_scheduler = scheduler;
            m_image = scheduler->getExecutionImage();
        }
    }
    ~PBorrowedImage()
    {
        if (m_image != nullptr)
        {
            m_scheduler->releaseExecutionImage(m_image);
        }
    }
    PBorrowedImage(const PBorrowedImage&) = delete;
    PBorrowedImage& operator=(const PBorrowedImage&) = delete;

    lua_State* state() const { return m_image != nullptr ? m_image->m_state : nullptr; }

private:
    PScheduler* m_scheduler = nullptr;
    PExecutionImage* m_image = nullptr;
};

}  // namespace

PResult CopyScriptValues(lua_State* source, lua_State* destination, int index, int count)
{
    if (source == nullptr || destination == nullptr)
    {
        return PE_NULL_POINTER;
    }
    if (source == destination || index == 0)
    {
        return PE_INVALID_ARGUMENT;
    }
    if (count <= 0)
    {
        return PE_NO_ERROR;
    }
    if (!lua_checkstack(destination, count))
    {
        return PE_UNKNOWN_ERROR;
    }
    const int first = lua_absindex(source, index);
    for (int slot = first; slot < first + count; ++slot)
    {
        switch (lua_type(source, slot))
        {
            case LUA_TNIL:
            case LUA_TNONE:
                lua_pushnil(destination);
                break;
            case LUA_TBOOLEAN:
                lua_pushboolean(destination, lua_toboolean(source, slot));
                break;
            case LUA_TLIGHTUSERDATA:
                lua_pushlightuserdata(destination, lua_touserdata(source, slot));
                break;
            case LUA_TNUMBER:
                lua_pushnumber(destination, lua_tonumber(source, slot));
                break;
            case LUA_TSTRING:
            {
                size_t length = 0;
                const char* text = lua_tolstring(source, slot, &length);
                lua_pushlstring(destination, text, length);
                break;
            }
            case LUA_TUSERDATA:
                if (const float* vector = CheckVector(source, slot))
                {
                    PushFloats(destination, vector, 4, "Vector");
                }
                else if (const float* matrix = CheckMatrix(source, slot))
                {
                    PushFloats(destination, matrix, 16, "Matrix");
                }
                else if (const PScriptObject* object = CheckPlinthObject(source, slot))
                {
                    PushPlinthObject(destination, object->m_object, object->m_classDescriptor);
                }
                else
                {
                    Print(PRINT_WARNING,
                          "Unsupported user data being copied between script contexts\n");
                }
                break;
            default:
                Print(PRINT_WARNING,
                      "Unsupported type being copied between script contexts: '%s'\n",
                      luaL_typename(source, slot));
                break;
        }
    }
    return PE_NO_ERROR;
}

int PCallerScript::call(lua_State* state)
{
    PClassCallableMethodScript& method = *m_method;
    const char* entryPoint = method.m_entryPoint.c_str();
    if (entryPoint == nullptr || entryPoint[0] == '\0')
    {
        PLINTH_REPORT_ERROR(kUnit, kCall, "Scripted method contains no entry point.");
        return 0;
    }
    PBorrowedImage image;
    lua_State* runState = image.state() != nullptr ? image.state() : state;

    if (!LoadScript(runState, method.m_script))
    {
        return 0;
    }
    int code = lua_pcall(runState, 0, 0, 0);
    if (code != LUA_OK)
    {
        PrintCallFailure(runState, code);
        return 0;
    }

    const int argumentCount = lua_gettop(state);
    const int base = lua_gettop(runState);
    lua_getglobal(runState, entryPoint);
    if (lua_isnil(runState, -1))
    {
        lua_pop(runState, 1);
        PLINTH_REPORT_ERROR(kUnit, kCall, "Unable to find entry point '%s'", entryPoint);
        return 0;
    }
    if (runState == state)
    {
        if (!lua_checkstack(state, argumentCount))
        {
            lua_pop(state, 1);
            return 0;
        }
        for (int slot = 1; slot <= argumentCount; ++slot)
        {
            lua_pushvalue(state, slot);
        }
    }
    else if (argumentCount > 0 &&
             CopyScriptValues(state, runState, 1, argumentCount) != PE_NO_ERROR)
    {
        lua_settop(runState, base);
        return 0;
    }
    code = lua_pcall(runState, argumentCount, 1, 0);
    if (code != LUA_OK)
    {
        PrintCallFailure(runState, code);
        return 0;
    }
    if (runState != state)
    {
        CopyScriptValues(runState, state, base + 1, 1);
        lua_settop(runState, base);
    }
    return lua_gettop(state) - argumentCount;
}

int PCallerScript::callWithArguments(PBase*, PTypeWord, void*, const uint8_t*&)
{
    PLINTH_REPORT_ERROR(kUnit,
                        "Plinth::PScripting::PClassCallableMethodScript::PCallerScript::vcall",
                        "Unable to get script context in which to execute.");
    return 0;
}

const PTypeWord* PCallerScript::getSignature() const
{
    static const PTypeWord kNone[] = {0};
    return kNone;
}

PClassCallableMethodScript::PClassCallableMethodScript(PClassDescriptor* owner, const char* name,
                                                       PScript* script, const char* entryPoint)
    : PClassCallableMember(owner, name, PMEMBER_FLAG_OWNED_NAME, PMEMBER_LIST_METHODS),
      m_script(script)
{
    m_nameAsString.set(name);
    m_entryPoint.set(entryPoint);
    m_caller = &m_callerScript;
}

PResult PClassCallableMethodScript::FixInstancesAfterLoading(PInstanceList* instanceList)
{
    for (uint32_t i = 0; i < instanceList->m_count; ++i)
    {
        PBase* base = instanceList->getObject(i);
        if (base == nullptr)
        {
            continue;
        }
        auto* method = PFromBase<PClassCallableMethodScript>(base);
        // The loaded links point nowhere yet.
        new (static_cast<PSimpleDoubleListElement<PClassMember>*>(method))
            PSimpleDoubleListElement<PClassMember>();
        method->m_name = method->m_nameAsString.c_str();
        new (&method->m_callerScript) PCallerScript(method);
        method->m_caller = &method->m_callerScript;
        if (method->m_classDescriptor != nullptr)
        {
            method->m_classDescriptor->addMemberToList(method, PMEMBER_LIST_METHODS);
        }
    }
    return PE_NO_ERROR;
}

PClassDescriptor* PClassCallableMethodScript::GetClassDescriptor()
{
    return PRegisterClass<PClassCallableMethodScript,
                          PClassDescriptorWithoutDefaultConstructorFixedAfterLoading, PClassMember>(
        "PClassCallableMethodScript");
}

void PClassCallableMethodScript::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    static PClassDataMember s_script(descriptor, PScript::GetClassDescriptor(), "m_script",
                                     PLINTH_OFFSET_OF(PClassCallableMethodScript, m_script),
                                     PMEMBER_FLAG_POINTER);
    static PClassDataMember s_nameAsString(
        descriptor, PGetType<PString>(), "m_nameAsString",
        PLINTH_OFFSET_OF(PClassCallableMethodScript, m_nameAsString), 0);
    static PClassDataMember s_entryPoint(descriptor, PGetType<PString>(), "m_entryPoint",
                                         PLINTH_OFFSET_OF(PClassCallableMethodScript, m_entryPoint),
                                         0);
    descriptor->addToNamespace();
}

}  // namespace Plinth::PScripting
