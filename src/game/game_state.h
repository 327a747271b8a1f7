// One game's world and the running game bound to it. GameState holds the tile
// map, the world's save slot and the records the game movie receives when it
// starts; the title's functions fill it before the game movie is loaded.
// Main thread only.
#pragma once

#include <cstdint>

#include "src/savesystem/savesystem_records.h"
#include "src/world/world_tile_map.h"

namespace game
{

// The drawn picture's size in pixels.
constexpr float kPictureWidth = 1920.0f;
constexpr float kPictureHeight = 1080.0f;

// The world slot of a world that is not saved.
constexpr int32_t kUnsavedWorldSlot = -1;

class GameState
{
public:
    // The tile map reset, the world not saved, the records zeroed.
    GameState();
    GameState(const GameState&) = delete;
    GameState& operator=(const GameState&) = delete;

    void setScreenSize(float width, float height)
    {
        pictureWidth = width;
        pictureHeight = height;
    }
    // Per player, the chosen character's index in its roster; -1 for none.
    void setPlayerCharacters(int32_t player0, int32_t player1, int32_t player2, int32_t player3);

    world::TileMap tileMap;
    float pictureWidth = kPictureWidth;
    float pictureHeight = kPictureHeight;
    int32_t worldSlot = kUnsavedWorldSlot;
    serialization::WorldProgress worldRecord{};
    serialization::Preferences preferences{};
    int32_t playerCharacters[4] = {-1, -1, -1, -1};
};

}  // namespace game
