// The template validator itself: each check passes on a member that meets it
// and fails when one cell of that member changes.
#include "template_validator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace world::test
{
namespace
{
// Builds a member whose class and logged names are both className, with the box taken from the
// first row's length and the number of rows; rows must be non-empty, and a row longer than the
// first writes into the column beside the box.
MemberGrid FromRows(const std::string& className, const std::vector<std::vector<int>>& rows)
{
    MemberGrid member(className, className, uint32_t(rows[0].size()), uint32_t(rows.size()));
    for (size_t y = 0; y < rows.size(); ++y)
    {
        for (size_t x = 0; x < rows[y].size(); ++x)
        {
            // A kUntouched entry is passed to set like any tile, so the cell stays unwritten.
            member.set(int(x), int(y), rows[y][x]);
        }
    }
    return member;
}

// Lets the fixtures below be drawn as grids, with _ marking a cell the member leaves as it was.
constexpr int _ = kUntouched;

// A small member, its own mirror image about column 2.
MemberGrid Vessel()
{
    // Box 5 x 4 with 17 written cells: 1 three times, 16 once, 26 eleven times and 86 twice. The
    // tests below count on these numbers.
    return FromRows("Vessel", {{26, 26, 1, 26, 26},  //
                               {26, 86, 16, 86, 26},
                               {26, 26, 26, 26, 26},
                               {_, 1, _, 1, _}});
}

// Every one-cell change of the fixture that the predicate selects fails check.
template <typename Check>
void ExpectEveryMutationCaught(const MemberGrid& fixture, Check check, const char* what,
                               bool (*selected)(const MemberGrid&, const MemberGrid&) = nullptr)
{
    // A check that already fails on the unchanged fixture would make every mutation look caught,
    // so that case stops the test first.
    ASSERT_TRUE(check(fixture)) << what << " fails its own fixture";
    int tried = 0;
    for (const MemberGrid& mutation : OneCellMutations(fixture, 86))
    {
        // The predicate keeps only the mutations this check is meant to see; the rest are skipped
        // without a verdict.
        if (selected != nullptr && !selected(fixture, mutation))
        {
            continue;
        }
        ++tried;
        EXPECT_FALSE(check(mutation)) << what << " missed:\n" << mutation.picture();
    }
    // Guards against a predicate that skips every mutation, which would let the test pass without
    // checking anything.
    EXPECT_GT(tried, 0) << what;
}

TEST(TemplateValidator, DrawingCatchesEveryOneCellChange)
{
    const MemberGrid vessel = Vessel();
    ExpectEveryMutationCaught(
        vessel, [&](const MemberGrid& m) { return CheckDrawing(m, vessel); }, "CheckDrawing");
    MemberGrid beside = vessel;
    // x = 5 is the column just beside the 5-wide box, so the drawing must also agree on cells
    // outside the box.
    beside.set(5, 1, 1);
    EXPECT_FALSE(CheckDrawing(beside, vessel)) << "a cell beside the box";
    // Dropping row 3 gives a 5 x 3 box, which must fail even though every remaining cell matches.
    EXPECT_FALSE(CheckDrawing(Cropped(vessel, 0, 0, 5, 3), vessel)) << "a smaller box";
}

TEST(TemplateValidator, CountsCatchACellAddedOrEmptied)
{
    const MemberGrid vessel = Vessel();
    auto addsOrEmpties = [](const MemberGrid& a, const MemberGrid& b)
    { return a.cells().size() != b.cells().size(); };
    ExpectEveryMutationCaught(
        vessel, [](const MemberGrid& m) { return CheckCellCount(m, 17); }, "CheckCellCount",
        addsOrEmpties);
    ExpectEveryMutationCaught(
        vessel,
        [](const MemberGrid& m) {
            // Not filtered: emptying, adding or retiling any cell moves at least one entry of this
            // census.
            return CheckCensus(m, {{1, 3}, {16, 1}, {26, 11}, {86, 2}});
        },
        "CheckCensus");
    ExpectEveryMutationCaught(
        vessel, [](const MemberGrid& m) { return CheckTileCount(m, 26, 11); }, "CheckTileCount",
        [](const MemberGrid& a, const MemberGrid& b)
        {
            for (const CellAt& cell : a.cells())
            {
                // Selects mutations that take a 26 away; the count of 26 must then drop below 11.
                if (cell.tile == 26 && b.at(cell.x, cell.y) != 26)
                {
                    return true;
                }
            }
            return false;
        });
    // A cell written beside the box does not count as one of the box.
    MemberGrid beside = vessel;
    // y = 4 is the row beside the 4-high box, so the cell lies outside it and the inside count
    // stays 17.
    beside.set(2, 4, 1);
    EXPECT_TRUE(CheckCellCount(beside, 17));
    EXPECT_TRUE(CheckOutsideCells(beside, {{2, 4, 1}}));
    // The list must match exactly: vessel has no outside cell, beside has one, and the tile must
    // match too.
    EXPECT_FALSE(CheckOutsideCells(vessel, {{2, 4, 1}}));
    EXPECT_FALSE(CheckOutsideCells(beside, {}));
    EXPECT_FALSE(CheckOutsideCells(beside, {{2, 4, 16}}));
}

TEST(TemplateValidator, TilesWrittenCatchALostOrNewTile)
{
    const MemberGrid vessel = Vessel();
    MemberGrid lost = vessel;
    lost.set(2, 1, 26);  // the only 16
    MemberGrid added = vessel;
    // (0, 3) is untouched in vessel, so writing 25 there adds a tile outside the set.
    added.set(0, 3, 25);
    EXPECT_TRUE(CheckTilesWritten(vessel, {1, 16, 26, 86}));
    EXPECT_FALSE(CheckTilesWritten(lost, {1, 16, 26, 86}));
    EXPECT_FALSE(CheckTilesWritten(added, {1, 16, 26, 86}));
}

TEST(TemplateValidator, NamedCellsRowsAndColumnsCatchAChangeOnThem)
{
    const MemberGrid vessel = Vessel();
    auto onRow1 = [](const MemberGrid& a, const MemberGrid& b)
    {
        for (int x = 0; x < 5; ++x)
        {
            if (a.at(x, 1) != b.at(x, 1))
            {
                return true;
            }
        }
        return false;
    };
    auto onColumn2 = [](const MemberGrid& a, const MemberGrid& b)
    {
        for (int y = 0; y < 4; ++y)
        {
            if (a.at(2, y) != b.at(2, y))
            {
                return true;
            }
        }
        return false;
    };
    ExpectEveryMutationCaught(
        vessel,
        [](const MemberGrid& m) {
            // Row 1 read from column 0 is the whole row 26, 86, 16, 86, 26.
            return CheckRow(m, 1, 0, {26, 86, 16, 86, 26});
        },
        "CheckRow", onRow1);
    ExpectEveryMutationCaught(
        vessel,
        [](const MemberGrid& m) {
            // The trailing _ requires (2, 3) to stay untouched, so a write there is caught as
            // well.
            return CheckColumn(m, 2, 0, {1, 16, 26, _});
        },
        "CheckColumn", onColumn2);
    ExpectEveryMutationCaught(
        vessel,
        [](const MemberGrid& m) {
            return CheckCells(m, {{1, 1, 86}, {0, 3, _}});
        },
        "CheckCells",
        [](const MemberGrid& a, const MemberGrid& b)
        { return a.at(1, 1) != b.at(1, 1) || a.at(0, 3) != b.at(0, 3); });
    // InRegion(1, 1, 3, 1) looks at cells (1,1) to (3,1), which are 86, 16, 86; in the region's
    // own coordinates they form row 0 from column 0.
    EXPECT_TRUE(CheckFacts(vessel, {HasCells({{2, 0, 1}}), IsUntouched({{4, 3}}),
                                    HasRow(3, 1, {1, _, 1}), HasTileCount(86, 2), HasCellCount(17),
                                    HasCensus({{1, 3}, {16, 1}, {26, 11}, {86, 2}}),
                                    InRegion(1, 1, 3, 1, HasRow(0, 0, {86, 16, 86}))}));
    // (1, 3) holds a 1, so IsUntouched fails; one passing fact does not rescue the list.
    EXPECT_FALSE(CheckFacts(vessel, {HasCells({{2, 0, 1}}), IsUntouched({{1, 3}})}));
    // The region reads 86, 16, 86, so a run of three 86 is not found.
    EXPECT_FALSE(CheckFacts(vessel, {InRegion(1, 1, 3, 1, HasRow(0, 0, {86, 86, 86}))}));
    EXPECT_FALSE(
        CheckFacts(vessel, {Holds("no 86", [](const MemberGrid& m) { return m.at(1, 1) != 86; })}));
}

TEST(TemplateValidator, RunsFramesAndPathsCatchABrokenOne)
{
    const MemberGrid vessel = Vessel();
    ExpectEveryMutationCaught(
        vessel,
        [](const MemberGrid& m) {
            // Row 1 is the only row holding this run; only changes to its three middle cells are
            // selected.
            return HasRun(RunDirection::AlongRow, {26, 86, 16, 86, 26})(m);
        },
        "HasRun along a row",
        [](const MemberGrid& a, const MemberGrid& b) {
            return a.at(1, 1) != b.at(1, 1) || a.at(2, 1) != b.at(2, 1) || a.at(3, 1) != b.at(3, 1);
        });
    // Column 2 reads 1, 16, 26 downward from row 0.
    EXPECT_TRUE(HasRun(RunDirection::DownColumn, {1, 16, 26})(vessel));
    // The fourth cell below, (2, 3), is untouched, so the longer run is not there.
    EXPECT_FALSE(HasRun(RunDirection::DownColumn, {1, 16, 26, 26})(vessel));
    EXPECT_FALSE(HasRun(RunDirection::AlongRow, {26, 26, 26, 26, 26, 26})(vessel))
        << "a run does not leave the box";

    // Eight 25 cells around a single 1. Mutations that leave the centre alone hit the frame and
    // must break it.
    const MemberGrid ring = FromRows("Ring", {{25, 25, 25}, {25, 1, 25}, {25, 25, 25}});
    ExpectEveryMutationCaught(
        ring, [](const MemberGrid& m) { return HasFrame(25)(m); }, "HasFrame",
        [](const MemberGrid& a, const MemberGrid& b) { return a.at(1, 1) == b.at(1, 1); });

    // Row 1 blocks the direct way with 25, so the only route of 1 cells from (0,0) to (0,2) runs
    // along row 0, down column 2 and back along row 2. The 86 endpoint needs no tile in the
    // through set.
    const MemberGrid path = FromRows("Path", {{1, 1, 1}, {25, 25, 1}, {86, 1, 1}});
    ExpectEveryMutationCaught(
        path,
        [](const MemberGrid& m) {
            return IsConnected({0, 0}, {0, 2}, {1})(m);
        },
        "IsConnected",
        [](const MemberGrid& a, const MemberGrid& b)
        {
            // Selects mutations that keep both endpoints and the 25 wall and write no new cell;
            // these empty or retile a cell of the single route and so cut it.
            return b.at(0, 0) == a.at(0, 0) && b.at(0, 2) == a.at(0, 2) && b.at(0, 1) == 25 &&
                   b.at(1, 1) == 25 && b.cells().size() <= a.cells().size();
        });
}

TEST(TemplateValidator, BoundingBoxCatchesAnEmptiedEdge)
{
    // Each row and each column holds exactly one written cell, so emptying any of them leaves a
    // row and a column empty.
    const MemberGrid steps = FromRows("Steps", {{1, _, _}, {_, _, 1}, {_, 25, _}});
    ExpectEveryMutationCaught(
        steps, [](const MemberGrid& m) { return CheckBoundingBox(m); }, "CheckBoundingBox",
        [](const MemberGrid& a, const MemberGrid& b)
        { return b.cells().size() < a.cells().size(); });
    // Column 1 of this 3 x 2 box is empty.
    EXPECT_FALSE(CheckBoundingBox(FromRows("Column", {{1, _, 1}, {1, _, 1}})));
    // Row 1 is empty, with cells written above and below it.
    EXPECT_FALSE(CheckBoundingBox(FromRows("Row", {{1, 1}, {_, _}, {1, 1}})));
}

// Column 2 is vessel's axis and mirrors onto itself, so a change there keeps the symmetry; only
// changes in the other four columns are selected.
bool OffTheAxis(const MemberGrid& a, const MemberGrid& b)
{
    for (const int x : {0, 1, 3, 4})
    {
        for (int y = 0; y < 4; ++y)
        {
            if (a.at(x, y) != b.at(x, y))
            {
                return true;
            }
        }
    }
    return false;
}

TEST(TemplateValidator, MirrorSymmetryCatchesAChangeOffItsAxis)
{
    const MemberGrid vessel = Vessel();
    ExpectEveryMutationCaught(
        vessel, [](const MemberGrid& m) { return CheckMirrorSymmetric(m); }, "CheckMirrorSymmetric",
        OffTheAxis);
    EXPECT_FALSE(CheckNotMirrorSymmetric(vessel));
    MemberGrid one = vessel;
    // (0, 3) and its mirror cell (4, 3) were both untouched, so writing 16 at (0, 3) breaks the
    // symmetry.
    one.set(0, 3, 16);
    EXPECT_TRUE(CheckNotMirrorSymmetric(one));
    // Named exceptions: allowed to differ, and required to.
    EXPECT_TRUE(CheckMirrorSymmetric(one, 4, {{0, 3}}));
    // In vessel, (0, 3) and (4, 3) agree, so naming (0, 3) as an exception fails.
    EXPECT_FALSE(CheckMirrorSymmetric(vessel, 4, {{0, 3}}));
    // About the line between two columns.
    const MemberGrid even = FromRows("Even", {{25, 1, 1, 25}, {_, 86, 86, _}});
    // Width 4 gives the default axisTwice 3, a line at x = 1.5, so column 0 pairs with 3 and
    // column 1 with 2.
    EXPECT_TRUE(CheckMirrorSymmetric(even));
    // With the axis at x = 1, column 0 (25) pairs with column 2 (1).
    EXPECT_FALSE(CheckMirrorSymmetric(even, 2));
    // About a column off the middle: cells with no mirror cell inside the box
    // must be untouched.
    const MemberGrid left = FromRows("Left", {{1, 25, 1, _}});
    // With the axis at x = 1, column 3 would mirror onto x = -1, which is outside the box; it is
    // untouched, so the member passes.
    EXPECT_TRUE(CheckMirrorSymmetric(left, 2));
    MemberGrid leftWithTail = left;
    leftWithTail.set(3, 0, 1);
    EXPECT_FALSE(CheckMirrorSymmetric(leftWithTail, 2));
}

TEST(TemplateValidator, MirrorPairCatchesAChangeInEither)
{
    const MemberGrid a = FromRows("A", {{25, 1, _}, {_, 25, 1}, {_, _, 25}});
    MemberGrid b = FromRows("B", {{_, 1, 25}, {1, 25, _}, {25, _, _}});
    // Mirroring is its own inverse, so the pair passes in either order.
    EXPECT_TRUE(CheckMirrorOf(a, b));
    EXPECT_TRUE(CheckMirrorOf(b, a));
    // a's top row 25, 1, _ reads _, 1, 25 once mirrored.
    EXPECT_FALSE(CheckMirrorOf(a, a));
    ExpectEveryMutationCaught(
        b, [&](const MemberGrid& m) { return CheckMirrorOf(a, m); }, "CheckMirrorOf");
    ExpectEveryMutationCaught(
        a, [&](const MemberGrid& m) { return CheckMirrorOf(m, b); }, "CheckMirrorOf (first)");
}

TEST(TemplateValidator, QuarterTurnCatchesAChangeInEither)
{
    const MemberGrid upright = FromRows("Upright", {{_, _, 25, _, _},
                                                    {_, 25, 86, 25, _},
                                                    {25, 1, 25, 1, 25},
                                                    {_, 25, 86, 25, _},
                                                    {_, _, 25, _, _}});
    const MemberGrid turned = FromRows("Turned", {{_, _, 25, _, _},
                                                  {_, 25, 1, 25, _},
                                                  {25, 86, 25, 86, 25},
                                                  {_, 25, 1, 25, _},
                                                  {_, _, 25, _, _}});
    // About centre (2, 2), a clockwise quarter turn moves (x, y) to (4 - y, x): the 86 at (2, 1)
    // goes to (3, 2) and the 1 at (1, 2) goes to (2, 1). The 25 cells stay where they are.
    EXPECT_TRUE(CheckQuarterTurnOf(upright, turned, {1, 86}));
    // The 86 and 1 cells would have to move, but here they do not.
    EXPECT_FALSE(CheckQuarterTurnOf(upright, upright, {1, 86})) << "no turn at all";
    // With only 86 turned, the 1 at (1, 2) must stay in place, but turned has 86 there.
    EXPECT_FALSE(CheckQuarterTurnOf(upright, turned, {86})) << "the 1 cells moved too";
    ExpectEveryMutationCaught(
        turned,
        [&](const MemberGrid& m) {
            return CheckQuarterTurnOf(upright, m, {1, 86});
        },
        "CheckQuarterTurnOf");
    ExpectEveryMutationCaught(
        upright,
        [&](const MemberGrid& m) {
            return CheckQuarterTurnOf(m, turned, {1, 86});
        },
        "CheckQuarterTurnOf (first)");
    // Cropping turned to 5 x 4 makes the box differ from the square 5 x 5 of upright.
    EXPECT_FALSE(CheckQuarterTurnOf(upright, Cropped(turned, 0, 0, 5, 4), {1, 86}));
}

TEST(TemplateValidator, EqualButForATileCatchesAChangeInEither)
{
    const MemberGrid a = Vessel();
    MemberGrid b = a;
    // Only vessel's two 86 cells, at (1, 1) and (3, 1), become 87.
    b.set(1, 1, 87);
    b.set(3, 1, 87);
    EXPECT_TRUE(CheckEqualButForTile(a, b, 86, 87));
    // No cell changes from 86 to 87, and at least one such cell is required.
    EXPECT_FALSE(CheckEqualButForTile(a, a, 86, 87));
    EXPECT_FALSE(CheckEqualButForTile(a, b, 16, 87)) << "no 16 becomes 87";
    ExpectEveryMutationCaught(
        b, [&](const MemberGrid& m) { return CheckEqualButForTile(a, m, 86, 87); },
        "CheckEqualButForTile");
}

TEST(TemplateValidator, CellListCatchesDisorderRepeatsAndStrayCells)
{
    // clang-format off
    const TemplateCell good[] = {{0, 0, 1}, {2, 0, 1}, {1, 1, 25}, {3, 1, 1}, {0, 2, 1}};
    const TemplateCell disorder[] = {{2, 0, 1}, {0, 0, 1}};
    const TemplateCell repeat[] = {{0, 0, 1}, {0, 0, 25}};
    const TemplateCell rowUp[] = {{0, 1, 1}, {1, 0, 1}};
    const TemplateCell farRight[] = {{4, 0, 1}};
    const TemplateCell corner[] = {{3, 2, 1}};
    const TemplateCell negative[] = {{-1, 0, 1}};
    // clang-format on
    auto member = [](const TemplateCell* cells, uint32_t count)
    { return FeatureTemplate{"PreAlphaFeature0", "PreAlphaFeature0", 3, 2, cells, count}; };
    // The list is in a 3 x 2 box and runs row by row; (3, 1) lies in the column beside the box and
    // (0, 2) in the row beside it, both allowed. An empty list also passes.
    EXPECT_TRUE(CheckCellList(member(good, 5)));
    EXPECT_TRUE(CheckCellList(member(nullptr, 0)));
    // Within row 0, x = 2 comes before x = 0.
    EXPECT_FALSE(CheckCellList(member(disorder, 2)));
    EXPECT_FALSE(CheckCellList(member(repeat, 2)));
    // The list goes back up from row 1 to row 0.
    EXPECT_FALSE(CheckCellList(member(rowUp, 2)));
    // x = 4 is past the beside column x = 3.
    EXPECT_FALSE(CheckCellList(member(farRight, 1)));
    EXPECT_FALSE(CheckCellList(member(corner, 1))) << "the corner beside both edges";
    EXPECT_FALSE(CheckCellList(member(negative, 1)));
    // A null pointer with a count of one fails, unlike the null pointer with a count of zero.
    EXPECT_FALSE(CheckCellList(member(nullptr, 1)));
}

TEST(TemplateValidator, NamesAndBoxCatchADifference)
{
    const MemberGrid vessel = Vessel();
    EXPECT_TRUE(CheckClassName(vessel, "Vessel"));
    EXPECT_FALSE(CheckClassName(vessel, "Vessel2"));
    EXPECT_TRUE(CheckLoggedName(vessel, "Vessel"));
    // Names are compared exactly, so a change of case fails.
    EXPECT_FALSE(CheckLoggedName(vessel, "VESSEL"));
    EXPECT_TRUE(CheckBox(vessel, 5, 4));
    // Width and height are checked separately, so swapping them fails.
    EXPECT_FALSE(CheckBox(vessel, 4, 5));
}
}  // namespace
}  // namespace world::test
