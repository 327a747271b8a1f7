// The generator's way to the feature objects, which live from program start to
// exit: the generator neither creates nor frees one.
#pragma once

#include "src/world/world_fixed_templates.h"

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
};

}  // namespace world
