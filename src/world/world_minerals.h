// The mineral table: the generator-wide state that turns a mineral class into a
// tile for the depth it was last tuned for. Deeper rows reach more mineral
// kinds and more hard tiles. Stands on the generator's random draws.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "src/world/world_random.h"
#include "src/world/world_tile_ids.h"

namespace world
{

// Mineral classes: 1 is plain ground or a hard tile, 2 to 5 are minerals of
// four lists, 6 is an item (a class 4 mineral near the surface).
constexpr int32_t kMineralClassGround = 1;
constexpr int32_t kMineralClassLastPick = 6;

// The tile list of a mineral class 2 to 6, indexed by the draw; empty for any
// other class.
std::span<const uint8_t> mineralClassTiles(int32_t mineralClass);

class MineralTable
{
public:
    // Hard tiles only from this depth, and all three of them only from the
    // second.
    static constexpr int32_t kHardTileDepth = 147;
    static constexpr int32_t kMixedHardTileDepth = 400;
    // Class 6 gives items only from this depth; above it, a class 4 mineral.
    static constexpr int32_t kItemDepth = 26;

    // The starting state: depth 0, two kinds, no hard tiles.
    MineralTable();

    // Replaces the whole state with the one for a depth below the surface row.
    void retune(int32_t depth);

    // The tile of a mineral class 1 to 6 at the tuned depth, drawn from random:
    // class 1 draws uniform01 and, when that is at most the hard-tile chance,
    // the hard-tile class (two draws more); classes 2 to 5 draw one of the
    // first `kinds` entries of their list (the list's last entry for draws
    // past its end); class 6 does so from its item list, or as class 4 above
    // kItemDepth. Other classes never come up in a fill: they give plain
    // ground without a draw.
    uint8_t pick(int32_t mineralClass, WorldRandom& random) const
    {
        // Plain ground comes up most: its draw stays inline.
        if (mineralClass != kMineralClassGround)
        {
            return pickOtherClass(mineralClass, random);
        }
        // With the weights 1, 0, 0 the hard-tile draw still takes its words.
        if (random.uniform01() <= m_hardTileChance)
        {
            return pickHardTile(random);
        }
        return kTilePlainGround;
    }

    int32_t depth() const { return m_depth; }
    // Mineral kinds reachable: 2 near the surface, one more every 85 rows.
    int32_t kinds() const { return m_kinds; }
    // Chance that a class 1 cell is a hard tile rather than plain ground.
    double hardTileChance() const { return m_hardTileChance; }
    // Classes 0, 1 and 2 stand for the tiles 25, 28 and 26.
    const DiscreteDistribution& hardTiles() const { return *m_hardTiles; }

private:
    uint8_t pickOtherClass(int32_t mineralClass, WorldRandom& random) const;
    uint8_t pickHardTile(WorldRandom& random) const;
    uint8_t pickFromList(int32_t mineralClass, WorldRandom& random) const;

    // One of the two constant weight lists, built at program start.
    const DiscreteDistribution* m_hardTiles;
    double m_hardTileChance;
    int32_t m_kinds;
    int32_t m_depth;
};

}  // namespace world
