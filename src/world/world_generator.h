// The world generator: turns a 32-bit seed into a new world in the tile map,
// step by step, every draw from one Mersenne twister, so that one seed always
// gives the same world. Stands on the tile map, the random draws and the
// features; prints its progress at level 2.
#pragma once

#include <array>
#include <cassert>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "src/world/world_feature.h"
#include "src/world/world_feature_set.h"
#include "src/world/world_map_rect.h"
#include "src/world/world_minerals.h"
#include "src/world/world_random.h"
#include "src/world/world_rows.h"
#include "src/world/world_tile_map.h"

namespace world
{

// What features and visitors ask of a generator.
class MapGenerator
{
public:
    virtual ~MapGenerator() = default;
    // The depth zone 0 to 3 of row y.
    virtual uint8_t zoneOfRow(uint32_t y) const = 0;
};

class MarsGenerator;

// A per-cell fill driven by MarsGenerator::visitRect. Both operations take the
// zone byte by reference: what beginRow leaves there is what the row's visits
// see. The base does nothing.
class MapGeneratorVisitor
{
public:
    virtual ~MapGeneratorVisitor() = default;
    virtual void beginRow(MarsGenerator& generator, uint32_t y, uint8_t& zone);
    virtual void visit(MarsGenerator& generator, uint32_t x, uint32_t y, uint8_t& zone);
};

// The columns xStart to xEnd - 1 of one row.
struct ColumnSpan
{
    uint32_t xStart;
    uint32_t xEnd;
};

// A mark for each cell of the grid: a word of column bits for each row.
class CellMarks
{
public:
    void mark(uint32_t x, uint32_t y) { m_rows[y] |= uint64_t{1} << x; }
    void markSpan(ColumnSpan columns, uint32_t y)
    {
        for (uint32_t x = columns.xStart; x < columns.xEnd; ++x)
        {
            mark(x, y);
        }
    }
    bool marked(uint32_t x, uint32_t y) const { return (m_rows[y] >> x & 1) != 0; }
    // The marks of row y, bit x for column x.
    uint64_t row(uint32_t y) const { return m_rows[y]; }

private:
    static_assert(kTileMapColumns <= 64, "a row's marks fit one word");
    std::array<uint64_t, kTileMapRows> m_rows{};
};

// A cell of the grid.
struct CellPosition
{
    uint32_t x;
    uint32_t y;
};

class MarsGenerator final : public MapGenerator
{
public:
    // The zone boundaries by depth below the surface row.
    static constexpr int32_t kZone1Depth = 147;
    static constexpr int32_t kZone2Depth = 347;
    static constexpr int32_t kZone3Depth = 597;

    // Clears the grid for a new world. The area is the grid less border cells
    // on every side; the game uses a border of 1.
    MarsGenerator(TileMap* cells, uint32_t seed, uint32_t border);
    MarsGenerator(const MarsGenerator&) = delete;
    MarsGenerator& operator=(const MarsGenerator&) = delete;

    // Zone 0 for the sky and the first 147 rows of ground, then 1, 2 and 3.
    // Here, so that the fills' calls for each row are made without a call.
    uint8_t zoneOfRow(uint32_t y) const override
    {
        // Depth below the surface row, negative in the sky.
        const int32_t depth = static_cast<int32_t>(y - (m_area.y0 + kSurfaceRow));
        return static_cast<uint8_t>((depth >= kZone1Depth) + (depth >= kZone2Depth) +
                                    (depth >= kZone3Depth));
    }
    // The first row below y in another zone; UINT32_MAX in the last zone.
    uint32_t zoneEndOfRow(uint32_t y) const;

    // Fills the area, one step after another; cannot fail.
    void generate();

    // Cells of tile 80 to 91 in the area's columns, from the row below the
    // surface row down. generate counts them as it auto-tiles, and that count
    // is given until the generator writes a cell or hands out its grid again;
    // the grid must not be written around the generator meanwhile.
    uint32_t countMinerals() const;

    // Fills. Rows go top to bottom, each row left to right; starts must not lie
    // beyond their ends.
    void fillRect(const MapRect& rect, uint8_t tile, uint8_t zone);
    // As fillRect, each row in its own zone, asked once before the row.
    void fillRectZoned(const MapRect& rect, uint8_t tile);
    void fillRowSpan(ColumnSpan columns, uint32_t y, uint8_t tile, uint8_t zone);
    // Cell (x, y) becomes a plain tile in zone.
    void setCell(uint32_t x, uint32_t y, uint8_t tile, uint8_t zone);
    // While marks is set, fillRect, fillRectZoned, fillRowSpan, setCell and
    // the bag fills mark each cell they write in it; null stops the marking.
    void markWrites(CellMarks* marks) { m_writeMarks = marks; }
    // Runs visitor over the rectangle: beginRow before each row, then visit for
    // each of its cells. The zone byte starts as the zone of row y0. A final
    // visitor class is called directly, without a virtual call per cell.
    //
    // A visitor may also offer rowDraws (generator): what visit does to a cell
    // of the row, as a value holding all it reads, called with the engine (or
    // a cursor on it) to draw the cell's tile, 0 for the cell to stay as it
    // was. Such a visitor's visit leaves the zone byte alone and draws only
    // through that value. Its rows are then filled with the engine's read
    // position and the row's draws at hand: the same words and cells.
    template <typename Visitor>
    void visitRect(uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1, Visitor& visitor)
    {
        static_assert(std::is_base_of_v<MapGeneratorVisitor, Visitor>);
        assert(x0 <= x1 && y0 <= y1);
        m_mineralCount.reset();
        uint8_t zone = zoneOfRow(y0);
        for (uint32_t y = y0; y < y1; ++y)
        {
            visitor.beginRow(*this, y, zone);
            if constexpr (requires { visitor.rowDraws(*this); })
            {
                // Copied where the cells' writes cannot reach them.
                const auto draws = visitor.rowDraws(*this);
                const uint8_t rowZone = zone;
                WorldRandom::Cursor words(m_random);
                TileMapCell* cell = &m_cells->at(x0, y);
                for (uint32_t x = x0; x < x1; ++x, cell += TileMap::index(1, 0))
                {
                    const uint8_t tile = draws(words);
                    if (tile != kTileUnchanged)
                    {
                        cell->setTile(tile, rowZone);
                    }
                }
            }
            else
            {
                for (uint32_t x = x0; x < x1; ++x)
                {
                    visitor.visit(*this, x, y, zone);
                }
            }
        }
    }
    // Fills a band across the columns x0 to x1 whose left edge holds the rows
    // aStart to aEnd - 1 and whose right edge the rows bStart to bEnd - 1; each
    // row gets its own zone. In single precision throughout. Neither edge may
    // be horizontal (aStart = bStart or aEnd = bEnd) unless the band is empty.
    void drawStratum(uint32_t x0, uint32_t x1, uint32_t aStart, uint32_t aEnd, uint32_t bStart,
                     uint32_t bEnd, uint8_t tile);

