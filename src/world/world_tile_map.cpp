#include "src/world/world_tile_map.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>

#include "PlinthPrint.h"
#include "src/world/world_tile_rows.h"

namespace world
{

void TileMap::reset()
{
    for (auto* grid : {&cells, &snapshot})
    {
        for (TileMapCell& cell : *grid)
        {
            cell.tileType = kTileStructure;
            cell.zone = 0;
        }
    }
}

void TileMap::clear()
{
    // A block of cleared cells, padding included, copied over the grid a
    // block at a time: the copy takes the widest stores the processor has,
    // where a loop of its own would take two plain stores a cell.
    constexpr uint32_t kBlockCells = 128;
    static const std::array<TileMapCell, kBlockCells> block = []
    {
        std::array<TileMapCell, kBlockCells> cleared{};
        for (TileMapCell& cell : cleared)
        {
            cell.setTile(kTileCleared, 0);
        }
        return cleared;
    }();
    uint32_t first = 0;
    for (; first + kBlockCells <= kTileMapCellCount; first += kBlockCells)
    {
        std::memcpy(static_cast<void*>(&cells[first]), block.data(), sizeof(block));
    }
    std::memcpy(static_cast<void*>(&cells[first]), block.data(),
                (kTileMapCellCount - first) * sizeof(TileMapCell));
}

void TileMap::saveSnapshot()
{
    snapshot = cells;
}

void TileMap::restoreSnapshot()
{
    cells = snapshot;
}

void TileMap::switchTileVariations(uint8_t tile, uint8_t index)
{
    // The index comes from the game movie; only 0 to 2 name a variation.
    if (index > 2)
    {
        return;
    }
    const TileVariation variation = questTileVariation(tile, index);
    for (TileMapCell& cell : cells)
    {
        if (cell.tileType == tile)
        {
            static_cast<TileVariation&>(cell) = variation;
        }
    }
}

namespace
{

// 1 for a solid tile type, 0 for an open one.
constexpr std::array<uint8_t, 256> kSolidTile = []
{
    std::array<uint8_t, 256> solid{};
    for (uint32_t tile = 0; tile < solid.size(); ++tile)
    {
        solid[tile] = isOpenTile(static_cast<uint8_t>(tile)) ? 0 : 1;
    }
    return solid;
}();

}  // namespace

uint8_t TileMap::neighbourMask(uint32_t x, uint32_t y) const
{
    assert(x >= 1 && x + 1 < kTileMapColumns && y >= 1 && y + 1 < kTileMapRows);
    // Neighbours in bit order: the row above, left and right, the row below.
    const TileMapCell* left = &cells[index(x - 1, y)];
    const TileMapCell* middle = &cells[index(x, y)];
    const TileMapCell* right = &cells[index(x + 1, y)];
    const auto solid = [](const TileMapCell& cell, uint32_t bit)
    { return static_cast<uint32_t>(kSolidTile[cell.tileType]) << bit; };
    return static_cast<uint8_t>(solid(left[-1], 0) | solid(middle[-1], 1) | solid(right[-1], 2) |
                                solid(left[0], 3) | solid(right[0], 4) | solid(left[1], 5) |
                                solid(middle[1], 6) | solid(right[1], 7));
}

namespace
{

// One bit per row of a column, rows from 0; whole words of 64 rows.
constexpr uint32_t kRowWords = (kTileMapRows + 63) / 64 + 1;
using ColumnBits = std::array<uint64_t, kRowWords>;

// A byte per row of a column, 0xFF for a solid cell, row r at r + kRowPad so
// that the rows either side of any row read stay in the array.
constexpr uint32_t kRowPad = 16;
using SolidBytes = std::array<uint8_t, kRowPad + kRowWords * 64 + kRowPad>;

// The open tile types, which the auto-tiling tells apart by comparison.
constexpr uint8_t kOpenTiles[] = {kTileOpen, kTileOpenFloor, kTileOpenSpace};
static_assert(
    []
    {
        for (uint32_t tile = 0; tile < 256; ++tile)
        {
            const bool listed =
                tile == kOpenTiles[0] || tile == kOpenTiles[1] || tile == kOpenTiles[2];
            if (listed != isOpenTile(static_cast<uint8_t>(tile)))
            {
                return false;
            }
        }
        return true;
    }(),
    "kOpenTiles lists the open tiles");

// The bits of rows rowStart to rowEnd - 1 within word word of a column's bits.
uint64_t rowMask(uint32_t word, uint32_t rowStart, uint32_t rowEnd)
{
    const uint32_t first = word * 64;
    uint64_t mask = ~uint64_t{0};
    if (rowStart > first)
    {
        mask = rowStart - first >= 64 ? 0 : mask << (rowStart - first);
    }
    if (rowEnd < first + 64)
    {
        mask &= rowEnd <= first ? 0 : ~uint64_t{0} >> (64 - (rowEnd - first));
    }
    return mask;
}

// The bits set in a word, in plain instructions: the processors this builds
// for need not have a population count, and the library's stand-in is a call.
uint32_t bitCount(uint64_t bits)
{
    bits -= (bits >> 1) & 0x5555555555555555u;
    bits = (bits & 0x3333333333333333u) + ((bits >> 2) & 0x3333333333333333u);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<uint32_t>((bits * 0x0101010101010101u) >> 56);
}

// The neighbour masks of sixteen rows of a column from row, one byte a row,
// from the solid bytes of the columns on its left, its own and on its right.
// SSE2 here and in autoTile, which every x86-64 processor has, needs no check
// of the processor's width.
__m128i neighbourMasksOf16Rows(const SolidBytes& left, const SolidBytes& middle,
                               const SolidBytes& right, uint32_t row)
{
    const auto solid = [row](const SolidBytes& column, int32_t offset, uint8_t bit)
    {
        const __m128i bytes = _mm_loadu_si128(
            reinterpret_cast<const __m128i*>(column.data() + kRowPad + row + offset));
        return _mm_and_si128(bytes, _mm_set1_epi8(static_cast<char>(bit)));
    };
    const __m128i above = _mm_or_si128(
        _mm_or_si128(solid(left, -1, kNeighbourUpLeft), solid(middle, -1, kNeighbourUp)),
        solid(right, -1, kNeighbourUpRight));
    const __m128i beside =
        _mm_or_si128(solid(left, 0, kNeighbourLeft), solid(right, 0, kNeighbourRight));
    const __m128i below = _mm_or_si128(
        _mm_or_si128(solid(left, 1, kNeighbourDownLeft), solid(middle, 1, kNeighbourDown)),
        solid(right, 1, kNeighbourDownRight));
    return _mm_or_si128(_mm_or_si128(above, beside), below);
}

}  // namespace

void TileMap::autoTile(uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                       TileTypeCount* counted)
{
    // In 64 bits, so that a rectangle reaching past 2^32 is clipped, not wrapped.
    const uint32_t columnStart = std::max<uint32_t>(x, 1);
    const uint32_t rowStart = std::max<uint32_t>(y, 1);
    const uint32_t columnEnd =
        static_cast<uint32_t>(std::min<uint64_t>(uint64_t{x} + width, kTileMapColumns - 1));
    const uint32_t rowEnd =
        static_cast<uint32_t>(std::min<uint64_t>(uint64_t{y} + height, kTileMapRows - 1));
    if (columnStart >= columnEnd || rowStart >= rowEnd)
    {
        return;
    }
    // Only the rectangle's rows are read whole, so none before it is counted.
    const uint32_t countedStart =
        counted != nullptr ? std::max(counted->rowStart, rowStart) : rowStart;

    // Which cells are solid, a byte per cell of the last three columns read
    // over the rectangle's rows and a row either side, and which hold tile 1
    // or tile 2, a bit per cell over the rectangle: the cells to tile are
    // found without a test per cell, and the neighbour masks of sixteen rows
    // made at once. Tiling changes no tile type, so the order does not matter.
    std::array<SolidBytes, 3> solid;
    std::array<ColumnBits, 2> open;
    std::array<ColumnBits, 2> openFloor;
    const uint32_t firstWord = (rowStart - 1) >> 6;
    const uint32_t lastWord = rowEnd >> 6;
    const TileVariationTable& openVariations = openTileVariations();
    const TileVariationTable& openFloorVariations = openFloorTileVariations();
    const auto tileColumn = [&](uint32_t column)
    {
        const SolidBytes& left = solid[(column - 1) % 3];
        const SolidBytes& middle = solid[column % 3];
        const SolidBytes& right = solid[(column + 1) % 3];
        const ColumnBits& openOfColumn = open[column % 2];
        const ColumnBits& openFloorOfColumn = openFloor[column % 2];
        TileMapCell* const cellsOfColumn = &cells[index(column, 0)];
        for (uint32_t word = firstWord; word <= lastWord; ++word)
        {
            if ((openOfColumn[word] | openFloorOfColumn[word]) == 0)
            {
                continue;
            }
            alignas(16) std::array<uint8_t, 64> masks;
            for (uint32_t group = 0; group < 4; ++group)
            {
                _mm_store_si128(
                    reinterpret_cast<__m128i*>(masks.data() + group * 16),
                    neighbourMasksOf16Rows(left, middle, right, word * 64 + group * 16));
            }
            const auto tileRows = [&](uint64_t bits, const TileVariationTable& variations)
            {
                for (; bits != 0; bits &= bits - 1)
                {
                    const uint32_t bit = static_cast<uint32_t>(std::countr_zero(bits));
                    static_cast<TileVariation&>(cellsOfColumn[word * 64 + bit]) =
                        variations[masks[bit]];
                }
            };
            tileRows(openOfColumn[word], openVariations);
            tileRows(openFloorOfColumn[word], openFloorVariations);
        }
    };
    for (uint32_t column = columnStart - 1; column <= columnEnd; ++column)
    {
        const TileMapCell* cellsOfColumn = &cells[index(column, 0)];
        SolidBytes& solidOfColumn = solid[column % 3];
        // The row above the first word is read for that word's first row,
        // which lies above the rectangle and is never tiled: given a value
        // all the same.
        solidOfColumn[kRowPad + firstWord * 64 - 1] = 0;
        const bool inside = column >= columnStart && column < columnEnd;
        for (uint32_t word = firstWord; word <= lastWord + 1; ++word)
        {
            // Whole words of the column, whatever rows they need: reading a
            // few rows more costs less than cutting the groups of eight.
            uint64_t openBits = 0;
            uint64_t openFloorBits = 0;
            uint64_t countedBits = 0;
            for (uint32_t group = 0; group < 4; ++group)
            {
                // Sixteen rows at a time: their types gathered into one
                // vector, each kind found by one comparison.
                const uint32_t groupRow = word * 64 + group * 16;
                const auto typesFrom = [cellsOfColumn](uint32_t row)
                {
                    const uint32_t rowCount =
                        row < kTileMapRows ? std::min(8u, kTileMapRows - row) : 0;
                    return rowCount == 0 ? 0 : tileTypesOfRows(cellsOfColumn + row, rowCount);
                };
                const __m128i types =
                    groupRow + 16 <= kTileMapRows
                        ? tileTypesOf16Rows(cellsOfColumn + groupRow)
                        : _mm_set_epi64x(static_cast<long long>(typesFrom(groupRow + 8)),
                                         static_cast<long long>(typesFrom(groupRow)));
                const __m128i openOfGroup = tileMask(types, kTileOpen);
                const __m128i openFloorOfGroup = tileMask(types, kTileOpenFloor);
                // Rows past the grid are never read as neighbours.
                const __m128i openCells = _mm_or_si128(_mm_or_si128(openOfGroup, openFloorOfGroup),
                                                       tileMask(types, kTileOpenSpace));
                _mm_storeu_si128(
                    reinterpret_cast<__m128i*>(solidOfColumn.data() + kRowPad + groupRow),
                    _mm_xor_si128(openCells, _mm_set1_epi8(-1)));
                openBits |= uint64_t{maskBits(openOfGroup)} << (group * 16);
                openFloorBits |= uint64_t{maskBits(openFloorOfGroup)} << (group * 16);
                if (counted != nullptr)
                {
                    const uint32_t countedOfGroup =
                        maskBits(tileRangeMask(types, counted->first, counted->last));
                    countedBits |= uint64_t{countedOfGroup} << (group * 16);
                }
            }
            if (inside)
            {
                // Only the rectangle's own rows are tiled.
                const uint64_t rows = rowMask(word, rowStart, rowEnd);
                open[column % 2][word] = openBits & rows;
                openFloor[column % 2][word] = openFloorBits & rows;
                if (counted != nullptr)
                {
                    counted->count += bitCount(countedBits & rowMask(word, countedStart, rowEnd));
                }
            }
        }
        // The column before has its neighbours on both sides now: it is tiled
        // while its cells are still in the cache from their reading.
        if (column > columnStart)
        {
            tileColumn(column - 1);
        }
    }
}

bool TileMap::applyTileQueue(uint32_t count, uint32_t tileCount, const uint32_t* topLeftX,
                             const uint32_t* topLeftY, const uint32_t* width,
                             const uint32_t* height, const uint32_t* tiles)
{
    // The rectangles and entries come from the game movie: every rectangle is
    // clipped to the grid and must find its entries within tileCount.
    uint64_t firstEntry = 0;
    for (uint32_t rectangle = 0; rectangle < count; ++rectangle)
    {
        const uint64_t left = topLeftX[rectangle];
        const uint64_t top = topLeftY[rectangle];
        const uint64_t columns = width[rectangle];
        const uint64_t rows = height[rectangle];
        const uint64_t cellsLeft = (tileCount - firstEntry) / 2;
        if (columns != 0 && rows > cellsLeft / columns)
        {
            Plinth::Print(Plinth::PRINT_WARNING,
                          "TileMap::applyTileQueue: rectangle %u of %u (%llu x %llu) has no tile "
                          "entries left among %u; it and the rest of the queue are skipped\n",
                          rectangle, count, static_cast<unsigned long long>(columns),
                          static_cast<unsigned long long>(rows), tileCount);
            return false;
        }
        const uint64_t columnEnd = std::min<uint64_t>(left + columns, kTileMapColumns);
        const uint64_t rowEnd = std::min<uint64_t>(top + rows, kTileMapRows);
        for (uint64_t column = left; column < columnEnd; ++column)
        {
            for (uint64_t row = top; row < rowEnd; ++row)
            {
                const uint64_t entry = firstEntry + 2 * ((column - left) * rows + (row - top));
                const uint8_t tileType = static_cast<uint8_t>(tiles[entry]);
                TileMapCell& cell =
                    cells[index(static_cast<uint32_t>(column), static_cast<uint32_t>(row))];
                if (tileType != cell.tileType)
                {
                    cell.setTile(tileType, cell.zone);
                }
                cell.tileType = tileType;
                cell.zone = static_cast<uint8_t>(tiles[entry + 1]);
            }
        }
        firstEntry += 2 * columns * rows;
        autoTile(topLeftX[rectangle], topLeftY[rectangle], width[rectangle], height[rectangle]);
    }
    return true;
}

}  // namespace world
