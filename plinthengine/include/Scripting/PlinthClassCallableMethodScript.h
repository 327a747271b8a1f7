// Methods of engine classes whose body is a Lua function: a method entry that
// names a script object and the global to call in it, and its caller, which
// runs the chunk in an execution image of the running scheduler (else in the
// calling state) and copies arguments and result between the two states.
// Stands on the script states and the scheduler. Main thread only.
#pragma once

#include <lua5.2/lua.hpp>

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
// was. 1 for a null state, 5 for the same state or index 0, 9 when the
// destination's stack cannot grow.
PResult CopyScriptValues(lua_State* source, lua_State* destination, int index, int count);

class PCallerScript final : public PCaller
{
public:
    explicit PCallerScript(PClassCallableMethodScript* method) : m_method(method) {}

    // Runs the method with the calling state's arguments; the count of
    // results left on the calling state (0 after a reported failure).
    int call(lua_State* state) override;
    // Scripted methods take their arguments from a script stack only; 0.
    int callWithArguments(PBase* object, PTypeWord expectedReturnType, void* result,
                          const uint8_t*& arguments) override;
    PTypeWord getReturnType() const override { return 0; }
    const PTypeWord* getSignature() const override;

private:
    PClassCallableMethodScript* m_method;
};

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
