// The world grid: 38 x 1502 cells stored column by column, each with its tile
// type, its depth zone and the sprite that draws it, followed by a snapshot grid
// of the same layout. Plain data with its operations; used on the main thread.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "src/world/world_tile_ids.h"

namespace world
{

constexpr uint32_t kTileMapColumns = 38;
constexpr uint32_t kTileMapRows = 1502;
constexpr uint32_t kTileMapCellCount = kTileMapColumns * kTileMapRows;

// Open tiles let vehicles through and count as open neighbours in auto-tiling.
constexpr bool isOpenTile(uint8_t tileType)
{
    return tileType == kTileOpen || tileType == kTileOpenFloor || tileType == kTileOpenSpace;
}

// Bits of a neighbour mask: bit k is set when neighbour k is solid.
enum NeighbourBit : uint8_t
{
    kNeighbourUpLeft = 1 << 0,
    kNeighbourUp = 1 << 1,
    kNeighbourUpRight = 1 << 2,
    kNeighbourLeft = 1 << 3,
    kNeighbourRight = 1 << 4,
    kNeighbourDownLeft = 1 << 5,
    kNeighbourDown = 1 << 6,
    kNeighbourDownRight = 1 << 7,
};

// How a cell is drawn.
struct TileVariation
{
    int32_t spriteId;  // the tile type for a plain cell, 256 and up for a variation
    float rotation;    // radians
    uint8_t flipX;     // 1 = mirrored left to right
    uint8_t flipY;     // 1 = mirrored top to bottom
};

struct TileMapCell : TileVariation
{
    uint8_t tileType;
    uint8_t zone;  // depth zone 0 to 3 of the cell's row

    // Writes tile: a plain cell of that type in zone. The whole cell, padding
    // zeroed, in two plain stores rather than a store a field: the generator
    // writes the grid a row at a time across its columns, and fewer stores
    // keep fewer of them waiting on the cache.
    void setTile(uint8_t tile, uint8_t zoneOfCell)
    {
        // The sprite with a rotation of +0, then the flips, type and zone.
        const std::array<uint64_t, 2> image{uint64_t{tile},
                                            uint64_t{tile} << 32 | uint64_t{zoneOfCell} << 40};
        std::memcpy(static_cast<void*>(this), image.data(), sizeof(image));
    }
};
static_assert(sizeof(TileMapCell) == 16, "a cell is four words: sprite, rotation, flips, type");
// The layout setTile's image takes, read back byte by byte (padding aside).
static_assert(
    []
    {
        TileMapCell cell{};
        cell.spriteId = 0x04030201;
        cell.flipX = 0x11;
        cell.flipY = 0x12;
        cell.tileType = 0x21;
        cell.zone = 0x22;
        const auto bytes = std::bit_cast<std::array<unsigned char, 16>>(cell);
        return bytes[0] == 1 && bytes[1] == 2 && bytes[2] == 3 && bytes[3] == 4 && bytes[4] == 0 &&
               bytes[7] == 0 && bytes[8] == 0x11 && bytes[9] == 0x12 && bytes[12] == 0x21 &&
               bytes[13] == 0x22;
    }(),
    "a cell is laid out as setTile writes it, little end first");

// The variation of the quest tiles 91, 105, 106 and 107 for a switch index of
// 0 to 2; all zero for any other tile.
TileVariation questTileVariation(uint8_t tile, uint8_t index);

// The auto-tiling variation of a tile 1 or tile 2 cell for a neighbour mask;
// and the whole table of each, by mask, for loops that look up many.
using TileVariationTable = std::array<TileVariation, 256>;
const TileVariation& openTileVariation(uint8_t mask);
const TileVariation& openFloorTileVariation(uint8_t mask);
const TileVariationTable& openTileVariations();
const TileVariationTable& openFloorTileVariations();

// Tiles of types first to last, in the columns autoTile tiles and from row
// rowStart (or its first row, if later) to the last row it tiles: counted as
// it reads them.
struct TileTypeCount
{
    uint8_t first;
    uint8_t last;
    uint32_t rowStart;
    uint32_t count = 0;
};

class TileMap
{
public:
    // Index of cell (x, y) in either grid: column by column.
    static constexpr uint32_t index(uint32_t x, uint32_t y) { return x * kTileMapRows + y; }

    TileMapCell& at(uint32_t x, uint32_t y) { return cells[index(x, y)]; }
    const TileMapCell& at(uint32_t x, uint32_t y) const { return cells[index(x, y)]; }

    // Tile 254 in zone 0 in every cell of both grids; the drawing fields stay.
    void reset();
    // Tile 253 in zone 0 in every cell of the grid; the snapshot stays.
    void clear();
    void saveSnapshot();
    void restoreSnapshot();

    // Gives every cell of type tile the quest-tile variation (tile, index). An
    // index above 2 changes nothing.
    void switchTileVariations(uint8_t tile, uint8_t index);

    // Solid neighbours of (x, y) as NeighbourBit flags. x must lie in 1 to 36
    // and y in 1 to 1500: the grid's edge cells have no neighbours outside it.
    uint8_t neighbourMask(uint32_t x, uint32_t y) const;

    // Auto-tiles the tile 1 and tile 2 cells of a rectangle, less the grid's
    // outer frame, which has no full neighbourhood. Counts into counted, if
    // given.
    void autoTile(uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                  TileTypeCount* counted = nullptr);

    // Applies count rectangles of queued tile changes. tiles holds tileCount
    // integers: for each rectangle, column by column from the left and each
    // column from the top, a tile type and then a zone (low byte used). Cells
    // outside the grid are skipped with their entries. A rectangle whose
    // entries run past tileCount is not applied, nor is any after it: that is
    // reported at level 1 and the result is false.
    bool applyTileQueue(uint32_t count, uint32_t tileCount, const uint32_t* topLeftX,
                        const uint32_t* topLeftY, const uint32_t* width, const uint32_t* height,
                        const uint32_t* tiles);

    std::array<TileMapCell, kTileMapCellCount> cells;
    std::array<TileMapCell, kTileMapCellCount> snapshot;
};

// Frame of the tile atlas for a sprite in a zone: the zone's first frame of the
// sprite plus variant modulo the sprite's variant count. 1 where the sprite has
// no art in that zone, and for a zone above 3 or a sprite id outside 0 to 1023.
uint32_t tileAtlasFrame(int32_t spriteId, uint32_t zone, uint32_t variant);

}  // namespace world
