/*
 * Checks the facilities step of world generation, first as a whole and then through its
 * subterranean hall, gamma facility, boss room and bag-fill helpers on their own. A scripted word
 * source that returns 0, 1, 2, ... lets each drawn cell's value be worked out from its place in
 * the draw order. The expected grid is built from letter rows through tileOfLetter, then bag rows,
 * then the boss room's ore rows, in the same order the words are handed out. Every cell of the map
 * is then compared with the marks the step returns and with the fixture's untouched/holds checks.
 * Each test installs its ScriptedWords before generating and then checks how many words are left,
 * which proves the exact number of draws. PrintCapture collects the progress lines the step logs.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "src/world/world_facilities.h"
#include "src/world/world_generator.h"
#include "support/PrintCapture.h"
#include "world_marked_map.h"
#include "world_scripted_words.h"

namespace
{

using world::MapRect;
using world_test::MarkedMap;
using world_test::ScriptedWords;
using world_test::tileOfLetter;

// Words 0, 1, 2, ... : a bag draw takes bag[word % size], so each cell shows
// which draw it got.
std::vector<uint32_t> countingWords(uint32_t count)
{
    std::vector<uint32_t> words(count);
    for (uint32_t word = 0; word < count; ++word)
    {
        words[word] = word;
    }
    return words;
}

// Grid rows after the facilities step, columns 1 to 36 from the left; '.' is
// a cell the step leaves alone.
// clang-format off
const std::map<uint32_t, std::string> kFixedRows = {
    {2,    "_SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS"},  // the ceiling
    {301,  "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},  // the surface
    {444,  "...........SSSSSSSSSSSSSS..........."},  // first facility
    {445,  "ooooooooooo______________ooooooooooo"},
    {446,  "____________________________________"},
    {447,  "____________________________________"},
    {448,  "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
    {451,  "rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr"},
    {644,  "...........SSSSSSSSSSSSSS..........."},  // second facility
    {645,  "ooooooooooo______________ooooooooooo"},
    {646,  "____________________________________"},
    {647,  "____________________________________"},
    {648,  "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
    {653,  "oooooooooooooooooooooooooooooooooooo"},
    {654,  "oooooooooooooooooooooooooooooooooooo"},
    {752,  "oooooooooooooooooooooooooooooooooooo"},  // the gamma facility's band
    {753,  "..o..o..o..o..o..o..o..o..o..o..o..o"},
    {754,  "oooooooooooooooooooooooooooooooooooo"},
    {755,  "o..o..o..o..o..o..o..o..o..o..o..o.."},
    {756,  "oooooooooooooooooooooooooooooooooooo"},
    {757,  ".o..o..o..o..o..o..o..o..o..o..o..o."},
    {758,  "oooooooooooooooooooooooooooooooooooo"},
    {759,  "..o..o..o..o..o..o..o..o..o..o..o..o"},
    {760,  "oooooooooooooooooooooooooooooooooooo"},
    {761,  "o..o..o..o..o..o..o..o.ooooooooooo.."},  // and its room
    {762,  "oooooooooooooooooooooooo________oooo"},
    {763,  ".o..o..o..o..o..o..o..oo________o.o."},
    {764,  "oooooooooooooooooooooooo________oooo"},
    {765,  "..o..o..o..o..o..o..o..o________o..o"},
    {766,  "oooooooooooooooooooooooo________oooo"},
    {767,  "o..o..o..o..o..o..o..o.ooooooooooo.."},
    {768,  "ssossossossossossossossossossossosso"},
    {769,  "oooooooooooooooooooooooooooooooooooo"},
    {892,  "oooooooooooooooooooooooooooooooooooo"},
    {893,  "rorororororororororororororororororo"},
    {894,  "...........SSSSSSSSSSSSSS..........."},  // third facility
    {895,  "ooooooooooo______________ooooooooooo"},
    {896,  "____________________________________"},
    {897,  "____________________________________"},
    {898,  "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"},
    {899,  "oooooooooooooooooooooooooooooooooooo"},
    {900,  "oooooooooooooooooooooooooooooooooooo"},
    {901,  "oooooooooooooooooooooooooooooooooooo"},
    {902,  "sosososososososososososososososososo"},
    {903,  "osososososososososososososososososos"},
    {904,  "oooooooooooooooooooooooooooooooooooo"},
    {905,  "mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm"},
    {906,  "mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm"},
    {907,  "mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm"},
    {908,  "oooooooooooooooooooooooooooooooooooo"},
    {911,  "owowowowowowowowowowowowowowowowowow"},
};

// The boss room, columns 1 to 36 from the left, rows 1466 to 1500; the lava
// rows marked '?' hold unobtainium by their draws.
const std::vector<std::string> kBossRoom = {
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",  // 0
    "oooooooooooooooooooooooooooooooooooo",  // 1
    "gwsssssssssssssssssssssssssssssssswg",  // 2
    "gwLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLwg",  // 3
    "gwLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLwg",  // 4
    "gwLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLwg",  // 5
    "gwLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLwg",  // 6
    "gwLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLwg",  // 7
    "gwLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLwg",  // 8
    "gwLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLwg",  // 9
    "gwLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLwg",  // 10
    "gwLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLwg",  // 11
    "gwLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLwg",  // 12
    "gwLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLwg",  // 13
    "gwLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLwg",  // 14
    "gwLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLwg",  // 15
    "gwLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLwg",  // 16
    "gwLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLwg",  // 17
    "gwLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLwg",  // 18
    "gwLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLwg",  // 19
    "gwLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLwg",  // 20
    "gw????????????????????????????????wg",  // 21
    "gw????????????????????????????????wg",  // 22
    "gw????????????????????????????????wg",  // 23
    "gwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwg",  // 24
    "gwoooooooooooooooooooooooooooooooowg",  // 25
    "gwo______________________________owg",  // 26
    "gwo______________________________owg",  // 27
    "gwo______________________________owg",  // 28
    "gwo______________________________owg",  // 29
    "gwo______________________________owg",  // 30
    "gwo______________________________owg",  // 31
    "gcoooooooooooooooooooooooooooooooocg",  // 32
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",  // 33
    "oooooooooooooooooooooooooooooooooooo",  // 34
};
// clang-format on

// The rows filled from bags, in the order of their draws, with their bags.
struct BagRow
{
    // Grid row the bag fills across columns 1 to 36; each cell takes one word, so a row uses 36
    // words in a row.
    uint32_t row;
    // Values picked by word % bag.size(); a repeated entry weights its value, so {25, 1, 1} gives
    // 25 for one word in three.
    std::vector<uint8_t> bag;
};
// Order matters: the expected-grid loop hands out words 0 to 431 in this order, so row 649 (the
// third) gets words 72 to 107, and its column 3 takes word 74, 74 % 3 = 2, value 26.
const BagRow kBagRows[] = {
    {452, {25, 1, 1}},       {453, {25, 1, 1}},       {649, {28, 28, 26}},
    {650, {28, 1, 1}},       {651, {16, 1, 1, 1}},    {652, {16, 1, 1, 1, 1}},
    {655, {16, 1, 1, 1}},    {656, {16, 1}},          {888, {25, 1, 1, 1, 1}},
    {889, {25, 1, 1, 1, 1}}, {890, {25, 1, 1, 1, 1}}, {891, {25, 1, 1, 1, 1}},
};

// The unobtainium rows of the boss room: ore when the word modulo size is
// below oreBelow.
struct OreRow
{
    uint32_t row;
    // With size 10 and oreBelow 1, one word in ten yields ore; with size 5 and oreBelow 2, two in
    // five.
    uint32_t size;
    uint32_t oreBelow;
};
// These draw after the bag rows' 432 words: row 1487 gets words 432 to 463, so column 3 (432 % 10
// = 2) is 28 and column 11 (440 % 10 = 0) is 91.
const OreRow kOreRows[] = {{1487, 10, 1}, {1488, 5, 1}, {1489, 5, 2}};
// With 35 rows, kBossRoom ends at row 1500, so the room fills the last 35 rows of the area the
// step logs as starting at row 1 with height 1500.
constexpr uint32_t kBossRoomTop = 1466;

TEST(FacilitiesStep, LaysEveryRowWhereItBelongsAndLeavesTheRestAlone)
{
    MarkedMap fixture;
    // 36 words for each of the 12 bag rows plus 32 for each of the 3 ore rows: 432 + 96 = 528.
    const uint32_t wordCount = 12 * 36 + 3 * 32;
    ScriptedWords words(countingWords(wordCount));
    // Set before generateFacilities so that every draw of the step reads the script.
    fixture.generator.random().setWordSource(&words);
    PlinthTest::PrintCapture capture;
    const world::CellMarks written = world::generateFacilities(fixture.generator);
    // Nothing left means the step consumed all 528 scripted words.
    EXPECT_EQ(words.left(), 0u);
    // Areas are logged as x,y x width,height; the three halls come before the gamma facility, even
    // though its rows lie between the second and third halls.
    EXPECT_EQ(capture.all(),
              "generating facilities\n"
              "  subterranean facility: 1,444 x 36,4\n"
              "  subterranean facility: 1,644 x 36,4\n"
              "  subterranean facility: 1,894 x 36,4\n"
              "  gamma facility: 1,752 x 36,18\n"
              "  boss room: 1,1 x 36,1500\n");

    // What each cell must hold: 0 for untouched.
    std::vector<std::vector<uint8_t>> expected(world::kTileMapRows,
                                               std::vector<uint8_t>(world::kTileMapColumns, 0));
    // Column x reads character x - 1, so column 0 and every column past 36 keep 0 and must stay
    // untouched.
    for (const auto& [row, cells] : kFixedRows)
    {
        for (uint32_t x = 1; x <= 36; ++x)
        {
            expected[row][x] = tileOfLetter(cells[x - 1]);
        }
    }
    uint32_t word = 0;
    // word keeps counting across rows, matching the step drawing the bag rows one after another in
    // kBagRows order.
    for (const BagRow& bagRow : kBagRows)
    {
        for (uint32_t x = 1; x <= 36; ++x, ++word)
        {
            expected[bagRow.row][x] = bagRow.bag[word % bagRow.bag.size()];
        }
    }
    for (uint32_t r = 0; r < kBossRoom.size(); ++r)
    {
        for (uint32_t x = 1; x <= 36; ++x)
        {
            // '?' cells are written as '.' here only as placeholders; the ore loop below
            // overwrites them with words drawn after all the bag rows.
            expected[kBossRoomTop + r][x] =
                tileOfLetter(kBossRoom[r][x - 1] == '?' ? '.' : kBossRoom[r][x - 1]);
        }
    }
    for (const OreRow& ore : kOreRows)
    {
        // Only the inner columns 3 to 34 draw; columns 1, 2, 35 and 36 of the ore rows keep the
        // room's letters.
        for (uint32_t x = 3; x <= 34; ++x, ++word)
        {
            // Row 1488 (size 5, oreBelow 1) starts at word 464, so column 4 takes word 465, 465 %
            // 5 = 0, giving 91.
            expected[ore.row][x] = word % ore.size < ore.oreBelow ? 91 : 28;
        }
    }
    // The expected grid must use the same 528 words the step was given, or the two sides would
    // disagree on the draw order.
    ASSERT_EQ(word, wordCount);

    // The step names the cells it wrote, and only those.
    for (uint32_t y = 0; y < world::kTileMapRows; ++y)
    {
        for (uint32_t x = 0; x < world::kTileMapColumns; ++x)
        {
            ASSERT_EQ(written.marked(x, y), expected[y][x] != 0) << x << "," << y;
            if (expected[y][x] == 0)
            {
                ASSERT_TRUE(fixture.untouched(x, y));
            }
            else
            {
                ASSERT_TRUE(fixture.holds(x, y, expected[y][x]));
            }
        }
    }
}

TEST(FacilitiesStep, EachRowFromABagIsAFreshDrawOfTheSameBag)
{
    // With the engine, rows 452 and 453 hold rock in about one cell of three.
    MarkedMap fixture(77);
    PlinthTest::PrintCapture capture;
    world::generateFacilities(fixture.generator);
    // Rows 452 and 453 use the bag {25, 1, 1}: every cell must be 25 or 1, and of the 72 cells
    // about 24 should be 25; the bounds 9 to 39 leave room for chance.
    uint32_t rock = 0;
    for (uint32_t x = 1; x <= 36; ++x)
    {
        for (uint32_t y : {452u, 453u})
        {
            const uint8_t tile = fixture.map->at(x, y).tileType;
            ASSERT_TRUE(tile == 25 || tile == 1) << x << "," << y;
            rock += tile == 25;
        }
    }
    EXPECT_GT(rock, 8u);
    EXPECT_LT(rock, 40u);
}

TEST(SubterraneanFacility, PlacesItsHallByTheFractions)
{
    // top is the expected first row of the hall; roofStart is the first of the 14 columns that get
    // 254 on that row.
    struct HallCase
    {
        MapRect area;
        double fx;
        double fy;
        uint32_t top;
        uint32_t roofStart;
    };
    // fy places the 4-row hall among the area's rows and fx places the 14-column roof within its
    // full width, each at the truncated fraction of the slack: in the first case 147 - 4 = 143
    // rows at 1.0 give 301 + 143 = 444, and 22 columns at 0.5 give 11, so the roof starts at
    // column 12.
    const HallCase cases[] = {
        {{1, 37, 301, 448}, 0.5, 1.0, 444, 12},    // the first of the step
        {{1, 37, 648, 898}, 0.5, 1.0, 894, 12},    // the third
        {{1, 37, 301, 448}, 0.0, 0.0, 301, 1},     // flush top left
        {{5, 19, 500, 504}, 0.9, 0.9, 500, 5},     // exactly its size
        {{1, 37, 600, 610}, 0.999, 0.5, 603, 22},  // 21.978 of 22 columns, 3 of 6 rows
    };
    for (const HallCase& entry : cases)
    {
        MarkedMap fixture;
        PlinthTest::PrintCapture capture;
        const MapRect hall = world::kSubterraneanFacilityFeature.generate(
            fixture.generator, entry.area, entry.fx, entry.fy);
        // The hall spans the area's full width and 4 rows from top, with exclusive right and
        // bottom edges.
        EXPECT_EQ(hall, (MapRect{entry.area.x0, entry.area.x1, entry.top, entry.top + 4}));
        EXPECT_EQ(capture.all(), "  subterranean facility: " + std::to_string(entry.area.x0) + "," +
                                     std::to_string(entry.top) + " x " +
                                     std::to_string(entry.area.width()) + ",4\n");
        for (uint32_t x = entry.area.x0; x < entry.area.x1; ++x)
        {
            const bool underRoof = x >= entry.roofStart && x < entry.roofStart + 14;
            if (underRoof)
            {
                EXPECT_TRUE(fixture.holds(x, entry.top, 254));
            }
            else
            {
                EXPECT_TRUE(fixture.untouched(x, entry.top));
            }
            // Second row: 255 under the roof span and 1 beside it; the two rows below are 255
            // across.
            EXPECT_TRUE(fixture.holds(x, entry.top + 1, underRoof ? 255 : 1));
            EXPECT_TRUE(fixture.holds(x, entry.top + 2, 255));
            EXPECT_TRUE(fixture.holds(x, entry.top + 3, 255));
        }
        // Row top + 4 and column x1 lie just past the hall's exclusive edges and must stay
        // untouched.
        EXPECT_TRUE(fixture.untouched(entry.area.x0, entry.top + 4));
        EXPECT_TRUE(fixture.untouched(entry.area.x1, entry.top + 1));
    }
}

TEST(GammaFacilityAndBossRoom, StandOnTheAreasBottomWhateverFy)
{
    // Both features get two identical scripts, so the two runs can be compared draw for draw.
    const std::vector<uint32_t> words = countingWords(96);
    for (const world::MarsGeneratorFeature* feature :
         {static_cast<const world::MarsGeneratorFeature*>(&world::kGammaFacilityFeature),
          static_cast<const world::MarsGeneratorFeature*>(&world::kBossRoomFeature)})
    {
        // The gamma area is the 18 rows the full step logs for it; the boss room gets 200 rows,
        // far more than its 35, so an fy that moved it would show.
        const MapRect area = feature == &world::kBossRoomFeature ? MapRect{1, 37, 1200, 1400}
                                                                 : MapRect{1, 37, 752, 770};
        MarkedMap top;
        MarkedMap bottom;
        ScriptedWords topWords(words);
        ScriptedWords bottomWords(words);
        top.generator.random().setWordSource(&topWords);
        bottom.generator.random().setWordSource(&bottomWords);
        PlinthTest::PrintCapture capture;
        // Both calls return the area itself; equal grids and equal word counts show fy changes
        // neither where nor what the feature writes.
        EXPECT_EQ(feature->generate(top.generator, area, 0.0, 0.0), area);
        EXPECT_EQ(feature->generate(bottom.generator, area, 0.0, 0.999), area);
        EXPECT_TRUE(world_test::sameGrid(*top.map, *bottom.map));
        EXPECT_EQ(topWords.used(), bottomWords.used());
    }
}

TEST(BossRoom, GivesTheCornersAndTheOreRowsTheZoneOfItsTopRow)
{
    // The room spans rows 880 to 914; the zone 3 starts at row 898.
    MarkedMap fixture;
    // 96 words are three ore rows of 32 columns; no other cell of the room draws.
    ScriptedWords words(countingWords(96));
    fixture.generator.random().setWordSource(&words);
    PlinthTest::PrintCapture capture;
    // The 35-row room sits on the area's bottom: 915 - 35 = 880 is its top row.
    EXPECT_EQ(
        world::kBossRoomFeature.generate(fixture.generator, MapRect{1, 37, 800, 915}, 0.0, 0.0),
        (MapRect{1, 37, 800, 915}));
    EXPECT_EQ(capture.all(), "  boss room: 1,800 x 36,115\n");
    EXPECT_EQ(words.left(), 0u);
    // Guards the premise: row 880 is in zone 2 and rows from 898 are in zone 3, so zone 2 on a
    // lower row can only come from the room's top row.
    ASSERT_EQ(fixture.generator.zoneOfRow(880), 2);
    // Row 912 is the room's row 32: the corner cells at columns 2 and 35 carry zone 2, while
    // columns 1 and 3 keep their own row's zone 3.
    EXPECT_TRUE(fixture.holds(2, 912, 35, 2));
    EXPECT_TRUE(fixture.holds(35, 912, 35, 2));
    EXPECT_TRUE(fixture.holds(1, 912, 16, 3));
    EXPECT_TRUE(fixture.holds(3, 912, 1, 3));
    for (uint32_t x = 3; x <= 34; ++x)
    {
        // Rows 901 to 903 are room rows 21 to 23, the ore rows, and carry zone 2 in every inner
        // column, while rows 900 and 904 around them stay in zone 3.
        for (uint32_t y : {901u, 902u, 903u})
        {
            EXPECT_EQ(fixture.map->at(x, y).zone, 2) << x << "," << y;
        }
        EXPECT_TRUE(fixture.holds(x, 900, 28, 3));
        EXPECT_TRUE(fixture.holds(x, 904, 29, 3));
    }
    // The first ore row's words are 0 to 31: ore at 0, 10, 20 and 30.
    EXPECT_TRUE(fixture.holds(3, 901, 91, 2));
    EXPECT_TRUE(fixture.holds(4, 901, 28, 2));
    EXPECT_TRUE(fixture.holds(13, 901, 91, 2));
}

TEST(MarsGeneratorBagFills, DrawEachCellFromTheBagInOrder)
{
    MarkedMap fixture;
    // Nine words for 3 + 4 + 2 cells; each value is the bag entry at word % bag size, so word 5
    // picks entry 2, value 26.
    ScriptedWords words({0, 1, 5, 7, 3, 4, 2, 2, 9});
    fixture.generator.random().setWordSource(&words);
    const uint8_t bag[] = {25, 28, 26};
    // Fills columns 3 to 5 of row 500 in zone 3; column 6 is the exclusive end and stays
    // untouched.
    fixture.generator.fillRowFromBag({3, 6}, 500, bag, 3);
    EXPECT_TRUE(fixture.holds(3, 500, 25, 3));
    EXPECT_TRUE(fixture.holds(4, 500, 28, 3));
    EXPECT_TRUE(fixture.holds(5, 500, 26, 3));
    EXPECT_TRUE(fixture.untouched(6, 500));

    // Row by row, each in its own zone.
    fixture.generator.fillRectFromBag({10, 12}, {447, 449}, bag);
    EXPECT_TRUE(fixture.holds(10, 447, 28, 0));
    EXPECT_TRUE(fixture.holds(11, 447, 25, 0));
    EXPECT_TRUE(fixture.holds(10, 448, 28, 1));
    EXPECT_TRUE(fixture.holds(11, 448, 26, 1));

    // A bag of one still draws a word for each cell.
    const uint8_t single[] = {17};
    fixture.generator.fillRowFromBag({20, 22}, 600, single, 2);
    EXPECT_TRUE(fixture.holds(21, 600, 17, 2));
    // Nothing left shows the one-value bag still consumed words 2 and 9.
    EXPECT_EQ(words.left(), 0u);
}

TEST(FacilitiesStep, AfterGenerationTheCeilingOpensAtItsFirstCell)
{
    auto cells = std::make_unique<world::TileMap>();
    // Runs generate() end to end on its own engine; the checks below pick cells laid by the
    // facilities step.
    world::MarsGenerator generator(cells.get(), 20240601, 1);
    PlinthTest::PrintCapture capture;
    generator.generate();
    const world::TileMap& map = *cells;
    // Column 1 of the ceiling row is 255 in zone 0, while columns 2 to 36 stay 254.
    EXPECT_EQ(map.at(1, 2).tileType, 255);
    EXPECT_EQ(map.at(1, 2).zone, 0);
    for (uint32_t x = 2; x <= 36; ++x)
    {
        EXPECT_EQ(map.at(x, 2).tileType, 254) << x;
    }
    // Column 0 lies outside the step's columns 1 to 36 and ends as kTileCleared.
    EXPECT_EQ(map.at(0, 2).tileType, world::kTileCleared);
    EXPECT_EQ(map.at(1, 1501).tileType, 255);
    EXPECT_EQ(map.at(12, 444).tileType, 254);
    // Row 1466 is the boss room's top row, the same kBossRoomTop the fixed-row test uses.
    EXPECT_EQ(map.at(1, 1466).tileType, 29);
    // Other output is printed as well, so this only requires the boss room line to appear among
    // the level-2 lines.
    EXPECT_TRUE(capture.contains(2, "  boss room: 1,1 x 36,1500\n"));
}

}  // namespace
