// What every template family must meet, one suite over the four: each member
// against its data files, one-cell changes caught, the tiles the members
// write, names, boxes, stamping through the feature contract and stacking down
// the family's band in generated worlds. What a family's catalogue states of it
// alone stays in its own test file.
#include "template_family.h"

#include "template_stamping.h"

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <ostream>
#include <set>
#include <string>

namespace world::test
{
namespace
{
// clang-format off
constexpr TileMembers kTileMembers[] = {
    {1,   46, 45, 41, 60}, {16,   9, 15, 14, 25}, {25, 40, 31, 20, 34},  // 0
    {26,   5, 29, 20, 30}, {27,   0,  5,  5,  8}, {28,  4, 14, 11, 17},  // 3
    {29,   1,  3, 25, 39}, {35,   0,  2,  0,  3}, {36,  2,  6,  3,  5},  // 6
    {38,   4,  4,  1,  1}, {39,   2,  4,  1,  1}, {40,  1,  3,  1,  3},  // 9
    {41,   2,  1,  0,  1}, {80,   5,  2,  2,  3}, {81,  6,  1,  0,  2},  // 12
    {82,   6,  1,  0,  3}, {83,   9,  3,  0,  5}, {84, 14,  1,  1,  3},  // 15
    {85,   1,  7,  5, 12}, {86,  18, 13,  8,  4}, {87,  0, 17,  7,  6},  // 18
    {88,   0, 16, 11, 10}, {89,   0,  2, 18,  7}, {90,  0,  0, 13, 36},  // 21
    {91,   0,  0,  0, 29}, {100,  2,  3,  3,  4}, {101, 2,  2,  2,  2},  // 24
    {102,  2,  1,  2,  2}, {103,  1,  1,  0,  2}, {104, 1,  1,  2,  3},  // 27
    {105,  0,  1,  0,  1}, {106,  0,  1,  1,  1}, {107, 0,  0,  5,  0},  // 30
};
// clang-format on
static_assert(std::size(kTileMembers) == 33, "one row per tile a family may write");

// A family as the suite's parameter; printed by its name, so that the cases'
// names stay the same from run to run.
struct FamilyParam
{
    const TemplateFamily* family;

    friend void PrintTo(const FamilyParam& param, std::ostream* out) { *out << param.family->name; }
};

class TemplateFamilySuite : public ::testing::TestWithParam<FamilyParam>
{
protected:
    const TemplateFamily& family() const { return *GetParam().family; }
    MemberGrid grid(uint32_t number) const
    {
        return MemberGrid::FromTemplate(family().members[number]);
    }
};

TEST_P(TemplateFamilySuite, EveryMemberMatchesItsCatalogueDrawingAndLayout)
{
    for (uint32_t number = 0; number < family().memberCount; ++number)
    {
        EXPECT_TRUE(CheckCellList(family().members[number]));
        EXPECT_TRUE(family().checkMember(number, grid(number)));
    }
}

TEST_P(TemplateFamilySuite, TheMembersDrawnInFullAreChecked)
{
    EXPECT_EQ(family().drawnNames(), family().drawnInFull);
}

TEST_P(TemplateFamilySuite, EveryOneCellChangeIsCaught)
{
    for (uint32_t number = 0; number < family().memberCount; ++number)
    {
        const MemberGrid member = grid(number);
        const bool pinned = family().everyMemberPinned || family().pinnedMembers.count(number) != 0;
        for (const MemberGrid& mutation : OneCellMutations(member, family().mutationTile))
        {
            const bool countChanged = mutation.cells().size() != member.cells().size();
            if ((pinned || (family().countsPinned && countChanged)) &&
                family().checkMember(number, mutation))
            {
                ADD_FAILURE() << "a one-cell change of member " << number << " passed:\n"
                              << mutation.picture();
                break;
            }
        }
    }
}

// Each tile is written by as many members as the table says, and no other tile
// by any; in particular none writes the open floor, tile 17 or 253 to 255.
TEST_P(TemplateFamilySuite, TilesAndHowManyMembersWriteEach)
{
    std::map<int, int> perTile;
    for (uint32_t number = 0; number < family().memberCount; ++number)
    {
        std::set<int> tiles;
        for (const CellAt& cell : grid(number).cells())
        {
            tiles.insert(cell.tile);
        }
        for (const int tile : tiles)
        {
            ++perTile[tile];
        }
    }
    std::map<int, int> expected;
    for (const TileMembers& row : kTileMembers)
    {
        if (row.*family().tileMembers != 0)
        {
            expected[row.tile] = row.*family().tileMembers;
        }
    }
    EXPECT_EQ(perTile, expected);
    for (const int tile : {2, 17, 253, 254, 255})
    {
        EXPECT_EQ(perTile.count(tile), 0u) << "tile " << tile;
    }
}

TEST_P(TemplateFamilySuite, MembersThatLogANameOfTheirOwn)
{
    std::set<uint32_t> ownNames;
    for (uint32_t number = 0; number < family().memberCount; ++number)
    {
        const FeatureTemplate& member = family().members[number];
        if (std::string(member.loggedName) != member.className)
        {
            ownNames.insert(number);
        }
    }
    EXPECT_EQ(ownNames, family().ownNames);
}

TEST_P(TemplateFamilySuite, SmallestAndLargestBoxes)
{
    const BoxExtremes extremes = FindBoxExtremes(family().members, family().memberCount);
    EXPECT_EQ(extremes.smallest, family().boxExtremes.smallest);
    EXPECT_EQ(extremes.largest, family().boxExtremes.largest);
}

// Every member through the feature contract: across the first zone boundary
// at the left, at the top of its own band, and across the boundary of zones 2
// and 3 at the right of the band's columns, so that the cells of one member
// carry two zones.
TEST_P(TemplateFamilySuite, EveryMemberStampsThroughTheFeatureContract)
{
    ExpectFamilyStampsThroughTheContract(family().features, family().members, family().memberCount);
    for (uint32_t number = 0; number < family().memberCount; ++number)
    {
        const FeatureTemplate& drawing = family().members[number];
        const MarsGeneratorFeature& feature = *family().features[number];
        EXPECT_TRUE(CheckStampsItsDrawing(feature, drawing, 2, family().band.firstRow));
        EXPECT_TRUE(CheckStampsItsDrawing(feature, drawing, 35 - drawing.width,
                                          deep::kFirstZone3Row - (drawing.height + 1) / 2));
    }
}

TEST_P(TemplateFamilySuite, WorldsStackThemDownTheirBand)
{
    deep::ExpectWorldsStackTheBand(family().members, family().memberCount, family().band,
                                   family().stackedWorlds);
}

INSTANTIATE_TEST_SUITE_P(AllFamilies, TemplateFamilySuite,
                         ::testing::Values(FamilyParam{&PreAlphaFamily()},
                                           FamilyParam{&PreBetaFamily()},
                                           FamilyParam{&PreDeltaFamily()},
                                           FamilyParam{&PreOmegaFamily()}),
                         [](const ::testing::TestParamInfo<FamilyParam>& info)
                         { return std::string(info.param.family->name); });
}  // namespace
}  // namespace world::test
