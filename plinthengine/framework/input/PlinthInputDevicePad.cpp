/*
 * Game pad devices. A shared base keeps the axes, button bytes, vibration and light colour, maps
 * control ids to axis slots and button bytes, and finds its own ordinal among pads. One derived
 * pad fills that state from a platform joystick read and reacquires on failure. The other reads a
 * per-user pad state, converts its sticks and button bits, and pushes vibration and light to the
 * platform on every poll. Both log connection changes, reset on disconnect and end with the base
 * poll.
 */
#include <algorithm>
#include <cstring>

#include "PlinthPrint.h"
#include "framework/PlinthInputDevice.h"

namespace Plinth::PFramework
{

namespace
{

constexpr uint32_t kMaximumPadCount = 18;

uint8_t IsDown(uint8_t button)
{
    return (button & 0x80) != 0 ? 1 : 0;
}

// The pad button bits by button id minus 11; the triggers (17, 18) have none.
// clang-format off
constexpr uint16_t kPadButtonBits[] = {
    kPadX,              // 11
    kPadA,              // 12
    kPadB,              // 13
    kPadY,              // 14
    kPadLeftShoulder,   // 15
    kPadRightShoulder,  // 16
    0,                  // 17 left trigger
    0,                  // 18 right trigger
    kPadBack,           // 19
    kPadStart,          // 20
    kPadLeftThumb,      // 21
    kPadRightThumb,     // 22
    kPadDPadUp,         // 23
    kPadDPadRight,      // 24
    kPadDPadDown,       // 25
    kPadDPadLeft,       // 26
};
// clang-format on
static_assert(std::size(kPadButtonBits) == kPadButtonCount);

// These are the indices of the two trigger bytes in the button arrays.
constexpr uint32_t kLeftTriggerButton = 17 - kFirstPadButtonId;
constexpr uint32_t kRightTriggerButton = 18 - kFirstPadButtonId;

}  // namespace

PInputDevicePad::PInputDevicePad(const PInputDeviceInstance& instance) : m_deviceInstance(instance)
{
}

// Groups of three ids are transposed into the axis array. Example: id 1 gives 0, id 2 gives 3 and
// id 4 gives 1. kLastAxisId maps to the gyro slot instead.
uint32_t PInputDevicePad::AxisIndex(int32_t id)
{
    if (id == kLastAxisId)
    {
        return kAxisGyro;
    }
    const uint32_t stick = uint32_t(id - 1) / 3;
    const uint32_t component = uint32_t(id - 1) % 3;
    return component * 3 + stick;
}

PResult PInputDevicePad::bindControl(PInputControl* control, int32_t id)
{
    // Axis ids are tested before button ids; an id in neither range returns PE_INVALID_ARGUMENT.
    if (id >= kFirstAxisId && id <= kLastAxisId)
    {
        return attachControl(control, id, nullptr, &m_axes[AxisIndex(id)]);
    }
    if (id >= kFirstPadButtonId && id <= kLastPadButtonId)
    {
        return attachControl(control, id, &m_liveButtons[id - kFirstPadButtonId], nullptr);
    }
    return PE_INVALID_ARGUMENT;
}

uint8_t PInputDevicePad::getButtonState(int32_t id) const
{
    return id >= kFirstPadButtonId && id <= kLastPadButtonId ? m_liveButtons[id - kFirstPadButtonId]
                                                             : 0;
}

float PInputDevicePad::getAxisValue(int32_t id) const
{
    // Uses the same scaling as the base poll: ids 1 to 6 are divided by 255 and ids from 7 by
    // 1023.
    if (id >= 1 && id <= 6)
    {
        return float(m_axes[AxisIndex(id)]) / 255.0f;
    }
    if (id >= 7 && id <= kLastAxisId)
    {
        return float(m_axes[AxisIndex(id)]) / 1023.0f;
    }
    return 0.0f;
}

uint32_t PInputDevicePad::setVibration(uint32_t motor, float strength)
{
    if (motor < 2)
    {
        // Strength is clamped to 0 to 1. A motor of 2 or more is ignored but still returned.
        m_vibration[motor] = std::clamp(strength, 0.0f, 1.0f);
    }
    return motor;
}

void PInputDevicePad::setLightColor(float red, float green, float blue)
{
    m_lightColor[0] = red;
    m_lightColor[1] = green;
    m_lightColor[2] = blue;
}

void PInputDevicePad::reset()
{
    std::memset(m_axes, 0, sizeof(m_axes));
    std::memset(m_liveButtons, 0, sizeof(m_liveButtons));
    std::memset(m_lastSeenButtons, 0, sizeof(m_lastSeenButtons));
    std::memset(m_logicalButtons, 0, sizeof(m_logicalButtons));
    m_vibration[0] = m_vibration[1] = 0.0f;
    m_lightColor[0] = m_lightColor[1] = m_lightColor[2] = 0.0f;
}

uint32_t PInputDevicePad::getPadIndex()
{
    // Returns this pad's ordinal among the pad devices, checking at most kMaximumPadCount
    // ordinals, or the all-ones value when it is not found.
    for (uint32_t index = 0; index < kMaximumPadCount; ++index)
    {
        if (FindDevice(PINPUT_DEVICE_PAD, index) == this)
        {
            return index;
        }
    }
    return 0xFFFFFFFFu;
}

PInputDevicePadDirectInput::PInputDevicePadDirectInput(PInputPlatformDevice* platformDevice,
                                                       const PInputDeviceInstance& instance)
    : PInputDevicePad(instance)
{
    m_platformDevice = platformDevice;
}

void PInputDevicePadDirectInput::poll()
{
    const PInputResult status = GetInputPlatform().getDeviceStatus(m_deviceInstance.m_instanceGuid);
    // Each connection change is logged once, and only a disconnect resets the state.
    if (status == kInputOk && m_connected == 0)
    {
        Print(PRINT_INFORMATION, "Controller(%d): DirectInput Controller has been connected.\n",
              int(getPadIndex()));
        m_connected = 1;
    }
    else if (status != kInputOk && m_connected != 0)
    {
        Print(PRINT_INFORMATION, "Controller(%d): DirectInput Controller has been disconnected.\n",
              int(getPadIndex()));
        m_connected = 0;
        reset();
    }
    // A failed poll reacquires the device and skips this frame's update, including the base poll.
    // A failed state read keeps the previous values.
    if (m_platformDevice->poll() < 0)
    {
        reacquire();
        return;
    }
    PInputJoystickState state = {};
    if (m_platformDevice->getDeviceState(&state, sizeof(state)) < 0)
    {
        return;
    }
    m_axes[kAxisX0] = state.m_x;
    m_axes[kAxisY0] = state.m_y;
    // The joystick's z and rz become the second stick.
    m_axes[kAxisX1] = state.m_z;
    m_axes[kAxisY1] = state.m_rz;
    for (uint32_t button = 0; button < kPadButtonCount; ++button)
    {
        m_liveButtons[button] = IsDown(state.m_buttons[button]);
    }
    PInputDevice::poll();
}

uint32_t PInputDevicePadXInput::s_padCount = 0;

PInputDevicePadXInput::PInputDevicePadXInput(uint32_t userIndex,
                                             const PInputDeviceInstance& instance)
    : PInputDevicePad(instance), m_userIndex(userIndex)
{
}

void PInputDevicePadXInput::poll()
{
    PInputPlatform& platform = GetInputPlatform();
    PInputPadState state = {};
    const bool answered = platform.getPadState(m_userIndex, state);
    // Axes and buttons change only when the packet number moves. Vibration and light are still
    // sent on every poll.
    if (state.m_packetNumber != m_lastState.m_packetNumber)
    {
        if (answered)
        {
            if (m_connected == 0)
            {
                Print(PRINT_INFORMATION, "Controller(%d): Controller (%d) has been connected.\n",
                      int(getPadIndex()), int(m_userIndex));
                m_connected = 1;
            }
            // Integer division truncates toward zero: -256 to 256, with up
            // negative as the joystick pads report it.
            m_axes[kAxisX0] = state.m_thumbLX / 128;
            // Y is negated after dividing. Example: thumb Y 32767 gives -255, and -32768 gives
            // 256.
            m_axes[kAxisY0] = -(state.m_thumbLY / 128);
            m_axes[kAxisX1] = state.m_thumbRX / 128;
            m_axes[kAxisY1] = -(state.m_thumbRY / 128);
            for (uint32_t button = 0; button < kPadButtonCount; ++button)
            {
                m_liveButtons[button] = (state.m_buttons & kPadButtonBits[button]) != 0 ? 1 : 0;
            }
            // The bit table holds 0 for the triggers, so the loop above cleared them. Any trigger
            // reading above 0 then counts as pressed.
            m_liveButtons[kLeftTriggerButton] = state.m_leftTrigger > 0 ? 1 : 0;
            m_liveButtons[kRightTriggerButton] = state.m_rightTrigger > 0 ? 1 : 0;
        }
        else if (m_connected != 0)
        {
            Print(PRINT_INFORMATION, "Controller(%d): Controller (%d) has been disconnected.\n",
                  int(getPadIndex()), int(m_userIndex));
            m_connected = 0;
            reset();
        }
    }
    // Example: strength 0.5 becomes 32767 after truncation.
    platform.setPadVibration(m_userIndex, uint16_t(m_vibration[0] * 65535.0f),
                             uint16_t(m_vibration[1] * 65535.0f));
    platform.setPadLight(m_userIndex, m_lightColor[0], m_lightColor[1], m_lightColor[2]);
    // The state is stored even when the pad did not answer, so the next packet comparison uses it.
    m_lastState = state;
    PInputDevice::poll();
}

}  // namespace Plinth::PFramework
