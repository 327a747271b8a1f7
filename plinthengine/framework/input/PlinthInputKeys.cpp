/*
 * Builds two compile-time lookup tables from the shared key table and exposes them through two
 * accessors. One maps a key id to a scan code; it is filled by copying each row's scan code into
 * the array slot at that row's index. The other maps an ASCII character to the id of the key that
 * types it. Each of its entries is found by name through KeyId, so a misspelt name fails the
 * build. Neither table changes after compilation, so the accessors need no setup call.
 */
#include "framework/PlinthInputKeys.h"

#include "PlinthInputKeyTable.h"

namespace Plinth::PFramework
{

namespace
{

using PInputKeyTable::KeyId;
using PInputKeyTable::kKeys;

// Also the mask in CharacterToKeyId. The masking keeps indexes inside the table only because 128
// is a power of two. The static_assert after the table holds the table to this size.
constexpr uint32_t kCharacterCount = 128;

// Indexed by character; 0 for characters without a key.
// clang-format off
constexpr int32_t kCharacterKeys[] = {
    0,                          // 0
    0,                          // 1
    0,                          // 2
    0,                          // 3
    0,                          // 4
    0,                          // 5
    0,                          // 6
    0,                          // 7
    KeyId("Key_Backspace"),     // 8
    KeyId("Key_Tab"),           // 9
    0,                          // 10
    0,                          // 11
    0,                          // 12
    KeyId("Key_Enter"),         // 13
    0,                          // 14
    0,                          // 15
    0,                          // 16
    0,                          // 17
    0,                          // 18
    0,                          // 19
    0,                          // 20
    0,                          // 21
    0,                          // 22
    0,                          // 23
    0,                          // 24
    0,                          // 25
    0,                          // 26
    KeyId("Key_Escape"),        // 27
    KeyId("Key_Right"),         // 28
    KeyId("Key_Left"),          // 29
    KeyId("Key_Up"),            // 30
    KeyId("Key_Down"),          // 31
    KeyId("Key_Space"),         // 32 ' '
    0,                          // 33 '!'
    0,                          // 34 '"'
    0,                          // 35 '#'
    0,                          // 36 '$'
    0,                          // 37 '%'
    0,                          // 38 '&'
    0,                          // 39 '\''
    0,                          // 40 '('
    0,                          // 41 ')'
    0,                          // 42 '*'
    0,                          // 43 '+'
    KeyId("Key_Comma"),         // 44 ','
    KeyId("Key_Minus"),         // 45 '-'
    KeyId("Key_Period"),        // 46 '.'
    KeyId("Key_Slash"),         // 47 '/'
    KeyId("Key_0"),             // 48 '0'
    KeyId("Key_1"),             // 49 '1'
    KeyId("Key_2"),             // 50 '2'
    KeyId("Key_3"),             // 51 '3'
    KeyId("Key_4"),             // 52 '4'
    KeyId("Key_5"),             // 53 '5'
    KeyId("Key_6"),             // 54 '6'
    KeyId("Key_7"),             // 55 '7'
    KeyId("Key_8"),             // 56 '8'
    KeyId("Key_9"),             // 57 '9'
    0,                          // 58 ':'
    KeyId("Key_Semicolon"),     // 59 ';'
    0,                          // 60 '<'
    KeyId("Key_Equals"),        // 61 '='
    0,                          // 62 '>'
    0,                          // 63 '?'
    0,                          // 64 '@'
    KeyId("Key_A"),             // 65 'A'
    KeyId("Key_B"),             // 66 'B'
    KeyId("Key_C"),             // 67 'C'
    KeyId("Key_D"),             // 68 'D'
    KeyId("Key_E"),             // 69 'E'
    KeyId("Key_F"),             // 70 'F'
    KeyId("Key_G"),             // 71 'G'
    KeyId("Key_H"),             // 72 'H'
    KeyId("Key_I"),             // 73 'I'
    KeyId("Key_J"),             // 74 'J'
    KeyId("Key_K"),             // 75 'K'
    KeyId("Key_L"),             // 76 'L'
    KeyId("Key_M"),             // 77 'M'
    KeyId("Key_N"),             // 78 'N'
    KeyId("Key_O"),             // 79 'O'
    KeyId("Key_P"),             // 80 'P'
    KeyId("Key_Q"),             // 81 'Q'
    KeyId("Key_R"),             // 82 'R'
    KeyId("Key_S"),             // 83 'S'
    KeyId("Key_T"),             // 84 'T'
    KeyId("Key_U"),             // 85 'U'
    KeyId("Key_V"),             // 86 'V'
    KeyId("Key_W"),             // 87 'W'
    KeyId("Key_X"),             // 88 'X'
    KeyId("Key_Y"),             // 89 'Y'
    KeyId("Key_Z"),             // 90 'Z'
    KeyId("Key_LeftBracket"),   // 91 '['
    KeyId("Key_Backslash"),     // 92 '\\'
    KeyId("Key_RightBracket"),  // 93 ']'
    0,                          // 94 '^'
    0,                          // 95 '_'
    0,                          // 96 '`'
    KeyId("Key_A"),             // 97 'a'
    KeyId("Key_B"),             // 98 'b'
    KeyId("Key_C"),             // 99 'c'
    KeyId("Key_D"),             // 100 'd'
    KeyId("Key_E"),             // 101 'e'
    KeyId("Key_F"),             // 102 'f'
    KeyId("Key_G"),             // 103 'g'
    KeyId("Key_H"),             // 104 'h'
    KeyId("Key_I"),             // 105 'i'
    KeyId("Key_J"),             // 106 'j'
    KeyId("Key_K"),             // 107 'k'
    KeyId("Key_L"),             // 108 'l'
    KeyId("Key_M"),             // 109 'm'
    KeyId("Key_N"),             // 110 'n'
    KeyId("Key_O"),             // 111 'o'
    KeyId("Key_P"),             // 112 'p'
    KeyId("Key_Q"),             // 113 'q'
    KeyId("Key_R"),             // 114 'r'
    KeyId("Key_S"),             // 115 's'
    KeyId("Key_T"),             // 116 't'
    KeyId("Key_U"),             // 117 'u'
    KeyId("Key_V"),             // 118 'v'
    KeyId("Key_W"),             // 119 'w'
    KeyId("Key_X"),             // 120 'x'
    KeyId("Key_Y"),             // 121 'y'
    KeyId("Key_Z"),             // 122 'z'
    0,                          // 123 '{'
    0,                          // 124 '|'
    0,                          // 125 '}'
    0,                          // 126 '~'
    0,                          // 127
};
// clang-format on
static_assert(std::size(kCharacterKeys) == kCharacterCount);

// Produces the key-id-to-scan-code array handed out by GetKeyScanCodes, indexed by key id minus
// kFirstKeyId like the table rows.
constexpr std::array<PKeyScanCode, kKeyStateCount> BuildScanCodes()
{
    // The braces value-initialise every slot. Any slot the loop below does not reach therefore
    // holds the zero scan code value, not indeterminate bytes.
    std::array<PKeyScanCode, kKeyStateCount> scanCodes{};
    // Row i of the key table lands in slot i: "Key_A" goes to slot 0, and "Key_Escape" (id 63)
    // goes to slot 36.
    for (uint32_t index = 0; index < kNamedKeyCount; ++index)
    {
        scanCodes[index] = kKeys[index].scanCode;
    }
    return scanCodes;
}

// Evaluated once at compile time, so the array has static storage and the reference returned below
// stays valid for the whole program.
constexpr std::array<PKeyScanCode, kKeyStateCount> kScanCodes = BuildScanCodes();

}  // namespace

// Returns a const reference to the single shared array, so callers can read it but cannot modify
// it through this reference.
const std::array<PKeyScanCode, kKeyStateCount>& GetKeyScanCodes()
{
    return kScanCodes;
}

// Gives the id of the key a character is typed with, or 0 when the table has no key for it. Upper
// and lower case letters share a key: 'a' and 'A' both give the id of "Key_A". The control codes
// 28 to 31 give the arrow keys.
int32_t CharacterToKeyId(uint32_t character)
{
    // Masking with 127 keeps every input inside the 128-entry table. 'z' (122) maps directly,
    // while 193 & 127 = 65 gives the same id as 'A'.
    return kCharacterKeys[character & (kCharacterCount - 1)];
}

}  // namespace Plinth::PFramework
