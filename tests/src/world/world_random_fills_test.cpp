/*
 * Checks the random fill features and the steps that place them: four box features sharing one
 * sizing rule, the massive rock cavern, the large mineral cavern, the dirt island and the mineral
 * cache. Feature tests run one feature's generate on a FillFixture, either scripting the random
 * words to trace a placement draw by draw or letting the generator draw freely to check size
 * ranges and tiles. A placement draws its size, moves the box into the area's spare rows and
 * columns by the fractions fx and fy, fills cell by cell and prints one placed line. When the area
 * is too small it returns an empty rect and writes nothing. SteppedWorld runs the ground, strata,
 * random fills and dirt islands in order so the later tests can check printed counts, the rows
 * each feature lands on and the tiles left in each zone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "src/world/world_ground.h"
#include "src/world/world_minerals.h"
#include "src/world/world_random_fills.h"
#include "src/world/world_strata.h"
#include "support/PrintCapture.h"
#include "world_fill_fixture.h"
#include "world_placed_lines.h"

namespace
{

using world::MapRect;
using world::MarsGeneratorFeature;
using world_test::FillFixture;
using world_test::PlacedLine;
using world_test::placedLinesAfter;
using world_test::placedLineText;
using world_test::rowAt;
using world_test::rowOfDepth;
using world_test::wordForFraction;
using world_test::wordForIndex;

// The rect a feature returns when it places nothing.
const MapRect kEmpty{0, 0, 0, 0};

// The class 5 minerals reachable at a depth.
std::set<uint8_t> classFiveMinerals(int32_t depth)
{
    // The table retuned to the depth sets how many kinds are reachable, and the class 5 list is
    // cut to that many, or to its own length if shorter.
    world::MineralTable table;
    table.retune(depth);
    const auto list = world::mineralClassTiles(5);
    std::set<uint8_t> tiles;
    for (int32_t index = 0; index < table.kinds() && index < int32_t(list.size()); ++index)
    {
        tiles.insert(list[static_cast<size_t>(index)]);
    }
    return tiles;
}

// What each box feature may leave in a cell: a cavern only tile 1 or an untouched cell, the others
// their listed tiles plus class 5 minerals.
struct BoxCase
{
    const MarsGeneratorFeature* feature;
    const char* name;
    std::set<uint8_t> tiles;  // besides class 5 minerals
    uint8_t firstTile;        // of the list: class 0
    // Whether cells outside the listed tiles may hold class 5 minerals of their row's depth.
    bool minerals;
    bool leavesCells;  // some cells drawn as tile 0
};

std::vector<BoxCase> boxCases()
{
    return {
        {&world::kCavernFeature, "cavern", {1}, 1, false, true},
        {&world::kRockGardenFeature, "rock garden", {25, 1}, 25, true, false},
        {&world::kLavaPocketFeature, "lava pocket", {28, 1}, 28, true, false},
        {&world::kSteelPlateFeature, "steel plate", {26, 27, 1}, 26, true, false},
    };
}

TEST(RandomBoxFeatures, DrawTheirSizeThenFillTheirBox)
{
    for (const BoxCase& box : boxCases())
    {
        FillFixture fixture;
        // Width U(4, 10) of 6 gives 10, height of 7 gives 4; the box moves 9
        // of its 10 columns of slack and half its 6 rows. Then two words a
        // cell: test 0 and index 0 give class 0, the list's first tile.
        std::vector<uint32_t> words = {6, 7};
        // The two size words are followed by 80 zero words, two for each of the 40 cells of the 10
        // by 4 box; with none left afterwards, each cell drew exactly two.
        words.resize(2 + 10 * 4 * 2, 0);
        fixture.script(words);
        PlinthTest::PrintCapture capture;
        const MapRect area{3, 23, rowAt(700), rowAt(710)};
        // The area is 20 columns by 10 rows: fx 0.999 takes 9 of the 10 spare columns and fy 0.5
        // takes 3 of the 6 spare rows.
        const MapRect placed = box.feature->generate(fixture.generator, area, 0.999, 0.5);
        EXPECT_EQ(placed, (MapRect{12, 22, rowAt(703), rowAt(707)})) << box.name;
        EXPECT_EQ(capture.text(2), placedLineText(box.name, placed));
        EXPECT_EQ(fixture.scripted->left(), 0u) << box.name;
        // All 40 writes fall inside the returned rect, and none fall outside it.
        EXPECT_EQ(fixture.writtenIn(placed), 40u) << box.name;
        EXPECT_EQ(fixture.written(), 40u) << box.name;
        EXPECT_EQ(fixture.at(12, rowAt(703)).tileType, box.firstTile) << box.name;
        EXPECT_EQ(fixture.at(21, rowAt(706)).tileType, box.firstTile) << box.name;
        EXPECT_EQ(fixture.at(21, rowAt(706)).zone, 2) << box.name;
    }
}

TEST(RandomBoxFeatures, MakeNoDrawForASideTheAreaCannotHold)
{
    for (const BoxCase& box : boxCases())
    {
        FillFixture fixture;
        PlinthTest::PrintCapture capture;
        // Three columns: no draw for the width, one for the height.
        fixture.script({5});
        EXPECT_EQ(
            box.feature->generate(fixture.generator, {5, 8, rowAt(700), rowAt(720)}, 0.5, 0.5),
            kEmpty);
        // The one word went to the height, so a width that cannot fit does not stop the height
        // from being drawn.
        EXPECT_EQ(fixture.scripted->left(), 0u) << box.name;
        // Three rows: the width is drawn, the height is not.
        fixture.script({5});
        EXPECT_EQ(
            box.feature->generate(fixture.generator, {5, 30, rowAt(700), rowAt(703)}, 0.5, 0.5),
            kEmpty);
        EXPECT_EQ(fixture.scripted->left(), 0u) << box.name;
        // With neither side fitting the empty script proves that no draw is made.
        fixture.script({});
        EXPECT_EQ(
            box.feature->generate(fixture.generator, {5, 8, rowAt(700), rowAt(703)}, 0.5, 0.5),
            kEmpty);
        EXPECT_EQ(fixture.written(), 0u) << box.name;
        // A feature that places nothing prints no placed line and writes no cell.
        EXPECT_EQ(capture.all(), "") << box.name;
    }
}

TEST(RandomBoxFeatures, StayWithinFourToTenCellsAndWriteTheirTiles)
{
    for (const BoxCase& box : boxCases())
    {
        FillFixture fixture(31337);
        PlinthTest::PrintCapture capture;
        std::set<uint32_t> widths;
        std::set<uint32_t> heights;
        std::map<uint8_t, uint32_t> counts;
        uint32_t cells = 0;
        for (int placement = 0; placement < 200; ++placement)
        {
            // A fresh area each time, so that boxes never overlap.
            const uint32_t top = rowAt(320 + 11 * uint32_t(placement % 100));
            const MapRect area{1, 37, top, top + 11};
            const double fx = fixture.generator.random().uniform01();
            const double fy = fixture.generator.random().uniform01();
            const MapRect placed = box.feature->generate(fixture.generator, area, fx, fy);
            ASSERT_FALSE(placed.isEmpty());
            ASSERT_GE(placed.x0, area.x0);
            ASSERT_LE(placed.x1, area.x1);
            ASSERT_GE(placed.y0, area.y0);
            ASSERT_LE(placed.y1, area.y1);
            widths.insert(placed.width());
            heights.insert(placed.height());
            // The second hundred placements reuse the first hundred areas and overlap those boxes,
            // so they only add sizes, and their cells go unchecked.
            if (placement >= 100)
            {
                continue;
            }
            for (uint32_t y = placed.y0; y < placed.y1; ++y)
            {
                for (uint32_t x = placed.x0; x < placed.x1; ++x)
                {
                    ++cells;
                    // A marked cell was left as it was, which only a cavern may do, and it is
                    // tallied as tile 0.
                    if (fixture.marked(x, y))
                    {
                        ++counts[0];
                        continue;
                    }
                    const uint8_t tile = fixture.at(x, y).tileType;
                    ++counts[tile];
                    ASSERT_EQ(fixture.at(x, y).zone, fixture.generator.zoneOfRow(y));
                    if (box.minerals && box.tiles.count(tile) == 0)
                    {
                        // A class 5 mineral of the row's own depth.
                        const int32_t depth = int32_t(y) - int32_t(rowOfDepth(0));
                        ASSERT_EQ(classFiveMinerals(depth).count(tile), 1u)
                            << box.name << " tile " << int(tile) << " at depth " << depth;
                    }
                    else
                    {
                        ASSERT_EQ(box.tiles.count(tile), 1u) << box.name << " tile " << int(tile);
                    }
                }
            }
        }
        // Over 200 boxes in areas 36 columns wide and 11 rows high, both sides reach each end of
        // the 4 to 10 range.
        EXPECT_EQ(*widths.begin(), 4u) << box.name;
        EXPECT_EQ(*widths.rbegin(), 10u) << box.name;
        EXPECT_EQ(*heights.begin(), 4u) << box.name;
        EXPECT_EQ(*heights.rbegin(), 10u) << box.name;
        if (box.leavesCells)
        {
            // A cavern leaves one cell in five as it was.
            EXPECT_NEAR(double(counts[0]) / cells, 0.2, 0.03) << box.name;
        }
        else
        {
            EXPECT_EQ(counts[0], 0u) << box.name;
        }
    }
}

TEST(MassiveRockCavern, TakesTheWholeWidthAndFifteenToTwentyFourRows)
{
    FillFixture fixture;
    PlinthTest::PrintCapture capture;
    // Fourteen rows are too few: nothing drawn, nothing written.
    fixture.script({});
    EXPECT_EQ(world::kMassiveRockCavernFeature.generate(fixture.generator,
                                                        {1, 37, rowAt(647), rowAt(661)}, 0.5, 0.5),
              kEmpty);
    EXPECT_EQ(fixture.written(), 0u);
    EXPECT_EQ(capture.all(), "");

    // With fy = 0 it starts at the area's first row; fx is not used. U(15, 24)
    // of 9 gives 24 rows; then two words a cell.
    const MapRect area{1, 37, rowAt(647), rowAt(893)};
    std::vector<uint32_t> words = {9};
    words.resize(1 + 36 * 24 * 2, 0);
    fixture.script(words);
    const MapRect placed =
        world::kMassiveRockCavernFeature.generate(fixture.generator, area, 0.999, 0.0);
    EXPECT_EQ(placed, (MapRect{1, 37, rowAt(647), rowAt(671)}));
    EXPECT_EQ(capture.text(2), placedLineText("massive rock cavern", placed));
    EXPECT_EQ(fixture.scripted->left(), 0u);
    EXPECT_EQ(fixture.written(), 36u * 24u);
    // Zero words give open ground, and the row above keeps its marker, so the fill stays within
    // its 24 rows.
    EXPECT_EQ(fixture.at(1, rowAt(647)).tileType, world::kTileOpen);
    EXPECT_TRUE(fixture.marked(1, rowAt(646)));
    EXPECT_EQ(fixture.at(1, rowAt(647)).zone, 2);
    EXPECT_EQ(fixture.at(36, rowAt(670)).tileType, world::kTileOpen);

    // Placed by fy down the rows left over, open or rock only.
    fixture.unscript();
    std::set<uint32_t> heights;
    std::set<uint8_t> tiles;
    for (int placement = 0; placement < 100; ++placement)
    {
        const double fy = fixture.generator.random().uniform01();
        const MapRect band =
            world::kMassiveRockCavernFeature.generate(fixture.generator, area, 0.0, fy);
        heights.insert(band.height());
        ASSERT_EQ(band.x0, 1u);
        ASSERT_EQ(band.x1, 37u);
        // y0 is the area's top plus the spare rows scaled by fy and rounded down: in this 246-row
        // area a 20-row cavern with fy 0.5 starts 113 rows down.
        ASSERT_EQ(band.y0, area.y0 + uint32_t((area.height() - band.height()) * fy));
        const std::set<uint8_t> bandTiles = fixture.tilesIn(band);
        tiles.insert(bandTiles.begin(), bandTiles.end());
    }
    EXPECT_EQ(*heights.begin(), 15u);
    EXPECT_EQ(*heights.rbegin(), 24u);
    // Left to draw freely, the cavern writes only open ground and rock.
    EXPECT_EQ(tiles, (std::set<uint8_t>{world::kTileOpen, world::kTileRock}));
}

TEST(LargeMineralCavern, PicksOneMineralForItsTopRowsDepth)
{
    FillFixture fixture;
    PlinthTest::PrintCapture capture;
    fixture.script({});
    // Six rows are fewer than the seven this cavern needs, so nothing is drawn or written.
    EXPECT_EQ(world::kLargeMineralCavernFeature.generate(fixture.generator,
                                                         {1, 37, rowAt(447), rowAt(453)}, 0.5, 0.5),
              kEmpty);
    EXPECT_EQ(fixture.written(), 0u);

    // Seven rows: U(7, 7) still draws. The band's top row has depth 147, where
    // three kinds are reached: U(0, 2) of 2 gives the class 2 list's 83. Then
    // two words a cell: index 1 with a test below 0.4 is the mineral, the rest
    // open.
    const MapRect area{4, 6, rowAt(447), rowAt(454)};
    std::vector<uint32_t> words = {123, 2};
    for (int cell = 0; cell < 14; ++cell)
    {
        words.push_back(cell == 3 ? wordForFraction(0.1) : 0);
        words.push_back(cell == 3 ? wordForIndex(1, 2) : 0);
    }
    fixture.script(words);
    const MapRect placed =
        world::kLargeMineralCavernFeature.generate(fixture.generator, area, 0.5, 0.5);
    EXPECT_EQ(placed, area);
    EXPECT_EQ(capture.text(2), placedLineText("large mineral cavern", placed));
    EXPECT_EQ(fixture.scripted->left(), 0u);
    // The table was retuned to the cavern's top row, not to any later row.
    EXPECT_EQ(fixture.generator.minerals().depth(), 147);
    // Cells go row by row: the fourth is column 5 of the second row.
    EXPECT_EQ(fixture.at(5, rowAt(448)).tileType, 83);
    EXPECT_EQ(fixture.at(5, rowAt(448)).zone, 1);
    EXPECT_EQ(fixture.at(4, rowAt(447)).tileType, world::kTileOpen);
    EXPECT_EQ(fixture.at(4, rowAt(453)).tileType, world::kTileOpen);
    EXPECT_EQ(fixture.written(), 14u);

    // One mineral per cavern, of the kinds its top row reaches.
    fixture.unscript();
    const MapRect band{1, 37, rowAt(447), rowAt(643)};
    for (int placement = 0; placement < 50; ++placement)
    {
        // fx 0 with a random fy places caverns down a 196-row band.
        const MapRect cavern = world::kLargeMineralCavernFeature.generate(
            fixture.generator, band, 0.0, fixture.generator.random().uniform01());
        ASSERT_GE(cavern.height(), 7u);
        ASSERT_LE(cavern.height(), 11u);
        world::MineralTable table;
        table.retune(int32_t(cavern.y0) - int32_t(rowOfDepth(0)));
        std::set<uint8_t> found = fixture.tilesIn(cavern);
        found.erase(world::kTileOpen);
        // Each cavern holds exactly one tile besides open ground: the mineral is picked once per
        // cavern, from the kinds its top row reaches.
        ASSERT_EQ(found.size(), 1u);
        ASSERT_GE(*found.begin(), 81);
        ASSERT_LT(*found.begin(), 81 + table.kinds());
    }
}

TEST(DirtIsland, FramesACoreWithTheZoneAndMineralsOfARandomDepth)
{
    FillFixture fixture;
    PlinthTest::PrintCapture capture;
    // Width U(5, 12) of 2 gives 7, height U(5, 8) of 1 gives 6, in the
    // pre-alpha band, where rows are zone 0. Then depth 700 of the 1199 the
    // area has: zone 3 and ten kinds.
    const MapRect area{1, 37, rowAt(361), rowAt(442)};
    std::vector<uint32_t> words = {2, 1, wordForFraction(700.5 / 1199.0)};
    // The core of 3 x 2 cells, row by row: open, a mineral drawn with 9, open;
    // open, open, a mineral drawn with 6.
    const uint32_t mineral = wordForIndex(1, 2);
    // Each core cell draws two words, the second choosing the mineral through wordForIndex(1, 2),
    // and a mineral cell draws one more for its entry among the ten kinds, so six cells take 14
    // words.
    const std::vector<uint32_t> core = {0, 0, 0, mineral, 9, 0, 0, 0, 0, 0, 0, 0, mineral, 6};
    words.insert(words.end(), core.begin(), core.end());
    fixture.script(words);
    // fx and fy of 0 put the 7 by 6 island at the area's top left corner.
    const MapRect placed = world::kDirtIslandFeature.generate(fixture.generator, area, 0.0, 0.0);
    EXPECT_EQ(placed, (MapRect{1, 8, rowAt(361), rowAt(367)}));
    EXPECT_EQ(capture.text(2), placedLineText("dirt island", placed));
    EXPECT_EQ(fixture.scripted->left(), 0u);
    EXPECT_EQ(fixture.generator.minerals().depth(), 700);
    EXPECT_EQ(fixture.generator.minerals().kinds(), 10);
    // All 42 cells are written: two rings of open ground around a 3 by 2 core.
    EXPECT_EQ(fixture.written(), 42u);

    for (uint32_t y = placed.y0; y < placed.y1; ++y)
    {
        for (uint32_t x = placed.x0; x < placed.x1; ++x)
        {
            const bool outer =
                x == placed.x0 || x == placed.x1 - 1 || y == placed.y0 || y == placed.y1 - 1;
            // The inner ring is open ground like the outer ring but takes the drawn depth's zone.
            const bool inner = !outer && (x == placed.x0 + 1 || x == placed.x1 - 2 ||
                                          y == placed.y0 + 1 || y == placed.y1 - 2);
            if (outer || inner)
            {
                EXPECT_EQ(fixture.at(x, y).tileType, world::kTileOpen) << x << "," << y;
            }
            // The outer ring keeps its own rows' zone; the rest has the zone
            // of depth 700 (grid row 1001).
            EXPECT_EQ(fixture.at(x, y).zone, outer ? 0 : 3) << x << "," << y;
        }
    }
    // The class 4 list's entries 9 and 6.
    const uint32_t top = placed.y0 + 2;
    const uint8_t coreTiles[2][3] = {{1, 87, 1}, {1, 1, 86}};
    for (uint32_t row = 0; row < 2; ++row)
    {
        for (uint32_t column = 0; column < 3; ++column)
        {
            EXPECT_EQ(fixture.at(placed.x0 + 2 + column, top + row).tileType,
                      coreTiles[row][column])
                << column << "," << row;
        }
    }
}

TEST(DirtIsland, DrawsFiveToTwelveByFiveToEight)
{
    FillFixture fixture;
    PlinthTest::PrintCapture capture;
    // Four columns cannot hold a width of 5. The single word goes to the height, which is still
    // drawn, as with the box features.
    fixture.script({3});
    EXPECT_EQ(world::kDirtIslandFeature.generate(fixture.generator, {1, 5, rowAt(400), rowAt(500)},
                                                 0.0, 0.0),
              kEmpty);
    EXPECT_EQ(fixture.scripted->left(), 0u);
    EXPECT_EQ(fixture.written(), 0u);

    fixture.unscript();
    std::set<uint32_t> widths;
    std::set<uint32_t> heights;
    // Two hundred free placements in an area that fits any size hit every width from 5 to 12 and
    // every height from 5 to 8.
    for (int placement = 0; placement < 200; ++placement)
    {
        const MapRect placed = world::kDirtIslandFeature.generate(
            fixture.generator, {1, 37, rowAt(659), rowAt(751)}, 0.5, 0.5);
        widths.insert(placed.width());
        heights.insert(placed.height());
    }
    EXPECT_EQ(widths, (std::set<uint32_t>{5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(heights, (std::set<uint32_t>{5, 6, 7, 8}));
}

TEST(MineralCache, FramesItsCoreInSteelFromRow643Down)
{
    struct CacheCase
    {
        uint32_t top;  // offset of the placed top row
        std::vector<uint32_t> words;
        uint8_t frame;
        uint8_t core;
    };
    // Width and height U(4, 5) of 1 give 5, then the frame's U(0, 1) above row
    // 643. The core grows one kind every 171 or 172 rows of depth.
    const CacheCase cases[] = {
        {301, {1, 1, 0}, world::kTileRock, 83},
        {471, {1, 1, 1}, world::kTileOpen, 83},  // depth 171
        {472, {1, 1, 0}, world::kTileRock, 84},  // depth 172
        {642, {1, 1, 1}, world::kTileOpen, 84},  // depth 342
        {643, {1, 1}, world::kTileSteel, 85},    // depth 343: no frame draw
        {1000, {1, 1}, world::kTileSteel, 87},   // depth 700
        {1495, {1, 1}, world::kTileSteel, 89},   // depth 1195, the last rows
    };
    for (const CacheCase& entry : cases)
    {
        FillFixture fixture;
        PlinthTest::PrintCapture capture;
        fixture.script(entry.words);
        // The area is exactly 5 by 5, so a 5 by 5 cache fills it whatever fx and fy are.
        const MapRect area{10, 15, rowAt(entry.top), rowAt(entry.top) + 5};
        const MapRect placed =
            world::kMineralCacheFeature.generate(fixture.generator, area, 0.5, 0.5);
        EXPECT_EQ(placed, area) << entry.top;
        EXPECT_EQ(fixture.scripted->left(), 0u) << entry.top;
        EXPECT_EQ(capture.text(2), placedLineText("mineral cache", placed));
        for (uint32_t y = placed.y0; y < placed.y1; ++y)
        {
            for (uint32_t x = placed.x0; x < placed.x1; ++x)
            {
                const bool frame =
                    x == placed.x0 || x == placed.x1 - 1 || y == placed.y0 || y == placed.y1 - 1;
                // The outer ring holds the frame tile and the 3 by 3 inside holds the core tile.
                EXPECT_EQ(fixture.at(x, y).tileType, frame ? entry.frame : entry.core)
                    << entry.top << ": " << x << "," << y;
                EXPECT_EQ(fixture.at(x, y).zone, fixture.generator.zoneOfRow(y));
            }
        }
        EXPECT_EQ(fixture.written(), 25u);
    }
}

TEST(MineralCache, AlwaysHasASteelFrameDeepDown)
{
    FillFixture fixture(8);
    PlinthTest::PrintCapture capture;
    std::set<uint32_t> sizes;
    std::set<uint8_t> shallowFrames;
    for (int placement = 0; placement < 400; ++placement)
    {
        const double fx = fixture.generator.random().uniform01();
        const double fy = fixture.generator.random().uniform01();
        const MapRect placed = world::kMineralCacheFeature.generate(
            fixture.generator, {1, 37, rowAt(301), 1501}, fx, fy);
        // width * 10 + height packs a size into one number, so 45 means 4 wide and 5 high.
        sizes.insert(placed.width() * 10 + placed.height());
        const uint8_t frame = fixture.at(placed.x0, placed.y0).tileType;
        if (placed.y0 >= rowAt(643))
        {
            ASSERT_EQ(frame, world::kTileSteel) << placed.y0;
        }
        else
        {
            shallowFrames.insert(frame);
        }
        // The opposite corner holds the same tile as the first, so both ends of the frame use one
        // tile.
        ASSERT_EQ(fixture.at(placed.x1 - 1, placed.y1 - 1).tileType, frame);
    }
    EXPECT_EQ(sizes, (std::set<uint32_t>{44, 45, 54, 55}));
    // Above rowAt(643) the frame draw turns up both of its tiles.
    EXPECT_EQ(shallowFrames, (std::set<uint8_t>{world::kTileOpen, world::kTileRock}));
}

// The ground, strata, random fills and dirt islands of a world, in their
// order, without the other steps.
struct SteppedWorld : FillFixture
{
    // Keeps only the lines from the random fills onward, so lines begins with the cavern header;
    // capture already exists when the body runs, so it records all four steps.
    explicit SteppedWorld(uint32_t seed) : FillFixture(seed)
    {
        world::generateGround(generator);
        world::generateStrata(generator);
        // The number of lines the ground and strata printed, which are skipped.
        const auto fillsFrom = capture.lines().size();
        world::generateRandomFills(generator);
        world::generateDirtIslands(generator);
        const auto all = capture.lines();
        lines.assign(all.begin() + long(fillsFrom), all.end());
    }
    PlinthTest::PrintCapture capture;
    std::vector<std::pair<int, std::string>> lines;
};

TEST(RandomFillSteps, DrawTheCavernCountFirstAndPlaceEachFeatureOverItsRows)
{
    struct Step
    {
        const char* header;  // with the count for %u
        const char* name;
        uint32_t count;
        uint32_t firstRow;  // grid rows
        uint32_t endRow;
    };
    for (uint32_t seed : {3u, 1000u})
    {
        // The cavern count: 18 and four draws U(0, 6), the first draws after
        // the strata, which make none.
        FillFixture reference(seed);
        {
            PlinthTest::PrintCapture quiet;
            world::generateGround(reference.generator);
        }
        // The cavern count is 18 plus four draws of 0 to 6, so 18 to 42. A second fixture with the
        // same seed repeats these draws so the test knows the count before the step prints it.
        uint32_t caverns = 18;
        for (int draw = 0; draw < 4; ++draw)
        {
            caverns += reference.generator.random().uniformSmallInt(0u, 6u);
        }

        const SteppedWorld stepped(seed);
        const Step steps[] = {
            {"generating %u caverns\n", "cavern", caverns, rowAt(301), rowAt(893)},
            {"generating %u massive rock caverns\n", "massive rock cavern", 2, rowAt(647),
             rowAt(893)},
            {"generating %u large mineral caverns\n", "large mineral cavern", 2, rowAt(447),
             rowAt(643)},
            {"generating %u rock gardens\n", "rock garden", 30, 661, 1501},
            {"generating %u lava pockets\n", "lava pocket", 30, 1093, 1501},
            {"generating %u steel plates\n", "steel plate", 30, 1321, 1501},
            {"generating %u mineral caches\n", "mineral cache", 15, rowAt(301), 1501},
        };
        size_t line = 0;
        for (const Step& step : steps)
        {
            char header[64];
            // Fills the count into the format, as the step prints its header.
            std::snprintf(header, sizeof(header), step.header, step.count);
            ASSERT_LT(line, stepped.lines.size());
            ASSERT_EQ(stepped.lines[line].second, header) << "seed " << seed;
            // The placed lines after the header must be as many as the header's count.
            const std::vector<PlacedLine> placed = placedLinesAfter(stepped.lines, header);
            ASSERT_EQ(placed.size(), step.count) << header;
            for (const PlacedLine& feature : placed)
            {
                EXPECT_EQ(feature.name, step.name);
                EXPECT_GE(feature.x0, 1u);
                EXPECT_LE(feature.rect().x1, 37u);
                EXPECT_GE(feature.y0, step.firstRow) << step.name;
                EXPECT_LE(feature.rect().y1, step.endRow) << step.name;
            }
            // Skips the header and its placed lines to reach the next step's header.
            line += 1 + placed.size();
        }
        ASSERT_LT(line, stepped.lines.size());
        EXPECT_EQ(stepped.lines[line].second, "generating dirt islands\n");
    }
}

TEST(RandomFillSteps, StackDirtIslandsDownFiveBands)
{
    struct Band
    {
        uint32_t firstRow;  // grid rows
        uint32_t endRow;
    };
    const Band bands[] = {
        {rowAt(361), rowAt(442)}, {rowAt(459), rowAt(642)}, {rowAt(659), rowAt(751)},
        {rowAt(774), rowAt(892)}, {rowAt(912), 1481},
    };
    for (uint32_t seed : {3u, 1000u, 0xFFFFFFFFu})
    {
        const SteppedWorld stepped(seed);
        const std::vector<PlacedLine> islands =
            placedLinesAfter(stepped.lines, "generating dirt islands\n");
        // The first island of a band sits at its top; each next one follows 20
        // to 30 rows below the one before.
        const Band* band = nullptr;
        size_t bandsStarted = 0;
        for (size_t index = 0; index < islands.size(); ++index)
        {
            const MapRect island = islands[index].rect();
            EXPECT_EQ(islands[index].name, "dirt island");
            // Only bands after the current one are searched, so bands start in order, and an
            // island whose top matches an earlier band's first row counts as a follower.
            const Band* top = std::find_if(band == nullptr ? bands : band + 1, std::end(bands),
                                           [&](const Band& b) { return b.firstRow == island.y0; });
            if (top != std::end(bands))
            {
                band = top;
                ++bandsStarted;
            }
            else
            {
                // The first island must start a band, which also keeps index - 1 from being read
                // at index 0.
                ASSERT_NE(band, nullptr) << "seed " << seed;
                // The gap runs from the previous island's end row to this island's top row: one
                // ending at 381 followed by one at 405 leaves 24.
                const uint32_t gap = island.y0 - islands[index - 1].rect().y1;
                EXPECT_GE(gap, 20u) << "seed " << seed << " island at " << island.y0;
                EXPECT_LE(gap, 30u) << "seed " << seed << " island at " << island.y0;
            }
            EXPECT_LE(island.y1, band->endRow) << "seed " << seed;
        }
        // All five bands got at least one island.
        EXPECT_EQ(bandsStarted, std::size(bands)) << "seed " << seed;
    }
}

// The tiles that the ground, strata and random fills may leave in a cell of
// each zone, by the depths of the zone. Steel in zone 1: the mineral caches of
// its last four rows.
// clang-format off
const std::set<uint8_t> kZoneTiles[] = {
    {1, 16, 25, 38, 39, 41, 80, 81, 82, 83, 84},                                  // 0
    {1, 16, 25, 26, 38, 39, 41, 80, 81, 82, 83, 84, 85, 86},                      // 1
    {1, 16, 25, 26, 28, 38, 39, 41, 80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90},  // 2
    {1, 16, 25, 26, 27, 28, 35, 36, 38, 39, 41, 80, 81, 82, 83, 84, 85, 86, 87,
     88, 89, 90},                                                                // 3
};
// clang-format on

TEST(RandomFillSteps, WriteOnlyTheTilesOfEachZone)
{
    for (uint32_t seed : {3u, 1000u, 0xFFFFFFFFu})
    {
        const SteppedWorld stepped(seed);
        std::set<uint8_t> seen[4];
        for (uint32_t x = 0; x < world::kTileMapColumns; ++x)
        {
            for (uint32_t y = 0; y < world::kTileMapRows; ++y)
            {
                const world::TileMapCell& cell = stepped.at(x, y);
                // The ground spans columns 1 to 36 and rows from rowAt(301) to 1500; every cell
                // outside it must keep its marker.
                const bool inGround = x >= 1 && x < 37 && y >= rowAt(301) && y < 1501;
                if (!inGround || stepped.marked(x, y))
                {
                    // Only the rows between the ground's levels may be left.
                    const bool between = y == rowAt(447) || y == rowAt(647) || y == rowAt(897);
                    ASSERT_TRUE(stepped.marked(x, y)) << x << "," << y;
                    ASSERT_TRUE(!inGround || between) << x << "," << y;
                    continue;
                }
                ASSERT_LT(cell.zone, 4) << x << "," << y;
                ASSERT_EQ(kZoneTiles[cell.zone].count(cell.tileType), 1u)
                    << "tile " << int(cell.tileType) << " in zone " << int(cell.zone) << " at " << x
                    << "," << y << " seed " << seed;
                // Each written cell shows the sprite of its own tile.
                ASSERT_EQ(cell.spriteId, cell.tileType);
                seen[cell.zone].insert(cell.tileType);
            }
        }
        // The deep zones show their hard tiles and richest minerals.
        EXPECT_EQ(seen[3].count(90), 1u);
        EXPECT_EQ(seen[3].count(27), 1u);
        EXPECT_EQ(seen[2].count(28), 1u);
    }
}

TEST(RandomFillSteps, RepeatPerSeed)
{
    const SteppedWorld first(77);
    const SteppedWorld second(77);
    // Two worlds of seed 77 print the same lines and write the same cells.
    EXPECT_EQ(first.lines, second.lines);
    EXPECT_TRUE(first.sameCellsAs(second));
}

}  // namespace
