/*
 * Checks the static key tables behind the keyboard and the mapper. GetKeyScanCodes, indexed by key
 * id minus kFirstKeyId, gives the scan code read for each key, and CharacterToKeyId turns a
 * character into a key id. Both tests call RegisterInputSemantics first so named key semantics can
 * be looked up, then compare the tables against those names.
 */
#include <gtest/gtest.h>

#include <set>

#include "framework/PlinthInputKeys.h"
#include "framework/PlinthInputSemantics.h"

using namespace Plinth;
using namespace Plinth::PFramework;

namespace
{

// Returns the named key's id, or -1 when no key semantic has that name.
int32_t KeyId(const char* name)
{
    const PInputKeySemantic* key = PNamedSemantic<PInputKeySemantic>::FindObject(name);
    return key != nullptr ? key->getValue() : -1;
}

uint8_t ScanCodeOf(const char* name)
{
    // The table is indexed from the first key id, so Key_A (id 27 in the other input tests) reads
    // entry 27 - kFirstKeyId.
    return uint8_t(GetKeyScanCodes()[uint32_t(KeyId(name) - kFirstKeyId)]);
}

}  // namespace

TEST(PInputKeys, ScanCodesFollowTheKeyIds)
{
    // Registers the named semantics so FindObject can resolve the names below.
    RegisterInputSemantics();
    struct Case
    {
        const char* name;
        uint8_t scanCode;
    };
    // clang-format off
    const Case cases[] = {
        {"Key_A", 0x1E}, {"Key_Q", 0x10}, {"Key_Z", 0x2C}, {"Key_1", 0x02}, {"Key_0", 0x0B},
        {"Key_Escape", 0x01}, {"Key_F1", 0x3B}, {"Key_F10", 0x44}, {"Key_F11", 0x57},
        {"Key_F12", 0x58}, {"Key_Enter", 0x1C}, {"Key_Backspace", 0x0E}, {"Key_Tab", 0x0F},
        {"Key_Space", 0x39}, {"Key_Apostrophe", 0x28}, {"Key_Slash", 0x35}, {"Key_Left", 0xCB},
        {"Key_Right", 0xCD}, {"Key_Up", 0xC8}, {"Key_Down", 0xD0}, {"Key_PageUp", 0xC9},
        {"Key_PageDown", 0xD1}, {"Key_Delete", 0xD3}, {"Key_Numpad_1", 0x4F},
        {"Key_Numpad_0", 0x52}, {"Key_Numpad_Slash", 0xB5}, {"Key_Numpad_Asterisk", 0x37},
        {"Key_Numpad_Enter", 0x9C}, {"Key_Numpad_Period", 0x53}, {"Key_Left_Control", 0x1D},
        {"Key_Left_Alt", 0x38}, {"Key_Right_Control", 0x9D}, {"Key_Right_Shift", 0x36},
        {"Key_Right_Alt", 0xB8}, {"Key_AccentGrave", 0x29},
    };
    // clang-format on
    for (const Case& c : cases)
    {
        EXPECT_EQ(ScanCodeOf(c.name), c.scanCode) << c.name;
    }

    // Every named key has a scan code of its own; the 160 entries past them
    // have none, so they never read as pressed.
    const auto& scanCodes = GetKeyScanCodes();
    // Collects the named keys' scan codes. A size equal to kNamedKeyCount proves no two named keys
    // share a code.
    std::set<uint8_t> distinct;
    for (uint32_t index = 0; index < kKeyStateCount; ++index)
    {
        const uint8_t scanCode = uint8_t(scanCodes[index]);
        // Entries below kNamedKeyCount belong to named keys; every remaining entry up to
        // kKeyStateCount must hold 0.
        if (index < kNamedKeyCount)
        {
            EXPECT_NE(scanCode, 0) << index;
            distinct.insert(scanCode);
        }
        else
        {
            EXPECT_EQ(scanCode, 0) << index;
        }
    }
    EXPECT_EQ(distinct.size(), kNamedKeyCount);
}

TEST(PInputKeys, CharactersGiveTheirKeys)
{
    RegisterInputSemantics();
    struct Case
    {
        uint32_t character;
        const char* key;  // null: no key
    };
    // clang-format off
    const Case cases[] = {
        {'a', "Key_A"}, {'A', "Key_A"}, {'z', "Key_Z"}, {'Z', "Key_Z"}, {'0', "Key_0"},
        {'1', "Key_1"}, {'9', "Key_9"}, {8, "Key_Backspace"}, {9, "Key_Tab"}, {13, "Key_Enter"},
        {27, "Key_Escape"}, {28, "Key_Right"}, {29, "Key_Left"}, {30, "Key_Up"},
        {31, "Key_Down"}, {' ', "Key_Space"}, {',', "Key_Comma"}, {'-', "Key_Minus"},
        {'.', "Key_Period"}, {'/', "Key_Slash"}, {';', "Key_Semicolon"}, {'=', "Key_Equals"},
        {'[', "Key_LeftBracket"}, {'\\', "Key_Backslash"}, {']', "Key_RightBracket"},
        // Only the low 7 bits count: 200 is 'H', 128 + 'a' is 'a'.
        {200, "Key_H"}, {128 + 'a', "Key_A"}, {0xFFFFFF80u + ';', "Key_Semicolon"},
        {'\'', nullptr}, {'`', nullptr}, {0, nullptr}, {10, nullptr}, {127, nullptr},
        {'+', nullptr}, {'_', nullptr}, {'~', nullptr}, {128, nullptr},
    };
    // clang-format on
    for (const Case& c : cases)
    {
        // A character with no key gives id 0, not -1.
        EXPECT_EQ(CharacterToKeyId(c.character), c.key != nullptr ? KeyId(c.key) : 0)
            << c.character;
    }
    // 200 keeps its low 7 bits, 72, which is 'H', and Key_H is id 27 + 7 = 34.
    EXPECT_EQ(CharacterToKeyId(200), 34);

    // 80 characters have keys, and searched from 0 upward each letter key is
    // met first at its upper-case letter.
    uint32_t withKeys = 0;
    std::set<int32_t> seen;
    // Only 0 to 127 are walked, since higher characters fold onto these through their low 7 bits.
    for (uint32_t character = 0; character < 128; ++character)
    {
        const int32_t key = CharacterToKeyId(character);
        if (key == 0)
        {
            continue;
        }
        ++withKeys;
        // Letter keys are ids 27 to 52. In this upward walk, each must first be met at its
        // upper-case letter, which comes before the lower case.
        if (key >= 27 && key <= 52 && seen.insert(key).second)
        {
            EXPECT_EQ(character, uint32_t('A' + (key - 27)));
        }
    }
    EXPECT_EQ(withKeys, 80u);
}
