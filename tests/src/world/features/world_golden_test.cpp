// Golden files of whole generated worlds: the step log and every cell, as
// regression checks on everything the generator writes. To record them again
// after an intended change, run
//   OREVAULT_UPDATE_GOLDEN=1 ctest -R UpperZoneWorld.StepLogMatchesItsGoldenFile
//   OREVAULT_UPDATE_GOLDEN=1 ctest -R GeneratedWorld.CellsMatchTheirGoldenFiles
// (or the test program with OREVAULT_UPDATE_GOLDEN=1 and a --gtest_filter), and
// review the golden files' difference before committing them. The files lie in
// tests/src/world/features/golden/.
#include "support/PrintCapture.h"
#include "template_stamping.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace world::test
{
namespace
{

struct World
{
    explicit World(uint32_t seed) : map(std::make_unique<TileMap>()), generator(map.get(), seed, 1)
    {
    }
    std::unique_ptr<TileMap> map;
    MarsGenerator generator;
};

// Records text as the golden file name when OREVAULT_UPDATE_GOLDEN is 1 (and
// skips the test); otherwise compares it with the file.
void ExpectMatchesGolden(const std::string& name, const std::string& text, const std::string& what)
{
    const std::string path = std::string(OREVAULT_GOLDEN_DIR) + "/" + name;
    const char* update = std::getenv("OREVAULT_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1")
    {
        std::ofstream(path, std::ios::binary) << text;
        GTEST_SKIP() << "recorded " << path;
    }
    std::ifstream golden(path, std::ios::binary);
    ASSERT_TRUE(golden) << "no golden file " << path << "; record it with OREVAULT_UPDATE_GOLDEN=1";
    std::stringstream expected;
    expected << golden.rdbuf();
    EXPECT_EQ(text, expected.str())
        << what << " changed; if that is intended, record it again "
        << "with OREVAULT_UPDATE_GOLDEN=1 and review the golden file's difference";
}

// The step log of one whole world from the sky to the dirt islands, up to the
// quest items and the facilities, as a regression check on everything that
// places features with the templates in their tables.
TEST(UpperZoneWorld, StepLogMatchesItsGoldenFile)
{
    constexpr uint32_t kSeed = 20240601;
    World world(kSeed);
    PlinthTest::PrintCapture capture;
    world.generator.generate();
    std::string log;
    for (const auto& [level, text] : capture.lines())
    {
        // The quest items begin with their counts, the facilities follow.
        if (text.rfind("there are ", 0) == 0 || text == "generating facilities\n")
        {
            break;
        }
        log += std::to_string(level) + " " + text;
    }
    ExpectMatchesGolden("generator_steps_seed_20240601.log", log,
                        std::string("the step log of seed ").append(std::to_string(kSeed)));
}

// Letters of the tile types a generated world holds.
// clang-format off
constexpr std::pair<uint8_t, char> kTileLetters[] = {
    {1, 'o'},   {2, 'n'},   {16, 'g'},  {17, 'f'},  {25, 'r'},  {26, 's'},  {27, 't'},
    {28, 'l'},  {29, 'w'},  {35, 'c'},  {36, 'd'},  {38, 'T'},  {39, 'C'},  {40, 'I'},
    {41, 'B'},  {80, '0'},  {81, '1'},  {82, '2'},  {83, '3'},  {84, '4'},  {85, '5'},
    {86, '6'},  {87, '7'},  {88, '8'},  {89, '9'},  {90, 'x'},  {91, 'u'},  {100, 'a'},
    {101, 'b'}, {102, 'e'}, {103, 'h'}, {104, 'k'}, {105, 'H'}, {106, 'K'}, {107, 'E'},
    {253, '#'}, {254, 'S'}, {255, '_'},
};
// clang-format on

std::string LegendLine()
{
    std::string legend = "# tiles:";
    for (const auto& [tile, letter] : kTileLetters)
    {
        legend += ' ';
        legend += std::to_string(tile);
        legend += '=';
        legend += letter;
    }
    return legend + "\n";
}

char LetterOf(uint8_t tile)
{
    for (const auto& [known, letter] : kTileLetters)
    {
        if (known == tile)
        {
            return letter;
        }
    }
    ADD_FAILURE() << "tile " << int(tile) << " has no letter in the cell golden's legend";
    return '?';
}

// One grid row: its tiles from column 0 as letters, then its zones from column
// 0 as runs ("3*36" is 36 cells of zone 3).
std::string RowText(const TileMap& map, uint32_t y)
{
    std::string tiles;
    std::string zones;
    for (uint32_t x = 0; x < kTileMapColumns;)
    {
        const uint8_t zone = map.at(x, y).zone;
        uint32_t run = 0;
        for (; x < kTileMapColumns && map.at(x, y).zone == zone; ++x, ++run)
        {
            tiles += LetterOf(map.at(x, y).tileType);
        }
        if (!zones.empty())
        {
            zones += ',';
        }
        zones += std::to_string(zone);
        if (run > 1)
        {
            zones += '*';
            zones += std::to_string(run);
        }
    }
    return tiles + " " + zones;
}

// FNV-1a over what draws each cell (sprite, rotation, flips), which auto-tiling
// derives from the tile types; a change there alone shows in this one line.
uint64_t DrawingHash(const TileMap& map)
{
    uint64_t hash = 14695981039346656037ull;
    const auto add = [&hash](const void* data, size_t size)
    {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (size_t index = 0; index < size; ++index)
        {
            hash = (hash ^ bytes[index]) * 1099511628211ull;
        }
    };
    for (const TileMapCell& cell : map.cells)
    {
        add(&cell.spriteId, sizeof cell.spriteId);
        add(&cell.rotation, sizeof cell.rotation);
        add(&cell.flipX, sizeof cell.flipX);
        add(&cell.flipY, sizeof cell.flipY);
    }
    return hash;
}

// Every cell of a world: one line per grid row from the top, or per run of
// identical rows ("first-last"), holding the row's tiles and zones.
std::string CellsText(uint32_t seed, const TileMap& map)
{
    std::string text = "# the cells of the world of seed ";
    text += std::to_string(seed);
    text +=
        ", one line per grid row or run of equal rows: the tiles from column 0 by the "
        "letters below, then the zones from column 0 as runs\n";
    text += LegendLine();
    for (uint32_t y = 0; y < kTileMapRows;)
    {
        const std::string row = RowText(map, y);
        uint32_t last = y;
        while (last + 1 < kTileMapRows && RowText(map, last + 1) == row)
        {
            ++last;
        }
        text += std::to_string(y);
        if (last > y)
        {
            text += '-';
            text += std::to_string(last);
        }
        text += ' ';
        text += row;
        text += '\n';
        y = last + 1;
    }
    char hash[64];
    std::snprintf(hash, sizeof hash, "# drawing hash %016llx\n",
                  static_cast<unsigned long long>(DrawingHash(map)));
    return text + hash;
}

// Seed 1 is a world whose facilities cover two of its hammers, which are laid
// again after them.
TEST(GeneratedWorld, CellsMatchTheirGoldenFiles)
{
    for (const uint32_t seed : {1u, 20240601u})
    {
        World world(seed);
        PlinthTest::PrintCapture capture;
        world.generator.generate();
        const std::string number = std::to_string(seed);
        ExpectMatchesGolden(std::string("world_cells_seed_").append(number).append(".txt"),
                            CellsText(seed, *world.map),
                            std::string("the cells of the world of seed ").append(number));
    }
}

}  // namespace
}  // namespace world::test
