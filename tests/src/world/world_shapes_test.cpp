/*
 * Tests the bomb caches, the shapes and the random mutant skeleton against a MarkedMap fixture,
 * whose cells start as markers so that any written cell can be told apart. Each feature's generate
 * is given an area and two fractions and returns the rect it placed, or an empty rect when it does
 * not fit. It must write its template tiles inside that rect only and log one line through
 * PrintCapture. stampTemplate is checked for clipping to the map area. ScriptedWords installed on
 * the generator's random source fix every draw the generation steps make and check that they use
 * exactly the words given.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "src/world/world_generator.h"
#include "src/world/world_shapes.h"
#include "src/world/world_skeleton.h"
#include "support/PrintCapture.h"
#include "world_marked_map.h"
#include "world_scripted_words.h"

namespace
{

using world::MapRect;
using world::MarsGenerator;
using world_test::MarkedMap;
using world_test::ScriptedWords;
using world_test::tileOfLetter;

// A feature with the name it logs and its expected drawing, one string per row with letters mapped
// through tileOfLetter.
struct DrawingCase
{
    const char* loggedName;
    const world::MarsGeneratorFeature* feature;
    // All rows have the same length, and the first row's length is taken as the width.
    std::vector<std::string> rows;  // from the top
};

// The four bomb caches and the four shapes, in the order of their lists.
std::vector<DrawingCase> drawingCases(const MarsGenerator& generator)
{
    // The indices follow the order of the two feature lists, so the cases below must stay in step
    // with them.
    const world::FeatureList& caches = generator.features().bombCaches();
    const world::FeatureList& shapes = generator.features().shapes();
    // clang-format off
    return {
        {"T_OF_TBOMBS", caches[0], {"hhhhh",
                                    "hBBBh",
                                    "hhBhh",
                                    ".hBh.",
                                    ".hhh."}},
        {"I_OF_IBOMBS", caches[1], {"hhh",
                                    "hIh",
                                    "hIh",
                                    "hIh",
                                    "hIh",
                                    "hhh"}},
        {"4_SQUARE_C4", caches[2], {"rrrr",
                                    "rCCr",
                                    "rCCr",
                                    "rrrr"}},
        {"4_SQUARE_TNT", caches[3], {"rrrr",
                                     "rTTr",
                                     "rTTr",
                                     "rrrr"}},
        {"BIG_X", shapes[0], {"shs...shs",
                              "sXXs.sXXs",
                              ".sXXsXXs.",
                              "..sXXXs..",
                              ".sXXsXXs.",
                              "sXXs.sXXs",
                              "sss...sss"}},
        {"DOG_SKELETON", shapes[1], {"..E..",
                                     "H0..K",
                                     ".123.",
                                     "...4."}},
        {"IGLOO", shapes[2], {"....www..",
                              "...wooow.",
                              ".wwooYYow",
                              ".ooYYYYYw",
                              ".wwwwwwww"}},
        {"SURPRISED_SKULL", shapes[3], {".sss.",
                                        "sEgEs",
                                        "sgggs",
                                        ".sos.",
                                        ".sss."}},
    };
    // clang-format on
}

// Places each drawing with spare room and checks every map cell: template cells hold their tile
// and all others keep their marker.
TEST(BombCachesAndShapes, DrawTheirGridsAndLeaveEveryOtherCellAsItWas)
{
    // This fixture only supplies the feature lists; each case draws on a fresh fixture.
    for (const DrawingCase& drawing : drawingCases(MarkedMap().generator))
    {
        SCOPED_TRACE(drawing.loggedName);
        const uint32_t width = static_cast<uint32_t>(drawing.rows[0].size());
        const uint32_t height = static_cast<uint32_t>(drawing.rows.size());
        MarkedMap fixture;
        PlinthTest::PrintCapture capture;
        // Four columns and two rows of slack, halfway: the box starts at 12,447
        // and crosses from zone 0 into zone 1 at row 448.
        const MapRect placed = drawing.feature->generate(
            fixture.generator, MapRect{10, 14 + width, 446, 448 + height}, 0.5, 0.5);
        ASSERT_EQ(placed, (MapRect{12, 12 + width, 447, 447 + height}));

        // 64 bytes hold the longest logged name plus the coordinates and size.
        char line[64];
        std::snprintf(line, sizeof(line), "  %s: 12,447 x %u,%u\n", drawing.loggedName, width,
                      height);
        EXPECT_EQ(capture.all(), line);

        for (uint32_t x = 0; x < world::kTileMapColumns; ++x)
        {
            for (uint32_t y = 0; y < world::kTileMapRows; ++y)
            {
                const bool inBox =
                    x >= placed.x0 && x < placed.x1 && y >= placed.y0 && y < placed.y1;
                // A letter whose tile is 0 marks a cell the drawing must leave as it was, the same
                // as any cell outside the box.
                const uint8_t tile =
                    inBox ? tileOfLetter(drawing.rows[y - placed.y0][x - placed.x0]) : 0;
                if (tile == 0)
                {
                    ASSERT_TRUE(fixture.untouched(x, y));
                }
                else
                {
                    ASSERT_TRUE(fixture.holds(x, y, tile));
                }
            }
        }
    }
}

// Checks that a feature that does not fit writes and logs nothing, and that its result is empty.
TEST(BombCachesAndShapes, WriteNothingWhereTheyDoNotFit)
{
    // A 5 x 5 area takes the T and the square caches, not the 3 x 6 I cache.
    MarkedMap fixture;
    const world::FeatureList& caches = fixture.generator.features().bombCaches();
    const bool fits[] = {true, false, true, true};
    for (size_t index = 0; index < caches.size(); ++index)
    {
        // A fresh map for each cache, so the caches that do fit do not leave tiles for the next
        // one.
        MarkedMap area5x5;
        PlinthTest::PrintCapture capture;
        const MapRect placed =
            caches[index]->generate(area5x5.generator, MapRect{3, 8, 500, 505}, 0.9, 0.9);
        EXPECT_EQ(!placed.isEmpty(), fits[index]) << "cache " << index;
        EXPECT_EQ(capture.all().empty(), !fits[index]) << "cache " << index;
    }

    for (const DrawingCase& drawing : drawingCases(fixture.generator))
    {
        const uint32_t width = static_cast<uint32_t>(drawing.rows[0].size());
        const uint32_t height = static_cast<uint32_t>(drawing.rows.size());
        PlinthTest::PrintCapture capture;
        // The area is one column narrower than the drawing, so the rect returned must be all
        // zeros.
        EXPECT_EQ(drawing.feature->generate(fixture.generator, MapRect{3, 3 + width - 1, 500, 600},
                                            0.5, 0.5),
                  (MapRect{0, 0, 0, 0}))
            << drawing.loggedName;
        // This time the area is one row too short, and only emptiness of the result is required.
        EXPECT_TRUE(
            drawing.feature
                ->generate(fixture.generator, MapRect{3, 40, 500, 500 + height - 1}, 0.5, 0.5)
                .isEmpty())
            << drawing.loggedName;
        EXPECT_EQ(capture.all(), "") << drawing.loggedName;
    }
    // These failed placements all used the first fixture, which must therefore still hold markers
    // everywhere.
    for (const world::TileMapCell& cell : fixture.map->cells)
    {
        ASSERT_TRUE(world_test::isMarker(cell));
    }
}

// The grid's 0 entry in the middle is never written, and cells outside the area or off the map are
// skipped.
TEST(MarsGeneratorStampTemplate, WritesOnlyThePartInsideTheArea)
{
    // clang-format off
    const uint8_t grid[] = {
        25, 26, 27,  // 0
        28,  0, 29,  // 1
        38, 39, 40,  // 2
    };
    // clang-format on
    struct StampCase
    {
        const char* what;
        MapRect rect;
        std::vector<std::string> written;  // the rect's cells
    };
    // With a border of 1 the area is columns 1 to 36 and rows 1 to 1500.
    const StampCase cases[] = {
        {"inside", {5, 8, 600, 603}, {"rsh", "L.w", "TCI"}},
        {"over the top left corner", {0, 3, 0, 3}, {"...", "..w", ".CI"}},
        {"over the bottom right corner", {36, 39, 1500, 1503}, {"r..", "...", "..."}},
        {"wholly outside", {37, 40, 5, 8}, {"...", "...", "..."}},
    };
    // Each case stamps the 3 × 3 grid at the rect's top-left corner on a fresh map.
    for (const StampCase& entry : cases)
    {
        MarkedMap fixture;
        fixture.generator.stampTemplate(entry.rect, grid, 3);
        uint32_t written = 0;
        for (uint32_t dy = 0; dy < 3; ++dy)
        {
            for (uint32_t dx = 0; dx < 3; ++dx)
            {
                const char letter = entry.written[dy][dx];
                const uint32_t x = entry.rect.x0 + dx;
                const uint32_t y = entry.rect.y0 + dy;
                if (letter != '.')
                {
                    EXPECT_TRUE(fixture.holds(x, y, tileOfLetter(letter))) << entry.what;
                    ++written;
                }
                else if (x < world::kTileMapColumns && y < world::kTileMapRows)
                {
                    // Cells past the map's edge cannot be queried and are skipped.
                    EXPECT_TRUE(fixture.untouched(x, y)) << entry.what;
                }
            }
        }
        uint32_t changed = 0;
        for (const world::TileMapCell& cell : fixture.map->cells)
        {
            changed += !world_test::isMarker(cell);
        }
        // Counting every changed cell on the map shows that nothing outside the rect was written.
        EXPECT_EQ(changed, written) << entry.what;
    }
}

// Scripted words show which draws each step makes and in what order; left() of 0 proves no word is
// spared or missing.
TEST(BombCachesAndShapes, StepsDrawFromTheirListsOverTheirRows)
{
    // Bomb caches: 15 times a list index, fx and fy; nothing else draws.
    MarkedMap caches;
    std::vector<uint32_t> words;
    for (uint32_t cache = 0; cache < 15; ++cache)
    {
        // The index word is taken modulo the four caches, so words 0 to 14 cycle through them; fx
        // and fy of 0 place each cache flush top left.
        words.insert(words.end(), {cache, 0, 0});
    }
    ScriptedWords cacheWords(words);
    caches.generator.random().setWordSource(&cacheWords);
    PlinthTest::PrintCapture capture;
    world::generateBombCaches(caches.generator);
    EXPECT_EQ(cacheWords.left(), 0u);
    const char* const names[] = {"T_OF_TBOMBS", "I_OF_IBOMBS", "4_SQUARE_C4", "4_SQUARE_TNT"};
    const auto lines = capture.lines();
    // One heading line plus one line for each of the 15 caches; the count of 15 takes no word.
    ASSERT_EQ(lines.size(), 16u);
    EXPECT_EQ(lines[0].second, "generating 15 bomb caches\n");
    for (size_t cache = 0; cache < 15; ++cache)
    {
        // Flush with the area's left column and the row under the surface row.
        EXPECT_EQ(
            lines[cache + 1].second.rfind(std::string("  ") + names[cache % 4] + ": 1,302 x ", 0),
            0u)
            << lines[cache + 1].second;
    }

    // Shapes: one, from the row under the second facility down.
    MarkedMap shapes;
    // Words for the shape count, the list index 3, which picks the skull, fx 0 and fy 0xFFFFFFFF.
    ScriptedWords shapeWords({3, 0, 0xFFFFFFFF});
    shapes.generator.random().setWordSource(&shapeWords);
    capture.clear();
    world::generateShapes(shapes.generator);
    EXPECT_EQ(shapeWords.left(), 0u);
    // fy just under 1 pushes the skull's five rows to the bottom of the area, rows 1495 to 1499.
    EXPECT_EQ(capture.all(), "generating 1 shapes\n  SURPRISED_SKULL: 1,1495 x 5,5\n");
}

// Random mutant skeletons.

// The largest word that uniform_real (0, 1) turns into 0.8 or less, and the
// next one.
constexpr uint32_t kWordAtMost08 = 3435973836u;
// 0.8 × 2^32 is 3435973836.8, so the word below it maps to at most 0.8 and the next word maps
// above it.
constexpr uint32_t kWordAbove08 = 3435973837u;

// The first word picks the sure piece by remainder mod 5; the other four pieces, in order, each
// appear when their real is at most 0.8.
TEST(RandomMutantSkeleton, DrawsOnePieceForSureThenEachOtherWithChance08)
{
    struct SkeletonCase
    {
        const char* what;
        std::vector<uint32_t> words;  // U(0, 4), then one real for each other piece
        std::vector<std::string> drawn;
    };
    // clang-format off
    const SkeletonCase cases[] = {
        {"piece 2 for sure, 0.8 drawn and just above it not",
         {2, kWordAtMost08, kWordAbove08, 0, 0xFFFFFFFF},
         {"0..",
          ".23",
          "..."}},
        {"only the sure piece", {5, kWordAbove08, kWordAbove08, kWordAbove08, kWordAbove08},
         {"0..",
          "...",
          "..."}},
        {"all five", {9, 0, 0, 0, 0},
         {"0..",
          "123",
          "..4"}},
    };
    // clang-format on
    for (const SkeletonCase& entry : cases)
    {
        // In the first case piece 2 is sure, pieces 0 and 3 get words at or below 0.8, and pieces
        // 1 and 4 get words above.
        MarkedMap fixture;
        ScriptedWords words(entry.words);
        fixture.generator.random().setWordSource(&words);
        PlinthTest::PrintCapture capture;
        // Rows 446 to 448: the last one lies in zone 1.
        const MapRect placed = world::kRandomMutantSkeletonFeature.generate(
            fixture.generator, MapRect{20, 23, 446, 449}, 0.7, 0.7);
        // The area is exactly 3 × 3, so the fractions cannot move the placement.
        EXPECT_EQ(placed, (MapRect{20, 23, 446, 449})) << entry.what;
        EXPECT_EQ(capture.all(), "  random mutant skeleton: 20,446 x 3,3\n") << entry.what;
        EXPECT_EQ(words.left(), 0u) << entry.what;
        for (uint32_t dy = 0; dy < 3; ++dy)
        {
            for (uint32_t dx = 0; dx < 3; ++dx)
            {
                const char letter = entry.drawn[dy][dx];
                if (letter == '.')
                {
                    EXPECT_TRUE(fixture.untouched(20 + dx, 446 + dy)) << entry.what;
                }
                else
                {
                    EXPECT_TRUE(fixture.holds(20 + dx, 446 + dy, tileOfLetter(letter)))
                        << entry.what;
                }
            }
        }
    }
}

// An area only two columns wide or two rows tall must be rejected before any draw, which the empty
// script checks: any draw would fail the test.
TEST(RandomMutantSkeleton, NeedsThreeByThreeAndDrawsNothingWithoutIt)
{
    const world::MutantSkeletonFeatureBase& skeleton = world::kRandomMutantSkeletonFeature;
    MarkedMap fixture;
    ScriptedWords none;
    fixture.generator.random().setWordSource(&none);
    PlinthTest::PrintCapture capture;
    EXPECT_TRUE(skeleton.generate(fixture.generator, MapRect{5, 7, 500, 510}, 0.5, 0.5).isEmpty());
    EXPECT_TRUE(skeleton.generate(fixture.generator, MapRect{5, 15, 500, 502}, 0.5, 0.5).isEmpty());
    EXPECT_EQ(capture.all(), "");
    for (const world::TileMapCell& cell : fixture.map->cells)
    {
        ASSERT_TRUE(world_test::isMarker(cell));
    }
}

TEST(RandomMutantSkeleton, TheStepPlacesTenToFiftyUnderTheFirstFacility)
{
    // Four counts of 0: ten skeletons, each drawing fx, fy, its sure piece and
    // four reals; flush top left, so each lands on the one before.
    MarkedMap fixture;
    // 4 count words plus 7 words for each of the 10 skeletons, all zero.
    ScriptedWords words(std::vector<uint32_t>(4 + 10 * 7, 0));
    fixture.generator.random().setWordSource(&words);
    PlinthTest::PrintCapture capture;
    world::generateMutantSkeletons(fixture.generator);
    EXPECT_EQ(words.left(), 0u);
    std::string expected = "generating 10 mutant skeletons\n";
    for (int skeleton = 0; skeleton < 10; ++skeleton)
    {
        expected += "  random mutant skeleton: 1,448 x 3,3\n";
    }
    EXPECT_EQ(capture.all(), expected);
    // Every piece is drawn, so the bottom-right cell of the 3 × 3 at 1,448 holds piece 4's tile.
    EXPECT_TRUE(fixture.holds(3, 450, 104));

    // With the engine: the count is 10 + four U(0, 10), and every skeleton lies
    // in rows 448 to 1500.
    MarkedMap seeded(4242);
    capture.clear();
    world::generateMutantSkeletons(seeded.generator);
    const auto lines = capture.lines();
    unsigned count = 0;
    ASSERT_EQ(std::sscanf(lines.at(0).second.c_str(), "generating %u mutant skeletons\n", &count),
              1);
    // Four U(0, 10) draws add 0 to 40 to the base of 10.
    EXPECT_GE(count, 10u);
    EXPECT_LE(count, 50u);
    ASSERT_EQ(lines.size(), count + 1);
    for (size_t line = 1; line < lines.size(); ++line)
    {
        unsigned x = 0;
        unsigned y = 0;
        ASSERT_EQ(std::sscanf(lines[line].second.c_str(), "  random mutant skeleton: %u,%u x 3,3\n",
                              &x, &y),
                  2);
        EXPECT_GE(y, 448u);
        // The 3 × 3 must end by row 1500 and column 36, the last row and column of the area.
        EXPECT_LE(y + 3, 1501u);
        EXPECT_LE(x + 3, 37u);
    }
}

}  // namespace
