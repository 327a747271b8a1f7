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

MineralTable::MineralTable()
{
    // The lists of the classes 2 to 5 never change; class 6's does at
    // kItemDepth, and ground's hard-tile bound with every depth.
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

    // word * 2^-32 <= p exactly when word <= floor(p * 2^32): the scaling by a
    // power of two is exact, and the chance is never negative, so the
    // conversion's truncation is the floor. A chance of 1 or more takes every
    // word.
    m_pick.m_hardTiles = m_hardTiles->draw();
    const double scaledChance = m_hardTileChance * 4294967296.0;
    const uint64_t hardTileBelow =
        scaledChance >= 4294967295.0 ? uint64_t{1} << 32 : static_cast<uint64_t>(scaledChance) + 1;
    m_pick.m_groundHardTileBelow = hardTileBelow;
    m_pick.m_classes[0] = {&kPlainGround, 1};
    // Every depth from 170 rows above the surface row down reaches a kind;
    // above that a list draw is out of contract, and takes the list's first
    // entry rather than reading outside it.
    const uint32_t kindCount = m_kinds >= 1 ? static_cast<uint32_t>(m_kinds) : 1u;
    m_pick.m_kindCount =
        kindCount < kKindModuli.size() ? kKindModuli[kindCount] : WordModulus(kindCount);
    const std::span<const uint8_t> items =
        mineralClassTiles(depth < kItemDepth ? kSurfaceItemListClass : kItemListClass);
    m_pick.m_classes[kItemListClass - kMineralClassGround] = {items.data(),
                                                              static_cast<uint32_t>(items.size())};
}

}  // namespace world
