/*
 * Checks the quest-item step of world generation. It covers the four row bands where quest tiles
 * are counted and placed, the band and column limits of countQuestTiles, and the placement rules,
 * retries and give-up path of addQuestTiles. It also covers the steps that top items up to their
 * targets before and after the facilities. Most tests write tiles straight into a MarkedMap
 * fixture, call world functions on fixture.generator, and compare counts, captured print lines or
 * the grid before and after. Placement tests either script the random words so each try lands on a
 * chosen cell, or run full seeded worlds and check only the outcome.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "src/world/world_generator.h"
#include "src/world/world_quest_items.h"
#include "support/PrintCapture.h"
#include "world_marked_map.h"
#include "world_scripted_words.h"

namespace
{

using world::RowSpan;
using world_test::MarkedMap;
using world_test::ScriptedWords;

// Short names for the four tiles the quest step counts; in these tests unobtainium is only counted
// or used as an obstacle, never placed.
constexpr uint8_t kBeacon = world::kTileBrokenBeacon;
constexpr uint8_t kHammer = world::kTileHammer;
constexpr uint8_t kSickle = world::kTileSickle;
constexpr uint8_t kUnobtainium = world::kTileUnobtainium;

// Views the first count bands, for count from 1 to 4, so a test can ask about a prefix of the
// bands, as the step does with two bands for beacons and three for hammers and sickles.
std::span<const RowSpan> firstBands(const std::array<RowSpan, 4>& bands, size_t count)
{
    return std::span<const RowSpan>(bands.data(), count);
}

TEST(QuestBands, EndWhereTheTemplateBandsEnd)
{
    MarkedMap fixture;
    const std::array<RowSpan, 4> bands = world::questBands(fixture.generator);
    // Each band runs from yStart up to but not including yEnd, and rows between bands belong to
    // none, so rows 443 to 459, 643 to 659 and 893 to 912 are never searched.
    EXPECT_EQ(bands[0].yStart, 323u);
    EXPECT_EQ(bands[0].yEnd, 443u);
    EXPECT_EQ(bands[1].yStart, 460u);
    EXPECT_EQ(bands[1].yEnd, 643u);
    EXPECT_EQ(bands[2].yStart, 660u);
    EXPECT_EQ(bands[2].yEnd, 893u);
    EXPECT_EQ(bands[3].yStart, 913u);
    EXPECT_EQ(bands[3].yEnd, 1481u);
}

TEST(MarsGeneratorQuestTiles, CountsOnlyTheBandsRowsInsideTheArea)
{
    struct Placed
    {
        uint32_t x;
        uint32_t y;
        uint32_t fromBandCount;  // counted with this many bands or more; 5: never
    };
    // Each band edge is tried from both sides: row 323 is counted from one band up, while rows 322
    // and 443 carry 5 because no band count includes them; columns 0 and 37 lie outside the
    // counted area even in a band row.
    const Placed cells[] = {
        {1, 322, 5}, {1, 323, 1},  {36, 442, 1}, {5, 443, 5},  // the first band's edges
        {0, 400, 5}, {37, 400, 5},                             // outside the area's columns
        {5, 459, 5}, {5, 460, 2},  {5, 642, 2},  {5, 643, 5},  // the second band's
        {5, 660, 3}, {5, 892, 3},  {5, 893, 5},                // the third band's
        {5, 913, 4}, {5, 1480, 4}, {5, 1481, 5},               // the fourth band's
    };
    MarkedMap fixture;
    for (const Placed& cell : cells)
    {
        fixture.map->at(cell.x, cell.y).setTile(kBeacon, 0);
    }
    fixture.map->at(8, 400).setTile(kHammer, 0);
    const std::array<RowSpan, 4> bands = world::questBands(fixture.generator);
    // The expected count grows by two per band: 2 cells with one band, 4 with two, 6 with three
    // and 8 with four, since each band adds its first and last row.
    for (uint32_t bandCount = 1; bandCount <= 4; ++bandCount)
    {
        const auto expected = std::count_if(std::begin(cells), std::end(cells),
                                            [bandCount](const Placed& cell)
                                            { return cell.fromBandCount <= bandCount; });
        EXPECT_EQ(fixture.generator.countQuestTiles(kBeacon, firstBands(bands, bandCount)),
                  static_cast<uint32_t>(expected))
            << bandCount << " bands";
    }
    // The hammer at (8, 400) lies in the first band but never shows up in the beacon counts, so
    // counting matches the tile type, not any quest item.
    EXPECT_EQ(fixture.generator.countQuestTiles(kHammer, firstBands(bands, 1)), 1u);
}

TEST(MarsGeneratorQuestTiles, RetriesEachCellThatBreaksARule)
{
    // The marker grid has one zone everywhere; obstacles are set beside three
    // of the tries.
    MarkedMap fixture;
    fixture.map->at(11, 401).setTile(29, 9);            // a boss-room wall beside (10, 400)
    fixture.map->at(19, 399).zone = 3;                  // a zone boundary beside (20, 400)
    fixture.map->at(29, 401).setTile(kUnobtainium, 9);  // beside (30, 400)
    fixture.map->at(16, 501).setTile(kHammer, 9);       // beside (15, 500)
    // x is U(1, 36) = 1 + word % 36 and y is U(302, 1500) = 302 + word % 1199.
    ScriptedWords words({
        0, 0,     // (1, 302): the row under the surface lies in no band
        9, 98,    // (10, 400): wall
        19, 98,   // (20, 400): zone
        29, 98,   // (30, 400): unobtainium
        14, 198,  // (15, 500): hammer
        4, 198,   // (5, 500): placed
    });
    // From here every random word comes from the script, and each try takes two words, x then y.
    // The first five tries are refused, one for row 302 lying in no band and four for a blocked
    // neighbour, before (5, 500) passes.
    fixture.generator.random().setWordSource(&words);
    const std::array<RowSpan, 4> bands = world::questBands(fixture.generator);
    EXPECT_TRUE(fixture.generator.addQuestTiles(kSickle, 1, firstBands(bands, 2)));
    // No word is left, so the sickle was placed on exactly the sixth try and nothing more was
    // drawn.
    EXPECT_EQ(words.left(), 0u);
    EXPECT_TRUE(fixture.holds(5, 500, kSickle, 9));
    // Refused tries write nothing, so each of the five rejected cells keeps its marker.
    EXPECT_TRUE(fixture.untouched(1, 302));
    EXPECT_TRUE(fixture.untouched(10, 400));
    EXPECT_TRUE(fixture.untouched(20, 400));
    EXPECT_TRUE(fixture.untouched(30, 400));
    EXPECT_TRUE(fixture.untouched(15, 500));
}

TEST(MarsGeneratorQuestTiles, NeverPlacesNextToAQuestItemAWallOrUnobtainiumOrAcrossZones)
{
    // Zones by row as the generator gives them, columns 0 and 37 in zone 0 as
    // cleared, and obstacles sprinkled over the bands.
    MarkedMap fixture(31337);
    world::TileMap& map = *fixture.map;
    const uint8_t obstacles[] = {29, kUnobtainium, kHammer, kSickle, kBeacon};
    uint32_t next = 0;
    for (uint32_t x = 0; x < world::kTileMapColumns; ++x)
    {
        for (uint32_t y = 0; y < world::kTileMapRows; ++y)
        {
            const bool frame = x == 0 || x == world::kTileMapColumns - 1;
            // Every cell gets tile 16 with its row's zone, except frame columns 0 and 37, which
            // get zone 0; setTile's second argument is the zone, as the obstacle line below copies
            // it back.
            map.at(x, y).setTile(16, frame ? 0 : fixture.generator.zoneOfRow(y));
            // About one cell in 23 becomes an obstacle, cycling through the five tiles in order,
            // so each blocking kind is spread over the bands.
            if (!frame && (x * 7 + y * 3) % 23 == 0)
            {
                map.at(x, y).setTile(obstacles[next++ % 5], map.at(x, y).zone);
            }
        }
    }
    // The grid as it was before placing; diffing against it finds the placed items, and reading it
    // shows each item's neighbourhood as the placer saw it.
    const auto before = std::make_unique<world::TileMap>(map);
    const std::array<RowSpan, 4> bands = world::questBands(fixture.generator);
    const std::span<const RowSpan> threeBands = firstBands(bands, 3);
    constexpr uint32_t kCount = 60;
    ASSERT_TRUE(fixture.generator.addQuestTiles(kHammer, kCount, threeBands));

    std::vector<std::pair<uint32_t, uint32_t>> placed;
    for (uint32_t x = 0; x < world::kTileMapColumns; ++x)
    {
        for (uint32_t y = 0; y < world::kTileMapRows; ++y)
        {
            if (!world_test::sameCell(map.at(x, y), before->at(x, y)))
            {
                placed.emplace_back(x, y);
            }
        }
    }
    // Exactly 60 changed cells means each item changed one cell and nothing else was written.
    ASSERT_EQ(placed.size(), kCount);
    const auto isBlocking = [&obstacles](uint8_t tile)
    { return std::find(std::begin(obstacles), std::end(obstacles), tile) != std::end(obstacles); };
    for (const auto& [x, y] : placed)
    {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        EXPECT_TRUE(fixture.holds(x, y, kHammer, before->at(x, y).zone));
        EXPECT_TRUE(std::any_of(threeBands.begin(), threeBands.end(),
                                [y](const RowSpan& band) { return band.contains(y); }));
        // The band rows of the game's area lie in single zones, so only the
        // frame's zone keeps items off the outer columns.
        EXPECT_TRUE((x > 1 && x < 36) || y < 448);
        // The 3 by 3 block around each item, its own cell included, must have been one zone and
        // held no obstacle.
        for (uint32_t bx = x - 1; bx <= x + 1; ++bx)
        {
            for (uint32_t by = y - 1; by <= y + 1; ++by)
            {
                EXPECT_EQ(before->at(bx, by).zone, before->at(x, y).zone);
                EXPECT_FALSE(isBlocking(before->at(bx, by).tileType));
                if (bx != x || by != y)
                {
                    // Items placed earlier in the same call count as neighbours too, so no two of
                    // the 60 hammers touch.
                    EXPECT_NE(map.at(bx, by).tileType, kHammer) << "beside " << bx << "," << by;
                }
            }
        }
    }
}

TEST(MarsGeneratorQuestTiles, GivesUpWithAWarningWhenNoCellWillDo)
{
    // Walls fill both bands: no attempt can succeed.
    MarkedMap fixture;
    for (uint32_t x = 0; x < world::kTileMapColumns; ++x)
    {
        // Rows 300 to 699 cover both the first band (323 to 442) and the second (460 to 642) in
        // every column, so every try meets a wall.
        for (uint32_t y = 300; y < 700; ++y)
        {
            fixture.map->at(x, y).setTile(29, 9);
        }
    }
    const auto before = std::make_unique<world::TileMap>(*fixture.map);
    const std::array<RowSpan, 4> bands = world::questBands(fixture.generator);
    PlinthTest::PrintCapture capture;
    EXPECT_FALSE(fixture.generator.addQuestTiles(kBeacon, 3, firstBands(bands, 2)));
    // The warning reports how many items are still missing, here all 3, and the attempt limit that
    // was spent.
    EXPECT_EQ(capture.text(1),
              "MarsGenerator::addQuestTiles: no room found for 3 more of tile 107 in 1000000 "
              "attempts\n");
    // Giving up leaves the grid exactly as it was.
    EXPECT_TRUE(world_test::sameGrid(*before, *fixture.map));
}

TEST(QuestItemsStep, TopsEachItemUpToItsTargetAndOnlyCountsUnobtainium)
{
    struct StepCase
    {
        uint32_t beacons;  // placed in the two bands beforehand
        const char* beaconLines;
        uint32_t beaconsAfter;
    };
    // The beacon target is 5: with 3 the step adds 2, with 5 it adds none, and with 7 it keeps all
    // 7, since it only tops up.
    const StepCase cases[] = {
        {3,
         "there are 3 broken beacons available for quests.\n"
         "generating 2 additional broken beacons for quests.\n",
         5},
        {5, "there are 5 broken beacons available for quests.\n", 5},
        {7, "there are 7 broken beacons available for quests.\n", 7},
    };
    for (const StepCase& entry : cases)
    {
        MarkedMap fixture(entry.beacons);
        for (uint32_t beacon = 0; beacon < entry.beacons; ++beacon)
        {
            // Beacons alternate between row 330 in the first band and row 480 in the second, four
            // columns apart, so none of them touch.
            fixture.map->at(2 + 4 * beacon, 330 + 150 * (beacon % 2)).setTile(kBeacon, 9);
        }
        // Two unobtainium in the fourth band, one below it.
        fixture.map->at(10, 1000).setTile(kUnobtainium, 9);
        // Rows 1000 and 1480 lie inside the fourth band, which ends before row 1481, while row
        // 1490 lies past it, so the report says 2.
        fixture.map->at(10, 1480).setTile(kUnobtainium, 9);
        fixture.map->at(10, 1490).setTile(kUnobtainium, 9);
        PlinthTest::PrintCapture capture;
        world::generateQuestItems(fixture.generator);
        EXPECT_EQ(capture.text(2), std::string(entry.beaconLines) +
                                       "there are 0 hammers available for quests.\n"
                                       "generating 10 additional hammers for quests.\n"
                                       "there are 0 sickles available for quests.\n"
                                       "generating 10 additional sickles for quests.\n"
                                       "there are 2 unobtainium available for quests.\n");
        const std::array<RowSpan, 4> bands = world::questBands(fixture.generator);
        EXPECT_EQ(fixture.generator.countQuestTiles(kBeacon, firstBands(bands, 2)),
                  entry.beaconsAfter);
        EXPECT_EQ(fixture.generator.countQuestTiles(kHammer, firstBands(bands, 3)), 10u);
        EXPECT_EQ(fixture.generator.countQuestTiles(kSickle, firstBands(bands, 3)), 10u);
        // Unobtainium is the one item counted over all four bands, which is why the whole array is
        // passed.
        EXPECT_EQ(fixture.generator.countQuestTiles(kUnobtainium, bands), 2u);
    }
}

TEST(QuestItemsStep, AfterTheFacilitiesOnlyWhatWasLostIsToppedUp)
{
    // Beacons and sickles at their targets, hammers three short: only the
    // hammers' two lines are printed, and only they draw.
    MarkedMap fixture;
    // Beacons at row 330, hammers at row 500 and sickles at row 700, three columns apart: 5
    // beacons and 10 sickles meet their targets, while 7 hammers leave them three short.
    for (uint32_t item = 0; item < 10; ++item)
    {
        const uint32_t x = 2 + 3 * item;
        if (item < 5)
        {
            fixture.map->at(x, 330).setTile(kBeacon, 9);
        }
        if (item < 7)
        {
            fixture.map->at(x, 500).setTile(kHammer, 9);
        }
        fixture.map->at(x, 700).setTile(kSickle, 9);
    }
    // With no written cells, no item counts as covered, so the step counts what the grid holds.
    const world::CellMarks noFacilities;
    PlinthTest::PrintCapture capture;
    world::restoreQuestItemsAfterFacilities(fixture.generator, noFacilities);
    EXPECT_EQ(capture.text(2),
              "there are 7 hammers available for quests.\n"
              "generating 3 additional hammers for quests.\n");
    const std::array<RowSpan, 4> bands = world::questBands(fixture.generator);
    EXPECT_EQ(fixture.generator.countQuestTiles(kBeacon, firstBands(bands, 2)), 5u);
    EXPECT_EQ(fixture.generator.countQuestTiles(kHammer, firstBands(bands, 3)), 10u);
    EXPECT_EQ(fixture.generator.countQuestTiles(kSickle, firstBands(bands, 3)), 10u);

    // Everything at its target: no line and no draw.
    ScriptedWords none;
    // An empty script, so any random draw would show up in used().
    fixture.generator.random().setWordSource(&none);
    capture.clear();
    world::restoreQuestItemsAfterFacilities(fixture.generator, noFacilities);
    EXPECT_EQ(capture.all(), "");
    EXPECT_EQ(none.used(), 0u);
}

TEST(QuestItemsStep, TheHammersTheFacilitiesCoverAreLaidAgainAfterThem)
{
    // In the world of seed 1 the facilities cover the hammers at (13, 892) and
    // (25, 765): the log's last lines say so, and both are placed again.
    auto cells = std::make_unique<world::TileMap>();
    world::MarsGenerator generator(cells.get(), 1, 1);
    PlinthTest::PrintCapture capture;
    generator.generate();
    const std::string log = capture.all();
    const size_t bossRoom = log.find("  boss room: ");
    ASSERT_NE(bossRoom, std::string::npos);
    // Everything after the boss room line is exactly the two hammer lines, so the restoring step
    // prints last and finds only hammers short, at 8 of 10.
    EXPECT_EQ(log.substr(log.find('\n', bossRoom) + 1),
              "there are 8 hammers available for quests.\n"
              "generating 2 additional hammers for quests.\n");
    // Neither covered cell holds a hammer, yet the three bands hold 10, so both missing hammers
    // were laid on other cells.
    EXPECT_NE(cells->at(13, 892).tileType, kHammer);
    EXPECT_NE(cells->at(25, 765).tileType, kHammer);
    const std::array<RowSpan, 4> bands = world::questBands(generator);
    EXPECT_EQ(generator.countQuestTiles(kHammer, firstBands(bands, 3)), 10u);
}

// The facilities overwrite rows of the third band after the quest items are
// counted; the items they cover are placed again after them.
TEST(QuestItemsStep, EveryGeneratedWorldEndsWithItsTargets)
{
    constexpr uint32_t kSeeds = 300;
    auto cells = std::make_unique<world::TileMap>();
    uint32_t worldsToppedUp = 0;
    for (uint32_t seed = 1; seed <= kSeeds; ++seed)
    {
        world::MarsGenerator generator(cells.get(), seed, 1);
        PlinthTest::PrintCapture capture;
        generator.generate();
        const std::array<RowSpan, 4> bands = world::questBands(generator);
        // Each target must hold after full generation, and nothing may be printed under 1, where
        // addQuestTiles writes its give-up warning.
        ASSERT_GE(generator.countQuestTiles(kBeacon, firstBands(bands, 2)), 5u) << "seed " << seed;
        ASSERT_GE(generator.countQuestTiles(kHammer, firstBands(bands, 3)), 10u) << "seed " << seed;
        ASSERT_GE(generator.countQuestTiles(kSickle, firstBands(bands, 3)), 10u) << "seed " << seed;
        ASSERT_EQ(capture.text(1), "") << "seed " << seed;
        const std::string log = capture.all();
        // A world counts as topped up when a count line follows the boss room line. If that line
        // is missing, the first find returns npos and the second search also returns npos, so the
        // world is not counted.
        worldsToppedUp +=
            log.find("available for quests.", log.find("  boss room: ")) != std::string::npos;
    }
    // Many worlds lose items to the facilities; the check above saw them.
    EXPECT_GT(worldsToppedUp, kSeeds / 10);
}

TEST(QuestItemsStep, ItemsLaidAgainAfterTheFacilitiesLeaveTheirCellsAsTheyWere)
{
    // The cells the facilities step writes are the same in every world: those
    // it changes on a marked grid. It writes no quest item, so one in its
    // cells after generation was placed there after it.
    std::vector<std::pair<uint32_t, uint32_t>> facilityCells;
    {
        world_test::MarkedMap facilities;
        PlinthTest::PrintCapture capture;
        // The facilities step alone on a marked grid shows which cells it writes: every cell that
        // no longer holds its marker.
        world::generateFacilities(facilities.generator);
        for (uint32_t x = 0; x < world::kTileMapColumns; ++x)
        {
            for (uint32_t y = 0; y < world::kTileMapRows; ++y)
            {
                if (!world_test::isMarker(facilities.map->at(x, y)))
                {
                    facilityCells.emplace_back(x, y);
                }
            }
        }
    }
    auto cells = std::make_unique<world::TileMap>();
    uint32_t worldsToppedUp = 0;
    for (uint32_t seed = 1; seed <= 504; ++seed)
    {
        world::MarsGenerator generator(cells.get(), seed, 1);
        PlinthTest::PrintCapture capture;
        generator.generate();
        const std::string log = capture.all();
        worldsToppedUp +=
            log.find("available for quests.", log.find("  boss room: ")) != std::string::npos;
        for (const auto& [x, y] : facilityCells)
        {
            const uint8_t tile = cells->at(x, y).tileType;
            // In none of the 504 worlds may a beacon, hammer or sickle sit in a cell the
            // facilities write.
            ASSERT_TRUE(tile != kBeacon && tile != kHammer && tile != kSickle)
                << "seed " << seed << ": quest item " << int(tile) << " at " << x << "," << y
                << " in a cell of the facilities";
        }
    }
    // More than 100 worlds printed a count after the boss room, so the check above covered many
    // worlds where the restoring step ran.
    EXPECT_GT(worldsToppedUp, 100u);
}

TEST(QuestItemsStep, TheCountAfterTheFacilitiesReadsTheCellsTheyWrote)
{
    // Given where the items lay, the count after the facilities drops the
    // items in the cells they wrote and takes what those cells now hold.
    for (const uint32_t seed : {1u, 77u, 4242u})
    {
        auto cells = std::make_unique<world::TileMap>();
        world::MarsGenerator generator(cells.get(), seed, 1);
        world::QuestItemCells before;
        {
            PlinthTest::PrintCapture capture;
            generator.generate();
            // Every item is at its target: nothing is placed or drawn.
            before = world::generateQuestItems(generator);
        }
        const std::array<RowSpan, 4> bands = world::questBands(generator);
        // before[0] lists the beacon cells, which the loop below clears.
        ASSERT_FALSE(before[0].empty()) << "seed " << seed;
        world::CellMarks written;
        // While marking is on, each setCell records its cell in written, so the clearing and the
        // extra sickle below reach the restoring step as cells the facilities wrote.
        generator.markWrites(&written);
        for (const world::CellPosition& beacon : before[0])
        {
            // Each beacon cell becomes plain ground, so a count that kept trusting the earlier
            // cells would still find 5 beacons here.
            generator.setCell(beacon.x, beacon.y, world::kTilePlainGround, 0);
        }
        const uint32_t sickles = generator.countQuestTiles(kSickle, firstBands(bands, 3));
        // Finds the first column from 2, in the second band's top row, that holds no sickle, so
        // the write below adds exactly one sickle.
        uint32_t x = 2;
        while (cells->at(x, bands[1].yStart).tileType == kSickle)
        {
            ++x;
        }
        generator.setCell(x, bands[1].yStart, kSickle, 0);
        // Stops recording so the restoring step's own placements are not added to written.
        generator.markWrites(nullptr);

        PlinthTest::PrintCapture capture;
        world::restoreQuestItemsAfterFacilities(generator, written, before);
        // All 5 beacons lay in written cells that now hold plain ground, so the count is 0 and 5
        // are generated; sickles stay at or above their target and print nothing.
        EXPECT_EQ(capture.text(2),
                  "there are 0 broken beacons available for quests.\n"
                  "generating 5 additional broken beacons for quests.\n")
            << "seed " << seed;
        EXPECT_EQ(generator.countQuestTiles(kBeacon, firstBands(bands, 2)), 5u);
        // The sickle written into a recorded cell is counted: written cells are read again, not
        // simply dropped.
        EXPECT_EQ(generator.countQuestTiles(kSickle, firstBands(bands, 3)), sickles + 1);
        for (const world::CellPosition& beacon : before[0])
        {
            // None of the five new beacons lands on a cleared cell.
            EXPECT_EQ(cells->at(beacon.x, beacon.y).tileType, world::kTilePlainGround);
        }
    }
}

TEST(QuestItemsStep, AGeneratedWorldHoldsItsBeacons)
{
    // Later fills overwrite some band rows of the third band, never the first
    // two.
    auto cells = std::make_unique<world::TileMap>();
    world::MarsGenerator generator(cells.get(), 8675309, 1);
    PlinthTest::PrintCapture capture;
    generator.generate();
    const std::array<RowSpan, 4> bands = world::questBands(generator);
    // At least 5 beacons remain in the first two bands, and nothing printed under 1 shows that no
    // placement gave up.
    EXPECT_GE(generator.countQuestTiles(kBeacon, firstBands(bands, 2)), 5u);
    EXPECT_EQ(capture.text(1), "");
}

}  // namespace
