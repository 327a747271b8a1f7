// The generator's small fixed drawings outside the zone templates: the four
// bomb caches, stamped through MarsTemplateFeature, and the four shapes. Each is
// a grid of tile bytes; the steps that place them draw one from a list of four.
#pragma once

#include <array>
#include <cstdint>

#include "src/world/world_feature.h"

namespace world
{

// A drawing of width x height tile bytes stored row by row from the top, in
// which 0 leaves the map cell as it was.
struct GridDrawing
{
    const char* loggedName;
    uint32_t width;
    uint32_t height;
    const uint8_t* tiles;
};

// The fixed-box contract over a grid drawing, written through
// MarsGenerator::stampTemplate, so that cells outside the generator's area are
// never written.
MapRect generateFromTemplate(MarsGenerator& generator, MapRect area, double fx, double fy,
                             const GridDrawing& drawing);

// A feature over a template description, a type whose kDrawing is its grid.
template <typename Description>
class MarsTemplateFeature final : public MarsGeneratorFeature
{
public:
    MapRect generate(MarsGenerator& generator, MapRect area, double fx, double fy) const override
    {
        return generateFromTemplate(generator, area, fx, fy, Description::kDrawing);
    }
};

// "T_OF_TBOMBS", 5 x 5: a T of 41 in a frame of 27.
struct BombCache0FeatureTemplate
{
    static const GridDrawing kDrawing;
};
// "I_OF_IBOMBS", 3 x 6: four 40 in a frame of 27.
struct BombCache1FeatureTemplate
{
    static const GridDrawing kDrawing;
};
// "4_SQUARE_C4", 4 x 4: a square of four 39 in a frame of 25.
struct BombCache2FeatureTemplate
{
    static const GridDrawing kDrawing;
};
// "4_SQUARE_TNT", 4 x 4: a square of four 38 in a frame of 25.
struct BombCache3FeatureTemplate
{
    static const GridDrawing kDrawing;
};

// The shapes follow the fixed-box contract and write their whole grid over the
// placed box.
MapRect stampShape(MarsGenerator& generator, MapRect area, double fx, double fy,
                   const GridDrawing& drawing);

template <const GridDrawing& Drawing>
class ShapeFeature : public MarsGeneratorFeature
{
public:
    MapRect generate(MarsGenerator& generator, MapRect area, double fx, double fy) const override
    {
        return stampShape(generator, area, fx, fy, Drawing);
    }
};

// "BIG_X", 9 x 7: an X of 86 outlined by 26, with 27 atop each arm.
extern const GridDrawing kBigXDrawing;
// "DOG_SKELETON", 5 x 4: the mutant skeleton's pieces beside the three quest
// items.
extern const GridDrawing kDogSkeletonDrawing;
// "IGLOO", 9 x 5: a dome of 29 over a room holding 87, open to the left; its
// left column is never written.
extern const GridDrawing kIglooDrawing;
// "SURPRISED_SKULL", 5 x 5: a skull of 26 with two 107 for eyes.
extern const GridDrawing kSurprisedSkullDrawing;

class BigXFeature final : public ShapeFeature<kBigXDrawing>
{
};
class DogSkeletonFeature final : public ShapeFeature<kDogSkeletonDrawing>
{
};
class IglooFeature final : public ShapeFeature<kIglooDrawing>
{
};
class SurprisedSkullFeature final : public ShapeFeature<kSurprisedSkullDrawing>
{
};

using FeatureList = std::array<const MarsGeneratorFeature*, 4>;

// The bomb caches BombCache0 to BombCache3, and the shapes BIG_X, DOG_SKELETON,
// IGLOO and SURPRISED_SKULL, in that order.
extern const FeatureList kBombCacheFeatures;
extern const FeatureList kShapeFeatures;

// 15 caches, each drawn from the four, over the ground.
void generateBombCaches(MarsGenerator& generator);
// One shape drawn from the four, from the floor row under the second
// facility down.
void generateShapes(MarsGenerator& generator);

}  // namespace world
