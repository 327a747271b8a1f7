// Input devices: the mouse, the keyboards and the game pads, one object per
// physical device in a global device list, each polled once per frame and
// exposing its buttons and axes under the ids of the input names. Callers bind
// control records to a device's buttons or axes; every poll updates them.
// Stands on the input platform (PlinthInputPlatform.h). Main thread only.
#pragma once

#include <cstdint>

#include "ObjectModel/PlinthSimpleDoubleList.h"
#include "PlinthMemory.h"
#include "PlinthResult.h"
#include "framework/PlinthInputKeys.h"
#include "framework/PlinthInputPlatform.h"

namespace Plinth::PFramework
{

class PInputDevice;

// Button and axis ids of the input names.
constexpr int32_t kFirstAxisId = 1;
constexpr int32_t kLastAxisId = 10;
constexpr int32_t kFirstPadButtonId = 11;
constexpr int32_t kLastPadButtonId = 26;
constexpr uint32_t kPadButtonCount = 16;
constexpr uint32_t kPadAxisCount = 10;
constexpr int32_t kMouseLeftButtonId = 11;
constexpr int32_t kMouseMiddleButtonId = 12;
constexpr int32_t kMouseRightButtonId = 13;
constexpr int32_t kLastKeyId = kFirstKeyId + int32_t(kKeyStateCount) - 1;

enum PInputDeviceType : uint32_t
{
    PINPUT_DEVICE_MOUSE = 0,
    PINPUT_DEVICE_KEYBOARD = 1,
    PINPUT_DEVICE_PAD = 2,
    // Touch and motion devices: input sources ask for them; none exists here.
    PINPUT_DEVICE_TOUCH = 3,
    PINPUT_DEVICE_MOTION = 4,
};

// One binding of a device button or axis, owned by whoever embeds it.
class PInputControl : public PSimpleDoubleListElement<PInputControl>
{
public:
    PInputControl() = default;
    PInputControl(const PInputControl&) = delete;
    PInputControl& operator=(const PInputControl&) = delete;

    bool isBound() const { return m_device != nullptr; }
    // Leaves the device's control list and forgets the device and source.
    void unbind();

    // Null while unbound.
    PInputDevice* m_device = nullptr;
    int32_t m_id = 0;
    float m_scale = 1.0f;
    float m_offset = 0.0f;
    float m_deadZone = 0.0f;
    // The axis after scale, offset and dead zone, as of the last poll.
    float m_value = 0.0f;
    // The button at the last poll: 1 pressed, 0 released.
    uint8_t m_down = 0;
    // Exactly one of the two is set while bound.
    const uint8_t* m_buttonSource = nullptr;
    const int32_t* m_axisSource = nullptr;
};

class PInputDevice : public PSimpleDoubleListElement<PInputDevice>, public PMemoryBase
{
public:
    // Appends the device to the device list.
    PInputDevice();
    PInputDevice(const PInputDevice&) = delete;
    PInputDevice& operator=(const PInputDevice&) = delete;
    // Leaves the device list and releases the platform device.
    virtual ~PInputDevice();

    virtual uint32_t getType() const = 0;
    // PE_INVALID_ARGUMENT for an id the kind does not accept; PE_ALREADY_EXISTS when the control is
    // bound already (it stays where it was); else binds it and returns 0.
    virtual PResult bindControl(PInputControl* control, int32_t id) = 0;
    // 1 while the button or key is down in the live state; 0 for other ids.
    virtual uint8_t getButtonState(int32_t id) const = 0;
    virtual float getAxisValue(int32_t id) const = 0;
    // Reads the device, then updates the bound controls; this base part only
    // updates the controls.
    virtual void poll();

    // The index-th device of that type in list order, or null.
    static PInputDevice* FindDevice(uint32_t type, uint32_t index);
    // Every device, in creation order.
    static PSimpleDoubleList<PInputDevice>& GetDeviceList();

    PSimpleDoubleList<PInputControl> m_controls;
    // Owned; null for devices read without one.
    PInputPlatformDevice* m_platformDevice = nullptr;

protected:
    // Binds the control to a button byte or an axis value of this device.
    PResult attachControl(PInputControl* control, int32_t id, const uint8_t* buttonSource,
                          const int32_t* axisSource);
    // Re-acquires while the platform answers that the input was lost.
    void reacquire();
};

class PInputDeviceMouse final : public PInputDevice
{
public:
    enum Control : uint32_t
    {
        kControlX,
        kControlY,
        kControlLeft,
        kControlMiddle,
        kControlRight,
        kControlCount,
    };

    explicit PInputDeviceMouse(PInputPlatformDevice* platformDevice);

    uint32_t getType() const override { return PINPUT_DEVICE_MOUSE; }
    // Axes 1 to 9 (1, 4, 7 x; 2, 5, 8 y; 3, 6, 9 z), buttons 11 to 13.
    PResult bindControl(PInputControl* control, int32_t id) override;
    uint8_t getButtonState(int32_t id) const override;
    float getAxisValue(int32_t id) const override;
    void poll() override;

