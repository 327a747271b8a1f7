// The script binding core: engine objects, vectors and matrices on a Lua 5.2
// stack, typed object references taken back from it with class checks, and
// script chunks. It stands on the object model's script objects
// (ObjectModel/PlinthScriptObject.h); the script host creates the state and
// the metatables "PlinthObject", "Vector" and "Matrix", which the binding only
// reads.
//
// Vector: a userdata of four floats (x, y, z, w), metatable "Vector". Matrix: a
// userdata of sixteen floats, four columns of four, metatable "Matrix". Both
// are copies, never references.
#pragma once

#include <cstdint>

#include <lua5.2/lua.hpp>

#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthScriptObject.h"
#include "PlinthArray.h"
#include "Vectormath/Vectormath.h"

namespace Plinth
{
namespace PScripting
{

struct PVectorValue
{
    float m_elements[4];
};

struct PMatrixValue
{
    float m_elements[16];
};

// The floats of the "Vector" or "Matrix" at index, or null when the value
// there is none. They live as long as the value stays reachable.
float* CheckVector(lua_State* state, int index);
float* CheckMatrix(lua_State* state, int index);

// Copies the top value's floats, then pops it; a value that is no "Vector"
// or "Matrix" is popped all the same and gives zeros. The copy is taken before
// the pop: a popped value may be collected at the next allocation.
PVectorValue PopVector(lua_State* state);
PMatrixValue PopMatrix(lua_State* state);

// Pushes a new "Vector" of four floats.
void PushVector(lua_State* state, const float* elements);
// Pushes a new "Matrix" holding the matrix's sixteen floats.
void PushMatrix(lua_State* state, const Vectormath::Scalar::Aos::Matrix4& matrix);
// Pushes a new "Matrix" of the 3x3 matrix: its three columns with 0 as fourth
// float, then the column (0, 0, 0, 1).
void PushMatrix3(lua_State* state, const Vectormath::Scalar::Aos::Matrix3& matrix);

// Pushes the object that pointer holds typed PBase, or nil.
void PushBaseObject(lua_State* state, PBase* const* pointer);

// Pushes a component typed by its own class (its component-type word), or
// nil for null.
template <class Component>
void PushComponent(lua_State* state, Component* component)
{
    PushObjectOrNil(state, component != nullptr ? PToBase(component) : nullptr,
                    component != nullptr ? component->m_componentType : nullptr);
}

// Compiles a chunk and leaves it on the stack: true. False for no bytes, and
// for a chunk that does not compile, which is reported with the compiler's
// text and leaves the stack as it was.
bool LoadScriptChunk(lua_State* state, const void* bytes, uint32_t count, const char* name);

namespace PInternal
{

// The accessors' shared parts: each records its report context for the error
// it is about to raise (the script error itself does not return), then takes
// the value.
PBase* GetObjectPointerReported(lua_State* state, const PClassDescriptor* wanted,
                                const char* function);
PBase* GetObjectReferenceReported(lua_State* state, const PClassDescriptor* wanted,
                                  const char* function);

// "Plinth::PScripting::PScriptAccessors::PObjectAccessor<class X *>::Get".
template <class Argument>
const char* GetAccessorFunctionName()
{
    static const PReportName s_name = []
    {
        PReportName name;
        name.append("Plinth::PScripting::PScriptAccessors::PObjectAccessor<");
        if constexpr (std::is_reference_v<Argument>)
        {
            PTypeName<std::remove_reference_t<Argument>>::AppendTo(name);
            name.append(" &");
        }
        else
        {
            PTypeName<Argument>::AppendTo(name);
        }
        name.append(">::Get");
        return name;
    }();
    return s_name.c_str();
}

}  // namespace PInternal

namespace PScriptAccessors
{

template <class Argument>
struct PObjectAccessor;

// Pops an object pointer: a script object of class T or one derived from it
// (any script object for PBase), null for a null object or nil. Anything else
// raises a script error.
template <class T>
struct PObjectAccessor<T*>
{
    static T* Get(lua_State* state)
    {
        using Class = std::remove_const_t<T>;
        const PClassDescriptor* wanted =
            std::is_same_v<Class, PBase> ? nullptr : PClassDescriptorOf<Class>::get();
        PBase* base = PInternal::GetObjectPointerReported(state, wanted,
                                                          PInternal::GetAccessorFunctionName<T*>());
        return base != nullptr ? PFromBase<Class>(base) : nullptr;
    }
};

// Pops an object reference: a script object of class T or one derived from
// it, holding an object. Anything else raises a script error, naming T (PBase
// too).
template <class T>
struct PObjectAccessor<T&>
{
    static T& Get(lua_State* state)
    {
        using Class = std::remove_const_t<T>;
        const PClassDescriptor* wanted = PClassDescriptorOf<Class>::get();
        PBase* base = PInternal::GetObjectReferenceReported(
            state, wanted, PInternal::GetAccessorFunctionName<T&>());
        return *PFromBase<Class>(base);
    }
};

}  // namespace PScriptAccessors

using PScriptAccessors::PObjectAccessor;

}  // namespace PScripting
}  // namespace Plinth
