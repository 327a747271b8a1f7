#include "src/world/world_minerals.h"

#include <array>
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
// Ground that is not a hard tile, as a list.
constexpr uint8_t kPlainGround = kTilePlainGround;
constexpr int32_t kItemListClass = 6;
constexpr int32_t kSurfaceItemListClass = 4;
constexpr std::span<const uint8_t> kClassTileLists[] = {
    kClass2Tiles,  // 2
    kClass3Tiles,  // 3
    kClass4Tiles,  // 4
    kClass5Tiles,  // 5
    kClass6Tiles,  // 6
};
static_assert(std::size(kClassTileLists) == kMineralClassLastPick - kFirstListClass + 1);

// clang-format on

constexpr double kRockOnlyWeights[] = {1, 0, 0};
constexpr double kMixedWeights[] = {2, 1, 1};
static_assert(std::size(kRockOnlyWeights) == 3);
static_assert(std::size(kMixedWeights) == 3);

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

// The kinds of every row of the grid, as list-draw moduli worked out ahead.
constexpr std::array<WordModulus, 32> kKindModuli = []
{
    std::array<WordModulus, 32> moduli{};
    for (uint32_t kinds = 1; kinds < moduli.size(); ++kinds)
    {
        moduli[kinds] = WordModulus(kinds);
    }
    return moduli;
}();

namespace
{

// The hard-tile chance of a depth and the words below which uniform01 gives
// at most that chance.
struct HardTileOdds
{
    double chance;
    uint64_t wordsBelow;
};

HardTileOdds hardTileOdds(int32_t depth)
{
    HardTileOdds odds{0.0, 0};
    if (depth >= MineralTable::kHardTileDepth)
    {
        // depth^4 stays below 2^53 for every row of the grid, so each product
        // is exact and equals the power; the sum is taken in the order written.
        const double d = depth;
        const double square = d * d;
        odds.chance = 4.47e-13 * (square * square) + 9.310020058e-6 * d + 0.060937415622809;
    }
    // word * 2^-32 <= p exactly when word <= floor(p * 2^32): the scaling by a
    // power of two is exact, and the chance is never negative, so the
    // conversion's truncation is the floor. A chance of 1 or more takes every
    // word.
    const double scaledChance = odds.chance * 4294967296.0;
    odds.wordsBelow =
        scaledChance >= 4294967295.0 ? uint64_t{1} << 32 : static_cast<uint64_t>(scaledChance) + 1;
    return odds;
}

// The odds of every depth a row of the grid can have, worked out at program
// start by the same code: the fills retune the table row by row.
constexpr int32_t kTabledDepths = 1536;
const std::array<HardTileOdds, kTabledDepths> kHardTileOddsByDepth = []
{
    std::array<HardTileOdds, kTabledDepths> table{};
    for (int32_t depth = 0; depth < kTabledDepths; ++depth)
    {
        table[static_cast<size_t>(depth)] = hardTileOdds(depth);
    }
    return table;
}();

}  // namespace

MineralTable::MineralTable()
{
    // The lists of the classes 2 to 5 never change, nor ground's; class 6's
    // does at kItemDepth, and ground's hard-tile bound with every depth.
    m_pick.m_classes[0] = {&kPlainGround, 1};
    for (int32_t mineralClass = kFirstListClass; mineralClass <= kMineralClassLastPick;
         ++mineralClass)
    {
        const std::span<const uint8_t> tiles = mineralClassTiles(mineralClass);
        m_pick.m_classes[static_cast<size_t>(mineralClass - kMineralClassGround)] = {
            tiles.data(), static_cast<uint32_t>(tiles.size())};
    }
    retune(0);
}

void MineralTable::retune(int32_t depth)
{
    m_depth = depth;
    const HardTileOdds odds = depth >= 0 && depth < kTabledDepths
                                  ? kHardTileOddsByDepth[static_cast<size_t>(depth)]
                                  : hardTileOdds(depth);
    m_hardTileChance = odds.chance;
    m_pick.m_groundHardTileBelow = odds.wordsBelow;

    // The kinds and the hard-tile list change every few rows only, and are
    // set again only then.
    const int32_t kinds = depth / kRowsPerKind + 2;
    if (kinds != m_kinds)
    {
        m_kinds = kinds;
        // Every depth from 170 rows above the surface row down reaches a
        // kind; above that a list draw is out of contract, and takes the
        // list's first entry rather than reading outside it.
        const uint32_t kindCount = kinds >= 1 ? static_cast<uint32_t>(kinds) : 1u;
        m_pick.m_kindCount =
            kindCount < kKindModuli.size() ? kKindModuli[kindCount] : WordModulus(kindCount);
    }
    const DiscreteDistribution* hardTiles = depth < kMixedHardTileDepth ? &kRockOnly : &kMixed;
    if (hardTiles != m_hardTiles)
    {
        m_hardTiles = hardTiles;
        m_pick.m_hardTiles = hardTiles->draw();
    }
    const std::span<const uint8_t> items =
        mineralClassTiles(depth < kItemDepth ? kSurfaceItemListClass : kItemListClass);
    m_pick.m_classes[kItemListClass - kMineralClassGround] = {items.data(),
                                                              static_cast<uint32_t>(items.size())};
}

}  // namespace world
