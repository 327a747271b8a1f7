/*
 * Creates Lua script states in two ways: on the engine heap, or wholly inside the one block of an
 * execution image, whose allocator only moves upward. Both ways open the library list from
 * PUtilityScripting and register three named metatables. After setup, an image copies the used
 * part of its block. restore copies that back, which returns the state to how it was just after
 * its libraries were opened. Deleting the image frees the block, and the state with it.
 */
#include "Scripting/PlinthScriptingState.h"

#include <cstddef>
#include <cstring>

#include "PlinthError.h"
#include "PlinthMemory.h"
#include "Scripting/PlinthScripting.h"
#include "Scripting/PlinthUtilityScripting.h"

namespace Plinth::PScripting
{

namespace
{

constexpr const char* kUnit = "Scripting\\PlinthScriptingState";

// An image's block starts with this header; the rest is handed out from the
// bottom up and never given back, so the block alone holds the allocator's
// state and the saved copy of the used part restores everything.
struct PImageBlockHeader
{
    // Offset from the block's start of the first unused byte; it only grows until restore copies
    // the saved header back.
    size_t m_top;
    size_t m_capacity;
};
constexpr size_t kImageAlignment = 16;
// The header's size rounded up to a multiple of 16, so every offset handed out stays a multiple of
// 16.
constexpr size_t kImageHeaderBytes =
    (sizeof(PImageBlockHeader) + kImageAlignment - 1) & ~(kImageAlignment - 1);

void* AllocateInImage(void* context, void* block, size_t oldSize, size_t newSize)
{
    auto* header = static_cast<PImageBlockHeader*>(context);
    // Freeing gives nothing back to the block.
    if (newSize == 0)
    {
        return nullptr;
    }
    // Shrinking keeps the block where it is, with no copy.
    if (block != nullptr && newSize <= oldSize)
    {
        return block;
    }
    // Rounds up to 16: a request of 20 bytes takes 32. The check size < newSize catches a request
    // so near the top of size_t that rounding wraps to a small value.
    const size_t size = (newSize + kImageAlignment - 1) & ~(kImageAlignment - 1);
    if (size < newSize || size > header->m_capacity - header->m_top)
    {
        // Lua turns this null into a memory error.
        return nullptr;
    }
    void* fresh = reinterpret_cast<uint8_t*>(header) + header->m_top;
    header->m_top += size;
    if (block != nullptr)
    {
        std::memcpy(fresh, block, oldSize);
    }
    return fresh;
}

// A request for zero bytes frees the block. Any other request takes fresh memory, copies the
// smaller of the two sizes and frees the old block, so a failed grow leaves the old block for Lua
// to keep.
void* AllocateOnEngine(void*, void* block, size_t oldSize, size_t newSize)
{
    if (newSize == 0)
    {
        Free(block);
        return nullptr;
    }
    void* fresh = Allocate(newSize);
    if (fresh != nullptr && block != nullptr)
    {
        std::memcpy(fresh, block, oldSize < newSize ? oldSize : newSize);
        Free(block);
    }
    return fresh;
}

}  // namespace

bool LoadScript(lua_State* state, const PScript* script)
{
    if (script == nullptr)
    {
        return false;
    }
    return LoadScriptChunk(state, script->m_scriptChunk.getElements(),
                           script->m_scriptChunk.getCount(), script->m_sourceName.c_str());
}

void OpenScriptLibraries(lua_State* state)
{
    for (const luaL_Reg& library : PUtilityScripting::GetScriptLibraries())
    {
        // With 1 as the last argument, each library is also set as a global. The pop drops the
        // copy it leaves on the stack.
        luaL_requiref(state, library.name, library.func, 1);
        lua_pop(state, 1);
    }
    for (const char* name : {"PlinthObject", "Vector", "Matrix"})
    {
        // Creates each named metatable in the registry, so later code can fetch it by that name.
        luaL_newmetatable(state, name);
        lua_pop(state, 1);
    }
}

lua_State* CreateScriptState()
{
    lua_State* state = lua_newstate(AllocateOnEngine, nullptr);
    if (state != nullptr)
    {
        OpenScriptLibraries(state);
    }
    return state;
}

void PExecutionImage::restore()
{
    // The saved copy begins with the header, so m_top falls back too and everything allocated
    // since the snapshot is forgotten.
    std::memcpy(m_liveMemory.getElements(), m_savedMemory.getElements(), m_savedMemory.getCount());
}

PExecutionImage* CreateExecutionImage(uint32_t blockBytes)
{
    auto* image = new PExecutionImage;
    if (image == nullptr || blockBytes <= kImageHeaderBytes ||
        image->m_liveMemory.resize(blockBytes) != PE_NO_ERROR)
    {
        delete image;
        PLINTH_REPORT_ERROR(kUnit, "Plinth::PScripting::CreateExecutionImage",
                            "Unable to allocate an execution image of %u bytes", blockBytes);
        return nullptr;
    }
    auto* header = reinterpret_cast<PImageBlockHeader*>(image->m_liveMemory.getElements());
    header->m_top = kImageHeaderBytes;
    header->m_capacity = blockBytes;
    // The header is the allocator's context, so each allocation of this state lands inside the
    // block.
    image->m_state = lua_newstate(AllocateInImage, header);
    if (image->m_state == nullptr)
    {
        delete image;
        PLINTH_REPORT_ERROR(kUnit, "Plinth::PScripting::CreateExecutionImage",
                            "An execution image of %u bytes cannot hold a script state",
                            blockBytes);
        return nullptr;
    }
    // Opening the libraries raises a memory error in a block too small; the
    // protected call keeps it from unwinding past here.
    lua_pushcfunction(image->m_state,
                      [](lua_State* state)
                      {
                          OpenScriptLibraries(state);
                          return 0;
                      });
    if (lua_pcall(image->m_state, 0, 0, 0) != LUA_OK ||
        image->m_savedMemory.resize(uint32_t(header->m_top)) != PE_NO_ERROR)
    {
        delete image;
        PLINTH_REPORT_ERROR(kUnit, "Plinth::PScripting::CreateExecutionImage",
                            "An execution image of %u bytes cannot hold the script libraries",
                            blockBytes);
        return nullptr;
    }
    // Empties the stack before the snapshot, so each restore starts with nothing on it.
    lua_settop(image->m_state, 0);
    std::memcpy(image->m_savedMemory.getElements(), header, header->m_top);
    return image;
}

void DestroyExecutionImage(PExecutionImage* image)
{
    // The state lives wholly in the block, so freeing the block ends it.
    delete image;
}

}  // namespace Plinth::PScripting
