// The input platform over SDL2: one mouse and one keyboard (SDL merges all of
// them), every joystick as a generic pad read by axes and buttons, and every
// game controller as an XInput-class pad read by user index. Keyboard state
// is translated from SDL's scan codes to the keyboard scan codes the devices
// index by; the mouse wheel has no polled state in SDL and reads 0.
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "framework/PlinthInputDevice.h"
#include "framework/PlinthInputPlatform.h"

namespace Plinth::PFramework
{

namespace
{

// Turns SDL's polled state into the device and pad reads the input layer asks for:
// enumerateDevices reports the mouse, the keyboard and each attached joystick, createDevice builds
// the matching device from a reported instance GUID, and a device is then acquired, polled and
// read with getDeviceState. Joysticks are tracked in m_joysticks, whose entries are only appended
// between releaseInput calls, so a PSdlJoystick keeps its entry index and reopens through entryId
// whenever its handle is lost. Pad reads go through four user-index slots that slotController
// fills on demand. Focus and window queries read the file-wide s_window set by SetInputWindow, and
// GetInputPlatform hands out the SDL platform unless SetInputPlatform installed another.
constexpr uint32_t kXInputSlotCount = 4;
// The largest value SDL reports on an axis; ScaleAxis divides by it, so a full positive deflection
// lands exactly on the requested range.
constexpr uint32_t kSdlAxisMaximum = 32767;
// SDL caps a rumble's duration; each poll renews it while the speeds hold.
constexpr uint32_t kRumbleDurationMs = 0xFFFF;

// Fixed instance GUIDs for the single mouse and keyboard; createDevice recognises them by
// equality, and findEntry never matches them because joystick entries get a nonzero second field
// in refreshJoysticks.
constexpr PInputGuid kMouseGuid = {0x4D4F5553, 0, 0, {'P', 'L', 'I', 'N', 'T', 'H', 0, 1}};
constexpr PInputGuid kKeyboardGuid = {0x4B455942, 0, 0, {'P', 'L', 'I', 'N', 'T', 'H', 0, 2}};

// Pairs a named key's scan code with SDL's scan code for the same key; PSdlKeyboard walks the
// table to fill its state buffer.
struct PScanCodePair
{
    PKeyScanCode m_scanCode;
    SDL_Scancode m_sdlScanCode;
};

// The named keys' scan codes and the SDL scan code of the same key, in key id
// order.
// clang-format off
constexpr PScanCodePair kScanCodes[] = {
    {PKeyScanCode::A, SDL_SCANCODE_A},                          // 27 Key_A
    {PKeyScanCode::B, SDL_SCANCODE_B},                          // 28
    {PKeyScanCode::C, SDL_SCANCODE_C},                          // 29
    {PKeyScanCode::D, SDL_SCANCODE_D},                          // 30
    {PKeyScanCode::E, SDL_SCANCODE_E},                          // 31
    {PKeyScanCode::F, SDL_SCANCODE_F},                          // 32
    {PKeyScanCode::G, SDL_SCANCODE_G},                          // 33
    {PKeyScanCode::H, SDL_SCANCODE_H},                          // 34
    {PKeyScanCode::I, SDL_SCANCODE_I},                          // 35
    {PKeyScanCode::J, SDL_SCANCODE_J},                          // 36
    {PKeyScanCode::K, SDL_SCANCODE_K},                          // 37
    {PKeyScanCode::L, SDL_SCANCODE_L},                          // 38
    {PKeyScanCode::M, SDL_SCANCODE_M},                          // 39
    {PKeyScanCode::N, SDL_SCANCODE_N},                          // 40
    {PKeyScanCode::O, SDL_SCANCODE_O},                          // 41
    {PKeyScanCode::P, SDL_SCANCODE_P},                          // 42
    {PKeyScanCode::Q, SDL_SCANCODE_Q},                          // 43
    {PKeyScanCode::R, SDL_SCANCODE_R},                          // 44
    {PKeyScanCode::S, SDL_SCANCODE_S},                          // 45
    {PKeyScanCode::T, SDL_SCANCODE_T},                          // 46
    {PKeyScanCode::U, SDL_SCANCODE_U},                          // 47
    {PKeyScanCode::V, SDL_SCANCODE_V},                          // 48
    {PKeyScanCode::W, SDL_SCANCODE_W},                          // 49
    {PKeyScanCode::X, SDL_SCANCODE_X},                          // 50
    {PKeyScanCode::Y, SDL_SCANCODE_Y},                          // 51
    {PKeyScanCode::Z, SDL_SCANCODE_Z},                          // 52
    {PKeyScanCode::Digit1, SDL_SCANCODE_1},                     // 53 Key_1
    {PKeyScanCode::Digit2, SDL_SCANCODE_2},                     // 54
    {PKeyScanCode::Digit3, SDL_SCANCODE_3},                     // 55
    {PKeyScanCode::Digit4, SDL_SCANCODE_4},                     // 56
    {PKeyScanCode::Digit5, SDL_SCANCODE_5},                     // 57
    {PKeyScanCode::Digit6, SDL_SCANCODE_6},                     // 58
    {PKeyScanCode::Digit7, SDL_SCANCODE_7},                     // 59
    {PKeyScanCode::Digit8, SDL_SCANCODE_8},                     // 60
    {PKeyScanCode::Digit9, SDL_SCANCODE_9},                     // 61
    {PKeyScanCode::Digit0, SDL_SCANCODE_0},                     // 62
    {PKeyScanCode::Escape, SDL_SCANCODE_ESCAPE},                // 63
    {PKeyScanCode::F1, SDL_SCANCODE_F1},                        // 64
    {PKeyScanCode::F2, SDL_SCANCODE_F2},                        // 65
    {PKeyScanCode::F3, SDL_SCANCODE_F3},                        // 66
    {PKeyScanCode::F4, SDL_SCANCODE_F4},                        // 67
    {PKeyScanCode::F5, SDL_SCANCODE_F5},                        // 68
    {PKeyScanCode::F6, SDL_SCANCODE_F6},                        // 69
    {PKeyScanCode::F7, SDL_SCANCODE_F7},                        // 70
    {PKeyScanCode::F8, SDL_SCANCODE_F8},                        // 71
    {PKeyScanCode::F9, SDL_SCANCODE_F9},                        // 72
    {PKeyScanCode::F10, SDL_SCANCODE_F10},                      // 73
    {PKeyScanCode::F11, SDL_SCANCODE_F11},                      // 74
    {PKeyScanCode::F12, SDL_SCANCODE_F12},                      // 75
    {PKeyScanCode::Enter, SDL_SCANCODE_RETURN},                 // 76
    {PKeyScanCode::Backspace, SDL_SCANCODE_BACKSPACE},          // 77
    {PKeyScanCode::Tab, SDL_SCANCODE_TAB},                      // 78
    {PKeyScanCode::Space, SDL_SCANCODE_SPACE},                  // 79
    {PKeyScanCode::Minus, SDL_SCANCODE_MINUS},                  // 80
    {PKeyScanCode::Equals, SDL_SCANCODE_EQUALS},                // 81
    {PKeyScanCode::LeftBracket, SDL_SCANCODE_LEFTBRACKET},      // 82
    {PKeyScanCode::RightBracket, SDL_SCANCODE_RIGHTBRACKET},    // 83
    {PKeyScanCode::Backslash, SDL_SCANCODE_BACKSLASH},          // 84
    {PKeyScanCode::Semicolon, SDL_SCANCODE_SEMICOLON},          // 85
    {PKeyScanCode::Apostrophe, SDL_SCANCODE_APOSTROPHE},        // 86
    {PKeyScanCode::Comma, SDL_SCANCODE_COMMA},                  // 87
    {PKeyScanCode::Period, SDL_SCANCODE_PERIOD},                // 88
    {PKeyScanCode::Slash, SDL_SCANCODE_SLASH},                  // 89
    {PKeyScanCode::Left, SDL_SCANCODE_LEFT},                    // 90
    {PKeyScanCode::Right, SDL_SCANCODE_RIGHT},                  // 91
    {PKeyScanCode::Up, SDL_SCANCODE_UP},                        // 92
    {PKeyScanCode::Down, SDL_SCANCODE_DOWN},                    // 93
    {PKeyScanCode::Home, SDL_SCANCODE_HOME},                    // 94
    {PKeyScanCode::End, SDL_SCANCODE_END},                      // 95
    {PKeyScanCode::PageUp, SDL_SCANCODE_PAGEUP},                // 96
    {PKeyScanCode::PageDown, SDL_SCANCODE_PAGEDOWN},            // 97
    {PKeyScanCode::Insert, SDL_SCANCODE_INSERT},                // 98
    {PKeyScanCode::Delete, SDL_SCANCODE_DELETE},                // 99
    {PKeyScanCode::Numpad1, SDL_SCANCODE_KP_1},                 // 100
    {PKeyScanCode::Numpad2, SDL_SCANCODE_KP_2},                 // 101
    {PKeyScanCode::Numpad3, SDL_SCANCODE_KP_3},                 // 102
    {PKeyScanCode::Numpad4, SDL_SCANCODE_KP_4},                 // 103
    {PKeyScanCode::Numpad5, SDL_SCANCODE_KP_5},                 // 104
    {PKeyScanCode::Numpad6, SDL_SCANCODE_KP_6},                 // 105
    {PKeyScanCode::Numpad7, SDL_SCANCODE_KP_7},                 // 106
    {PKeyScanCode::Numpad8, SDL_SCANCODE_KP_8},                 // 107
    {PKeyScanCode::Numpad9, SDL_SCANCODE_KP_9},                 // 108
    {PKeyScanCode::Numpad0, SDL_SCANCODE_KP_0},                 // 109
    {PKeyScanCode::NumpadSlash, SDL_SCANCODE_KP_DIVIDE},        // 110
    {PKeyScanCode::NumpadAsterisk, SDL_SCANCODE_KP_MULTIPLY},   // 111
    {PKeyScanCode::NumpadMinus, SDL_SCANCODE_KP_MINUS},         // 112
    {PKeyScanCode::NumpadPlus, SDL_SCANCODE_KP_PLUS},           // 113
    {PKeyScanCode::NumpadEnter, SDL_SCANCODE_KP_ENTER},         // 114
    {PKeyScanCode::NumpadPeriod, SDL_SCANCODE_KP_PERIOD},       // 115
    {PKeyScanCode::LeftControl, SDL_SCANCODE_LCTRL},            // 116
    {PKeyScanCode::LeftShift, SDL_SCANCODE_LSHIFT},             // 117
    {PKeyScanCode::LeftAlt, SDL_SCANCODE_LALT},                 // 118
    {PKeyScanCode::RightControl, SDL_SCANCODE_RCTRL},           // 119
    {PKeyScanCode::RightShift, SDL_SCANCODE_RSHIFT},            // 120
    {PKeyScanCode::RightAlt, SDL_SCANCODE_RALT},                // 121
    {PKeyScanCode::AccentGrave, SDL_SCANCODE_GRAVE},            // 122
};
// clang-format on
static_assert(std::size(kScanCodes) == kNamedKeyCount);

// XInput's button bits by SDL controller button.
struct PPadButtonPair
{
    SDL_GameControllerButton m_sdlButton;
    // The bit ORed into the pad state's m_buttons while the SDL button is down.
    uint16_t m_bit;
};

// clang-format off
constexpr PPadButtonPair kPadButtons[] = {
    {SDL_CONTROLLER_BUTTON_A, kPadA},                          // 0
    {SDL_CONTROLLER_BUTTON_B, kPadB},                          // 1
    {SDL_CONTROLLER_BUTTON_X, kPadX},                          // 2
    {SDL_CONTROLLER_BUTTON_Y, kPadY},                          // 3
    {SDL_CONTROLLER_BUTTON_BACK, kPadBack},                    // 4
    {SDL_CONTROLLER_BUTTON_START, kPadStart},                  // 5
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, kPadLeftThumb},          // 6
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, kPadRightThumb},        // 7
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, kPadLeftShoulder},    // 8
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, kPadRightShoulder},  // 9
    {SDL_CONTROLLER_BUTTON_DPAD_UP, kPadDPadUp},               // 10
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, kPadDPadDown},           // 11
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, kPadDPadLeft},           // 12
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, kPadDPadRight},         // 13
};
// clang-format on
static_assert(std::size(kPadButtons) == 14);

