// The generator's way to the feature objects, which live from program start to
// exit: the generator neither creates nor frees one.
#pragma once

#include "src/world/world_facilities.h"
#include "src/world/world_fixed_templates.h"
#include "src/world/world_random_fills.h"
#include "src/world/world_shapes.h"
#include "src/world/world_skeleton.h"

namespace world
{

// The single feature objects, the bomb-cache and shapes lists, and the four
// template tables in class-number order.
class MarsFeatureSet
{
public:
    FeatureTable preAlphaFeatures() const { return kPreAlphaFeatures; }
    FeatureTable preBetaFeatures() const { return kPreBetaFeatures; }
    FeatureTable preDeltaFeatures() const { return kPreDeltaFeatures; }
    FeatureTable preOmegaFeatures() const { return kPreOmegaFeatures; }

    const CavernFeature& cavern() const { return kCavernFeature; }
    const DirtIslandFeature& dirtIsland() const { return kDirtIslandFeature; }
    const LargeMineralCavernFeature& largeMineralCavern() const
    {
        return kLargeMineralCavernFeature;
    }
    const LavaPocketFeature& lavaPocket() const { return kLavaPocketFeature; }
    const MassiveRockCavernFeature& massiveRockCavern() const { return kMassiveRockCavernFeature; }
    const MineralCacheFeature& mineralCache() const { return kMineralCacheFeature; }
    const RockGardenFeature& rockGarden() const { return kRockGardenFeature; }
    const SteelPlateFeature& steelPlate() const { return kSteelPlateFeature; }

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
