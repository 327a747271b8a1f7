/*
 * Builds and reads the native game input for four players and for a set of universal keyboard
 * actions. bindControls asks the movie for its keyboard and pad control configurations and clears
 * every action in the mapper. It then registers named actions for each player from the configured
 * button numbers, pad sources first and key sources after them, and keeps the first action
 * returned for each name. Each frame, update reads the move values and folds the live button bits
 * into ActionBits; commit then makes current the new baseline. flashKeyName maps Flash key codes
 * to engine key names for the key bindings.
 */
#include "src/flash/flash_player_input.h"

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "PlinthNamedSemantic.h"
#include "PlinthPrint.h"
#include "PlinthThreadRules.h"
#include "framework/PlinthInputMapper.h"
#include "framework/PlinthInputSemantics.h"
#include "framework/PlinthInputSource.h"

using namespace Plinth::PFramework;
using flash::getNumberMember;
using flash::Movie;
using Plinth::PNamedSemantic;

// Example: committed 01, current 01, now 10 gives changed 11, current 10, pressed 10 and released
// 01. If the next frame's now is 01 again, changed is 0 and current stays 10, so a tap shorter
// than one commit is still reported.
void ActionBits::update(uint32_t now)
{
    const uint32_t changed = committed ^ now;
    current = (current & ~changed) | (now & changed);
    pressed = current & ~committed;
    released = committed & ~current;
}

namespace
{

float actionValue(const PInputMapper& mapper, const PInputAction* action)
{
    // An unbound action, left null by bindControls, reads as 0.
    return action != nullptr ? mapper.getActionValue(action) : 0.0f;
}

// actions and bitOfAction are parallel arrays of count entries. Each value above 0.5 sets its bit,
// so a negative axis value never sets one.
uint32_t liveBits(const PInputMapper& mapper, PInputAction* const* actions,
                  const uint32_t* bitOfAction, uint32_t count)
{
    uint32_t now = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (actionValue(mapper, actions[i]) > 0.5f)
        {
            now |= bitOfAction[i];
        }
    }
    return now;
}

// The Flash key codes that name an engine key; every other code names none.
struct KeyName
{
    int32_t code;
    const char* name;
};
// clang-format off
constexpr KeyName kFlashKeys[] = {
    {8, "Key_Backspace"}, {9, "Key_Tab"}, {13, "Key_Enter"},
    {16, "Key_Left_Shift"}, {17, "Key_Left_Control"}, {18, "Key_Left_Alt"},
    {27, "Key_Escape"}, {32, "Key_Space"},
    {33, "Key_PageUp"}, {34, "Key_PageDown"}, {35, "Key_End"}, {36, "Key_Home"},
    {37, "Key_Left"}, {38, "Key_Up"}, {39, "Key_Right"}, {40, "Key_Down"},
    {45, "Key_Insert"}, {46, "Key_Delete"},
    {48, "Key_0"}, {49, "Key_1"}, {50, "Key_2"}, {51, "Key_3"}, {52, "Key_4"},
    {53, "Key_5"}, {54, "Key_6"}, {55, "Key_7"}, {56, "Key_8"}, {57, "Key_9"},
    {65, "Key_A"}, {66, "Key_B"}, {67, "Key_C"}, {68, "Key_D"}, {69, "Key_E"}, {70, "Key_F"},
    {71, "Key_G"}, {72, "Key_H"}, {73, "Key_I"}, {74, "Key_J"}, {75, "Key_K"}, {76, "Key_L"},
    {77, "Key_M"}, {78, "Key_N"}, {79, "Key_O"}, {80, "Key_P"}, {81, "Key_Q"}, {82, "Key_R"},
    {83, "Key_S"}, {84, "Key_T"}, {85, "Key_U"}, {86, "Key_V"}, {87, "Key_W"}, {88, "Key_X"},
    {89, "Key_Y"}, {90, "Key_Z"},
    {96, "Key_Numpad_0"}, {97, "Key_Numpad_1"}, {98, "Key_Numpad_2"}, {99, "Key_Numpad_3"},
    {100, "Key_Numpad_4"}, {101, "Key_Numpad_5"}, {102, "Key_Numpad_6"}, {103, "Key_Numpad_7"},
    {104, "Key_Numpad_8"}, {105, "Key_Numpad_9"},
    {106, "Key_Numpad_Asterisk"}, {107, "Key_Numpad_Plus"}, {108, "Key_Numpad_Enter"},
    {109, "Key_Numpad_Minus"}, {110, "Key_Numpad_Period"}, {111, "Key_Numpad_Slash"},
    {112, "Key_F1"}, {113, "Key_F2"}, {114, "Key_F3"}, {115, "Key_F4"}, {116, "Key_F5"},
    {117, "Key_F6"}, {118, "Key_F7"}, {119, "Key_F8"}, {120, "Key_F9"}, {121, "Key_F10"},
    {122, "Key_F11"}, {123, "Key_F12"},
    {160, "Key_Left_Shift"}, {161, "Key_Right_Shift"}, {162, "Key_Left_Control"},
    {163, "Key_Right_Control"}, {164, "Key_Left_Alt"}, {165, "Key_Right_Alt"},
    {186, "Key_Semicolon"}, {187, "Key_Equals"}, {188, "Key_Comma"}, {189, "Key_Minus"},
    {190, "Key_Period"}, {191, "Key_Slash"}, {192, "Key_AccentGrave"},
    {219, "Key_LeftBracket"}, {220, "Key_Backslash"}, {221, "Key_RightBracket"},
    {222, "Key_Apostrophe"},
};
// clang-format on

