/*
 * Implements the scripting test support: a Lua state whose allocator tallies bytes in use, a way
 * to expose a described class's callers as global script functions, and the described classes
 * Gadget, Sprocket and Stranger. A test creates a LuaState, fetches a PCaller with MethodCaller or
 * FunctionCaller, binds it under a global name, and runs chunks through run, which reads errors
 * back as returned text. Each DeclareMembers registers its descriptor with the type registry first
 * and adds it to its namespace last.
 */
#include "ScriptingTestSupport.h"

#include <cstdlib>
#include <cstring>

#include "ObjectModel/PlinthContainerDescriptors.h"
#include "ObjectModel/PlinthTypeRegistry.h"

using namespace Plinth;

namespace ScriptingTest
{

LuaState::LuaState(bool stressCollector) : m_state(lua_newstate(Allocate, this))
{
    luaL_openlibs(m_state);
    for (const char* name : {"PlinthObject", "Vector", "Matrix"})
    {
        // Creates the named metatables used by the binding's pushed values. Each call also leaves
        // its table on the stack, and the settop below clears them.
        luaL_newmetatable(m_state, name);
    }
    lua_settop(m_state, 0);
    if (stressCollector)
    {
        // A new cycle starts as soon as one ends, and each step's budget is
        // unbounded, so it runs to the end of its cycle: every allocation
        // check collects fully.
        lua_gc(m_state, LUA_GCSETPAUSE, 0);
        lua_gc(m_state, LUA_GCSETSTEPMUL, 1 << 30);
    }
}

LuaState::~LuaState()
{
    lua_close(m_state);
}

// Follows the lua_Alloc contract: a newSize of 0 frees, anything else reallocates. When block is
// null, oldSize carries a type code rather than a size, so previous counts it as 0. Growing a
// 16-byte block to 48 adds 32 to the tally, and freeing it later subtracts 48.
void* LuaState::Allocate(void* context, void* block, size_t oldSize, size_t newSize)
{
    auto* self = static_cast<LuaState*>(context);
    const size_t previous = block != nullptr ? oldSize : 0;
    if (newSize == 0)
    {
        std::free(block);
        self->m_bytesInUse -= previous;
        return nullptr;
    }
    // If realloc fails, the old block stays intact and the tally unchanged, and the null return
    // tells Lua the allocation failed.
    void* resized = std::realloc(block, newSize);
    if (resized != nullptr)
    {
        self->m_bytesInUse += newSize - previous;
    }
    return resized;
}

namespace
{

// The caller pointer travels as the closure's single upvalue, so one C function serves every bound
// caller.
int InvokeCaller(lua_State* state)
{
    auto* caller = static_cast<PCaller*>(lua_touserdata(state, lua_upvalueindex(1)));
    return caller->call(state);
}

}  // namespace

// The caller is held as a light userdata, not owned, so it must outlive every script call made
// through this name.
void LuaState::bind(const char* name, PCaller* caller)
{
    lua_pushlightuserdata(m_state, caller);
    lua_pushcclosure(m_state, InvokeCaller, 1);
    lua_setglobal(m_state, name);
}

// A load error comes back as the last PError text, and a runtime error as the Lua message. On
// success the requested results stay on the stack for the test.
std::string LuaState::run(const char* chunk, int results)
{
    if (!PScripting::LoadScriptChunk(m_state, chunk, uint32_t(std::strlen(chunk)), "test"))
    {
        return PError::GetLastError();
    }
    if (lua_pcall(m_state, 0, results, 0) != LUA_OK)
    {
        std::string error = lua_tostring(m_state, -1);
        // A top of -2 drops only the message, leaving the stack as it was before the chunk was
        // loaded.
        lua_settop(m_state, -2);
        return error;
    }
    return "";
}

PCaller* MethodCaller(PClassDescriptor* descriptor, const char* name)
{
    descriptor->declare();
    // Yields null when the class has no method of that name.
    PClassCallableMember* entry = descriptor->findMethod(name);
    return entry != nullptr ? entry->m_caller : nullptr;
}

PCaller* FunctionCaller(PClassDescriptor* descriptor, const char* name)
{
    descriptor->declare();
    PClassCallableMember* entry = descriptor->findFunction(name);
    return entry != nullptr ? entry->m_caller : nullptr;
}

// Reporting probe makes PError build a fresh last error, prefixed by the context a script error
// left. The returned text is therefore that context followed by probe.
std::string ContextOfLastScriptError()
{
    PError::ReportError("probe");
    return PError::GetLastError();
}

const char* Gadget::pick(bool second, const char* first, const char* other) const
{
    return second ? other : first;
}

// Sums the vector's components, truncates the sum to int32 and adds code. For example, (1.5, 2, 3)
// with code 4 gives 6 + 4 = 10. The label records whether other was null, and other is returned
// unchanged.
Gadget* Gadget::adopt(Gadget* other, const Vectormath::Scalar::Aos::Vector3& step, PString& label,
                      uint8_t code)
{
    m_value = int32_t(step.getX() + step.getY() + step.getZ()) + code;
    label.set(other != nullptr ? "adopted" : "alone");
    return other;
}

int Gadget::s_touches = 0;

void Gadget::Touch()
{
    ++s_touches;
}

PClassDescriptor* Gadget::GetClassDescriptor()
{
    return PRegisterClass<Gadget, PClassDescriptorConcrete, PBase>("TestGadget");
}

void Gadget::DeclareMembers()
{
    // Members are function-local statics, built once and kept registered with the descriptor. Each
    // callable entry starts with no caller and gets one attached below.
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    static PClassDataMember s_value(descriptor, PGetType<int32_t>(), "m_value",
                                    PLINTH_OFFSET_OF(Gadget, m_value), 0);
    static PClassCallableMember s_getValue(descriptor, "getValue", 0, PMEMBER_LIST_METHODS);
    static PClassCallableMember s_reset(descriptor, "reset", 0, PMEMBER_LIST_METHODS);
    static PClassCallableMember s_add(descriptor, "add", 0, PMEMBER_LIST_METHODS);
    static PClassCallableMember s_scale(descriptor, "scale", 0, PMEMBER_LIST_METHODS);
    static PClassCallableMember s_pick(descriptor, "pick", 0, PMEMBER_LIST_METHODS);
    static PClassCallableMember s_adopt(descriptor, "adopt", 0, PMEMBER_LIST_METHODS);
    static PClassCallableMember s_sum(descriptor, "Sum", 0, PMEMBER_LIST_FUNCTIONS);
    static PClassCallableMember s_isNull(descriptor, "IsNull", 0, PMEMBER_LIST_FUNCTIONS);
    static PClassCallableMember s_check(descriptor, "Check", 0, PMEMBER_LIST_FUNCTIONS);
    static PClassCallableMember s_half(descriptor, "Half", 0, PMEMBER_LIST_FUNCTIONS);
    static PClassCallableMember s_touch(descriptor, "Touch", 0, PMEMBER_LIST_FUNCTIONS);
    // The callers are built on every run and stored in the entries.
    static PMethodCallerConcrete s_getValueCaller(&Gadget::getValue);
    static PMethodCallerConcrete s_resetCaller(&Gadget::reset);
    static PMethodCallerConcrete s_addCaller(&Gadget::add);
    static PMethodCallerConcrete s_scaleCaller(&Gadget::scale);
    static PMethodCallerConcrete s_pickCaller(&Gadget::pick);
    static PMethodCallerConcrete s_adoptCaller(&Gadget::adopt);
    static PFunctionCallerConcrete s_sumCaller(&Gadget::Sum);
    static PFunctionCallerConcrete s_isNullCaller(&Gadget::IsNull);
    static PFunctionCallerConcrete s_checkCaller(&Gadget::Check);
    static PFunctionCallerConcrete s_halfCaller(&Gadget::Half);
    static PFunctionCallerConcrete s_touchCaller(&Gadget::Touch);
    s_getValue.m_caller = &s_getValueCaller;
    s_reset.m_caller = &s_resetCaller;
    s_add.m_caller = &s_addCaller;
    s_scale.m_caller = &s_scaleCaller;
    s_pick.m_caller = &s_pickCaller;
    s_adopt.m_caller = &s_adoptCaller;
    s_sum.m_caller = &s_sumCaller;
    s_isNull.m_caller = &s_isNullCaller;
    s_check.m_caller = &s_checkCaller;
    s_half.m_caller = &s_halfCaller;
    s_touch.m_caller = &s_touchCaller;
    // Added to the namespace only after every entry has its caller.
    descriptor->addToNamespace();
}

PClassDescriptor* Sprocket::GetClassDescriptor()
{
    return PRegisterClass<Sprocket, PClassDescriptorConcrete, Gadget>("TestSprocket");
}

void Sprocket::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    descriptor->addToNamespace();
}

PClassDescriptor* Stranger::GetClassDescriptor()
{
    return PRegisterClass<Stranger, PClassDescriptorConcrete, PBase>("TestStranger");
}

void Stranger::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    descriptor->addToNamespace();
}

}  // namespace ScriptingTest
