/*
 * Lets a class member be carried out by a Lua script: PClassCallableMethodScript holds the script,
 * an entry-point name and an embedded PCallerScript that its m_caller points at. Calls from Lua go
 * through call, which runs the entry point in a borrowed execution image's state (or in the
 * caller's own state when none is free) and copies arguments and the result across. Calls from
 * native code go through vcall, which unpacks a typed argument buffer, pushes the object and the
 * arguments, and converts the one result into a PScriptReturnHolder. Every run first loads and
 * executes the script's chunk, then looks the entry point up as a global. After loading,
 * FixInstancesAfterLoading rebuilds each method's links, name pointer and caller, and relinks it
 * into its class's method list.
 */
#include "Scripting/PlinthClassCallableMethodScript.h"

#include <cstring>
#include <new>

#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthContainerDescriptors.h"
#include "ObjectModel/PlinthDeclareMembers.h"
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

// The unit and function names passed to error reports.
constexpr const char* kUnit = "Scripting\\PlinthClassCallableMethodScript";
constexpr const char* kCall = "Plinth::PScripting::PClassCallableMethodScript::PCallerScript::call";
constexpr const char* kVcall =
    "Plinth::PScripting::PClassCallableMethodScript::PCallerScript::vcall";

// Binds the descriptor base so the alias takes the single class parameter that PRegisterClass
// expects.
template <class T>
using PClassDescriptorWithoutDefaultConstructorFixedAfterLoading =
    PClassDescriptorFixedAfterLoading<T, PClassDescriptorWithoutDefaultConstructor>;

// Pushes a copy of count floats as a new userdata with the named metatable.
void PushFloats(lua_State* state, const float* floats, size_t count, const char* metatable)
{
    // The floats are copied into memory owned by the destination state, so the result does not
    // depend on the source value living on.
    void* block = lua_newuserdata(state, count * sizeof(float));
    std::memcpy(block, floats, count * sizeof(float));
    luaL_setmetatable(state, metatable);
}

void PrintCallFailure(lua_State* state, int code)
{
    // The text is null when the error value is neither a string nor a number; the pop leaves the
    // stack as it was before the failed call.
    const char* text = lua_tostring(state, -1);
    Print(PRINT_ERROR, "execute: lua_pcall failed - error code: %d\n%s\n", code,
          text != nullptr ? text : "(no error text)");
    lua_pop(state, 1);
}