PInputKeySemantic* keyFor(int32_t code)
{
    const char* name = flashKeyName(code);
    // A code without a name, including the -1 that readActionButton gives for out-of-range
    // entries, looks up "Empty" instead of passing null to FindObject.
    return PNamedSemantic<PInputKeySemantic>::FindObject(name != nullptr ? name : "Empty");
}

// Pad button index 0 to 15; null for any other index.
PInputJoypadButtonSemantic* buttonFor(int32_t index)
{
    if (index < 0 || index > 15)
    {
        return nullptr;
    }
    char name[16];
    // The longest name, "Button_15", is 9 characters plus the terminator, which fits in 16 bytes.
    std::snprintf(name, sizeof name, "Button_%d", index);
    return PNamedSemantic<PInputJoypadButtonSemantic>::FindObject(name);
}

// Adds the source and keeps the action the first addition to a name returns.
void add(PInputMapper& mapper, const char* name, const PInputSource& source,
         PInputAction*& reference)
{
    // Adding to a name that already exists attaches another source to it. The reference is filled
    // only while it is still null, so the first non-null action returned is the one kept.
    PInputAction* action = mapper.addInput(name, &source);
    if (reference == nullptr)
    {
        reference = action;
    }
}

void addButton(PInputMapper& mapper, const char* name, PInputJoypadButtonSemantic* positive,
               PInputJoypadButtonSemantic* negative, uint32_t pad, PInputAction*& reference)
{
    if (positive != nullptr)
    {
        // The negative semantic may be null; the source then drives only the positive direction.
        add(mapper, name, PInputSourceJoypadButton(positive, negative, pad, false, 1.0f),
            reference);
    }
}

void addKey(PInputMapper& mapper, const char* name, PInputKeySemantic* positive,
            PInputKeySemantic* negative, PInputAction*& reference)
{
    if (positive != nullptr)
    {
        add(mapper, name, PInputSourceKey(positive, negative, 0, false, 1.0f), reference);
    }
}

FlashValue controlConfiguration(Movie& movie, int controlType)
{
    // Control type 0 is the keyboard and 1 the game pad, as the warning text shows. The movie's
    // function is invoked with that number as its one argument.
    const FlashValue argument(static_cast<double>(controlType));
    FlashValue configuration;
    movie.Invoke("com.orevault.Input.forControlType", &configuration, &argument, 1);
    FlashValue properties;
    configuration.GetMember("m_actionInputProperties", &properties);
    if (!properties.IsArray())
    {
        Plinth::Print(Plinth::PRINT_WARNING,
                      "PlayerInputState::bindControls: the %s configuration has no "
                      "m_actionInputProperties array; its controls bind nothing.\n",
                      controlType == 0 ? "keyboard" : "game-pad");
    }
    // The value is returned even when it is not an array, so a broken configuration warns but does
    // not stop the binding.
    return properties;
}

}  // namespace

const char* flashKeyName(int32_t keyCode)
{
    // A linear search that returns the first match, so codes 16 and 160 both give Key_Left_Shift,
    // and likewise for Control and Alt.
    for (const KeyName& key : kFlashKeys)
    {
        if (key.code == keyCode)
        {
            return key.name;
        }
    }
    return nullptr;
}

