// The named keys in id order, each with the scan code the keyboard reads it
// by. Shared by the key registry and the keyboard tables.
#pragma once

#include <iterator>
#include <string_view>

#include "framework/PlinthInputKeys.h"

namespace Plinth::PFramework::PInputKeyTable
{

// One row of the key table: a key's registered name and its scan code. The row's position fixes
// the key id, so inserting or reordering rows renumbers every key after that point. The
// static_assert below checks only the row count against kNamedKeyCount, not the order.
struct PKeyRow
{
    // Points at a string literal, so rows need no ownership handling. KeyId compares it by content
    // with case, so "key_a" would not match "Key_A".
    const char* name;
    // Copied into the array that GetKeyScanCodes returns, at the same index as the row. That array
    // is therefore also indexed by key id minus kFirstKeyId.
    PKeyScanCode scanCode;
};

// Indexed by key id minus 27.
// clang-format off
inline constexpr PKeyRow kKeys[] = {
    {"Key_A", PKeyScanCode::A},                         // 27
    {"Key_B", PKeyScanCode::B},                         // 28
    {"Key_C", PKeyScanCode::C},                         // 29
    {"Key_D", PKeyScanCode::D},                         // 30
    {"Key_E", PKeyScanCode::E},                         // 31
    {"Key_F", PKeyScanCode::F},                         // 32
    {"Key_G", PKeyScanCode::G},                         // 33
    {"Key_H", PKeyScanCode::H},                         // 34
    {"Key_I", PKeyScanCode::I},                         // 35
    {"Key_J", PKeyScanCode::J},                         // 36
    {"Key_K", PKeyScanCode::K},                         // 37
    {"Key_L", PKeyScanCode::L},                         // 38
    {"Key_M", PKeyScanCode::M},                         // 39
    {"Key_N", PKeyScanCode::N},                         // 40
    {"Key_O", PKeyScanCode::O},                         // 41
    {"Key_P", PKeyScanCode::P},                         // 42
    {"Key_Q", PKeyScanCode::Q},                         // 43
    {"Key_R", PKeyScanCode::R},                         // 44
    {"Key_S", PKeyScanCode::S},                         // 45
    {"Key_T", PKeyScanCode::T},                         // 46
    {"Key_U", PKeyScanCode::U},                         // 47
    {"Key_V", PKeyScanCode::V},                         // 48
    {"Key_W", PKeyScanCode::W},                         // 49
    {"Key_X", PKeyScanCode::X},                         // 50
    {"Key_Y", PKeyScanCode::Y},                         // 51
    {"Key_Z", PKeyScanCode::Z},                         // 52
    {"Key_1", PKeyScanCode::Digit1},                    // 53
    {"Key_2", PKeyScanCode::Digit2},                    // 54
    {"Key_3", PKeyScanCode::Digit3},                    // 55
    {"Key_4", PKeyScanCode::Digit4},                    // 56
    {"Key_5", PKeyScanCode::Digit5},                    // 57
    {"Key_6", PKeyScanCode::Digit6},                    // 58
    {"Key_7", PKeyScanCode::Digit7},                    // 59
    {"Key_8", PKeyScanCode::Digit8},                    // 60
    {"Key_9", PKeyScanCode::Digit9},                    // 61
    {"Key_0", PKeyScanCode::Digit0},                    // 62
    {"Key_Escape", PKeyScanCode::Escape},               // 63
    {"Key_F1", PKeyScanCode::F1},                       // 64
    {"Key_F2", PKeyScanCode::F2},                       // 65
    {"Key_F3", PKeyScanCode::F3},                       // 66
    {"Key_F4", PKeyScanCode::F4},                       // 67
    {"Key_F5", PKeyScanCode::F5},                       // 68
    {"Key_F6", PKeyScanCode::F6},                       // 69
    {"Key_F7", PKeyScanCode::F7},                       // 70
    {"Key_F8", PKeyScanCode::F8},                       // 71
    {"Key_F9", PKeyScanCode::F9},                       // 72
    {"Key_F10", PKeyScanCode::F10},                     // 73
    {"Key_F11", PKeyScanCode::F11},                     // 74
    {"Key_F12", PKeyScanCode::F12},                     // 75
    {"Key_Enter", PKeyScanCode::Enter},                 // 76
    {"Key_Backspace", PKeyScanCode::Backspace},         // 77
    {"Key_Tab", PKeyScanCode::Tab},                     // 78
    {"Key_Space", PKeyScanCode::Space},                 // 79
    {"Key_Minus", PKeyScanCode::Minus},                 // 80
    {"Key_Equals", PKeyScanCode::Equals},               // 81
    {"Key_LeftBracket", PKeyScanCode::LeftBracket},     // 82
    {"Key_RightBracket", PKeyScanCode::RightBracket},   // 83
    {"Key_Backslash", PKeyScanCode::Backslash},         // 84
    {"Key_Semicolon", PKeyScanCode::Semicolon},         // 85
    {"Key_Apostrophe", PKeyScanCode::Apostrophe},       // 86
    {"Key_Comma", PKeyScanCode::Comma},                 // 87
    {"Key_Period", PKeyScanCode::Period},               // 88
    {"Key_Slash", PKeyScanCode::Slash},                 // 89
    {"Key_Left", PKeyScanCode::Left},                   // 90
    {"Key_Right", PKeyScanCode::Right},                 // 91
    {"Key_Up", PKeyScanCode::Up},                       // 92
    {"Key_Down", PKeyScanCode::Down},                   // 93
    {"Key_Home", PKeyScanCode::Home},                   // 94
    {"Key_End", PKeyScanCode::End},                     // 95
    {"Key_PageUp", PKeyScanCode::PageUp},               // 96
    {"Key_PageDown", PKeyScanCode::PageDown},           // 97
    {"Key_Insert", PKeyScanCode::Insert},               // 98
    {"Key_Delete", PKeyScanCode::Delete},               // 99
    {"Key_Numpad_1", PKeyScanCode::Numpad1},            // 100
    {"Key_Numpad_2", PKeyScanCode::Numpad2},            // 101
    {"Key_Numpad_3", PKeyScanCode::Numpad3},            // 102
    {"Key_Numpad_4", PKeyScanCode::Numpad4},            // 103
    {"Key_Numpad_5", PKeyScanCode::Numpad5},            // 104
    {"Key_Numpad_6", PKeyScanCode::Numpad6},            // 105
    {"Key_Numpad_7", PKeyScanCode::Numpad7},            // 106
    {"Key_Numpad_8", PKeyScanCode::Numpad8},            // 107
    {"Key_Numpad_9", PKeyScanCode::Numpad9},            // 108
    {"Key_Numpad_0", PKeyScanCode::Numpad0},            // 109
    {"Key_Numpad_Slash", PKeyScanCode::NumpadSlash},    // 110
    {"Key_Numpad_Asterisk", PKeyScanCode::NumpadAsterisk},// 111
    {"Key_Numpad_Minus", PKeyScanCode::NumpadMinus},    // 112
    {"Key_Numpad_Plus", PKeyScanCode::NumpadPlus},      // 113
    {"Key_Numpad_Enter", PKeyScanCode::NumpadEnter},    // 114
    {"Key_Numpad_Period", PKeyScanCode::NumpadPeriod},  // 115
    {"Key_Left_Control", PKeyScanCode::LeftControl},    // 116
    {"Key_Left_Shift", PKeyScanCode::LeftShift},        // 117
    {"Key_Left_Alt", PKeyScanCode::LeftAlt},            // 118
    {"Key_Right_Control", PKeyScanCode::RightControl},  // 119
    {"Key_Right_Shift", PKeyScanCode::RightShift},      // 120
    {"Key_Right_Alt", PKeyScanCode::RightAlt},          // 121
    {"Key_AccentGrave", PKeyScanCode::AccentGrave},     // 122
};
// clang-format on
static_assert(std::size(kKeys) == kNamedKeyCount);

// The id of the named key; a name that is not in the table fails to compile
// where it is evaluated at compile time.
consteval int32_t KeyId(std::string_view name)
{
    // A linear scan over the rows. It costs nothing at run time because consteval forces every
    // call to be evaluated during compilation. The bound kNamedKeyCount is tied to the table
    // length by the static_assert above.
    for (uint32_t index = 0; index < kNamedKeyCount; ++index)
    {
        // The const char* converts to a string_view, so this compares characters rather than
        // pointers. The first row with an equal name wins.
        if (name == kKeys[index].name)
        {
            // The row index is offset by the first key id: "Key_C" is row 2, so this returns
            // kFirstKeyId + 2, the 29 shown beside that row.
            return kFirstKeyId + int32_t(index);
        }
    }
    // A throw cannot be reached in constant evaluation. A misspelt name such as
    // KeyId("Key_Enterr") therefore stops the build at the call site instead of producing an id.
    throw "no key of that name";
}

}  // namespace Plinth::PFramework::PInputKeyTable
