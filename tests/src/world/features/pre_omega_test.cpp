// The pre-omega templates: the layout notes of each member and the cells it
// writes beside its box, the family as the shared suite
// (template_family_test.cpp) checks it against its catalogue rows (box, name,
// cells written, census of tiles) and drawings, and what the catalogue states of
// this family alone and of its two halves, members 0 to 39 and 40 to 66.
#include "deep_template_checks.h"
#include "template_family.h"
#include "template_stamping.h"
#include "template_validator.h"

#include "src/world/world_fixed_templates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace world::test
{
namespace
{
using deep::CatalogueEntry;

// The static_assert on kLayoutNotes and every loop in this file hang on this count, so a new
// template needs a row of notes before it compiles.
constexpr uint32_t kMemberCount = kPreOmegaTemplateCount;

// New grid per call, so the edits in ACellBesideTheBoxIsCaught change a copy and never the
// template.
MemberGrid Grid(uint32_t number)
{
    return MemberGrid::FromTemplate(kPreOmegaTemplates[number]);
}

// Member 63 keeps its 18 x 12 box and also writes tile 1 in the column just
// right of it, rows 0 to 8.
std::vector<CellAt> OutsideCells(uint32_t number)
{
    // Any other number gets an empty list, and only member 63 is passed to Family(). Coordinates
    // are relative to the box: x 18 is one past its last column 17, for rows 0 to 8, nine cells of
    // tile 1.
    std::vector<CellAt> cells;
    if (number == 63)
    {
        for (int y = 0; y <= 8; ++y)
        {
            cells.push_back({18, y, 1});
        }
    }
    return cells;
}

// What the layout words of each member say, in the notation of LayoutNotes:
// its named cells and runs, untouched cells, symmetries and repeats.
// clang-format off
constexpr deep::MemberNotes kLayoutNotes[] = {
    {0, "2,0-9=29/29/26/1/88/29/29/16/91/1; 0-1,2=1; 3-4,2=1; 0-1,6-9=1; 3-4,6-9=1; "
         "1,3=26; 3,3=26; 5,3=88; 0-1,5=16"},
    {1, "full; 1,0=16; 1,0-4=16; 1-5,4=16; 5,1-4=16; 3-5,1=16; 3,2=91"},
    {2, "full; 0,0-10=29; 6,0-10=29; 1-5,10=29/29/25/29/29; 3,1=36; 1,3=36; 5,4=36; "
         "4,8=36; 5,1=16; 1,4=16; 3,4=16; 1-5,9=86/90/91/90/86"},
    {3, "0-5,0=29; 0-5,11=29; 0,0-11=29; 5,0-2=29; 5,3=25; 5,4=29; 5,5=91; 5,6-11=29; "
         "2-4,2=29; 2-4,4=29; 2,5-7=29; 4,6-7=29; 4,1=40; 6,3=16; 3,5-7=25; 6-7,0-2=1; "
         "7,3=1; 6-7,4-8=1; 6-7,9-11=."},
    {4, "full; 0,0-3=29; 6,0-3=29; 0-6,3=29; 1-5,0-2=90@odd; 1-5,0-2=26@even"},
    {5, "0,0=.; 4-5,0=.; 5,1=.; 5,3=.; 1-3,0=29; 0,1=29; 4,1=29; 5,2=29; 0-4,3=29; "
         "1-3,1=25/1/90; 2-4,2=26/26/91; 0-1,2=1"},
    {6, "0,0-3=1; 1-2,3=1; 1-4,0=29; 1,1=29; 5,1=29; 1,2=29; 4,2=29; 3,3=29; 2,1-2=25; "
         "3,1=1; 3,2=16; 4,1=91; 0-3,4=16; 5,0=.; 5,2=.; 4-5,3-4=."},
    {7, "1-4,1=29; 0,2-3=29; 1-5,4=29; 1,2=91; 1,3=16; 2-3,2-3=26; 4-5,0=1; 5,1=1; "
         "4-5,2-3=1; 0,1=1; 0,4=1; 0-3,0=."},
    {8, "full; mirror 0-4; flip 0-4; 2,2=90; 2,1=27; 2,3=27; 1,2=27; 3,2=27; 2,0=28; "
         "2,4=28; 0,2=28; 4,2=28; 0,0=16; 4,0=16; 0,4=16; 4,4=16"},
    {9, "1-4,1=26; 1-5,0=29; 1-4,2=29; 0,0-1=1; 5,1-2=1; 0,2=16; 6,1-2=29; 4-6,3-4=90; "
         "3,3-4=29; 7,3-4=29; 4-6,5=29/16/29"},
    {10, "0,0=.; 6,0=.; 0,6=.; 6,6=.; 3,2-3=89/90; 2,2-3=27; 4,2-3=27; 3,4=27"},
    {11, "0,0=.; 4,0=.; 0,4=.; 4,4=.; 2,2=28"},
    {12, "1,1=26; 6,1=26; 2,2=26; 5,2=26; 3-4,3=26; 2-5,1=25; 3-4,2=89/91; 0,3=.; 7,3=.; "
         "0,4=.; 7,4=."},
    {13, "full; 2-12,1=80/81/82/83/84/86/87/88/89/90/91; 2-13,0=29; 2-11,2=29; 13,2=29; "
         "13,1=29; 12,2=25; 1,0-2=26; 0,0-2=1/1/16"},
    {14, "2-4,0=29; 2-4,1=1/26/91; 3,2=28; 1,1=29; 5,1=29; 4,2=29; 1-3,3=29; 1,0=1; 5,0=1; "
         "0,1-2=1; 1-2,2=1; 0,3=16; 0,0=.; 5,2=.; 4-5,3=."},
    {15, "mirror 0-6; 3,0-2=1; 2,0=1; 4,0=1; 3,3=16; 2,1=25; 4,1=25; 1,1=90; 5,1=90; "
         "2,2=90; 4,2=90"},
    {16, "full; 0,0=16; 4,0=16; 0,4=16; 4,4=16; 1-3,0=25; 1-3,4=25; 0,1-3=25; 4,1-3=25; "
         "1-3,1=100; 1-3,3=100; 1,2=100; 3,2=100; 2,2=90"},
    {17, "full; 1,2-7=1; 3,2-7=1; 5,2-7=1; 0,2-7=29; 2,3-7=29; 4,3-7=29; 6,2-7=29; "
         "0-6,2=29/1/1/1/1/1/29; 0-6,1=16/29/29/1/29/29/16; 0-6,0=29/1/1/1/1/1/29; 1,8=28; "
         "3,8=29; 5,8=91; 0-6,9=1"},
    {18, "1-3,2=25; 1-3,3=38; 1-3,4=25; 1-3,5=38; 1-3,6=25; 0,2-5=29; 4,2-5=29; 2,1=38; "
         "1,1=29; 3,1=29; 2,0=1"},
    {19, "0-1,2-3=1; 2-3,1-4=1; 5,1=1; 7,1=1; 4,1-4=25; 6,1-4=25; 5,2-4=25; 5,5=25; 7,5=25; "
         "7,2-4=90; 3-4,5=40; 6,5=40"},
    {20, "1-5,1=25; 1-5,5=25; 1,2=25; 1,4=25; 5,2-4=25; 2-4,2=26; 2-4,4=26; 4,3=26; 2,3=85; "
         "3,3=83; 0,2-4=1; 1,3=1; 6,3=1; 7,3=91"},
    {21, "full; 0-6,0=29; 0-6,1=29/90/1/1/1/90/29; 0-6,2=29/29/29/26/29/29/29; 0-6,3=1; "
         "0-6,5=1; 0-6,4=1/1/1/29/1/1/1"},
    {22, "full; 0-4,0=29; 4,1-4=29; 2,2-4=29; 0,1=29; 3,4=29; 1,1=26; 1,3=16; 3,2=1; "
         "3,3=91; 2-3,1=1"},
    {23, "1,1-6=29; 3-5,1-2=29; 4,4-8=29; 6,2-8=29; 3,4=29; 2,7=29; 3,8=29; 3,3=25; "
         "5,5-8=90; 7,0=.; 0,8-9=.; 1,9=."},
    {24, "mirror 0-8; 4,4=90; 4,6=25; 3,6=1; 5,6=1; 4,7=1"},
    {25, "mirror 0-10; 3,3=28; 7,3=28; 3-7,5=88; 2,5=28; 8,5=28; 3-7,6=28; 4-6,0=."},
    {26, "1-9,5=29; 5,1-9=29; 4,2=29; 6,2=29; 2,4=29; 8,4=29; 2,6=29; 8,6=29; 4,8=29; "
         "6,8=29; 3,3=26; 7,3=26; 4,4=90; 6,4=90; 4,7=90; 4,6=25; 6,6=25; 6,7=91; 0-3,0=.; "
         "7-10,0=.; 0,1-3=.; 10,1-3=.; 0-3,10=.; 7-10,10=."},
    {27, "full; 0-8,5-7=1; 1-7,1=29; 1,1-4=29; 7,1-4=29; 1-3,4=29; 5-7,4=29; 2,3=90; "
         "6,3=90; 4,2-4=90"},
    {28, "full; 0-8,0=1; 0-8,4=1; 1-7,1=29/29/29/1/29/29/29; 1-7,3=29; "
         "1-7,2=29/90/90/26/90/90/29"},
    {29, "full; 2-6,1=29; 6,2-4=29; 2-6,5=29; 2-3,2-4=26; 4-5,2=1; 4,3=1; 5,3=90; 4,4=90; "
         "5,4=91; 1,4=16"},
    {30, "2-6,3=28; 3-5,4=28; 4,5=28; 4,6=90; 4,7=25; 0-8,1-2=1; 0,0=.; 8,0=.; 3-5,8=1"},
    {31, "mirror 0-9; 3-6,1-3=1; 4-5,4-5=1; 4-5,6=16; 3,4-6=25; 6,4-6=25; 2,2-4=25/25/90; "
         "7,2-4=25/25/90; 0-1,7=.; 8-9,7=."},
    {32, "full; 0-8,0-1=29@even; 0-8,0-1=1@odd; 2,2=1; 4,2=1; 6,2=1; 2,4=1; 6,4=1; 2,6=1; "
         "5,4=90; 7,4=90; 6,5=90"},
    {33, "4,4=91; 4,5=85"},
    {34, "full; 0-6,0=1; 0-6,6=1; 0,1-5=1; 6,1-5=1; 1-5,1=27/27/1/27/27; "
         "1-5,5=27/27/91/27/27; 1,2-4=27; 5,2-4=27; 2-4,2=26/25/26; 2-4,4=26; 2,3=26; "
         "4,3=26; 3,3=1"},
    {35, "0,11=.; 6,11=.; 0,12=.; 6,12=.; 3,1-3=1; 3,6-7=1; 3,10=90"},
    {36, "mirror 0-10; 0-3,1=29; 7-10,1=29; 2-3,2=87; 7-8,2=87; 0,2-4=16; 10,2-4=16; "
         "5,1-3=1; 1-9,4=25; 3,5=88; 5,5=88; 7,5=88; 2,6=88; 8,6=88; 4,7=88; 6,7=88; "
         "1-9,8=25; 0-10,9=1; 0,0=.; 5,0=.; 10,0=."},
    {37, "1-7,0=26; 0-8,1=1; 1-7,2=29/26/29/26/29/26/29; 1-7,3=29/90/29/35/29/90/29; "
         "1-7,4=29; 0-8,5=1; 3,6=36; 5,6=36; 0,6-8=.; 8,6-8=."},
    {38, "full; 0-8,0=1; 0-8,8=1; 0,1-7=1; 8,1-7=1; 1-7,1=29/29/29/26/29/29/29; "
         "1-7,7=29/29/29/91/29/29/29; 1,2-6=29; 7,2-6=29; 2-6,2=25/25/1/25/25; 2-6,6=25; "
         "2,3-5=25; 6,3-5=25; 3,3-5=26; 5,3-5=26; 4,5=26; 4,2-4=1"},
    {39, "full; 0-8,0=1; 0-8,6=1; 1,2=1; 2-5,2=25; 6,2-4=1; 2-5,4=90; 2-5,5=16; 1-5,3=29; "
         "1-7,1=29"},
    {40, "0,0=.; 6,0=.; 0,7=.; 6,7=.; 1-6,0=1/1/1/1/1/.; 1,2=25; 2,2=25; 4,2=25; 5,2=25; "
         "2,3=28; 4,3=28"},
    {41, "5-7,6=85; 5-7,7=90; 5-7,8=25/16/25"},
    {42, "mirror 0-8; 3,3=90; 5,3=90; 4,4=90; 3,5=90; 5,5=90; 4,3=85; 3,4=85; 5,4=85; "
         "4,5=85; 2,4-5=25; 6,4-5=25; 3,6=25; 5,6=25"},
    {43, "0,0=.; 28,0=.; 0,3=.; 28,3=.; 1-27,0=1; 1-27,3=1"},
    {44, "0,0=1; 0,15=1; 7,7-8=1; 4,11=85; 3,12=90; 3,13=85; 2,14=90"},
    {45, "0,0=.; 7,0=.; 0,11=.; 7,11=.; 2,2-8=25/85/25/90/26/90/25; "
         "5,2-8=25/85/25/90/26/91/25; 3-4,3=16; 3-4,5=16; 3-4,7=16; 3-4,9=16"},
    {46, "5,4=91; 5,3=26; 4,4=26; 6,4=26; 5,5=26"},
    {47, "0,0=1; 22,0=1; 9-13,7=88/90/85/90/88; 11,0-5=."},
    {48, ""},
    {49, "7-8,7-8=28; 7-8,6=16; 7-8,9=16; 6,7-8=16; 9,7-8=16"},
    {50, "4,1=88"},
    {51, "full; 0,0-15=1; 2,0-15=1; 1,0=1; 1,15=1; 1,1-13=25; 1,14=91"},
    {52, "8,0=1; 0,8=1; 0,0=.; 8,8=."},
    {53, "full; 1,8=91; 13,10=27; 2,11=27; 0-14,0=1; 0-14,12=1; 0,0-12=1; 14,0-12=1"},
    {54, "0,0=.; 6,0=.; 0,7=.; 6,7=.; 3,3=91"},
    {55, ""},
    {56, "full; 4-5,2=91; 2-3,2=1; 2,3=26; 3,4-5=25"},
    {57, "4,1=29; 2,4=91; 3,9=29; 2-5,0=1; 0-1,0=.; 6-7,0=.; 0-1,10=.; 6-7,10=."},
    {58, "5,0-2=83; 7,0-2=83; 9,0-2=83; 6,2=83; 8,2=83; 4,9=90; 10,9=90"},
    {59, "3-5,1=29; 2-6,3=29; 1-7,4=29/90/28/28/28/90/29; 1-7,5-6=28; 0-8,7=1; "
         "0-8,8=29/1/29/1/29/1/29/1/29"},
    {60, "full"},
    {61, "4,4=91; 14,4=89; 0,4=26; 18,4=26; 9,3=85; 9,4=90; 8-10,8=29/26/29; "
         "8-10,9=36/35/36"},
    {62, "5,6=85; 6,6=91; 0-3,5-8=.; 8-11,5-8=."},
    {63, "10,3=91; 3,6=105; 3,7=106; 0-2,10=.; 0-3,11=.; 2-9,1=80"},
    {64, "10,11=1"},
    {65, "1,0=100; 14,10=100; 5,5=104; 0,9-10=.; 0-1,11=."},
    {66, "6,10=28; 5,1=29; 7,1=29; 5,3=29; 7,3=29; 6,1=26; 5-7,2=26; 6,3=26; 0,0-3=28; "
         "12,0-3=28"},
};
// clang-format on
static_assert(std::size(kLayoutNotes) == kMemberCount, "one row of notes per member");

const deep::Family& Family()
{
    // The last field pairs member 63 with its nine cells beside the box; every other member is
    // expected to write only inside its box, which NamesBoxesAndRows asserts.
    static const deep::Family family = {"pre_omega",  "PreOmegaFeature", kPreOmegaTemplates,
                                        kMemberCount, kLayoutNotes,      {{63, OutsideCells(63)}}};
    return family;
}

const deep::FamilyFiles& Files()
{
    // Read once on first use and shared by every test, by CheckMember and by the drawnNames
    // lambda.
    static const deep::FamilyFiles files = deep::ReadFamilyFiles(Family());
    return files;
}

::testing::AssertionResult CheckMember(uint32_t number, const MemberGrid& grid)
{
    // A named function so PreOmegaFamily can pass it as checkMember directly;
    // ACellBesideTheBoxIsCaught also calls it on edited grids.
    return deep::CheckFamilyMember(Family(), Files(), number, grid);
}

// The members first to last, the two halves of the catalogue.
struct Half
{
    // Both bounds are inclusive; the loops run from first to last with number <= last.
    uint32_t first;
    uint32_t last;
    uint32_t minWidth, maxWidth, minHeight, maxHeight;
    // Sum of the members' written cells inside their boxes, asserted both against the catalogue's
    // cellCount column and against the grids themselves.
    uint32_t cellsWritten;
    std::set<int> tiles;
    // Tile 91: member -> its cells of 91.
    std::map<uint32_t, int> unobtainium;
    // The members that write every cell of their box.
    std::vector<uint32_t> fullBoxes;
};

// Each row restates one half: width and height as minimum then maximum, the total of written
// cells, the set of tiles used, the members holding tile 91 with their count (member 56 writes
// two, "4-5,2=91"), and the members whose notes begin "full", in ascending order because the test
// pushes them that way.
const Half kHalves[] = {
    {0,
     39,
     5,
     14,
     3,
     13,
     2042,
     {1,  16, 25, 26, 27, 28, 29, 35, 36, 38, 40, 80,
      81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 91, 100},
     {{0, 1},
      {1, 1},
      {2, 1},
      {3, 1},
      {5, 1},
      {6, 1},
      {7, 1},
      {12, 1},
      {13, 1},
      {14, 1},
      {17, 1},
      {20, 1},
      {22, 1},
      {26, 1},
      {29, 1},
      {33, 1},
      {34, 1},
      {38, 1}},
     {1, 2, 4, 8, 13, 16, 17, 21, 22, 27, 28, 29, 32, 34, 38, 39}},
    {40,
     66,
     3,
     29,
     4,
     23,
     2764,
     {1,  16, 25, 26, 27, 28, 29, 35, 36,  39,  40,  41,  80,  81,  82, 83,
      84, 85, 86, 87, 88, 89, 90, 91, 100, 101, 102, 103, 104, 105, 106},
     {{45, 1},
      {46, 1},
      {51, 1},
      {53, 1},
      {54, 1},
      {56, 2},
      {57, 1},
      {60, 1},
      {61, 1},
      {62, 1},
      {63, 1}},
     {51, 53, 56, 60}},
};

TEST(PreOmegaTemplates, CatalogueRowsAreWholeAndInClassOrder)
{
    deep::ExpectCatalogueWhole(Family(), Files());
    const std::vector<CatalogueEntry>& catalogue = Files().catalogue;
    // ASSERT stops the test here, so the loop below never indexes catalogue past its end.
    ASSERT_EQ(catalogue.size(), kMemberCount);
    // The catalogue's own totals of the two halves.
    for (const Half& half : kHalves)
    {
        uint32_t total = 0;
        for (uint32_t number = half.first; number <= half.last; ++number)
        {
            // catalogue is indexed by member number, which holds only because the rows are in
            // class order, as checked just above.
            total += catalogue[number].cellCount;
        }
        EXPECT_EQ(total, half.cellsWritten) << "members " << half.first << " to " << half.last;
    }
}

// Beside the box: member 63 losing or changing one of its column, or another
// member writing there.
TEST(PreOmegaTemplates, ACellBesideTheBoxIsCaught)
{
    for (int y = 0; y <= 8; ++y)
    {
        MemberGrid lost = Grid(63);
        // kUntouched at (18, y) removes one of member 63's declared outside cells, and 25 keeps
        // the cell but with the wrong tile; both must fail, for each of the nine rows.
        lost.set(18, y, kUntouched);
        EXPECT_FALSE(CheckMember(63, lost)) << "row " << y;
        MemberGrid changed = Grid(63);
        changed.set(18, y, 25);
        EXPECT_FALSE(CheckMember(63, changed)) << "row " << y;
    }
    MemberGrid longer = Grid(63);
    // Row 9 lies one below the declared run of rows 0 to 8, so an extra cell there fails too.
    longer.set(18, 9, 1);
    EXPECT_FALSE(CheckMember(63, longer));
    // Member 62's notes reach column 11, so column 12 is just right of its box, and 62 declares no
    // outside cells.
    MemberGrid beside = Grid(62);
    beside.set(12, 0, 1);
    EXPECT_FALSE(CheckMember(62, beside));
}

// Two cells of different tiles traded keep the census; the layout must notice.
TEST(PreOmegaTemplates, ATradeOfTwoCellsIsCaughtByTheLayout)
{
    // Member 33's notes put 91 at (4, 4) and 85 at (4, 5); swapping them keeps one of each in the
    // census but contradicts both notes. Member 61's 91 at (4, 4) and 89 at (14, 4) fail the same
    // way.
    const deep::Trade trades[] = {
        {0, {2, 8}, {2, 9}},    // the 91 of the shaft drops a row
        {13, {7, 1}, {6, 1}},   // the minerals of the corridor out of order
        {26, {6, 7}, {4, 7}},   // the 91 and a 90 change quarters
        {33, {4, 4}, {4, 5}},   // 91 and 85 trade places
        {45, {5, 7}, {5, 5}},   // the 91 takes the place of the upper 90
        {61, {4, 4}, {14, 4}},  // the 91 and the 89 change chambers
    };
    deep::ExpectTradesCaught(Family(), Files(), trades);
}

TEST(PreOmegaTemplates, NamesBoxesAndRows)
{
    for (uint32_t number = 0; number < kMemberCount; ++number)
    {
        const MemberGrid grid = Grid(number);
        EXPECT_GE(grid.width(), 3u);
        EXPECT_LE(grid.width(), 29u);
        EXPECT_GE(grid.height(), 3u);
        EXPECT_LE(grid.height(), 23u);
        // Every row holds a cell, so each member asks the zone of every row.
        EXPECT_EQ(deep::EmptyRows(grid), std::vector<int>{}) << grid.className();
        // True only for member 63, so a second member writing beside its box, or 63 losing its
        // column, fails here as well.
        EXPECT_EQ(grid.cellsOutside().empty(), number != 63) << grid.className();
    }
    EXPECT_EQ(Grid(63).width(), 18u);
    EXPECT_EQ(Grid(63).height(), 12u);
}

TEST(PreOmegaTemplates, EachHalfKeepsItsSizesTotalsTilesAndFullBoxes)
{
    for (const Half& half : kHalves)
    {
        SCOPED_TRACE("members " + std::to_string(half.first) + " to " + std::to_string(half.last));
        // 255 is above any width or height in the family (at most 29 and 23), so the first member
        // replaces it.
        uint32_t minWidth = 255, maxWidth = 0, minHeight = 255, maxHeight = 0, total = 0;
        std::set<int> tiles;
        std::map<uint32_t, int> unobtainium;
        std::vector<uint32_t> fullBoxes;
        for (uint32_t number = half.first; number <= half.last; ++number)
        {
            const MemberGrid grid = Grid(number);
            minWidth = std::min(minWidth, grid.width());
            maxWidth = std::max(maxWidth, grid.width());
            minHeight = std::min(minHeight, grid.height());
            maxHeight = std::max(maxHeight, grid.height());
            // cellsInside leaves out member 63's beside column, so its nine cells are not in the
            // half's total.
            total += uint32_t(grid.cellsInside().size());
            for (const CellAt& cell : grid.cellsInside())
            {
                tiles.insert(cell.tile);
            }
            // Only members with at least one 91 get an entry, so the expected maps list no zero
            // counts.
            if (const int count = deep::CountOf(grid, 91); count > 0)
            {
                unobtainium[number] = count;
            }
            // Full means every cell of the box is written, as for member 60, whose only note is
            // "full".
            if (grid.cellsInside().size() == grid.width() * grid.height())
            {
                fullBoxes.push_back(number);
            }
        }
        EXPECT_EQ(minWidth, half.minWidth);
        EXPECT_EQ(maxWidth, half.maxWidth);
        EXPECT_EQ(minHeight, half.minHeight);
        EXPECT_EQ(maxHeight, half.maxHeight);
        EXPECT_EQ(total, half.cellsWritten);
        EXPECT_EQ(tiles, half.tiles);
        EXPECT_EQ(unobtainium, half.unobtainium);
        EXPECT_EQ(fullBoxes, half.fullBoxes);
    }
}

TEST(PreOmegaTemplates, TheStatedExtremes)
{
    std::vector<MemberGrid> grids;
    for (uint32_t number = 0; number < kMemberCount; ++number)
    {
        grids.push_back(Grid(number));
    }
    const auto cells = [&](uint32_t number) { return grids[number].cellsInside().size(); };
    // Box area minus written cells: member 26 is 11 x 11 = 121 with 81 written, leaving 40.
    const auto untouched = [&](uint32_t number)
    { return grids[number].width() * grids[number].height() - cells(number); };
    // Of members 0 to 39: 36 writes the most cells (107) and 5 the fewest (19);
    // 26 leaves the most untouched (40 of 121); 35 is the tallest (13 rows); 13
    // the widest and flattest (14 x 3).
    for (uint32_t number = 0; number <= 39; ++number)
    {
        // Strict comparisons throughout this loop, so each named member must be the single extreme
        // of members 0 to 39; a tie fails.
        if (number != 36)
        {
            EXPECT_LT(cells(number), cells(36)) << number;
        }
        if (number != 5)
        {
            EXPECT_GT(cells(number), cells(5)) << number;
        }
        if (number != 26)
        {
            EXPECT_LT(untouched(number), untouched(26)) << number;
        }
        if (number != 35)
        {
            EXPECT_LT(grids[number].height(), grids[35].height()) << number;
        }
        // Both must hold against member 13: every other member is narrower than 14 columns and
        // taller than 3 rows.
        if (number != 13)
        {
            EXPECT_LT(grids[number].width(), grids[13].width()) << number;
            EXPECT_GT(grids[number].height(), grids[13].height()) << number;
        }
    }
    EXPECT_EQ(cells(36), 107u);
    EXPECT_EQ(cells(5), 19u);
    EXPECT_EQ(untouched(26), 40u);
    EXPECT_EQ(grids[35].height(), 13u);
    // Of members 40 to 66: 58 needs the most rows (23); 47 leaves 126 of its
    // 207 cells untouched; 43 is 29 columns wide and 4 rows tall.
    for (uint32_t number = 40; number < kMemberCount; ++number)
    {
        // Only member 58 may reach 23 rows in members 40 to 66; the rest must stay below.
        if (number != 58)
        {
            EXPECT_LT(grids[number].height(), 23u) << number;
        }
    }
    EXPECT_EQ(grids[58].height(), 23u);
    // 207 is member 47's box area, 23 columns (its note "22,0=1" reaches column 22) by 9 rows, so
    // it writes 81 cells.
    EXPECT_EQ(untouched(47), 126u);
    EXPECT_EQ(grids[43].width(), 29u);
    EXPECT_EQ(grids[43].height(), 4u);
}

TEST(PreOmegaTemplates, MembersStatedAsCopiesOfOthers)
{
    // 24 and 33 write the same 52 cells, tile 1 in the same 30 of them; inside
    // the outline 24 holds 25 with 90 at (4, 4), 33 holds 26 with 91 at (4, 4)
    // and 85 at (4, 5).
    const MemberGrid cross = Grid(24);
    const MemberGrid copy = Grid(33);
    // ASSERT so the loop below never reads past the smaller grid.
    ASSERT_EQ(cross.width(), copy.width());
    ASSERT_EQ(cross.height(), copy.height());
    int written = 0, ones = 0;
    for (int y = 0; y < int(cross.height()); ++y)
    {
        for (int x = 0; x < int(cross.width()); ++x)
        {
            const int a = cross.at(x, y);
            const int b = copy.at(x, y);
            // Same cells written and tile 1 in the same places; the counts after the loop pin how
            // many of each.
            EXPECT_EQ(a == kUntouched, b == kUntouched) << x << ", " << y;
            EXPECT_EQ(a == 1, b == 1) << x << ", " << y;
            written += a != kUntouched ? 1 : 0;
            ones += a == 1 ? 1 : 0;
            // Every other written cell: 25 in member 24 except 90 at the centre (4, 4); 26 in
            // member 33 except 91 at (4, 4) and 85 at (4, 5).
            if (a != kUntouched && a != 1)
            {
                const bool centre = x == 4 && y == 4;
                EXPECT_EQ(a, centre ? 90 : 25) << x << ", " << y;
                EXPECT_EQ(b, centre ? 91 : (x == 4 && y == 5) ? 85 : 26) << x << ", " << y;
            }
        }
    }
    EXPECT_EQ(written, 52);
    EXPECT_EQ(ones, 30);
    // 6 repeats pre-delta member 8 with 91 in place of 90.
    EXPECT_TRUE(
        CheckEqualButForTile(MemberGrid::FromTemplate(kPreDeltaTemplates[8]), Grid(6), 90, 91));
}

// The members as the world generator stamps them.

constexpr deep::Band kBand = {"generating pre-omega exclusive features\n", 913, 1480, 3};

// Member 1 is 7 x 6 with both fractions 0, so its 91 at (3, 2) lands at (8, 1002). Member 63 is 18
// wide in an area of 34 columns, a slack of 16; 0.9999 x 16 = 15.998 moves it 15, to column 17,
// and its beside cell at (18, 8) lands at (35, 1208).
TEST(PreOmegaTemplates, PlacementInsideALargerArea)
{
    // "  SPIRAL: 5,1000 x 7,6", its 91 in column 8, row 1002.
    EXPECT_TRUE(deep::CheckPlacedIn(*kPreOmegaFeatures[1], kPreOmegaTemplates[1],
                                    {5, 30, 1000, 1100}, 0.0, 0.0, {5, 12, 1000, 1006},
                                    {8, 1002, 91}));
    // Member 63 as far right as fx takes it across the band's columns: its
    // column beside the box lands on column 35, inside the grid's border.
    EXPECT_TRUE(deep::CheckPlacedIn(*kPreOmegaFeatures[63], kPreOmegaTemplates[63],
                                    {2, 36, 1200, 1300}, 0.9999, 0.0, {17, 35, 1200, 1212},
                                    {35, 1208, 1}));
}

TEST(PreOmegaTemplates, TheBandCheckCatchesABrokenStack)
{
    // StampFixture supplies the generator that CheckBand is given.
    StampFixture fixture;
    const FeatureTemplate& first = kPreOmegaTemplates[8];  // 5 x 5
    const FeatureTemplate& second = kPreOmegaTemplates[11];
    // Builds a placement line from the template's own logged name and box size.
    const auto at = [](const FeatureTemplate& member, uint32_t x0, uint32_t y0) {
        return world_test::PlacedLine{member.loggedName, x0, y0, member.width, member.height};
    };
    const auto check = [&](const std::vector<world_test::PlacedLine>& placements)
    {
        return deep::CheckBand(placements, kBand, kPreOmegaTemplates, kMemberCount,
                               fixture.generator());
    };
    // Member 8 fills rows 913 to 917; member 11 starting at 919 leaves row 918 empty and passes,
    // while 918 (no empty row) and 923 (five empty rows) fail.
    EXPECT_TRUE(check({at(first, 2, 913), at(second, 30, 919)}));
    EXPECT_FALSE(check({at(first, 2, 914)}));                       // not at the top
    EXPECT_FALSE(check({at(first, 2, 913), at(second, 10, 918)}));  // no gap
    EXPECT_FALSE(check({at(first, 2, 913), at(second, 10, 923)}));  // a gap of 5
    // Boxes must lie within columns 2 to 35: column 1 fails, and member 8 at column 32 would cover
    // columns 32 to 36.
    EXPECT_FALSE(check({at(first, 1, 913)}));                       // column 1
    EXPECT_FALSE(check({at(first, 32, 913)}));                      // past column 35
    // Member 11 is 5 rows tall, so starting at 1477 it runs to 1481, past 1480.
    EXPECT_FALSE(check({at(first, 2, 913), at(second, 2, 1477)}));  // past the band
    // SPIRAL is member 1's logged name and its box is 7 x 6, so a 7 x 5 line with that name
    // matches no member.
    EXPECT_FALSE(check({{"SPIRAL", 2, 913, 7, 5}}));                // another box
    EXPECT_FALSE(check({{"NO_SUCH_MEMBER", 2, 913, 5, 5}}));
    EXPECT_FALSE(check({}));
    // Member 63's column beside its box may reach column 36, no further.
    const FeatureTemplate& wide = kPreOmegaTemplates[63];
    // Member 63's box at column 18 ends at column 35 and its beside column lands on 36; at 19 that
    // column would reach 37.
    EXPECT_TRUE(check({at(wide, 18, 913)}));
    EXPECT_FALSE(check({at(wide, 19, 913)}));
}
}  // namespace

const TemplateFamily& PreOmegaFamily()
{
    // Descriptor handed to the shared suite; checkMember is the named CheckMember, and band is the
    // same kBand exercised in TheBandCheckCatchesABrokenStack.
    static const TemplateFamily family = {
        .name = "PreOmega",
        .members = kPreOmegaTemplates,
        .memberCount = kMemberCount,
        .features = kPreOmegaFeatures.data(),
        .checkMember = CheckMember,
        .drawnInFull = {"PreOmegaFeature1", "PreOmegaFeature4", "PreOmegaFeature5",
                        "PreOmegaFeature53", "PreOmegaFeature58", "PreOmegaFeature60"},
        .drawnNames = [] { return DrawnNames(Files().drawn); },
        .mutationTile = 2,
        .everyMemberPinned = true,
        .pinnedMembers = {},
        .countsPinned = true,
        .tileMembers = &TileMembers::preOmega,
        .ownNames = {0, 1, 2, 3, 4, 5, 6},
        .boxExtremes = {60, 58},
        .band = kBand,
        .stackedWorlds = 100,
    };
    return family;
}
}  // namespace world::test
