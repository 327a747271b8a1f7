#include "src/world/world_tile_map.h"

#include <algorithm>
#include <array>
#include <cassert>

#include "PlinthPrint.h"

namespace world
{

void TileMap::reset()
{
    for (auto* grid : {&cells, &snapshot})
    {
        for (TileMapCell& cell : *grid)
        {
            cell.tileType = kTileStructure;
            cell.zone = 0;
        }
    }
}

void TileMap::clear()
{
    for (TileMapCell& cell : cells)
    {
        cell.setTile(kTileCleared, 0);
    }
}

void TileMap::saveSnapshot()
{
    snapshot = cells;
}

void TileMap::restoreSnapshot()
{
    cells = snapshot;
}

void TileMap::switchTileVariations(uint8_t tile, uint8_t index)
{
    // The index comes from the game movie; only 0 to 2 name a variation.
    if (index > 2)
    {
        return;
    }
    const TileVariation variation = questTileVariation(tile, index);
    for (TileMapCell& cell : cells)
    {
        if (cell.tileType == tile)
        {
            static_cast<TileVariation&>(cell) = variation;
        }
    }
}

namespace
{

// 1 for a solid tile type, 0 for an open one.
constexpr std::array<uint8_t, 256> kSolidTile = []
{
    std::array<uint8_t, 256> solid{};
    for (uint32_t tile = 0; tile < solid.size(); ++tile)
    {
        solid[tile] = isOpenTile(static_cast<uint8_t>(tile)) ? 0 : 1;
    }
    return solid;
}();

}  // namespace

uint8_t TileMap::neighbourMask(uint32_t x, uint32_t y) const
{
    assert(x >= 1 && x + 1 < kTileMapColumns && y >= 1 && y + 1 < kTileMapRows);
    // Neighbours in bit order: the row above, left and right, the row below.
    const TileMapCell* left = &cells[index(x - 1, y)];
    const TileMapCell* middle = &cells[index(x, y)];
    const TileMapCell* right = &cells[index(x + 1, y)];
    const auto solid = [](const TileMapCell& cell, uint32_t bit)
    { return static_cast<uint32_t>(kSolidTile[cell.tileType]) << bit; };
    return static_cast<uint8_t>(solid(left[-1], 0) | solid(middle[-1], 1) | solid(right[-1], 2) |
                                solid(left[0], 3) | solid(right[0], 4) | solid(left[1], 5) |
                                solid(middle[1], 6) | solid(right[1], 7));
}

void TileMap::autoTile(uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
    // In 64 bits, so that a rectangle reaching past 2^32 is clipped, not wrapped.
    const uint64_t columnEnd = std::min<uint64_t>(uint64_t{x} + width, kTileMapColumns - 1);
    const uint64_t rowEnd = std::min<uint64_t>(uint64_t{y} + height, kTileMapRows - 1);
    for (uint64_t column = std::max<uint32_t>(x, 1); column < columnEnd; ++column)
    {
        for (uint64_t row = std::max<uint32_t>(y, 1); row < rowEnd; ++row)
        {
            TileMapCell& cell =
                cells[index(static_cast<uint32_t>(column), static_cast<uint32_t>(row))];
            if (cell.tileType != kTileOpen && cell.tileType != kTileOpenFloor)
            {
                continue;
            }
            const uint8_t mask =
                neighbourMask(static_cast<uint32_t>(column), static_cast<uint32_t>(row));
            static_cast<TileVariation&>(cell) =
                cell.tileType == kTileOpen ? openTileVariation(mask) : openFloorTileVariation(mask);
        }
    }
}

bool TileMap::applyTileQueue(uint32_t count, uint32_t tileCount, const uint32_t* topLeftX,
                             const uint32_t* topLeftY, const uint32_t* width,
                             const uint32_t* height, const uint32_t* tiles)
{
    // The rectangles and entries come from the game movie: every rectangle is
    // clipped to the grid and must find its entries within tileCount.
    uint64_t firstEntry = 0;
    for (uint32_t rectangle = 0; rectangle < count; ++rectangle)
    {
        const uint64_t left = topLeftX[rectangle];
        const uint64_t top = topLeftY[rectangle];
        const uint64_t columns = width[rectangle];
        const uint64_t rows = height[rectangle];
        const uint64_t cellsLeft = (tileCount - firstEntry) / 2;
        if (columns != 0 && rows > cellsLeft / columns)
        {
            Plinth::Print(Plinth::PRINT_WARNING,
                          "TileMap::applyTileQueue: rectangle %u of %u (%llu x %llu) has no tile "
                          "entries left among %u; it and the rest of the queue are skipped\n",
                          rectangle, count, static_cast<unsigned long long>(columns),
                          static_cast<unsigned long long>(rows), tileCount);
            return false;
        }
        const uint64_t columnEnd = std::min<uint64_t>(left + columns, kTileMapColumns);
        const uint64_t rowEnd = std::min<uint64_t>(top + rows, kTileMapRows);
        for (uint64_t column = left; column < columnEnd; ++column)
        {
            for (uint64_t row = top; row < rowEnd; ++row)
            {
                const uint64_t entry = firstEntry + 2 * ((column - left) * rows + (row - top));
                const uint8_t tileType = static_cast<uint8_t>(tiles[entry]);
                TileMapCell& cell =
                    cells[index(static_cast<uint32_t>(column), static_cast<uint32_t>(row))];
                if (tileType != cell.tileType)
                {
                    cell.setTile(tileType, cell.zone);
                }
                cell.tileType = tileType;
                cell.zone = static_cast<uint8_t>(tiles[entry + 1]);
            }
        }
        firstEntry += 2 * columns * rows;
        autoTile(topLeftX[rectangle], topLeftY[rectangle], width[rectangle], height[rectangle]);
    }
    return true;
}

}  // namespace world
