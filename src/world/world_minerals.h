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

    // What a pick reads at the tuned depth, by value, for loops that keep it
    // at hand; it reads constant tables only.
    class Pick
    {
    public:
        // See MineralTable::pick.
        template <typename Words>
        uint8_t operator()(int32_t mineralClass, Words& random) const
        {
            const uint32_t slot = static_cast<uint32_t>(mineralClass - kMineralClassGround);
            if (slot >= m_classes.size()) [[unlikely]]
            {
                return kTilePlainGround;
            }
            // Every class here takes one word, and which class came up cannot
            // be predicted: so ground is a list too, of plain ground alone,
            // and only a hard tile takes a branch of its own. That branch is
            // as often wrong as right deep down; it is tested on the class
            // itself, not on what the class's entry holds, so that a wrong
            // guess is found a load sooner.
            const uint32_t word = random();
            const uint32_t hardTile = static_cast<uint32_t>(slot == 0) &
                                      static_cast<uint32_t>(word < m_groundHardTileBelow);
            if (hardTile != 0)
            {
                return kHardTileOfClass[m_hardTiles(random)];
            }
            const PickClass& pick = m_classes[slot];
            // uniform_smallint (0, kinds - 1): the word modulo kinds.
            const uint32_t drawn = m_kindCount(word);
            return pick.tiles[drawn < pick.size ? drawn : pick.size - 1];
        }

    private:
        friend class MineralTable;

        struct PickClass
        {
            const uint8_t* tiles;
            uint32_t size;
        };

        DiscreteDistribution::Draw m_hardTiles;
        // The words that uniform01 turns into at most the hard-tile chance
        // lie below this.
        uint64_t m_groundHardTileBelow = 0;
        // Kinds as the modulus of the list draw.
        WordModulus m_kindCount;
        // Classes 1 to 6; retune puts class 4's list in class 6's place above
        // kItemDepth.
        std::array<PickClass, kMineralClassLastPick> m_classes{};
    };

    // The tile of a mineral class 1 to 6 at the tuned depth, drawn from random
    // (the engine or a cursor on it): class 1 draws uniform01 and, when that is
    // at most the hard-tile chance, the hard-tile class (two draws more);
    // classes 2 to 5 draw one of the first `kinds` entries of their list (the
    // list's last entry for draws past its end); class 6 does so from its item
    // list, or as class 4 above kItemDepth. Other classes never come up in a
    // fill: they give plain ground without a draw.
    template <typename Words>
    uint8_t pick(int32_t mineralClass, Words& random) const
    {
        return m_pick(mineralClass, random);
    }
    const Pick& picker() const { return m_pick; }

    int32_t depth() const { return m_depth; }
    // Mineral kinds reachable: 2 near the surface, one more every 85 rows.
    int32_t kinds() const { return m_kinds; }
    // Chance that a class 1 cell is a hard tile rather than plain ground.
    double hardTileChance() const { return m_hardTileChance; }
    // Classes 0, 1 and 2 stand for the tiles 25, 28 and 26.
    const DiscreteDistribution& hardTiles() const { return *m_hardTiles; }

private:
    static constexpr uint8_t kHardTileOfClass[] = {
        kTileRock,   // 0
        kTileLava,   // 1
        kTileSteel,  // 2
    };

    // One of the two constant weight lists, built at program start; none
    // before the first retune.
    const DiscreteDistribution* m_hardTiles = nullptr;
    double m_hardTileChance = 0.0;
    // Below any depth's before the first retune.
    int32_t m_kinds = INT32_MIN;
    int32_t m_depth = 0;
    Pick m_pick;
};

}  // namespace world
