#include "src/world/world_feature.h"

#include "src/world/world_generator.h"

namespace world
{

void MarsFeatureStamp::setCell(uint32_t dx, uint32_t dy, uint8_t tile) const
{
    generator->cells().at(x0 + dx, y0 + dy).setTile(tile, zone);
}

}  // namespace world
