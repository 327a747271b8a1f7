// The platform under the input devices: device enumeration, device reading in
// fixed state records, the main window's cursor geometry, and the reading,
// vibration and light of XInput-class pads by user index. The devices poll
// through this seam only; the engine's own back end is SDL
// (PlinthInputPlatformSDL.cpp) and tests install one of their own.
#pragma once

#include <cstdint>

struct SDL_Window;

namespace Plinth::PFramework
{

// A platform result: 0 or above succeeds, below 0 fails; failures are printed
// in hexadecimal.
using PInputResult = int32_t;
constexpr PInputResult kInputOk = 0;
// Device status of a device that is not attached.
constexpr PInputResult kInputNotAttached = 1;
constexpr PInputResult kInputErrorInputLost = int32_t(0x8007001E);
constexpr PInputResult kInputErrorNotImplemented = int32_t(0x80004001);
constexpr PInputResult kInputErrorOtherApplicationHasPriority = int32_t(0x80070005);
constexpr PInputResult kInputErrorFail = int32_t(0x80004005);

// A device or product identity of 16 bytes.
struct PInputGuid
{
    uint32_t m_data1 = 0;
    uint16_t m_data2 = 0;
    uint16_t m_data3 = 0;
    uint8_t m_data4[8] = {};

    bool operator==(const PInputGuid&) const = default;
};

enum class PInputDeviceClass : uint8_t
{
    Mouse,
    Keyboard,
    Joystick,
    Gamepad,
    FirstPerson,
    Driving,
    Flight,
    Other,
};

// One attached device as the enumeration reports it. The instance identity
// stays the same for one device across enumerations and reconnections; the
// product identity's first word is (product id << 16) | vendor id.
struct PInputDeviceInstance
{
    PInputGuid m_instanceGuid;
    PInputGuid m_productGuid;
    PInputDeviceClass m_deviceClass = PInputDeviceClass::Other;
};

// The state record a device is read into.
enum class PInputDataFormat : uint8_t
{
    Mouse,
    Keyboard,
    Joystick,
};

// Movement counts since the last read; a button is down when its byte has the
// high bit set (0 left, 1 right, 2 middle).
struct PInputMouseState
{
    int32_t m_x;           // byte 0
    int32_t m_y;           // byte 4
    int32_t m_z;           // byte 8
    uint8_t m_buttons[8];  // byte 12
};
static_assert(sizeof(PInputMouseState) == 20);

// Indexed by keyboard scan code (PKeyScanCode); high bit set while down.
constexpr uint32_t kKeyboardStateSize = 256;

// Axes in the range the device was given (setAxisRange); a button is down
// when its byte has the high bit set.
struct PInputJoystickState
{
    int32_t m_x;
    int32_t m_y;
    int32_t m_z;
    int32_t m_rx;
    int32_t m_ry;
    int32_t m_rz;
    uint8_t m_buttons[16];
};

struct PInputPoint
{
    int32_t m_x;
    int32_t m_y;
};

struct PInputRect
{
    int32_t m_left;
    int32_t m_top;
    int32_t m_right;
    int32_t m_bottom;
};

// Window style bits: a sizing border, a dialog frame; a caption has both.
constexpr uint32_t kWindowStyleBorder = 0x00800000;
constexpr uint32_t kWindowStyleDialogFrame = 0x00400000;
constexpr uint32_t kWindowStyleCaption = kWindowStyleBorder | kWindowStyleDialogFrame;

enum class PInputSystemMetric : uint8_t
{
    FrameWidth,
    FrameHeight,
    CaptionHeight,
};

// An XInput-class pad's state. The packet number changes whenever anything
// in the state changes. Thumb Y is positive upward.
struct PInputPadState
{
    uint32_t m_packetNumber;
    uint16_t m_buttons;
    uint8_t m_leftTrigger;
    uint8_t m_rightTrigger;
    int16_t m_thumbLX;
    int16_t m_thumbLY;
    int16_t m_thumbRX;
    int16_t m_thumbRY;
};

// Button bits of PInputPadState::m_buttons.
enum PInputPadButtonBits : uint16_t
{
    kPadDPadUp = 0x0001,
    kPadDPadDown = 0x0002,
    kPadDPadLeft = 0x0004,
    kPadDPadRight = 0x0008,
    kPadStart = 0x0010,
    kPadBack = 0x0020,
    kPadLeftThumb = 0x0040,
    kPadRightThumb = 0x0080,
    kPadLeftShoulder = 0x0100,
    kPadRightShoulder = 0x0200,
    kPadA = 0x1000,
    kPadB = 0x2000,
    kPadX = 0x4000,
    kPadY = 0x8000,
};

// One opened device. Deleting it releases it.
class PInputPlatformDevice
{
public:
    virtual ~PInputPlatformDevice() = default;

