// Methods of engine classes whose body is a Lua function: a method entry that
// names a script object and the global to call in it, and its caller, which
// runs the chunk in an execution image of the running scheduler (else in the
// calling state) and copies arguments and result between the two states.
// Stands on the script states and the scheduler. Main thread only.
#pragma once

#include <lua5.2/lua.hpp>

#include <cstring>
#include <type_traits>

#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthClassMember.h"
#include "PlinthResult.h"
#include "PlinthString.h"
#include "Scripting/PlinthScriptingState.h"

namespace Plinth
{
class PInstanceList;
}

namespace Plinth::PScripting
{

class PClassCallableMethodScript;

// Copies count values from the source state's stack, starting at index, onto
// the destination's: nil, booleans, light userdata, numbers, strings, engine
// vectors, matrices and objects; tables, functions, threads and other user
// data are reported at level 1 and left out. The source stack stays as it
// was. PE_NULL_POINTER for a null state, PE_INVALID_ARGUMENT for the same state or index 0,
// PE_UNKNOWN_ERROR when the destination's stack cannot grow.
PResult CopyScriptValues(lua_State* source, lua_State* destination, int index, int count);

// What a native call of a scripted method hands over besides its packed
// arguments: the zero-terminated list of their type words, and the result,
// stored as the declared return type.
struct PScriptReturnHolder
{
    const PTypeWord* m_argumentTypes = nullptr;
    // The result's bytes as its native type, from the first byte.
    uint64_t m_value = 0;

    template <class T>
    T get() const
    {
        static_assert(sizeof(T) <= sizeof(m_value) && std::is_trivially_copyable_v<T>);
        T value;
        std::memcpy(&value, &m_value, sizeof(T));
        return value;
    }
};

class PCallerScript final : public PCaller
{
public:
    explicit PCallerScript(PClassCallableMethodScript* method) : m_method(method) {}

    // Runs the method with the calling state's arguments; the count of
    // results left on the calling state (0 after a reported failure).
    int call(lua_State* state) override;
    // Runs the method on object with the packed arguments that the holder's
    // type list describes (packed as PCaller's packed calls read them; an
    // engine object travels as its PBase pointer) and stores the result of
    // returnType in the holder: 1, or 0 after a reported failure. It runs
    // only inside a scheduler's batch, in an execution image of that
    // scheduler.
    int vcall(PBase* object, PTypeWord returnType, PScriptReturnHolder* holder,
              const uint8_t*& arguments);
    // The same with the arguments given natively (bool, integers, float,
    // double and pointers to engine objects), whose types replace the
    // holder's list for the call.
    template <class... Arguments>
    int vcall(PBase* object, PTypeWord returnType, PScriptReturnHolder* holder,
              Arguments... arguments);
    // A packed call carries no argument types: as vcall with a holder that
    // lists none (reported, 0).
    int callWithArguments(PBase* object, PTypeWord expectedReturnType, void* result,
                          const uint8_t*& arguments) override;
    PTypeWord getReturnType() const override { return 0; }
    const PTypeWord* getSignature() const override;

private:
    PClassCallableMethodScript* m_method;
};

namespace PInternal
{

// The type word of a native vcall argument.
template <class T>
PTypeWord GetScriptArgumentType()
{
    if constexpr (std::is_pointer_v<T>)
    {
        return MakeTypeWord(PBase::GetClassDescriptor(), true);
    }
    else
    {
        static_assert(std::is_arithmetic_v<T>, "vcall takes scalars and engine objects");
        return MakeTypeWord(PGetType<T>(), false);
    }
}

// Appends a native vcall argument in the packed form.
template <class T>
uint8_t* PackScriptArgument(uint8_t* cursor, T value)
{
    if constexpr (std::is_pointer_v<T>)
    {
        PBase* base = value != nullptr ? PToBase(value) : nullptr;
        std::memcpy(cursor, &base, sizeof(base));
        return cursor + sizeof(base);
    }
    else if constexpr (std::is_floating_point_v<T>)
    {
        const double number = value;
        std::memcpy(cursor, &number, sizeof(number));
        return cursor + sizeof(number);
    }
    else if constexpr (sizeof(T) == 8)
    {
        std::memcpy(cursor, &value, 8);
        return cursor + 8;
    }
    else
    {
        const int32_t word = int32_t(value);
        std::memcpy(cursor, &word, sizeof(word));
        return cursor + sizeof(word);
    }
}

}  // namespace PInternal

template <class... Arguments>
int PCallerScript::vcall(PBase* object, PTypeWord returnType, PScriptReturnHolder* holder,
                         Arguments... arguments)
{
    const PTypeWord types[] = {PInternal::GetScriptArgumentType<Arguments>()..., 0};
    uint8_t packed[8 * sizeof...(Arguments) + 1] = {};
    [[maybe_unused]] uint8_t* end = packed;
    ((end = PInternal::PackScriptArgument(end, arguments)), ...);
    const uint8_t* cursor = packed;
    if (holder == nullptr)
    {
        return vcall(object, returnType, holder, cursor);
    }
    const PTypeWord* given = holder->m_argumentTypes;
    holder->m_argumentTypes = types;
    const int stored = vcall(object, returnType, holder, cursor);
    holder->m_argumentTypes = given;
    return stored;
}

class PClassCallableMethodScript : public PClassCallableMember
{
public:
    // A method named name of the owner class, added to its methods, whose
    // body is the global entryPoint of the script.
    PClassCallableMethodScript(PClassDescriptor* owner, const char* name, PScript* script,
                               const char* entryPoint);

    // After loading: each method takes its name from m_nameAsString, joins
    // its owner's methods and gets its caller.
    static PResult FixInstancesAfterLoading(PInstanceList* instanceList);
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    PScript* m_script = nullptr;
    PString m_nameAsString;
    PString m_entryPoint;
    PCallerScript m_callerScript{this};
};

}  // namespace Plinth::PScripting
