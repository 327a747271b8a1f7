// The fixed templates as features: one class per member of the four families,
// each stamping its drawing from the template data, and the four tables of
// member objects in class-number order through which the generator picks them.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "src/world/features/world_feature_templates.h"
#include "src/world/world_feature.h"

namespace world
{

// Stamps a fixed template of W x H cells: if the area is narrower than W or
// lower than H, nothing happens and the result is empty. Otherwise the box is
// placed by fx and fy, one line "  <name>: x0,y0 x W,H" is printed at level 2,
// the template's cells are written row by row with each row's zone asked of the
// generator once, cells it does not list are left as they were, and the placed
// box is returned.
MapRect stampFixedTemplate(MarsGenerator& generator, MapRect area, double fx, double fy,
                           const FeatureTemplate& drawing);

// Member N of a family whose drawings are Drawings[0 .. Count - 1].
template <const FeatureTemplate* Drawings, uint32_t Count, uint32_t N>
class FixedTemplateFeature : public MarsGeneratorFeature
{
    static_assert(N < Count, "no such member in the family");

public:
    MapRect generate(MarsGenerator& generator, MapRect area, double fx, double fy) const override
    {
        return stampFixedTemplate(generator, area, fx, fy, Drawings[N]);
    }
};

template <uint32_t N>
class PreAlphaFeature final
    : public FixedTemplateFeature<kPreAlphaTemplates, kPreAlphaTemplateCount, N>
{
};
template <uint32_t N>
class PreBetaFeature final
    : public FixedTemplateFeature<kPreBetaTemplates, kPreBetaTemplateCount, N>
{
};
template <uint32_t N>
class PreDeltaFeature final
    : public FixedTemplateFeature<kPreDeltaTemplates, kPreDeltaTemplateCount, N>
{
};
template <uint32_t N>
class PreOmegaFeature final
    : public FixedTemplateFeature<kPreOmegaTemplates, kPreOmegaTemplateCount, N>
{
};

// A table of member objects; never empty.
using FeatureTable = std::span<const MarsGeneratorFeature* const>;

extern const std::array<const MarsGeneratorFeature*, kPreAlphaTemplateCount> kPreAlphaFeatures;
extern const std::array<const MarsGeneratorFeature*, kPreBetaTemplateCount> kPreBetaFeatures;
extern const std::array<const MarsGeneratorFeature*, kPreDeltaTemplateCount> kPreDeltaFeatures;
extern const std::array<const MarsGeneratorFeature*, kPreOmegaTemplateCount> kPreOmegaFeatures;

}  // namespace world
