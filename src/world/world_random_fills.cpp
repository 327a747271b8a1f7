#include "src/world/world_random_fills.h"

#include <algorithm>
#include <cassert>

#include "src/world/world_generator.h"
#include "src/world/world_ground.h"
#include "src/world/world_minerals.h"

namespace world
{
namespace
{

// Tile lists and class weights of the random fills.
constexpr uint8_t kCavernTiles[] = {kTileOpen, kTileUnchanged};
constexpr double kCavernWeights[] = {4, 1};
constexpr uint8_t kMassiveRockTiles[] = {kTileOpen, kTileRock};
constexpr double kMassiveRockWeights[] = {4, 1};
constexpr uint8_t kLavaPocketTiles[] = {kTileLava, kTileOpen};
constexpr double kLavaPocketWeights[] = {3, 1, 1};
constexpr uint8_t kRockGardenTiles[] = {kTileRock, kTileOpen};
constexpr double kRockGardenWeights[] = {4, 1, 1};
constexpr uint8_t kSteelPlateTiles[] = {kTileSteel, kTileHardSteel, kTileOpen};
constexpr double kSteelPlateWeights[] = {2, 1, 1, 1};
// Large mineral cavern: open or its mineral. Dirt island core: open or a
// mineral.
constexpr double kLargeMineralWeights[] = {4, 1};
constexpr double kDirtIslandWeights[] = {1, 2};

// Minerals of a large mineral cavern and of a dirt island's core.
constexpr int32_t kLargeMineralClass = 2;
constexpr int32_t kDirtIslandMineralClass = 4;

// Mineral caches whose top row lies this far below the area's top or deeper
// are framed in steel.
constexpr uint32_t kSteelCacheRow = 643;

// A side of a random size: U(low, min(room, high)) when that minimum is at
// least low, else 0 without a draw.
uint32_t drawSide(WorldRandom& random, uint32_t low, uint32_t high, uint32_t room)
{
    const uint32_t most = std::min(room, high);
    return most >= low ? random.uniformSmallInt(low, most) : 0;
}

// A box of random size placed by fx and fy and announced: the width is drawn,
// then the height, as drawSide does from low to their highs. The empty
// rectangle when the area cannot hold one side or the other.
MapRect placeRandomBox(WorldRandom& random, MapRect area, double fx, double fy,
                       const char* loggedName, uint32_t low, uint32_t widthHigh,
                       uint32_t heightHigh)
{
    const uint32_t w = drawSide(random, low, widthHigh, area.width());
    const uint32_t h = drawSide(random, low, heightHigh, area.height());
    if (w * h == 0)
    {
        return MapRect{0, 0, 0, 0};
    }
    return placeFeatureBox(area, fx, fy, loggedName, w, h);
}

// A band across the whole area of drawSide (low, high) rows, placed down it by
// fy and announced; the empty rectangle when the area has fewer than low rows.
MapRect placeRandomBand(WorldRandom& random, MapRect area, double fy, const char* loggedName,
                        uint32_t low, uint32_t high)
{
    const uint32_t h = drawSide(random, low, high, area.height());
    if (h == 0)
    {
        return MapRect{0, 0, 0, 0};
    }
    return placeFeatureBox(area, 0.0, fy, loggedName, area.width(), h);
}

// The four edges of a rectangle in the order they are written: top row,
// bottom row, left column, right column.
std::array<MapRect, 4> edgesOf(const MapRect& rect)
{
    return {MapRect{rect.x0, rect.x1, rect.y0, rect.y0 + 1},
            MapRect{rect.x0, rect.x1, rect.y1 - 1, rect.y1},
            MapRect{rect.x0, rect.x0 + 1, rect.y0, rect.y1},
            MapRect{rect.x1 - 1, rect.x1, rect.y0, rect.y1}};
}

// The rectangle one cell inside rect on every side.
MapRect insideOf(const MapRect& rect)
{
    return {rect.x0 + 1, rect.x1 - 1, rect.y0 + 1, rect.y1 - 1};
}

}  // namespace

RandomFillFeature::RandomFillFeature(const char* loggedName, FillVisitor visitor,
                                     std::span<const uint8_t> tiles,
                                     std::span<const double> weights)
    : m_loggedName(loggedName), m_visitor(visitor), m_tiles(tiles), m_classes(weights)
{
    assert(weights.size() == tiles.size() + (visitor == FillVisitor::kMineralOrTile ? 1 : 0));
}

void RandomFillFeature::fill(MarsGenerator& generator, const MapRect& rect) const
{
    if (m_visitor == FillVisitor::kTile)
    {
        RandomTileVisitor visitor(m_tiles, m_classes);
        generator.visitRect(rect.x0, rect.x1, rect.y0, rect.y1, visitor);
    }
    else
    {
        RandomMineralOrTileVisitor visitor(m_tiles, m_classes);
        generator.visitRect(rect.x0, rect.x1, rect.y0, rect.y1, visitor);
    }
}

MapRect RandomBoxFeature::generate(MarsGenerator& generator, MapRect area, double fx,
                                   double fy) const
{
    const MapRect placed =
        placeRandomBox(generator.random(), area, fx, fy, loggedName(), 4, 10, 10);
    if (!placed.isEmpty())
    {
        fill(generator, placed);
    }
    return placed;
}

CavernFeature::CavernFeature()
    : RandomBoxFeature("cavern", FillVisitor::kTile, kCavernTiles, kCavernWeights)
{
}

RockGardenFeature::RockGardenFeature()
    : RandomBoxFeature("rock garden", FillVisitor::kMineralOrTile, kRockGardenTiles,
                       kRockGardenWeights)
{
}

LavaPocketFeature::LavaPocketFeature()
    : RandomBoxFeature("lava pocket", FillVisitor::kMineralOrTile, kLavaPocketTiles,
                       kLavaPocketWeights)
{
}

SteelPlateFeature::SteelPlateFeature()
    : RandomBoxFeature("steel plate", FillVisitor::kMineralOrTile, kSteelPlateTiles,
                       kSteelPlateWeights)
{
}

MassiveRockCavernFeature::MassiveRockCavernFeature()
    : RandomFillFeature("massive rock cavern", FillVisitor::kTile, kMassiveRockTiles,
                        kMassiveRockWeights)
{
}

MapRect MassiveRockCavernFeature::generate(MarsGenerator& generator, MapRect area, double,
                                           double fy) const
{
    const MapRect placed = placeRandomBand(generator.random(), area, fy, loggedName(), 15, 24);
    if (!placed.isEmpty())
    {
        fill(generator, placed);
    }
    return placed;
}

MapRect LargeMineralCavernFeature::generate(MarsGenerator& generator, MapRect area, double,
                                            double fy) const
{
    const MapRect placed =
        placeRandomBand(generator.random(), area, fy, "large mineral cavern", 7, 11);
    if (placed.isEmpty())
    {
        return placed;
    }

    generator.minerals().retune(depthOfRow(generator, placed.y0));
    const uint8_t tiles[] = {kTileOpen,
                             generator.minerals().pick(kLargeMineralClass, generator.random())};
    const DiscreteDistribution classes(kLargeMineralWeights);
    RandomTileVisitor visitor(tiles, classes);
    generator.visitRect(placed.x0, placed.x1, placed.y0, placed.y1, visitor);
    return placed;
}

DirtIslandFeature::DirtIslandFeature() : m_classes(kDirtIslandWeights) {}

MapRect DirtIslandFeature::generate(MarsGenerator& generator, MapRect area, double fx,
                                    double fy) const
{
    WorldRandom& random = generator.random();
    const MapRect placed = placeRandomBox(random, area, fx, fy, "dirt island", 5, 12, 8);
    if (placed.isEmpty())
    {
        return placed;
    }

    // A depth from the row below the surface row down to the area's bottom.
    const uint32_t firstGroundRow = generator.area().y0 + kFirstGroundRow;
    const auto depth = static_cast<uint32_t>(
        random.uniform01() * static_cast<double>(generator.area().y1 - firstGroundRow));
    const uint8_t zone = generator.zoneOfRow(firstGroundRow + depth);
    generator.minerals().retune(static_cast<int32_t>(depth));

    for (const MapRect& edge : edgesOf(placed))
    {
        generator.fillRectZoned(edge, kTileOpen);
    }
    for (const MapRect& edge : edgesOf(insideOf(placed)))
    {
        generator.fillRect(edge, kTileOpen, zone);
    }
    const MapRect core = insideOf(insideOf(placed));
    for (uint32_t y = core.y0; y < core.y1; ++y)
    {
        for (uint32_t x = core.x0; x < core.x1; ++x)
        {
            const uint8_t tile = m_classes(random) == 0
                                     ? kTileOpen
                                     : generator.minerals().pick(kDirtIslandMineralClass, random);
            generator.cells().at(x, y).setTile(tile, zone);
        }
    }
    return placed;
}

MapRect MineralCacheFeature::generate(MarsGenerator& generator, MapRect area, double fx,
                                      double fy) const
{
    WorldRandom& random = generator.random();
    const MapRect placed = placeRandomBox(random, area, fx, fy, "mineral cache", 4, 5, 5);
    if (placed.isEmpty())
    {
        return placed;
    }

    const MapRect& whole = generator.area();
    uint8_t frame = kTileSteel;
    if (placed.y0 < whole.y0 + kSteelCacheRow)
    {
        frame = random.uniformSmallInt(0u, 1u) == 1 ? kTileOpen : kTileRock;
    }
    for (const MapRect& edge : edgesOf(placed))
    {
        generator.fillRectZoned(edge, frame);
    }

    // One kind further every seventh of the ground's depth. The generator
    // places caches below the surface row only; the kind is capped at the last
    // all the same.
    const auto kinds = static_cast<uint32_t>(m_cacheTiles.size());
    const uint32_t surfaceRow = whole.y0 + kSurfaceRow;
    const uint32_t kind = ((placed.y0 - surfaceRow) * kinds) / (whole.y1 - surfaceRow);
    const uint8_t core = m_cacheTiles[std::min(kind, kinds - 1)];
    generator.fillRectZoned(insideOf(placed), core);
    return placed;
}

const CavernFeature kCavernFeature;
const MassiveRockCavernFeature kMassiveRockCavernFeature;
const LargeMineralCavernFeature kLargeMineralCavernFeature;
const RockGardenFeature kRockGardenFeature;
const LavaPocketFeature kLavaPocketFeature;
const SteelPlateFeature kSteelPlateFeature;
const DirtIslandFeature kDirtIslandFeature;
const MineralCacheFeature kMineralCacheFeature;

namespace
{

// The row percent of the way down the ground, from the row below the surface
// row to the area's bottom.
uint32_t rowAtPercentOfGround(const MapRect& area, uint32_t percent)
{
    const uint32_t firstGroundRow = area.y0 + kFirstGroundRow;
    return firstGroundRow + ((area.y1 - firstGroundRow) * percent) / 100;
}

}  // namespace

void generateRandomFills(MarsGenerator& generator)
{
    const MapRect& area = generator.area();
    const uint32_t y0 = area.y0;
    const uint32_t y1 = area.y1;
    const MarsFeatureSet& features = generator.features();

    // The cavern count is drawn whole before anything is printed or placed.
    uint32_t caverns = 18;
    for (int draw = 0; draw < 4; ++draw)
    {
        caverns += generator.random().uniformSmallInt(0u, 6u);
    }

    // Each step prints its line with the count, then places its feature that
    // many times over its rows.
    struct FillStep
    {
        const char* logLineEnd;  // after "generating <count>"
        uint32_t count;
        uint32_t firstRow;
        uint32_t endRow;
        const MarsGeneratorFeature& feature;
    };
    // Caverns reach down to the studded row; large mineral caverns end where
    // the second facility's hall begins.
    const uint32_t toStuddedRow = y0 + kStuddedRow + 1;
    const FillStep steps[] = {
        {" caverns\n", caverns, y0 + kFirstGroundRow, toStuddedRow, features.cavern()},
        {" massive rock caverns\n", 2, y0 + kSecondFloorRow, toStuddedRow,
         features.massiveRockCavern()},
        {" large mineral caverns\n", 2, y0 + kFirstFloorRow, y0 + 643,
         features.largeMineralCavern()},
        {" rock gardens\n", 30, rowAtPercentOfGround(area, 30), y1, features.rockGarden()},
        {" lava pockets\n", 30, rowAtPercentOfGround(area, 66), y1, features.lavaPocket()},
        {" steel plates\n", 30, rowAtPercentOfGround(area, 85), y1, features.steelPlate()},
        {" mineral caches\n", 15, y0 + kFirstGroundRow, y1, features.mineralCache()},
    };
    for (const FillStep& step : steps)
    {
        printProgress("generating ", step.count, step.logLineEnd);
        generator.placeMany(area.x0, area.x1, step.firstRow, step.endRow, step.count, step.feature);
    }
}

void generateDirtIslands(MarsGenerator& generator)
{
    // The template bands, the first from further down, the third split
    // around the gamma facility.
    const MapRect& area = generator.area();
    const uint32_t y0 = area.y0;
    const std::array<RowSpan, kTemplateBandCount> templates = templateBands(area);
    const RowSpan bands[] = {
        {y0 + 361, templates[kPreAlphaBand].yEnd},
        templates[kPreBetaBand],
        {templates[kPreDeltaBand].yStart, y0 + kGammaFacilityRows.first},
        {y0 + 774, templates[kPreDeltaBand].yEnd},
        templates[kPreOmegaBand],
    };
    printProgress("generating dirt islands\n");
    for (const RowSpan& band : bands)
    {
        generator.placeStacked(area.x0, area.x1, band.yStart, band.yEnd, 20, 30,
                               generator.features().dirtIsland());
    }
}

}  // namespace world
