// The generator's way to the feature objects, which live from program start to
// exit: the generator neither creates nor frees one.
#pragma once

#include "src/world/world_facilities.h"
#include "src/world/world_fixed_templates.h"
#include "src/world/world_shapes.h"
#include "src/world/world_skeleton.h"

namespace world
{

// The named features, the bomb-cache list and the shapes list join this set as
// their features are built.
class MarsFeatureSet
{
public:
    FeatureTable preAlphaFeatures() const { return kPreAlphaFeatures; }
    FeatureTable preBetaFeatures() const { return kPreBetaFeatures; }
    FeatureTable preDeltaFeatures() const { return kPreDeltaFeatures; }
    FeatureTable preOmegaFeatures() const { return kPreOmegaFeatures; }

    const BossRoomFeature& bossRoom() const { return kBossRoomFeature; }
    const GammaFacilityFeature& gammaFacility() const { return kGammaFacilityFeature; }
    const RandomMutantSkeletonFeature& randomMutantSkeleton() const
    {
        return kRandomMutantSkeletonFeature;
    }
    const SubterraneanFacilityFeature& subterraneanFacility() const
    {
        return kSubterraneanFacilityFeature;
    }
    // MarsTemplateFeature over BombCache0FeatureTemplate to
    // BombCache3FeatureTemplate, in that order.
    const FeatureList& bombCaches() const { return kBombCacheFeatures; }
    // BIG_X, DOG_SKELETON, IGLOO and SURPRISED_SKULL, in that order.
    const FeatureList& shapes() const { return kShapeFeatures; }
};

}  // namespace world
