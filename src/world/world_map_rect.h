// A half-open rectangle of grid cells, and the placement of a box inside one.
#pragma once

#include <cstdint>

namespace world
{

// Columns x0 to x1 - 1 and rows y0 to y1 - 1. {0, 0, 0, 0} means that nothing
// was placed; test for it with isEmpty, by the height.
struct MapRect
{
    uint32_t x0;
    uint32_t x1;
    uint32_t y0;
    uint32_t y1;

    uint32_t width() const { return x1 - x0; }
    uint32_t height() const { return y1 - y0; }
    bool isEmpty() const { return y1 - y0 == 0; }

    // Shrinks the rectangle to a w x h box inside it: fx and fy in [0, 1) pick
    // where across the slack the box goes, 0 flush left or top. The box must
    // fit. As fx approaches 1 the box approaches, but never reaches, the right
    // edge.
    MapRect& place(double fx, double fy, uint32_t w, uint32_t h);

    bool operator==(const MapRect&) const = default;
};

}  // namespace world
