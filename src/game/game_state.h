// One game's world and the running game bound to it. GameState holds the
// state shared with the game movie, the tile map, the world's save slot and
// the records the game movie receives when it starts; the title's functions
// fill it before the game movie is loaded. GameSession advances the game
// movie, moves the camera, keeps the players' achievements and draws the
// world. Main thread only.
#pragma once

#include <cstdint>

#include "PlinthResult.h"
#include "src/flash/flash_shared_state.h"
#include "src/render/render_backgrounds.h"
#include "src/render/render_radar.h"
#include "src/savesystem/savesystem_records.h"
#include "src/world/world_dimensions.h"
#include "src/world/world_tile_map.h"

class FlashPlayer;

namespace Plinth::PFramework
{
class PInputMapper;
}
namespace Plinth::PRendering
{
class PRenderer;
}

namespace game
{

// The drawn picture's size in pixels.
using world::kPictureHeight;
using world::kPictureWidth;

// The world slot of a world that is not saved.
constexpr int32_t kUnsavedWorldSlot = -1;

class GameState
{
public:
    // The tile map reset, the world not saved, the records zeroed.
    GameState();
    GameState(const GameState&) = delete;
    GameState& operator=(const GameState&) = delete;

    // Sets up the collision world on the tile map and the drawing layers,
    // links the shared state to the game movie, starts sending it the tile
    // map and hands it the game's start records. 0, or the first failing step's code.
    Plinth::PResult initialize(assets::Game& assets, float width, float height,
                               Scaleform::GFx::Movie* movie);
    // Unlinks the movie and frees the drawing layers. 0.
    Plinth::PResult shutdown();

    void setScreenSize(float width, float height)
    {
        pictureWidth = width;
        pictureHeight = height;
    }
    // Per player, the chosen character's index in its roster; -1 for none.
    void setPlayerCharacters(int32_t player0, int32_t player1, int32_t player2, int32_t player3);

    FlashSharedState sharedState;
    render::BackgroundAssetsManager backgrounds;
    render::RadarRenderer radar;
    world::TileMap tileMap;
    float pictureWidth = kPictureWidth;
    float pictureHeight = kPictureHeight;
    int32_t worldSlot = kUnsavedWorldSlot;
    serialization::WorldProgress worldRecord{};
    serialization::Preferences preferences{};
    int32_t playerCharacters[4] = {-1, -1, -1, -1};
};

class GameSession
{
public:
    // Frames between the movie's command and the application acting on it.
    static constexpr int32_t kFinishCountdown = 5;
    // popAchievement's answer when no achievement is pending.
    static constexpr uint32_t kNoAchievement = 32;

    // Binds the game state and clears the finished flag. 0.
    Plinth::PResult initialize(GameState* state);
    // Unbinds the game state. 0.
    Plinth::PResult shutdown();
    // The frame: the map transfer until it is done, then the movie's advance,
    // the exchange with the movie and the camera. Only while bound.
    Plinth::PResult update(float timeStep, FlashPlayer& player);
    Plinth::PResult render(Plinth::PRendering::PRenderer& renderer, FlashPlayer& player);
    Plinth::PResult processInput(Plinth::PFramework::PInputMapper& mapper);
    // The lowest pending achievement of player (0 to 3), taken off its mask;
    // kNoAchievement when none is pending or the player does not exist.
    uint32_t popAchievement(uint32_t player);

    bool isBound() const { return gameState != nullptr; }

    GameState* gameState = nullptr;
    // World pixels, y up: the top of the world is 0, deeper is more negative.
    float cameraX = 0.0f;
    float cameraY = 0.0f;
    float cameraZ = 0.0f;
    uint32_t achievementMasks[4] = {};
    bool finished = false;
    int32_t countdown = 0;
};

}  // namespace game
