#include "src/world/world_map_rect.h"

namespace world
{
namespace
{

// The slack is an unsigned 32-bit count; the product is truncated toward zero
// and its low 32 bits are the offset.
uint32_t offsetInto(uint32_t slack, double fraction)
{
    return static_cast<uint32_t>(static_cast<int64_t>(fraction * static_cast<double>(slack)));
}

}  // namespace

MapRect& MapRect::place(double fx, double fy, uint32_t w, uint32_t h)
{
    x0 += offsetInto(x1 - x0 - w, fx);
    x1 = x0 + w;
    y0 += offsetInto(y1 - y0 - h, fy);
    y1 = y0 + h;
    return *this;
}

}  // namespace world
