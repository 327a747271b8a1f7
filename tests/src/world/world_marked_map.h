// A generator over a grid whose every cell holds one marker value, in every
// field (a zone no row has, flips and a rotation no plain tile has), so that a
// test sees exactly which cells a step wrote and that the others kept
// everything.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "src/world/world_generator.h"

namespace world_test
{

// Cells compare field by field: their padding bytes are not copied reliably.
inline bool sameCell(const world::TileMapCell& a, const world::TileMapCell& b)
{
    return a.spriteId == b.spriteId && a.rotation == b.rotation && a.flipX == b.flipX &&
           a.flipY == b.flipY && a.tileType == b.tileType && a.zone == b.zone;
}

inline bool sameGrid(const world::TileMap& a, const world::TileMap& b)
{
    for (size_t index = 0; index < a.cells.size(); ++index)
    {
        if (!sameCell(a.cells[index], b.cells[index]))
        {
            return false;
        }
    }
    return true;
}

inline world::TileMapCell markerCell()
{
    world::TileMapCell cell{};
    cell.spriteId = 777;
    cell.rotation = 0.5f;
    cell.flipX = 1;
    cell.flipY = 1;
    cell.tileType = 16;
    cell.zone = 9;
    return cell;
}

inline bool isMarker(const world::TileMapCell& cell)
{
    return sameCell(cell, markerCell());
}

// Letters of the tile pictures in the tests; '.' is no cell.
inline uint8_t tileOfLetter(char letter)
{
    switch (letter)
    {
        case '.':
            return 0;
        case 'o':
            return 1;  // open
        case 'n':
            return 2;  // open floor
        case 'g':
            return 16;  // ground
        case 'F':
            return 17;  // facility floor
        case 'r':
            return 25;  // rock
        case 's':
            return 26;  // steel
        case 'h':
            return 27;  // steel plates
        case 'L':
            return 28;  // lava
        case 'w':
            return 29;  // wall
        case 'c':
            return 35;  // item 35
        case 'T':
            return 38;  // TNT
        case 'C':
            return 39;  // C4
        case 'I':
            return 40;  // I bomb
        case 'B':
            return 41;  // T bomb
        case 'm':
            return 80;  // mineral 80
        case 'X':
            return 86;  // mineral 86
        case 'Y':
            return 87;  // mineral 87
        case 'u':
            return 91;  // unobtainium
        case '0':
            return 100;  // skeleton pieces 0 to 4
        case '1':
            return 101;
        case '2':
            return 102;
        case '3':
            return 103;
        case '4':
            return 104;
        case 'H':
            return 105;  // hammers
        case 'K':
            return 106;  // sickles
        case 'E':
            return 107;  // broken beacons
        case 'S':
            return 254;  // structure
        case '_':
            return 255;  // open space
    }
    ADD_FAILURE() << "no tile for '" << letter << "'";
    return 0;
}

struct MarkedMap
{
    explicit MarkedMap(uint32_t seed = 1)
        : map(std::make_unique<world::TileMap>()), generator(map.get(), seed, 1)
    {
        map->cells.fill(markerCell());
    }

    // The cell holds tile as a plain cell, in the zone of its own row unless
    // zone says otherwise.
    ::testing::AssertionResult holds(uint32_t x, uint32_t y, uint8_t tile, int zone = -1) const
    {
        const world::TileMapCell& cell = map->at(x, y);
        const uint8_t expectedZone = zone < 0 ? generator.zoneOfRow(y) : static_cast<uint8_t>(zone);
        if (cell.tileType == tile && cell.spriteId == tile && cell.rotation == 0.0f &&
            cell.flipX == 0 && cell.flipY == 0 && cell.zone == expectedZone)
        {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "cell " << x << "," << y << " holds tile " << int(cell.tileType) << " sprite "
               << cell.spriteId << " zone " << int(cell.zone) << ", not tile " << int(tile)
               << " zone " << int(expectedZone);
    }

    ::testing::AssertionResult untouched(uint32_t x, uint32_t y) const
    {
        if (isMarker(map->at(x, y)))
        {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "cell " << x << "," << y << " was written (tile "
                                             << int(map->at(x, y).tileType) << ")";
    }

    std::unique_ptr<world::TileMap> map;
    world::MarsGenerator generator;
};

}  // namespace world_test
