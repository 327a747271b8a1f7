#include "src/world/world_ground.h"

#include <cassert>
#include <iterator>

#include "PlinthPrint.h"

namespace world
{
namespace
{

// Weights of the mineral classes 0 to 7 in the ground: 180 in 215 plain ground
// or a hard tile, then minerals of classes 2 to 4 and items.
constexpr double kGroundClassWeights[] = {0, 180, 24, 8, 2, 0, 1, 0};

// The class of a RandomMineralOrTileVisitor's extra class.
constexpr int32_t kFillMineralClass = 5;

void beginMineralRow(MarsGenerator& generator, uint32_t y, uint8_t& zone)
{
    zone = generator.zoneOfRow(y);
    generator.minerals().retune(depthOfRow(generator, y));
}

// The ground levels, rows as offsets from the area's top; the last level runs
// down to the area's bottom and makes no open cells. The rows between levels
// are left for the facilities.
struct GroundLevel
{
    uint32_t firstRow;
    uint32_t endRow;  // one past the last row; 0 for the area's bottom
    uint32_t openThreshold;
    uint32_t openDrawMax;
};

// clang-format off
constexpr GroundLevel kGroundLevels[] = {
    {kFirstGroundRow,     kFirstFloorRow,  1,  5},  // 0: open 2 in 6
    {kFirstFloorRow + 1,  kSecondFloorRow, 1, 11},  // 1: open 2 in 12
    {kSecondFloorRow + 1, kOpenFloorRow,   1, 17},  // 2: open 2 in 18
    {kOpenFloorRow + 1,   0,               0,  0},  // 3
};
// clang-format on
static_assert(std::size(kGroundLevels) == 4);

}  // namespace

MarsGroundVisitor::MarsGroundVisitor() : m_classes(kGroundClassWeights) {}

void MarsGroundVisitor::setOpenCells(uint32_t threshold, uint32_t n)
{
    m_openThreshold = threshold;
    m_openDraw = WordModulus(uint64_t{n} + 1);
}

void MarsGroundVisitor::beginRow(MarsGenerator& generator, uint32_t y, uint8_t& zone)
{
    beginMineralRow(generator, y, zone);
}

template <typename Words>
uint8_t MarsGroundVisitor::CellDraws::operator()(Words& random) const
{
    if (openThreshold != 0 && openDraw(random()) <= openThreshold)
    {
        return kTileOpen;
    }
    return pick(classes(random), random);
}

MarsGroundVisitor::CellDraws MarsGroundVisitor::cellDraws(const MarsGenerator& generator) const
{
    return CellDraws{m_openThreshold, m_openDraw, m_classes.draw(), generator.minerals().picker()};
}

void MarsGroundVisitor::visit(MarsGenerator& generator, uint32_t x, uint32_t y, uint8_t& zone)
{
    const CellDraws draws = cellDraws(generator);
    generator.cells().at(x, y).setTile(draws(generator.random()), zone);
}

void MarsGroundVisitor::fillRect(MarsGenerator& generator, uint32_t x0, uint32_t x1, uint32_t y0,
                                 uint32_t y1)
{
    assert(x0 <= x1 && y0 <= y1);
    uint8_t zone = generator.zoneOfRow(y0);
    for (uint32_t y = y0; y < y1; ++y)
    {
        beginRow(generator, y, zone);
        // What the row's cells read, copied where their writes cannot reach.
        const CellDraws draws = cellDraws(generator);
        const uint8_t rowZone = zone;
        // beginRow draws nothing, so the cursor need only span the row's cells.
        WorldRandom::Cursor words(generator.random());
        TileMapCell* cell = &generator.cells().at(x0, y);
        for (uint32_t x = x0; x < x1; ++x, cell += TileMap::index(1, 0))
        {
            cell->setTile(draws(words), rowZone);
        }
    }
}

RandomTileVisitor::RandomTileVisitor(std::span<const uint8_t> tiles,
                                     const DiscreteDistribution& classes)
    : m_tiles(tiles), m_classes(classes)
{
    assert(static_cast<size_t>(classes.classCount()) == tiles.size());
}

void RandomTileVisitor::beginRow(MarsGenerator& generator, uint32_t y, uint8_t& zone)
{
    zone = generator.zoneOfRow(y);
}

void RandomTileVisitor::visit(MarsGenerator& generator, uint32_t x, uint32_t y, uint8_t& zone)
{
    const uint8_t tile = m_tiles[static_cast<size_t>(m_classes(generator.random()))];
    if (tile != kTileUnchanged)
    {
        generator.cells().at(x, y).setTile(tile, zone);
    }
}

RandomMineralOrTileVisitor::RandomMineralOrTileVisitor(std::span<const uint8_t> tiles,
                                                       const DiscreteDistribution& classes)
    : m_tiles(tiles), m_classes(classes)
{
    assert(static_cast<size_t>(classes.classCount()) == tiles.size() + 1);
}

void RandomMineralOrTileVisitor::beginRow(MarsGenerator& generator, uint32_t y, uint8_t& zone)
{
    beginMineralRow(generator, y, zone);
}

void RandomMineralOrTileVisitor::visit(MarsGenerator& generator, uint32_t x, uint32_t y,
                                       uint8_t& zone)
{
    WorldRandom& random = generator.random();
    const auto drawn = static_cast<size_t>(m_classes(random));
    const uint8_t tile = drawn < m_tiles.size()
                             ? m_tiles[drawn]
                             : generator.minerals().pick(kFillMineralClass, random);
    if (tile != kTileUnchanged)
    {
        generator.cells().at(x, y).setTile(tile, zone);
    }
}

void generateGround(MarsGenerator& generator)
{
    const MapRect& area = generator.area();
    MarsGroundVisitor ground;
    for (uint32_t level = 0; level < std::size(kGroundLevels); ++level)
    {
        const GroundLevel& rows = kGroundLevels[level];
        Plinth::Print(Plinth::PRINT_INFORMATION, "generating level %u ground\n", level);
        ground.setOpenCells(rows.openThreshold, rows.openDrawMax);
        const uint32_t endRow = rows.endRow != 0 ? area.y0 + rows.endRow : area.y1;
        ground.fillRect(generator, area.x0, area.x1, area.y0 + rows.firstRow, endRow);
    }
}

}  // namespace world
