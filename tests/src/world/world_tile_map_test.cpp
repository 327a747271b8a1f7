/*
 * Exercises TileMap: auto-tiling open cells of tile 1 and tile 2 from the mask of their solid
 * neighbours, the reset, clear and snapshot calls on its two grids, switching quest tiles between
 * drawings, and applyTileQueue, which writes rectangles of (tile, zone) entries and auto-tiles
 * them. Most tests start from a map of solid tile 16 with a matching snapshot, open a few cells
 * and compare only the drawing fields through sameVariation. The randomised test recomputes
 * expected drawings cell by cell from neighbourMask and the two variation tables, tying autoTile's
 * word-wise reading to the plain per-cell lookup.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <numbers>
#include <set>
#include <tuple>
#include <vector>

#include "src/world/world_tile_map.h"
#include "support/PrintCapture.h"

namespace
{

using world::TileMap;
using world::TileMapCell;
using world::TileVariation;

// Ground tile that the neighbour mask counts as solid; auto-tiling leaves its sprite equal to its
// tile number.
constexpr uint8_t kSolid = 16;
// Rotations are radians stored as float and are compared exactly against these same constants.
constexpr float kQuarterTurn = static_cast<float>(std::numbers::pi / 2.0);
constexpr float kThreeQuarterTurn = static_cast<float>(3.0 * std::numbers::pi / 2.0);

constexpr uint8_t kUL = world::kNeighbourUpLeft;
constexpr uint8_t kU = world::kNeighbourUp;
constexpr uint8_t kUR = world::kNeighbourUpRight;
constexpr uint8_t kL = world::kNeighbourLeft;
constexpr uint8_t kR = world::kNeighbourRight;
constexpr uint8_t kDL = world::kNeighbourDownLeft;
constexpr uint8_t kD = world::kNeighbourDown;
constexpr uint8_t kDR = world::kNeighbourDownRight;

// Neighbour k of a cell, in mask bit order.
constexpr int kNeighbourOffset[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0},
                                        {1, 0},   {-1, 1}, {0, 1},  {1, 1}};

// A grid of plain solid ground.
std::unique_ptr<TileMap> makeSolidMap()
{
    auto map = std::make_unique<TileMap>();
    for (TileMapCell& cell : map->cells)
    {
        cell.setTile(kSolid, 0);
    }
    // The snapshot starts as solid ground too, so restoreSnapshot in later tests brings back solid
    // cells.
    map->snapshot = map->cells;
    return map;
}

// Sets the eight neighbours of (x, y): solid where mask has the bit, else open.
void setNeighbours(TileMap& map, uint32_t x, uint32_t y, uint8_t mask, uint8_t openTile)
{
    for (int bit = 0; bit < 8; ++bit)
    {
        // The offsets are added to unsigned coordinates, so (x, y) must lie at least one cell
        // inside the grid on every side.
        TileMapCell& neighbour = map.at(x + kNeighbourOffset[bit][0], y + kNeighbourOffset[bit][1]);
        // Bit k of mask decides the neighbour at kNeighbourOffset[k]; the first auto-tile test
        // checks that neighbourMask reads the same bits back.
        neighbour.setTile((mask >> bit) & 1 ? kSolid : openTile, 0);
    }
}

// Opens one cell in solid ground and auto-tiles it: sprite 259.
void openPocket(TileMap& map, uint32_t x, uint32_t y)
{
    map.at(x, y).setTile(1, 0);
    // A lone open cell among eight solid neighbours has mask 0xFF, which the case table maps to
    // sprite 259.
    map.autoTile(x, y, 1, 1);
    ASSERT_EQ(map.at(x, y).spriteId, 259);
}

bool sameVariation(const TileVariation& a, const TileVariation& b)
{
    // Tile type and zone are left out, so a cell can be compared with a bare TileVariation.
    return std::tie(a.spriteId, a.rotation, a.flipX, a.flipY) ==
           std::tie(b.spriteId, b.rotation, b.flipX, b.flipY);
}

struct AutoTileCase
{
    const char* what;
    uint8_t tile;
    // Bits set for solid neighbours; every neighbour without a bit gets openNeighbour.
    uint8_t mask;
    uint8_t openNeighbour;
    TileVariation expected;
};

TEST(TileMapAutoTile, PicksTheVariationOfTheNeighbourhood)
{
    // clang-format off
    const AutoTileCase cases[] = {
        // Open cells all round and none.
        {"eight solid neighbours",             1, 0xFF,            1,   {259, 0.0f, 0, 0}},
        {"eight open neighbours",              1, 0,               1,   {1, 0.0f, 0, 0}},
        {"sky counts as open",                 1, 0,               255, {1, 0.0f, 0, 0}},
        {"tile 2 counts as open",              1, 0,               2,   {1, 0.0f, 0, 0}},
        {"tile 2, no solid neighbour",         2, 0,               1,   {384, 0.0f, 0, 0}},
        // Corners count only between two open edges.
        {"up and left",                        1, kU | kL,         1,   {260, 0.0f, 0, 0}},
        {"up and left, up-left solid",         1, kU | kL | kUL,   1,   {260, 0.0f, 0, 0}},
        {"up and left, down-right",            1, kU | kL | kDR,   1,   {261, 0.0f, 0, 0}},
        {"up, left, both corners",             1, kU|kL|kUL|kDR,   1,   {261, 0.0f, 0, 0}},
        {"down, up-right",                     1, kD | kUR,        1,   {263, kThreeQuarterTurn, 1, 0}},
        {"four corners",                       1, kUL|kUR|kDL|kDR, 1,   {266, 0.0f, 0, 0}},
        // Rotations.
        {"left, right and down",               1, kL | kR | kD,    1,   {257, kThreeQuarterTurn, 0, 0}},
        {"up, left and right",                 1, kU | kL | kR,    1,   {257, kQuarterTurn, 0, 0}},
        {"left only",                          1, kL,              1,   {265, kQuarterTurn, 0, 0}},
        // Tile 2 looks left, right and down only.
        {"tile 2, left and down",              2, kL | kD,         1,   {385, 0.0f, 0, 0}},
        {"tile 2, right, down-left",           2, kR | kDL,        1,   {386, 0.0f, 0, 0}},
        {"tile 2, upper three solid",          2, kUL | kU | kUR,  1,   {384, 0.0f, 0, 0}},
        {"tile 2, all solid",                  2, 0xFF,            1,   {388, 0.0f, 0, 0}},
        {"tile 2, left",                       2, kL,              255, {394, 0.0f, 1, 0}},
        // Other tiles keep their plain sprite.
        {"sky is not auto-tiled",              255, 0xFF,          1,   {255, 0.0f, 0, 0}},
        {"ground is not auto-tiled",           kSolid, 0,          1,   {kSolid, 0.0f, 0, 0}},
    };
    // clang-format on
    auto map = makeSolidMap();
    for (const AutoTileCase& entry : cases)
    {
        // One map serves all cases: each case rewrites all eight neighbours and the centre, so
        // nothing carries over from the case before.
        setNeighbours(*map, 10, 700, entry.mask, entry.openNeighbour);
        // Zone 2 on the centre checks that auto-tiling keeps tile type and zone while redrawing.
        map->at(10, 700).setTile(entry.tile, 2);
        // Mask 0 with tile 2 or 255 all round shows that those tiles read as open, not solid.
        EXPECT_EQ(map->neighbourMask(10, 700), entry.mask) << entry.what;
        map->autoTile(10, 700, 1, 1);
        const TileMapCell& cell = map->at(10, 700);
        EXPECT_TRUE(sameVariation(cell, entry.expected))
            << entry.what << ": sprite " << cell.spriteId << " rotation " << cell.rotation
            << " flips " << int(cell.flipX) << int(cell.flipY);
        EXPECT_EQ(cell.tileType, entry.tile) << entry.what;
        EXPECT_EQ(cell.zone, 2) << entry.what;
    }
}

TEST(TileMapAutoTile, CornersBesideASolidEdgeNeverMatter)
{
    struct Corner
    {
        uint8_t bit;
        uint8_t edges;
    };
    const Corner corners[] = {{kUL, kU | kL}, {kUR, kU | kR}, {kDL, kD | kL}, {kDR, kD | kR}};
    for (uint32_t mask = 0; mask < 256; ++mask)
    {
        const uint8_t m = static_cast<uint8_t>(mask);
        for (const Corner& corner : corners)
        {
            // Skips masks where both edges beside the corner are open, the only case in which the
            // corner may change the drawing.
            if ((m & corner.edges) == 0)
            {
                continue;
            }
            const uint8_t flipped = m ^ corner.bit;
            EXPECT_TRUE(
                sameVariation(world::openTileVariation(m), world::openTileVariation(flipped)))
                << "tile 1, mask " << mask << " corner " << int(corner.bit);
            EXPECT_TRUE(sameVariation(world::openFloorTileVariation(m),
                                      world::openFloorTileVariation(flipped)))
                << "tile 2, mask " << mask << " corner " << int(corner.bit);
        }
        // Tile 2 reads none of its three upper neighbours, so toggling any of them must leave its
        // drawing unchanged.
        for (uint8_t upper : {kUL, kU, kUR})
        {
            EXPECT_TRUE(sameVariation(world::openFloorTileVariation(m),
                                      world::openFloorTileVariation(m ^ upper)))
                << "tile 2, mask " << mask << " upper bit " << int(upper);
        }
    }
}

TEST(TileMapAutoTile, EveryCaseHasAVariationOfItsOwn)
{
    // Counts distinct (sprite, rotation, flipX, flipY) tuples over all 256 masks; once the corner
    // rules merge masks, tile 1 has 47 and tile 2 has 13.
    auto distinct = [](const TileVariation& (*lookup)(uint8_t))
    {
        std::set<std::tuple<int32_t, float, uint8_t, uint8_t>> seen;
        for (uint32_t mask = 0; mask < 256; ++mask)
        {
            const TileVariation& v = lookup(static_cast<uint8_t>(mask));
            seen.emplace(v.spriteId, v.rotation, v.flipX, v.flipY);
        }
        return seen.size();
    };
    EXPECT_EQ(distinct(world::openTileVariation), 47u);
    EXPECT_EQ(distinct(world::openFloorTileVariation), 13u);
}

TEST(TileMapAutoTile, LeavesTheGridsOuterFrameAlone)
{
    auto map = makeSolidMap();
    // Opens columns 0, 1 and 37 and rows 0 and 1501, then tiles the whole grid; the frame cells
    // must still hold the plain sprite 1 that setTile gave them.
    for (uint32_t y = 0; y < world::kTileMapRows; ++y)
    {
        map->at(0, y).setTile(1, 0);
        map->at(37, y).setTile(1, 0);
        map->at(1, y).setTile(1, 0);
    }
    for (uint32_t x = 0; x < world::kTileMapColumns; ++x)
    {
        map->at(x, 0).setTile(1, 0);
        map->at(x, 1501).setTile(1, 0);
    }
    map->autoTile(0, 0, world::kTileMapColumns, world::kTileMapRows);
    for (uint32_t y = 0; y < world::kTileMapRows; ++y)
    {
        ASSERT_EQ(map->at(0, y).spriteId, 1) << "column 0, row " << y;
        ASSERT_EQ(map->at(37, y).spriteId, 1) << "column 37, row " << y;
    }
    for (uint32_t x = 0; x < world::kTileMapColumns; ++x)
    {
        ASSERT_EQ(map->at(x, 0).spriteId, 1) << "row 0, column " << x;
        ASSERT_EQ(map->at(x, 1501).spriteId, 1) << "row 1501, column " << x;
    }
    // Column 1 is inside the frame: open above and below and to the left,
    // solid to the right.
    EXPECT_EQ(map->at(1, 700).spriteId, 265);
    // The mask is kR | kUR | kDR, and corners beside the solid right edge do not count, so this
    // mirrors the left-only case: sprite 265 turned three quarters instead of one.
    EXPECT_EQ(map->at(1, 700).rotation, kThreeQuarterTurn);
}

TEST(TileMapAutoTile, ClipsARectangleThatReachesPastTheWordRange)
{
    auto map = makeSolidMap();
    map->at(30, 6).setTile(1, 0);
    // 5 + 0xFFFFFFFF wraps to 4 in 32 bits, which would tile nothing.
    map->autoTile(5, 5, 0xFFFFFFFF, 3);
    // Clipped to columns 5 to 36 and rows 5 to 7, the rectangle reaches (30, 6), an open cell
    // among solid neighbours, hence 259.
    EXPECT_EQ(map->at(30, 6).spriteId, 259);
}

TEST(TileMapAutoTile, GivesEachCellTheVariationOfItsNeighbourMask)
{
    // Random tiles, open ones common, over the whole grid; rectangles that
    // start and end on and beside the 64-row words the tiling reads by, and
    // the grid's last rows.
    struct Rect
    {
        uint32_t x;
        uint32_t y;
        uint32_t width;
        uint32_t height;
    };
    const Rect rects[] = {
        {0, 0, world::kTileMapColumns, world::kTileMapRows},
        {1, 63, 36, 2},
        {3, 64, 5, 64},
        {10, 127, 1, 130},
        {36, 1, 1, 1500},
        {1, 1440, 36, 62},
        {20, 1500, 5, 10},
        {7, 700, 0, 5},
    };
    // Tile 1 is three entries in ten and tile 2 two, so open cells and mixed neighbourhoods are
    // common.
    const uint8_t tiles[] = {1, 1, 1, 2, 2, 255, 16, 25, 0, 91};
    uint32_t state = 12345;
    // A 32-bit linear congruential generator with a fixed seed, so a failing cell reproduces; the
    // high bits are returned because the low bits repeat with short periods.
    const auto next = [&state]
    {
        state = state * 1664525u + 1013904223u;
        return state >> 16;
    };
    for (const Rect& rect : rects)
    {
        auto map = std::make_unique<TileMap>();
        for (TileMapCell& cell : map->cells)
        {
            cell.setTile(tiles[next() % std::size(tiles)], 0);
        }
        auto expected = std::make_unique<TileMap>();
        // Expected drawings start as the map's own, so cells outside the rectangle, in the frame
        // or of other tiles must come out unchanged.
        expected->cells = map->cells;
        // Sums in 64 bits so x + width cannot wrap, then clamps to 37 and 1501 so the frame's
        // right column and bottom row stay out, as autoTile leaves them.
        const uint64_t columnEnd = std::min<uint64_t>(uint64_t{rect.x} + rect.width, 37);
        const uint64_t rowEnd = std::min<uint64_t>(uint64_t{rect.y} + rect.height, 1501);
        // Starting at 1 keeps the frame's left column and top row out.
        for (uint32_t x = std::max(rect.x, 1u); x < columnEnd; ++x)
        {
            for (uint32_t y = std::max(rect.y, 1u); y < rowEnd; ++y)
            {
                TileMapCell& cell = expected->at(x, y);
                if (cell.tileType == 1 || cell.tileType == 2)
                {
                    // Masks are read from map before autoTile runs; this matches because tiling
                    // changes drawings only, never tile types.
                    const uint8_t mask = map->neighbourMask(x, y);
                    // Assigns through the TileVariation base, so only the drawing changes and
                    // tileType and zone stay.
                    static_cast<TileVariation&>(cell) = cell.tileType == 1
                                                            ? world::openTileVariation(mask)
                                                            : world::openFloorTileVariation(mask);
                }
            }
        }
        map->autoTile(rect.x, rect.y, rect.width, rect.height);
        for (uint32_t x = 0; x < world::kTileMapColumns; ++x)
        {
            for (uint32_t y = 0; y < world::kTileMapRows; ++y)
            {
                const TileMapCell& got = map->at(x, y);
                const TileMapCell& want = expected->at(x, y);
                // Every cell of the grid is compared, so a write outside the clipped rectangle
                // fails just as a wrong drawing does.
                ASSERT_TRUE(got.spriteId == want.spriteId && got.rotation == want.rotation &&
                            got.flipX == want.flipX && got.flipY == want.flipY)
                    << "cell " << x << "," << y << " of rectangle " << rect.x << "," << rect.y
                    << " " << rect.width << " x " << rect.height;
            }
        }
    }
}

TEST(TileMap, ResetMarksBothGridsAsStructureAndKeepsTheDrawing)
{
    auto map = makeSolidMap();
    openPocket(*map, 3, 4);
    map->saveSnapshot();
    // Reset changes tile type and zone in both grids but leaves drawings, so the pocket's 259
    // survives in cells and snapshot.
    map->reset();
    for (const auto* grid : {&map->cells, &map->snapshot})
    {
        for (const TileMapCell& cell : *grid)
        {
            ASSERT_EQ(cell.tileType, world::kTileStructure);
            ASSERT_EQ(cell.zone, 0);
        }
    }
    EXPECT_EQ(map->at(3, 4).spriteId, 259);
    EXPECT_EQ(map->snapshot[TileMap::index(3, 4)].spriteId, 259);
    EXPECT_EQ(map->at(5, 5).spriteId, kSolid);
}

TEST(TileMap, ClearWritesTheGridOnlyAndSnapshotsCopyWhole)
{
    auto map = makeSolidMap();
    map->at(7, 9).setTile(85, 1);
    map->saveSnapshot();
    map->clear();
    for (const TileMapCell& cell : map->cells)
    {
        ASSERT_TRUE(sameVariation(cell, TileVariation{253, 0.0f, 0, 0}));
        ASSERT_EQ(cell.tileType, world::kTileCleared);
        ASSERT_EQ(cell.zone, 0);
    }
    EXPECT_EQ(map->snapshot[TileMap::index(7, 9)].tileType, 85);

    // restoreSnapshot copies whole cells back, zone included, not only tile types.
    map->restoreSnapshot();
    EXPECT_EQ(map->at(7, 9).tileType, 85);
    EXPECT_EQ(map->at(7, 9).zone, 1);
    EXPECT_EQ(map->at(8, 9).tileType, kSolid);

    // Restoring leaves the snapshot as it was.
    map->at(7, 9).setTile(1, 0);
    map->restoreSnapshot();
    EXPECT_EQ(map->at(7, 9).tileType, 85);
}

TEST(TileMap, SwitchesTheVariationOfOneQuestTile)
{
    auto map = makeSolidMap();
    map->at(4, 400).setTile(105, 0);
    map->at(20, 900).setTile(105, 3);
    map->at(5, 400).setTile(106, 0);
    map->saveSnapshot();

    // Every cell of tile 105 in the working grid gets the drawing of switch index 1 whatever its
    // zone; the snapshot and cells of other tiles keep theirs.
    map->switchTileVariations(105, 1);
    EXPECT_EQ(map->at(4, 400).spriteId, 361);
    EXPECT_EQ(map->at(20, 900).spriteId, 361);
    EXPECT_EQ(map->at(20, 900).tileType, 105);
    EXPECT_EQ(map->at(20, 900).zone, 3);
    EXPECT_EQ(map->at(5, 400).spriteId, 106);
    EXPECT_EQ(map->at(6, 400).spriteId, kSolid);
    EXPECT_EQ(map->snapshot[TileMap::index(4, 400)].spriteId, 105);

    // A cell that becomes 105 later keeps its plain sprite until switched again.
    map->at(6, 400).setTile(105, 0);
    EXPECT_EQ(map->at(6, 400).spriteId, 105);
    // Index 2 redraws tile 105 as 873, and index 0 puts back its plain sprite.
    map->switchTileVariations(105, 2);
    EXPECT_EQ(map->at(6, 400).spriteId, 873);
    map->switchTileVariations(105, 0);
    EXPECT_EQ(map->at(6, 400).spriteId, 105);

    // Switches of other tiles leave the 105 cells alone; the 106 cell takes 874 from its index 2.
    map->switchTileVariations(91, 1);
    map->switchTileVariations(106, 2);
    map->switchTileVariations(107, 1);
    EXPECT_EQ(map->at(5, 400).spriteId, 874);
}

TEST(TileMap, IgnoresASwitchIndexAbove2)
{
    auto map = makeSolidMap();
    map->at(4, 400).setTile(107, 0);
    for (uint8_t index : {3, 4, 255})
    {
        // Indices from 3 up are ignored, leaving the drawing as it was.
        map->switchTileVariations(107, index);
        EXPECT_EQ(map->at(4, 400).spriteId, 107) << "index " << int(index);
    }
}

TEST(TileMap, SwitchingAnOtherTileClearsItsDrawing)
{
    auto map = makeSolidMap();
    // Tile 16 has no quest drawings, so switching it draws sprite 0 on every solid cell while the
    // tile type stays.
    map->switchTileVariations(kSolid, 1);
    EXPECT_TRUE(sameVariation(map->at(9, 9), TileVariation{0, 0.0f, 0, 0}));
    EXPECT_EQ(map->at(9, 9).tileType, kSolid);
    EXPECT_TRUE(sameVariation(world::questTileVariation(91, 2), TileVariation{859, 0.0f, 0, 0}));
    EXPECT_TRUE(sameVariation(world::questTileVariation(107, 1), TileVariation{363, 0.0f, 0, 0}));
}

// One rectangle of a tile queue, with its entries (tile, zone per cell).
struct QueuedRectangle
{
    uint32_t x;
    uint32_t y;
    uint32_t width;
    uint32_t height;
};

struct TileQueue
{
    // Parallel arrays with one slot per rectangle, plus a flat list holding two integers per cell:
    // tile, then zone.
    std::vector<uint32_t> x, y, width, height, tiles;

    void add(QueuedRectangle rectangle, const std::vector<uint32_t>& entries)
    {
        x.push_back(rectangle.x);
        y.push_back(rectangle.y);
        width.push_back(rectangle.width);
        height.push_back(rectangle.height);
        tiles.insert(tiles.end(), entries.begin(), entries.end());
    }

    // tileCount counts integers, not cells; passing fewer than tiles.size() imitates a queue whose
    // entries run out.
    bool applyTo(TileMap& map, uint32_t tileCount) const
    {
        return map.applyTileQueue(static_cast<uint32_t>(x.size()), tileCount, x.data(), y.data(),
                                  width.data(), height.data(), tiles.data());
    }
    bool applyTo(TileMap& map) const { return applyTo(map, static_cast<uint32_t>(tiles.size())); }
};

TEST(TileMapQueue, TakesTheEntriesColumnByColumn)
{
    auto map = makeSolidMap();
    TileQueue queue;
    // Entries go down each column of the rectangle before moving right: (5,300), (5,301), (5,302),
    // then (6,300) onward.
    queue.add({5, 300, 2, 3}, {80, 0, 81, 0, 82, 1, 83, 1, 84, 2, 85, 3});
    EXPECT_TRUE(queue.applyTo(*map));
    EXPECT_EQ(map->at(5, 300).tileType, 80);
    EXPECT_EQ(map->at(5, 301).tileType, 81);
    EXPECT_EQ(map->at(5, 302).tileType, 82);
    EXPECT_EQ(map->at(5, 302).zone, 1);
    EXPECT_EQ(map->at(6, 300).tileType, 83);
    EXPECT_EQ(map->at(6, 301).tileType, 84);
    EXPECT_EQ(map->at(6, 302).tileType, 85);
    EXPECT_EQ(map->at(6, 302).zone, 3);
    // A tile that changes is drawn with its own number as sprite.
    EXPECT_EQ(map->at(6, 302).spriteId, 85);
    EXPECT_EQ(map->at(7, 300).tileType, kSolid);
}

TEST(TileMapQueue, UsesOnlyTheLowByteOfEachEntry)
{
    auto map = makeSolidMap();
    TileQueue queue;
    // 0x1FF keeps 0xFF, tile 255, and 0x102 keeps 2 for the zone.
    queue.add({5, 300, 1, 1}, {0x1FF, 0x102});
    EXPECT_TRUE(queue.applyTo(*map));
    EXPECT_EQ(map->at(5, 300).tileType, 255);
    EXPECT_EQ(map->at(5, 300).zone, 2);
}

TEST(TileMapQueue, RewritingTheSameTileKeepsItsDrawingUntilRetiled)
{
    auto map = makeSolidMap();
    openPocket(*map, 10, 500);

    // The cell's right neighbour opens in a second rectangle; the first one
    // rewrote tile 1 and changed only the zone.
    TileQueue queue;
    queue.add({10, 500, 1, 1}, {1, 2});
    queue.add({11, 500, 1, 1}, {1, 2});
    EXPECT_TRUE(queue.applyTo(*map));
    // The first rectangle wrote the same tile type, so its drawing 259 stays although its right
    // neighbour is now open.
    EXPECT_EQ(map->at(10, 500).spriteId, 259);
    EXPECT_EQ(map->at(10, 500).zone, 2);
    // The second rectangle was auto-tiled: open to its left only.
    EXPECT_EQ(map->at(11, 500).spriteId, 257);
    EXPECT_EQ(map->at(11, 500).flipX, 0);

    // Retiling by hand sees the open right side: sprite 257 flipped, the mirror of the second
    // cell.
    map->autoTile(10, 500, 1, 1);
    EXPECT_EQ(map->at(10, 500).spriteId, 257);
    EXPECT_EQ(map->at(10, 500).flipX, 1);
}

TEST(TileMapQueue, OnlyAChangedTileDropsItsDrawing)
{
    auto map = makeSolidMap();
    map->at(10, 500).setTile(105, 0);
    map->at(11, 500).setTile(105, 0);
    map->switchTileVariations(105, 1);
    TileQueue queue;
    queue.add({10, 500, 2, 1}, {105, 1, 106, 1});
    EXPECT_TRUE(queue.applyTo(*map));
    // 105 rewritten as 105 keeps its switched drawing 361; 105 changed to 106 takes the plain
    // sprite 106.
    EXPECT_TRUE(sameVariation(map->at(10, 500), TileVariation{361, 0.0f, 0, 0}));
    EXPECT_EQ(map->at(10, 500).zone, 1);
    EXPECT_TRUE(sameVariation(map->at(11, 500), TileVariation{106, 0.0f, 0, 0}));
}

TEST(TileMapQueue, DoesNotRetileCellsAroundTheRectangle)
{
    auto map = makeSolidMap();
    openPocket(*map, 9, 500);
    TileQueue queue;
    queue.add({10, 500, 1, 1}, {1, 0});
    EXPECT_TRUE(queue.applyTo(*map));
    // Only the rectangle itself is tiled, so the pocket to its left keeps 259 though its right
    // side is now open.
    EXPECT_EQ(map->at(9, 500).spriteId, 259);
    EXPECT_EQ(map->at(10, 500).spriteId, 257);
}

TEST(TileMapQueue, SkipsTheEntriesOfCellsOutsideTheGrid)
{
    auto map = makeSolidMap();
    TileQueue queue;
    // Columns 36 to 39: the last two lie outside the grid.
    queue.add({36, 20, 4, 1}, {80, 0, 81, 0, 82, 0, 83, 0});
    // Rows 1500 to 1503.
    queue.add({3, 1500, 1, 4}, {84, 0, 85, 0, 86, 0, 87, 0});
    // Entirely outside; in 32 bits 0xFFFFFFF0 + 0x20 would wrap to column 16.
    queue.add({0xFFFFFFF0, 30, 0x20, 1}, std::vector<uint32_t>(0x40, 90));
    // After all that, the entries still line up.
    queue.add({2, 2, 1, 1}, {88, 3});
    EXPECT_TRUE(queue.applyTo(*map));
    // Cells inside the grid, frame column 37 and row 1501 included, are written; the entries of
    // cells past the edge are used up and dropped, so the next rectangle still reads its own.
    EXPECT_EQ(map->at(36, 20).tileType, 80);
    EXPECT_EQ(map->at(37, 20).tileType, 81);
    EXPECT_EQ(map->at(3, 1500).tileType, 84);
    EXPECT_EQ(map->at(3, 1501).tileType, 85);
    for (uint32_t x = 0; x < world::kTileMapColumns; ++x)
    {
        // All 32 cells of the wrapping rectangle, with their 64 entries, fall outside the grid, so
        // row 30 stays solid.
        EXPECT_EQ(map->at(x, 30).tileType, kSolid) << "column " << x;
    }
    EXPECT_EQ(map->at(2, 2).tileType, 88);
    EXPECT_EQ(map->at(2, 2).zone, 3);
}

TEST(TileMapQueue, RefusesRectanglesWhoseEntriesRunOut)
{
    auto map = makeSolidMap();
    TileQueue queue;
    queue.add({5, 300, 1, 1}, {80, 0});
    queue.add({6, 300, 2, 3}, {81, 0, 81, 0, 81, 0, 81, 0, 81, 0, 81, 0});
    queue.add({9, 300, 1, 1}, {82, 0});
    PlinthTest::PrintCapture capture;
    // One integer short of the second rectangle's twelve.
    EXPECT_FALSE(queue.applyTo(*map, 13));
    // Rectangles before the short one stay written, it and every later one are skipped, and the
    // message numbers rectangles from 0.
    EXPECT_EQ(map->at(5, 300).tileType, 80);
    EXPECT_EQ(map->at(6, 300).tileType, kSolid);
    EXPECT_EQ(map->at(9, 300).tileType, kSolid);
    EXPECT_TRUE(capture.contains(1, "TileMap::applyTileQueue: rectangle 1 of 3"));

    // A rectangle as big as the word range finds no entries, without overflow.
    TileQueue huge;
    huge.add({0, 0, 0xFFFFFFFF, 0xFFFFFFFF}, {80, 0});
    // 0xFFFFFFFF × 0xFFFFFFFF cells need far more than two entries, so the call refuses rather
    // than computing a small wrapped count.
    EXPECT_FALSE(huge.applyTo(*map));
    EXPECT_EQ(map->at(0, 0).tileType, kSolid);

    // Empty rectangles need no entries.
    TileQueue empty;
    empty.add({4, 4, 0, 9}, {});
    empty.add({4, 4, 9, 0}, {});
    // Zero width or zero height means no cells and no entries, so a count of 0 succeeds.
    EXPECT_TRUE(empty.applyTo(*map, 0));
}

}  // namespace
