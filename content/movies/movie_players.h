// What the sample movies share about the four players: their colours and the
// control configuration both movies publish through
// "com.orevault.Input.forControlType", so that the title and the game bind the
// same keys and pad buttons.
#pragma once

#include <Scaleform/GFx/Movie.h>

#include <cstdint>

namespace movies
{

constexpr unsigned kPlayerCount = 4;

// 0xRRGGBB, player 1 first.
constexpr uint32_t kPlayerColours[kPlayerCount] = {0xE04040, 0x40A0E0, 0x60C040, 0xE0C040};

// The control actions of the configuration, in its order.
enum ControlAction : unsigned
{
    kMoveUp,
    kMoveDown,
    kMoveLeft,
    kMoveRight,
    kNextItem,
    kPreviousItem,
    kUseItem,
    kConfirm,  // also fly
    kCancel,
    kControlActionCount,
};

// Defines com.orevault.Input with its static forControlType(type): the keyboard
// (0) or pad (1) configuration of the four players, an object whose
// m_actionInputProperties holds, per player, one {m_button} per control
// action. Main thread.
void defineControlConfiguration(Scaleform::GFx::Movie& movie);

// The players' input: a com.orevault.GameInput whose "playerInputs" holds
// one com.orevault.VehicleInput per player (a "move" of 0, 0; no context
// action), which the game fills from each player's controls every frame.
Scaleform::GFx::Value makeGameInput(Scaleform::GFx::Movie& movie);

// A game-pad object as com.quillfen.input.GamePad.forNumber hands it out:
// not connected, three axis arrays of three Numbers, sixteen button Booleans.
Scaleform::GFx::Value makeGamePadObject(Scaleform::GFx::Movie& movie);

}  // namespace movies
