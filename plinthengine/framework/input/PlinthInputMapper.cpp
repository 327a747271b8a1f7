/*
 * Keeps the named input actions and turns device state into a float value for each one. initialize
 * finds the mouse, pads and keyboards and binds the controls the mapper reads. Each frame, poll
 * refreshes the mouse position, deltas, button flags and an activity flag. update copies changed
 * live key and pad-button states into the devices' logical arrays, which are what sources read.
 * addInput gathers cloned sources under an action name, and getInput returns the value of that
 * action's source with the greatest magnitude. terminate deletes the actions and unbinds the
 * controls that are still bound to the mapper's devices.
 */
#include "framework/PlinthInputMapper.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthContainerDescriptors.h"
#include "ObjectModel/PlinthDeclareMembers.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "PlinthThreadRules.h"
#include "Scripting/PlinthCaller.h"

namespace Plinth::PFramework
{

namespace
{

// Axis ids of the sticks the mapper binds, in stick-control order.
constexpr int32_t kStickAxisIds[PInputDevicePad::kStickControlCount] = {1, 2, 4, 5};
// initialize binds each entry to the mouse control in the same slot. The order must therefore
// follow the slot constants poll reads by: kControlX, kControlY, kControlLeft, kControlMiddle,
// kControlRight.
constexpr int32_t kMouseControlIds[PInputDeviceMouse::kControlCount] = {
    1, 2, kMouseLeftButtonId, kMouseMiddleButtonId, kMouseRightButtonId};

// The logical state follows the live state only where the live state changed
// since the last update, so a state written by input-log playback holds until
// the hardware moves.
void FollowLiveStates(const PInputDevice& device, int32_t firstId, uint32_t count,
                      uint8_t* lastSeen, uint8_t* logical)
{
    // lastSeen and logical are indexed from 0 while ids start at firstId, so entry i stands for id
    // firstId + i. Both arrays must hold at least count entries.
    for (uint32_t index = 0; index < count; ++index)
    {
        const uint8_t live = device.getButtonState(firstId + int32_t(index));
        // Compared with the previous live value, not the logical one. If playback set logical[i]
        // to 1 while the key stays up (live 0 both times), nothing is written and the 1 survives.
        if (live != lastSeen[index])
        {
            logical[index] = live;
        }
        // Recorded every time, changed or not, so the next update compares against this update's
        // reading.
        lastSeen[index] = live;
    }
}

// A 64-bit sum or difference held to the 32-bit range.
int32_t Saturate(int64_t value)
{
    // Used where a sum or difference of two int32 values can leave the range: 2147483640 + 20
    // yields 2147483647 instead of wrapping to a negative number.
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Truncates a control value toward zero and applies it to a mouse axis; true
// when the axis moved. Steps and positions stop at the ends of the 32-bit
// range: a position may have been put anywhere (a script's mouse press).
bool MoveMouseAxis(const PInputControl* control, bool absolute, int32_t& position, int32_t& delta)
{
    // A mouse axis that was never bound reads as unmoved and leaves position and delta untouched.
    if (control == nullptr)
    {
        return false;
    }
    // The cast drops the fraction toward zero, so 2.9 gives 2 and -2.9 gives -2.
    const int32_t value = int32_t(control->m_value);
    if (absolute)
    {
        // In absolute mode the control holds a position and the delta is derived: position 100 and
        // value 130 give delta 30 and position 130. The difference is taken in 64 bits because
        // position can be anywhere in the int32 range.
        delta = Saturate(int64_t(value) - position);
        position = value;
        return delta != 0;
    }
    // In relative mode the control holds the step itself: position 100 and value -5 give position
    // 95 and delta -5.
    position = Saturate(int64_t(position) + value);
    delta = value;
    return value != 0;
}

// +sign while the positive id is down, then -sign while the negative one is.
float PairValue(int32_t positiveId, int32_t negativeId, int32_t firstId, int32_t lastId,
                const uint8_t* logical, float sign)
{
    // Each id is range-checked before it is used as an index. An unassigned id such as 0 therefore
    // contributes nothing instead of reading outside the array.
    float value = 0.0f;
    if (positiveId >= firstId && positiveId <= lastId && logical[positiveId - firstId] != 0)
    {
        value = sign;
    }
    // Checked after the positive id, so with both down the negative side wins. That gives -1 for
    // sign 1, and 1 for an inverted source (sign -1).
    if (negativeId >= firstId && negativeId <= lastId && logical[negativeId - firstId] != 0)
    {
        value = -sign;
    }
    return value;
}

}  // namespace

// Actions ------------------------------------------------------------------

PInputAction::PInputAction(const char* name)
{
    m_name.set(name);
}

PInputAction::~PInputAction()
{
    // The action owns its sources. addInput stores clones, so this releases only the action's own
    // copies.
    for (PInputSource* source : m_inputSources)
    {
        delete source;
    }
}

PBase* PInputAction::getInputAt(uint32_t index) const
{
    // An out-of-range index gives null rather than failing. This method and getInputType are the
    // two exposed to scripts in DeclareMembers.
    return index < m_inputSources.getCount() ? m_inputSources[index] : nullptr;
}

PClassDescriptor* PInputAction::getInputType(uint32_t index) const
{
    // Reports the source's own class descriptor, or null for an index past the end.
    return index < m_inputSources.getCount() && m_inputSources[index] != nullptr
               ? m_inputSources[index]->m_kindDescriptor
               : nullptr;
}

PClassDescriptor* PInputAction::GetClassDescriptor()
{
    // Registered with the descriptor variant without a default constructor; the only constructor
    // shown requires a name.
    return PRegisterClass<PInputAction, PClassDescriptorWithoutDefaultConstructor, PBase>(
        "PInputAction");
}

void PInputAction::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    PLINTH_MEMBER(PInputAction, PString, m_name);
    PLINTH_MEMBER(PInputAction, uint32_t, m_arraySize);
    PLINTH_ARRAY_MEMBER(PInputAction, PInputSource*, 4, m_inputSources, "PArray<PInputSource *>");
    // Function-local statics are constructed on the first call only, so calling DeclareMembers
    // again reuses the same member and caller objects.
    static PClassCallableMember s_getInputAt(descriptor, "getInputAt", 0, PMEMBER_LIST_METHODS);
    static PClassCallableMember s_getInputType(descriptor, "getInputType", 0, PMEMBER_LIST_METHODS);
    static PMethodCallerConcrete s_getInputAtCaller(&PInputAction::getInputAt);
    static PMethodCallerConcrete s_getInputTypeCaller(&PInputAction::getInputType);
    // Each callable member gets the caller that wraps the method of the same name.
    s_getInputAt.m_caller = &s_getInputAtCaller;
    s_getInputType.m_caller = &s_getInputTypeCaller;
    descriptor->addToNamespace();
}

// The mapper ---------------------------------------------------------------

PInputMapper::~PInputMapper()
{
    // Deletes the actions only; unbinding device controls is done in terminate.
    clearInputActions();
}

void PInputMapper::initialize()
{
    PLINTH_ASSERT_MAIN_THREAD();
    // Only mouse 0 is used. With no mouse, the control slots keep their values and poll skips the
    // null axes and buttons.
    m_mouse = static_cast<PInputDeviceMouse*>(PInputDevice::FindDevice(PINPUT_DEVICE_MOUSE, 0));
    if (m_mouse != nullptr)
    {
        // The mode is copied to the device only here, while poll reads m_absolute again on every
        // call to decide how to read the axes.
        m_mouse->m_absolute = m_absolute;
        for (uint32_t control = 0; control < PInputDeviceMouse::kControlCount; ++control)
        {
            // The controls live inside the mouse object, so these pointers are valid only while
            // that device exists. terminate nulls them.
            m_mouseControls[control] = &m_mouse->m_mapperControls[control];
            m_mouse->bindControl(m_mouseControls[control], kMouseControlIds[control]);
        }
    }
    // Pads are attached here and again on every poll, so a pad that appears later is bound at that
    // later poll.
    attachPads();
    for (uint32_t index = 0; index < kMapperKeyboardCount; ++index)
    {
        // A keyboard that is not found leaves a null slot, and every reader of m_keyboards checks
        // for null.
        m_keyboards[index] = static_cast<PInputDeviceKeyboard*>(
            PInputDevice::FindDevice(PINPUT_DEVICE_KEYBOARD, index));
    }
}

void PInputMapper::attachPads()
{
    PLINTH_ASSERT_MAIN_THREAD();
    // Pad indexes are scanned from 0, and the first index with no device ends the scan. Pads after
    // a gap are therefore not attached.
    for (uint32_t index = 0; index < kMapperPadCount; ++index)
    {
        auto* pad =
            static_cast<PInputDevicePad*>(PInputDevice::FindDevice(PINPUT_DEVICE_PAD, index));
        if (pad == nullptr)
        {
            return;
        }
        // A filled slot keeps its pad and bindings, so repeated calls bind only newly found pads.
        if (m_pads[index] != nullptr)
        {
            continue;
        }
        m_pads[index] = pad;
        for (uint32_t stick = 0; stick < PInputDevicePad::kStickControlCount; ++stick)
        {
            PInputControl* control = &pad->m_embeddedControls[stick];
            // Stick slot i points into the pad's embedded controls and is bound to axis id
            // kStickAxisIds[i]. That keeps the slots in line with the axis ids 1, 2, 4 and 5
            // handled in getSourceValue.
            pad->m_stickControls[stick] = control;
            pad->bindControl(control, kStickAxisIds[stick]);
            // Every stick the mapper binds gets the same dead zone, kStickDeadZone.
            control->m_deadZone = kStickDeadZone;
        }
    }
}

void PInputMapper::poll()
{
    PLINTH_ASSERT_MAIN_THREAD();
    attachPads();
    // Cleared on each poll, so the flag reports activity in this poll only. Mouse buttons and
    // keyboard keys never set it.
    m_activity = 0;
    const bool absolute = m_absolute != 0;
    // Both axis calls always run, so X and Y are each updated, and either one moving sets the
    // flag.
    if (MoveMouseAxis(m_mouseControls[PInputDeviceMouse::kControlX], absolute, m_x, m_dx))
    {
        m_activity = 1;
    }
    if (MoveMouseAxis(m_mouseControls[PInputDeviceMouse::kControlY], absolute, m_y, m_dy))
    {
        m_activity = 1;
    }
    // A missing button control leaves the previous flag value in place instead of clearing it.
    const auto readButton = [this](uint32_t control, uint8_t& down)
    {
        if (m_mouseControls[control] != nullptr)
        {
            down = m_mouseControls[control]->m_down;
        }
    };
    readButton(PInputDeviceMouse::kControlLeft, m_leftDown);
    readButton(PInputDeviceMouse::kControlMiddle, m_middleDown);
    readButton(PInputDeviceMouse::kControlRight, m_rightDown);

    // Stick movement inside the dead zone reads 0 and so does not count; of
    // the buttons only the shoulders do.
    if (const PInputDevicePad* pad = m_pads[0])
    {
        // Only the pad in slot 0 is checked for activity.
        for (const PInputControl* control : pad->m_stickControls)
        {
            if (control != nullptr && control->m_value != 0.0f)
            {
                m_activity = 1;
            }
        }
        // Logical states are read here, so a button held by playback counts too. Ids 15 and 16 are
        // offset by the first pad button id to index the array.
        if (pad->m_logicalButtons[15 - kFirstPadButtonId] != 0 ||
            pad->m_logicalButtons[16 - kFirstPadButtonId] != 0)
        {
            m_activity = 1;
        }
    }
}

void PInputMapper::update()
{
    PLINTH_ASSERT_MAIN_THREAD();
    // A keyboard's arrays cover kKeyStateCount ids from kFirstKeyId, so key id k sits at index k -
    // kFirstKeyId.
    for (PInputDeviceKeyboard* keyboard : m_keyboards)
    {
        if (keyboard != nullptr)
        {
            FollowLiveStates(*keyboard, kFirstKeyId, kKeyStateCount, keyboard->m_lastSeenState,
                             keyboard->m_logicalState);
        }
    }
    // update does not attach pads itself. It follows those attached by initialize or the latest
    // poll.
    for (PInputDevicePad* pad : m_pads)
    {
        if (pad != nullptr)
        {
            FollowLiveStates(*pad, kFirstPadButtonId, kPadButtonCount, pad->m_lastSeenButtons,
                             pad->m_logicalButtons);
        }
    }
}

void PInputMapper::terminate()
{
    PLINTH_ASSERT_MAIN_THREAD();
    // Also called by the destructor. clearInputActions empties the list, so the second call finds
    // nothing to delete.
    clearInputActions();
    if (m_mouse != nullptr)
    {
        for (PInputControl*& control : m_mouseControls)
        {
            // Only a control still bound to this mouse is unbound, so a control since bound to
            // another device is left alone.
            if (control != nullptr && control->m_device == m_mouse)
            {
                control->unbind();
            }
            // Nulled whether or not it was unbound, so a later poll reads no mouse controls.
            control = nullptr;
        }
    }
    for (PInputDevicePad* pad : m_pads)
    {
        if (pad == nullptr)
        {
            continue;
        }
        // Stick controls are unbound under the same rule: only those still bound to this pad.
        for (PInputControl* control : pad->m_stickControls)
        {
            if (control != nullptr && control->m_device == pad)
            {
                control->unbind();
            }
        }
    }
}

PInputAction* PInputMapper::addInput(const char* name, const PInputSource* source)
{
    PInputAction* action = nullptr;
    // There is no early exit, so if two actions share a name, the later one receives the source.
    for (PInputAction* candidate : m_inputActions)
    {
        if (candidate->m_name == name)
        {
            action = candidate;
        }
    }
    if (action == nullptr)
    {
        // Created only when no action has this name, so repeated calls with one name add sources
        // to a single action.
        action = new PInputAction(name);
        if (action == nullptr)
        {
            return nullptr;
        }
        // An action that cannot be stored would belong to nobody.
        if (m_inputActions.add(action) != PE_NO_ERROR)
        {
            // If the list cannot take the action it is deleted, and null tells the caller that
            // nothing was added.
            delete action;
            return nullptr;
        }
        // Kept equal to the number of actions after each add; this is the count declared to the
        // type registry beside the array.
        m_arraySize = m_inputActions.getCount();
    }
    // An action never holds a null source: a copy that cannot be made, or
    // stored, is left out.
    if (PInputSource* copy = source != nullptr ? source->clone() : nullptr)
    {
        if (action->m_inputSources.add(copy) != PE_NO_ERROR)
        {
            delete copy;
        }
    }
    // Updated even when no source was added, so afterwards it equals the source count.
    action->m_arraySize = action->m_inputSources.getCount();
    return action;
}

void PInputMapper::clearInputActions()
{
    // Each action deletes its own sources in its destructor.
    for (PInputAction* action : m_inputActions)
    {
        delete action;
    }
    m_inputActions.clear();
    // Reset so the registered count matches the now empty list.
    m_arraySize = 0;
}

float PInputMapper::getActionValue(const PInputAction* action) const
{
    // A null action, or one with no sources, yields 0.
    float result = 0.0f;
    if (action == nullptr)
    {
        return result;
    }
    for (const PInputSource* source : action->m_inputSources)
    {
        const float value = getSourceValue(source);
        // The comparison is strict, so on equal magnitudes the earlier source wins: values 0.5,
        // -0.8 and 0.8 give -0.8.
        if (std::fabs(result) < std::fabs(value))
        {
            result = value;
        }
    }
    return result;
}

// Returns 0 both for an unknown name and for an action whose sources are all at rest.
float PInputMapper::getInput(const char* name) const
{
    for (const PInputAction* action : m_inputActions)
    {
        // The first action with this name answers.
        if (action->m_name == name)
        {
            return getActionValue(action);
        }
    }
    return 0.0f;
}

float PInputMapper::getSourceValue(const PInputSource* source) const
{
    // Looked up once: the kinds with a rule on this platform.
    static PInputTypeSemantic* const s_key = FindInputType("Key");
    static PInputTypeSemantic* const s_joypadButton = FindInputType("JoypadButton");
    static PInputTypeSemantic* const s_joypadAxis = FindInputType("JoypadAxis");
    static PInputTypeSemantic* const s_mouseButton = FindInputType("MouseButton");
    static PInputTypeSemantic* const s_mouseDeltaX = FindInputType("MouseDeltaX");
    static PInputTypeSemantic* const s_mouseDeltaY = FindInputType("MouseDeltaY");

    // source must not be null, because it is dereferenced here.
    const PInputTypeSemantic* type = source->m_typeSemantic;
    // m_invert flips the sign for every kind, and m_scale is applied after that.
    const float sign = source->m_invert ? -1.0f : 1.0f;
    float value = 0.0f;
    // A source's type is read only together with its own class, so a type
    // written over from a script never reads a field the object lacks.
    if (type == s_key && source->m_kindDescriptor == PInputSourceKey::GetClassDescriptor())
    {
        const auto* key = static_cast<const PInputSourceKey*>(source);
        // An id beyond the keyboard slots, or an absent keyboard, gives 0 rather than an error.
        if (key->m_id < kMapperKeyboardCount && m_keyboards[key->m_id] != nullptr)
        {
            // Reads the logical state kept by update, not the live state, so keys held by playback
            // count.
            value = PairValue(key->m_positiveKeyId, key->m_negativeKeyId, kFirstKeyId, kLastKeyId,
                              m_keyboards[key->m_id]->m_logicalState, sign);
        }
    }
    else if (type == s_joypadButton &&
             source->m_kindDescriptor == PInputSourceJoypadButton::GetClassDescriptor())
    {
        const auto* button = static_cast<const PInputSourceJoypadButton*>(source);
        if (button->m_id < kMapperPadCount && m_pads[button->m_id] != nullptr)
        {
            value =
                PairValue(button->m_positiveButtonId, button->m_negativeButtonId, kFirstPadButtonId,
                          kLastPadButtonId, m_pads[button->m_id]->m_logicalButtons, sign);
        }
    }
    else if (type == s_joypadAxis &&
             source->m_kindDescriptor == PInputSourceJoypadAxis::GetClassDescriptor())
    {
        const auto* axis = static_cast<const PInputSourceJoypadAxis*>(source);
        // An out-of-range pad index becomes a null pad, which the check below turns into 0.
        const PInputDevicePad* pad = axis->m_id < kMapperPadCount ? m_pads[axis->m_id] : nullptr;
        // The devices report stick Y positive downward; sources read it upward.
        const auto stick = [pad](uint32_t control)
        {
            // A stick slot with no control reads 0.
            const PInputControl* bound = pad->m_stickControls[control];
            return bound != nullptr ? bound->m_value : 0.0f;
        };
        if (pad != nullptr)
        {
            switch (axis->m_axisId)
            {
                case 1:
                    // The X axes keep the device sign.
                    value = sign * stick(PInputDevicePad::kStickX0);
                    break;
                case 2:
                    // A stick pushed fully down reads 1 on the device, so axis 2 yields -1 with
                    // sign 1, and 1 for an inverted source.
                    value = -sign * stick(PInputDevicePad::kStickY0);
                    break;
                case 4:
                    value = sign * stick(PInputDevicePad::kStickX1);
                    break;
                case 5:
                    value = -sign * stick(PInputDevicePad::kStickY1);
                    break;
                // Any other axis id yields 0.
                default:
                    break;
            }
        }
    }
    else if (type == s_mouseButton &&
             source->m_kindDescriptor == PInputSourceMouseButton::GetClassDescriptor())
    {
        const int32_t id = static_cast<const PInputSourceMouseButton*>(source)->m_buttonId;
        // The id goes through isMouseButtonDown, so ids other than the three mouse button ids read
        // 0.
        value = isMouseButtonDown(id) ? 1.0f : 0.0f;
    }
    else if ((type == s_mouseDeltaX &&
              source->m_kindDescriptor == PInputSourceMouseDeltaX::GetClassDescriptor()) ||
             (type == s_mouseDeltaY &&
              source->m_kindDescriptor == PInputSourceMouseDeltaY::GetClassDescriptor()))
    {
        // Both delta kinds share the base class that holds the modifier, so one cast serves both.
        // The descriptor checks above ensure the source is one of the two.
        const auto* delta = static_cast<const PInputSourceMouseDeltaBase*>(source);
        const int32_t modifier = delta->m_modifierButtonId;
        // A modifier of 0 means the delta always counts. Otherwise it counts only while that mouse
        // button is down, and an id that is not a mouse button never lets it through.
        if (modifier == 0 || isMouseButtonDown(modifier))
        {
            // The kind picks the axis. A dx of 4 with an inverted source gives -4 *
            // kMouseDeltaScale, which the return then multiplies by m_scale.
            value = sign * float(type == s_mouseDeltaX ? m_dx : m_dy) * kMouseDeltaScale;
        }
    }
    // The touch and motion kinds read devices this platform never has: 0.
    return source->m_scale * value;
}

// Reads the flags that poll copied from the bound button controls, so the answer reflects the last
// poll.
bool PInputMapper::isMouseButtonDown(int32_t buttonId) const
{
    switch (buttonId)
    {
        case kMouseLeftButtonId:
            return m_leftDown != 0;
        case kMouseMiddleButtonId:
            return m_middleDown != 0;
        case kMouseRightButtonId:
            return m_rightDown != 0;
        default:
            return false;
    }
}

bool PInputMapper::isKeyDown(int32_t keyId, uint32_t keyboardIndex) const
{
    // Rejects bad keyboard indexes, absent keyboards and ids outside kFirstKeyId to kLastKeyId
    // before indexing, so any such query answers false.
    if (keyboardIndex >= kMapperKeyboardCount || m_keyboards[keyboardIndex] == nullptr ||
        keyId < kFirstKeyId || keyId > kLastKeyId)
    {
        return false;
    }
    return m_keyboards[keyboardIndex]->m_logicalState[keyId - kFirstKeyId] != 0;
}

bool PInputMapper::isJoypadButtonDown(int32_t buttonId, uint32_t padIndex) const
{
    // The same checks as isKeyDown, applied to pads and the pad button id range.
    if (padIndex >= kMapperPadCount || m_pads[padIndex] == nullptr ||
        buttonId < kFirstPadButtonId || buttonId > kLastPadButtonId)
    {
        return false;
    }
    return m_pads[padIndex]->m_logicalButtons[buttonId - kFirstPadButtonId] != 0;
}

PClassDescriptor* PInputMapper::GetClassDescriptor()
{
    return PRegisterClass<PInputMapper, PClassDescriptorConcrete, PBase>("PInputMapper");
}

void PInputMapper::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    // Only the action count and the action list are declared; device pointers and mouse state are
    // not exposed to the registry.
    PLINTH_MEMBER(PInputMapper, uint32_t, m_arraySize);
    PLINTH_ARRAY_MEMBER(PInputMapper, PInputAction*, 4, m_inputActions, "PArray<PInputAction *>");
    descriptor->addToNamespace();
}

}  // namespace Plinth::PFramework
