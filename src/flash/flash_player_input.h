// The native input of the game: for each of the four players and for the
// universal keyboard part, the move values and the pressed, released, current
// and committed bits of the button actions, read each frame from the input
// mapper's actions, which the binding builds from the control configuration
// the loaded movie publishes. A press stays reported to the movie until it
// commits. Main thread only.
#pragma once

#include <cstdint>

#include "src/flash/flash_native_class.h"

namespace Plinth::PFramework
{
class PInputAction;
class PInputMapper;
}  // namespace Plinth::PFramework

// Bits of a player's button actions.
enum PlayerActionBit : uint32_t
{
    kPlayerCancel = 1,
    kPlayerConfirmFly = 2,
    kPlayerMinimap = 4,
    kPlayerPause = 8,
    kPlayerPreviousItem = 16,
    kPlayerNextItem = 32,
    kPlayerUseItem = 64,
};

// Bits of the universal actions.
enum UniversalActionBit : uint32_t
{
    kUniversalCancel = 1,
    kUniversalConfirm = 2,
    kUniversalMinimap = 4,
};

// Folds this frame's live bits into current, pressed and released: while an
// action's live state differs from its committed one, current follows it; once
// back, current keeps its last value until the next commit.
struct ActionBits
{
    uint32_t pressed = 0;
    uint32_t released = 0;
    uint32_t current = 0;
    uint32_t committed = 0;

    void update(uint32_t now);
    void commit() { committed = current; }
    void clear() { *this = ActionBits{}; }
};

struct PlayerInput
{
    // The player's actions in the mapper (owned there; null before binding).
    enum Action : uint32_t
    {
        kMoveX,
        kMoveY,
        kCancel,
        kConfirmFly,
        kUseItem,
        kPreviousItem,
        kNextItem,
        kMinimap,
        kPause,
        kActionCount,
    };

    void update(const Plinth::PFramework::PInputMapper& mapper);
    void commit();
    void clear();

    int32_t playerIndex = 0;
    Plinth::PFramework::PInputAction* actions[kActionCount] = {};
    float moveX = 0.0f;
    float moveY = 0.0f;
    ActionBits bits;
    float touchPoints[16][2] = {};
    uint32_t touchPointCount = 0;
    uint8_t touchActive = 0;
};

class PlayerInputState
{
public:
    enum UniversalAction : uint32_t
    {
        kUniversalX,
        kUniversalY,
        kUniversalCancelAction,
        kUniversalConfirmAction,
        kUniversalMinimapAction,
        kUniversalActionCount,
    };

    // Every action unbound and every bit clear.
    PlayerInputState()
    {
        for (int32_t n = 0; n < 4; ++n)
        {
            players[n].playerIndex = n;
        }
    }

    // The one instance the title and the game share.
    static PlayerInputState& instance();

    // Rebuilds every action of the mapper from the movie's keyboard and pad
    // configurations ("com.orevault.Input.forControlType"). Entries that are
    // missing or out of range bind no key or no button.
    void bindControls(Plinth::PFramework::PInputMapper& mapper, flash::Movie& movie);
    void update(const Plinth::PFramework::PInputMapper& mapper);
    void commit();

    // The "m_button" of element index of a control-action array, truncated;
    // 0 when the element is no object or has no such number.
    static int32_t readActionButton(const FlashValue& array, uint32_t index);

    PlayerInput players[4];
    Plinth::PFramework::PInputAction* universalActions[kUniversalActionCount] = {};
    float universalX = 0.0f;
    float universalY = 0.0f;
    ActionBits universalBits;
};

// The engine key name of a Flash key code; null for codes without a key.
const char* flashKeyName(int32_t keyCode);
