/*
 * Exposes the math value types (vectors, points, quaternions, matrices) and a timer to the object
 * model and to scripts through one descriptor template, PClassDescriptorWrapper<T>, which is
 * instantiated here for nine types. Each instance is a function-local singleton. On its first
 * call, getInstance declares the type's members and script methods and adds the descriptor to the
 * global namespace; RegisterScriptValueTypes then registers every instance with the type registry.
 * The conversion overrides turn T into the script-side vector or matrix userdata and back, and
 * defer to the base descriptor for every other type. GetTime measures time from the value given to
 * SetEngineStartTime.
 */
#include "Scripting/PlinthClassDescriptorWrapper.h"

#include <cstring>
#include <new>

#include "ObjectModel/PlinthTypeRegistry.h"
#include "Scripting/PlinthCaller.h"

namespace Plinth
{

namespace
{

using Vectormath::Scalar::Aos::Matrix3;
using Vectormath::Scalar::Aos::Matrix4;
using Vectormath::Scalar::Aos::Point3;
using Vectormath::Scalar::Aos::Quat;
using Vectormath::Scalar::Aos::Vector3;
using Vectormath::Scalar::Aos::Vector4;

// Zero until SetEngineStartTime runs, so until then GetTime returns the absolute time itself.
double s_engineStartTime = 0.0;

// What getPointerFromScriptContext hands out for a value that is no vector or
// matrix; nothing may write to it.
alignas(16) float s_zeroValue[16] = {};

// The primary template yields null; only the nine specialized types below have names.
template <class T>
constexpr const char* kName = nullptr;
// clang-format off
template <> constexpr const char* kName<Vector3> = "Vector3";
template <> constexpr const char* kName<Point3> = "Point3";
template <> constexpr const char* kName<Vector4> = "Vector4";
template <> constexpr const char* kName<Quat> = "Quat";
template <> constexpr const char* kName<Matrix3> = "Matrix3";
template <> constexpr const char* kName<Matrix4> = "Matrix4";
template <> constexpr const char* kName<PMatrix4> = "PMatrix4";
template <> constexpr const char* kName<PMatrix4x3> = "PMatrix4x3";
template <> constexpr const char* kName<PTimer> = "PTimer";
// clang-format on

// Vector3 and Point3 exchange x, y, z with scripts; their fourth float only
// pads them and goes out as 0 (a direction) or 1 (a point).
template <class T>
constexpr bool kIsThreeComponent = std::is_same_v<T, Vector3> || std::is_same_v<T, Point3>;

double GetTime()
{
    return PTimer::GetAbsoluteTime() - s_engineStartTime;
}

// The member and the script methods of each value type; each runs once.
template <class T>
void DeclareValueTypeMembers(PClassDescriptor* descriptor)
{
    if constexpr (std::is_same_v<T, PTimer>)
    {
        static PClassCallableMember s_getTime(descriptor, "GetTime", 0, PMEMBER_LIST_FUNCTIONS);
        static PFunctionCallerConcrete s_getTimeCaller(&GetTime);
        s_getTime.m_caller = &s_getTimeCaller;
    }
    else
    {
        // The number of floats in m_elements: a 16-float array gives 16.
        constexpr uint32_t kCount = sizeof(T::m_elements) / sizeof(float);
        // Exposes m_elements to the object model as a fixed-size float array at offset 0.
        static PClassDataMemberArrayFixedSize s_elements(descriptor, PGetType<float>(),
                                                         "m_elements", 0, 0, kCount);
        // Vector forms get per-component setters, each of which returns the value itself.
        if constexpr (PValueTypeTraits<T>::kForm == PScriptForm::Vector)
        {
            static PClassCallableMember s_setX(descriptor, "setX", 0, PMEMBER_LIST_METHODS);
            static PClassCallableMember s_setY(descriptor, "setY", 0, PMEMBER_LIST_METHODS);
            static PClassCallableMember s_setZ(descriptor, "setZ", 0, PMEMBER_LIST_METHODS);
            static PMethodCallerConcrete<T, T&, float> s_setXCaller(&T::setX);
            static PMethodCallerConcrete<T, T&, float> s_setYCaller(&T::setY);
            static PMethodCallerConcrete<T, T&, float> s_setZCaller(&T::setZ);
            s_setX.m_caller = &s_setXCaller;
            s_setY.m_caller = &s_setYCaller;
            s_setZ.m_caller = &s_setZCaller;
            // Only four-component forms get setW.
            if constexpr (!kIsThreeComponent<T>)
            {
                static PClassCallableMember s_setW(descriptor, "setW", 0, PMEMBER_LIST_METHODS);
                static PMethodCallerConcrete<T, T&, float> s_setWCaller(&T::setW);
                s_setW.m_caller = &s_setWCaller;
            }
        }
        else if constexpr (std::is_same_v<T, PMatrix4x3>)
        {
            static PClassCallableMember s_setTranslation(descriptor, "setTranslation", 0,
                                                         PMEMBER_LIST_METHODS);
            static PMethodCallerConcrete<PMatrix4x3, PMatrix4x3&, const Vector3&>
                s_setTranslationCaller(&PMatrix4x3::setTranslation);
            s_setTranslation.m_caller = &s_setTranslationCaller;
        }
    }
}

}  // namespace

template <class T>
PClassDescriptorWrapper<T>::PClassDescriptorWrapper(const char* name)
    : PClassDescriptorForType<T>(PNamespace::GetGlobalNamespace(), name, sizeof(T), alignof(T))
{
    // Only script value types are handed default, validation and write-mask buffers, taken from
    // storage inside the descriptor.
    if constexpr (kIsScriptValueType<T>)
    {
        this->setDefaultBuffer(m_defaultBufferStorage);
        this->setValidationBuffer(m_validationBufferStorage);
        this->setWriteMaskBuffer(m_writeMaskBufferStorage);
    }
}

template <class T>
bool PClassDescriptorWrapper<T>::construct(void* block)
{
    if constexpr (kIsScriptValueType<T>)
    {
        // Types that are not script value types are left unconstructed, yet construct still
        // reports success.
        new (block) T();
    }
    return true;
}

template <class T>
PClassDescriptorWrapper<T>* PClassDescriptorWrapper<T>::getInstance()
{
    static PClassDescriptorWrapper s_descriptor(kName<T>);
    static bool s_declared = false;
    if (!s_declared)
    {
        // Set first: the callers' signatures ask for this very descriptor.
        s_declared = true;
        // A reentrant call made from here finds the flag already set and returns the partly
        // declared descriptor instead of declaring it twice.
        DeclareValueTypeMembers<T>(&s_descriptor);
        s_descriptor.addToNamespace();
    }
    return &s_descriptor;
}

template <class T>
void PClassDescriptorWrapper<T>::DeclareMembers()
{
    // Members are declared by getInstance, so this only registers the descriptor.
    PTypeRegistry::getInstance().registerType(this);
}

template <class T>
void PClassDescriptorWrapper<T>::getValueFromScriptContext(lua_State* state,
                                                           void* destination) const
{
    T* target = static_cast<T*>(destination);
    if constexpr (PValueTypeTraits<T>::kForm == PScriptForm::Vector)
    {
        // Vector3 and Point3 take x, y and z only, and their fourth float keeps its old value.
        const PScripting::PVectorValue value = PScripting::PopVector(state);
        std::memcpy(target->m_elements, value.m_elements,
                    (kIsThreeComponent<T> ? 3 : 4) * sizeof(float));
    }
    else if constexpr (std::is_same_v<T, PMatrix4x3>)
    {
        const PMatrix4x3& source = PScripting::PObjectAccessor<const PMatrix4x3&>::Get(state);
        // Copying is skipped when the script handed back this very storage, so source and target
        // never overlap.
        if (&source != target)
        {
            std::memcpy(target->m_elements, source.m_elements, sizeof(target->m_elements));
        }
    }
    else if constexpr (std::is_same_v<T, Matrix3>)
    {
        // The fourth float of each column is left as it was.
        const PScripting::PMatrixValue value = PScripting::PopMatrix(state);
        for (int column = 0; column < 3; ++column)
        {
            std::memcpy(&target->m_elements[column * 4], &value.m_elements[column * 4],
                        3 * sizeof(float));
        }
    }
    else if constexpr (PValueTypeTraits<T>::kForm == PScriptForm::Matrix)
    {
        const PScripting::PMatrixValue value = PScripting::PopMatrix(state);
        std::memcpy(target->m_elements, value.m_elements, sizeof(target->m_elements));
    }
    else
    {
        PType::getValueFromScriptContext(state, destination);
    }
}

template <class T>
void PClassDescriptorWrapper<T>::putValueToScriptContext(lua_State* state, const void* source) const
{
    const T* value = static_cast<const T*>(source);
    if constexpr (PValueTypeTraits<T>::kForm == PScriptForm::Vector)
    {
        float elements[4];
        std::memcpy(elements, value->m_elements, sizeof(elements));
        if constexpr (kIsThreeComponent<T>)
        {
            elements[3] = std::is_same_v<T, Point3> ? 1.0f : 0.0f;
        }
        PScripting::PushVector(state, elements);
    }
    else if constexpr (std::is_same_v<T, PMatrix4x3>)
    {
        // PMatrix4x3 goes out as the full 4x4 matrix that getMatrix4 builds.
        PScripting::PushMatrix(state, value->getMatrix4());
    }
    else if constexpr (std::is_same_v<T, Matrix3>)
    {
        PScripting::PushMatrix3(state, *value);
    }
    else if constexpr (PValueTypeTraits<T>::kForm == PScriptForm::Matrix)
    {
        PScripting::PushMatrix(state, *value);
    }
    else
    {
        PType::putValueToScriptContext(state, source);
    }
}

template <class T>
void PClassDescriptorWrapper<T>::getPointerFromScriptContext(lua_State* state,
                                                             void* destination) const
{
    if constexpr (std::is_same_v<T, PMatrix4x3>)
    {
        *static_cast<T**>(destination) = PScripting::PObjectAccessor<PMatrix4x3*>::Get(state);
    }
    else if constexpr (kIsScriptValueType<T>)
    {
        // Vector forms read vector userdata, and every other value type reads matrix userdata,
        // from the top of the stack.
        float* elements = PValueTypeTraits<T>::kForm == PScriptForm::Vector
                              ? PScripting::CheckVector(state, -1)
                              : PScripting::CheckMatrix(state, -1);
        // Pops that value. On a type mismatch the pointer falls back to the shared zero block.
        lua_settop(state, -2);
        *static_cast<T**>(destination) =
            reinterpret_cast<T*>(elements != nullptr ? elements : s_zeroValue);
    }
    else
    {
        PClassDescriptorForType<T>::getPointerFromScriptContext(state, destination);
    }
}

template <class T>
void PClassDescriptorWrapper<T>::putPointerToScriptContext(lua_State* state,
                                                           const void* source) const
{
    if constexpr (kIsScriptValueType<T>)
    {
        // source holds a T*; a null pointer is sent as nil.
        const T* value = *static_cast<const T* const*>(source);
        if (value == nullptr)
        {
            lua_checkstack(state, 1);
            lua_pushnil(state);
            return;
        }
        // The script receives a copy of the value, not a reference to it.
        putValueToScriptContext(state, value);
    }
    else
    {
        PClassDescriptorForType<T>::putPointerToScriptContext(state, source);
    }
}

// The only instantiations: other types have no wrapper code.
template class PClassDescriptorWrapper<Vector3>;
template class PClassDescriptorWrapper<Point3>;
template class PClassDescriptorWrapper<Vector4>;
template class PClassDescriptorWrapper<Quat>;
template class PClassDescriptorWrapper<Matrix3>;
template class PClassDescriptorWrapper<Matrix4>;
template class PClassDescriptorWrapper<PMatrix4>;
template class PClassDescriptorWrapper<PMatrix4x3>;
template class PClassDescriptorWrapper<PTimer>;

// Each getInstance also declares its type on first use, so after this call all nine descriptors
// are declared and registered.
void RegisterScriptValueTypes()
{
    PTypeRegistry& registry = PTypeRegistry::getInstance();
    registry.registerType(PClassDescriptorWrapper<PTimer>::getInstance());
    registry.registerType(PClassDescriptorWrapper<Vector3>::getInstance());
    registry.registerType(PClassDescriptorWrapper<Vector4>::getInstance());
    registry.registerType(PClassDescriptorWrapper<Quat>::getInstance());
    registry.registerType(PClassDescriptorWrapper<Point3>::getInstance());
    registry.registerType(PClassDescriptorWrapper<Matrix3>::getInstance());
    registry.registerType(PClassDescriptorWrapper<Matrix4>::getInstance());
    registry.registerType(PClassDescriptorWrapper<PMatrix4>::getInstance());
    registry.registerType(PClassDescriptorWrapper<PMatrix4x3>::getInstance());
}

void SetEngineStartTime(double seconds)
{
    s_engineStartTime = seconds;
}

}  // namespace Plinth