// The window whose focus gates mouse and keyboard reads and whose geometry the window queries
// report; while null, focus checks always pass and getClientRect and getWindowRect fail.
SDL_Window* s_window = nullptr;

// While a window is set, the devices read only while it has the focus.
bool WindowHasFocus()
{
    // The focus flag is read fresh on each call, so losing focus shows up on the next acquire or
    // state read.
    return s_window == nullptr || (SDL_GetWindowFlags(s_window) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

// Maps an SDL axis value onto -range..range through a 64-bit product so a large range cannot
// overflow; division truncates toward zero, so 16384 with range 255 gives 127. The clamp catches
// -32768, which for a range of 32767 or more would otherwise land just past -range.
int32_t ScaleAxis(int32_t value, int32_t range)
{
    const int64_t scaled = int64_t(value) * range / int64_t(kSdlAxisMaximum);
    return int32_t(std::clamp<int64_t>(scaled, -range, range));
}

// Flips an axis's sign; -32768 would become 32768, which int16_t cannot hold, so it is capped at
// 32767.
int16_t NegateAxis(int16_t value)
{
    return int16_t(std::min<int32_t>(-int32_t(value), INT16_MAX));
}

// The mouse and the keyboard share everything but the reading.
class PSdlDevice : public PInputPlatformDevice
{
public:
    // The format, cooperative level and axis range change nothing for these devices; every call
    // succeeds.
    PInputResult setDataFormat(PInputDataFormat) override { return kInputOk; }
    PInputResult setCooperativeLevel() override { return kInputOk; }
    PInputResult setAxisRange(int32_t, int32_t) override { return kInputOk; }
    // Acquiring only checks focus; nothing is opened, so unacquire has nothing to undo.
    PInputResult acquire() override
    {
        return WindowHasFocus() ? kInputOk : kInputErrorOtherApplicationHasPriority;
    }
    void unacquire() override {}
    // Nothing is buffered to poll: getDeviceState reads SDL's current state directly.
    PInputResult poll() override { return kInputOk; }
};

class PSdlMouse final : public PSdlDevice
{
public:
    PInputResult getDeviceState(void* state, uint32_t size) override
    {
        // A wrong size or a lost focus reports lost input so the caller reacquires; the buffer is
        // left untouched.
        if (size != sizeof(PInputMouseState) || !WindowHasFocus())
        {
            return kInputErrorInputLost;
        }
        PInputMouseState mouse = {};
        int x = 0;
        int y = 0;
        // SDL_GetRelativeMouseState also resets the accumulated motion, so each successful read
        // consumes the movement since the previous one; an early return above leaves it to keep
        // accumulating.
        SDL_GetRelativeMouseState(&x, &y);
        const uint32_t buttons = SDL_GetMouseState(nullptr, nullptr);
        mouse.m_x = x;
        mouse.m_y = y;
        // Pressed buttons read 0x80 and released ones 0, with left, right and middle in slots 0, 1
        // and 2.
        mouse.m_buttons[0] = (buttons & SDL_BUTTON_LMASK) != 0 ? 0x80 : 0;
        mouse.m_buttons[1] = (buttons & SDL_BUTTON_RMASK) != 0 ? 0x80 : 0;
        mouse.m_buttons[2] = (buttons & SDL_BUTTON_MMASK) != 0 ? 0x80 : 0;
        // Built in a zeroed local and copied whole, so every field not set here reaches the caller
        // as 0.
        std::memcpy(state, &mouse, sizeof(mouse));
        return kInputOk;
    }
};

class PSdlKeyboard final : public PSdlDevice
{
public:
    PInputResult getDeviceState(void* state, uint32_t size) override
    {
        // The buffer must be exactly kKeyboardStateSize bytes; any other size, or no focus, leaves
        // it untouched.
        if (size != kKeyboardStateSize || !WindowHasFocus())
        {
            return kInputErrorInputLost;
        }
        int count = 0;
        // SDL's array is indexed by SDL scan code and holds count entries, updated as SDL pumps
        // events.
        const uint8_t* keys = SDL_GetKeyboardState(&count);
        uint8_t* keyboard = static_cast<uint8_t*>(state);
        // Cleared first so every byte no named key maps to reads as released.
        std::memset(keyboard, 0, kKeyboardStateSize);
        for (const PScanCodePair& pair : kScanCodes)
        {
            // SDL codes at or past count are treated as up rather than read out of bounds.
            if (pair.m_sdlScanCode < count && keys[pair.m_sdlScanCode] != 0)
            {
                // Example: with A held, keys[SDL_SCANCODE_A] is nonzero and the byte at A's own
                // scan code becomes 0x80.
                keyboard[uint8_t(pair.m_scanCode)] = 0x80;
            }
        }
        return kInputOk;
    }
};

// Declared ahead so PSdlJoystick can hold a reference to the platform it reopens through.
class PSdlPlatform;

// A joystick known to the platform: its identity stays while it is
// unplugged, and a joystick of the same product that appears takes it back.
struct PJoystickEntry
{
    // What enumerateDevices reports; its instance GUID is what createDevice and findEntry match
    // on.
    PInputDeviceInstance m_instance;
    // SDL's product GUID, compared byte for byte to hand a detached entry back to a device of the
    // same product.
    SDL_JoystickGUID m_product;
    // -1 while not attached.
    SDL_JoystickID m_id;
};

// A generic joystick bound to an entry index rather than to an SDL handle: acquire and poll reopen
// the handle through the platform whenever it is missing or detached, and getDeviceState reads
// axes scaled to the range set by setAxisRange.
class PSdlJoystick final : public PInputPlatformDevice
{
public:
    PSdlJoystick(PSdlPlatform& platform, uint32_t entry) : m_platform(platform), m_entry(entry) {}
    // Closing on destruction releases the SDL handle this device opened.
    ~PSdlJoystick() override { close(); }

    PInputResult setDataFormat(PInputDataFormat format) override
    {
        // Only the joystick data format is served; any other fails.
        return format == PInputDataFormat::Joystick ? kInputOk : kInputErrorFail;
    }
    PInputResult setCooperativeLevel() override { return kInputOk; }
    PInputResult setAxisRange(int32_t, int32_t maximum) override
    {
        // Only the maximum is kept; the minimum is ignored and axes read in -maximum..maximum.
        m_range = maximum;
        return kInputOk;
    }
    PInputResult acquire() override { return open() ? kInputOk : kInputErrorFail; }
    void unacquire() override {}
    // Both acquire and poll reopen on demand; a failed poll reads as lost input so the caller
    // reacquires.
    PInputResult poll() override { return open() ? kInputOk : kInputErrorInputLost; }
    PInputResult getDeviceState(void* state, uint32_t size) override;

private:
    bool open();
    void close()
    {
        if (m_joystick != nullptr)
        {
            SDL_JoystickClose(m_joystick);
            m_joystick = nullptr;
        }
    }

    PSdlPlatform& m_platform;
    uint32_t m_entry;
    // Null until open succeeds and again after close.
    SDL_Joystick* m_joystick = nullptr;
    // The default keeps SDL's own scale: ScaleAxis with 32767 returns the raw value.
    int32_t m_range = kSdlAxisMaximum;
};

// One XInput user index and the controller answering it.
struct PPadSlot
{
    // Owned by the slot: opened in slotController and closed there once detached, or in
    // releaseInput.
    SDL_GameController* m_controller = nullptr;
    // The last state returned, kept so the next read can tell whether anything changed and carry
    // the packet number on.
    PInputPadState m_state = {};
    // Set when a controller is newly opened so its first read advances the packet number even if
    // it matches the stored state.
    bool m_fresh = false;
};

class PSdlPlatform final : public PInputPlatform
{
public:
    PInputResult initializeInput() override
    {
        // SDL brings up the joystick subsystem along with the game controller subsystem, so both
        // kinds of device become readable.
        return SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0 ? kInputOk : kInputErrorFail;
    }

    void releaseInput() override
    {
        for (PPadSlot& slot : m_slots)
        {
            if (slot.m_controller != nullptr)
            {
                SDL_GameControllerClose(slot.m_controller);
            }
            // Resetting the slot also zeroes its stored state, so packet numbers restart from 0
            // for the next controller.
            slot = PPadSlot();
        }
        // Forgets every joystick entry, so instance GUIDs are numbered from 1 again.
        m_joysticks.clear();
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }

    PInputResult enumerateDevices(PInputDeviceCallback callback, void* context) override
    {
        // The mouse and keyboard are reported on every call, whatever SDL has attached.
        callback({kMouseGuid, {}, PInputDeviceClass::Mouse}, context);
        callback({kKeyboardGuid, {}, PInputDeviceClass::Keyboard}, context);
        // Refreshed first so the entries reported below match the joysticks attached now.
        refreshJoysticks();
        // Game controllers take their user indices as they are found.
        for (uint32_t userIndex = 0; userIndex < kXInputSlotCount; ++userIndex)
        {
            // The returned controller is discarded; only the slot assignment matters here.
            slotController(userIndex);
        }
        // By index: a callback may create devices, which adds no entries.
        for (size_t index = 0; index < m_joysticks.size(); ++index)
        {
            // Detached entries keep their place in the list but are not reported.
            if (m_joysticks[index].m_id >= 0)
            {
                // Copied before the call: a callback that reaches refreshJoysticks, for instance
                // through getDeviceStatus, may append to m_joysticks and reallocate it.
                const PInputDeviceInstance instance = m_joysticks[index].m_instance;
                callback(instance, context);
            }
        }
        return kInputOk;
    }

    PInputPlatformDevice* createDevice(const PInputGuid& instanceGuid,
                                       PInputResult& result) override
    {
        // Success is set first so only the unknown-GUID path reports failure.
        result = kInputOk;
        if (instanceGuid == kMouseGuid)
        {
            // Allocated with new and handed to the caller; every call builds a fresh object.
            return new PSdlMouse();
        }
        if (instanceGuid == kKeyboardGuid)
        {
            return new PSdlKeyboard();
        }
        // The joystick binds to the entry index, not to an SDL device, so it can reopen after
        // being replugged.
        const int32_t entry = findEntry(instanceGuid);
        if (entry < 0)
        {
            result = kInputErrorFail;
            return nullptr;
        }
        return new PSdlJoystick(*this, uint32_t(entry));
    }

    PInputResult getDeviceStatus(const PInputGuid& instanceGuid) override
    {
        // Refreshes first so an unplug or replug since the last call is seen; the mouse and
        // keyboard GUIDs have no entry and report not attached.
        refreshJoysticks();
        const int32_t entry = findEntry(instanceGuid);
        return entry >= 0 && m_joysticks[size_t(entry)].m_id >= 0 ? kInputOk : kInputNotAttached;
    }

    bool isXInputDevice(const PInputDeviceInstance& instance) override
    {
        // Uses the stored id without refreshing; a detached entry has id -1 and gives false.
        const int32_t entry = findEntry(instance.m_instanceGuid);
        const int deviceIndex = entry >= 0 ? findDeviceIndex(m_joysticks[size_t(entry)].m_id) : -1;
        return deviceIndex >= 0 && SDL_IsGameController(deviceIndex) == SDL_TRUE;
    }

    bool getCursorPosition(PInputPoint& position) override
    {
        // The position comes from the desktop, not the window, and the call is treated as always
        // succeeding.
        SDL_GetGlobalMouseState(&position.m_x, &position.m_y);
        return true;
    }

    // SDL places the client area; the outer rectangle adds the borders, which
    // the frame and caption metrics then take off again.
    bool getWindowRect(PInputRect& rect) override
    {
        PInputRect client;
        // Fails without a window, as getClientRect does.
        if (!getClientRect(client))
        {
            return false;
        }
        int x = 0;
        int y = 0;
        SDL_GetWindowPosition(s_window, &x, &y);
        const Borders borders = getBorders();
        // Example: a window at (100, 50) with a 640 by 480 client and borders top 30, left 8,
        // bottom 8, right 8 gives (92, 20, 748, 538).
        rect = {x - borders.m_left, y - borders.m_top, x + client.m_right + borders.m_right,
                y + client.m_bottom + borders.m_bottom};
        return true;
    }

    bool getClientRect(PInputRect& rect) override
    {
        if (s_window == nullptr)
        {
            return false;
        }
        int width = 0;
        int height = 0;
        SDL_GetWindowSize(s_window, &width, &height);
        // The client rectangle starts at the origin, so right and bottom are the width and height.
        rect = {0, 0, width, height};
        return true;
    }

    uint32_t getWindowStyle() override
    {
        const Borders borders = getBorders();
        // A window counts as captioned whenever its top border is nonzero; no window or unknown
        // borders give 0.
        return borders.m_top > 0 ? kWindowStyleCaption : 0;
    }

    int32_t getSystemMetric(PInputSystemMetric metric) override
    {
        // Derived from SDL's borders: with top 30, left 8 and bottom 8, the frame width is 8, the
        // frame height 8 and the caption 30 - 8 = 22.
        const Borders borders = getBorders();
        switch (metric)
        {
            case PInputSystemMetric::FrameWidth:
                return borders.m_left;
            case PInputSystemMetric::FrameHeight:
                return borders.m_bottom;
            case PInputSystemMetric::CaptionHeight:
                return borders.m_top - borders.m_bottom;
        }
        // Any other metric reads 0; without a window the listed ones read 0 too, since the borders
        // are all zero.
        return 0;
    }

    bool getPadState(uint32_t userIndex, PInputPadState& state) override
    {
        // Also assigns a controller to a free slot, so the first read of a user index can attach
        // one.
        SDL_GameController* controller = slotController(userIndex);
        if (controller == nullptr)
        {
            return false;
        }
        PInputPadState read = {};
        // Each SDL button that is down sets its bit; buttons not in the table set none.
        for (const PPadButtonPair& pair : kPadButtons)
        {
            if (SDL_GameControllerGetButton(controller, pair.m_sdlButton) != 0)
            {
                read.m_buttons |= pair.m_bit;
            }
        }
        // SDL triggers run from 0 to 32767, so scaling to 255 fills the byte: a half pull of 16384
        // reads 127.
        read.m_leftTrigger = uint8_t(
            ScaleAxis(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERLEFT), 255));
        read.m_rightTrigger = uint8_t(ScaleAxis(
            SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERRIGHT), 255));
        read.m_thumbLX = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTX);
        // Y axes are negated; X axes pass through unchanged since both sides use the same signed
        // 16-bit range.
        read.m_thumbLY =
            NegateAxis(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTY));
        read.m_thumbRX = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_RIGHTX);
        read.m_thumbRY =
            NegateAxis(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_RIGHTY));

        PPadSlot& slot = m_slots[userIndex];
        // The old packet number is copied in first so memcmp compares only the input, not the
        // counter.
        read.m_packetNumber = slot.m_state.m_packetNumber;
        if (slot.m_fresh || std::memcmp(&read, &slot.m_state, sizeof(read)) != 0)
        {
            // A change, or a controller just opened, advances the number; the same input read
            // twice keeps it, so callers can skip unchanged reads.
            read.m_packetNumber = slot.m_state.m_packetNumber + 1;
            slot.m_fresh = false;
        }
        slot.m_state = read;
        state = read;
        return true;
    }

    void setPadVibration(uint32_t userIndex, uint16_t leftSpeed, uint16_t rightSpeed) override
    {
        if (SDL_GameController* controller = slotController(userIndex))
        {
            // Both speeds are sent as given; a user index with no controller is ignored.
            SDL_GameControllerRumble(controller, leftSpeed, rightSpeed, kRumbleDurationMs);
        }
    }

    void setPadLight(uint32_t userIndex, float red, float green, float blue) override
    {
        SDL_GameController* controller = slotController(userIndex);
        // Controllers without an LED are skipped silently.
        if (controller != nullptr && SDL_GameControllerHasLED(controller) == SDL_TRUE)
        {
            // Each channel is clamped to 0..1 and scaled with truncation: 0.5 gives 127, 2.0 gives
            // 255, -1 gives 0.
            const auto channel = [](float value)
            { return uint8_t(std::clamp(value, 0.0f, 1.0f) * 255.0f); };
            SDL_GameControllerSetLED(controller, channel(red), channel(green), channel(blue));
        }
    }

    // The device index of an attached joystick; -1 when it is not attached.
    static int findDeviceIndex(SDL_JoystickID id)
    {
        // A negative id marks a detached entry, so no search is made.
        if (id < 0)
        {
            return -1;
        }
        // Device indices shift as devices come and go, so the index is searched for by instance id
        // on every call.
        const int count = SDL_NumJoysticks();
        for (int index = 0; index < count; ++index)
        {
            if (SDL_JoystickGetDeviceInstanceID(index) == id)
            {
                return index;
            }
        }
        return -1;
    }

    SDL_JoystickID entryId(uint32_t entry)
    {
        // Refreshes first so a device replugged since the last call has its id again; an entry
        // index past the list reads as detached.
        refreshJoysticks();
        return entry < m_joysticks.size() ? m_joysticks[entry].m_id : -1;
    }

