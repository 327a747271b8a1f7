#include "src/world/world_quest_items.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <iterator>
#include <span>

#include "PlinthPrint.h"
#include "src/world/world_generator.h"
#include "src/world/world_tile_rows.h"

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
// Counting every item before topping any up relies on this: no item's tile is
// ever placed over another's.
static_assert(std::all_of(std::begin(kQuestItems), std::end(kQuestItems),
                          [](const QuestItem& item)
                          {
                              return std::find(std::begin(kQuestBlockingTiles),
                                               std::end(kQuestBlockingTiles),
                                               item.tile) != std::end(kQuestBlockingTiles);
                          }));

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

bool MarsGenerator::addQuestTiles(uint8_t tile, uint32_t n, std::span<const RowSpan> bands,
                                  const CellMarks* keep)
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
        if (!inBands(y, bands) || (keep != nullptr && keep->marked(x, y)))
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

using QuestItemCounts = std::array<int32_t, std::size(kQuestItems)>;

// Each item's tiles in its bands, all counted in one pass: an item's bands are
// the first bandCount of one list, so each row's cells count, by tile, toward
// the first band that holds the row, and an item sums its bands. Equal to
// MarsGenerator::countQuestTiles for each item.
QuestItemCounts countQuestItems(const MarsGenerator& generator, std::span<const RowSpan> bands)
{
    constexpr uint32_t kNoBand = UINT32_MAX;
    const MapRect& area = generator.area();
    const auto firstBandOf = [bands](uint32_t y)
    {
        for (uint32_t band = 0; band < bands.size(); ++band)
        {
            if (bands[band].contains(y))
            {
                return band;
            }
        }
        return kNoBand;
    };
    std::array<std::array<uint32_t, std::size(kQuestItems)>, kTemplateBandCount> byBand{};
    assert(bands.size() <= byBand.size());
    // Each tile's item, plus one; 0 for the tiles no item has. Quest tiles
    // are rare, so the test for one is a branch that is all but never taken.
    std::array<uint8_t, 256> itemOfTile{};
    for (size_t item = 0; item < std::size(kQuestItems); ++item)
    {
        itemOfTile[kQuestItems[item].tile] = static_cast<uint8_t>(item + 1);
    }
    uint32_t y = area.y0 + kFirstGroundRow;
    while (y < area.y1)
    {
        const uint32_t band = firstBandOf(y);
        uint32_t runEnd = y + 1;
        while (runEnd < area.y1 && firstBandOf(runEnd) == band)
        {
            ++runEnd;
        }
        if (band != kNoBand)
        {
            for (uint32_t x = area.x0; x < area.x1; ++x)
            {
                const TileMapCell* column = &generator.cells().at(x, 0);
                const auto countRows = [&](uint32_t rowStart, uint32_t rowEnd)
                {
                    for (uint32_t row = rowStart; row < rowEnd; ++row)
                    {
                        const uint8_t item = itemOfTile[column[row].tileType];
                        if (item != 0) [[unlikely]]
                        {
                            ++byBand[band][item - 1];
                        }
                    }
                };
                // Sixteen rows at a time are passed over when they hold no
                // item, as nearly all do.
                uint32_t row = y;
                for (; row + 16 <= runEnd; row += 16)
                {
                    const __m128i types = tileTypesOf16Rows(column + row);
                    uint32_t items = 0;
                    for (const QuestItem& item : kQuestItems)
                    {
                        items |= tileBits(types, item.tile);
                    }
                    if (items != 0) [[unlikely]]
                    {
                        countRows(row, row + 16);
                    }
                }
                countRows(row, runEnd);
            }
        }
        y = runEnd;
    }
    QuestItemCounts counts{};
    for (size_t item = 0; item < std::size(kQuestItems); ++item)
    {
        uint32_t count = 0;
        for (uint32_t band = 0; band < kQuestItems[item].bandCount && band < bands.size(); ++band)
        {
            count += byBand[band][item];
        }
        counts[item] = static_cast<int32_t>(count);
    }
    return counts;
}

// Counts each item in its bands and tops it up to its target. Where quiet, an
// item already at its target prints nothing, so only what is topped up shows.
// All are counted before any is topped up: a quest tile is only placed where
// its block holds no quest tile, so it replaces none and leaves the other
// items' counts as they were. No item is placed in a cell that keep marks.
void topUpQuestItems(MarsGenerator& generator, bool quiet, const CellMarks* keep)
{
    const std::array<RowSpan, kTemplateBandCount> bands = questBands(generator);
    // Quiet, only items with a target are looked at: the bands of the others
    // need no count.
    const auto counted = [quiet]
    {
        uint32_t bandCount = 0;
        for (const QuestItem& item : kQuestItems)
        {
            if (!quiet || item.target != 0)
            {
                bandCount = std::max(bandCount, item.bandCount);
            }
        }
        return bandCount;
    };
    const QuestItemCounts counts =
        countQuestItems(generator, std::span<const RowSpan>(bands.data(), counted()));
    for (size_t index = 0; index < std::size(kQuestItems); ++index)
    {
        const QuestItem& item = kQuestItems[index];
        if (quiet && item.target == 0)
        {
            continue;
        }
        const std::span<const RowSpan> itemBands(bands.data(), item.bandCount);
        const int32_t available = counts[index];
        // Debug builds count the item again, after the items before it.
        assert(available == static_cast<int32_t>(generator.countQuestTiles(item.tile, itemBands)));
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
            generator.addQuestTiles(item.tile, static_cast<uint32_t>(missing), itemBands, keep);
        }
    }
}

}  // namespace

void generateQuestItems(MarsGenerator& generator)
{
    topUpQuestItems(generator, false, nullptr);
}

void restoreQuestItemsAfterFacilities(MarsGenerator& generator, const CellMarks& facilityCells)
{
    topUpQuestItems(generator, true, &facilityCells);
}

}  // namespace world
