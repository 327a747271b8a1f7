/*
 * Builds the reflected input-source types: a base that stores a kind descriptor, a type semantic
 * looked up by name, a device index, an invert flag and a scale, plus subclasses for keys, pad
 * buttons, pad axes, mouse buttons, mouse movement and deviceless touch and motion sources. Each
 * subclass constructor stores its semantic pointers and then calls updateFromSemantics, which
 * turns them into cached integer ids, 0 for a null pointer. The key and pad-button kinds first
 * swap any semantic outside their usable id range for the "Empty" semantic. Each
 * GetClassDescriptor registers its type with PRegisterClass, and each DeclareMembers registers
 * that descriptor, declares its reflected pointers, then adds it to its namespace. The mouse-delta
 * and deviceless templates are instantiated explicitly at the end, so each named variant is built
 * in this file.
 */
#include "framework/PlinthInputSource.h"

#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthDeclareMembers.h"
#include "ObjectModel/PlinthTypeRegistry.h"

namespace Plinth::PFramework
{

namespace
{

// A semantic's id; 0 for none.
template <class T>
int32_t SemanticValue(const T* semantic)
{
    // A null semantic and a semantic whose value is 0 both give 0, so callers cannot tell them
    // apart.
    return semantic != nullptr ? semantic->getValue() : 0;
}

// Replaces each semantic of a pair whose id the kind cannot use by the kind's
// "Empty", then caches both ids.
template <class T, class Usable>
void ResolvePair(T*& positive, T*& negative, int32_t& positiveId, int32_t& negativeId,
                 Usable usable)
{
    // Looked up before the loop, so both rejected slots receive the same object.
    T* empty = PNamedSemantic<T>::FindObject("Empty");
    // Looping over the addresses of the two reference parameters lets the loop rewrite the
    // caller's members in place. A null slot is tested as id 0 and is replaced whenever 0 fails
    // the predicate.
    for (T** semantic : {&positive, &negative})
    {
        if (!usable(SemanticValue(*semantic)))
        {
            *semantic = empty;
        }
    }
    // The ids are read after any replacement, so a rejected semantic caches Empty's id rather than
    // its own.
    positiveId = SemanticValue(positive);
    negativeId = SemanticValue(negative);
}

}  // namespace

// Used by the base constructor with the fixed type name each subclass passes.
PInputTypeSemantic* FindInputType(const char* name)
{
    return PNamedSemantic<PInputTypeSemantic>::FindObject(name);
}

// The type semantic is resolved once, here, from the name. The id is the keyboard or pad index for
// those kinds and 0 for the mouse and deviceless kinds.
PInputSource::PInputSource(PClassDescriptor* kindDescriptor, const char* typeName, uint32_t id,
                           bool invert, float scale)
    : m_kindDescriptor(kindDescriptor),
      m_typeSemantic(FindInputType(typeName)),
      m_id(id),
      m_invert(invert),
      m_scale(scale)
{
}

PClassDescriptor* PInputSource::GetClassDescriptor()
{
    // The base registers under PBase with an abstract descriptor, while every subclass below
    // registers under PInputSource.
    return PRegisterClass<PInputSource, PClassDescriptorAbstract, PBase>("PInputSource", 16);
}

void PInputSource::DeclareMembers()
{
    // Registration, member declarations, then addToNamespace: every DeclareMembers in this file
    // keeps that order.
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    // Function-local statics are built only on the first call, so calling DeclareMembers again
    // declares nothing twice. The field holds a pointer to a semantic object, so it is declared
    // through the semantic's descriptor with PMEMBER_FLAG_POINTER.
    static PClassDataMemberEnum s_typeSemantic(
        descriptor, PInputTypeSemantic::GetSemanticDescriptor(), "m_typeSemantic",
        PLINTH_OFFSET_OF(PInputSource, m_typeSemantic), PMEMBER_FLAG_POINTER);
    PLINTH_MEMBER(PInputSource, uint32_t, m_id);
    PLINTH_MEMBER(PInputSource, bool, m_invert);
    PLINTH_MEMBER(PInputSource, float, m_scale);
    // Done last, once every member has been declared on the descriptor.
    descriptor->addToNamespace();
}

// Keys ---------------------------------------------------------------------

PInputSourceKey::PInputSourceKey(PInputKeySemantic* positiveKey, PInputKeySemantic* negativeKey,
                                 uint32_t keyboardIndex, bool invert, float scale)
    : PInputSource(GetClassDescriptor(), "Key", keyboardIndex, invert, scale),
      m_positiveKeySemantic(positiveKey),
      m_negativeKeySemantic(negativeKey)
{
    // The ids are computed only here and in explicit calls, so a later change to either semantic
    // pointer needs another call to updateFromSemantics.
    updateFromSemantics();
}

void PInputSourceKey::updateFromSemantics()
{
    // A lower bound: any id below kFirstKeyId, including the 0 given by a null key, is swapped for
    // Empty.
    ResolvePair(m_positiveKeySemantic, m_negativeKeySemantic, m_positiveKeyId, m_negativeKeyId,
                [](int32_t id) { return id >= kFirstKeyId; });
}

PClassDescriptor* PInputSourceKey::GetClassDescriptor()
{
    // Registered without a default constructor because the only constructor shown takes arguments.
    return PRegisterClass<PInputSourceKey, PClassDescriptorWithoutDefaultConstructor, PInputSource>(
        "PInputSourceKey");
}

void PInputSourceKey::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    // Only the two semantic pointers are reflected. The cached ids are not, and they come only
    // from updateFromSemantics.
    static PClassDataMemberEnum s_positive(
        descriptor, PInputKeySemantic::GetSemanticDescriptor(), "m_positiveKeySemantic",
        PLINTH_OFFSET_OF(PInputSourceKey, m_positiveKeySemantic), PMEMBER_FLAG_POINTER);
    static PClassDataMemberEnum s_negative(
        descriptor, PInputKeySemantic::GetSemanticDescriptor(), "m_negativeKeySemantic",
        PLINTH_OFFSET_OF(PInputSourceKey, m_negativeKeySemantic), PMEMBER_FLAG_POINTER);
    descriptor->addToNamespace();
}

