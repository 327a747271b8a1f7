// Checks of a template member stamped through the generator's feature contract:
// fit check, placement, its one log line, its cells with each row's zone, and
// every cell it does not list left exactly as it was. Shared by the tests of
// all four families.
#pragma once

#include "../world_marked_map.h"
#include "src/world/features/world_feature_templates.h"
#include "src/world/world_generator.h"

#include <gtest/gtest.h>

#include <memory>

namespace world::test
{
// A generator over its own tile map whose cells all hold a pattern that no
// template writes (tile 250, zone 7, a sprite of its own per cell), so that a
// cell a stamp touches, or misses, shows.
class StampFixture
{
public:
    explicit StampFixture(uint32_t seed = 1);

    TileMap& map() { return *m_map; }
    MarsGenerator& generator() { return m_generator; }

    // How many cells of the rectangle no longer hold the pattern.
    uint32_t changedCells(const MapRect& rect) const;

    // The pattern cell at (x, y).
    static TileMapCell Pattern(uint32_t x, uint32_t y);

private:
    std::unique_ptr<TileMap> m_map;
    MarsGenerator m_generator;
};

// Stamps feature into an area of exactly its box with its top-left cell at
// (x0, y0), with fractions that must not move it; checks the returned box, the
// one log line, every listed cell (tile, plain sprite, each row's zone, the
// cells beside the box included) and every other cell of both grids, and
// that a second stamp on a fresh map writes the same.
::testing::AssertionResult CheckStampsItsDrawing(const MarsGeneratorFeature& feature,
                                                 const FeatureTemplate& drawing, uint32_t x0,
                                                 uint32_t y0);

// An area one column narrower, or one row lower, than the box: the empty
// rectangle, no line printed, no cell changed.
::testing::AssertionResult CheckRefusesSmallerAreas(const MarsGeneratorFeature& feature,
                                                    const FeatureTemplate& drawing, uint32_t x0,
                                                    uint32_t y0);

// The grid row where zone 0 gives way to zone 1 with the game's border of 1.
constexpr uint32_t kFirstZone1Row = 448;

// Checks every member of a family through its feature table, each box across
// the first zone boundary.
void ExpectFamilyStampsThroughTheContract(const MarsGeneratorFeature* const* features,
                                          const FeatureTemplate* drawings, uint32_t count);
}  // namespace world::test
