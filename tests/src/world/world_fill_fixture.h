// The marked map of world_marked_map.h with what the fill tests add: scripted
// engine words, counts of the cells a fill wrote, and the game area's rows.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "world_marked_map.h"
#include "world_scripted_words.h"

namespace world_test
{

// Rows of the game's area, whose top row is grid row 1: a row offset from the
// area's top, and the grid row of a depth below the surface row.
constexpr uint32_t rowAt(uint32_t offset)
{
    return 1 + offset;
}
constexpr uint32_t rowOfDepth(uint32_t depth)
{
    return 1 + 300 + depth;
}

struct FillFixture : MarkedMap
{
    explicit FillFixture(uint32_t seed = 1) : MarkedMap(seed) {}

    // From now on the engine's words come from words, until unscript.
    void script(std::vector<uint32_t> words)
    {
        scripted = std::make_unique<ScriptedWords>(std::move(words));
        generator.random().setWordSource(scripted.get());
    }
    void unscript() { generator.random().setWordSource(nullptr); }

    const world::TileMapCell& at(uint32_t x, uint32_t y) const { return map->at(x, y); }
    bool marked(uint32_t x, uint32_t y) const { return isMarker(map->at(x, y)); }
    // Cells of a rectangle that a fill wrote.
    uint32_t writtenIn(const world::MapRect& rect) const
    {
        uint32_t written = 0;
        for (uint32_t x = rect.x0; x < rect.x1; ++x)
        {
            for (uint32_t y = rect.y0; y < rect.y1; ++y)
            {
                written += !marked(x, y);
            }
        }
        return written;
    }
    // Cells of the whole grid that a fill wrote.
    uint32_t written() const
    {
        return writtenIn({0, world::kTileMapColumns, 0, world::kTileMapRows});
    }

    // The tile types of a rectangle's cells.
    std::set<uint8_t> tilesIn(const world::MapRect& rect) const
    {
        std::set<uint8_t> tiles;
        for (uint32_t x = rect.x0; x < rect.x1; ++x)
        {
            for (uint32_t y = rect.y0; y < rect.y1; ++y)
            {
                tiles.insert(map->at(x, y).tileType);
            }
        }
        return tiles;
    }

    // Every field of every cell equals the other grid's (padding aside).
    bool sameCellsAs(const FillFixture& other) const { return sameGrid(*map, *other.map); }

    std::unique_ptr<ScriptedWords> scripted;
};

// The word for which uniformInt (0, n - 1) gives index, for n a power of two.
constexpr uint32_t wordForIndex(uint32_t index, uint32_t n)
{
    return static_cast<uint32_t>((uint64_t{index} << 32) / n);
}

}  // namespace world_test
