// The base of everything the generator places beyond the ground, and the
// context through which a template writes its cells.
#pragma once

#include <cstdint>

#include "src/world/world_map_rect.h"

namespace world
{

class MarsGenerator;

// A feature has no state that generation changes: one constant object serves
// every world. Given an area and two placement fractions in [0, 1), it picks its
// size, places itself inside the area, writes its cells and returns the
// rectangle it took, or the empty rectangle, having written nothing, when it
// does not fit.
class MarsGeneratorFeature
{
public:
    virtual ~MarsGeneratorFeature() = default;
    virtual MapRect generate(MarsGenerator& generator, MapRect area, double fx,
                             double fy) const = 0;
};

// The line that announces a placed feature, "  <loggedName>: x0,y0 x
// width,height", at level 2. Formatted here rather than by Print's format
// parser: a world prints some 300 of them.
void printPlacedFeature(const char* loggedName, uint32_t x0, uint32_t y0, uint32_t width,
                        uint32_t height);

// How every feature of a fixed width x height box begins: if the area is
// narrower or lower than the box, the empty rectangle, with nothing printed.
// Otherwise the box placed in the area by fx and fy, announced at level 2 by the
// line "  <loggedName>: x0,y0 x width,height".
MapRect placeFeatureBox(MapRect area, double fx, double fy, const char* loggedName, uint32_t width,
                        uint32_t height);

}  // namespace world