    virtual PInputResult setDataFormat(PInputDataFormat format) = 0;
    // Non-exclusive access while the main window has the focus.
    virtual PInputResult setCooperativeLevel() = 0;
    // Gives every axis of the device the range minimum to maximum; kInputOk
    // when the device has no axes.
    virtual PInputResult setAxisRange(int32_t minimum, int32_t maximum) = 0;
    virtual PInputResult acquire() = 0;
    virtual void unacquire() = 0;
    // Asks a device that must be polled for its new state.
    virtual PInputResult poll() = 0;
    // Reads the state record of the data format, size bytes.
    virtual PInputResult getDeviceState(void* state, uint32_t size) = 0;
};

using PInputDeviceCallback = void (*)(const PInputDeviceInstance& instance, void* context);

class PInputPlatform
{
public:
    virtual ~PInputPlatform() = default;

    // Opens the platform's input; releaseInput closes it.
    virtual PInputResult initializeInput() = 0;
    virtual void releaseInput() = 0;

    // Calls back once for each attached device.
    virtual PInputResult enumerateDevices(PInputDeviceCallback callback, void* context) = 0;
    // Null, with the failure in result, when the device cannot be opened.
    virtual PInputPlatformDevice* createDevice(const PInputGuid& instanceGuid,
                                               PInputResult& result) = 0;
    // kInputOk while attached, kInputNotAttached when not, or a failure.
    virtual PInputResult getDeviceStatus(const PInputGuid& instanceGuid) = 0;
    // Whether the device is an XInput-class pad (read by user index).
    virtual bool isXInputDevice(const PInputDeviceInstance& instance) = 0;

    // The cursor in screen pixels, the main window's outer rectangle on the
    // screen and its client rectangle (origin 0, 0); false when unknown.
    virtual bool getCursorPosition(PInputPoint& position) = 0;
    virtual bool getWindowRect(PInputRect& rect) = 0;
    virtual bool getClientRect(PInputRect& rect) = 0;
    virtual uint32_t getWindowStyle() = 0;
    virtual int32_t getSystemMetric(PInputSystemMetric metric) = 0;

    // False when no pad answers at that user index (the state is untouched).
    virtual bool getPadState(uint32_t userIndex, PInputPadState& state) = 0;
    // Motor speeds 0 to 65535; they hold until set again.
    virtual void setPadVibration(uint32_t userIndex, uint16_t leftSpeed, uint16_t rightSpeed) = 0;
    // Colour channels 0 to 1, for pads that have a light.
    virtual void setPadLight(uint32_t userIndex, float red, float green, float blue) = 0;
};

// The platform the devices use: the SDL back end unless one was installed.
PInputPlatform& GetInputPlatform();
// Installs a platform (tests); null puts the SDL back end back.
void SetInputPlatform(PInputPlatform* platform);

// The window the SDL back end takes the cursor, focus and geometry from; the
// framework's window sets it when it creates its window and clears it (null)
// before destroying it.
void SetInputWindow(SDL_Window* window);

}  // namespace Plinth::PFramework