private:
    // Border thicknesses around the client area as SDL reports them; all zero when unknown.
    struct Borders
    {
        int m_top = 0;
        int m_left = 0;
        int m_bottom = 0;
        int m_right = 0;
    };

    static Borders getBorders()
    {
        Borders borders;
        // SDL_GetWindowBordersSize returns 0 on success; on failure, or with no window, fresh
        // zeros are returned even if SDL filled some fields.
        if (s_window == nullptr ||
            SDL_GetWindowBordersSize(s_window, &borders.m_top, &borders.m_left, &borders.m_bottom,
                                     &borders.m_right) != 0)
        {
            return Borders();
        }
        return borders;
    }

    int32_t findEntry(const PInputGuid& instanceGuid) const
    {
        // A linear search over joystick entries only, so the mouse and keyboard GUIDs give -1.
        for (size_t index = 0; index < m_joysticks.size(); ++index)
        {
            if (m_joysticks[index].m_instance.m_instanceGuid == instanceGuid)
            {
                return int32_t(index);
            }
        }
        return -1;
    }

    // Forgets joysticks that went, gives returning ones their identity back
    // and names new ones.
    void refreshJoysticks()
    {
        for (PJoystickEntry& entry : m_joysticks)
        {
            // First pass: an entry whose id SDL no longer lists becomes detached but keeps its
            // place.
            if (findDeviceIndex(entry.m_id) < 0)
            {
                entry.m_id = -1;
            }
        }
        const int count = SDL_NumJoysticks();
        for (int index = 0; index < count; ++index)
        {
            const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
            const auto known = std::find_if(m_joysticks.begin(), m_joysticks.end(),
                                            [id](const PJoystickEntry& e) { return e.m_id == id; });
            // An id already held by an entry needs nothing more.
            if (known != m_joysticks.end())
            {
                continue;
            }
            const SDL_JoystickGUID product = SDL_JoystickGetDeviceGUID(index);
            // A detached entry of the same product takes the device back and keeps its instance
            // GUID; with two such entries the earlier one wins.
            const auto returning = std::find_if(
                m_joysticks.begin(), m_joysticks.end(),
                [&product](const PJoystickEntry& e) {
                    return e.m_id < 0 && std::memcmp(&e.m_product, &product, sizeof(product)) == 0;
                });
            if (returning != m_joysticks.end())
            {
                returning->m_id = id;
                continue;
            }
            PJoystickEntry entry = {};
            // Instance GUIDs number the entries from 1 in the order they were first seen, so they
            // stay unique until releaseInput clears the list.
            entry.m_instance.m_instanceGuid = {
                uint32_t(m_joysticks.size() + 1), 0x4A4F, 0, {'P', 'L', 'I', 'N', 'T', 'H', 0, 3}};
            // Product id in the high half, vendor in the low: product 0x0002 and vendor 0x0001
            // give 0x00020001.
            entry.m_instance.m_productGuid.m_data1 =
                (uint32_t(SDL_JoystickGetDeviceProduct(index)) << 16) |
                SDL_JoystickGetDeviceVendor(index);
            // The last eight bytes of SDL's GUID fill the product GUID's tail.
            std::memcpy(entry.m_instance.m_productGuid.m_data4, product.data + 8, 8);
            entry.m_instance.m_deviceClass = DeviceClass(SDL_JoystickGetDeviceType(index));
            entry.m_product = product;
            entry.m_id = id;
            m_joysticks.push_back(entry);
        }
    }

    // Maps SDL's joystick type onto the device class reported to the caller; throttles count as
    // flight devices and every unlisted type as a plain joystick.
    static PInputDeviceClass DeviceClass(SDL_JoystickType type)
    {
        switch (type)
        {
            case SDL_JOYSTICK_TYPE_GAMECONTROLLER:
                return PInputDeviceClass::Gamepad;
            case SDL_JOYSTICK_TYPE_WHEEL:
                return PInputDeviceClass::Driving;
            case SDL_JOYSTICK_TYPE_FLIGHT_STICK:
            case SDL_JOYSTICK_TYPE_THROTTLE:
                return PInputDeviceClass::Flight;
            default:
                return PInputDeviceClass::Joystick;
        }
    }

    // The controller that answers a user index: a slot keeps its controller
    // while it stays attached, and a free slot takes the first game controller
    // that no slot holds, as XInput hands out its user indices.
    SDL_GameController* slotController(uint32_t userIndex)
    {
        // Only four user indices exist; higher ones never get a controller.
        if (userIndex >= kXInputSlotCount)
        {
            return nullptr;
        }
        PPadSlot& slot = m_slots[userIndex];
        // A controller that went away is closed so the slot can take another.
        if (slot.m_controller != nullptr &&
            SDL_GameControllerGetAttached(slot.m_controller) != SDL_TRUE)
        {
            SDL_GameControllerClose(slot.m_controller);
            slot.m_controller = nullptr;
        }
        if (slot.m_controller != nullptr)
        {
            return slot.m_controller;
        }
        // A free slot takes the first game controller, by device index, that no slot holds.
        const int count = SDL_NumJoysticks();
        for (int index = 0; index < count; ++index)
        {
            if (SDL_IsGameController(index) != SDL_TRUE || isInSlot(index))
            {
                continue;
            }
            slot.m_controller = SDL_GameControllerOpen(index);
            // If opening fails the search stops and the slot stays empty until the next call.
            slot.m_fresh = slot.m_controller != nullptr;
            break;
        }
        return slot.m_controller;
    }

    // Compares by joystick instance id, since open controllers do not record their device index.
    bool isInSlot(int deviceIndex) const
    {
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
        return std::any_of(std::begin(m_slots), std::end(m_slots),
                           [id](const PPadSlot& slot)
                           {
                               return slot.m_controller != nullptr &&
                                      SDL_JoystickInstanceID(
                                          SDL_GameControllerGetJoystick(slot.m_controller)) == id;
                           });
    }

    // Entries are only appended, so an index given to a PSdlJoystick keeps naming the same entry
    // until releaseInput.
    std::vector<PJoystickEntry> m_joysticks;
    // Indexed by user index.
    PPadSlot m_slots[kXInputSlotCount];
};