// Pad buttons --------------------------------------------------------------

PInputSourceJoypadButton::PInputSourceJoypadButton(PInputJoypadButtonSemantic* positiveButton,
                                                   PInputJoypadButtonSemantic* negativeButton,
                                                   uint32_t padIndex, bool invert, float scale)
    : PInputSource(GetClassDescriptor(), "JoypadButton", padIndex, invert, scale),
      m_positiveButtonSemantic(positiveButton),
      m_negativeButtonSemantic(negativeButton)
{
    // Same order as for keys: the base is built first, then the pointers are resolved to ids.
    updateFromSemantics();
}

void PInputSourceJoypadButton::updateFromSemantics()
{
    // An upper bound, the opposite direction from keys: ids above kLastPadButtonId are swapped for
    // Empty.
    ResolvePair(m_positiveButtonSemantic, m_negativeButtonSemantic, m_positiveButtonId,
                m_negativeButtonId, [](int32_t id) { return id <= kLastPadButtonId; });
}

PClassDescriptor* PInputSourceJoypadButton::GetClassDescriptor()
{
    return PRegisterClass<PInputSourceJoypadButton, PClassDescriptorWithoutDefaultConstructor,
                          PInputSource>("PInputSourceJoypadButton");
}

void PInputSourceJoypadButton::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    static PClassDataMemberEnum s_positive(
        descriptor, PInputJoypadButtonSemantic::GetSemanticDescriptor(), "m_positiveButtonSemantic",
        PLINTH_OFFSET_OF(PInputSourceJoypadButton, m_positiveButtonSemantic), PMEMBER_FLAG_POINTER);
    static PClassDataMemberEnum s_negative(
        descriptor, PInputJoypadButtonSemantic::GetSemanticDescriptor(), "m_negativeButtonSemantic",
        PLINTH_OFFSET_OF(PInputSourceJoypadButton, m_negativeButtonSemantic), PMEMBER_FLAG_POINTER);
    descriptor->addToNamespace();
}

// Pad axes -----------------------------------------------------------------

PInputSourceJoypadAxis::PInputSourceJoypadAxis(PInputAxisSemantic* axis, uint32_t padIndex,
                                               bool invert, float scale)
    : PInputSource(GetClassDescriptor(), "JoypadAxis", padIndex, invert, scale),
      m_joypadAxisSemantic(axis)
{
    updateFromSemantics();
}

