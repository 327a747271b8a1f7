// Tile types of a column's rows gathered into a vector, so that sixteen rows
// are compared with a tile in one step: for the passes over the whole grid
// (auto-tiling, quest and mineral counts). Stands on the tile map and SSE2,
// which every x86-64 processor has: the plain width, which needs no check of
// the processor (PlinthSimdWidth.h).
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "src/world/world_tile_map.h"

namespace world
{

// The tile types of count (at most 8) cells of a column from the first, a
// byte each from the low end; 0 past count.
inline uint64_t tileTypesOfRows(const TileMapCell* first, uint32_t count)
{
    uint64_t types = 0;
    for (uint32_t k = 0; k < count; ++k)
    {
        types |= uint64_t{first[k].tileType} << (8 * k);
    }
    return types;
}

// The last words of four cells from the first, in row order: each cell's
// type in the low byte, its zone in the next.
inline __m128i lastWordsOf4Rows(const TileMapCell* first)
{
    // A cell's type and zone lie in its last word (see setTile's layout).
    const auto cell = [first](uint32_t k)
    { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + k)); };
    return _mm_unpackhi_epi64(_mm_unpackhi_epi32(cell(0), cell(1)),
                              _mm_unpackhi_epi32(cell(2), cell(3)));
}

// The tile types of sixteen cells of a column from the first, in row order:
// whole cells loaded and their last words narrowed to bytes, in fewer steps
// than a byte gathered at a time.
inline __m128i tileTypesOf16Rows(const TileMapCell* first)
{
    // Each word cut to its type, so that narrowing with saturation keeps it.
    const __m128i typeMask = _mm_set1_epi32(0xFF);
    const auto types = [first, typeMask](uint32_t k)
    { return _mm_and_si128(lastWordsOf4Rows(first + k), typeMask); };
    return _mm_packus_epi16(_mm_packs_epi32(types(0), types(4)),
                            _mm_packs_epi32(types(8), types(12)));
}

// Byte k all ones where byte k of types is tile, else 0.
inline __m128i tileMask(__m128i types, uint8_t tile)
{
    return _mm_cmpeq_epi8(types, _mm_set1_epi8(static_cast<char>(tile)));
}

// Bit k set where byte k of mask has its top bit set.
inline uint32_t maskBits(__m128i mask)
{
    return static_cast<uint32_t>(_mm_movemask_epi8(mask));
}

// Bit k set where byte k of types is tile.
inline uint32_t tileBits(__m128i types, uint8_t tile)
{
    return maskBits(tileMask(types, tile));
}

// Byte k all ones where byte k of types lies in first to last, else 0.
inline __m128i tileRangeMask(__m128i types, uint8_t first, uint8_t last)
{
    // Types below first wrap round past the range.
    const __m128i offset = _mm_sub_epi8(types, _mm_set1_epi8(static_cast<char>(first)));
    const __m128i clamped = _mm_min_epu8(offset, _mm_set1_epi8(static_cast<char>(last - first)));
    return _mm_cmpeq_epi8(offset, clamped);
}

}  // namespace world
