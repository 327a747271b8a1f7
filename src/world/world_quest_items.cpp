#include "src/world/world_quest_items.h"

#include <algorithm>
#include <array>
#include <bit>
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
                                  const CellMarks* keep, std::vector<CellPosition>* placed)
{
    // The block around a cell of the area reaches one cell beyond it, which
    // must still lie in the grid.
    assert(m_area.x0 > 0 && m_area.x1 < kTileMapColumns && m_area.y1 < kTileMapRows);
    m_mineralCount.reset();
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
            if (placed != nullptr)
            {
                placed->push_back(CellPosition{x, y});
            }
            --n;
        }
    }
    return true;
}

namespace
{

using QuestItemCounts = std::array<int32_t, std::size(kQuestItems)>;
static_assert(std::tuple_size_v<QuestItemCells> == std::size(kQuestItems));

// Each tile's item, plus one; 0 for the tiles no item has.
constexpr std::array<uint8_t, 256> kItemOfTile = []
{
    std::array<uint8_t, 256> itemOfTile{};
    for (size_t item = 0; item < std::size(kQuestItems); ++item)
    {
        itemOfTile[kQuestItems[item].tile] = static_cast<uint8_t>(item + 1);
    }
    return itemOfTile;
}();

// Each item in its bands after the facilities, from where the items lay
// before them: those the facilities did not write over, and what the cells
// they wrote now hold. Equal to countQuestItems then.
QuestItemCounts countQuestItemsAfterFacilities(const MarsGenerator& generator,
                                               std::span<const RowSpan> bands,
                                               const CellMarks& facilityCells,
                                               const QuestItemCells& before)
{
    const MapRect& area = generator.area();
    QuestItemCounts counts{};
    for (size_t item = 0; item < std::size(kQuestItems); ++item)
    {
        const std::span<const RowSpan> itemBands =
            bands.first(std::min<size_t>(kQuestItems[item].bandCount, bands.size()));
        for (const CellPosition& cell : before[item])
        {
            counts[item] += inBands(cell.y, itemBands) && !facilityCells.marked(cell.x, cell.y);
        }
    }
    // The area's columns as marks of a row.
    const uint64_t columns = (area.x1 < 64 ? (uint64_t{1} << area.x1) - 1 : ~uint64_t{0}) &
                             ~((uint64_t{1} << area.x0) - 1);
    for (uint32_t y = area.y0 + kFirstGroundRow; y < area.y1; ++y)
    {
        // The facilities' rows outside the bands, the lower ones among
        // them, hold no counted cell.
        const uint64_t rowMarks = facilityCells.row(y) & columns;
        if (rowMarks == 0 || !inBands(y, bands))
        {
            continue;
        }
        for (uint64_t marks = rowMarks; marks != 0; marks &= marks - 1)
        {
            const uint32_t x = static_cast<uint32_t>(std::countr_zero(marks));
            const uint8_t item = kItemOfTile[generator.cells().at(x, y).tileType];
            if (item != 0 && inBands(y, bands.first(std::min<size_t>(
                                            kQuestItems[item - 1].bandCount, bands.size()))))
            {
                ++counts[item - 1];
            }
        }
    }
    return counts;
}

// Each item's tiles in its bands, all counted in one pass: an item's bands are
// the first bandCount of one list, so each row's cells count, by tile, toward
// the first band that holds the row, and an item sums its bands. Equal to
// MarsGenerator::countQuestTiles for each item. Each item's cells found are
// added to cells, if given.
QuestItemCounts countQuestItems(const MarsGenerator& generator, std::span<const RowSpan> bands,
                                QuestItemCells* cells)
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
    // Quest tiles are rare, so the test for one is a branch that is all but
    // never taken.
    const std::array<uint8_t, 256>& itemOfTile = kItemOfTile;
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
                            if (cells != nullptr)
                            {
                                (*cells)[item - 1].push_back(CellPosition{x, row});
                            }
                        }
                    }
                };
                // Sixteen rows at a time are passed over when they hold no
                // item, as nearly all do (SSE2, which every x86-64 processor
                // has: no check of the processor's width).
                uint32_t row = y;
                for (; row + 16 <= runEnd; row += 16)
                {
                    const __m128i types = tileTypesOf16Rows(column + row);
                    __m128i items = _mm_setzero_si128();
                    for (const QuestItem& item : kQuestItems)
                    {
                        items = _mm_or_si128(items, tileMask(types, item.tile));
                    }
                    if (maskBits(items) != 0) [[unlikely]]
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

// The bands counted: where quiet, only those of items with a target, since
// the others' counts are not looked at.
std::span<const RowSpan> countedBands(const std::array<RowSpan, kTemplateBandCount>& bands,
                                      bool quiet)
{
    uint32_t bandCount = 0;
    for (const QuestItem& item : kQuestItems)
    {
        if (!quiet || item.target != 0)
        {
            bandCount = std::max(bandCount, item.bandCount);
        }
    }
    return std::span<const RowSpan>(bands.data(), bandCount);
}

// Tops each item up to its target from its count in its bands. Where quiet,
// an item already at its target prints nothing, so only what is topped up
// shows. All are counted before any is topped up: a quest tile is only placed
// where its block holds no quest tile, so it replaces none and leaves the
// other items' counts as they were. No item is placed in a cell that keep
// marks; each cell placed is added to its item's cells, if given.
void topUpQuestItems(MarsGenerator& generator, const std::array<RowSpan, kTemplateBandCount>& bands,
                     const QuestItemCounts& counts, bool quiet, const CellMarks* keep,
                     QuestItemCells* cells)
{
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
        printProgress("there are ", available, " ", item.loggedName, " available for quests.\n");
        if (missing > 0)
        {
            printProgress("generating ", missing, " additional ", item.loggedName,
                          " for quests.\n");
            generator.addQuestTiles(item.tile, static_cast<uint32_t>(missing), itemBands, keep,
                                    cells != nullptr ? &(*cells)[index] : nullptr);
        }
    }
}

}  // namespace

QuestItemCells generateQuestItems(MarsGenerator& generator)
{
    const std::array<RowSpan, kTemplateBandCount> bands = questBands(generator);
    QuestItemCells cells;
    const QuestItemCounts counts = countQuestItems(generator, countedBands(bands, false), &cells);
    topUpQuestItems(generator, bands, counts, false, nullptr, &cells);
    return cells;
}

void restoreQuestItemsAfterFacilities(MarsGenerator& generator, const CellMarks& facilityCells)
{
    const std::array<RowSpan, kTemplateBandCount> bands = questBands(generator);
    const QuestItemCounts counts = countQuestItems(generator, countedBands(bands, true), nullptr);
    topUpQuestItems(generator, bands, counts, true, &facilityCells, nullptr);
}

void restoreQuestItemsAfterFacilities(MarsGenerator& generator, const CellMarks& facilityCells,
                                      const QuestItemCells& before)
{
    const std::array<RowSpan, kTemplateBandCount> bands = questBands(generator);
    const QuestItemCounts counts =
        countQuestItemsAfterFacilities(generator, countedBands(bands, true), facilityCells, before);
    assert(counts == countQuestItems(generator, countedBands(bands, true), nullptr));
    topUpQuestItems(generator, bands, counts, true, &facilityCells, nullptr);
}

}  // namespace world
