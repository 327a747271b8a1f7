// Input sources: where one contribution to an input action comes from (a key
// or key pair, a pad button or button pair, a pad stick axis, a mouse button,
// mouse movement, touch gestures and motion sensors). Sources hold no state of
// their own: the input mapper evaluates them (PInputMapper::getSourceValue).
// All kinds are reflected, so files and scripts name them and their fields.
#pragma once

#include <cstdint>

#include "ObjectModel/PlinthBase.h"
#include "PlinthArray.h"
#include "framework/PlinthInputDevice.h"
#include "framework/PlinthInputSemantics.h"

namespace Plinth
{
class PClassDescriptor;
}

namespace Plinth::PFramework
{

class PInputSource : public PBase
{
public:
    virtual ~PInputSource() = default;
    // Refreshes the cached ids from the semantic members.
    virtual void updateFromSemantics() {}
    // A new source of the same kind with the same members and freshly
    // resolved ids; null when memory runs out.
    virtual PInputSource* clone() const = 0;

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    // The class of the source's own kind.
    PClassDescriptor* m_kindDescriptor;
    // Which kind this is; evaluation dispatches on the object itself.
    PInputTypeSemantic* m_typeSemantic;
    // Keyboard slot (0 to 6), pad slot (0 to 17), or touch or motion device.
    uint32_t m_id;
    bool m_invert;
    float m_scale;

protected:
    PInputSource(PClassDescriptor* kindDescriptor, const char* typeName, uint32_t id, bool invert,
                 float scale);
    PInputSource(const PInputSource&) = default;
    PInputSource& operator=(const PInputSource&) = default;
};

// A source built by copying then resolving, shared by every kind's clone.
template <class T>
PInputSource* CloneInputSource(const T& source)
{
    T* copy = new T(source);
    if (copy != nullptr)
    {
        copy->updateFromSemantics();
    }
    return copy;
}

// +1 while the positive key is down, -1 while the negative one is (it wins).
class PInputSourceKey final : public PInputSource
{
public:
    // Either key may be null or "Empty".
    PInputSourceKey(PInputKeySemantic* positiveKey, PInputKeySemantic* negativeKey,
                    uint32_t keyboardIndex, bool invert, float scale);
    PInputSourceKey(const PInputSourceKey&) = default;

    // A key below 27 (or none) becomes "Empty".
    void updateFromSemantics() override;
    PInputSource* clone() const override { return CloneInputSource(*this); }

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    int32_t m_positiveKeyId = 0;
    int32_t m_negativeKeyId = 0;
    PInputKeySemantic* m_positiveKeySemantic;
    PInputKeySemantic* m_negativeKeySemantic;
};

// As the key source, with pad buttons.
class PInputSourceJoypadButton final : public PInputSource
{
public:
    PInputSourceJoypadButton(PInputJoypadButtonSemantic* positiveButton,
                             PInputJoypadButtonSemantic* negativeButton, uint32_t padIndex,
                             bool invert, float scale);
    PInputSourceJoypadButton(const PInputSourceJoypadButton&) = default;

    // A button above 26 becomes "Empty"; 0 to 26 stay.
    void updateFromSemantics() override;
    PInputSource* clone() const override { return CloneInputSource(*this); }

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    int32_t m_positiveButtonId = 0;
    int32_t m_negativeButtonId = 0;
    PInputJoypadButtonSemantic* m_positiveButtonSemantic;
    PInputJoypadButtonSemantic* m_negativeButtonSemantic;
};

// A pad stick axis; Y reads positive upward.
class PInputSourceJoypadAxis final : public PInputSource
{
public:
    PInputSourceJoypadAxis(PInputAxisSemantic* axis, uint32_t padIndex, bool invert, float scale);
    PInputSourceJoypadAxis(const PInputSourceJoypadAxis&) = default;

    void updateFromSemantics() override;
    PInputSource* clone() const override { return CloneInputSource(*this); }

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    int32_t m_axisId = 0;
    PInputAxisSemantic* m_joypadAxisSemantic;
};

// 1 while the mouse button is down; never inverted.
class PInputSourceMouseButton final : public PInputSource
{
public:
    PInputSourceMouseButton(PInputMouseButtonSemantic* button, bool invert, float scale);
    PInputSourceMouseButton(const PInputSourceMouseButton&) = default;

    void updateFromSemantics() override;
    PInputSource* clone() const override { return CloneInputSource(*this); }

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    int32_t m_buttonId = 0;
    PInputMouseButtonSemantic* m_mouseButtonSemantic;
};

// The mouse's movement along one axis times 0.05, while the modifier button
// (if any) is down. The modifier key is kept but not consulted. The two axes'
// kinds share this part.
class PInputSourceMouseDeltaBase : public PInputSource
{
public:
    void updateFromSemantics() override;

