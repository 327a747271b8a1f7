/*
 * Checks MarsGenerator from construction to a full world: how its border sets the area, how rows
 * map to zones, what generate writes and logs, that one seed repeats, how minerals are counted,
 * and how fills, visitRect and the placement helpers use the grid and the random words. Fixture
 * builds a TileMap and hands its raw pointer to the generator, which writes into it, while
 * PrintCapture collects the log lines that several tests parse. For placement, RecordingFeature
 * pushes each call into a vector owned by PlacementFixture, and scripted words replace the engine
 * so each test fixes every draw and checks that all were taken in order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "PlinthPrint.h"
#include "src/world/world_generator.h"
#include "support/PrintCapture.h"
#include "world_placed_lines.h"
#include "world_scripted_words.h"

namespace
{

using world::MapRect;
using world::MarsGenerator;
using world::TileMap;
using world::TileMapCell;
using world_test::PlacedLine;
using world_test::ScriptedWords;
using world_test::wordForFraction;

// The grid rows of the game's area, with its border of 1.
constexpr uint32_t kSurfaceRow = 301;
// Row 1501 is the area's exclusive y1 with a border of 1, so it lies in the border; generate still
// writes it open with zone 3, and countMinerals skips it.
constexpr uint32_t kBottomRow = 1501;

// Owns the grid and a generator over it with border 1; the seed alone differs between fixtures.
struct Fixture
{
    explicit Fixture(uint32_t seed = 1)
        : map(std::make_unique<TileMap>()), generator(map.get(), seed, 1)
    {
    }
    // Declared before generator: members are built in declaration order, so map.get() in the
    // initializer already points at a built grid.
    std::unique_ptr<TileMap> map;
    MarsGenerator generator;
};

// The tile written at (5, 5) before construction must be gone afterwards, so building the
// generator clears every cell, not only the area.
TEST(MarsGenerator, ClearsTheGridAndTakesTheAreaInsideItsBorder)
{
    auto map = std::make_unique<TileMap>();
    map->reset();
    map->at(5, 5).setTile(80, 2);
    MarsGenerator generator(map.get(), 7, 1);
    // The border trims each side: 38 columns less 1 on each side give x from 1 to 37, and with
    // border 3 the same sums give 3 to 35 and rows 3 to 1499.
    EXPECT_EQ(generator.area(), (MapRect{1, 37, 1, 1501}));
    for (const TileMapCell& cell : map->cells)
    {
        ASSERT_EQ(cell.tileType, world::kTileCleared);
        ASSERT_EQ(cell.spriteId, world::kTileCleared);
        ASSERT_EQ(cell.zone, 0);
    }
    EXPECT_EQ(map->snapshot[0].tileType, world::kTileStructure);

    MarsGenerator wide(map.get(), 7, 3);
    EXPECT_EQ(wide.area(), (MapRect{3, 35, 3, 1499}));
}

// Zones step at depths 147, 347 and 597 below the surface row 301; a row far past the grid, such
// as 0xFFFFFFFF, falls back to zone 0.
TEST(MarsGenerator, ZoneOfRowFollowsTheDepthBelowTheSurface)
{
    Fixture fixture;
    struct ZoneCase
    {
        uint32_t row;
        uint8_t zone;
    };
    const ZoneCase cases[] = {
        {0, 0},    {1, 0},          {300, 0},        {kSurfaceRow, 0}, {447, 0},  // depth 146
        {448, 1},                                                                 // depth 147
        {647, 1},  {648, 2},                                                      // depth 347
        {897, 2},  {898, 3},                                                      // depth 597
        {1500, 3}, {kBottomRow, 3}, {0xFFFFFFFF, 0},
    };
    for (const ZoneCase& entry : cases)
    {
        EXPECT_EQ(fixture.generator.zoneOfRow(entry.row), entry.zone) << "row " << entry.row;
    }
    // The boundaries move with the area.
    auto map = std::make_unique<TileMap>();
    // Border 3 moves the area's top from row 1 to row 3, so the surface and every boundary move
    // down by 2: the first zone 1 row becomes 448 + 2 = 450.
    MarsGenerator wide(map.get(), 1, 3);
    EXPECT_EQ(wide.zoneOfRow(449), 0);
    EXPECT_EQ(wide.zoneOfRow(450), 1);
}

// Checks the sky band and the frame after a full run: columns 0 and 37 and row 0 stay cleared,
// rows 1 to 300 are open sky with zone 0, and the surface row holds ground.
TEST(MarsGenerator, GenerateFillsTheSkyTheBottomRowAndKeepsTheFrame)
{
    Fixture fixture(20240601);
    PlinthTest::PrintCapture capture;
    fixture.generator.generate();
    const TileMap& map = *fixture.map;
    for (uint32_t y = 0; y < world::kTileMapRows; ++y)
    {
        ASSERT_EQ(map.at(0, y).tileType, world::kTileCleared) << "column 0, row " << y;
        ASSERT_EQ(map.at(37, y).tileType, world::kTileCleared) << "column 37, row " << y;
    }
    for (uint32_t x = 0; x < world::kTileMapColumns; ++x)
    {
        ASSERT_EQ(map.at(x, 0).tileType, world::kTileCleared) << "row 0, column " << x;
    }
    for (uint32_t x = 1; x <= 36; ++x)
    {
        for (uint32_t y = 1; y <= 300; ++y)
        {
            // The ceiling row below the top, open only at its first cell.
            const uint8_t tile = y == 2 && x != 1 ? world::kTileStructure : world::kTileOpenSpace;
            const TileMapCell& cell = map.at(x, y);
            ASSERT_EQ(cell.tileType, tile) << x << "," << y;
            ASSERT_EQ(cell.spriteId, tile) << x << "," << y;
            ASSERT_EQ(cell.zone, 0) << x << "," << y;
        }
        // The bottom row lies outside the area yet is written open, in the deepest zone.
        EXPECT_EQ(map.at(x, kBottomRow).tileType, world::kTileOpenSpace) << "column " << x;
        EXPECT_EQ(map.at(x, kBottomRow).zone, 3) << "column " << x;
        EXPECT_NE(map.at(x, kSurfaceRow).tileType, world::kTileOpenSpace) << "column " << x;
    }
}

// Numbers in the log change with the seed, so each line is normalised before the steps are
// compared in order.
TEST(MarsGenerator, GenerateLogsItsStepsInOrder)
{
    Fixture fixture(99);
    PlinthTest::PrintCapture capture;
    fixture.generator.generate();
    // Counts read N; the lines on quest items added depend on the world.
    std::vector<std::string> steps;
    for (const auto& [level, text] : capture.lines())
    {
        EXPECT_EQ(level, 2) << text;
        std::string step = text;
        for (const std::string prefix : {"generating ", "there are "})
        {
            // rfind from position 0 is a starts-with test; when the prefix is absent, digits stays
            // npos and no replacement is made.
            const size_t digits = step.rfind(prefix, 0) == 0 ? prefix.size() : std::string::npos;
            const size_t end = step.find_first_not_of("0123456789", digits);
            // Only a nonempty run of digits is replaced: "generating 12 caverns\n" has digits at
            // 11 and end at 13 and becomes "generating N caverns\n", while "generating sky\n"
            // stops at 's' with end equal to digits and is kept as is.
            if (digits != std::string::npos && end > digits)
            {
                step.replace(digits, end - digits, "N");
            }
        }
        // Indented lines and lines on additional quest items vary with the world, so they are left
        // out of the expected sequence.
        if (step.rfind("  ", 0) != 0 && step.find(" N additional ") == std::string::npos)
        {
            steps.push_back(step);
        }
    }
    const std::vector<std::string> expected = {
        "generating sky\n",
        "generating level 0 ground\n",
        "generating level 1 ground\n",
        "generating level 2 ground\n",
        "generating level 3 ground\n",
        "generating N mutant skeletons\n",
        "generating N caverns\n",
        "generating N massive rock caverns\n",
        "generating N large mineral caverns\n",
        "generating N rock gardens\n",
        "generating N lava pockets\n",
        "generating N steel plates\n",
        "generating N mineral caches\n",
        "generating N bomb caches\n",
        "generating N shapes\n",
        "generating pre-alpha exclusive features\n",
        "generating pre-beta exclusive features\n",
        "generating pre-delta exclusive features\n",
        "generating pre-omega exclusive features\n",
        "generating dirt islands\n",
        "there are N broken beacons available for quests.\n",
        "there are N hammers available for quests.\n",
        "there are N sickles available for quests.\n",
        "there are N unobtainium available for quests.\n",
        "generating facilities\n",
    };
    EXPECT_EQ(steps, expected);
}

// The first run collects the lines through PrintCapture; the second run writes to the real stderr,
// and both texts must match byte for byte.
TEST(MarsGenerator, TheDefaultSinkWritesTheLinesUnchangedAndInOrder)
{
    // The world's lines go out as one batch; what stderr receives is every
    // line as printed, in order.
    std::string printed;
    {
        Fixture fixture(1234);
        PlinthTest::PrintCapture capture;
        fixture.generator.generate();
        for (const auto& [level, text] : capture.lines())
        {
            printed += text;
        }
    }
    // The stderr comparison is only meaningful while the default TTY callback is installed, so the
    // test stops here if another one is set.
    ASSERT_EQ(Plinth::GetTTYCallback(), &Plinth::GetDefaultTTYCallback());
    Fixture fixture(1234);
    testing::internal::CaptureStderr();
    fixture.generator.generate();
    const std::string written = testing::internal::GetCapturedStderr();
    // A long text rules out a match that holds only because both sides are nearly empty.
    EXPECT_GT(printed.size(), 5000u);
    EXPECT_EQ(written, printed);
}

// Each family's members follow the line announcing it; the first starts at the band's top row,
// every member keeps to columns 2 to 35 and ends by the band's end, and consecutive members sit 1
// to 4 rows apart.
TEST(MarsGenerator, StacksEachTemplateFamilyDownItsBand)
{
    struct Band
    {
        const char* header;
        const char* classPrefix;
        uint32_t top;  // grid rows, with the area's y0 of 1
        uint32_t end;
    };
    const Band bands[] = {
        {"generating pre-alpha exclusive features\n", "PreAlphaFeature", 323, 443},
        {"generating pre-beta exclusive features\n", "PreBetaFeature", 460, 643},
        {"generating pre-delta exclusive features\n", "PreDeltaFeature", 660, 893},
        {"generating pre-omega exclusive features\n", "PreOmegaFeature", 913, 1481},
    };
    for (uint32_t seed : {1u, 5489u, 0xFFFFFFFFu})
    {
        Fixture fixture(seed);
        PlinthTest::PrintCapture capture;
        fixture.generator.generate();
        const auto lines = capture.lines();
        for (const Band& band : bands)
        {
            const std::vector<PlacedLine> placed = world_test::placedLinesAfter(lines, band.header);
            ASSERT_FALSE(placed.empty()) << band.classPrefix << " seed " << seed;
            EXPECT_EQ(placed.front().y0, band.top) << band.classPrefix << " seed " << seed;
            for (size_t index = 0; index < placed.size(); ++index)
            {
                const PlacedLine& member = placed[index];
                EXPECT_GE(member.x0, 2u) << member.name;
                EXPECT_LE(member.x0 + member.width, 36u) << member.name;
                EXPECT_LE(member.y0 + member.height, band.end) << member.name;
                if (index > 0)
                {
                    const PlacedLine& above = placed[index - 1];
                    // Unsigned arithmetic: if a member overlapped the one above it, the difference
                    // would wrap to a huge value and fail the upper bound of 4.
                    const uint32_t gap = member.y0 - (above.y0 + above.height);
                    EXPECT_GE(gap, 1u) << member.name << " seed " << seed;
                    EXPECT_LE(gap, 4u) << member.name << " seed " << seed;
                }
            }
        }
    }
}

// Two generators with one seed must give the same log and the same cell bytes across the whole
// cells storage.
TEST(MarsGenerator, TheSameSeedGivesTheSameWorld)
{
    Fixture first(0xC0FFEE);
    Fixture second(0xC0FFEE);
    PlinthTest::PrintCapture capture;
    first.generator.generate();
    const std::string firstLog = capture.all();
    capture.clear();
    second.generator.generate();
    EXPECT_EQ(capture.all(), firstLog);
    EXPECT_EQ(
        std::memcmp(first.map->cells.data(), second.map->cells.data(), sizeof(first.map->cells)),
        0);
}

// Tiles 80 and 91 count while 79, 92 and 105 do not; cells count only from row 302, just below the
// surface, down to row 1500, and only in columns 1 to 36.
TEST(MarsGenerator, CountsMineralsBelowTheSurfaceInsideTheArea)
{
    Fixture fixture;
    TileMap& map = *fixture.map;
    struct Placed
    {
        uint32_t x;
        uint32_t y;
        uint8_t tile;
        bool counted;
    };
    const Placed cells[] = {
        {1, 302, 80, true},  {36, 302, 91, true}, {10, 1500, 85, true}, {5, 900, 90, true},
        {5, 901, 79, false}, {5, 902, 92, false}, {5, 903, 105, false}, {5, kSurfaceRow, 85, false},
        {5, 200, 85, false}, {0, 500, 85, false}, {37, 500, 85, false}, {5, kBottomRow, 85, false},
    };
    for (const Placed& cell : cells)
    {
        map.at(cell.x, cell.y).setTile(cell.tile, 0);
    }
    EXPECT_EQ(fixture.generator.countMinerals(), 4u);
}

// The count after generate must match a recount of the grid, and must also follow writes made
// after generation.
TEST(MarsGenerator, TheMineralCountOfAGeneratedWorldFollowsLaterWrites)
{
    // A mineral's cell read from the grid, as countMinerals counts them.
    const auto cellsCounted = [](const TileMap& map)
    {
        uint32_t count = 0;
        for (uint32_t x = 1; x + 1 < world::kTileMapColumns; ++x)
        {
            for (uint32_t y = 1 + world::kFirstGroundRow; y + 1 < world::kTileMapRows; ++y)
            {
                const uint8_t tile = map.at(x, y).tileType;
                count += tile >= world::kFirstMineralTile && tile <= world::kLastMineralTile;
            }
        }
        return count;
    };
    for (const uint32_t seed : {3u, 1234u})
    {
        Fixture fixture(seed);
        PlinthTest::PrintCapture capture;
        fixture.generator.generate();
        const uint32_t generated = cellsCounted(*fixture.map);
        ASSERT_GT(generated, 0u);
        EXPECT_EQ(fixture.generator.countMinerals(), generated) << "seed " << seed;
        // A write through the generator, or through the grid it hands out,
        // is counted.
        uint32_t y = 700;
        // Walks down from row 700 to the first cell of column 5 that holds no mineral, so the
        // write adds exactly one.
        while (fixture.map->at(5, y).tileType >= world::kFirstMineralTile &&
               fixture.map->at(5, y).tileType <= world::kLastMineralTile)
        {
            ++y;
        }
        fixture.generator.setCell(5, y, world::kFirstMineralTile, 2);
        EXPECT_EQ(fixture.generator.countMinerals(), generated + 1) << "seed " << seed;
        // After a second generate, row y may already hold a mineral, so the write is checked
        // against a fresh recount rather than against one more.
        fixture.generator.generate();
        fixture.generator.cells().at(5, y).setTile(world::kFirstMineralTile, 2);
        EXPECT_EQ(fixture.generator.countMinerals(), cellsCounted(*fixture.map)) << "seed " << seed;
    }
}

// Rectangles are half open, {x0, x1, y0, y1}: {3, 5, 446, 450} writes columns 3 and 4 of rows 446
// to 449, and nothing in column 5 or row 450.
TEST(MarsGenerator, FillsWriteRowsWithTheirZones)
{
    Fixture fixture;
    TileMap& map = *fixture.map;
    fixture.generator.fillRect({3, 5, 446, 450}, 25, 2);
    EXPECT_EQ(map.at(3, 446).tileType, 25);
    EXPECT_EQ(map.at(4, 449).zone, 2);
    EXPECT_EQ(map.at(5, 449).tileType, world::kTileCleared);
    EXPECT_EQ(map.at(3, 450).tileType, world::kTileCleared);

    // The zoned fill gives each row its own zone, so the rectangle straddles the boundary: row 447
    // (depth 146) gets zone 0 and row 448 (depth 147) gets zone 1.
    fixture.generator.fillRectZoned({3, 5, 446, 450}, 26);
    EXPECT_EQ(map.at(3, 446).tileType, 26);
    EXPECT_EQ(map.at(3, 447).zone, 0);
    EXPECT_EQ(map.at(4, 448).zone, 1);

    fixture.generator.fillRowSpan({7, 9}, 600, 28, 3);
    EXPECT_EQ(map.at(7, 600).tileType, 28);
    EXPECT_EQ(map.at(8, 600).zone, 3);
    EXPECT_EQ(map.at(9, 600).tileType, world::kTileCleared);

    // Empty rectangles write nothing.
    fixture.generator.fillRect({3, 3, 10, 20}, 29, 0);
    fixture.generator.fillRowSpan({9, 9}, 600, 29, 0);
    EXPECT_EQ(map.at(3, 10).tileType, world::kTileCleared);
    EXPECT_EQ(map.at(9, 600).tileType, world::kTileCleared);
}

// visitRect starts the zone at zoneOfRow(y0), calls beginRow before each row with the zone by
// reference, and passes whatever beginRow left to each visit; the value carries into the next
// row's beginRow, which is why row 448 starts with zone 10.
TEST(MarsGenerator, VisitRectWalksRowsWithTheVisitorsZone)
{
    struct Recorder : world::MapGeneratorVisitor
    {
        void beginRow(MarsGenerator& generator, uint32_t y, uint8_t& zone) override
        {
            calls.push_back("row " + std::to_string(y) + " zone " + std::to_string(zone));
            zone = generator.zoneOfRow(y) + 10;
        }
        void visit(MarsGenerator&, uint32_t x, uint32_t y, uint8_t& zone) override
        {
            calls.push_back(std::to_string(x) + "," + std::to_string(y) + " zone " +
                            std::to_string(zone));
        }
        std::vector<std::string> calls;
    };
    Fixture fixture;
    Recorder recorder;
    fixture.generator.visitRect(4, 6, 447, 449, recorder);
    const std::vector<std::string> expected = {
        "row 447 zone 0",  "4,447 zone 10", "5,447 zone 10",
        "row 448 zone 10", "4,448 zone 11", "5,448 zone 11",
    };
    EXPECT_EQ(recorder.calls, expected);

    // The base visitor does nothing.
    world::MapGeneratorVisitor nothing;
    fixture.generator.visitRect(4, 6, 447, 449, nothing);
    EXPECT_EQ(fixture.map->at(4, 447).tileType, world::kTileCleared);
}

// A feature of a fixed box that records how it was called.
struct Call
{
    // Index of the feature in its test, to tell which list entry was chosen.
    int feature;
    MapRect area;
    double fx;
    double fy;
};

class RecordingFeature : public world::MarsGeneratorFeature
{
public:
    RecordingFeature(int id, uint32_t width, uint32_t height, std::vector<Call>& calls)
        : m_id(id), m_width(width), m_height(height), m_calls(calls)
    {
    }

    // Records every call, including those that cannot fit, so tests see the draws that ended a
    // band; an area smaller than the box yields the empty rect.
    MapRect generate(MarsGenerator&, MapRect area, double fx, double fy) const override
    {
        m_calls.push_back({m_id, area, fx, fy});
        if (area.width() < m_width || area.height() < m_height)
        {
            return MapRect{0, 0, 0, 0};
        }
        return area.place(fx, fy, m_width, m_height);
    }

private:
    int m_id;
    uint32_t m_width;
    uint32_t m_height;
    std::vector<Call>& m_calls;
};

// The generator's random source holds a raw pointer to the scripted words, so the fixture keeps
// them alive in scripted for as long as they are used.
struct PlacementFixture : Fixture
{
    void script(std::vector<uint32_t> words)
    {
        scripted = std::make_unique<ScriptedWords>(std::move(words));
        generator.random().setWordSource(scripted.get());
    }
    std::vector<Call> calls;
    std::unique_ptr<ScriptedWords> scripted;
};

// Maps a word onto [0, 1) by dividing by 2^32: 0x80000000 gives 0.5.
constexpr double fractionOf(uint32_t word)
{
    return word / 4294967296.0;
}

TEST(MarsGeneratorPlacement, PlaceManyDrawsFxThenFyForEachFeature)
{
    PlacementFixture fixture;
    RecordingFeature feature(0, 3, 3, fixture.calls);
    fixture.script({});
    // A count of 0 calls no feature; the empty script shows that nothing is drawn for it.
    fixture.generator.placeMany(1, 37, 302, 1501, 0, feature);
    EXPECT_TRUE(fixture.calls.empty());

    fixture.script({0x10000000, 0x20000000, 0x30000000, 0x40000000});
    fixture.generator.placeMany(1, 37, 302, 1501, 2, feature);
    ASSERT_EQ(fixture.calls.size(), 2u);
    EXPECT_EQ(fixture.calls[0].area, (MapRect{1, 37, 302, 1501}));
    EXPECT_EQ(fixture.calls[0].fx, fractionOf(0x10000000));
    EXPECT_EQ(fixture.calls[0].fy, fractionOf(0x20000000));
    EXPECT_EQ(fixture.calls[1].fx, fractionOf(0x30000000));
    EXPECT_EQ(fixture.calls[1].fy, fractionOf(0x40000000));
    // No words left: each feature took exactly one word for fx and one for fy, in that order, and
    // the area was passed on unchanged.
    EXPECT_EQ(fixture.scripted->left(), 0u);
}

TEST(MarsGeneratorPlacement, PlaceFromListDrawsTheIndexFirst)
{
    PlacementFixture fixture;
    RecordingFeature a(0, 3, 3, fixture.calls), b(1, 3, 3, fixture.calls),
        c(2, 3, 3, fixture.calls), d(3, 3, 3, fixture.calls);
    const std::array<const world::MarsGeneratorFeature*, 4> list = {&a, &b, &c, &d};
    // Each placement draws the list index, then fx, then fy; words 2 and 7 pick features 2 and 3
    // of the four.
    fixture.script({2, 0x10000000, 0x20000000, 7, 0x30000000, 0x40000000});
    fixture.generator.placeFromList(1, 37, 302, 1501, 2, list);
    ASSERT_EQ(fixture.calls.size(), 2u);
    EXPECT_EQ(fixture.calls[0].feature, 2);
    EXPECT_EQ(fixture.calls[0].fx, fractionOf(0x10000000));
    EXPECT_EQ(fixture.calls[0].fy, fractionOf(0x20000000));
    EXPECT_EQ(fixture.calls[1].feature, 3);
    EXPECT_EQ(fixture.calls[1].fy, fractionOf(0x40000000));
}

TEST(MarsGeneratorPlacement, PlaceStackedDrawsFxThenTheGap)
{
    PlacementFixture fixture;
    RecordingFeature island(0, 4, 5, fixture.calls);
    // Gaps of U(20, 30): words 5 and 21 give 25 and 30.
    fixture.script({0, 5, 0x80000000, 21, 0});
    // fy is always 0, so each box sits at the top of its area; the next area starts at the box's
    // bottom plus the drawn gap. The third call draws its fx and fails, and no gap is drawn after
    // it.
    fixture.generator.placeStacked(1, 37, 100, 169, 20, 30, island);
    ASSERT_EQ(fixture.calls.size(), 3u);
    EXPECT_EQ(fixture.calls[0].area, (MapRect{1, 37, 100, 169}));
    EXPECT_EQ(fixture.calls[0].fy, 0.0);
    // 105 + 25 rows.
    EXPECT_EQ(fixture.calls[1].area, (MapRect{1, 37, 130, 169}));
    EXPECT_EQ(fixture.calls[1].fx, 0.5);
    EXPECT_EQ(fixture.calls[1].fy, 0.0);
    // 135 + 30: four rows are left, too few for the next one, which ends it.
    EXPECT_EQ(fixture.calls[2].area, (MapRect{1, 37, 165, 169}));
    EXPECT_EQ(fixture.scripted->left(), 0u);
}

TEST(MarsGeneratorPlacement, ExclusiveStackingDrawsTheMemberBeforeFx)
{
    PlacementFixture fixture;
    RecordingFeature shortMember(0, 5, 2, fixture.calls);
    RecordingFeature tallMember(1, 5, 10, fixture.calls);
    const world::MarsGeneratorFeature* table[] = {&shortMember, &tallMember};
    // The tall member at fx = 0.999 across 10 columns of slack, a gap of 3,
    // then the tall member again with only 2 rows left: the band ends there,
    // although the short member would have fitted.
    fixture.script({1, wordForFraction(0.999), 2, 3, 0});
    // The words are drawn as member index, fx, then gap; the second top is 100 + 10 + 3 = 113, and
    // the failed fit at 113 draws its member and fx but no gap.
    fixture.generator.placeExclusiveStacked(2, 17, 100, 115, table);
    ASSERT_EQ(fixture.calls.size(), 2u);
    EXPECT_EQ(fixture.calls[0].feature, 1);
    EXPECT_EQ(fixture.calls[0].area, (MapRect{2, 17, 100, 115}));
    EXPECT_EQ(fixture.calls[0].fy, 0.0);
    EXPECT_EQ(fixture.calls[1].feature, 1);
    EXPECT_EQ(fixture.calls[1].area, (MapRect{2, 17, 113, 115}));
    EXPECT_EQ(fixture.scripted->left(), 0u);

    // The box that the first pass placed moved 9 of its 10 columns of slack.
    MapRect first = fixture.calls[0].area;
    // Slack is 15 - 5 = 10 columns; 0.999 × 10 truncates to 9, so the box starts at 2 + 9 = 11.
    first.place(fixture.calls[0].fx, 0.0, 5, 10);
    EXPECT_EQ(first, (MapRect{11, 16, 100, 110}));
}

TEST(MarsGeneratorPlacement, ExclusiveStackingLeavesOneToFourRows)
{
    PlacementFixture fixture;
    RecordingFeature member(0, 5, 2, fixture.calls);
    RecordingFeature other(1, 5, 2, fixture.calls);
    const world::MarsGeneratorFeature* table[] = {&member, &other};
    // Gap words 0, 3 and 6 give 1, 4 and 3 rows. After the third member the
    // next top, 114, lies past the band's end: no further draw.
    fixture.script({0, 0, 0, 3, 0, 3, 2, 0, 6});
    // The band ends here with no member drawn, because the gap alone carried the top past 112; in
    // the previous test the band ended only after a member was drawn and did not fit.
    fixture.generator.placeExclusiveStacked(2, 17, 100, 112, table);
    ASSERT_EQ(fixture.calls.size(), 3u);
    EXPECT_EQ(fixture.calls[0].area.y0, 100u);
    EXPECT_EQ(fixture.calls[1].area.y0, 103u);  // 102 + 1
    EXPECT_EQ(fixture.calls[1].feature, 1);
    EXPECT_EQ(fixture.calls[2].area.y0, 109u);  // 105 + 4
    EXPECT_EQ(fixture.calls[2].feature, 0);
    EXPECT_EQ(fixture.scripted->left(), 0u);
}

}  // namespace
