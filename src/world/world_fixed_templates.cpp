#include "src/world/world_fixed_templates.h"

#include <utility>

#include "src/world/world_generator.h"

namespace world
{

MapRect stampFixedTemplate(MarsGenerator& generator, MapRect area, double fx, double fy,
                           const FeatureTemplate& drawing)
{
    area = placeFeatureBox(area, fx, fy, drawing.loggedName, drawing.width, drawing.height);
    if (area.isEmpty())
    {
        return area;
    }

    // Cells come row by row from the top, each row in its own zone; a few lie
    // just beside the box and are written like the others.
    MarsFeatureStamp stamp{&generator, area.x0, area.y0, 0};
    const TemplateCell* const cellsEnd = drawing.cells + drawing.cellCount;
    for (const TemplateCell* cell = drawing.cells; cell != cellsEnd; ++cell)
    {
        if (cell == drawing.cells || cell->y != cell[-1].y)
        {
            stamp.zone = generator.zoneOfRow(area.y0 + static_cast<uint32_t>(cell->y));
        }
        stamp.setCell(static_cast<uint32_t>(cell->x), static_cast<uint32_t>(cell->y), cell->tile);
    }
    return area;
}

namespace
{

// The one object of each member class, constant from start to exit.
template <template <uint32_t> class Member, uint32_t N>
constinit const Member<N> kMemberObject{};

template <template <uint32_t> class Member, uint32_t... N>
constexpr std::array<const MarsGeneratorFeature*, sizeof...(N)> memberTable(
    std::integer_sequence<uint32_t, N...>)
{
    return {&kMemberObject<Member, N>...};
}

}  // namespace

constinit const std::array<const MarsGeneratorFeature*, kPreAlphaTemplateCount> kPreAlphaFeatures =
    memberTable<PreAlphaFeature>(std::make_integer_sequence<uint32_t, kPreAlphaTemplateCount>());
constinit const std::array<const MarsGeneratorFeature*, kPreBetaTemplateCount> kPreBetaFeatures =
    memberTable<PreBetaFeature>(std::make_integer_sequence<uint32_t, kPreBetaTemplateCount>());
constinit const std::array<const MarsGeneratorFeature*, kPreDeltaTemplateCount> kPreDeltaFeatures =
    memberTable<PreDeltaFeature>(std::make_integer_sequence<uint32_t, kPreDeltaTemplateCount>());
constinit const std::array<const MarsGeneratorFeature*, kPreOmegaTemplateCount> kPreOmegaFeatures =
    memberTable<PreOmegaFeature>(std::make_integer_sequence<uint32_t, kPreOmegaTemplateCount>());

}  // namespace world
