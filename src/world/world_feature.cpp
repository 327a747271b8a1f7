/*
 * Out-of-line parts of the feature base: the progress sink's level check and its output through
 * Plinth at the information level, writing signed numbers, and the box placement that every
 * fixed-size feature starts with.
 */
#include "src/world/world_feature.h"

#include <algorithm>
#include <cstring>

#include "PlinthPrint.h"
#include "src/world/world_generator.h"

namespace world
{

namespace progress
{

bool printed()
{
    return Plinth::GetTTYCallback()->printsLevel(Plinth::PRINT_INFORMATION);
}

void print(const char* text)
{
    Plinth::PrintString(Plinth::PRINT_INFORMATION, text);
}

// A negative value writes its sign first, then its digits through the unsigned overload. For
// example, -45 becomes '-' followed by "45", three bytes, within the 11 that mostBytes allows.
char* put(char* end, int32_t value)
{
    if (value < 0)
    {
        *end++ = '-';
    }
    // The magnitude in unsigned arithmetic, so that the lowest value has one.
    return put(end, value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value));
}

}  // namespace progress

void printPlacedFeature(const char* loggedName, uint32_t x0, uint32_t y0, uint32_t width,
                        uint32_t height)
{
    printProgress("  ", loggedName, ": ", x0, ",", y0, " x ", width, ",", height, "\n");
}

MapRect placeFeatureBox(MapRect area, double fx, double fy, const char* loggedName, uint32_t width,
                        uint32_t height)
{
    if (area.width() < width || area.height() < height)
    {
        return MapRect{0, 0, 0, 0};
    }
    area.place(fx, fy, width, height);
    printPlacedFeature(loggedName, area.x0, area.y0, width, height);
    return area;
}

}  // namespace world