// The image the call borrowed, given back on every path.
class PBorrowedImage
{
public:
    // Asks the executing scheduler for an image. When it has none left, a
    // quiet borrow takes none; any other reports that none was left.
    explicit PBorrowedImage(bool quiet)
    {
        PScheduler* scheduler = PScheduler::GetCurrentScheduler();
        // A quiet borrow checks the pool before asking, so getExecutionImage is never asked when
        // every image is in use.
        if (scheduler == nullptr ||
            (quiet && scheduler->getExecutionImagesInUse() >= scheduler->getExecutionImageCount()))
        {
            return;
        }
        m_image = scheduler->getExecutionImage();
        if (m_image != nullptr)
        {
            // The scheduler is kept only alongside an image, so the destructor gives back exactly
            // what was taken.
            m_scheduler = scheduler;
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

    // Null when nothing was borrowed; call then falls back to the caller's state, and vcall fails.
    lua_State* state() const { return m_image != nullptr ? m_image->m_state : nullptr; }

private:
    PScheduler* m_scheduler = nullptr;
    PExecutionImage* m_image = nullptr;
};

// Loads and runs the script's chunk in the state, then pushes the entry
// point's global: false after a failure (the chunk's error printed, a missing
// entry point reported), with the stack as it was.
bool PushEntryPoint(lua_State* state, const PScript* script, const char* entryPoint,
                    const char* function)
{
    if (!LoadScript(state, script))
    {
        return false;
    }
    // Running the chunk defines its globals, the entry point among them; it takes no arguments and
    // keeps no results.
    const int code = lua_pcall(state, 0, 0, 0);
    if (code != LUA_OK)
    {
        PrintCallFailure(state, code);
        return false;
    }
    lua_getglobal(state, entryPoint);
    if (lua_isnil(state, -1))
    {
        lua_pop(state, 1);
        PLINTH_REPORT_ERROR(kUnit, function, "Unable to find entry point '%s'", entryPoint);
        return false;
    }
    // On success exactly one value, the entry point, sits above the original top.
    return true;
}

// The number as an integer, wrapping as a narrowing cast does; 0 for a value
// no 64-bit integer holds.
int64_t ToInteger(lua_Number number)
{
    // This is 2^63, so the test admits exactly the values an int64_t holds. NaN fails both
    // comparisons and gives 0, and 3.9 truncates to 3.
    constexpr lua_Number kLimit = 9223372036854775808.0;
    return number >= -kLimit && number < kLimit ? int64_t(number) : 0;
}

template <class T>
void Store(PScriptReturnHolder& holder, T value)
{
    // Zeroing first keeps the unwritten high bytes at zero: storing uint8_t 0xFF leaves m_value
    // equal to 0xFF.
    holder.m_value = 0;
    std::memcpy(&holder.m_value, &value, sizeof(T));
}

enum class PScalarKind
{
    kOther,
    kBool,
    kInteger32,  // and narrower, signed or unsigned
    kInteger64,
    kFloat,
    kDouble,
    kObject,
};

// What a type word names, and the byte size of a scalar.
PScalarKind KindOf(PTypeWord word, uint32_t& size)
{
    // The low bit is a flag, not part of the address. With it set the word names an object of a
    // class type, and any other type flagged this way gives kOther.
    PType* type = reinterpret_cast<PType*>(word & ~PTypeWord(1));
    size = type != nullptr ? type->m_size : 0;
    if (type == nullptr)
    {
        return PScalarKind::kOther;
    }
    if ((word & 1) != 0)
    {
        return type->asClassDescriptor() != nullptr ? PScalarKind::kObject : PScalarKind::kOther;
    }
    if (type == PGetType<bool>())
    {
        return PScalarKind::kBool;
    }
    if (type == PGetType<float>())
    {
        return PScalarKind::kFloat;
    }
    if (type == PGetType<double>())
    {
        return PScalarKind::kDouble;
    }
    if (type == PGetType<int64_t>() || type == PGetType<uint64_t>())
    {
        return PScalarKind::kInteger64;
    }
    // PResult, the type GetResultType returns, travels as a 32-bit integer.
    if (type == PGetType<char>() || type == PGetType<unsigned char>() ||
        type == PGetType<short>() || type == PGetType<unsigned short>() ||
        type == PGetType<int>() || type == PGetType<unsigned int>() || type == GetResultType())
    {
        return PScalarKind::kInteger32;
    }
    return PScalarKind::kOther;
}

// Pushes the packed argument of the type at the cursor and advances past it;
// false for a type a script cannot take, whose bytes (one pointer, as every
// non-scalar is packed) are skipped.
bool PushArgument(lua_State* state, PTypeWord word, const uint8_t*& cursor)
{
    uint32_t size = 0;
    switch (KindOf(word, size))
    {
        case PScalarKind::kBool:
        case PScalarKind::kInteger32:
        {
            // The packed word holds the value widened from its own type.
            int32_t value = 0;
            std::memcpy(&value, cursor, sizeof(value));
            cursor += sizeof(value);
            // The word is used unmasked, which is sound because these kinds are returned only when
            // its low bit is clear.
            const PType* type = reinterpret_cast<PType*>(word);
            if (type == PGetType<bool>())
            {
                lua_pushboolean(state, value != 0);
            }
            else if (type == PGetType<unsigned int>() || type == GetResultType())
            {
                // These are zero-extended: a packed 0xFFFFFFFF arrives as 4294967295, while an int
                // with the same bits arrives as -1.
                lua_pushinteger(state, lua_Integer(uint32_t(value)));
            }
            else
            {
                lua_pushinteger(state, lua_Integer(value));
            }
            return true;
        }
        case PScalarKind::kInteger64:
        {
            uint64_t value = 0;
            std::memcpy(&value, cursor, sizeof(value));
            cursor += sizeof(value);
            // Only the low 32 bits reach the script, sign-extended: 0x100000005 arrives as 5 and
            // 0xFFFFFFFF as -1.
            lua_pushinteger(state, lua_Integer(int32_t(uint32_t(value))));
            return true;
        }
        case PScalarKind::kFloat:
        case PScalarKind::kDouble:
        {
            // Float arguments are read as eight-byte doubles too, so both kinds consume the same
            // width.
            double value = 0.0;
            std::memcpy(&value, cursor, sizeof(value));
            cursor += sizeof(value);
            lua_pushnumber(state, lua_Number(value));
            return true;
        }
        case PScalarKind::kObject:
        {
            PBase* object = nullptr;
            std::memcpy(&object, cursor, sizeof(object));
            cursor += sizeof(object);
            // The object pointer is passed through a local copy, because PushBaseObject takes its
            // address.
            PushBaseObject(state, &object);
            return true;
        }
        case PScalarKind::kOther:
            break;
    }
    // Unhandled kinds still advance the cursor, so the arguments after them are read from the
    // right place.
    cursor += sizeof(void*);
    return false;
}

// Takes the value on top into the holder as the return type: false for a
// type a script cannot give.
bool TakeResult(lua_State* state, PTypeWord returnType, PScriptReturnHolder& holder)
{
    uint32_t size = 0;
    switch (KindOf(returnType, size))
    {
        case PScalarKind::kBool:
            // Only nil and false give false; every other value, 0 included, gives true.
            Store(holder, bool(lua_toboolean(state, -1)));
            return true;
        case PScalarKind::kInteger32:
        {
            // A non-number reads as 0. The value is then cut to the type's size: 300 stored with
            // size 1 becomes 44.
            const int64_t value = ToInteger(lua_tonumber(state, -1));
            if (size == 1)
            {
                Store(holder, uint8_t(value));
            }
            else if (size == 2)
            {
                Store(holder, uint16_t(value));
            }
            else
            {
                Store(holder, uint32_t(value));
            }
            return true;
        }
        case PScalarKind::kInteger64:
            // A script's integer is 32 bits wide, sign-extended.
            Store(holder, int64_t(int32_t(ToInteger(lua_tonumber(state, -1)))));
            return true;
        case PScalarKind::kFloat:
            Store(holder, float(lua_tonumber(state, -1)));
            return true;
        case PScalarKind::kDouble:
            Store(holder, double(lua_tonumber(state, -1)));
            return true;
        case PScalarKind::kObject:
        {
            // Anything that is not an engine object is stored as a null pointer.
            const PScriptObject* object = CheckPlinthObject(state, -1);
            Store(holder, object != nullptr ? object->m_object : static_cast<PBase*>(nullptr));
            return true;
        }
        case PScalarKind::kOther:
            break;
    }
    return false;
}

}  // namespace

// Pushes count values of source, starting at index, onto destination in order. Slots past the top
// arrive as nil. An unsupported type or userdata only prints a warning and pushes nothing, so
// destination may gain fewer than count values. The same state on both sides, or the pseudo-index
// 0, is refused.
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
    // Reserves room for all count pushes before the first, so the loop needs no further checks.
    if (!lua_checkstack(destination, count))
    {
        return PE_UNKNOWN_ERROR;
    }
    // Made absolute so the loop can step upward from it whether index was given from the top or
    // the bottom.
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
                // Numbers pass through lua_Number whatever their subtype.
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
                // Vectors are tried first, then matrices, then engine objects; each is rebuilt
                // with its own metatable, 4 floats for a vector and 16 for a matrix.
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
                    // Only the wrapper is rebuilt; both states then refer to the same engine
                    // object.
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

// Entry from Lua: the arguments fill slots 1 to argumentCount of state. Returns how many results
// were left above them, 1 on success and 0 on any failure.
int PCallerScript::call(lua_State* state)
{
    PClassCallableMethodScript& method = *m_method;
    const char* entryPoint = method.m_entryPoint.c_str();
    if (entryPoint == nullptr || entryPoint[0] == '\0')
    {
        PLINTH_REPORT_ERROR(kUnit, kCall, "Scripted method contains no entry point.");
        return 0;
    }
    // A quiet borrow, so that when the pool is empty the script runs in the calling state instead.
    PBorrowedImage image(true);
    lua_State* runState = image.state() != nullptr ? image.state() : state;

    const int argumentCount = lua_gettop(state);
    // Marks where runState's stack must return once the work in it is done.
    const int base = lua_gettop(runState);
    if (!PushEntryPoint(runState, method.m_script, entryPoint, kCall))
    {
        return 0;
    }
    // In a shared state, the arguments are duplicated above the entry point so that pcall sees the
    // function and then its arguments; the originals stay in place.
    if (runState == state)
    {
        if (!lua_checkstack(state, argumentCount))
        {
            // Drops the entry point pushed just above.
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
        // Removes the entry point and any values copied before the failure.
        lua_settop(runState, base);
        return 0;
    }
    // One result is requested, so on success it sits at base + 1, in place of the function and its
    // arguments.
    const int code = lua_pcall(runState, argumentCount, 1, 0);
    if (code != LUA_OK)
    {
        PrintCallFailure(runState, code);
        return 0;
    }
    if (runState != state)
    {
        // Copies that single result back to the caller, then restores the borrowed state's top
        // before the image is given back.
        CopyScriptValues(runState, state, base + 1, 1);
        lua_settop(runState, base);
    }
    // With 2 arguments and one result the top is 3, so this returns 1. It returns 0 when the
    // result's type could not be copied.
    return lua_gettop(state) - argumentCount;
}

// Entry from native code. The zero-terminated m_argumentTypes list in the holder says how to read
// the packed arguments; the cursor is advanced past each one read, and the result is stored in the
// holder. Returns 1 on success, 0 otherwise.
int PCallerScript::vcall(PBase* object, PTypeWord returnType, PScriptReturnHolder* holder,
                         const uint8_t*& arguments)
{
    if (holder == nullptr)
    {
        PLINTH_REPORT_ERROR(kUnit, kVcall,
                            "No return encapsulator passed to vcall. Unable to get list of "
                            "argument types to pass arguments to script.");
        return 0;
    }
    if (holder->m_argumentTypes == nullptr)
    {
        PLINTH_REPORT_ERROR(kUnit, kVcall,
                            "No argument types passed to dynamic script method vcall() - unable "
                            "to pass arguments to script.");
        return 0;
    }
    PClassCallableMethodScript& method = *m_method;
    const char* entryPoint = method.m_entryPoint.c_str();
    if (entryPoint == nullptr || entryPoint[0] == '\0')
    {
        PLINTH_REPORT_ERROR(kUnit, kVcall, "Scripted method contains no entry point.");
        return 0;
    }
    // No process-wide default scheduler exists: only the executing one.
    PBorrowedImage image(false);
    lua_State* state = image.state();
    if (state == nullptr)
    {
        PLINTH_REPORT_ERROR(kUnit, kVcall, "Unable to get script context in which to execute.");
        return 0;
    }
    // The stack height to restore on every path after this point.
    const int base = lua_gettop(state);
    if (!PushEntryPoint(state, method.m_script, entryPoint, kVcall))
    {
        return 0;
    }
    // A local copy, because PushBaseObject takes the address of the pointer.
    PBase* target = object;
    lua_checkstack(state, 1);
    PushBaseObject(state, &target);
    int pushed = 0;
    // A type word of 0 ends the list.
    for (int index = 0; holder->m_argumentTypes[index] != 0; ++index)
    {
        if (!lua_checkstack(state, 1))
        {
            lua_settop(state, base);
            return 0;
        }
        if (PushArgument(state, holder->m_argumentTypes[index], arguments))
        {
            ++pushed;
        }
        else
        {
            // The skipped argument is simply left out, so the script sees the later ones one
            // position earlier; the message numbers arguments from 1.
            Print(PRINT_WARNING, "Unable to copy argument %d from varargs list to context\n",
                  index + 1);
        }
    }
    // The object goes first, as the script's self, followed by the arguments that could be pushed.
    const int code = lua_pcall(state, 1 + pushed, 1, 0);
    if (code != LUA_OK)
    {
        PrintCallFailure(state, code);
        lua_settop(state, base);
        return 0;
    }
    // Reads the result from the top before settop discards it, whether or not the read succeeds.
    const bool stored = TakeResult(state, returnType, *holder);
    lua_settop(state, base);
    if (!stored)
    {
        Print(PRINT_WARNING, "Unable to get return value context\n");
        return 0;
    }
    return 1;
}

// Builds a local holder. With no result pointer it passes null instead, and vcall refuses that
// with an error.
int PCallerScript::callWithArguments(PBase* object, PTypeWord expectedReturnType, void* result,
                                     const uint8_t*& arguments)
{
    PScriptReturnHolder holder;
    return vcall(object, expectedReturnType, result != nullptr ? &holder : nullptr, arguments);
}

const PTypeWord* PCallerScript::getSignature() const
{
    // A list that holds only its terminator: the call declares no parameter types.
    static const PTypeWord kNone[] = {0};
    return kNone;
}

// The name is copied into m_nameAsString and marked as owned, and the caller is the embedded
// m_callerScript, so the member depends on no outside storage.
PClassCallableMethodScript::PClassCallableMethodScript(PClassDescriptor* owner, const char* name,
                                                       PScript* script, const char* entryPoint)
    : PClassCallableMember(owner, name, PMEMBER_FLAG_OWNED_NAME, PMEMBER_LIST_METHODS),
      m_script(script)
{
    m_nameAsString.set(name);
    m_entryPoint.set(entryPoint);
    m_caller = &m_callerScript;
}

// Null slots of the list are skipped. Each loaded method is given fresh list links, a name pointer
// into its own loaded string, and a caller that points back at it.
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
        // Repoints the name at this object's own string, whose contents were loaded.
        method->m_name = method->m_nameAsString.c_str();
        // Rebuilt in place so that the caller's back pointer names this method.
        new (&method->m_callerScript) PCallerScript(method);
        method->m_caller = &method->m_callerScript;
        if (method->m_classDescriptor != nullptr)
        {
            // A method whose class descriptor is null stays outside every member list.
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
    // m_script is stored as a pointer to a PScript, while the name and the entry point are stored
    // as strings: the state that FixInstancesAfterLoading rebuilds from.
    static PClassDataMember s_script(descriptor, PScript::GetClassDescriptor(), "m_script",
                                     PLINTH_OFFSET_OF(PClassCallableMethodScript, m_script),
                                     PMEMBER_FLAG_POINTER);
    PLINTH_MEMBER(PClassCallableMethodScript, PString, m_nameAsString);
    PLINTH_MEMBER(PClassCallableMethodScript, PString, m_entryPoint);
    descriptor->addToNamespace();
}

}  // namespace Plinth::PScripting
