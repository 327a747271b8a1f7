// The generator's irregular features: boxes and bands of random size whose
// cells are drawn at random (caverns, massive rock caverns, large mineral
// caverns, rock gardens, lava pockets, steel plates), dirt islands and mineral
// caches. Each follows the feature contract; every draw comes from the
// generator's engine. One constant object of each serves every world.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "src/world/world_feature.h"
#include "src/world/world_random.h"

namespace world
{

// A feature whose rectangle a random-fill visitor fills from a tile list and
// the class weights of the list, both kept for every world.
class RandomFillFeature : public MarsGeneratorFeature
{
public:
    // RandomTileVisitor: one weight per tile. RandomMineralOrTileVisitor: one
    // weight more, for a class 5 mineral.
    enum class FillVisitor
    {
        kTile,
        kMineralOrTile,
    };

    const char* loggedName() const { return m_loggedName; }
    std::span<const uint8_t> tiles() const { return m_tiles; }
    const DiscreteDistribution& classes() const { return m_classes; }

protected:
    // tiles must be constant data; weights are copied into the distribution.
    RandomFillFeature(const char* loggedName, FillVisitor visitor, std::span<const uint8_t> tiles,
                      std::span<const double> weights);

    // Runs a new visitor of the feature's kind over rect.
    void fill(MarsGenerator& generator, const MapRect& rect) const;

private:
    const char* m_loggedName;
    FillVisitor m_visitor;
    std::span<const uint8_t> m_tiles;
    DiscreteDistribution m_classes;
};

// A box of 4 to 10 cells a side, as far as the area allows: the width is drawn,
// then the height, each only when the area is at least 4 cells that way. When
// either is missing nothing is written.
class RandomBoxFeature : public RandomFillFeature
{
public:
    MapRect generate(MarsGenerator& generator, MapRect area, double fx, double fy) const final;

protected:
    using RandomFillFeature::RandomFillFeature;
};

// 4 in 5 cells open, the rest left as they were.
class CavernFeature final : public RandomBoxFeature
{
public:
    CavernFeature();
};

// 4 in 6 rock, 1 in 6 open, 1 in 6 a class 5 mineral.
class RockGardenFeature final : public RandomBoxFeature
{
public:
    RockGardenFeature();
};

// 3 in 5 lava, 1 in 5 open, 1 in 5 a class 5 mineral.
class LavaPocketFeature final : public RandomBoxFeature
{
public:
    LavaPocketFeature();
};

// 2 in 5 steel, 1 in 5 tile 27, 1 in 5 open, 1 in 5 a class 5 mineral.
class SteelPlateFeature final : public RandomBoxFeature
{
public:
    SteelPlateFeature();
};

// A band across the whole width, 15 to 24 rows high, placed down the area by
// fy: 4 in 5 cells open, 1 in 5 rock.
class MassiveRockCavernFeature final : public RandomFillFeature
{
public:
    MassiveRockCavernFeature();
    MapRect generate(MarsGenerator& generator, MapRect area, double fx, double fy) const override;
};

// A band across the whole width, 7 to 11 rows high, placed down the area by
// fy: 4 in 5 cells open, 1 in 5 one class 2 mineral picked for the band's top
// row. Leaves the mineral table tuned for that row.
class LargeMineralCavernFeature final : public MarsGeneratorFeature
{
public:
    MapRect generate(MarsGenerator& generator, MapRect area, double fx, double fy) const override;
};

// A block of 5 to 12 by 5 to 8 cells: an open outer ring in the zones of its
// own rows, an open inner ring, and a core of 1 in 3 open cells and 2 in 3
// class 4 minerals. Inner ring and core carry the zone and minerals of a random
// depth, wherever the island lies; the mineral table stays tuned for it.
class DirtIslandFeature final : public MarsGeneratorFeature
{
public:
    DirtIslandFeature();
    MapRect generate(MarsGenerator& generator, MapRect area, double fx, double fy) const override;

    // Class 0 an open cell, class 1 a mineral.
    const DiscreteDistribution& classes() const { return m_classes; }

private:
    DiscreteDistribution m_classes;
};

// A block of 4 to 5 cells a side: a frame of rock or open cells, or of steel
// from row 643 below the area's top down, around one mineral that grows richer
// with the depth of the block's top row.
class MineralCacheFeature final : public MarsGeneratorFeature
{
public:
    MapRect generate(MarsGenerator& generator, MapRect area, double fx, double fy) const override;

    const std::array<uint8_t, 7>& cacheTiles() const { return m_cacheTiles; }

private:
    std::array<uint8_t, 7> m_cacheTiles = {83, 84, 85, 86, 87, 88, 89};
};

// The caverns (their count drawn first), massive
// rock caverns, large mineral caverns, rock gardens, lava pockets, steel plates
// and mineral caches, each placed many times over its rows.
void generateRandomFills(MarsGenerator& generator);
// Dirt islands stacked down five bands with gaps of 20 to 30 rows.
void generateDirtIslands(MarsGenerator& generator);

// The one object of each, from program start to exit.
extern const CavernFeature kCavernFeature;
extern const MassiveRockCavernFeature kMassiveRockCavernFeature;
extern const LargeMineralCavernFeature kLargeMineralCavernFeature;
extern const RockGardenFeature kRockGardenFeature;
extern const LavaPocketFeature kLavaPocketFeature;
extern const SteelPlateFeature kSteelPlateFeature;
extern const DirtIslandFeature kDirtIslandFeature;
extern const MineralCacheFeature kMineralCacheFeature;

}  // namespace world
