// The sizes the world is measured by, in pixels: its cells, the whole world
// and the picture that shows one screen of it. The world's logic, the game
// and the movie binding all take them from here.
#pragma once

#include "src/world/world_tile_map.h"

namespace world
{

// A cell is a square of 100 pixels.
constexpr float kTileSize = 100.0f;

// The world: kTileMapColumns x kTileMapRows cells, 3,800 x 150,200 pixels.
constexpr float kWorldWidth = kTileMapColumns * kTileSize;
constexpr float kWorldHeight = kTileMapRows * kTileSize;
static_assert(kWorldWidth == 3800.0f && kWorldHeight == 150200.0f);

// The drawn picture: the rectangle of the world that one screen shows.
constexpr float kPictureWidth = 1920.0f;
constexpr float kPictureHeight = 1080.0f;

}  // namespace world
