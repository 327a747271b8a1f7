// The fixed architecture of every world: the ceiling and surface rows, three
// subterranean facilities with the floors and transition rows around them, the
// gamma facility and the boss room at the bottom. Laid last but for the bottom
// row, so its rows overwrite whatever the ground and the features put there.
#pragma once

#include "src/world/world_feature.h"

namespace world
{

class CellMarks;

// A hall of 4 rows across the area, its top row at trunc((height - 4) * fy)
// rows down: a roof of 14 cells of 254 at trunc((width - 14) * fx) columns in,
// then a row of 1 with 255 under the roof, then two rows of 255. Does not check
// the fit: the area must be at least 14 x 4. Returns the hall's 4 rows across
// the area.
class SubterraneanFacilityFeature final : public MarsGeneratorFeature
{
public:
    MapRect generate(MarsGenerator& generator, MapRect area, double fx, double fy) const override;
};

// A band of broken rows over the whole area with a room of 10 x 7 placed across
// it by fx, standing two rows above the area's bottom whatever fy is. Does not
// check the fit (at least 10 x 9) and returns the whole area.
class GammaFacilityFeature final : public MarsGeneratorFeature
{
public:
    MapRect generate(MarsGenerator& generator, MapRect area, double fx, double fy) const override;
};

// A room of 36 x 35 on the area's bottom whatever fy is: lava under a steel
// ceiling, three rows of lava holding unobtainium, a wall of 29 and an open
// chamber. Does not check the fit and returns the whole area.
class BossRoomFeature final : public MarsGeneratorFeature
{
public:
    MapRect generate(MarsGenerator& generator, MapRect area, double fx, double fy) const override;
};

extern const SubterraneanFacilityFeature kSubterraneanFacilityFeature;
extern const GammaFacilityFeature kGammaFacilityFeature;
extern const BossRoomFeature kBossRoomFeature;

// The fixed rows and facilities in their order, from the ceiling row
// to the boss room. Returns the cells it wrote.
CellMarks generateFacilities(MarsGenerator& generator);

}  // namespace world