    int32_t m_modifierButtonId = 0;
    int32_t m_modifierKeyId = 0;
    PInputMouseButtonSemantic* m_modifierButtonSemantic;
    PInputKeySemantic* m_modifierKeySemantic;

protected:
    PInputSourceMouseDeltaBase(PClassDescriptor* kindDescriptor, const char* typeName,
                               PInputMouseButtonSemantic* modifierButton,
                               PInputKeySemantic* modifierKey, bool invert, float scale);
    PInputSourceMouseDeltaBase(const PInputSourceMouseDeltaBase&) = default;
};

template <PLiteral ClassName, PLiteral TypeName>
class PInputSourceMouseDelta final : public PInputSourceMouseDeltaBase
{
public:
    PInputSourceMouseDelta(PInputMouseButtonSemantic* modifierButton,
                           PInputKeySemantic* modifierKey, bool invert, float scale)
        : PInputSourceMouseDeltaBase(GetClassDescriptor(), TypeName.m_text, modifierButton,
                                     modifierKey, invert, scale)
    {
    }
    PInputSourceMouseDelta(const PInputSourceMouseDelta&) = default;

    PInputSource* clone() const override { return CloneInputSource(*this); }

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

using PInputSourceMouseDeltaX = PInputSourceMouseDelta<"PInputSourceMouseDeltaX", "MouseDeltaX">;
using PInputSourceMouseDeltaY = PInputSourceMouseDelta<"PInputSourceMouseDeltaY", "MouseDeltaY">;

// The touch and motion kinds: members of the base only. They read a device of
// their type, which this platform never has.
template <PLiteral ClassName, PLiteral TypeName, uint32_t DeviceType>
class PInputSourceDeviceless final : public PInputSource
{
public:
    PInputSourceDeviceless();
    PInputSourceDeviceless(const PInputSourceDeviceless&) = default;
    PInputSourceDeviceless& operator=(const PInputSourceDeviceless&) = default;

    PInputSource* clone() const override { return CloneInputSource(*this); }

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    static constexpr uint32_t kDeviceType = DeviceType;
};

// clang-format off
using PInputSourceTouchDragX = PInputSourceDeviceless<"PInputSourceTouchDragX", "TouchDragX", PINPUT_DEVICE_TOUCH>;
using PInputSourceTouchDragY = PInputSourceDeviceless<"PInputSourceTouchDragY", "TouchDragY", PINPUT_DEVICE_TOUCH>;
using PInputSourceTouchTwoFingerDragX = PInputSourceDeviceless<"PInputSourceTouchTwoFingerDragX", "TouchTwoFingerDragX", PINPUT_DEVICE_TOUCH>;
using PInputSourceTouchTwoFingerDragY = PInputSourceDeviceless<"PInputSourceTouchTwoFingerDragY", "TouchTwoFingerDragY", PINPUT_DEVICE_TOUCH>;
using PInputSourceTouchPinch = PInputSourceDeviceless<"PInputSourceTouchPinch", "TouchPinch", PINPUT_DEVICE_TOUCH>;
using PInputSourceTouchRotate = PInputSourceDeviceless<"PInputSourceTouchRotate", "TouchRotate", PINPUT_DEVICE_TOUCH>;
using PInputSourceMotionQuatX = PInputSourceDeviceless<"PInputSourceMotionQuatX", "MotionQuatX", PINPUT_DEVICE_MOTION>;
using PInputSourceMotionQuatY = PInputSourceDeviceless<"PInputSourceMotionQuatY", "MotionQuatY", PINPUT_DEVICE_MOTION>;
using PInputSourceMotionQuatZ = PInputSourceDeviceless<"PInputSourceMotionQuatZ", "MotionQuatZ", PINPUT_DEVICE_MOTION>;
using PInputSourceMotionQuatW = PInputSourceDeviceless<"PInputSourceMotionQuatW", "MotionQuatW", PINPUT_DEVICE_MOTION>;
using PInputSourceMotionAngularVelocityX = PInputSourceDeviceless<"PInputSourceMotionAngularVelocityX", "MotionAngularVelocityX", PINPUT_DEVICE_MOTION>;
using PInputSourceMotionAngularVelocityY = PInputSourceDeviceless<"PInputSourceMotionAngularVelocityY", "MotionAngularVelocityY", PINPUT_DEVICE_MOTION>;
using PInputSourceMotionAngularVelocityZ = PInputSourceDeviceless<"PInputSourceMotionAngularVelocityZ", "MotionAngularVelocityZ", PINPUT_DEVICE_MOTION>;
using PInputSourceMotionLinearAccelerationX = PInputSourceDeviceless<"PInputSourceMotionLinearAccelerationX", "MotionLinearAccelerationX", PINPUT_DEVICE_MOTION>;
using PInputSourceMotionLinearAccelerationY = PInputSourceDeviceless<"PInputSourceMotionLinearAccelerationY", "MotionLinearAccelerationY", PINPUT_DEVICE_MOTION>;
using PInputSourceMotionLinearAccelerationZ = PInputSourceDeviceless<"PInputSourceMotionLinearAccelerationZ", "MotionLinearAccelerationZ", PINPUT_DEVICE_MOTION>;
// clang-format on

// The type semantic of a kind by name ("Key", "TouchPinch"); null before the
// input names are registered.
PInputTypeSemantic* FindInputType(const char* name);

}  // namespace Plinth::PFramework
