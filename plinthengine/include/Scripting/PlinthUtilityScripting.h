// The scripting module ("Scripting"): declares the script classes (script
// objects, the scheduler, asynchronous process headers, scripted methods) and
// keeps the list of Lua libraries that script states open.
#pragma once

#include <lua5.2/lua.hpp>

#include "PlinthArray.h"
#include "PlinthUtility.h"

namespace Plinth::PScripting
{

class PUtilityScripting : public PUtility
{
public:
    PUtilityScripting();

    // Declares the classes and lists math, bit32, string and coroutine, in
    // that order. 0.
    PResult initialize() override;
    // Empties the library list. 0.
    PResult terminate() override;

    // The libraries script states open; empty outside the module's life.
    static const PArray<luaL_Reg>& GetScriptLibraries();
};

// Links the module into the engine's module list (once).
void RegisterScriptingModule();

}  // namespace Plinth::PScripting