void PlayerInput::update(const PInputMapper& mapper)
{
    PLINTH_ASSERT_MAIN_THREAD();
    // These bits are read in action order starting at kCancel, so their order has to follow the
    // Action enum. The bit values themselves do not follow that order: for example, kUseItem
    // (action 4) sets bit 64.
    static constexpr uint32_t kBits[] = {kPlayerCancel,       kPlayerConfirmFly, kPlayerUseItem,
                                         kPlayerPreviousItem, kPlayerNextItem,   kPlayerMinimap,
                                         kPlayerPause};
    // Move values are the mapper's raw values, not thresholded like the buttons.
    moveX = actionValue(mapper, actions[kMoveX]);
    moveY = actionValue(mapper, actions[kMoveY]);
    bits.update(liveBits(mapper, actions + kCancel, kBits, std::size(kBits)));
}

void PlayerInput::commit()
{
    bits.commit();
    // Touch points are kept while a touch is active; otherwise the count is reset at the commit.
    if (touchActive == 0)
    {
        touchPointCount = 0;
    }
}

void PlayerInput::clear()
{
    // Only this player's pointers are dropped; the actions stay in the mapper.
    for (PInputAction*& action : actions)
    {
        action = nullptr;
    }
    bits.clear();
    touchPointCount = 0;
    touchActive = 0;
}

PlayerInputState& PlayerInputState::instance()
{
    // A function-local static, built on the first call and shared afterwards.
    static PlayerInputState state;
    return state;
}

int32_t PlayerInputState::readActionButton(const FlashValue& array, uint32_t index)
{
    FlashValue element;
    array.GetElement(index, &element);
    double button = 0.0;
    if (!getNumberMember(element, "m_button", &button))
    {
        return 0;
    }
    // Out of the 32-bit range names no key and no button.
    return button > -2147483649.0 && button < 2147483648.0 ? static_cast<int32_t>(button) : -1;
}

