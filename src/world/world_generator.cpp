#include "src/world/world_generator.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>

#include "PlinthPrint.h"
#include "src/world/world_ground.h"
#include "src/world/world_quest_items.h"
#include "src/world/world_random_fills.h"
#include "src/world/world_strata.h"
#include "src/world/world_tile_rows.h"

namespace world
{

void MapGeneratorVisitor::beginRow(MarsGenerator&, uint32_t, uint8_t&) {}

void MapGeneratorVisitor::visit(MarsGenerator&, uint32_t, uint32_t, uint8_t&) {}

MarsGenerator::MarsGenerator(TileMap* cells, uint32_t seed, uint32_t border)
    : m_cells(cells),
      m_random(seed),
      m_area{border, kTileMapColumns - border, border, kTileMapRows - border}
{
    assert(2 * border < kTileMapColumns);
    m_cells->clear();
}

void MarsGenerator::generate()
{
    // The progress lines of a world, some 360 of them within a millisecond,
    // go out together when it is done rather than in a write each; a warning
    // still goes out at once, after the lines before it.
    const Plinth::PPrintBatch printBatch;
    // Later steps overwrite earlier ones, and every draw follows the one
    // before, so the order is the world's.
    generateSky();
    generateGround(*this);
    generateMutantSkeletons(*this);
    generateStrata(*this);
    // Caverns, massive rock and large mineral caverns, rock gardens, lava
    // pockets, steel plates and mineral caches.
    generateRandomFills(*this);
    generateBombCaches(*this);
    generateShapes(*this);
    generateExclusiveFeatures();
    generateDirtIslands(*this);
    // The facilities overwrite everything in their rows, quest items of the
    // third band among them; those are placed again after them, elsewhere.
    const QuestItemCells questItems = generateQuestItems(*this);
    const CellMarks facilityCells = generateFacilities(*this);
    restoreQuestItemsAfterFacilities(*this, facilityCells, questItems);
    generateBottomRow();

    // Auto-tiling reads the final tile types, so it comes last; it counts
    // the minerals as it reads them. It leaves out the grid's outer frame, so
    // an area without a border has its minerals counted apart.
    TileTypeCount minerals{kFirstMineralTile, kLastMineralTile, m_area.y0 + kFirstGroundRow};
    m_cells->autoTile(m_area.x0, m_area.y0, m_area.width(), m_area.height(), &minerals);
    const bool countedWhole = m_area.x0 >= 1 && m_area.x1 < kTileMapColumns;
    m_mineralCount.reset();
    if (countedWhole)
    {
        m_mineralCount = minerals.count;
    }
}

void MarsGenerator::generateSky()
{
    printProgress("generating sky\n");
    fillRect(MapRect{m_area.x0, m_area.x1, m_area.y0, m_area.y0 + kSurfaceRow}, kTileOpenSpace, 0);
}

void MarsGenerator::generateBottomRow()
{
    fillRowSpan(ColumnSpan{m_area.x0, m_area.x1}, m_area.y1, kTileOpenSpace, zoneOfRow(m_area.y1));
}

void MarsGenerator::generateExclusiveFeatures()
{
    // Between the area's second and its second-to-last column.
    const uint32_t x0 = m_area.x0 + 1;
    const uint32_t x1 = m_area.x1 - 1;
    const std::array<RowSpan, kTemplateBandCount> bands = templateBands(m_area);
    const auto stack = [&](TemplateBand band, FeatureTable table)
    { placeExclusiveStacked(x0, x1, bands[band].yStart, bands[band].yEnd, table); };

    printProgress("generating pre-alpha exclusive features\n");
    stack(kPreAlphaBand, m_features.preAlphaFeatures());
    printProgress("generating pre-beta exclusive features\n");
    stack(kPreBetaBand, m_features.preBetaFeatures());
    printProgress("generating pre-delta exclusive features\n");
    stack(kPreDeltaBand, m_features.preDeltaFeatures());
    printProgress("generating pre-omega exclusive features\n");
    stack(kPreOmegaBand, m_features.preOmegaFeatures());
}

uint32_t MarsGenerator::countMinerals() const
{
    if (m_mineralCount.has_value())
    {
        // Debug builds count the cells as well.
        assert(*m_mineralCount == countMineralCells());
        return *m_mineralCount;
    }
    return countMineralCells();
}

uint32_t MarsGenerator::countMineralCells() const
{
    uint32_t count = 0;
    for (uint32_t x = m_area.x0; x < m_area.x1; ++x)
    {
        const TileMapCell* column = &m_cells->at(x, 0);
        uint32_t y = m_area.y0 + kFirstGroundRow;
        // Sixteen rows at a time, a count for each of the sixteen in a byte:
        // a column has fewer than 16 x 255 rows. SSE2, which every x86-64
        // processor has, needs no check of the processor's width.
        static_assert(kTileMapRows < 16 * 255);
        __m128i counts = _mm_setzero_si128();
        for (; y + 16 <= m_area.y1; y += 16)
        {
            counts = _mm_sub_epi8(counts, tileRangeMask(tileTypesOf16Rows(column + y),
                                                        kFirstMineralTile, kLastMineralTile));
        }
        const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        count += static_cast<uint32_t>(_mm_cvtsi128_si32(sums) +
                                       _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
        for (; y < m_area.y1; ++y)
        {
            // One comparison for the range: tiles below the first wrap round.
            count += static_cast<uint8_t>(column[y].tileType - kFirstMineralTile) <=
                     kLastMineralTile - kFirstMineralTile;
        }
    }
    return count;
}

void MarsGenerator::fillRect(const MapRect& rect, uint8_t tile, uint8_t zone)
{
    assert(rect.x0 <= rect.x1 && rect.y0 <= rect.y1);
    m_mineralCount.reset();
    // Nothing is drawn, so the order of the writes is free: column by column,
    // each a run of cells as the grid stores them.
    TileMapCell image;
    image.setTile(tile, zone);
    for (uint32_t x = rect.x0; x < rect.x1; ++x)
    {
        TileMapCell* const end = &m_cells->at(x, 0) + rect.y1;
        for (TileMapCell* cell = &m_cells->at(x, rect.y0); cell != end; ++cell)
        {
            // The whole cell, padding too, in one store.
            std::memcpy(static_cast<void*>(cell), &image, sizeof(image));
        }
    }
    if (m_writeMarks != nullptr)
    {
        for (uint32_t y = rect.y0; y < rect.y1; ++y)
        {
            m_writeMarks->markSpan(ColumnSpan{rect.x0, rect.x1}, y);
        }
    }
}

void MarsGenerator::fillRectZoned(const MapRect& rect, uint8_t tile)
{
    assert(rect.x0 <= rect.x1 && rect.y0 <= rect.y1);
    // A rectangle of rows for each zone it crosses.
    uint32_t y = rect.y0;
    while (y < rect.y1)
    {
        const uint32_t runEnd = std::min(zoneEndOfRow(y), rect.y1);
        fillRect(MapRect{rect.x0, rect.x1, y, runEnd}, tile, zoneOfRow(y));
        y = runEnd;
    }
}

uint32_t MarsGenerator::zoneEndOfRow(uint32_t y) const
{
    // As zoneOfRow: the depth below the surface row, negative in the sky.
    const uint32_t surface = m_area.y0 + kSurfaceRow;
    const int32_t depth = static_cast<int32_t>(y - surface);
    for (const int32_t zoneDepth : {kZone1Depth, kZone2Depth, kZone3Depth})
    {
        if (depth < zoneDepth)
        {
            return surface + static_cast<uint32_t>(zoneDepth);
        }
    }
    return UINT32_MAX;
}

void MarsGenerator::fillRowSpan(ColumnSpan columns, uint32_t y, uint8_t tile, uint8_t zone)
{
    assert(columns.xStart <= columns.xEnd);
    m_mineralCount.reset();
    for (uint32_t x = columns.xStart; x < columns.xEnd; ++x)
    {
        m_cells->at(x, y).setTile(tile, zone);
    }
    if (m_writeMarks != nullptr)
    {
        m_writeMarks->markSpan(columns, y);
    }
}

void MarsGenerator::setCell(uint32_t x, uint32_t y, uint8_t tile, uint8_t zone)
{
    m_mineralCount.reset();
    m_cells->at(x, y).setTile(tile, zone);
    if (m_writeMarks != nullptr)
    {
        m_writeMarks->mark(x, y);
    }
}

void MarsGenerator::placeFromList(uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1,
                                  uint32_t count,
                                  const std::array<const MarsGeneratorFeature*, 4>& list)
{
    for (uint32_t placed = 0; placed < count; ++placed)
    {
        const uint32_t index = m_random.uniformSmallInt<uint32_t>(0, 3);
        const double fx = m_random.uniform01();
        const double fy = m_random.uniform01();
        list[index]->generate(*this, MapRect{x0, x1, y0, y1}, fx, fy);
    }
}

void MarsGenerator::placeMany(uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1, uint32_t count,
                              const MarsGeneratorFeature& feature)
{
    for (uint32_t placed = 0; placed < count; ++placed)
    {
        const double fx = m_random.uniform01();
        const double fy = m_random.uniform01();
        feature.generate(*this, MapRect{x0, x1, y0, y1}, fx, fy);
    }
}

template <typename PickMember>
void MarsGenerator::stackDown(uint32_t x0, uint32_t x1, uint32_t yStart, uint32_t yEnd,
                              uint32_t gapMin, uint32_t gapMax, PickMember pickMember)
{
    uint32_t y = yStart;
    while (y < yEnd)
    {
        const MarsGeneratorFeature& member = pickMember();
        const double fx = m_random.uniform01();
        const MapRect placed = member.generate(*this, MapRect{x0, x1, y, yEnd}, fx, 0.0);
        if (placed.isEmpty())
        {
            return;
        }
        y = placed.y1 + m_random.uniformSmallInt(gapMin, gapMax);
    }
}

void MarsGenerator::placeStacked(uint32_t x0, uint32_t x1, uint32_t yStart, uint32_t yEnd,
                                 uint32_t gapMin, uint32_t gapMax,
                                 const MarsGeneratorFeature& feature)
{
    stackDown(x0, x1, yStart, yEnd, gapMin, gapMax,
              [&feature]() -> const MarsGeneratorFeature& { return feature; });
}

void MarsGenerator::placeExclusiveStacked(uint32_t x0, uint32_t x1, uint32_t yStart, uint32_t yEnd,
                                          FeatureTable table)
{
    assert(!table.empty());
    const uint32_t last = static_cast<uint32_t>(table.size() - 1);
    stackDown(x0, x1, yStart, yEnd, 1, 4,
              [this, table, last]() -> const MarsGeneratorFeature&
              {
                  // The draw already lies within the table; the modulo keeps it so.
                  return *table[m_random.uniformSmallInt<uint32_t>(0, last) % table.size()];
              });
}

}  // namespace world