// Reuses the handle while it is attached; otherwise drops it and looks the entry up again, which
// refreshes the list, so a returning device of the same product is reopened under the same entry.
bool PSdlJoystick::open()
{
    if (m_joystick != nullptr && SDL_JoystickGetAttached(m_joystick) == SDL_TRUE)
    {
        return true;
    }
    close();
    const int deviceIndex = PSdlPlatform::findDeviceIndex(m_platform.entryId(m_entry));
    // A detached entry gives -1 and leaves the handle null, so open fails.
    if (deviceIndex >= 0)
    {
        m_joystick = SDL_JoystickOpen(deviceIndex);
    }
    return m_joystick != nullptr;
}

// Needs a handle from acquire or poll; without one, or with the wrong size, nothing is written.
PInputResult PSdlJoystick::getDeviceState(void* state, uint32_t size)
{
    if (size != sizeof(PInputJoystickState) || m_joystick == nullptr)
    {
        return kInputErrorNotImplemented;
    }
    const auto axis = [this](int index)
    {
        // Axes the joystick lacks read 0, so a two-axis stick leaves Z and the rotations at 0.
        return index < SDL_JoystickNumAxes(m_joystick)
                   ? ScaleAxis(SDL_JoystickGetAxis(m_joystick, index), m_range)
                   : 0;
    };
    PInputJoystickState joystick = {};
    // The order common two-stick pads report in: the right stick on Z and Rz.
    joystick.m_x = axis(0);
    joystick.m_y = axis(1);
    joystick.m_z = axis(2);
    joystick.m_rz = axis(3);
    joystick.m_rx = axis(4);
    joystick.m_ry = axis(5);
    // Buttons past the state's capacity are dropped; absent ones stay 0.
    const int buttons = std::min<int>(SDL_JoystickNumButtons(m_joystick), kPadButtonCount);
    for (int button = 0; button < buttons; ++button)
    {
        joystick.m_buttons[button] = SDL_JoystickGetButton(m_joystick, button) != 0 ? 0x80 : 0;
    }
    std::memcpy(state, &joystick, sizeof(joystick));
    return kInputOk;
}

PSdlPlatform& GetSdlPlatform()
{
    // Built on first use and kept until exit.
    static PSdlPlatform s_platform;
    return s_platform;
}

// Set by SetInputPlatform to replace the SDL platform; null means the SDL platform is used.
PInputPlatform* s_platform = nullptr;

}  // namespace

PInputPlatform& GetInputPlatform()
{
    return s_platform != nullptr ? *s_platform : GetSdlPlatform();
}

void SetInputPlatform(PInputPlatform* platform)
{
    // Passing null returns to the SDL platform.
    s_platform = platform;
}

void SetInputWindow(SDL_Window* window)
{
    // Not owned; passing null turns off focus gating and makes the window geometry queries fail.
    s_window = window;
}

}  // namespace Plinth::PFramework
