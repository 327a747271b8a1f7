// The rows of a world by name, as offsets from the area's top row: the sky and
// the surface, the rows between the ground levels, the bands that the template
// families and the quest items share, and the facilities' bands.
#pragma once

#include <array>
#include <cstdint>

#include "src/world/world_map_rect.h"

namespace world
{

// The rows yStart to yEnd - 1.
struct RowSpan
{
    uint32_t yStart;
    uint32_t yEnd;

    bool contains(uint32_t y) const { return y >= yStart && y < yEnd; }
};

// The ceiling, just below the area's top row, in the sky.
constexpr uint32_t kCeilingRow = 1;

// Rows of the sky above the surface row, which is the top row of the ground;
// the ground fill starts under it.
constexpr uint32_t kSurfaceRow = 300;
constexpr uint32_t kFirstGroundRow = kSurfaceRow + 1;

// The rows between the ground levels: the floors under the first and second
// subterranean facilities and the open floor under the third.
constexpr uint32_t kFirstFloorRow = 447;
constexpr uint32_t kSecondFloorRow = 647;
constexpr uint32_t kOpenFloorRow = 897;

// A band of rows: first to end - 1, as offsets from the area's top.
struct BandRows
{
    uint32_t first;
    uint32_t end;
};

// The bands of the four template families, which are also the quest bands.
// The pre-omega band ends a number of rows above the area's bottom.
constexpr BandRows kPreAlphaBandRows{322, 442};
constexpr BandRows kPreBetaBandRows{459, 642};
constexpr BandRows kPreDeltaBandRows{659, 892};
constexpr uint32_t kPreOmegaBandFirstRow = 912;
constexpr uint32_t kPreOmegaBandEndAboveBottom = 20;

// The gamma facility's band, inside the pre-delta band; and the row of rock
// studs under the pre-delta band.
constexpr BandRows kGammaFacilityRows{751, 769};
constexpr uint32_t kStuddedRow = 892;

// The template bands from the top, as templateBands indexes them.
enum TemplateBand : uint32_t
{
    kPreAlphaBand,
    kPreBetaBand,
    kPreDeltaBand,
    kPreOmegaBand,
    kTemplateBandCount,
};

// The four template bands as rows of the area, from the top.
inline std::array<RowSpan, kTemplateBandCount> templateBands(const MapRect& area)
{
    const auto band = [&area](BandRows rows) {
        return RowSpan{area.y0 + rows.first, area.y0 + rows.end};
    };
    return {band(kPreAlphaBandRows), band(kPreBetaBandRows), band(kPreDeltaBandRows),
            RowSpan{area.y0 + kPreOmegaBandFirstRow, area.y1 - kPreOmegaBandEndAboveBottom}};
}

}  // namespace world