    // Fills from a bag of tiles: each cell, from the left, gets bag[U(0, size - 1)],
    // drawn with replacement; a tile listed twice comes up twice as often. The
    // bag must not be empty. fillRectFromBag gives each row its own zone.
    void fillRowFromBag(ColumnSpan columns, uint32_t y, std::span<const uint8_t> bag, uint8_t zone);
    void fillRectFromBag(ColumnSpan columns, RowSpan rows, std::span<const uint8_t> bag);

    // Writes a grid of tile bytes, row by row from the top with stride bytes a
    // row, over the part of rect inside the area; 0 leaves its cell as it was.
    void stampTemplate(const MapRect& rect, const uint8_t* grid, uint32_t stride);

    // Quest items: the cells of tile in the area's columns and in the bands'
    // rows, from the row below the surface row down; and n more of them, each at
    // a random cell of the bands whose 3 x 3 block holds no quest item, no
    // unobtainium and no boss-room wall, and lies in one zone, and which keep
    // does not mark. Gives up with a warning, and false, if the attempts run
    // out first. Each cell it writes is added to placed, if given.
    uint32_t countQuestTiles(uint8_t tile, std::span<const RowSpan> bands) const;
    bool addQuestTiles(uint8_t tile, uint32_t n, std::span<const RowSpan> bands,
                       const CellMarks* keep = nullptr,
                       std::vector<CellPosition>* placed = nullptr);

    // Placement loops; every draw comes from the generator's engine, in the
    // order given.
    //
    // count times: index = U(0, 3), fx, fy, then list[index] over the area.
    void placeFromList(uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1, uint32_t count,
                       const std::array<const MarsGeneratorFeature*, 4>& list);
    // count times: fx, fy, then the feature over the area.
    void placeMany(uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1, uint32_t count,
                   const MarsGeneratorFeature& feature);
    // Down a band from yStart: fx, the feature flush with the band's free top,
    // then a gap of U(gapMin, gapMax) rows; ends at the first that does not fit.
    void placeStacked(uint32_t x0, uint32_t x1, uint32_t yStart, uint32_t yEnd, uint32_t gapMin,
                      uint32_t gapMax, const MarsGeneratorFeature& feature);
    // As placeStacked with gaps of 1 to 4 rows, each pass drawing a member
    // U(0, N - 1) of table before fx; the first member that does not fit ends
    // the band, so members never overlap.
    void placeExclusiveStacked(uint32_t x0, uint32_t x1, uint32_t yStart, uint32_t yEnd,
                               FeatureTable table);

    TileMap& cells()
    {
        m_mineralCount.reset();
        return *m_cells;
    }
    const TileMap& cells() const { return *m_cells; }
    WorldRandom& random() { return m_random; }
    MineralTable& minerals() { return m_minerals; }
    const MineralTable& minerals() const { return m_minerals; }
    const MapRect& area() const { return m_area; }
    const MarsFeatureSet& features() const { return m_features; }

private:
    // Stacks down a band; pickMember draws the member of each pass, if any.
    template <typename PickMember>
    void stackDown(uint32_t x0, uint32_t x1, uint32_t yStart, uint32_t yEnd, uint32_t gapMin,
                   uint32_t gapMax, PickMember pickMember);

    // The sky down to the row above the surface row; the four template
    // families, each down its own band; the bottom row, the grid's last row,
    // below the area.
    void generateSky();
    void generateExclusiveFeatures();
    void generateBottomRow();
    // countMinerals, read from the cells.
    uint32_t countMineralCells() const;

    TileMap* m_cells;  // not owned
    WorldRandom m_random;
    MapRect m_area;
    // Starts at depth 0; the fills retune it row by row.
    MineralTable m_minerals;
    MarsFeatureSet m_features;
    CellMarks* m_writeMarks = nullptr;  // not owned
    // The minerals generate counted, while the grid is as it left it.
    std::optional<uint32_t> m_mineralCount;
};

inline void MarsFeatureStamp::setCell(uint32_t dx, uint32_t dy, uint8_t tile) const
{
    generator->cells().at(x0 + dx, y0 + dy).setTile(tile, zone);
}

}  // namespace world
