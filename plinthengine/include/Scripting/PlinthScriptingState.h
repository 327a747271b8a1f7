// Script states for the scheduler: loading a script object's chunk, the
// libraries script states open (math, bit32, string and coroutine, nothing
// that reaches files or the system), and execution images: Lua states that
// live wholly in one memory block whose saved copy restores them before every
// run. Stands on the binding core and the script object. Main thread only.
#pragma once

#include <cstdint>

#include <lua5.2/lua.hpp>

#include "Gameplay/PlinthScriptObjects.h"
#include "PlinthArray.h"
#include "PlinthResult.h"

namespace Plinth::PScripting
{

// Compiles the script's chunk under its source name and leaves it on the
// stack: true. False (the stack as it was) for no script, no bytes or a chunk
// that does not compile (reported). Nothing runs.
bool LoadScript(lua_State* state, const PScript* script);

// Opens the libraries of the scripting module's list in the state (none
// before the module is initialised) and creates the binding's metatables
// "PlinthObject", "Vector" and "Matrix". The base library is not among them:
// scripts get no loadfile, dofile or print.
void OpenScriptLibraries(lua_State* state);

// A new Lua state on the engine's allocator with the listed libraries open;
// null when memory runs out. The caller closes it with lua_close.
lua_State* CreateScriptState();

// A Lua state living in a memory block of its own, and the saved copy of the
// block taken once its libraries were open.
struct PExecutionImage
{
    PArray<uint8_t, 16> m_liveMemory;
    PArray<uint8_t, 16> m_savedMemory;
    lua_State* m_state = nullptr;

    // Puts the saved bytes back over the live memory: the state is as it was
    // when the image was made.
    void restore();
};

// Builds an image of blockBytes bytes; null when memory runs out or the
// libraries do not fit in the block (reported).
PExecutionImage* CreateExecutionImage(uint32_t blockBytes);
void DestroyExecutionImage(PExecutionImage* image);

}  // namespace Plinth::PScripting
