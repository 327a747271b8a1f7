/*
 * Runs one scheduled entry point of a script. execute loads the chunk into a borrowed Lua state,
 * runs it so its globals exist, then calls the chosen entry-point global with the engine object as
 * its only argument. executePersistent skips loading, calls the entry point in the item's own
 * persistent state, then runs a full garbage collection. Script errors are printed rather than
 * returned. Only a missing script or state, or a chunk that fails to load, gives an error result.
 */
#include "PlinthError.h"
#include "PlinthPrint.h"
#include "Scripting/PlinthScripting.h"
#include "Scripting/PlinthScriptingScheduler.h"

namespace Plinth::PScripting
{

namespace
{

constexpr const char* kUnit = "Scripting\\PlinthScriptingScheduledScript";

const char* SourceName(const PScript* script)
{
    const char* name = script->m_sourceName.c_str();
    return name != nullptr ? name : "";
}

// Reads the error value on top without popping it; the callers pop it after printing.
const char* ErrorText(lua_State* state)
{
    const char* text = lua_tostring(state, -1);
    return text != nullptr ? text : "(no error text)";
}

}  // namespace

void PScheduledScript::callEntryPoint(lua_State* state, bool quoteSource)
{
    // m_entryPoint must already be a valid index into the script's function names; both callers
    // check this before calling.
    const char* name = m_script->m_functionNames[uint32_t(m_entryPoint)].c_str();
    lua_getglobal(state, name != nullptr ? name : "");
    PushPlinthObject(state, m_object, m_objectClass);
    const int code = lua_pcall(state, 1, 0, 0);
    if (code != LUA_OK)
    {
        if (quoteSource)
        {
            Print(PRINT_ERROR, "execute: lua_pcall failed - error code: %d\n%s (%s)\n", code,
                  ErrorText(state), SourceName(m_script));
        }
        else
        {
            Print(PRINT_ERROR, "execute: lua_pcall failed - error code: %d\n%s\n", code,
                  ErrorText(state));
        }
        lua_pop(state, 1);
    }
    else if (lua_gettop(state) > 0 && lua_isstring(state, -1))
    {
        Print(PRINT_INFORMATION, "%s\n", lua_tostring(state, -1));
    }
}

PResult PScheduledScript::execute(lua_State* state)
{
    constexpr const char* kFunction = "Plinth::PScripting::PScheduledScript::execute";
    if (m_script == nullptr)
    {
        PLINTH_REPORT_ERROR(kUnit, kFunction, "No script to execute");
        return PE_INSUFFICIENT_INFORMATION;
    }
    if (state == nullptr)
    {
        PLINTH_REPORT_ERROR(kUnit, kFunction, "No context to execute within");
        return PE_NULL_POINTER;
    }
    if (!LoadScript(state, m_script))
    {
        return PE_UNKNOWN_ERROR;
    }
    // Running the chunk defines its functions. An error here is printed and the entry point is not
    // called, but the result is still PE_NO_ERROR.
    const int code = lua_pcall(state, 0, 0, 0);
    if (code != LUA_OK)
    {
        Print(PRINT_ERROR, "execute: lua_pcall failed - error code: %d\n%s (%s)\n", code,
              ErrorText(state), SourceName(m_script));
        lua_pop(state, 1);
        return PE_NO_ERROR;
    }
    // An out-of-range entry point is printed rather than returned as an error, so the scheduler
    // does not disable the item.
    if (m_entryPoint < 0 || uint32_t(m_entryPoint) >= m_script->m_functionNames.getCount())
    {
        Print(PRINT_ERROR, "execute: no valid script entryPoint set (%s)\n", SourceName(m_script));
        return PE_NO_ERROR;
    }
    callEntryPoint(state, false);
    return PE_NO_ERROR;
}

PResult PScheduledScript::executePersistent()
{
    constexpr const char* kFunction = "Plinth::PScripting::PScheduledScript::executePersistent";
    if (m_script == nullptr)
    {
        PLINTH_REPORT_ERROR(kUnit, kFunction, "No script to execute");
        return PE_INSUFFICIENT_INFORMATION;
    }
    if (m_persistentContext == nullptr)
    {
        PLINTH_REPORT_ERROR(kUnit, kFunction, "No context to execute within");
        return PE_NULL_POINTER;
    }
    if (m_entryPoint >= 0 && uint32_t(m_entryPoint) < m_script->m_functionNames.getCount())
    {
        callEntryPoint(m_persistentContext, true);
    }
    // A full collection runs after every call, even when the entry point was out of range and
    // nothing ran.
    lua_gc(m_persistentContext, LUA_GCCOLLECT, 0);
    return PE_NO_ERROR;
}

}  // namespace Plinth::PScripting
