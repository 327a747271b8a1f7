#include "src/flash/flash_key_mapping.h"

#include "framework/PlinthInputKeys.h"

namespace
{

// Flash key code, engine key id, character code (filled at start-up).
// clang-format off
FlashKeyMapping g_keyMappings[] = {
    { 65,  27, 0},  //  0 Key_A
    { 66,  28, 0},  //  1 Key_B
    { 67,  29, 0},  //  2 Key_C
    { 68,  30, 0},  //  3 Key_D
    { 69,  31, 0},  //  4 Key_E
    { 70,  32, 0},  //  5 Key_F
    { 71,  33, 0},  //  6 Key_G
    { 72,  34, 0},  //  7 Key_H
    { 73,  35, 0},  //  8 Key_I
    { 74,  36, 0},  //  9 Key_J
    { 75,  37, 0},  // 10 Key_K
    { 76,  38, 0},  // 11 Key_L
    { 77,  39, 0},  // 12 Key_M
    { 78,  40, 0},  // 13 Key_N
    { 79,  41, 0},  // 14 Key_O
    { 80,  42, 0},  // 15 Key_P
    { 81,  43, 0},  // 16 Key_Q
    { 82,  44, 0},  // 17 Key_R
    { 83,  45, 0},  // 18 Key_S
    { 84,  46, 0},  // 19 Key_T
    { 85,  47, 0},  // 20 Key_U
    { 86,  48, 0},  // 21 Key_V
    { 87,  49, 0},  // 22 Key_W
    { 88,  50, 0},  // 23 Key_X
    { 89,  51, 0},  // 24 Key_Y
    { 90,  52, 0},  // 25 Key_Z
    { 48,  62, 0},  // 26 Key_0
    { 49,  53, 0},  // 27 Key_1
    { 50,  54, 0},  // 28 Key_2
    { 51,  55, 0},  // 29 Key_3
    { 52,  56, 0},  // 30 Key_4
    { 53,  57, 0},  // 31 Key_5
    { 54,  58, 0},  // 32 Key_6
    { 55,  59, 0},  // 33 Key_7
    { 56,  60, 0},  // 34 Key_8
    { 57,  61, 0},  // 35 Key_9
    { 96, 109, 0},  // 36 Key_Numpad_0
    { 97, 100, 0},  // 37 Key_Numpad_1
    { 98, 101, 0},  // 38 Key_Numpad_2
    { 99, 102, 0},  // 39 Key_Numpad_3
    {100, 103, 0},  // 40 Key_Numpad_4
    {101, 104, 0},  // 41 Key_Numpad_5
    {102, 105, 0},  // 42 Key_Numpad_6
    {103, 106, 0},  // 43 Key_Numpad_7
    {104, 107, 0},  // 44 Key_Numpad_8
    {105, 108, 0},  // 45 Key_Numpad_9
    {106, 111, 0},  // 46 Key_Numpad_Asterisk
    {107, 113, 0},  // 47 Key_Numpad_Plus
    {108, 114, 0},  // 48 Key_Numpad_Enter
    {109, 112, 0},  // 49 Key_Numpad_Minus
    {110, 115, 0},  // 50 Key_Numpad_Period
    {111, 110, 0},  // 51 Key_Numpad_Slash
    {112,  64, 0},  // 52 Key_F1
    {113,  65, 0},  // 53 Key_F2
    {114,  66, 0},  // 54 Key_F3
    {115,  67, 0},  // 55 Key_F4
    {116,  68, 0},  // 56 Key_F5
    {117,  69, 0},  // 57 Key_F6
    {118,  70, 0},  // 58 Key_F7
    {119,  71, 0},  // 59 Key_F8
    {120,  72, 0},  // 60 Key_F9
    {121,  73, 0},  // 61 Key_F10
    {122,  74, 0},  // 62 Key_F11
    {123,  75, 0},  // 63 Key_F12
    {  8,  77, 0},  // 64 Key_Backspace
    {  9,  78, 0},  // 65 Key_Tab
    { 13,  76, 0},  // 66 Key_Enter
    { 16, 117, 0},  // 67 Key_Left_Shift
    { 16, 120, 0},  // 68 Key_Right_Shift
    { 17, 116, 0},  // 69 Key_Left_Control
    { 17, 119, 0},  // 70 Key_Right_Control
    { 18, 118, 0},  // 71 Key_Left_Alt
    { 18, 121, 0},  // 72 Key_Right_Alt
    { 27,  63, 0},  // 73 Key_Escape
    { 32,  79, 0},  // 74 Key_Space
    { 33,  96, 0},  // 75 Key_PageUp
    { 34,  97, 0},  // 76 Key_PageDown
    { 35,  95, 0},  // 77 Key_End
    { 36,  94, 0},  // 78 Key_Home
    { 37,  90, 0},  // 79 Key_Left
    { 38,  92, 0},  // 80 Key_Up
    { 39,  91, 0},  // 81 Key_Right
    { 40,  93, 0},  // 82 Key_Down
    { 45,  98, 0},  // 83 Key_Insert
    { 46,  99, 0},  // 84 Key_Delete
    {186,  85, 0},  // 85 Key_Semicolon
    {187,  81, 0},  // 86 Key_Equals
    {188,  87, 0},  // 87 Key_Comma
    {189,  80, 0},  // 88 Key_Minus
    {190,  88, 0},  // 89 Key_Period
    {191,  89, 0},  // 90 Key_Slash
    {192, 122, 0},  // 91 Key_AccentGrave
    {219,  82, 0},  // 92 Key_LeftBracket
    {220,  84, 0},  // 93 Key_Backslash
    {221,  83, 0},  // 94 Key_RightBracket
    {222,  86, 0},  // 95 Key_Apostrophe
};
// clang-format on
static_assert(sizeof(g_keyMappings) / sizeof(g_keyMappings[0]) == kFlashKeyMappingCount);

}  // namespace

FlashKeyMapping* flashKeyMappings()
{
    return g_keyMappings;
}

int32_t lowestCharacterForKey(int32_t keyId)
{
    for (uint32_t character = 0; character < 128; ++character)
    {
        if (Plinth::PFramework::CharacterToKeyId(character) == keyId)
        {
            return int32_t(character);
        }
    }
    return 0;
}
