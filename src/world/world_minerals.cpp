#include "src/world/world_minerals.h"

#include <algorithm>
#include <cassert>
#include <iterator>

namespace world
{
namespace
{

// clang-format off
constexpr uint8_t kClass2Tiles[] = {81, 82, 83, 84, 85, 86, 87, 88, 89};
constexpr uint8_t kClass3Tiles[] = {80, 81, 82, 83, 84};
constexpr uint8_t kClass4Tiles[] = {82, 83, 84, 84, 85, 85, 86, 86, 87, 87, 88, 88, 89, 89};
constexpr uint8_t kClass5Tiles[] = {82, 83, 84, 85, 86, 87, 88, 89, 90, 90};
constexpr uint8_t kClass6Tiles[] = {
    kTileTnt, kTileC4, kTileTBomb, kTileTnt, kTileC4, kTileTBomb, kTileTnt, kTileC4, kTileTBomb,
    kTileTnt, kTileC4, kTileTBomb, kTileItem36, kTileItem36, kTileItem35};

constexpr int32_t kFirstListClass = 2;
constexpr std::span<const uint8_t> kClassTileLists[] = {
    kClass2Tiles,  // 2
    kClass3Tiles,  // 3
    kClass4Tiles,  // 4
    kClass5Tiles,  // 5
    kClass6Tiles,  // 6
};
static_assert(std::size(kClassTileLists) == kMineralClassLastPick - kFirstListClass + 1);

// The tiles of the hard-tile classes 0 to 2.
constexpr uint8_t kHardTileOfClass[] = {
    kTileRock,   // 0
    kTileLava,   // 1
    kTileSteel,  // 2
};
// clang-format on

constexpr double kRockOnlyWeights[] = {1, 0, 0};
constexpr double kMixedWeights[] = {2, 1, 1};
static_assert(std::size(kRockOnlyWeights) == std::size(kHardTileOfClass));
static_assert(std::size(kMixedWeights) == std::size(kHardTileOfClass));

// Built once at program start and shared by every table.
const DiscreteDistribution kRockOnly{kRockOnlyWeights};
const DiscreteDistribution kMixed{kMixedWeights};

constexpr int32_t kRowsPerKind = 85;

}  // namespace

std::span<const uint8_t> mineralClassTiles(int32_t mineralClass)
{
    if (mineralClass < kFirstListClass || mineralClass > kMineralClassLastPick)
    {
        return {};
    }
    return kClassTileLists[mineralClass - kFirstListClass];
}

MineralTable::MineralTable()
    : m_hardTiles(&kRockOnly), m_hardTileChance(0.0), m_kinds(2), m_depth(0)
{
}

void MineralTable::retune(int32_t depth)
{
    m_depth = depth;
    m_kinds = depth / kRowsPerKind + 2;
    if (depth >= kHardTileDepth)
    {
        // depth^4 stays below 2^53 for every row of the grid, so each product
        // is exact and equals the power; the sum is taken in the order written.
        const double d = depth;
        const double square = d * d;
        m_hardTileChance = 4.47e-13 * (square * square) + 9.310020058e-6 * d + 0.060937415622809;
    }
    else
    {
        m_hardTileChance = 0.0;
    }
    m_hardTiles = depth < kMixedHardTileDepth ? &kRockOnly : &kMixed;
}

uint8_t MineralTable::pickHardTile(WorldRandom& random) const
{
    return kHardTileOfClass[(*m_hardTiles)(random)];
}

uint8_t MineralTable::pickOtherClass(int32_t mineralClass, WorldRandom& random) const
{
    switch (mineralClass)
    {
        case 2:
        case 3:
        case 4:
        case 5:
            return pickFromList(mineralClass, random);
        case 6:
            return pickFromList(m_depth < kItemDepth ? 4 : 6, random);
        default:
            return kTilePlainGround;
    }
}

uint8_t MineralTable::pickFromList(int32_t mineralClass, WorldRandom& random) const
{
    // Every depth from 170 rows above the surface row down reaches a kind.
    assert(m_kinds >= 1);
    const std::span<const uint8_t> tiles = mineralClassTiles(mineralClass);
    const int32_t drawn = random.uniformSmallInt<int32_t>(0, m_kinds - 1);
    return tiles[static_cast<size_t>(std::min(drawn, static_cast<int32_t>(tiles.size()) - 1))];
}

}  // namespace world