void PInputSourceJoypadAxis::updateFromSemantics()
{
    // The axis reads m_id directly and has no Empty substitution, so any axis semantic is kept as
    // given. A null axis gives 0.
    m_axisId = m_joypadAxisSemantic != nullptr ? m_joypadAxisSemantic->m_id : 0;
}

PClassDescriptor* PInputSourceJoypadAxis::GetClassDescriptor()
{
    return PRegisterClass<PInputSourceJoypadAxis, PClassDescriptorWithoutDefaultConstructor,
                          PInputSource>("PInputSourceJoypadAxis");
}

void PInputSourceJoypadAxis::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    static PClassDataMemberEnum s_axis(
        descriptor, PInputAxisSemantic::GetSemanticDescriptor(), "m_joypadAxisSemantic",
        PLINTH_OFFSET_OF(PInputSourceJoypadAxis, m_joypadAxisSemantic), PMEMBER_FLAG_POINTER);
    descriptor->addToNamespace();
}

// Mouse buttons ------------------------------------------------------------

PInputSourceMouseButton::PInputSourceMouseButton(PInputMouseButtonSemantic* button, bool invert,
                                                 float scale)
    : PInputSource(GetClassDescriptor(), "MouseButton", 0, invert, scale),
      m_mouseButtonSemantic(button)
{
    updateFromSemantics();
}

void PInputSourceMouseButton::updateFromSemantics()
{
    // The mouse button id is cached without a range check or substitution.
    m_buttonId = SemanticValue(m_mouseButtonSemantic);
}

PClassDescriptor* PInputSourceMouseButton::GetClassDescriptor()
{
    return PRegisterClass<PInputSourceMouseButton, PClassDescriptorWithoutDefaultConstructor,
                          PInputSource>("PInputSourceMouseButton");
}

void PInputSourceMouseButton::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    static PClassDataMemberEnum s_button(
        descriptor, PInputMouseButtonSemantic::GetSemanticDescriptor(), "m_mouseButtonSemantic",
        PLINTH_OFFSET_OF(PInputSourceMouseButton, m_mouseButtonSemantic), PMEMBER_FLAG_POINTER);
    descriptor->addToNamespace();
}

// Mouse movement -----------------------------------------------------------

PInputSourceMouseDeltaBase::PInputSourceMouseDeltaBase(PClassDescriptor* kindDescriptor,
                                                       const char* typeName,
                                                       PInputMouseButtonSemantic* modifierButton,
                                                       PInputKeySemantic* modifierKey, bool invert,
                                                       float scale)
    : PInputSource(kindDescriptor, typeName, 0, invert, scale),
      m_modifierButtonSemantic(modifierButton),
      m_modifierKeySemantic(modifierKey)
{
    // Each modifier is optional: an absent button or key caches 0.
    updateFromSemantics();
}

void PInputSourceMouseDeltaBase::updateFromSemantics()
{
    m_modifierButtonId = SemanticValue(m_modifierButtonSemantic);
    m_modifierKeyId = SemanticValue(m_modifierKeySemantic);
}

// Registered by the template's ClassName text, with PInputSource rather than the delta base as its
// registered parent.
template <PLiteral ClassName, PLiteral TypeName>
PClassDescriptor* PInputSourceMouseDelta<ClassName, TypeName>::GetClassDescriptor()
{
    return PRegisterClass<PInputSourceMouseDelta, PClassDescriptorWithoutDefaultConstructor,
                          PInputSource>(ClassName.m_text);
}

template <PLiteral ClassName, PLiteral TypeName>
void PInputSourceMouseDelta<ClassName, TypeName>::DeclareMembers()
{
    using Self = PInputSourceMouseDelta;
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    // Each instantiation of this function has its own static members, so X and Y each declare
    // their modifiers once on their own descriptor.
    static PClassDataMemberEnum s_button(
        descriptor, PInputMouseButtonSemantic::GetSemanticDescriptor(), "m_modifierButtonSemantic",
        PLINTH_OFFSET_OF(Self, m_modifierButtonSemantic), PMEMBER_FLAG_POINTER);
    static PClassDataMemberEnum s_key(
        descriptor, PInputKeySemantic::GetSemanticDescriptor(), "m_modifierKeySemantic",
        PLINTH_OFFSET_OF(Self, m_modifierKeySemantic), PMEMBER_FLAG_POINTER);
    descriptor->addToNamespace();
}

