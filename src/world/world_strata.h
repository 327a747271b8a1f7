// The nine diagonal strata that cross the whole area: open bands, and a lava,
// open and lava stack deep down. Drawn by MarsGenerator::drawStratum.
#pragma once

#include "src/world/world_generator.h"

namespace world
{

// Makes no draw.
void generateStrata(MarsGenerator& generator);

}  // namespace world
