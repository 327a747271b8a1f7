// The native methods of the movies' own input classes: com.orevault.GameInput,
// com.orevault.MenuInput and com.orevault.VehicleInput get "update" (and the
// first two "commit") functions that copy the player input state into the
// objects' members. The state reaches them through a context object that
// carries it as user data for the length of one update call. Stands on the
// native class pattern and the player input state. Main thread only.
#pragma once

#include "src/flash/flash_native_class.h"
#include "src/flash/flash_player_input.h"

// User data of the temporary context objects; the caller owns them.
class FlashInputContext final : public flash::ASUserData
{
public:
    explicit FlashInputContext(PlayerInputState* inputState) : state(inputState) {}
    void OnDestroy(flash::Movie*, void*) override {}
    PlayerInputState* state;
};

class FlashPlayerInputContext final : public flash::ASUserData
{
public:
    explicit FlashPlayerInputContext(PlayerInput* playerInput) : input(playerInput) {}
    void OnDestroy(flash::Movie*, void*) override {}
    PlayerInput* input;
};

namespace flash
{
namespace extensions
{

// What a GameInput object has been told since its last commit.
class GameInputData final : public ASUserData
{
public:
    void OnDestroy(Movie*, void*) override { Release(); }
    void update(const PlayerInputState& state);

    bool pause = false;
    uint32_t pauseByPlayer = 0;  // bit (1 << n) for player n
    bool toggleMinimap = false;
};

class MenuInputData final : public ASUserData
{
public:
    void OnDestroy(Movie*, void*) override { Release(); }
    // Looks at players 0, 1, ... while their bit of mask is set.
    void update(const PlayerInputState& state, int32_t mask);

    bool cancel = false;
    bool confirm = false;
    bool pause = false;
    int32_t actionPlayer = -1;
    float directionX = 0.0f;
    float directionY = 0.0f;
};

void linkGameInput(Movie& movie);
void linkMenuInput(Movie& movie);
void linkVehicleInput(Movie& movie);
// GameInput, MenuInput and VehicleInput, in that order.
void linkInputExtensions(Movie& movie);

// Calls inputObject.update(context) with a context carrying state; nothing
// when inputObject is no object.
void invokeInputUpdate(const FlashValue& inputObject, PlayerInputState& state);
void invokeVehicleInputUpdate(const FlashValue& vehicleInput, PlayerInput& input);
// Reads "didCommit" (a Boolean true counts), writes it false, returns it.
bool consumeDidCommit(const FlashValue& inputObject);

}  // namespace extensions
}  // namespace flash