void PlayerInputState::bindControls(PInputMapper& mapper, Movie& movie)
{
    // Both configurations are read before the mapper is cleared.
    const FlashValue keyboard = controlConfiguration(movie, 0);
    const FlashValue pad = controlConfiguration(movie, 1);
    mapper.clearInputActions();
    for (PlayerInput& player : players)
    {
        // The references must be null again because add only fills a null reference; otherwise a
        // rebind would keep pointers to actions that were just cleared.
        for (PInputAction*& action : player.actions)
        {
            action = nullptr;
        }
    }
    for (PInputAction*& action : universalActions)
    {
        action = nullptr;
    }

    PInputAxisSemantic* axisX = PNamedSemantic<PInputAxisSemantic>::FindObject("XAxis_0");
    PInputAxisSemantic* axisY = PNamedSemantic<PInputAxisSemantic>::FindObject("YAxis_0");
    // Player n reads element n of each configuration array and binds pad index n. The same XAxis_0
    // and YAxis_0 semantics serve every player.
    for (uint32_t n = 0; n < 4; ++n)
    {
        PlayerInput& player = players[n];
        player.playerIndex = static_cast<int32_t>(n);
        FlashValue padActions;
        pad.GetElement(n, &padActions);
        FlashValue keyActions;
        keyboard.GetElement(n, &keyActions);
        PInputJoypadButtonSemantic* b[9];
        PInputKeySemantic* k[9];
        // Configuration slots: 0 and 1 are Y negative and positive, 2 and 3 are X negative and
        // positive, 4 is next item, 5 previous item, 6 use item, 7 confirm/fly and 8 cancel.
        // Minimap and pause are not read from the configuration.
        for (uint32_t i = 0; i < 9; ++i)
        {
            b[i] = buttonFor(readActionButton(padActions, i));
            k[i] = keyFor(readActionButton(keyActions, i));
        }
        char names[PlayerInput::kActionCount][24];
        static constexpr const char* kSuffixes[] = {"MOVE X",      "MOVE Y",   "CANCEL",
                                                    "CONFIRM/FLY", "USE ITEM", "PREVIOUS ITEM",
                                                    "NEXT ITEM",   "MINIMAP",  "PAUSE"};
        for (uint32_t a = 0; a < PlayerInput::kActionCount; ++a)
        {
            // For n = 2 and action 3 this gives "P2 CONFIRM/FLY". The longest name, "P3 PREVIOUS
            // ITEM", is 16 characters, which fits in 24.
            std::snprintf(names[a], sizeof names[a], "P%u %s", n, kSuffixes[a]);
        }
        PInputAction** refs = player.actions;
        using A = PlayerInput;
        // Pad sources first, then keys.
        if (axisX != nullptr)
        {
            add(mapper, names[A::kMoveX], PInputSourceJoypadAxis(axisX, n, false, 1.0f),
                refs[A::kMoveX]);
        }
        addButton(mapper, names[A::kMoveX], b[3], b[2], n, refs[A::kMoveX]);
        if (axisY != nullptr)
        {
            // The Y axis source is created with its inversion flag set, unlike X.
            add(mapper, names[A::kMoveY], PInputSourceJoypadAxis(axisY, n, true, 1.0f),
                refs[A::kMoveY]);
        }
        addButton(mapper, names[A::kMoveY], b[1], b[0], n, refs[A::kMoveY]);
        addButton(mapper, names[A::kConfirmFly], b[7], nullptr, n, refs[A::kConfirmFly]);
        addButton(mapper, names[A::kCancel], b[8], nullptr, n, refs[A::kCancel]);
        addButton(mapper, names[A::kUseItem], b[6], nullptr, n, refs[A::kUseItem]);
        addButton(mapper, names[A::kPreviousItem], b[5], nullptr, n, refs[A::kPreviousItem]);
        addButton(mapper, names[A::kNextItem], b[4], nullptr, n, refs[A::kNextItem]);
        // On the pad, minimap and pause always use Select and Start. Players get no key for
        // either; the keyboard minimap is the universal one.
        addButton(mapper, names[A::kMinimap],
                  PNamedSemantic<PInputJoypadButtonSemantic>::FindObject("Button_Select"), nullptr,
                  n, refs[A::kMinimap]);
        addButton(mapper, names[A::kPause],
                  PNamedSemantic<PInputJoypadButtonSemantic>::FindObject("Button_Start"), nullptr,
                  n, refs[A::kPause]);
        addKey(mapper, names[A::kMoveX], k[3], k[2], refs[A::kMoveX]);
        addKey(mapper, names[A::kMoveY], k[1], k[0], refs[A::kMoveY]);
        addKey(mapper, names[A::kConfirmFly], k[7], nullptr, refs[A::kConfirmFly]);
        addKey(mapper, names[A::kCancel], k[8], nullptr, refs[A::kCancel]);
        addKey(mapper, names[A::kUseItem], k[6], nullptr, refs[A::kUseItem]);
        addKey(mapper, names[A::kPreviousItem], k[5], nullptr, refs[A::kPreviousItem]);
        addKey(mapper, names[A::kNextItem], k[4], nullptr, refs[A::kNextItem]);
    }

    // The universal keys are fixed and are not taken from the configuration. Right and Down are
    // the positive directions.
    auto key = [](const char* name) { return PNamedSemantic<PInputKeySemantic>::FindObject(name); };
    addKey(mapper, "UNIVERSAL X", key("Key_Right"), key("Key_Left"), universalActions[kUniversalX]);
    addKey(mapper, "UNIVERSAL Y", key("Key_Down"), key("Key_Up"), universalActions[kUniversalY]);
    addKey(mapper, "UNIVERSAL CANCEL", key("Key_Escape"), nullptr,
           universalActions[kUniversalCancelAction]);
    addKey(mapper, "UNIVERSAL CONFIRM", key("Key_Enter"), nullptr,
           universalActions[kUniversalConfirmAction]);
    addKey(mapper, "UNIVERSAL MINIMAP", key("Key_Tab"), nullptr,
           universalActions[kUniversalMinimapAction]);
}

void PlayerInputState::update(const PInputMapper& mapper)
{
    PLINTH_ASSERT_MAIN_THREAD();
    for (PlayerInput& player : players)
    {
        player.update(mapper);
    }
    // As in PlayerInput::update, this order must follow UniversalAction from
    // kUniversalCancelAction onward.
    static constexpr uint32_t kBits[] = {kUniversalCancel, kUniversalConfirm, kUniversalMinimap};
    universalX = actionValue(mapper, universalActions[kUniversalX]);
    universalY = actionValue(mapper, universalActions[kUniversalY]);
    universalBits.update(
        liveBits(mapper, universalActions + kUniversalCancelAction, kBits, std::size(kBits)));
}

void PlayerInputState::commit()
{
    for (PlayerInput& player : players)
    {
        player.commit();
    }
    universalBits.commit();
}
