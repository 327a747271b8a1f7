#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "src/world/world_ground.h"
#include "src/world/world_minerals.h"
#include "support/PrintCapture.h"
#include "world_fill_fixture.h"

namespace
{

using world::DiscreteDistribution;
using world::MarsGenerator;
using world::MineralTable;
using world::WorldRandom;
using world_test::FillFixture;
using world_test::rowAt;
using world_test::rowOfDepth;
using world_test::ScriptedWords;
using world_test::wordForFraction;
using world_test::wordForIndex;

TEST(MineralTable, StartsAtDepthZeroWithTwoKindsAndRockOnly)
{
    const MineralTable table;
    EXPECT_EQ(table.depth(), 0);
    EXPECT_EQ(table.kinds(), 2);
    EXPECT_EQ(table.hardTileChance(), 0.0);
    const std::vector<DiscreteDistribution::AliasEntry> rockOnly = {{1.0, 0}, {0.0, 0}, {0.0, 0}};
    EXPECT_EQ(
        std::vector(table.hardTiles().aliasTable().begin(), table.hardTiles().aliasTable().end()),
        rockOnly);
}

struct RetuneCase
{
    int32_t depth;
    int32_t kinds;
    double hardTileChance;  // the double the formula gives, summed left to right
    bool mixedHardTiles;
};

TEST(MineralTable, RetunesKindsHardTileChanceAndHardTilesByDepth)
{
    // clang-format off
    const RetuneCase cases[] = {
        {0,    2,  0.0,                false},
        {84,   2,  0.0,                false},
        {85,   3,  0.0,                false},
        {146,  3,  0.0,                false},
        {147,  3,  0.062514714721142,  false},
        {254,  4,  0.065162715189973,  false},
        {255,  5,  0.065201498766974,  false},
        {399,  6,  0.075981310031198,  false},
        {400,  6,  0.076104623646009,  true},
        {800,  11, 0.251476631669209,  true},
        {1199, 16, 0.9959135256071979, true},
    };
    // clang-format on
    MineralTable table;
    for (const RetuneCase& entry : cases)
    {
        table.retune(entry.depth);
        EXPECT_EQ(table.depth(), entry.depth);
        EXPECT_EQ(table.kinds(), entry.kinds) << "depth " << entry.depth;
        EXPECT_EQ(table.hardTileChance(), entry.hardTileChance) << "depth " << entry.depth;
        // Rock only: classes 1 and 2 always fall to rock. The weights 2, 1, 1:
        // classes 1 and 2 stand three times in four.
        const auto alias = table.hardTiles().aliasTable();
        const std::vector<DiscreteDistribution::AliasEntry> expected = {
            {1.0, 0},
            {entry.mixedHardTiles ? 0.75 : 0.0, 0},
            {entry.mixedHardTiles ? 0.75 : 0.0, 0}};
        EXPECT_EQ(std::vector(alias.begin(), alias.end()), expected) << "depth " << entry.depth;
    }
}

struct PickCase
{
    int32_t depth;
    int32_t mineralClass;
    std::vector<uint32_t> words;  // all of them taken, no more
    uint8_t tile;
};

TEST(MineralTable, PicksEachClassFromItsWords)
{
    const uint32_t hard1 = wordForIndex(1, 3);
    const uint32_t hard2 = wordForIndex(2, 3);
    const PickCase cases[] = {
        // Class 1: uniform01 against the chance, then the hard-tile class draw,
        // which takes its two words even when only rock can come up.
        {146, 1, {1}, 16},
        {146, 1, {0, 0, hard2}, 25},
        {147, 1, {wordForFraction(0.0625), 0, 0}, 25},
        {147, 1, {wordForFraction(0.063)}, 16},
        {399, 1, {0, 0, hard1}, 25},
        {399, 1, {0, 0, hard2}, 25},
        {400, 1, {0, 0, 0}, 25},
        {400, 1, {0, 0, hard1}, 28},
        {400, 1, {0, 0, hard2}, 26},
        {400, 1, {0, wordForFraction(0.75), hard1}, 25},
        {1199, 1, {wordForFraction(0.9959), 0, hard1}, 28},
        {1199, 1, {wordForFraction(0.996)}, 16},
        // Classes 2 to 5 near the surface: two kinds, the draw modulo 2.
        {1, 3, {0}, 80},
        {1, 3, {1}, 81},
        {1, 3, {2}, 80},
        {1, 2, {0}, 81},
        {1, 2, {1}, 82},
        {1, 4, {1}, 83},
        {1, 5, {0}, 82},
        {1, 5, {1}, 83},
        // Five kinds: class 3 has run out of entries from the fifth on.
        {255, 3, {3}, 83},
        {255, 3, {4}, 84},
        {254, 3, {4}, 80},
        // The deepest row: sixteen kinds, every list capped at its last entry.
        {1199, 3, {15}, 84},
        {1199, 2, {15}, 89},
        {1199, 2, {16}, 81},
        {1199, 4, {13}, 89},
        {1199, 5, {8}, 90},
        {1199, 5, {15}, 90},
        // Class 6: class 4 minerals above depth 26, items from there on.
        {25, 6, {0}, 82},
        {25, 6, {1}, 83},
        {26, 6, {0}, 38},
        {26, 6, {1}, 39},
        {1199, 6, {2}, 41},
        {1199, 6, {12}, 36},
        {1199, 6, {14}, 35},
        {1199, 6, {15}, 35},
    };
    for (const PickCase& entry : cases)
    {
        MineralTable table;
        table.retune(entry.depth);
        WorldRandom random(1);
        ScriptedWords words(entry.words);
        random.setWordSource(&words);
        EXPECT_EQ(table.pick(entry.mineralClass, random), entry.tile)
            << "depth " << entry.depth << " class " << entry.mineralClass;
        EXPECT_EQ(words.left(), 0u) << "depth " << entry.depth << " class " << entry.mineralClass;
    }
}

TEST(MineralTable, AHardTileComesUpExactlyWhileUniform01IsAtMostTheChance)
{
    // The words on either side of each depth's chance, wherever it falls
    // between two words.
    for (const int32_t depth : {146, 147, 399, 400, 800, 1000, 1199})
    {
        MineralTable table;
        table.retune(depth);
        const double chance = table.hardTileChance();
        const uint32_t first = wordForFraction(chance);
        for (const uint32_t word : {first - 1, first, first + 1})
        {
            if (word == 0xFFFFFFFF && first == 0)
            {
                continue;  // chance 0: no word lies below the first
            }
            const bool hard = static_cast<double>(word) / 4294967296.0 <= chance;
            WorldRandom random(1);
            ScriptedWords words(hard ? std::vector<uint32_t>{word, 0, 0} : std::vector{word});
            random.setWordSource(&words);
            const uint8_t tile = table.pick(1, random);
            EXPECT_EQ(tile == world::kTilePlainGround, !hard)
                << "depth " << depth << " word " << word;
            EXPECT_EQ(words.left(), 0u) << "depth " << depth << " word " << word;
        }
    }
}

// Words that make the ground's class draw give a class: the index's threshold
// is passed with a test value of 0, so the index itself stands.
std::vector<uint32_t> groundClassWords(uint32_t mineralClass)
{
    return {0, wordForIndex(mineralClass, 8)};
}

std::vector<uint32_t> joined(std::initializer_list<std::vector<uint32_t>> parts)
{
    std::vector<uint32_t> words;
    for (const std::vector<uint32_t>& part : parts)
    {
        words.insert(words.end(), part.begin(), part.end());
    }
    return words;
}

TEST(MarsGroundVisitor, DrawsTheOpenCellThenTheClassThenThePick)
{
    FillFixture fixture;
    MarsGenerator& generator = fixture.generator;
    world::MarsGroundVisitor ground;
    const uint32_t y = rowOfDepth(1);
    uint8_t zone = 0;
    fixture.script({});
    ground.beginRow(generator, y, zone);
    EXPECT_EQ(zone, 0);
    EXPECT_EQ(generator.minerals().depth(), 1);

    // Open cells 2 in 6: U(0, 5) of 0 or 1.
    ground.setOpenCells(1, 5);
    zone = 2;
    fixture.script({1});
    ground.visit(generator, 4, y, zone);
    EXPECT_EQ(fixture.at(4, y).tileType, world::kTileOpen);
    EXPECT_EQ(fixture.at(4, y).zone, 2);
    EXPECT_EQ(fixture.scripted->left(), 0u);

    // U(0, 5) of 2: a class 3 mineral of two kinds.
    fixture.script(joined({{2}, groundClassWords(3), {1}}));
    ground.visit(generator, 5, y, zone);
    EXPECT_EQ(fixture.at(5, y).tileType, 81);
    EXPECT_EQ(fixture.scripted->left(), 0u);

    // Without open cells there is no draw for them: class 1, plain ground.
    ground.setOpenCells(0, 0);
    fixture.script(joined({groundClassWords(1), {1}}));
    ground.visit(generator, 6, y, zone);
    EXPECT_EQ(fixture.at(6, y).tileType, world::kTilePlainGround);
    EXPECT_EQ(fixture.scripted->left(), 0u);

    // An item of class 6, deep enough for items.
    ground.beginRow(generator, rowOfDepth(1199), zone);
    EXPECT_EQ(zone, 3);
    fixture.script(joined({groundClassWords(6), {14}}));
    ground.visit(generator, 7, y, zone);
    EXPECT_EQ(fixture.at(7, y).tileType, 35);
    EXPECT_EQ(fixture.at(7, y).zone, 3);
    EXPECT_EQ(fixture.scripted->left(), 0u);
}

// Counts the words it hands on from an engine of its own.
class CountedEngineWords : public world::RandomWordSource
{
public:
    explicit CountedEngineWords(uint32_t seed) : m_engine(seed) {}
    uint32_t nextWord() override
    {
        ++m_count;
        return m_engine();
    }
    uint64_t count() const { return m_count; }

private:
    WorldRandom m_engine;
    uint64_t m_count = 0;
};

// visitRect as written out: beginRow before each row, visit for each cell.
template <typename Visitor>
void visitCellByCell(MarsGenerator& generator, uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1,
                     Visitor& visitor)
{
    uint8_t zone = generator.zoneOfRow(y0);
    for (uint32_t y = y0; y < y1; ++y)
    {
        visitor.beginRow(generator, y, zone);
        for (uint32_t x = x0; x < x1; ++x)
        {
            visitor.visit(generator, x, y, zone);
        }
    }
}

// Runs fill over two fixtures of one seed, through visitRect and cell by cell,
// first with the engine and then with every word from a source: the cells, the
// mineral table and the words drawn must agree.
template <typename Fill>
void expectRowFillMatchesVisits(uint32_t seed, Fill fill)
{
    for (const bool fromSource : {false, true})
    {
        FillFixture byRows(seed);
        FillFixture byCells(seed);
        CountedEngineWords rowWords(seed);
        CountedEngineWords cellWords(seed);
        if (fromSource)
        {
            byRows.generator.random().setWordSource(&rowWords);
            byCells.generator.random().setWordSource(&cellWords);
        }
        fill(byRows.generator, false);
        fill(byCells.generator, true);
        EXPECT_TRUE(byRows.sameCellsAs(byCells)) << (fromSource ? "from a source" : "engine");
        EXPECT_EQ(byRows.generator.minerals().depth(), byCells.generator.minerals().depth());
        EXPECT_EQ(rowWords.count(), cellWords.count());
        byRows.generator.random().setWordSource(nullptr);
        byCells.generator.random().setWordSource(nullptr);
        EXPECT_EQ(byRows.generator.random()(), byCells.generator.random()());
    }
}

TEST(MarsGroundVisitor, VisitRectByRowsWritesAndDrawsAsCellByCell)
{
    // Each level's setting over rows from the sky to the deepest row, so that
    // every class, hard tiles of both kinds and the open cells all come up,
    // across many of the engine's blocks.
    struct Level
    {
        uint32_t threshold;
        uint32_t n;
        uint32_t y0;
        uint32_t y1;
    };
    const Level levels[] = {
        {1, 5, rowOfDepth(0) - 3, rowOfDepth(200)},
        {1, 11, rowOfDepth(300), rowOfDepth(420)},
        {1, 17, rowOfDepth(500), rowOfDepth(700)},
        {0, 0, rowOfDepth(900), rowOfDepth(1199) + 1},
    };
    expectRowFillMatchesVisits(99,
                               [&levels](MarsGenerator& generator, bool cellByCell)
                               {
                                   world::MarsGroundVisitor ground;
                                   for (const Level& level : levels)
                                   {
                                       ground.setOpenCells(level.threshold, level.n);
                                       if (cellByCell)
                                       {
                                           visitCellByCell(generator, 1, 37, level.y0, level.y1,
                                                           ground);
                                       }
                                       else
                                       {
                                           generator.visitRect(1, 37, level.y0, level.y1, ground);
                                       }
                                   }
                               });

    FillFixture fixture(99);
    world::MarsGroundVisitor ground;
    for (const Level& level : levels)
    {
        ground.setOpenCells(level.threshold, level.n);
        fixture.generator.visitRect(1, 37, level.y0, level.y1, ground);
    }
    // The fill made every kind of tile the ground has.
    const std::set<uint8_t> tiles = fixture.tilesIn({1, 37, rowOfDepth(0), rowOfDepth(1199) + 1});
    for (const uint8_t tile : {1, 16, 25, 26, 28, 35, 36, 38, 80, 89})
    {
        EXPECT_EQ(tiles.count(tile), 1u) << "tile " << int(tile);
    }
}

TEST(RandomFillVisitors, VisitRectByRowsWritesAndDrawsAsCellByCell)
{
    // Tile 0 leaves cells alone; the mineral class comes up often.
    const uint8_t tiles[] = {0, 25, world::kTileOpen};
    const double weights[] = {3, 2, 2, 1};
    const DiscreteDistribution classes(weights);
    const DiscreteDistribution tileClasses(std::span<const double>(weights, 3));
    const auto rows = [](MarsGenerator& generator, bool cellByCell, auto& visitor)
    {
        for (const auto& [y0, y1] : {std::pair{rowOfDepth(0) - 2, rowOfDepth(40)},
                                     std::pair{rowOfDepth(600), rowOfDepth(1199) + 1}})
        {
            if (cellByCell)
            {
                visitCellByCell(generator, 3, 30, y0, y1, visitor);
            }
            else
            {
                generator.visitRect(3, 30, y0, y1, visitor);
            }
        }
    };
    expectRowFillMatchesVisits(7,
                               [&](MarsGenerator& generator, bool cellByCell)
                               {
                                   world::RandomMineralOrTileVisitor visitor(tiles, classes);
                                   rows(generator, cellByCell, visitor);
                               });
    expectRowFillMatchesVisits(8,
                               [&](MarsGenerator& generator, bool cellByCell)
                               {
                                   world::RandomTileVisitor visitor(tiles, tileClasses);
                                   rows(generator, cellByCell, visitor);
                               });
}

TEST(RandomTileVisitor, WritesItsListsTilesAndLeavesTileZeroCellsAlone)
{
    FillFixture fixture;
    MarsGenerator& generator = fixture.generator;
    const uint8_t tiles[] = {world::kTileOpen, world::kTileUnchanged};
    const double weights[] = {4, 1};
    const DiscreteDistribution classes(weights);
    world::RandomTileVisitor visitor(tiles, classes);
    generator.minerals().retune(999);

    // Index 1 stands below 0.4 and falls to class 0 above.
    const uint32_t y = rowOfDepth(147);
    const uint32_t index1 = wordForIndex(1, 2);
    fixture.script({0, 0, wordForFraction(0.39), index1, wordForFraction(0.41), index1});
    generator.visitRect(3, 6, y, y + 1, visitor);
    EXPECT_EQ(fixture.scripted->left(), 0u);
    EXPECT_EQ(fixture.at(3, y).tileType, world::kTileOpen);
    EXPECT_EQ(fixture.at(3, y).zone, 1);
    EXPECT_TRUE(fixture.marked(4, y));
    EXPECT_EQ(fixture.at(5, y).tileType, world::kTileOpen);
    // The mineral table is left alone.
    EXPECT_EQ(generator.minerals().depth(), 999);
}

TEST(RandomMineralOrTileVisitor, RetunesEachRowAndPicksClassFiveMinerals)
{
    FillFixture fixture;
    MarsGenerator& generator = fixture.generator;
    const uint8_t tiles[] = {world::kTileRock, world::kTileOpen};
    const double weights[] = {4, 1, 1};
    const DiscreteDistribution classes(weights);
    world::RandomMineralOrTileVisitor visitor(tiles, classes);

    // Row of depth 1 (two kinds): rock, open, a class 5 mineral. Row of depth
    // 255 (five kinds): the mineral drawn with 4.
    const uint32_t y = rowOfDepth(1);
    const uint32_t open = wordForIndex(1, 3);
    const uint32_t mineral = wordForIndex(2, 3);
    fixture.script({0, 0, 0, open, 0, mineral, 1});
    generator.visitRect(10, 13, y, y + 1, visitor);
    EXPECT_EQ(fixture.scripted->left(), 0u);
    EXPECT_EQ(fixture.at(10, y).tileType, world::kTileRock);
    EXPECT_EQ(fixture.at(11, y).tileType, world::kTileOpen);
    EXPECT_EQ(fixture.at(12, y).tileType, 83);
    EXPECT_EQ(fixture.at(12, y).zone, 0);
    EXPECT_EQ(generator.minerals().depth(), 1);

    const uint32_t deep = rowOfDepth(255);
    fixture.script({0, mineral, 4});
    generator.visitRect(10, 11, deep, deep + 1, visitor);
    EXPECT_EQ(fixture.at(10, deep).tileType, 86);
    EXPECT_EQ(fixture.at(10, deep).zone, 1);
    EXPECT_EQ(generator.minerals().depth(), 255);
}

// Every tile that the ground may hold at a depth: open cells above level 3,
// plain ground, the hard tiles from their depths, and the first `kinds`
// entries of the lists of classes 2, 3, 4 and 6.
std::set<uint8_t> groundTilesAt(int32_t depth, bool openCells)
{
    MineralTable table;
    table.retune(depth);
    std::set<uint8_t> tiles = {world::kTilePlainGround};
    if (openCells)
    {
        tiles.insert(world::kTileOpen);
    }
    if (depth >= MineralTable::kHardTileDepth)
    {
        tiles.insert(world::kTileRock);
    }
    if (depth >= MineralTable::kMixedHardTileDepth)
    {
        tiles.insert({world::kTileLava, world::kTileSteel});
    }
    const int32_t itemClass = depth < MineralTable::kItemDepth ? 4 : 6;
    for (int32_t mineralClass : {2, 3, 4, itemClass})
    {
        const auto list = world::mineralClassTiles(mineralClass);
        for (int32_t index = 0; index < table.kinds() && index < int32_t(list.size()); ++index)
        {
            tiles.insert(list[static_cast<size_t>(index)]);
        }
    }
    return tiles;
}

TEST(GroundFill, FillsTheFourLevelsAndLeavesTheRowsBetweenThem)
{
    FillFixture fixture(20240601);
    PlinthTest::PrintCapture capture;
    world::generateGround(fixture.generator);
    EXPECT_EQ(capture.text(2),
              "generating level 0 ground\n"
              "generating level 1 ground\n"
              "generating level 2 ground\n"
              "generating level 3 ground\n");

    // Untouched: the frame, the sky, the surface row, the three rows between
    // the levels and the bottom row.
    const world::MapRect everything{0, world::kTileMapColumns, 0, world::kTileMapRows};
    uint32_t levelCells = 0;
    for (const world::MapRect& level :
         {world::MapRect{1, 37, rowAt(301), rowAt(447)},
          world::MapRect{1, 37, rowAt(448), rowAt(647)},
          world::MapRect{1, 37, rowAt(648), rowAt(897)}, world::MapRect{1, 37, rowAt(898), 1501}})
    {
        EXPECT_EQ(fixture.writtenIn(level), level.width() * level.height());
        levelCells += level.width() * level.height();
    }
    EXPECT_EQ(fixture.writtenIn(everything), levelCells);
    for (uint32_t x = 1; x < 37; ++x)
    {
        for (uint32_t offset : {447u, 647u, 897u})
        {
            EXPECT_TRUE(fixture.marked(x, rowAt(offset))) << x << "," << rowAt(offset);
        }
    }

    // Each cell holds a tile of its own depth in its own row's zone.
    for (uint32_t y = rowAt(301); y < 1501; ++y)
    {
        if (fixture.marked(1, y))
        {
            continue;
        }
        const int32_t depth = int32_t(y) - int32_t(rowOfDepth(0));
        const std::set<uint8_t> allowed = groundTilesAt(depth, y < rowAt(898));
        for (uint32_t x = 1; x < 37; ++x)
        {
            ASSERT_EQ(allowed.count(fixture.at(x, y).tileType), 1u)
                << "tile " << int(fixture.at(x, y).tileType) << " at depth " << depth;
            ASSERT_EQ(fixture.at(x, y).zone, fixture.generator.zoneOfRow(y));
        }
    }
}

TEST(GroundFill, MakesOpenCellsAtEachLevelsRate)
{
    struct Level
    {
        world::MapRect rows;
        double share;  // of the cells, open
        double slack;  // more than five standard deviations
    };
    const Level levels[] = {
        {{1, 37, rowAt(301), rowAt(447)}, 2.0 / 6.0, 0.035},
        {{1, 37, rowAt(448), rowAt(647)}, 2.0 / 12.0, 0.025},
        {{1, 37, rowAt(648), rowAt(897)}, 2.0 / 18.0, 0.02},
        {{1, 37, rowAt(898), 1501}, 0.0, 0.0},
    };
    for (uint32_t seed : {1u, 77u})
    {
        FillFixture fixture(seed);
        PlinthTest::PrintCapture capture;
        world::generateGround(fixture.generator);
        for (const Level& level : levels)
        {
            uint32_t open = 0;
            for (uint32_t x = level.rows.x0; x < level.rows.x1; ++x)
            {
                for (uint32_t y = level.rows.y0; y < level.rows.y1; ++y)
                {
                    open += fixture.at(x, y).tileType == world::kTileOpen;
                }
            }
            const double share = double(open) / (level.rows.width() * level.rows.height());
            EXPECT_NEAR(share, level.share, level.slack) << "rows from " << level.rows.y0;
        }
    }
}

TEST(GroundFill, DrawsOnlyFromTheGeneratorsEngineAndRepeatsPerSeed)
{
    FillFixture first(4242);
    FillFixture second(4242);
    PlinthTest::PrintCapture capture;
    world::generateGround(first.generator);
    world::generateGround(second.generator);
    EXPECT_TRUE(first.sameCellsAs(second));
    // The next word shows both engines moved alike.
    EXPECT_EQ(first.generator.random()(), second.generator.random()());
}

}  // namespace
