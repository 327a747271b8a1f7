#include "src/world/world_quest_items.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <iterator>
#include <span>

#include "PlinthPrint.h"
#include "src/world/world_generator.h"

namespace world
{
namespace
{

// A quest item is never placed next to one of these.
constexpr uint8_t kQuestBlockingTiles[] = {kTileWall, kTileUnobtainium, kTileHammer, kTileSickle,
                                           kTileBrokenBeacon};

bool inBands(uint32_t y, std::span<const RowSpan> bands)
{
    return std::any_of(bands.begin(), bands.end(),
                       [y](const RowSpan& band) { return band.contains(y); });
}

struct QuestItem
{
    uint8_t tile;
    uint32_t bandCount;
    int32_t target;  // 0: only counted
    const char* loggedName;
};

// clang-format off
constexpr QuestItem kQuestItems[] = {
    {kTileBrokenBeacon, 2, 5,  "broken beacons"},  // 0
    {kTileHammer,       3, 10, "hammers"},         // 1
    {kTileSickle,       3, 10, "sickles"},         // 2
    {kTileUnobtainium,  4, 0,  "unobtainium"},     // 3
};
// clang-format on
static_assert(std::size(kQuestItems) == 4);

}  // namespace

std::array<RowSpan, kTemplateBandCount> questBands(const MarsGenerator& generator)
{
    return templateBands(generator.area());
}

uint32_t MarsGenerator::countQuestTiles(uint8_t tile, std::span<const RowSpan> bands) const
{
    // The grid is stored column by column: the counted rows are gathered into
    // runs once, so that each column is read in order, a row counted once
    // even where bands overlap.
    std::array<RowSpan, kTileMapRows> runs;
    size_t runCount = 0;
    for (uint32_t y = m_area.y0 + kFirstGroundRow; y < m_area.y1; ++y)
    {
        if (!inBands(y, bands))
        {
            continue;
        }
        if (runCount != 0 && runs[runCount - 1].yEnd == y)
        {
            runs[runCount - 1].yEnd = y + 1;
        }
        else
        {
            runs[runCount++] = RowSpan{y, y + 1};
        }
    }
    uint32_t count = 0;
    for (uint32_t x = m_area.x0; x < m_area.x1; ++x)
    {
        for (size_t run = 0; run < runCount; ++run)
        {
            for (uint32_t y = runs[run].yStart; y < runs[run].yEnd; ++y)
            {
                count += m_cells->at(x, y).tileType == tile;
            }
        }
    }
    return count;
}

bool MarsGenerator::addQuestTiles(uint8_t tile, uint32_t n, std::span<const RowSpan> bands)
{
    // The block around a cell of the area reaches one cell beyond it, which
    // must still lie in the grid.
    assert(m_area.x0 > 0 && m_area.x1 < kTileMapColumns && m_area.y1 < kTileMapRows);
    for (uint32_t attempt = 0; n > 0; ++attempt)
    {
        if (attempt == kMaxQuestTileAttempts)
        {
            Plinth::Print(Plinth::PRINT_WARNING,
                          "MarsGenerator::addQuestTiles: no room found for %u more of tile %u in "
                          "%u attempts\n",
                          n, static_cast<unsigned>(tile), kMaxQuestTileAttempts);
            return false;
        }
        const uint32_t x = m_random.uniformSmallInt(m_area.x0, m_area.x1 - 1);
        const uint32_t y = m_random.uniformSmallInt(m_area.y0 + kFirstGroundRow, m_area.y1 - 1);
        if (!inBands(y, bands))
        {
            continue;
        }
        const uint8_t zone = m_cells->at(x, y).zone;
        bool suitable = true;
        for (uint32_t bx = x - 1; bx <= x + 1 && suitable; ++bx)
        {
            for (uint32_t by = y - 1; by <= y + 1 && suitable; ++by)
            {
                const TileMapCell& cell = m_cells->at(bx, by);
                suitable = cell.zone == zone &&
                           std::find(std::begin(kQuestBlockingTiles), std::end(kQuestBlockingTiles),
                                     cell.tileType) == std::end(kQuestBlockingTiles);
            }
        }
        if (suitable)
        {
            m_cells->at(x, y).setTile(tile, zone);
            --n;
        }
    }
    return true;
}

namespace
{

// Counts each item in its bands and tops it up to its target. Where quiet, an
// item already at its target prints nothing, so only what is topped up shows.
void topUpQuestItems(MarsGenerator& generator, bool quiet)
{
    const std::array<RowSpan, kTemplateBandCount> bands = questBands(generator);
    for (const QuestItem& item : kQuestItems)
    {
        if (quiet && item.target == 0)
        {
            continue;
        }
        const std::span<const RowSpan> itemBands(bands.data(), item.bandCount);
        const int32_t available =
            static_cast<int32_t>(generator.countQuestTiles(item.tile, itemBands));
        const int32_t missing = item.target - available;
        if (quiet && missing <= 0)
        {
            continue;
        }
        Plinth::Print(Plinth::PRINT_INFORMATION, "there are %d %s available for quests.\n",
                      available, item.loggedName);
        if (missing > 0)
        {
            Plinth::Print(Plinth::PRINT_INFORMATION, "generating %d additional %s for quests.\n",
                          missing, item.loggedName);
            generator.addQuestTiles(item.tile, static_cast<uint32_t>(missing), itemBands);
        }
    }
}

}  // namespace

void generateQuestItems(MarsGenerator& generator)
{
    topUpQuestItems(generator, false);
}

void restoreQuestItemsAfterFacilities(MarsGenerator& generator)
{
    topUpQuestItems(generator, true);
}

}  // namespace world
