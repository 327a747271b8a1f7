#include "Scripting/PlinthUtilityScripting.h"

#include "Gameplay/PlinthScriptObjects.h"
#include "Gameplay/PlinthScriptableComponent.h"
#include "ObjectModel/PlinthClassDescriptor.h"
#include "Scripting/PlinthClassCallableMethodScript.h"
#include "Scripting/PlinthScriptingAsyncProcessBuffer.h"
#include "Scripting/PlinthScriptingScheduler.h"

namespace Plinth::PScripting
{

namespace
{

PArray<luaL_Reg> s_scriptLibraries;

}  // namespace

PUtilityScripting::PUtilityScripting() : PUtility("Scripting") {}

PResult PUtilityScripting::initialize()
{
    PScript::GetClassDescriptor()->declare();
    PScheduler::GetClassDescriptor()->declare();
    PAsyncProcessHeader::GetClassDescriptor()->declare();
    PClassCallableMethodScript::GetClassDescriptor()->declare();
    PGameplay::PScriptableComponent::GetClassDescriptor()->declare();

    // Scripts compute and cut text; none reaches files, the system or the
    // loader of further chunks.
    s_scriptLibraries.clear();
    for (const luaL_Reg library :
         {luaL_Reg{"math", luaopen_math}, luaL_Reg{"bit32", luaopen_bit32},
          luaL_Reg{"string", luaopen_string}, luaL_Reg{"coroutine", luaopen_coroutine}})
    {
        // A list that cannot grow (reported) leaves that library out.
        s_scriptLibraries.add(library);
    }
    return PE_NO_ERROR;
}

PResult PUtilityScripting::terminate()
{
    s_scriptLibraries.clear();
    return PE_NO_ERROR;
}

const PArray<luaL_Reg>& PUtilityScripting::GetScriptLibraries()
{
    return s_scriptLibraries;
}

void RegisterScriptingModule()
{
    static PUtilityScripting s_module;
}

}  // namespace Plinth::PScripting
