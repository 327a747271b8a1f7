// The per-cell visitors that fill the ground and the random-fill features:
// plain ground with open cells, hard tiles, minerals and items drawn cell by
// cell through the generator's mineral table. MarsGenerator::visitRect drives
// them; every draw comes from the generator's engine.
#pragma once

#include <cstdint>
#include <span>

#include "src/world/world_generator.h"
#include "src/world/world_random.h"

namespace world
{

// Depth of row y below the generator's surface row; negative in the sky.
inline int32_t depthOfRow(const MarsGenerator& generator, uint32_t y)
{
    return static_cast<int32_t>(y - (generator.area().y0 + kSurfaceRow));
}

// The ground of the generator's levels. Each cell may first be made open, with
// a chance the level sets, and is otherwise a mineral class drawn and picked
// through the mineral table, retuned for each row's depth.
class MarsGroundVisitor final : public MapGeneratorVisitor
{
public:
    MarsGroundVisitor();

    // A cell is open when U(0, n) is at most threshold; a threshold of 0 makes
    // no open cells and no draw for them.
    void setOpenCells(uint32_t threshold, uint32_t n);

    // The row's zone, then the mineral table tuned for the row's depth.
    void beginRow(MarsGenerator& generator, uint32_t y, uint8_t& zone) override;
    void visit(MarsGenerator& generator, uint32_t x, uint32_t y, uint8_t& zone) override;

    // The draws of one cell of the row (see MarsGenerator::visitRect).
    struct CellDraws
    {
        // The tile of the cell, drawn from random: the engine or a cursor.
        template <typename Words>
        uint8_t operator()(Words& random) const
        {
            // uniform_smallint (0, n): the word modulo n + 1, at most the
            // threshold.
            if (openThreshold != 0 && openDraw.fraction(random()) <= openFractionAtMost)
            {
                return kTileOpen;
            }
            return pick(classes(random), random);
        }

        uint32_t openThreshold;
        WordModulus openDraw;
        uint64_t openFractionAtMost;  // openDraw.fractionAtMost (openThreshold)
        DiscreteDistribution::Draw classes;
        MineralTable::Pick pick;
    };
    CellDraws rowDraws(const MarsGenerator& generator) const;

private:
    // Over the mineral classes 0 to 7; 0, 5 and 7 never come up.
    DiscreteDistribution m_classes;
    uint32_t m_openThreshold = 0;
    // uniform_smallint (0, n) as the word modulo n + 1.
    WordModulus m_openDraw;
};

// A class drawn per cell picks a tile from a list; tile 0 leaves the cell as it
// was. Leaves the mineral table alone.
class RandomTileVisitor final : public MapGeneratorVisitor
{
public:
    // One tile for each class of classes. Both must outlive the visitor.
    RandomTileVisitor(std::span<const uint8_t> tiles, const DiscreteDistribution& classes);

    void beginRow(MarsGenerator& generator, uint32_t y, uint8_t& zone) override;
    void visit(MarsGenerator& generator, uint32_t x, uint32_t y, uint8_t& zone) override;

    // The draws of one cell of the row (see MarsGenerator::visitRect).
    struct CellDraws
    {
        template <typename Words>
        uint8_t operator()(Words& random) const
        {
            return tiles[static_cast<size_t>(classes(random))];
        }

        std::span<const uint8_t> tiles;
        DiscreteDistribution::Draw classes;
    };
    CellDraws rowDraws(const MarsGenerator& generator) const;

private:
    std::span<const uint8_t> m_tiles;
    const DiscreteDistribution& m_classes;
};

// As RandomTileVisitor with one class more than tiles: that last class stands
// for a class 5 mineral, picked at the row's depth.
class RandomMineralOrTileVisitor final : public MapGeneratorVisitor
{
public:
    // classes has one class more than tiles. Both must outlive the visitor.
    RandomMineralOrTileVisitor(std::span<const uint8_t> tiles, const DiscreteDistribution& classes);

    // The row's zone, then the mineral table tuned for the row's depth.
    void beginRow(MarsGenerator& generator, uint32_t y, uint8_t& zone) override;
    void visit(MarsGenerator& generator, uint32_t x, uint32_t y, uint8_t& zone) override;

    // The draws of one cell of the row (see MarsGenerator::visitRect).
    struct CellDraws
    {
        template <typename Words>
        uint8_t operator()(Words& random) const
        {
            const auto drawn = static_cast<size_t>(classes(random));
            return drawn < tiles.size() ? tiles[drawn] : pick(kFillMineralClass, random);
        }

        // The class of the extra class's mineral.
        static constexpr int32_t kFillMineralClass = 5;

        std::span<const uint8_t> tiles;
        DiscreteDistribution::Draw classes;
        MineralTable::Pick pick;
    };
    CellDraws rowDraws(const MarsGenerator& generator) const;

private:
    std::span<const uint8_t> m_tiles;
    const DiscreteDistribution& m_classes;
};

// The ground of the four levels, each announced before it is
// filled, below the surface row down to the area's bottom. The rows between
// the levels are left as they were.
void generateGround(MarsGenerator& generator);

}  // namespace world