// The explicit instantiations produce the X and Y classes' member functions in this file.
template class PInputSourceMouseDelta<"PInputSourceMouseDeltaX", "MouseDeltaX">;
template class PInputSourceMouseDelta<"PInputSourceMouseDeltaY", "MouseDeltaY">;

// Touch and motion ---------------------------------------------------------

template <PLiteral ClassName, PLiteral TypeName, uint32_t DeviceType>
PInputSourceDeviceless<ClassName, TypeName, DeviceType>::PInputSourceDeviceless()
    : PInputSource(GetClassDescriptor(), TypeName.m_text, 0, false, 1.0f)
{
}

// Unlike the other kinds, this one is registered as concrete. Its only constructor takes no
// arguments and fixes the id at 0, invert at false and the scale at 1.
template <PLiteral ClassName, PLiteral TypeName, uint32_t DeviceType>
PClassDescriptor* PInputSourceDeviceless<ClassName, TypeName, DeviceType>::GetClassDescriptor()
{
    return PRegisterClass<PInputSourceDeviceless, PClassDescriptorConcrete, PInputSource>(
        ClassName.m_text);
}

template <PLiteral ClassName, PLiteral TypeName, uint32_t DeviceType>
void PInputSourceDeviceless<ClassName, TypeName, DeviceType>::DeclareMembers()
{
    // No members are declared beyond those of the base.
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    descriptor->addToNamespace();
}

// clang-format off
template class PInputSourceDeviceless<"PInputSourceTouchDragX", "TouchDragX", PINPUT_DEVICE_TOUCH>;
// Each instantiation is a separate class with its own descriptor, named by the first argument, and
// its own input-type lookup, named by the second.
template class PInputSourceDeviceless<"PInputSourceTouchDragY", "TouchDragY", PINPUT_DEVICE_TOUCH>;
template class PInputSourceDeviceless<"PInputSourceTouchTwoFingerDragX", "TouchTwoFingerDragX", PINPUT_DEVICE_TOUCH>;
template class PInputSourceDeviceless<"PInputSourceTouchTwoFingerDragY", "TouchTwoFingerDragY", PINPUT_DEVICE_TOUCH>;
template class PInputSourceDeviceless<"PInputSourceTouchPinch", "TouchPinch", PINPUT_DEVICE_TOUCH>;
template class PInputSourceDeviceless<"PInputSourceTouchRotate", "TouchRotate", PINPUT_DEVICE_TOUCH>;
template class PInputSourceDeviceless<"PInputSourceMotionQuatX", "MotionQuatX", PINPUT_DEVICE_MOTION>;
template class PInputSourceDeviceless<"PInputSourceMotionQuatY", "MotionQuatY", PINPUT_DEVICE_MOTION>;
template class PInputSourceDeviceless<"PInputSourceMotionQuatZ", "MotionQuatZ", PINPUT_DEVICE_MOTION>;
template class PInputSourceDeviceless<"PInputSourceMotionQuatW", "MotionQuatW", PINPUT_DEVICE_MOTION>;
template class PInputSourceDeviceless<"PInputSourceMotionAngularVelocityX", "MotionAngularVelocityX", PINPUT_DEVICE_MOTION>;
template class PInputSourceDeviceless<"PInputSourceMotionAngularVelocityY", "MotionAngularVelocityY", PINPUT_DEVICE_MOTION>;
template class PInputSourceDeviceless<"PInputSourceMotionAngularVelocityZ", "MotionAngularVelocityZ", PINPUT_DEVICE_MOTION>;
template class PInputSourceDeviceless<"PInputSourceMotionLinearAccelerationX", "MotionLinearAccelerationX", PINPUT_DEVICE_MOTION>;
template class PInputSourceDeviceless<"PInputSourceMotionLinearAccelerationY", "MotionLinearAccelerationY", PINPUT_DEVICE_MOTION>;
template class PInputSourceDeviceless<"PInputSourceMotionLinearAccelerationZ", "MotionLinearAccelerationZ", PINPUT_DEVICE_MOTION>;
// clang-format on

}  // namespace Plinth::PFramework
