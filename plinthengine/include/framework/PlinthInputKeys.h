// The fixed tables that tie key ids to the outside world: the keyboard scan
// code read for each key and the key of each 7-bit character.
#pragma once

#include <array>
#include <cstdint>

namespace Plinth::PFramework
{

// Key ids: 0 is "Empty"; the keyboard keeps one state entry per id from 27 to
// 282, of which 27 to 122 are named keys.
constexpr int32_t kFirstKeyId = 27;
constexpr int32_t kLastNamedKeyId = 122;
constexpr uint32_t kNamedKeyCount = kLastNamedKeyId - kFirstKeyId + 1;
constexpr uint32_t kKeyStateCount = 256;

// The keyboard scan codes that the named keys are read by (PC set 1, with
// 0x80 added for the extended keys), as the keyboard state array indexes
// them.
enum class PKeyScanCode : uint8_t
{
    None = 0x00,
    Escape = 0x01,
    Digit1 = 0x02,
    Digit2 = 0x03,
    Digit3 = 0x04,
    Digit4 = 0x05,
    Digit5 = 0x06,
    Digit6 = 0x07,
    Digit7 = 0x08,
    Digit8 = 0x09,
    Digit9 = 0x0A,
    Digit0 = 0x0B,
    Minus = 0x0C,
    Equals = 0x0D,
    Backspace = 0x0E,
    Tab = 0x0F,
    Q = 0x10,
    W = 0x11,
    E = 0x12,
    R = 0x13,
    T = 0x14,
    Y = 0x15,
    U = 0x16,
    I = 0x17,
    O = 0x18,
    P = 0x19,
    LeftBracket = 0x1A,
    RightBracket = 0x1B,
    Enter = 0x1C,
    LeftControl = 0x1D,
    A = 0x1E,
    S = 0x1F,
    D = 0x20,
    F = 0x21,
    G = 0x22,
    H = 0x23,
    J = 0x24,
    K = 0x25,
    L = 0x26,
    Semicolon = 0x27,
    Apostrophe = 0x28,
    AccentGrave = 0x29,
    LeftShift = 0x2A,
    Backslash = 0x2B,
    Z = 0x2C,
    X = 0x2D,
    C = 0x2E,
    V = 0x2F,
    B = 0x30,
    N = 0x31,
    M = 0x32,
    Comma = 0x33,
    Period = 0x34,
    Slash = 0x35,
    RightShift = 0x36,
    NumpadAsterisk = 0x37,
    LeftAlt = 0x38,
    Space = 0x39,
    F1 = 0x3B,
    F2 = 0x3C,
    F3 = 0x3D,
    F4 = 0x3E,
    F5 = 0x3F,
    F6 = 0x40,
    F7 = 0x41,
    F8 = 0x42,
    F9 = 0x43,
    F10 = 0x44,
    Numpad7 = 0x47,
    Numpad8 = 0x48,
    Numpad9 = 0x49,
    NumpadMinus = 0x4A,
    Numpad4 = 0x4B,
    Numpad5 = 0x4C,
    Numpad6 = 0x4D,
    NumpadPlus = 0x4E,
    Numpad1 = 0x4F,
    Numpad2 = 0x50,
    Numpad3 = 0x51,
    Numpad0 = 0x52,
    NumpadPeriod = 0x53,
    F11 = 0x57,
    F12 = 0x58,
    NumpadEnter = 0x9C,
    RightControl = 0x9D,
    NumpadSlash = 0xB5,
    RightAlt = 0xB8,
    Home = 0xC7,
    Up = 0xC8,
    PageUp = 0xC9,
    Left = 0xCB,
    Right = 0xCD,
    End = 0xCF,
    Down = 0xD0,
    PageDown = 0xD1,
    Insert = 0xD2,
    Delete = 0xD3,
};

// The scan code of each keyboard state entry (key id minus 27); None for the
// entries without a named key, which so never read as pressed.
const std::array<PKeyScanCode, kKeyStateCount>& GetKeyScanCodes();

// The key id of the character's low 7 bits; 0 when the character has no key.
// Letters of either case give their letter key.
int32_t CharacterToKeyId(uint32_t character);

}  // namespace Plinth::PFramework
