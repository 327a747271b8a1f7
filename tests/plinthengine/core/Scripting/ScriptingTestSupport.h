// What the script binding tests share: Lua states with the binding's
// metatables, described classes with script methods of zero to four
// arguments, and script functions bound to callers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Scripting/PlinthCaller.h"
#include "Scripting/PlinthScripting.h"

namespace ScriptingTest
{

// A Lua state with the "PlinthObject", "Vector" and "Matrix" metatables, on an
// allocator that counts the bytes in use. A stressed state runs a full
// collection at every allocation the binding makes.
class LuaState
{
public:
    explicit LuaState(bool stressCollector = false);
    ~LuaState();
    LuaState(const LuaState&) = delete;
    LuaState& operator=(const LuaState&) = delete;

    lua_State* get() const { return m_state; }
    operator lua_State*() const { return m_state; }
    size_t bytesInUse() const { return m_bytesInUse; }

    // Binds a caller to a global script function.
    void bind(const char* name, Plinth::PCaller* caller);
    // Compiles and runs a chunk with its results left on the stack; the
    // error text, or "" on success.
    std::string run(const char* chunk, int results = 0);

private:
    static void* Allocate(void* context, void* block, size_t oldSize, size_t newSize);

    lua_State* m_state;
    size_t m_bytesInUse = 0;
};

// The caller of a class's method or static function.
Plinth::PCaller* MethodCaller(Plinth::PClassDescriptor* descriptor, const char* name);
Plinth::PCaller* FunctionCaller(Plinth::PClassDescriptor* descriptor, const char* name);

// The last error text after a report with the context left by a script error.
std::string ContextOfLastScriptError();

struct Gadget : Plinth::PBase
{
    int32_t m_value = 0;

    int32_t getValue() const { return m_value; }
    void reset() { m_value = 0; }
    int32_t add(int32_t amount) { return m_value += amount; }
    double scale(float factor, double offset) const { return m_value * factor + offset; }
    const char* pick(bool second, const char* first, const char* other) const;
    // Four arguments of four kinds: an object pointer, a value type, an object
    // reference and a small integer.
    Gadget* adopt(Gadget* other, const Vectormath::Scalar::Aos::Vector3& step,
                  Plinth::PString& label, uint8_t code);

    static int32_t Sum(int32_t a, int32_t b, int32_t c, int32_t d) { return a + b + c + d; }
    static bool IsNull(Gadget* gadget) { return gadget == nullptr; }
    static Plinth::PResult Check(uint32_t code) { return Plinth::PResult(code); }
    static double Half(double value) { return value / 2.0; }
    static void Touch();
    static int s_touches;

    static Plinth::PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

struct Sprocket : Gadget
{
    static Plinth::PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

struct Stranger : Plinth::PBase
{
    static Plinth::PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

}  // namespace ScriptingTest
