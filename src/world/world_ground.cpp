#include "src/world/world_ground.h"

#include <cassert>
#include <iterator>

namespace world
{
namespace
{

// Weights of the mineral classes 0 to 7 in the ground: 180 in 215 plain ground
// or a hard tile, then minerals of classes 2 to 4 and items.
constexpr double kGroundClassWeights[] = {0, 180, 24, 8, 2, 0, 1, 0};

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

MarsGroundVisitor::CellDraws MarsGroundVisitor::rowDraws(const MarsGenerator& generator) const
{
    return CellDraws{m_openThreshold, m_openDraw, m_openDraw.fractionAtMost(m_openThreshold),
                     m_classes.draw(), generator.minerals().picker()};
}

void MarsGroundVisitor::visit(MarsGenerator& generator, uint32_t x, uint32_t y, uint8_t& zone)
{
    generator.cells().at(x, y).setTile(rowDraws(generator)(generator.random()), zone);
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

RandomTileVisitor::CellDraws RandomTileVisitor::rowDraws(const MarsGenerator&) const
{
    return CellDraws{m_tiles, m_classes.draw()};
}

void RandomTileVisitor::visit(MarsGenerator& generator, uint32_t x, uint32_t y, uint8_t& zone)
{
    const uint8_t tile = rowDraws(generator)(generator.random());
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

RandomMineralOrTileVisitor::CellDraws RandomMineralOrTileVisitor::rowDraws(
    const MarsGenerator& generator) const
{
    return CellDraws{m_tiles, m_classes.draw(), generator.minerals().picker()};
}

void RandomMineralOrTileVisitor::visit(MarsGenerator& generator, uint32_t x, uint32_t y,
                                       uint8_t& zone)
{
    const uint8_t tile = rowDraws(generator)(generator.random());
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
        printProgress("generating level ", level, " ground\n");
        ground.setOpenCells(rows.openThreshold, rows.openDrawMax);
        const uint32_t endRow = rows.endRow != 0 ? area.y0 + rows.endRow : area.y1;
        generator.visitRect(area.x0, area.x1, area.y0 + rows.firstRow, endRow, ground);
    }
}

}  // namespace world
