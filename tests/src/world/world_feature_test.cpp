/*
 * Tests the placement primitives that world features build on: MapRect::place, drawing a
 * FeatureTemplate through stampFixedTemplate and MarsFeatureStamp, progress lines sent through
 * Plinth::Print, and the tables of fixed-template feature families. GroundFixture gives each test
 * a grid of tile 16 with zones by row, so any cell a stamp writes or skips can be told apart.
 * PrintCapture collects the level-2 lines that placements log. Several tests copy the whole
 * TileMap first and compare bytes afterwards to prove no other cell changed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "PlinthPrint.h"
#include "src/world/world_feature.h"
#include "src/world/world_fixed_templates.h"
#include "src/world/world_generator.h"
#include "support/PrintCapture.h"

namespace
{

using world::FeatureTemplate;
using world::MapRect;
using world::MarsGenerator;
using world::TemplateCell;
using world::TileMap;
using world::TileMapCell;

// One placement: a label, the area to place in, the two fractions, the box size w × h, and the
// rectangle place must leave.
struct PlaceCase
{
    const char* what;
    MapRect area;
    double fx;
    double fy;
    uint32_t w;
    uint32_t h;
    MapRect expected;
};

TEST(MapRect, PlacesABoxInsideItself)
{
    // clang-format off
    const PlaceCase cases[] = {
        {"flush top left",          {2, 36, 100, 200}, 0.0,   0.0,   5, 3,  {2, 7, 100, 103}},
        {"9 of 10 columns of slack", {2, 17, 100, 200}, 0.999, 0.0,   5, 3,  {11, 16, 100, 103}},
        {"9 of 10 rows of slack",    {2, 7, 100, 113},  0.0,   0.999, 5, 3,  {2, 7, 109, 112}},
        {"halfway",                 {0, 20, 0, 20},    0.5,   0.5,   10, 4, {5, 15, 8, 12}},
        {"exactly as wide",         {4, 9, 10, 20},    0.999, 0.0,   5, 3,  {4, 9, 10, 13}},
        {"exactly as large",        {4, 9, 10, 13},    0.7,   0.7,   5, 3,  {4, 9, 10, 13}},
    };
    // clang-format on
    for (const PlaceCase& entry : cases)
    {
        MapRect rect = entry.area;
        // The offset is the truncated fraction of the slack: width 15 less 5 leaves 10 columns,
        // 0.999 × 10 = 9.99 gives 9, so x0 = 2 + 9 = 11; halfway, 20 - 4 = 16 rows × 0.5 gives y0
        // = 8.
        const MapRect& placed = rect.place(entry.fx, entry.fy, entry.w, entry.h);
        // place rewrites rect itself and returns a reference to it, not a copy.
        EXPECT_EQ(&placed, &rect) << entry.what;
        EXPECT_EQ(rect, entry.expected)
            << entry.what << ": " << rect.x0 << "," << rect.x1 << "," << rect.y0 << "," << rect.y1;
    }
    EXPECT_TRUE((MapRect{0, 0, 0, 0}).isEmpty());
    EXPECT_TRUE((MapRect{3, 9, 5, 5}).isEmpty());
    EXPECT_FALSE((MapRect{3, 3, 5, 6}).isEmpty());
}

// A generator over a grid of plain ground with zones by row, as after the
// ground fill.
struct GroundFixture
{
    GroundFixture() : map(std::make_unique<TileMap>()), generator(map.get(), 1, 1)
    {
        for (uint32_t x = 0; x < world::kTileMapColumns; ++x)
        {
            for (uint32_t y = 0; y < world::kTileMapRows; ++y)
            {
                // Every cell gets tile 16 and its row's zone from the generator, so the generator
                // must already exist here.
                map->at(x, y).setTile(16, generator.zoneOfRow(y));
            }
        }
    }
    // Declared before generator, so it is built first and map.get() is valid when generator is
    // constructed.
    std::unique_ptr<TileMap> map;
    MarsGenerator generator;
};

// A 3 x 3 drawing whose middle row is empty, with one cell written beside the
// box in its last row.
// clang-format off
constexpr TemplateCell kDrawingCells[] = {
    {0, 0, 29}, {2, 0, 1},
    {1, 2, 85}, {3, 2, 91},
};
// clang-format on
constexpr FeatureTemplate kDrawing{"TestFeature", "TEST_DRAWING", 3, 3, kDrawingCells, 4};

TEST(FixedTemplate, DoesNothingWhereItDoesNotFit)
{
    GroundFixture fixture;
    // Full copy of the grid, for a byte comparison after the failed stamps.
    const auto before = std::make_unique<TileMap>(*fixture.map);
    PlinthTest::PrintCapture capture;
    // The area is 2 columns wide and the next one 2 rows tall, each one short of the 3 × 3
    // drawing.
    EXPECT_TRUE(world::stampFixedTemplate(fixture.generator, {5, 7, 400, 500}, 0.5, 0.0, kDrawing)
                    .isEmpty());
    EXPECT_TRUE(world::stampFixedTemplate(fixture.generator, {5, 30, 400, 402}, 0.5, 0.0, kDrawing)
                    .isEmpty());
    // A stamp that does not fit returns MapRect{0, 0, 0, 0}, and prints no progress line.
    EXPECT_EQ(world::stampFixedTemplate(fixture.generator, {5, 30, 400, 402}, 0.5, 0.0, kDrawing),
              (MapRect{0, 0, 0, 0}));
    EXPECT_EQ(capture.all(), "");
    EXPECT_EQ(std::memcmp(before->cells.data(), fixture.map->cells.data(), sizeof(before->cells)),
              0);
}

TEST(FixedTemplate, StampsItsCellsRowByRowInEachRowsZone)
{
    GroundFixture fixture;
    // Two of its rows lie in zone 0, the last one in zone 1: grid row 448 is
    // depth 147.
    fixture.map->at(11, 447).rotation = 1.5f;
    fixture.map->at(11, 447).zone = 3;
    PlinthTest::PrintCapture capture;
    const MapRect placed =
        world::stampFixedTemplate(fixture.generator, {10, 13, 446, 449}, 0.9, 0.9, kDrawing);
    EXPECT_EQ(placed, (MapRect{10, 13, 446, 449}));
    EXPECT_EQ(capture.text(2), "  TEST_DRAWING: 10,446 x 3,3\n");

    const TileMap& map = *fixture.map;
    EXPECT_EQ(map.at(10, 446).tileType, 29);
    // The stamped value fills spriteId as well as tileType.
    EXPECT_EQ(map.at(10, 446).spriteId, 29);
    EXPECT_EQ(map.at(10, 446).zone, 0);
    EXPECT_EQ(map.at(12, 446).tileType, 1);
    EXPECT_EQ(map.at(11, 448).tileType, 85);
    EXPECT_EQ(map.at(11, 448).zone, 1);
    // Beside the box, written like the rest.
    EXPECT_EQ(map.at(13, 448).tileType, 91);
    EXPECT_EQ(map.at(13, 448).zone, 1);
    // Cells the drawing leaves out keep everything, zone included.
    EXPECT_EQ(map.at(11, 446).tileType, 16);
    EXPECT_EQ(map.at(11, 447).tileType, 16);
    EXPECT_EQ(map.at(11, 447).rotation, 1.5f);
    EXPECT_EQ(map.at(11, 447).zone, 3);
    EXPECT_EQ(map.at(10, 448).tileType, 16);
}

// The stamp writes the whole plain record at its origin plus the offset, in
// its own zone rather than the row's, and touches no other cell.
TEST(MarsFeatureStamp, WritesAPlainTileInItsZoneAtItsOrigin)
{
    GroundFixture fixture;
    TileMapCell& target = fixture.map->at(12, 447);
    target.spriteId = 0x7ABC1234;
    target.rotation = -1.5f;
    target.flipX = 1;
    target.flipY = 1;
    const auto before = std::make_unique<TileMap>(*fixture.map);

    // Row 447 lies in zone 0; the stamp says 3.
    const world::MarsFeatureStamp stamp{&fixture.generator, 10, 446, 3};
    // Writes at origin plus offset, (10 + 2, 446 + 1) = (12, 447), the cell preset above.
    stamp.setCell(2, 1, 200);

    const TileMapCell& written = fixture.map->at(12, 447);
    EXPECT_EQ(written.spriteId, 200);  // zero-extended, not -56
    EXPECT_EQ(written.rotation, 0.0f);
    // signbit rules out -0.0, which would still compare equal to 0.0f.
    EXPECT_FALSE(std::signbit(written.rotation));
    EXPECT_EQ(written.flipX, 0);
    EXPECT_EQ(written.flipY, 0);
    EXPECT_EQ(written.tileType, 200);
    EXPECT_EQ(written.zone, 3);

    // Restoring the old cell and comparing bytes proves the stamp wrote no other cell.
    fixture.map->at(12, 447) = before->at(12, 447);
    EXPECT_EQ(std::memcmp(before->cells.data(), fixture.map->cells.data(), sizeof(before->cells)),
              0);
}

// Progress lines come out as Print would write the same format: numbers at
// their limits, a name past the short lines' room, a line past Print's cut.
TEST(ProgressLine, ReadsAsPrintWouldWriteIt)
{
    const std::string longName(300, 'n');
    const std::string hugeName(20000, 'h');
    PlinthTest::PrintCapture capture;
    // Clears the capture first, so each comparison sees the level-2 text of one print only.
    const auto printed = [&capture](const auto& print)
    {
        capture.clear();
        print();
        return capture.text(2);
    };
    // Reference text: the same values sent through Plinth::Print at PRINT_INFORMATION with a
    // printf format.
    const auto formatted = [&printed](const char* format, auto... values)
    { return printed([&] { Plinth::Print(Plinth::PRINT_INFORMATION, format, values...); }); };
    EXPECT_EQ(printed([] { world::printProgress("generating sky\n"); }), "generating sky\n");
    // UINT32_MAX must come out unsigned, as %u writes it.
    EXPECT_EQ(printed([] { world::printProgress("a ", 0u, " b ", UINT32_MAX, "\n"); }),
              formatted("a %u b %u\n", 0u, UINT32_MAX));
    EXPECT_EQ(printed([] { world::printProgress(INT32_MIN, " ", -7, " ", 0, " ", INT32_MAX); }),
              formatted("%d %d %d %d", INT32_MIN, -7, 0, INT32_MAX));
    EXPECT_EQ(printed([&] { world::printPlacedFeature(longName.c_str(), 1, 2, 3, 4); }),
              formatted("  %s: %u,%u x %u,%u\n", longName.c_str(), 1u, 2u, 3u, 4u));
    // hugeName overflows Print's buffer, so both sides must cut the line at the same point.
    EXPECT_EQ(printed([&] { world::printProgress("there are ", 5, " ", hugeName.c_str(), "\n"); }),
              formatted("there are %d %s\n", 5, hugeName.c_str()));
    // The cut line holds kPrintBufferSize - 1 characters, one less than the buffer size.
    EXPECT_EQ(capture.text(2).size(), static_cast<size_t>(Plinth::kPrintBufferSize - 1));
}

// A sink that leaves level 2 out gets no progress line.
TEST(ProgressLine, GoesNowhereWhenTheSinkLeavesItsLevelOut)
{
    class WarningsOnly : public PlinthTest::PrintCapture
    {
    public:
        // Lets only PRINT_WARNING through, so level-2 progress lines must be dropped before they
        // reach the capture.
        bool printsLevel(int level) const override { return level == Plinth::PRINT_WARNING; }
    };
    WarningsOnly capture;
    world::printProgress("generating ", 3u, " shapes\n");
    world::printPlacedFeature("cavern", 1, 2, 3, 4);
    EXPECT_TRUE(capture.lines().empty());
}

TEST(FixedTemplate, GoesWhereTheFractionsSay)
{
    GroundFixture fixture;
    PlinthTest::PrintCapture capture;
    // 10 columns and 4 rows of slack.
    EXPECT_EQ(world::stampFixedTemplate(fixture.generator, {2, 15, 700, 707}, 0.999, 0.5, kDrawing),
              (MapRect{11, 14, 702, 705}));
    // Drawing cell (0, 0) lands on the placed origin.
    EXPECT_EQ(fixture.map->at(11, 702).tileType, 29);
}

struct FamilyCase
{
    // Class-name prefix of the family; entry n's template must be named this plus n.
    const char* family;
    world::FeatureTable table;
    // Templates in the same order as table, one per entry.
    const FeatureTemplate* drawings;
    uint32_t count;
};

TEST(FixedTemplateFeatures, EachTableHoldsItsFamilyInClassNumberOrder)
{
    const FamilyCase families[] = {
        {"PreAlphaFeature", world::kPreAlphaFeatures, world::kPreAlphaTemplates, 49},
        {"PreBetaFeature", world::kPreBetaFeatures, world::kPreBetaTemplates, 50},
        {"PreDeltaFeature", world::kPreDeltaFeatures, world::kPreDeltaTemplates, 48},
        {"PreOmegaFeature", world::kPreOmegaFeatures, world::kPreOmegaTemplates, 67},
    };
    for (const FamilyCase& family : families)
    {
        // Checks the size first, so the index loop below stays in range.
        ASSERT_EQ(family.table.size(), family.count) << family.family;
        // A set of the pointers catches any feature listed twice.
        std::set<const world::MarsGeneratorFeature*> distinct(family.table.begin(),
                                                              family.table.end());
        EXPECT_EQ(distinct.size(), family.count) << family.family;
        for (uint32_t n = 0; n < family.count; ++n)
        {
            const FeatureTemplate& drawing = family.drawings[n];
            // Entry n must draw the template named after the family and n, which keeps each table
            // in class-number order.
            EXPECT_EQ(drawing.className, std::string(family.family) + std::to_string(n));
            GroundFixture fixture;
            PlinthTest::PrintCapture capture;
            // Fractions of 0 put each drawing at the area's top left, 2,700, so the returned box
            // is just the drawing's width and height from there.
            const MapRect placed =
                family.table[n]->generate(fixture.generator, {2, 36, 700, 760}, 0.0, 0.0);
            EXPECT_EQ(placed, (MapRect{2, 2 + drawing.width, 700, 700 + drawing.height}))
                << drawing.className;
            char expected[128];
            std::snprintf(expected, sizeof(expected), "  %s: 2,700 x %u,%u\n", drawing.loggedName,
                          drawing.width, drawing.height);
            EXPECT_EQ(capture.text(2), expected) << drawing.className;
        }
    }
    // The class templates name their member directly.
    EXPECT_NE(dynamic_cast<const world::PreOmegaFeature<63>*>(world::kPreOmegaFeatures[63]),
              nullptr);
    EXPECT_NE(dynamic_cast<const world::PreAlphaFeature<0>*>(world::kPreAlphaFeatures[0]), nullptr);
}

}  // namespace
