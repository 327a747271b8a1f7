// Mutant skeletons: five pieces in a 3 x 3 box, one always drawn and each of
// the others with chance 0.8, so that no two skeletons need look alike.
#pragma once

#include "src/world/world_feature.h"

namespace world
{

// The base of the mutant skeletons; it adds nothing to the feature contract.
class MutantSkeletonFeatureBase : public MarsGeneratorFeature
{
};

// Needs a 3 x 3 area. Draws U(0, 4) for the piece always drawn, then, in piece
// order, one uniform_real (0, 1) for each other piece, drawn when it is at most
// 0.8. Pieces not drawn leave their cells as they were.
class RandomMutantSkeletonFeature final : public MutantSkeletonFeatureBase
{
public:
    MapRect generate(MarsGenerator& generator, MapRect area, double fx, double fy) const override;
};

extern const RandomMutantSkeletonFeature kRandomMutantSkeletonFeature;

// 10 + the sum of four U(0, 10) skeletons, from the floor row under the first
// facility down.
void generateMutantSkeletons(MarsGenerator& generator);

}  // namespace world
