// The variation tables of auto-tiling and of the quest-tile switches.
//
// An auto-tiled cell picks its variation from its neighbour mask. Edge
// neighbours always count; a corner counts only when both edges beside it are
// open, and a corner that does not count is taken as open. Each table below
// lists the reduced masks that this leaves, and the 256-entry tables are built
// from them at compile time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <numbers>

#include "src/world/world_tile_map.h"

namespace world
{
namespace
{

// Rotations for TileVariation::rotation, in radians; the case tables turn a sprite by a quarter or
// three quarters, and by no other amount.
constexpr float kQuarterTurn = static_cast<float>(std::numbers::pi / 2.0);
constexpr float kThreeQuarterTurn = static_cast<float>(3.0 * std::numbers::pi / 2.0);

// Short names for the neighbour bits, so that each row of the case tables fits on one line.
constexpr uint8_t kUL = kNeighbourUpLeft;
constexpr uint8_t kU = kNeighbourUp;
constexpr uint8_t kUR = kNeighbourUpRight;
constexpr uint8_t kL = kNeighbourLeft;
constexpr uint8_t kR = kNeighbourRight;
constexpr uint8_t kDL = kNeighbourDownLeft;
constexpr uint8_t kD = kNeighbourDown;
constexpr uint8_t kDR = kNeighbourDownRight;

// One row of a case table: a reduced neighbour mask, split into its solid edges and its solid
// corners, and the variation drawn for it. The lookup only compares the two fields ORed together,
// so the split is there for reading; a bit in the wrong field would still match the same masks.
struct VariationCase
{
    uint8_t solidEdges;
    uint8_t solidCorners;  // of the corners that count
    TileVariation variation;
};

// Tile 1: all eight neighbours.
// clang-format off
constexpr VariationCase kOpenTileCases[] = {
    {0,              0,                     {1,   0.0f,              0, 0}},  // 0
    {kU | kR | kD,   0,                     {257, 0.0f,              0, 0}},  // 1
    {kU | kL | kD,   0,                     {257, 0.0f,              1, 0}},  // 2
    {kL | kR | kD,   0,                     {257, kThreeQuarterTurn, 0, 0}},  // 3
    {kU | kL | kR,   0,                     {257, kQuarterTurn,      0, 0}},  // 4
    {kU | kD,        0,                     {258, 0.0f,              0, 0}},  // 5
    {kL | kR,        0,                     {258, kQuarterTurn,      0, 0}},  // 6
    {kU|kL|kR|kD,    0,                     {259, 0.0f,              0, 0}},  // 7
    {kU | kL,        0,                     {260, 0.0f,              0, 0}},  // 8
    {kL | kD,        0,                     {260, 0.0f,              0, 1}},  // 9
    {kU | kR,        0,                     {260, 0.0f,              1, 0}},  // 10
    {kR | kD,        0,                     {260, 0.0f,              1, 1}},  // 11
    {kU | kL,        kDR,                   {261, 0.0f,              0, 0}},  // 12
    {kL | kD,        kUR,                   {261, 0.0f,              0, 1}},  // 13
    {kU | kR,        kDL,                   {261, 0.0f,              1, 0}},  // 14
    {kR | kD,        kUL,                   {261, 0.0f,              1, 1}},  // 15
    {kU,             kDL | kDR,             {262, 0.0f,              0, 0}},  // 16
    {kD,             kUL | kUR,             {262, 0.0f,              0, 1}},  // 17
    {kR,             kUL | kDL,             {262, kThreeQuarterTurn, 0, 0}},  // 18
    {kL,             kUR | kDR,             {262, kQuarterTurn,      0, 0}},  // 19
    {kL,             kUR,                   {263, 0.0f,              0, 0}},  // 20
    {kL,             kDR,                   {263, 0.0f,              0, 1}},  // 21
    {kR,             kUL,                   {263, 0.0f,              1, 0}},  // 22
    {kR,             kDL,                   {263, 0.0f,              1, 1}},  // 23
    {kU,             kDR,                   {263, kThreeQuarterTurn, 0, 0}},  // 24
    {kD,             kUR,                   {263, kThreeQuarterTurn, 1, 0}},  // 25
    {kD,             kUL,                   {263, kQuarterTurn,      0, 0}},  // 26
    {kU,             kDL,                   {263, kQuarterTurn,      1, 0}},  // 27
    {kU,             0,                     {265, 0.0f,              0, 0}},  // 28
    {kD,             0,                     {265, 0.0f,              0, 1}},  // 29
    {kR,             0,                     {265, kThreeQuarterTurn, 0, 0}},  // 30
    {kL,             0,                     {265, kQuarterTurn,      0, 0}},  // 31
    {0,              kUL | kUR | kDL | kDR, {266, 0.0f,              0, 0}},  // 32
    {0,              kUL | kUR | kDR,       {267, 0.0f,              0, 0}},  // 33
    {0,              kUR | kDL | kDR,       {267, 0.0f,              0, 1}},  // 34
    {0,              kUL | kUR | kDL,       {267, 0.0f,              1, 0}},  // 35
    {0,              kUL | kDL | kDR,       {267, 0.0f,              1, 1}},  // 36
    {0,              kUR | kDR,             {268, 0.0f,              0, 0}},  // 37
    {0,              kUL | kDL,             {268, 0.0f,              1, 0}},  // 38
    {0,              kDL | kDR,             {268, kThreeQuarterTurn, 0, 0}},  // 39
    {0,              kUL | kUR,             {268, kQuarterTurn,      0, 0}},  // 40
    {0,              kUR | kDL,             {269, 0.0f,              0, 0}},  // 41
    {0,              kUL | kDR,             {269, 0.0f,              1, 0}},  // 42
    {0,              kUL,                   {270, 0.0f,              0, 0}},  // 43
    {0,              kDL,                   {270, 0.0f,              0, 1}},  // 44
    {0,              kUR,                   {270, 0.0f,              1, 0}},  // 45
    {0,              kDR,                   {270, 0.0f,              1, 1}},  // 46
};
// clang-format on
static_assert(std::size(kOpenTileCases) == 47);

// Tile 2: the left, right and lower neighbours only.
// clang-format off
constexpr VariationCase kOpenFloorTileCases[] = {
    {0,            0,         {384, 0.0f, 0, 0}},  // 0
    {kL | kD,      0,         {385, 0.0f, 0, 0}},  // 1
    {kR | kD,      0,         {385, 0.0f, 1, 0}},  // 2
    {kR,           kDL,       {386, 0.0f, 0, 0}},  // 3
    {kL,           kDR,       {386, 0.0f, 1, 0}},  // 4
    {kL | kR,      0,         {387, 0.0f, 0, 0}},  // 5
    {kL | kR | kD, 0,         {388, 0.0f, 0, 0}},  // 6
    {0,            kDL | kDR, {389, 0.0f, 0, 0}},  // 7
    {0,            kDL,       {390, 0.0f, 0, 0}},  // 8
    {0,            kDR,       {390, 0.0f, 1, 0}},  // 9
    {kD,           0,         {391, 0.0f, 0, 0}},  // 10
    {kR,           0,         {394, 0.0f, 0, 0}},  // 11
    {kL,           0,         {394, 0.0f, 1, 0}},  // 12
};
// clang-format on
static_assert(std::size(kOpenFloorTileCases) == 13);

// Clears each corner whose two edges are not both open.
constexpr uint8_t reduceOpenTileMask(uint8_t mask)
{
    // Example: mask kU | kUL | kDR (0x83). kU is solid, so kUL is cleared. Neither kD nor kR is
    // solid, so kDR stays. The result is kU | kDR (0x82), which is case 24: sprite 263 turned
    // three quarters.
    uint8_t reduced = mask;
    // A corner is cleared when either of its two edges is solid. Only corners are ever cleared;
    // edge bits pass through unchanged.
    if (mask & (kU | kL))
    {
        reduced &= static_cast<uint8_t>(~kUL);
    }
    if (mask & (kU | kR))
    {
        reduced &= static_cast<uint8_t>(~kUR);
    }
    if (mask & (kD | kL))
    {
        reduced &= static_cast<uint8_t>(~kDL);
    }
    if (mask & (kD | kR))
    {
        reduced &= static_cast<uint8_t>(~kDR);
    }
    return reduced;
}

// As above, with the three upper neighbours never counting.
constexpr uint8_t reduceOpenFloorTileMask(uint8_t mask)
{
    // Example: all eight solid (0xFF). The upper three are dropped, leaving kL | kR | kD | kDL |
    // kDR. kL clears kDL and kD clears kDR, which leaves kL | kR | kD: case 6, sprite 388.
    return reduceOpenTileMask(static_cast<uint8_t>(mask & ~(kUL | kU | kUR)));
}

// A built table together with the check that the static_asserts below test.
struct BuiltVariationTable
{
    TileVariationTable entries;
    bool everyMaskHasOneCase;
};

// Entry m is the case whose masks, combined, equal m reduced.
template <std::size_t CaseCount>
constexpr BuiltVariationTable buildVariationTable(const VariationCase (&cases)[CaseCount],
                                                  uint8_t (*reduce)(uint8_t))
{
    // The value initialisation zeroes every entry, so a mask that matched no case would be left
    // with an all-zero variation. The flag, and the static_assert on it, rule that out at build
    // time.
    BuiltVariationTable table{};
    table.everyMaskHasOneCase = true;
    // Each of the 256 raw masks is reduced and then compared with every case. The table is indexed
    // by the raw mask, so a lookup needs no reduction at run time.
    for (uint32_t mask = 0; mask < 256; ++mask)
    {
        const uint8_t reduced = reduce(static_cast<uint8_t>(mask));
        uint32_t matches = 0;
        for (const VariationCase& entry : cases)
        {
            // Matches are counted rather than stopping at the first one. If two cases matched, the
            // later one would be written but the flag would fail, so duplicate cases break the
            // build instead of shadowing each other.
            if ((entry.solidEdges | entry.solidCorners) == reduced)
            {
                table.entries[mask] = entry.variation;
                ++matches;
            }
        }
        table.everyMaskHasOneCase = table.everyMaskHasOneCase && matches == 1;
    }
    return table;
}

// Both tables are evaluated at compile time. The static_asserts fail the build if any reduced mask
// has no case or more than one.
constexpr BuiltVariationTable kOpenTileVariations =
    buildVariationTable(kOpenTileCases, reduceOpenTileMask);
constexpr BuiltVariationTable kOpenFloorTileVariations =
    buildVariationTable(kOpenFloorTileCases, reduceOpenFloorTileMask);
static_assert(kOpenTileVariations.everyMaskHasOneCase);
static_assert(kOpenFloorTileVariations.everyMaskHasOneCase);

// A switchable quest tile and the sprite it takes at each switch index 0 to 2.
struct QuestTileVariations
{
    uint8_t tile;
    std::array<int32_t, 3> spriteIds;  // by switch index
};

// The switchable quest tiles: index 0 is the plain tile, 1 and 2 add 256 and 768.
// clang-format off
constexpr QuestTileVariations kQuestTileVariations[] = {
    {91,  {91,  347, 859}},  // 0 "unobtainium"
    {105, {105, 361, 873}},  // 1 "hammers"
    {106, {106, 362, 874}},  // 2 "sickles"
    {107, {107, 363, 875}},  // 3 "broken beacons"
};
// clang-format on
static_assert(std::size(kQuestTileVariations) == 4);

}  // namespace

TileVariation questTileVariation(uint8_t tile, uint8_t index)
{
    // An index of 3 or more and a tile not in the list both fall through to the all-zero
    // variation. This check keeps spriteIds in bounds even for callers other than
    // switchTileVariations, which already rejects indices above 2.
    if (index < 3)
    {
        for (const QuestTileVariations& entry : kQuestTileVariations)
        {
            if (entry.tile == tile)
            {
                // The variation has no rotation and no flips. Example: tile 105 at index 2 gives
                // sprite 873.
                return TileVariation{entry.spriteIds[index], 0.0f, 0, 0};
            }
        }
    }
    // Sprite 0, unrotated and unflipped. switchTileVariations writes this to every cell of an
    // unlisted tile type that it is given.
    return TileVariation{0, 0.0f, 0, 0};
}

const TileVariation& openTileVariation(uint8_t mask)
{
    // The raw mask indexes the table directly, because the reduction was folded into each entry
    // when the table was built.
    return kOpenTileVariations.entries[mask];
}

const TileVariation& openFloorTileVariation(uint8_t mask)
{
    return kOpenFloorTileVariations.entries[mask];
}

const TileVariationTable& openTileVariations()
{
    // The whole table, for autoTile's inner loop, which looks up one entry per tiled cell by its
    // neighbour-mask byte.
    return kOpenTileVariations.entries;
}

const TileVariationTable& openFloorTileVariations()
{
    // As above, for tile 2 cells: only their left, right and lower neighbours affect the entry.
    return kOpenFloorTileVariations.entries;
}

}  // namespace world