    // What the input mapper binds to x, y and the three buttons.
    PInputControl m_mapperControls[kControlCount];
    // 1: x and y are the cursor in the main window; 0: relative movement.
    uint8_t m_absolute = 0;
    // 255 times the pixel position (absolute; z is 0) or the movement counts.
    int32_t m_x = 0;
    int32_t m_y = 0;
    int32_t m_z = 0;
    uint8_t m_left = 0;
    uint8_t m_middle = 0;
    uint8_t m_right = 0;
    // Whether the cursor was inside the client area at the last poll.
    uint8_t m_inWindow = 0;

private:
    const int32_t* axisSource(int32_t id) const;
    void readAbsolute(const PInputMouseState& state);
};

class PInputDeviceKeyboard final : public PInputDevice
{
public:
    explicit PInputDeviceKeyboard(PInputPlatformDevice* platformDevice);

    uint32_t getType() const override { return PINPUT_DEVICE_KEYBOARD; }
    // Key ids 27 to 282.
    PResult bindControl(PInputControl* control, int32_t id) override;
    uint8_t getButtonState(int32_t id) const override;
    float getAxisValue(int32_t) const override { return 0.0f; }
    void poll() override;

    // Answers whether a keyboard whose reading fails forgets every key: true
    // while the application runs without a script. Unset, keys are kept.
    using PForgetKeysQuery = bool (*)();
    static void SetForgetKeysQuery(PForgetKeysQuery query);

    // Each indexed by key id minus 27. The logical state is what the mapper
    // and key sources read; last seen is the live state as the mapper's last
    // update saw it; live is written by every poll.
    uint8_t m_logicalState[kKeyStateCount] = {};
    uint8_t m_lastSeenState[kKeyStateCount] = {};
    uint8_t m_liveState[kKeyStateCount] = {};
};

class PInputDevicePad : public PInputDevice
{
public:
    enum StickControl : uint32_t
    {
        kStickX0,
        kStickY0,
        kStickX1,
        kStickY1,
        kStickControlCount,
    };
    // The order of the axis values: X of sticks 0 to 2, Y of sticks 0 to 2,
    // Z of sticks 0 to 2, the gyro (AxisIndex maps an axis id to it).
    enum Axis : uint32_t
    {
        kAxisX0,
        kAxisX1,
        kAxisX2,
        kAxisY0,
        kAxisY1,
        kAxisY2,
        kAxisZ0,
        kAxisZ1,
        kAxisZ2,
        kAxisGyro,
    };

    explicit PInputDevicePad(const PInputDeviceInstance& instance);

    uint32_t getType() const override { return PINPUT_DEVICE_PAD; }
    // Axes 1 to 10, buttons 11 to 26.
    PResult bindControl(PInputControl* control, int32_t id) override;
    uint8_t getButtonState(int32_t id) const override;
    float getAxisValue(int32_t id) const override;

    // Motors 0 and 1 take the strength clamped to 0..1; other motors are
    // ignored. Returns the motor.
    uint32_t setVibration(uint32_t motor, float strength);
    void setLightColor(float red, float green, float blue);
    // Zeroes axes, button states, motors and light; keeps the connection
    // flag, the instance and the bindings.
    void reset();
    // This pad's index among the pads of the device list; 0xFFFFFFFF when
    // it is not among the first 18.
    uint32_t getPadIndex();

    // The value slot of an axis id (1 to 10).
    static uint32_t AxisIndex(int32_t id);

    // Indexed by button id minus 11; read by the mapper and pad sources.
    uint8_t m_logicalButtons[kPadButtonCount] = {};
    uint8_t m_lastSeenButtons[kPadButtonCount] = {};
    // The controls the mapper bound to axes 1, 2, 4 and 5; null until then.
    PInputControl* m_stickControls[kStickControlCount] = {};
    float m_vibration[2] = {};
    float m_lightColor[3] = {};
    // 1 while attached and answering.
    uint8_t m_connected = 0;
    PInputControl m_embeddedControls[kStickControlCount];
    // The instance the pad was found by; identifies it across rescans.
    PInputDeviceInstance m_deviceInstance;
    int32_t m_axes[kPadAxisCount] = {};
    uint8_t m_liveButtons[kPadButtonCount] = {};
};

// A pad read as a generic joystick.
class PInputDevicePadDirectInput final : public PInputDevicePad
{
public:
    PInputDevicePadDirectInput(PInputPlatformDevice* platformDevice,
                               const PInputDeviceInstance& instance);

    void poll() override;
};

// A pad read by its user index.
class PInputDevicePadXInput final : public PInputDevicePad
{
public:
    PInputDevicePadXInput(uint32_t userIndex, const PInputDeviceInstance& instance);

    void poll() override;

    // XInput-class devices met so far, whether or not they got a pad.
    static uint32_t s_padCount;

    uint32_t m_userIndex;
    PInputPadState m_lastState = {};
};

// The back end: finding, polling and deleting the devices.
class PInputWin32
{
public:
    // Opens the platform's input and creates every attached device. PE_UNKNOWN_ERROR when
    // either fails.
    static PResult Initialize();
    // Enumerates new pads when a device arrived, then polls every device. PE_UNKNOWN_ERROR
    // when the enumeration fails (nothing is polled then).
    static PResult Update();
    // Creates a pad for a joystick, gamepad or first-person device unless one
    // of the first 18 pads already has its instance.
    static void createPad(const PInputDeviceInstance& instance);
    static bool isXInputProduct(const PInputDeviceInstance& instance);

    // Set by the window when a device arrives; cleared by the next Update.
    static uint8_t s_devicesChanged;
};

class PInput
{
public:
    // Deletes every device and closes the platform's input; 0.
    static PResult Terminate();
};

}  // namespace Plinth::PFramework
