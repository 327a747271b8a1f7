/*
 * Moves values between Lua and the engine. Vectors and matrices travel as full userdata blocks of
 * 4 or 16 floats, tagged with the registry metatables named "Vector" and "Matrix". The checks test
 * that tag before any float is read, and the pop helpers copy the floats into value types and drop
 * the Lua value. The file also loads script chunks and reports failures. Its accessor wrappers set
 * a report context naming the calling function when an argument is bad, then hand the stack to the
 * plain object accessors.
 */
#include "Scripting/PlinthScripting.h"

#include <cstring>

#include "PlinthError.h"

namespace Plinth
{
namespace PScripting
{

namespace
{

constexpr const char* kUnit = "Scripting\\PlinthScripting";
constexpr const char* kAccessorUnit = "include\\Scripting/PlinthScripting";
constexpr int kPointerWrongClassLine = 106;
constexpr int kPointerOtherDataLine = 118;
constexpr int kReferenceNotAnObjectLine = 141;
constexpr int kReferenceWrongClassLine = 143;
constexpr int kLoadFailedWithTextLine = 50;
constexpr int kLoadFailedLine = 52;

constexpr const char* kVectorMetatable = "Vector";
constexpr const char* kMatrixMetatable = "Matrix";

// The userdata at index when its metatable is the registry's metatable of
// that name, else null.
void* CheckUserdata(lua_State* state, int index, const char* metatable)
{
    index = lua_absindex(state, index);
    void* userdata = lua_touserdata(state, index);
    // lua_getmetatable pushes nothing when it returns 0, so this early return leaves the stack as
    // it was.
    if (userdata == nullptr || lua_getmetatable(state, index) == 0)
    {
        return nullptr;
    }
    luaL_getmetatable(state, metatable);
    const bool matches = lua_rawequal(state, -1, -2) != 0;
    // Pops both metatables, so the stack is back at its height on entry whether or not they
    // matched.
    lua_settop(state, -3);
    return matches ? userdata : nullptr;
}

void PushFloats(lua_State* state, const float* elements, size_t count, const char* metatable)
{
    lua_checkstack(state, 1);
    // The block holds exactly count floats and is left on top of the stack with the named
    // metatable attached.
    void* userdata = lua_newuserdata(state, count * sizeof(float));
    if (userdata != nullptr)
    {
        luaL_getmetatable(state, metatable);
        lua_setmetatable(state, -2);
        std::memcpy(userdata, elements, count * sizeof(float));
    }
}

}  // namespace

float* CheckVector(lua_State* state, int index)
{
    return static_cast<float*>(CheckUserdata(state, index, kVectorMetatable));
}

float* CheckMatrix(lua_State* state, int index)
{
    return static_cast<float*>(CheckUserdata(state, index, kMatrixMetatable));
}

namespace
{

// Copies the floats of the top value when check finds them, then pops it.
template <class Value>
Value PopFloats(lua_State* state, float* (*check)(lua_State*, int))
{
    // Zero-initialized, so a top value that fails the check pops as all zeros.
    Value value = {};
    if (const float* elements = check(state, -1))
    {
        std::memcpy(value.m_elements, elements, sizeof(value.m_elements));
    }
    // The top value is popped in both cases, so each pop lowers the stack by one.
    lua_settop(state, -2);
    return value;
}

}  // namespace

PVectorValue PopVector(lua_State* state)
{
    return PopFloats<PVectorValue>(state, CheckVector);
}

PMatrixValue PopMatrix(lua_State* state)
{
    return PopFloats<PMatrixValue>(state, CheckMatrix);
}

void PushVector(lua_State* state, const float* elements)
{
    PushFloats(state, elements, 4, kVectorMetatable);
}

void PushMatrix(lua_State* state, const Vectormath::Scalar::Aos::Matrix4& matrix)
{
    PushFloats(state, matrix.m_elements, 16, kMatrixMetatable);
}

void PushMatrix3(lua_State* state, const Vectormath::Scalar::Aos::Matrix3& matrix)
{
    // Widens the 3x3 matrix to 4x4. Each of the 3 columns copies its first 3 floats into a 4-float
    // column, the fourth row and column stay zero, and the last element becomes 1.
    float elements[16] = {};
    for (int column = 0; column < 3; ++column)
    {
        std::memcpy(&elements[column * 4], &matrix.m_elements[column * 4], 3 * sizeof(float));
    }
    elements[15] = 1.0f;
    PushFloats(state, elements, 16, kMatrixMetatable);
}

void PushBaseObject(lua_State* state, PBase* const* pointer)
{
    PushObjectOrNil(state, *pointer, PBase::GetClassDescriptor());
}

bool LoadScriptChunk(lua_State* state, const void* bytes, uint32_t count, const char* name)
{
    // A null buffer fails with no report and nothing pushed.
    if (bytes == nullptr)
    {
        return false;
    }
    // A null mode lets luaL_loadbufferx accept both text and precompiled chunks.
    const int code = luaL_loadbufferx(state, static_cast<const char*>(bytes), count, name, nullptr);
    if (code == LUA_OK)
    {
        return true;
    }
    constexpr const char* kFunction = "Plinth::PScripting::LoadScriptChunk";
    // On failure Lua leaves an error value on top. Its text goes into the report when it converts
    // to a string, and the value is popped before returning false.
    const char* output = lua_tolstring(state, -1, nullptr);
    if (output != nullptr)
    {
        PError::SetReportContext(kUnit, kLoadFailedWithTextLine, kFunction);
        PError::ReportError("luaL_loadbuffer failed - error code: %d!\nLua output '%s'", code,
                            output);
    }
    else
    {
        PError::SetReportContext(kUnit, kLoadFailedLine, kFunction);
        PError::ReportError("luaL_loadbuffer failed - error code: %d!", code);
    }
    lua_settop(state, -2);
    return false;
}

namespace PInternal
{

PBase* GetObjectPointerReported(lua_State* state, const PClassDescriptor* wanted,
                                const char* function)
{
    // Sets the context only for a Plinth object of the wrong class, or for a non-nil value that is
    // not a Plinth object. Nil and matching objects leave the context alone, and GetObjectPointer
    // supplies the result either way.
    if (const PScriptObject* object = CheckPlinthObject(state, -1))
    {
        if (object->m_object != nullptr && object->m_classDescriptor != nullptr &&
            wanted != nullptr && !object->m_classDescriptor->isTypeOf(wanted))
        {
            PError::SetReportContext(kAccessorUnit, kPointerWrongClassLine, function);
        }
    }
    else if (lua_type(state, -1) != LUA_TNIL)
    {
        PError::SetReportContext(kAccessorUnit, kPointerOtherDataLine, function);
    }
    return GetObjectPointer(state, wanted);
}

PBase* GetObjectReferenceReported(lua_State* state, const PClassDescriptor* wanted,
                                  const char* function)
{
    const PScriptObject* object = CheckPlinthObject(state, -1);
    if (object != nullptr && object->m_classDescriptor != nullptr && object->m_object == nullptr)
    {
        // A reference to no object cannot be handed on: it is refused as no
        // object at all.
        lua_settop(state, -2);
        lua_pushnil(state);
        object = nullptr;
    }
    // A missing object and an object without a class descriptor both count as not an object here.
    if (object == nullptr || object->m_classDescriptor == nullptr)
    {
        PError::SetReportContext(kAccessorUnit, kReferenceNotAnObjectLine, function);
    }
    else if (wanted != nullptr && !object->m_classDescriptor->isTypeOf(wanted))
    {
        PError::SetReportContext(kAccessorUnit, kReferenceWrongClassLine, function);
    }
    return GetObjectReference(state, wanted);
}

}  // namespace PInternal

}  // namespace PScripting
}  // namespace Plinth
