// The pre-delta templates: the layout notes of each member, the family as the
// shared suite (template_family_test.cpp) checks it against its catalogue rows
// (box, name, cells written, census of tiles) and drawings, and what the
// catalogue states of this family alone.
#include "deep_template_checks.h"
#include "template_family.h"
#include "template_stamping.h"
#include "template_validator.h"

#include "src/world/world_fixed_templates.h"
#include "support/PrintCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace world::test
{
namespace
{
// The static_assert after kLayoutNotes and every loop in this file hang on this count, so a
// template added to kPreDeltaTemplates will not compile until it gets a row of notes.
constexpr uint32_t kMemberCount = kPreDeltaTemplateCount;

// Builds a new grid from the template on each call, so a test that edits its grid leaves the
// templates and the other tests untouched; nothing here checks that number is below kMemberCount.
MemberGrid Grid(uint32_t number)
{
    return MemberGrid::FromTemplate(kPreDeltaTemplates[number]);
}

// What the layout words of each member say, in the notation of LayoutNotes:
// its named cells and runs, untouched cells, symmetries and repeats.
// clang-format off
constexpr deep::MemberNotes kLayoutNotes[] = {
    {0, "full; mirror 0-10; 5,0-1=1; 4,1=25; 6,1=25; 3,1-2=16; 7,1-2=16; 1,1-4=86; "
         "9,1-4=86; 1-9,4=86; 2,1=86; 8,1=86; 1-9,5=16; 0,5=29; 10,5=29"},
    {1, "0,0-5=29; 0-5,0=29; 7,2-6=29; 2-7,6=29; 1,1-4=16; 1-5,4=16; 3-6,5=16; 3,2=16; "
         "2,1=88; 2,3=88; 3,1=25; 4,3=89; 5-6,3=1; 6,4=1; 4-7,1=.; 6-7,0=.; 0-1,6=."},
    {2, "full; mirror 0-8; 4,0-2=1; 3,1-2=16; 5,1-2=16; 1,1-4=86; 7,1-4=86; 1-7,4=86; "
         "2,1=86; 6,1=86"},
    {3, "mirror 0-6; 0-6,0=29; 0-6,1=29/89/1/16/1/89/29; 2-4,2=29/16/29; 0-6,3=.; 3,4=29"},
    {4, "1-13,0=29; 1-13,2=29; 13,1=29; 1-12,1=28/87/36/28/28/88/36/28/28/28/90/36; "
         "0,2=16; 0,0-1=."},
    {5, "0,0-4=29; 2,0-4=29; 4,0-4=29; 6,0-4=29; 1,0-4=25; 3,0-4=28; 5,0-3=16; 5,4=26; "
         "0-6,5=29/87/87/87/87/87/29; 0-2,6=29; 3,6=16; 4-6,6=29; 3,7-8=16; 3,9=29; "
         "0-2,7-9=.; 4-6,7-9=."},
    {6, "full; 0,0-3=29; 6,0-3=29; 0-6,3=29; 1-5,0-2=87@odd; 1-5,0-2=27@even"},
    {7, "mirror 0-8; 0-8,0=29; 0-8,1=29/89/16/16/16/16/16/89/29; 4,2=16; 0-3,2=29; "
         "5-8,2=29; 3-5,3=1; 2-6,4=1/1/29/1/1"},
    {8, "0,0-3=1; 1-2,3=1; 1-4,0=29; 1-5,1=29/25/1/90/29; 1-4,2=29/25/16/29; 3,3=29; "
         "0-3,4=16; 5,0=.; 5,2=.; 4-5,3-4=."},
    {9, "1-6,0=29; 1-6,2=29; 7,1=29; 1-6,1=85/90/26/90/89/90; 0,0-2=1/1/16; 7,0=.; 7,2=."},
    {10, "mirror 0-4; 1-3,0=29/1/29; 0-4,1=29/88/26/88/29; 0-4,2=29/89/29/89/29; "
         "0-4,3=29/16/16/16/29; 1-3,4=29/16/29; 2,5=1; 8,0=107; 5-7,0-5=."},
    {11, "mirror 0-8 except 8,0; 4,0-1=1; 0-8,1=29/89/87/26/1/26/87/89/29; 4,2-4=26/90/29; "
         "8,0=107; 0,0=."},
    {12, "1-2,1=90/89; 1-2,0=28; 0,1=28; 3,1=28; 0-3,2=1; 8,0=107; 4-7,0-2=."},
    {13, "0,0=16; 4,0=16; 0,4=16; 4,4=16; 2,2=90; 1-3,0=25; 1-3,4=25; 0-4,1=25; 0-4,3=25; "
         "0-1,2=25; 3-4,2=25; 8,0=107; 5-7,0-4=."},
    {14, "0,0-4=29; 4,0-4=29; 1,0-3=26; 3,0-3=26; 2,0-3=1/26/36/26; 0-4,4=29/89/90/89/29; "
         "1-3,5=29; 0,5=.; 4,5=."},
    {15, "full; 0,1=29; 2,1=29; 4,1=29; 2,2-3=90"},
    {16, "full; mirror 0-4; flip 0-4; 2,0-4=29; 0-4,2=29; 1-3,1=29; 1-3,3=29; 0-1,0=16; "
         "3-4,0=16; 0,1=16; 4,1=16"},
    {17, "full; 0-5,0=29; 0-5,4=29; 0,1-2=29; 5,1-3=29; 0,3=1; 1,1-3=1; 2-4,1=25/25/89; "
         "2-4,2=26; 2-4,3=88"},
    {18, "0,0-5=29; 4,0-5=29; 1,0-5=25; 3,0-5=25; 2,0-5=85/85/25/85/85/25; 1-3,6=29/89/29; "
         "0,6=.; 4,6=."},
    {19, "2-4,3-5=88; 1,2-5=1; 0,1-5=29; 5,3-5=29; 0-5,2=29/1/25/29/29/1; "
         "0-5,1=29/29/29/1/1/1; 0-3,0=1; 0-5,6=1; 4-5,0=."},
    {20, "0-8,0=1; 9-12,0=.; 0-9,1=1/86/1/1/86/1/1/86/1/1; 10-12,1=.; "
         "0-10,2=1/1/86/1/1/86/1/1/86/1/1; 11-12,2=.; 0,3=.; "
         "1-11,3=1/1/86/1/1/86/1/1/86/1/1; 12,3=.; 0-1,4=.; "
         "2-12,4=1/1/86/1/1/86/1/1/86/1/1; 0-2,5=.; 3-12,5=1/1/86/1/1/86/1/1/86/1; 0-3,6=.; "
         "4-12,6=1"},
    {21, "full; 0-5,0=1; 0-5,7=1; 2,2=86; 3,3=86; 2,5=86; 4,5=86; 1,6=86; 2,1=1; 2,3=1; "
         "4,3=1; 4,4=1; 1,5=1; 3,5=1"},
    {22, "0,0=1; 1,1=26; 2,2=26; 3,3=26; 4,4=26; 5,5=26; 6,6=26; 7,7=1; 0-2,0=1; 3-7,0=.; "
         "0-3,1=1/26/1/1; 4-7,1=.; 5-7,2=.; 0,3=.; 6-7,3=.; 0-1,4=.; 7,4=.; 0-2,5=.; "
         "0-3,6=.; 0-4,7=.; 5-7,7=1"},
    {23, "full; 1,0-6=1; 2,3-6=1; 2,2=25; 3,2=1; 4,2-6=89"},
    {24, "6,1=26; 5,2=26; 4,3=26; 3,4=26; 2,5=26; 1,6=26; 7,0=1; 0,7=1; 5-7,0=1; 0-4,0=.; "
         "0-3,1=.; 0-2,2=.; 7,3=.; 0-1,3=.; 0,4=.; 6-7,4=.; 5-7,5=.; 4-7,6=.; 3-7,7=."},
    {25, "full; 2,1=26; 4,1=26; 1,2=26; 3,2=26; 5,2=26"},
    {26, "full; 0-4,0=1; 0-4,4=1; 0,1-3=1; 4,1-3=1; 1-3,1=27; 1-3,3=27; 1,2=27; 3,2=27; "
         "2,2=26"},
    {27, "full; 1,1=26; 2,2=26; 3,3=26; 4,1=26; 5,2=26; 6,3=26; 1,4=26; 2,5=26; 3,6=26; "
         "4,4=26; 5,5=26; 6,6=26"},
    {28, "0,0=.; 4,0=.; 0,4=.; 4,4=.; 2,1-3=26; 1,2=26; 3,2=26"},
    {29, "0-8,0=1; 0,0-8=1; 8,0-8=1; 0-5,8=1; 7-8,8=1; 2,3-6=25; 4,2-5=25; 6,3-6=25; "
         "2,2=40; 6,2=40; 4,6=40; 2,1=1; 5,2=1; 3,6=1; 6,7-9=89; 5,9=1; 7,9=1; 5-7,10=1; "
         "0-4,9-10=.; 8,9-10=."},
    {30, "mirror 0-14; 7,7=90; 7,3=88; 4,5=88; 10,5=88; 3,7=88; 11,7=88; 4,9=36; 10,9=36; "
         "0-4,0=.; 10-14,0=."},
    {31, "0,0-8=1; 0-7,8=1; 0-4,0=1; 4,1=1; 5,2-3=1; 6,4-5=1; 7,6-7=1; 2-3,2=88/28; "
         "2-4,4=88/88/25; 2-5,6=89/89/89/26; 5-7,0-1=.; 6-7,2-3=.; 7,4-5=."},
    {32, "mirror 0-8; 3,1-3=25; 5,1-3=25; 4,1-3=1; 2,2=29; 1,3=29; 2,3=89; "
         "2-6,4=25/16/16/16/25; 3-5,5=25; 0-1,0=.; 0,1=.; 0,5=.; 0-1,6=."},
    {33, "full; 0-14,0=1; 0-14,6=1; 0,0-6=1; 14,0-6=1; 2-4,1=25/38/25; 2-4,2=25; "
         "3,3-5=85/90/1; 10-12,1=26/1/26; 10-12,2=26; 11,3-5=85/87/1; 7-8,2=1; "
         "8,3-5=90/90/1; 6,2-4=25; 6,5=1"},
    {34, "0,0=.; 11,0=.; 0,8=.; 11,8=.; 1-10,0=1; 1-10,8=1; 0,1-7=1; 11,1-7=1; "
         "1-10,1-2=28@odd; 1-10,1-2=1@even; 1-10,7=28@odd; 1-10,7=1@even; 6,3=87; 8,6=87; "
         "4,3=1; 3,4=1; 3,6=1"},
    {35, "mirror 0-8; 3,1=25; 4,1=1; 5,1=25; 3,3=89; 5,3=89; 3-5,6=88; 1,4=25; 7,4=25; "
         "1,6=25; 7,6=25; 1,8=25; 7,8=25; 2,9=25; 6,9=25; 0-1,0=.; 7-8,0=.; 0,10=.; 8,10=."},
    {36, "3-5,1=26; 3,2-3=26; 5,2-3=26; 4,2-3=90; 3-5,4=26; 3-5,8-9=26; 3,10-11=26; "
         "5,10-11=26; 4,10-11=1; 7,1-7=26; 6,1-5=1; 6,7=1; 1-5,5=26; 1-5,7=26; 1-8,6=26; "
         "4,12=1; 0,0=.; 9,0=."},
    {37, "full; mirror 0-12; shift 1-5 6; 0-12,0=1; 0-12,8=1; 2-4,1=25; 2,2=25; 3,2=89; "
         "4,2=25; 2-4,3=25; 1-5,4=25; 2-4,5=25; 2,6-7=25; 4,6-7=25; 3,6-7=1"},
    {38, "1-2,1=100; 1-2,2=102; 3,2=106; 1,3=101; 2-3,3=102; 3,4=104; 4,0=.; 0-1,5=."},
    {39, "mirror 0-16 except 3,7; 3,3=86; 2-4,3=86; 3,2=86; 3,4=86; 13,2-4=86; 12,3=86; "
         "14,3=86; 8,4-8=86; 6-10,6=86; 7-9,5=86; 7-9,7=86; 3,1=28; 3,5=28; 1,3=28; 5,3=28; "
         "3,7=1; 13,7=.; 0-2,0=.; 14-16,0=.; 0-4,10=.; 12-16,10=."},
    {40, "8,3=88; 8,12=88; 10,12=88; 9,13=88; 10,13=89; 9,16=100"},
    {41, "2,2=80; 3-6,3=80; 8,4=80; 6,5=88; 5,8=88"},
    {42, "7-9,5=25; 8-9,6=89; 8,7=88; 7,8=88; 12,6=89; 12,8=89"},
    {43, "mirror 0-17 except 4,4; 1,0=107; 16,0=107; 8-9,0=100; 4,4=102; 13,4=."},
    {44, "mirror 0-10; 4-6,3-4=84; 2-8,5=1; 4,6-7=1; 6,6-7=1; 1,6=16; 5,6-9=16"},
    {45, "mirror 0-22; 11,0=25; "
         "0-22,11=25/25/25/25/25/86/25/25/25/25/25/86/25/25/25/25/25/86/25/25/25/25/25"},
    {46, "mirror 0-6 except 4,1; 4,1=27; 2,1=1; 3,2=26; 3,3-5=26/85/90; 2-4,0=1; "
         "1-5,3=1/29/26/29/1; 0-6,8=1"},
    {47, "full; 2,1=85; 0-4,4=39/29/26/29/39; 1,5-6=29; 3,5-6=29; 2,5-6=90/86"},
};
// clang-format on
static_assert(std::size(kLayoutNotes) == kMemberCount, "one row of notes per member");

// Built once, on the first call, and shared by every test and by the checkMember lambda in
// PreDeltaFamily; the empty last field means no member is declared to write outside its box, which
// NamesBoxesAndRows also asserts.
const deep::Family& Family()
{
    static const deep::Family family = {"pre_delta",  "PreDeltaFeature", kPreDeltaTemplates,
                                        kMemberCount, kLayoutNotes,      {}};
    return family;
}

// The family's files are read once, on first use, from the description Family() gives; every later
// caller, including the drawnNames and checkMember lambdas, gets the same object back.
const deep::FamilyFiles& Files()
{
    static const deep::FamilyFiles files = deep::ReadFamilyFiles(Family());
    return files;
}

TEST(PreDeltaTemplates, CatalogueRowsAreWholeAndInClassOrder)
{
    deep::ExpectCatalogueWhole(Family(), Files());
}

// Two cells of different tiles traded keep the census; the layout must notice.
TEST(PreDeltaTemplates, ATradeOfTwoCellsIsCaughtByTheLayout)
{
    // Each entry names a member and two cells (x, y) whose tiles are swapped. Member 22's notes
    // put 26 at (1, 1) and 1 at (0, 0), so the swap leaves one 1 and one 26 in the census while
    // the diagonal run "1,1=26" no longer holds. Swapping two equal tiles would change nothing, so
    // each pair must hold different tiles.
    const deep::Trade trades[] = {
        {0, {5, 0}, {4, 0}},   // the shaft of 1 moves off the middle
        {5, {1, 2}, {3, 2}},   // 25 and 28 swap paths
        {22, {1, 1}, {0, 0}},  // the 26 leaves the diagonal
        {34, {6, 3}, {5, 3}},  // the pocket of 87 loses its first cell
        {37, {3, 2}, {3, 3}},  // the 89 of the left figure drops a row
        {45, {11, 5}, {10, 5}},
    };
    deep::ExpectTradesCaught(Family(), Files(), trades);
}

TEST(PreDeltaTemplates, FiveMembersHoldABrokenBeacon)
{
    // Five members hold a broken beacon: 10 to 13 in the top-right cell of a
    // box nine columns wide, and 43.
    std::vector<uint32_t> beacons;
    for (uint32_t number = 0; number < kMemberCount; ++number)
    {
        // Any cell of 107 anywhere in the box counts, so a new member holding one, or one of these
        // five losing its 107, changes the list.
        if (deep::CountOf(Grid(number), 107) > 0)
        {
            beacons.push_back(number);
        }
    }
    // Numbers are pushed in ascending order, so this comparison also fixes the order of the
    // expected list.
    EXPECT_EQ(beacons, (std::vector<uint32_t>{10, 11, 12, 13, 43}));
    for (uint32_t number = 10; number <= 13; ++number)
    {
        // A width of 9 makes column 8 the rightmost, so (8, 0) is the top-right cell named by the
        // "8,0=107" note of each of these four.
        EXPECT_EQ(Grid(number).width(), 9u);
        EXPECT_EQ(Grid(number).at(8, 0), 107) << number;
    }
}

TEST(PreDeltaTemplates, NamesBoxesAndRows)
{
    for (uint32_t number = 0; number < kMemberCount; ++number)
    {
        const MemberGrid grid = Grid(number);
        // Bounds for the whole family: 5 to 23 columns (23 is member 45, mirrored over 0-22) and 3
        // to 19 rows (19 is member 40, the tallest in TheStatedExtremes).
        EXPECT_GE(grid.width(), 5u);
        EXPECT_LE(grid.width(), 23u);
        EXPECT_GE(grid.height(), 3u);
        EXPECT_LE(grid.height(), 19u);
        // No member writes beside its box, matching the empty outside-cell list given to Family().
        EXPECT_TRUE(grid.cellsOutside().empty()) << grid.className();
        // Only member 3 has a row without a cell (row 3), so it asks the zone
        // of four rows only.
        EXPECT_EQ(deep::EmptyRows(grid), number == 3 ? std::vector<int>{3} : std::vector<int>{})
            << grid.className();
    }
    // Member 3's note "0-6,3=." leaves all seven columns of row 3 untouched, which is why it is
    // the one member with an empty row.
    EXPECT_EQ(Grid(3).width(), 7u);
    EXPECT_EQ(Grid(3).height(), 5u);
}

TEST(PreDeltaTemplates, TheStatedExtremes)
{
    // Indexed by member number, so grids[12] is member 12.
    std::vector<MemberGrid> grids;
    for (uint32_t number = 0; number < kMemberCount; ++number)
    {
        grids.push_back(Grid(number));
    }
    // Counts only written cells inside the box; untouched cells are left out, so this is not the
    // box area.
    const auto cells = [](const MemberGrid& grid) { return grid.cellsInside().size(); };
    // Member 12 writes the fewest cells of the family, 11.
    for (uint32_t number = 0; number < kMemberCount; ++number)
    {
        if (number != 12)
        {
            // Strict comparison: a member tying member 12's 11 cells fails, so 12 stays the single
            // smallest.
            EXPECT_GT(cells(grids[number]), cells(grids[12])) << number;
        }
    }
    EXPECT_EQ(cells(grids[12]), 11u);
    // Member 30 is the largest of members 0 to 30 (177 cells); member 38 has the
    // smallest box of members 31 to 47; member 40 is the tallest member (19 rows).
    for (uint32_t number = 0; number <= 30; ++number)
    {
        if (number != 30)
        {
            // Only members 0 to 30 are compared; a member from 31 to 47 may write more than 177
            // cells without failing.
            EXPECT_LT(cells(grids[number]), cells(grids[30])) << number;
        }
    }
    EXPECT_EQ(cells(grids[30]), 177u);
    for (uint32_t number = 31; number < kMemberCount; ++number)
    {
        if (number != 38)
        {
            // Box area, not cells: member 38's box is 5 x 6 = 30, as its placement "5,700 x 5,6"
            // shows, and every other member from 31 to 47 must exceed that; 38's own area is not
            // asserted here.
            EXPECT_GT(grids[number].width() * grids[number].height(), 5u * 6u) << number;
        }
        // Every member from 31 to 47 must write at least one cell inside its box.
        EXPECT_GT(grids[number].cellsInside().size(), 0u);
    }
    for (uint32_t number = 0; number < kMemberCount; ++number)
    {
        if (number != 40)
        {
            // Strictly below 19, so a second member reaching 19 rows fails and member 40 stays the
            // single tallest.
            EXPECT_LT(grids[number].height(), 19u) << number;
        }
    }
    EXPECT_EQ(grids[40].height(), 19u);
    EXPECT_EQ(cells(grids[40]), 135u);
}

// Both boxes are 8 columns wide, so reflection maps x to 7 - x: member 22's 26 at (1, 1) lands at
// (6, 1) and its 1 at (7, 7) at (0, 7), where member 24's notes put them. The pre-omega file
// asserts the same pair with CheckEqualButForTile, so changing a shared cell of either member
// fails both files.
TEST(PreDeltaTemplates, MembersStatedAsMirrorsOrCopiesOfOthers)
{
    // 24 is 22 reflected left to right.
    EXPECT_TRUE(CheckMirrorOf(Grid(22), Grid(24)));
    // Pre-omega member 6 repeats member 8 with 91 in place of 90.
    EXPECT_TRUE(
        CheckEqualButForTile(Grid(8), MemberGrid::FromTemplate(kPreOmegaTemplates[6]), 90, 91));
}

TEST(PreDeltaTemplates, AMalformedLayoutNoteFailsTheMember)
{
    // Each note breaks one rule of the notation: a coordinate that is not a number, a range
    // running backwards, two values for a four-cell run, a symmetry with no range, an "except"
    // with nothing after it, a shift without its amount (compare member 37's "shift 1-5 6"), a
    // parity other than odd or even, and a cell with no tile.
    for (const char* note : {"3,x=1", "1-0,2=16", "0-3,1=1/2", "mirror", "mirror 0-4 except",
                             "shift 0-2", "2,2=29@third", "4,4"})
    {
        // A note that cannot be read must fail the member rather than be skipped, or a malformed
        // row in kLayoutNotes would check nothing.
        EXPECT_FALSE(CheckFacts(Grid(0), deep::LayoutNotes(note))) << note;
    }
    // Member 0 is mirrored over columns 0-10, so its box ends at column 10 and column 11 lies
    // outside it.
    EXPECT_FALSE(CheckFacts(Grid(0), deep::LayoutNotes("11,0=29"))) << "a cell past the box";
    // Empty clauses and stray spaces between semicolons are tolerated; the check then holds
    // because member 0's corner (0, 0) holds 29.
    EXPECT_TRUE(CheckFacts(Grid(0), deep::LayoutNotes(" ; 0,0=29 ;")));
}

// The members as the world generator stamps them.

TEST(PreDeltaTemplates, PlacementInsideALargerArea)
{
    struct Case
    {
        uint32_t number;
        // Read as {left, right, top, bottom} with right and bottom exclusive: member 12's
        // 9-column, 3-row box starting at column 10, row 700 is {10, 19, 700, 703}.
        MapRect area;
        // Fraction of the horizontal slack the box moves across; the vertical fraction is passed
        // as 0 for every case, so each box sits at the top of its area.
        double fx;
        MapRect placed;
        CellAt cell;  // a cell of the member in world coordinates
    };
    // Worked through: member 12 is 9 wide and the area spans 19 columns, a slack of 10; fx 0.5
    // moves it 5, to column 6, so its 90 at (1, 1) lands at (7, 701). Member 45 is 23 x 12 in an
    // area 34 columns wide, a slack of 11; 0.25 x 11 = 2.75 moves it 2, to column 4, and its
    // bottom-right 25 at (22, 11) lands at (26, 811).
    const Case cases[] = {
        // fx of 0.99 over a slack of 10 columns moves the box 9, so its right
        // edge stays a column short of the area's; fy of 0 keeps it at the top.
        {12, {1, 20, 700, 703}, 0.99, {10, 19, 700, 703}, {18, 700, 107}},
        {12, {1, 20, 700, 720}, 0.5, {6, 15, 700, 703}, {7, 701, 90}},
        // "  PreDeltaFeature38: 5,700 x 5,6", its 106 in column 8, row 702.
        {38, {5, 30, 700, 760}, 0.0, {5, 10, 700, 706}, {8, 702, 106}},
        // The apex of 45 over x offset 11, its base across the bottom row.
        {45, {2, 36, 800, 812}, 0.25, {4, 27, 800, 812}, {15, 800, 25}},
        {45, {2, 36, 800, 812}, 0.25, {4, 27, 800, 812}, {26, 811, 25}},
    };
    for (const Case& c : cases)
    {
        // The feature and template of the same number are passed together; the check covers both
        // the box the feature is placed in and the one listed world cell.
        EXPECT_TRUE(deep::CheckPlacedIn(*kPreDeltaFeatures[c.number], kPreDeltaTemplates[c.number],
                                        c.area, c.fx, 0.0, c.placed, c.cell));
    }
}

}  // namespace

// Descriptor handed to the shared suite in template_family_test.cpp; built once on first call and
// returned by reference. The names in drawnInFull are the class-name stem given to Family()
// followed by the member number.
const TemplateFamily& PreDeltaFamily()
{
    static const TemplateFamily family = {
        .name = "PreDelta",
        .members = kPreDeltaTemplates,
        .memberCount = kMemberCount,
        .features = kPreDeltaFeatures.data(),
        .checkMember = [](uint32_t number, const MemberGrid& grid)
        { return deep::CheckFamilyMember(Family(), Files(), number, grid); },
        .drawnInFull = {"PreDeltaFeature6", "PreDeltaFeature12", "PreDeltaFeature30",
                        "PreDeltaFeature38", "PreDeltaFeature43", "PreDeltaFeature45"},
        .drawnNames = [] { return DrawnNames(Files().drawn); },
        .mutationTile = 2,
        .everyMemberPinned = true,
        .pinnedMembers = {},
        .countsPinned = true,
        .tileMembers = &TileMembers::preDelta,
        .ownNames = {0, 1, 2, 3, 4, 5, 6, 7, 8},
        .boxExtremes = {9, 40},
        .band = {"generating pre-delta exclusive features\n", 660, 892, 2},
        .stackedWorlds = 100,
    };
    return family;
}
}  // namespace world::test
