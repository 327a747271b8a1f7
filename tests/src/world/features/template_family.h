// One template family as the shared suite over the four families checks it:
// its compiled table and feature objects, how its data files judge a member,
// and what its catalogue states of the family as a whole. Each family's test
// file builds its own; template_family_test.cpp runs the suite over all four.
#pragma once

#include "deep_template_checks.h"
#include "template_validator.h"

#include "src/world/features/world_feature_templates.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

namespace world::test
{
// How many members of each family write a tile at least once; the tiles not
// listed are written by none.
struct TileMembers
{
    int tile;
    int preAlpha;
    int preBeta;
    int preDelta;
    int preOmega;
};

struct TemplateFamily
{
    const char* name;  // as the suite's cases name the family
    const FeatureTemplate* members;
    uint32_t memberCount;
    const MarsGeneratorFeature* const* features;
    // Everything the family's data files state of member number, checked on
    // grid; the files are read on the first call.
    std::function<::testing::AssertionResult(uint32_t, const MemberGrid&)> checkMember;
    // The class names of the members drawn in full in the data files, and the
    // names those files hold.
    std::set<std::string> drawnInFull;
    std::function<std::set<std::string>()> drawnNames;
    // One-cell changes with otherTile for a written cell: every change of the
    // pinned members (or of every member) fails its check, and so does every
    // change of the cells written where countsPinned.
    int mutationTile;
    bool everyMemberPinned;
    std::set<uint32_t> pinnedMembers;
    bool countsPinned;
    // The family's column of the tile table.
    int TileMembers::*tileMembers;
    // Members that log a name of their own rather than their class name.
    std::set<uint32_t> ownNames;
    // The members with the smallest and the largest box.
    BoxExtremes boxExtremes;
    // The band the generator stacks the family down, and over how many worlds
    // the suite checks that.
    deep::Band band;
    uint32_t stackedWorlds;
};

// The class names of a family's members drawn in full.
inline std::set<std::string> DrawnNames(const std::map<std::string, MemberGrid>& drawn)
{
    std::set<std::string> names;
    for (const auto& [name, grid] : drawn)
    {
        names.insert(name);
    }
    return names;
}

const TemplateFamily& PreAlphaFamily();
const TemplateFamily& PreBetaFamily();
const TemplateFamily& PreDeltaFamily();
const TemplateFamily& PreOmegaFamily();
}  // namespace world::test
