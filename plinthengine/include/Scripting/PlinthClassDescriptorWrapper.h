// Descriptors of the value types of the vector maths (Vector3, Point3,
// Vector4, Quat, Matrix3, Matrix4, PMatrix4, PMatrix4x3), which have no PBase
// part and no virtual table, and of PTimer, a class without data that offers
// the script function "GetTime". Each value type describes its floats as one
// fixed-size array "m_elements" and crosses to scripts as a copy: vectors as a
// "Vector", matrices as a "Matrix". The vector types have script setters of
// single components; PMatrix4x3 has "setTranslation".
#pragma once

#include <type_traits>

#include "Math/PlinthMatrix4.h"
#include "Math/PlinthMatrix4x3.h"
#include "OS/PlinthTimer.h"
#include "Scripting/PlinthScripting.h"
#include "Vectormath/Vectormath.h"

namespace Plinth
{

// How a value type looks to scripts.
enum class PScriptForm : uint32_t
{
    // Not a value type.
    None,
    // A "Vector": Vector3 with w 0, Point3 with w 1, Vector4 and Quat whole.
    Vector,
    // A "Matrix" (PMatrix4x3 as the 4x4 matrix it packs; taken back from a
    // script object, not a "Matrix").
    Matrix,
};

template <class T>
struct PValueTypeTraits
{
    static constexpr PScriptForm kForm = PScriptForm::None;
};

// clang-format off
template <> struct PValueTypeTraits<Vectormath::Scalar::Aos::Vector3> { static constexpr PScriptForm kForm = PScriptForm::Vector; };
template <> struct PValueTypeTraits<Vectormath::Scalar::Aos::Point3> { static constexpr PScriptForm kForm = PScriptForm::Vector; };
template <> struct PValueTypeTraits<Vectormath::Scalar::Aos::Vector4> { static constexpr PScriptForm kForm = PScriptForm::Vector; };
template <> struct PValueTypeTraits<Vectormath::Scalar::Aos::Quat> { static constexpr PScriptForm kForm = PScriptForm::Vector; };
template <> struct PValueTypeTraits<Vectormath::Scalar::Aos::Matrix3> { static constexpr PScriptForm kForm = PScriptForm::Matrix; };
template <> struct PValueTypeTraits<Vectormath::Scalar::Aos::Matrix4> { static constexpr PScriptForm kForm = PScriptForm::Matrix; };
template <> struct PValueTypeTraits<PMatrix4> { static constexpr PScriptForm kForm = PScriptForm::Matrix; };
template <> struct PValueTypeTraits<PMatrix4x3> { static constexpr PScriptForm kForm = PScriptForm::Matrix; };
// clang-format on

template <class T>
inline constexpr bool kIsScriptValueType = PValueTypeTraits<T>::kForm != PScriptForm::None;

// The descriptor family of the value types and PTimer: no parent, built and
// declared on first use through getInstance.
template <class T>
class PClassDescriptorWrapper final : public PClassDescriptorForType<T>
{
public:
    // The function-static descriptor of T, in the global namespace with its
    // member and script methods declared.
    static PClassDescriptorWrapper* getInstance();

    // Copies the script value into the value at destination: from a "Vector"
    // x, y, z (Vector3, Point3; the fourth float is left) or all four; from a
    // "Matrix" all sixteen floats, or for Matrix3 three of each of the first
    // three columns; for PMatrix4x3 from a script object.
    void getValueFromScriptContext(lua_State* state, void* destination) const override;
    // Pushes a copy in T's script form.
    void putValueToScriptContext(lua_State* state, const void* source) const override;
    // Stores the address of the floats of the popped value (or of a shared
    // zero value that must not be written); for PMatrix4x3 of the script
    // object's matrix. The floats of a popped value stay valid only while the
    // script keeps it.
    void getPointerFromScriptContext(lua_State* state, void* destination) const override;
    // Pushes a copy of the value pointed to, or nil for null.
    void putPointerToScriptContext(lua_State* state, const void* source) const override;
    // A value type's default object is its default value (PMatrix4 the
    // identity, the vectors zero); PTimer has nothing to build.
    bool construct(void* block) override;
    bool destruct(PBase*) override { return true; }
    void DeclareMembers() override;

private:
    explicit PClassDescriptorWrapper(const char* name);

    // A value type's three class buffers, as every registered class has
    // them: the reader completes loaded arrays of the type through them.
    alignas(T) uint8_t m_defaultBufferStorage[sizeof(T)] = {};
    alignas(T) uint8_t m_validationBufferStorage[sizeof(T)] = {};
    alignas(T) uint8_t m_writeMaskBufferStorage[sizeof(T)] = {};
};

extern template class PClassDescriptorWrapper<Vectormath::Scalar::Aos::Vector3>;
extern template class PClassDescriptorWrapper<Vectormath::Scalar::Aos::Point3>;
extern template class PClassDescriptorWrapper<Vectormath::Scalar::Aos::Vector4>;
extern template class PClassDescriptorWrapper<Vectormath::Scalar::Aos::Quat>;
extern template class PClassDescriptorWrapper<Vectormath::Scalar::Aos::Matrix3>;
extern template class PClassDescriptorWrapper<Vectormath::Scalar::Aos::Matrix4>;
extern template class PClassDescriptorWrapper<PMatrix4>;
extern template class PClassDescriptorWrapper<PMatrix4x3>;
extern template class PClassDescriptorWrapper<PTimer>;

template <class T>
requires(kIsScriptValueType<T> || std::is_same_v<T, PTimer>) struct PClassDescriptorOf<T>
{
    static PClassDescriptor* get() { return PClassDescriptorWrapper<T>::getInstance(); }
};

// Registers "PTimer", "Vector3", "Vector4", "Quat", "Point3", "Matrix3",
// "Matrix4", "PMatrix4" and "PMatrix4x3" in the type registry, in that order,
// building each descriptor. Engine start-up calls it once, after the core
// classes are declared; the results are not needed.
void RegisterScriptValueTypes();

// The time that the script function "GetTime" of PTimer counts from: engine
// start-up sets it to PTimer::GetAbsoluteTime() once the timer has started.
void SetEngineStartTime(double seconds);

}  // namespace Plinth
