#include "src/world/world_feature.h"

#include "PlinthPrint.h"
#include "src/world/world_generator.h"

namespace world
{

void MarsFeatureStamp::setCell(uint32_t dx, uint32_t dy, uint8_t tile) const
{
    generator->cells().at(x0 + dx, y0 + dy).setTile(tile, zone);
}

MapRect placeFeatureBox(MapRect area, double fx, double fy, const char* loggedName, uint32_t width,
                        uint32_t height)
{
    if (area.width() < width || area.height() < height)
    {
        return MapRect{0, 0, 0, 0};
    }
    area.place(fx, fy, width, height);
    Plinth::Print(Plinth::PRINT_INFORMATION, "  %s: %u,%u x %u,%u\n", loggedName, area.x0, area.y0,
                  width, height);
    return area;
}

}  // namespace world
