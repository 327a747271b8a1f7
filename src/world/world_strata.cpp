#include "src/world/world_strata.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <iterator>

namespace world
{
namespace
{

// Rows as offsets from the area's top: the band's rows at its left edge
// (aStart to aEnd - 1) and at its right edge (bStart to bEnd - 1).
struct Stratum
{
    uint32_t aStart;
    uint32_t aEnd;
    uint32_t bStart;
    uint32_t bEnd;
    uint8_t tile;
};

// 3 and 4 cross each other; 5 to 7 lie on top of each other.
// clang-format off
constexpr Stratum kStrata[] = {
    { 326,  329,  317,  325,  1},  // 1
    { 376,  386,  413,  423,  1},  // 2
    { 633,  643,  597,  607,  1},  // 3
    { 597,  607,  633,  643,  1},  // 4
    { 998, 1008,  973,  983, 28},  // 5
    {1008, 1023,  983,  998,  1},  // 6
    {1023, 1026,  998, 1001, 28},  // 7
    {1173, 1183, 1199, 1209,  1},  // 8
    {1185, 1195, 1211, 1221,  1},  // 9
};
// clang-format on
static_assert(std::size(kStrata) == 9);

// One edge of a band from its two ends, the end with the smaller row first
// (the left end when the rows are equal).
struct Edge
{
    float x0;
    float y0;
    float dx;
    float dy;  // not negative
    float y1;  // the other end's row

    static Edge between(float left, float leftRow, float right, float rightRow)
    {
        if (leftRow <= rightRow)
        {
            return {left, leftRow, right - left, std::fabs(rightRow - leftRow), rightRow};
        }
        return {right, rightRow, left - right, std::fabs(leftRow - rightRow), leftRow};
    }

    // Where the edge, extended, crosses the row height v.
    float crossing(float v) const { return ((v - y0) / dy) * dx + x0; }
};

}  // namespace

// Every step rounds to single precision, as the strata's cells depend on it;
// the build keeps the compiler from fusing or widening the steps.
void MarsGenerator::drawStratum(uint32_t x0, uint32_t x1, uint32_t aStart, uint32_t aEnd,
                                uint32_t bStart, uint32_t bEnd, uint8_t tile)
{
    m_mineralCount.reset();
    if (x0 == x1 || (aStart == aEnd && bStart == bEnd))
    {
        return;
    }
    const float left = static_cast<float>(x0);
    const float right = static_cast<float>(x1);
    const Edge top =
        Edge::between(left, static_cast<float>(aStart), right, static_cast<float>(bStart));
    const Edge bottom =
        Edge::between(left, static_cast<float>(aEnd), right, static_cast<float>(bEnd));
    assert(top.dy != 0.0f && bottom.dy != 0.0f && "the edges must not be horizontal");
    const float xMin = std::min(left, right);
    const float xMax = std::max(left, right);

    const auto firstRow = static_cast<uint32_t>(std::min(top.y0, bottom.y0));
    const auto endRow = static_cast<uint32_t>(std::max(top.y1, bottom.y1));
    for (uint32_t y = firstRow; y < endRow; ++y)
    {
        const float v = static_cast<float>(y) + 0.5f;
        const float a = top.crossing(v);
        const float b = bottom.crossing(v);
        const float spanLeft = std::max(std::min(a, b), xMin);
        const float spanRight = std::min(std::max(a, b), xMax);
        // Where both edges cross the row beyond the same side, the span is
        // empty.
        if (spanLeft < spanRight)
        {
            fillRowSpan(ColumnSpan{static_cast<uint32_t>(spanLeft + 0.5f),
                                   static_cast<uint32_t>(spanRight + 0.5f)},
                        y, tile, zoneOfRow(y));
        }
    }
}

void generateStrata(MarsGenerator& generator)
{
    const MapRect& area = generator.area();
    for (const Stratum& stratum : kStrata)
    {
        generator.drawStratum(area.x0, area.x1, area.y0 + stratum.aStart, area.y0 + stratum.aEnd,
                              area.y0 + stratum.bStart, area.y0 + stratum.bEnd, stratum.tile);
    }
}

}  // namespace world
