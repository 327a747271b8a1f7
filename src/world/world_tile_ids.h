// The tile types by name: what the generator writes and what the grid, the
// auto-tiling and the quest counts tell apart. A cell's tileType is one byte;
// the numbers are the saved and the game movie's own, so they never change.
#pragma once

#include <cstdint>

namespace world
{

// In the tile list of a random fill: leave the cell as it was. Never written.
constexpr uint8_t kTileUnchanged = 0;

// Open cells: caves and tunnels, auto-tiled from 8 neighbours; and the floor
// row under the lowest facility, auto-tiled from the row below and beside.
constexpr uint8_t kTileOpen = 1;
constexpr uint8_t kTileOpenFloor = 2;

constexpr uint8_t kTilePlainGround = 16;
// The surface row and the floor rows under the first two facilities.
constexpr uint8_t kTileFacilityFloor = 17;

// The three hard tiles of the ground fill, and the steel plates.
constexpr uint8_t kTileRock = 25;
constexpr uint8_t kTileSteel = 26;
constexpr uint8_t kTileHardSteel = 27;
constexpr uint8_t kTileLava = 28;
// The boss room's and the deep templates' wall; keeps quest items away.
constexpr uint8_t kTileWall = 29;

// Items: the corners of the boss room's chamber, the bombs of the caches.
constexpr uint8_t kTileItem35 = 35;
constexpr uint8_t kTileItem36 = 36;
constexpr uint8_t kTileTnt = 38;
constexpr uint8_t kTileC4 = 39;
constexpr uint8_t kTileIBomb = 40;
constexpr uint8_t kTileTBomb = 41;

// Minerals 80 to 90 reach higher numbers deeper down; 91 is unobtainium.
constexpr uint8_t kFirstMineralTile = 80;
constexpr uint8_t kTileUnobtainium = 91;
constexpr uint8_t kLastMineralTile = kTileUnobtainium;

// The five pieces of a mutant skeleton, in piece order.
constexpr uint8_t kTileSkeletonPiece0 = 100;
constexpr uint8_t kTileSkeletonPiece1 = 101;
constexpr uint8_t kTileSkeletonPiece2 = 102;
constexpr uint8_t kTileSkeletonPiece3 = 103;
constexpr uint8_t kTileSkeletonPiece4 = 104;

// Quest items.
constexpr uint8_t kTileHammer = 105;
constexpr uint8_t kTileSickle = 106;
constexpr uint8_t kTileBrokenBeacon = 107;

constexpr uint8_t kTileCleared = 253;    // the whole grid before generation
constexpr uint8_t kTileStructure = 254;  // every cell before a world exists
constexpr uint8_t kTileOpenSpace = 255;  // sky, rooms, the bottom row; open, not auto-tiled

}  // namespace world
