// The pre-beta templates: what the catalogue says of each member's layout, the
// family as the shared suite (template_family_test.cpp) checks it, and what the
// catalogue states of this family alone.
#include "../world_placed_lines.h"
#include "support/PrintCapture.h"
#include "template_family.h"
#include "template_stamping.h"
#include "template_validator.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace world::test
{
namespace
{
// Row and column lists write `_` where a cell must be left untouched, so each list keeps one entry
// per column or row and the listed tiles stay at their true positions.
constexpr int _ = kUntouched;
constexpr uint32_t kMemberCount = kPreBetaTemplateCount;

// Builds the grid of member `number` straight from its template, so `number` must be below
// kMemberCount; the array index is not checked.
MemberGrid Grid(uint32_t number)
{
    return MemberGrid::FromTemplate(kPreBetaTemplates[number]);
}

// Gives `count` copies of `tile` for uniform rows and columns: Repeat(26, 5) is {26, 26, 26, 26,
// 26}, the top wall of member 3.
std::vector<int> Repeat(int tile, int count)
{
    return std::vector<int>(size_t(count), tile);
}

// The tiles written inside a region all belong to a set.
Fact OnlyTilesIn(int x0, int y0, uint32_t width, uint32_t height, std::set<int> tiles)
{
    // Wraps a Holds check in InRegion, so the lambda sees only the cells of the x0, y0, width by
    // height region. A region that writes nothing passes, because the loop never runs.
    return InRegion(x0, y0, width, height,
                    Holds("only the listed tiles",
                          [tiles](const MemberGrid& m)
                          {
                              for (const CellAt& cell : m.cellsInside())
                              {
                                  // `tiles` is captured by value, so the check keeps its own set
                                  // after OnlyTilesIn returns. Any written tile outside the set
                                  // fails the fact.
                                  if (tiles.count(cell.tile) == 0)
                                  {
                                      return false;
                                  }
                              }
                              return true;
                          }));
}

// What the layout words of each member state, as checks. Members drawn in
// full are checked against their drawing instead.
std::map<uint32_t, std::vector<Fact>> LayoutFacts()
{
    // Keyed by member number. Members 0, 6 and 43 get no entry because they are the ones drawn in
    // full, and the first test requires each member to be covered exactly once. Rows are HasRow(y,
    // first x, tiles), columns are HasColumn(x, first y, tiles), and cells are {x, y, tile}.
    std::map<uint32_t, std::vector<Fact>> facts;
    // The census pairs are tile then count. Here they add to 3 + 4 + 17 + 2 = 26 written cells.
    facts[1] = {HasColumn(3, 0, {1, 1, 1, 26}), HasRow(1, 0, {26, 87, 16, 1, 16, 87, 26}),
                HasCells({{2, 2, 16}, {4, 2, 16}}), IsUntouched({{0, 3}, {6, 3}}),
                HasCensus({{1, 3}, {16, 4}, {26, 17}, {87, 2}})};
    // Column 2 runs 26, 26, 26, 16, 88 down from row 0. The two rows above check that only that
    // middle cell of rows 0 and 1 is written.
    facts[2] = {HasColumn(2, 0, {26, 26, 26, 16, 88}), HasRow(0, 0, {_, _, 26, _, _}),
                HasRow(1, 0, {_, _, 26, _, _}), HasCensus({{1, 17}, {16, 1}, {26, 3}, {88, 1}})};
    // Walls of 26; a lane of 28 in from the left on row 1 to the 36 at
    // (3, 1), down to (3, 2) and back left along row 3 to the 88 at (1, 3).
    facts[3] = {HasRow(0, 0, Repeat(26, 5)), HasRow(1, 0, {28, 28, 28, 36, 26}),
                HasRow(2, 0, {26, 26, 26, 28, 26}), HasRow(3, 0, {26, 88, 28, 28, 26}),
                HasRow(4, 0, Repeat(26, 5))};
    // The column at x 3 ends in `_`, so (3, 5) must stay untouched. The IsUntouched list repeats
    // that cell together with the two bottom corners.
    facts[4] = {HasColumn(3, 0, {1, 1, 1, 1, 26, _}),
                HasCells({{2, 2, 25}, {4, 2, 25}}),
                HasColumn(1, 2, {16, 16, 16}),
                HasColumn(5, 2, {16, 16, 16}),
                HasCells({{2, 4, 87}, {4, 4, 87}, {2, 5, 16}, {4, 5, 16}}),
                IsUntouched({{0, 5}, {3, 5}, {6, 5}}),
                HasCensus({{1, 4}, {16, 8}, {25, 2}, {26, 23}, {87, 2}})};
    facts[5] = {HasRow(0, 0, Repeat(26, 9)), HasRow(1, 0, {26, 87, 25, 25, 25, 25, 25, 87, 26}),
                HasRow(2, 0, {26, 26, 26, 26, 1, 26, 26, 26, 26})};
    // The region 2 wide and 7 tall at (3, 3) must write no cell at all, which leaves the right
    // side open below the top rows.
    facts[7] = {HasRow(0, 0, Repeat(26, 5)),
                HasRow(1, 0, {26, 25, 1, 88, 26}),
                HasRow(2, 0, {26, 25, 26, 26, 26}),
                HasColumn(1, 1, {25, 25, 25, 1, 1, 16, 16, 40, 26}),
                HasColumn(0, 3, {26, 26, 1, 26, 26, 26, 26}),
                HasColumn(2, 3, {26, 26, 1, 26, 26, 26, 26}),
                InRegion(3, 3, 2, 7, HasCellCount(0))};
    facts[8] = {HasRow(0, 0, {26, 1, 26, 26, 26, 26, 26, 26, 26, 26}),
                HasRow(1, 0, {26, 38, 25, 38, 25, 38, 25, 38, 88, 26}),
                HasRow(2, 0, {26, 25, 26, 25, 26, 25, 26, 25, 1, 26})};
    // The two equal columns at x 1 and x 3 each hold four 1s, two 25s and five 85s. The census
    // then caps the 25s at 4 and the 85s at 10, so no others exist.
    facts[9] = {HasColumn(1, 0, {1, 25, 25, 85, 85, 85, 85, 85, 1}),
                HasColumn(3, 0, {1, 25, 25, 85, 85, 85, 85, 85, 1}),
                HasCensus({{1, 31}, {25, 4}, {85, 10}})};
    // The `_` entries mark untouched corners. Row 3 writes only its middle cell, the 25 under the
    // 86.
    facts[10] = {HasRow(0, 0, {_, 25, 25, 1, 25, 25, _}),
                 HasRow(1, 0, {25, 87, 25, 85, 25, 87, 25}),
                 HasRow(2, 0, {_, 25, 25, 86, 25, 25, _}), HasRow(3, 0, {_, _, _, 25, _, _, _})};
    // A block edged with 25 (corners untouched), bands of 26 on rows 2, 4 and
    // 6 either side of the middle column, 86 at columns 1 and 7 of rows 1, 3, 5.
    facts[11] = {IsUntouched({{0, 0}, {8, 0}, {0, 7}, {8, 7}}),
                 HasColumn(4, 0, {1, 1, 85, 83, 25, 25, 1, 1}),
                 HasRow(0, 1, {25, 25, 25}),
                 HasRow(0, 5, {25, 25, 25}),
                 HasRow(7, 1, {25, 25, 25}),
                 HasRow(7, 5, {25, 25, 25}),
                 HasColumn(0, 1, Repeat(25, 6)),
                 HasColumn(8, 1, Repeat(25, 6)),
                 HasRow(2, 1, {26, 26, 26}),
                 HasRow(2, 5, {26, 26, 26}),
                 HasRow(4, 1, {26, 26, 26}),
                 HasRow(4, 5, {26, 26, 26}),
                 HasRow(6, 1, {26, 26, 26}),
                 HasRow(6, 5, {26, 26, 26}),
                 HasCells({{1, 1, 86}, {7, 1, 86}, {1, 3, 86}, {7, 3, 86}, {1, 5, 86}, {7, 5, 86}}),
                 HasTileCount(86, 6)};
    // Cells (0, 3) to (0, 6) and (2, 3), (2, 4) are fixed one by one, while the 3 by 4 region at
    // (3, 3) must be empty.
    facts[12] = {HasRow(0, 0, Repeat(26, 6)),
                 HasRow(1, 0, {26, 25, 1, 88, 88, 26}),
                 HasColumn(1, 1, {25, 25, 25, 25, 87, 26}),
                 HasCells({{0, 5, 85}, {0, 6, 26}, {0, 3, 26}, {0, 4, 26}, {2, 3, 26}, {2, 4, 26}}),
                 InRegion(3, 3, 3, 4, HasCellCount(0)),
                 IsUntouched({{2, 6}})};
    // The row at y 1 starts with the entrance 1 at x 0. The walls on rows 0 and 2 start at x 1,
    // and their ends at x 8 stay untouched.
    facts[13] = {HasRow(1, 0, {1, 85, 85, 25, 85, 85, 25, 88, 26}), HasColumn(0, 0, {1, 1, 16}),
                 HasRow(0, 1, Repeat(26, 7)), HasRow(2, 1, Repeat(26, 7)),
                 IsUntouched({{8, 0}, {8, 2}})};
    facts[14] = {HasRow(0, 0, Repeat(28, 4)), HasRow(1, 0, {28, 88, 36, 28}),
                 HasRow(2, 0, Repeat(28, 4))};
    facts[15] = {HasRow(0, 0, {_, 25, 25, 25, _}), HasRow(1, 0, {25, 87, 1, 87, 25}),
                 HasRow(2, 0, {1, 1, 16, 1, 1}), HasRow(3, 0, Repeat(25, 5))};
    // Only two tiles appear, 24 cells of 1 and a single 88, which sits at (2, 2).
    facts[16] = {HasCells({{2, 2, 88}}), HasCensus({{1, 24}, {88, 1}})};
    // A corridor of 1 along row 1, in at (1, 0), out down column 11; 25 lines it.
    facts[17] = {HasCells({{1, 0, 1}, {11, 2, 1}, {11, 3, 1}}), HasRow(1, 1, Repeat(1, 11)),
                 HasCensus({{1, 14}, {25, 24}})};
    // The last row repeats the 1s of the rows above at odd columns and leaves even columns
    // untouched, so four lanes run out of the bottom.
    facts[18] = {HasRow(0, 0, {26, 1, 1, 1, 1, 1, 1, 1, 26}),
                 HasRow(1, 0, {16, 26, 26, 26, 1, 26, 26, 26, 16}),
                 HasRow(2, 0, {16, 26, 88, 26, 1, 26, 88, 26, 16}),
                 HasRow(3, 0, {26, 1, 1, 1, 1, 1, 1, 1, 26}),
                 HasRow(4, 0, {26, 1, 26, 1, 26, 1, 26, 1, 26}),
                 HasRow(5, 0, {26, 1, 26, 1, 26, 1, 26, 1, 26}),
                 HasRow(6, 0, {26, 1, 26, 1, 26, 1, 26, 1, 26}),
                 HasRow(7, 0, {_, 1, _, 1, _, 1, _, 1, _})};
    facts[19] = {HasRow(0, 0, {_, 26, 28, 26, _}), HasRow(1, 0, {26, 86, 86, 86, 26}),
                 HasRow(2, 0, {26, 86, 26, 86, 26}), HasRow(3, 0, {26, 86, 86, 86, 26}),
                 HasRow(4, 0, {_, 26, 26, 26, _})};
    // Tiles 105 and 106 appear here beside the 36. A later test asserts that no other member
    // writes them.
    facts[20] = {HasRow(0, 0, Repeat(1, 5)), HasRow(1, 0, {1, 105, 36, 106, 1}),
                 HasRow(2, 0, {1, 26, 26, 26, 1})};
    // A lane of 16 zigzagging down between walls of 26, joins at columns 3,
    // 1, 3, ending at the 88 with a 1 under it.
    facts[21] = {HasRow(0, 0, {26, 16, 16, 16, 26}), HasRow(1, 0, {26, 26, 26, 16, 26}),
                 HasRow(2, 0, {26, 16, 16, 16, 26}), HasRow(3, 0, {26, 16, 26, 26, 26}),
                 HasRow(4, 0, {26, 16, 16, 16, 26}), HasRow(5, 0, {26, 26, 26, 16, 26}),
                 HasRow(6, 0, {26, 16, 16, 16, 26}), HasRow(7, 0, {_, 26, 88, 26, _}),
                 HasRow(8, 0, {_, _, 1, _, _})};
    // The lambda allows only cells within 2 of the anti-diagonal x + y = 5. For example (3, 2)
    // gives 0 and passes, while (0, 0) gives |0 - 5| = 5 and (5, 5) gives 5, which is why both
    // corners must be untouched.
    facts[22] = {HasCells({{4, 1, 28}, {3, 2, 28}, {2, 3, 28}, {1, 4, 28}}), HasTileCount(28, 4),
                 IsUntouched({{0, 0}, {5, 5}}),
                 Holds("a band along the diagonal from the top right",
                       [](const MemberGrid& m)
                       {
                           for (const CellAt& cell : m.cellsInside())
                           {
                               if (std::abs(cell.x + cell.y - 5) > 2)
                               {
                                   return false;
                               }
                           }
                           return true;
                       })};
    // The path check runs from the 1 at the top middle (3, 0) to the one at the bottom middle (3,
    // 7), listing 1 as the tile the path may use.
    facts[23] = {HasCells({{3, 0, 1}, {3, 7, 1}, {0, 0, 1}, {6, 0, 1}, {0, 7, 1}, {6, 7, 1}}),
                 HasCells({{1, 3, 87}, {5, 3, 87}, {1, 4, 87}}), HasTileCount(87, 3),
                 IsConnected({3, 0}, {3, 7}, {1})};
    // The five 28s form an X in the 3 by 3 area at (1, 1), and the census allows nothing but 1
    // besides them.
    facts[24] = {HasCensus({{1, 20}, {28, 5}}),
                 HasCells({{1, 1, 28}, {3, 1, 28}, {2, 2, 28}, {1, 3, 28}, {3, 3, 28}})};
    facts[25] = {HasRow(0, 0, Repeat(1, 8)),
                 HasRow(1, 0, {1, 1, 1, 27, 27, 26, 26, 1}),
                 HasRow(2, 0, {1, 27, 1, 1, 16, 16, 26, 1}),
                 HasRow(3, 0, {1, 26, 16, 35, 36, 39, 26, 1}),
                 HasRow(4, 0, {1, 26, 26, 26, 26, 26, 26, 1}),
                 HasRow(5, 0, {1, 25, 25, 25, 25, 25, 25, 1})};
    // The loop of 1s is checked by its rows 0, 1, 5 and 6 and its columns 0 and 9. Inside the 5 by
    // 5 region at (1, 1), only 1, 28 and 87 may occur.
    facts[26] = {HasRow(0, 0, {_, 1, 1, 1, 1, 1, _, _, _, _}),
                 HasRow(1, 0, Repeat(1, 10)),
                 HasRow(5, 0, Repeat(1, 10)),
                 HasRow(6, 0, {_, 1, 1, 1, 1, 1, _, _, _, _}),
                 HasColumn(0, 1, Repeat(1, 5)),
                 HasColumn(9, 1, Repeat(1, 5)),
                 HasCells({{3, 2, 87}, {2, 3, 87}, {3, 4, 87}}),
                 HasTileCount(87, 3),
                 HasRow(2, 6, {25, 25, 25}),
                 HasRow(3, 6, {1, 38, 25}),
                 HasRow(4, 6, {25, 25, 25}),
                 OnlyTilesIn(1, 1, 5, 5, {1, 28, 87})};
    // HasFrame(1) is paired with OnlyTilesIn over the 6 by 7 region at (1, 1). The three 87s on
    // row 6 must be the member's only 87s.
    facts[27] = {HasFrame(1), HasRow(6, 4, {87, 87, 87}), HasTileCount(87, 3),
                 OnlyTilesIn(1, 1, 6, 7, {1, 28, 87})};
    facts[28] = {HasRow(0, 0, {_, _, _, _, 1, 1, 1, 1, 1, 1, 1, 1}),
                 HasRow(1, 0, {_, 1, 1, 1, 1, 1, 1, 28, 28, 28, 27, 26}),
                 HasRow(2, 0, {1, 1, 28, 1, 1, 28, 1, 1, 27, 39, 39, 26}),
                 HasRow(3, 0, {1, 1, 27, 35, 36, 27, 100, 101, 26, 39, 39, 26}),
                 HasRow(4, 0, {28, 27, 26, 26, 26, 26, 26, 26, 26, 26, 26, 26})};
    // All eight 29s lie on row 6 from x 1, and all three 40s lie on row 5 from x 2, because the
    // counts equal the listed runs.
    facts[29] = {
        HasRow(0, 0, Repeat(1, 10)), HasColumn(0, 0, Repeat(1, 7)), HasColumn(9, 0, Repeat(1, 7)),
        HasRow(6, 1, Repeat(29, 8)), HasRow(5, 2, {40, 40, 40}),    HasTileCount(40, 3),
        HasTileCount(29, 8)};
    // The eight listed 26s are every 26 in the member and ring the single 87 at (2, 2). The four
    // 41s are counted but not placed.
    facts[30] = {HasCells({{2, 2, 87}}), HasTileCount(87, 1), HasTileCount(41, 4),
                 HasTileCount(26, 8),
                 HasCells({{1, 1, 26},
                           {2, 1, 26},
                           {3, 1, 26},
                           {1, 2, 26},
                           {3, 2, 26},
                           {1, 3, 26},
                           {2, 3, 26},
                           {3, 3, 26}})};
    // The corners are untouched and the shell of 1 runs between them. The 86s form a checkerboard
    // diamond around (3, 3), and the four 25s sit just outside it.
    facts[31] = {
        IsUntouched({{0, 0}, {6, 0}, {0, 5}, {6, 5}}),
        HasRow(0, 1, Repeat(1, 5)),
        HasRow(5, 1, Repeat(1, 5)),
        HasColumn(0, 1, Repeat(1, 4)),
        HasColumn(6, 1, Repeat(1, 4)),
        HasCells(
            {{2, 2, 86}, {4, 2, 86}, {1, 3, 86}, {3, 3, 86}, {5, 3, 86}, {2, 4, 86}, {4, 4, 86}}),
        HasTileCount(86, 7),
        HasCells({{2, 1, 25}, {4, 1, 25}, {1, 2, 25}, {5, 2, 25}}),
        HasTileCount(25, 4)};
    facts[32] = {HasFrame(1), HasColumn(1, 1, {26, 86, 26, 86, 26, 86, 26}),
                 HasColumn(3, 1, {26, 86, 26, 86, 26, 86, 26}),
                 HasColumn(2, 1, {16, 16, 86, 16, 86, 16, 87})};
    facts[33] = {HasFrame(1), HasRow(1, 1, {27, 27, 26, 26, 27, 27}),
                 HasRow(2, 1, {26, 87, 26, 26, 87, 26}), HasRow(3, 1, Repeat(26, 6))};
    // The frame is checked only inside the 9 by 5 region at (0, 0). Rows 5 to 7 describe a
    // separate 3 by 3 ring of 1 with a 16 at its centre (4, 6).
    facts[34] = {
        InRegion(0, 0, 9, 5, HasFrame(1)),         HasRow(1, 1, Repeat(26, 7)),
        HasRow(2, 1, {26, 88, 1, 25, 1, 88, 26}),  HasRow(3, 1, {26, 26, 26, 25, 26, 26, 26}),
        HasRow(5, 0, {_, _, _, 1, 1, 1, _, _, _}), HasRow(6, 0, {_, _, _, 1, 16, 1, _, _, _}),
        HasRow(7, 0, {_, _, _, 1, 1, 1, _, _, _})};
    // The diagonal of 86s from (6, 2) to (4, 4) borders the 87s and the 88 in the corner below it.
    // Tiles in the 7 by 5 region at (1, 1) are limited to the six listed.
    facts[35] = {HasFrame(1),
                 HasCells({{6, 2, 86},
                           {5, 3, 86},
                           {4, 4, 86},
                           {6, 3, 87},
                           {5, 4, 87},
                           {6, 4, 88},
                           {1, 3, 25},
                           {2, 3, 25}}),
                 HasTileCount(86, 3),
                 HasTileCount(87, 2),
                 HasTileCount(88, 1),
                 HasTileCount(25, 2),
                 OnlyTilesIn(1, 1, 7, 5, {1, 25, 26, 86, 87, 88})};
    // The inner region spans the whole of the outer 3 by 5 region at (3, 1), so that band may hold
    // only 25, 85 and 38.
    facts[36] = {
        InRegion(3, 1, 3, 5, OnlyTilesIn(0, 0, 3, 5, {25, 85, 38})),
        HasCells(
            {{4, 1, 85}, {4, 2, 85}, {4, 4, 38}, {2, 3, 86}, {6, 3, 86}, {2, 5, 87}, {6, 5, 87}}),
        Holds("two cells untouched at each corner",
              [](const MemberGrid& m)
              {
                  // Each position is the top-left cell of a 2 by 2 crop. The crop must hold
                  // exactly 2 written cells, so 2 of its 4 cells stay untouched, and the crop at
                  // (7, 6) makes the box 9 wide and 8 tall.
                  for (const Position corner :
                       {Position{0, 0}, Position{7, 0}, Position{0, 6}, Position{7, 6}})
                  {
                      if (Cropped(m, corner.x, corner.y, 2, 2).cells().size() != 2)
                      {
                          return false;
                      }
                  }
                  return true;
              })};
    // The census lists every tile the member writes, so the layout words cover all of its written
    // cells.
    facts[37] = {HasRow(0, 0, Repeat(1, 7)),
                 HasRow(7, 0, {1, 1, 1, 26, 26, 1, 1}),
                 HasColumn(0, 0, Repeat(1, 8)),
                 HasColumn(6, 0, Repeat(1, 8)),
                 HasCells({{4, 2, 88},
                           {2, 4, 100},
                           {2, 2, 1},
                           {3, 2, 1},
                           {2, 3, 1},
                           {3, 4, 1},
                           {4, 4, 25},
                           {4, 5, 25},
                           {4, 6, 40}}),
                 HasCensus({{1, 28}, {25, 2}, {26, 23}, {40, 1}, {88, 1}, {100, 1}})};
    // The five HasRow checks and the HasCells below fix the box cell by cell outside the untouched
    // corners.
    facts[38] = {IsUntouched({{0, 0}, {8, 0}, {0, 4}, {8, 4}}), HasRow(0, 1, Repeat(1, 7)),
                 HasRow(4, 1, Repeat(1, 7)), HasColumn(0, 1, Repeat(1, 3)),
                 HasColumn(8, 1, Repeat(1, 3)), HasRow(1, 2, {26, 26, 1, 26, 26}),
                 HasRow(2, 1, {26, 87, 25, 39, 25, 87, 26}), HasRow(3, 2, Repeat(26, 5)),
                 // the rest of the box is shell
                 HasCells({{1, 1, 1}, {7, 1, 1}, {1, 3, 1}, {7, 3, 1}})};
    facts[39] = {HasCells({{4, 3, 88}}), HasTileCount(88, 1)};
    facts[40] = {HasFrame(1), HasCells({{2, 2, 28}, {4, 2, 28}}), HasRow(4, 2, {86, 86, 86}),
                 HasCensus({{1, 24}, {25, 20}, {28, 2}, {86, 3}})};
    // The member-wide count and the count inside the 4 by 4 region at (6, 6) are both 12, so every
    // 28 lies in that region.
    facts[41] = {HasTileCount(28, 12), InRegion(6, 6, 4, 4, HasTileCount(28, 12)),
                 IsUntouched({{0, 0}, {14, 0}, {0, 14}, {14, 14}})};
    // The top row writes a single 1, at (1, 0), and row 19 writes exactly two, at (5, 19) and (6,
    // 19). The path check then joins the top opening to the bottom one.
    facts[42] = {HasCells({{1, 0, 1}}), InRegion(0, 0, 11, 1, HasTileCount(1, 1)),
                 HasRow(19, 5, {1, 1}), InRegion(0, 19, 11, 1, HasTileCount(1, 2)),
                 IsConnected({1, 0}, {5, 19}, {1})};
    // The first and the second pair of counts are equal, so all 88s and the 89 sit in the top
    // seven rows, away from the 101 to 104 group near row 10.
    facts[44] = {
        HasCells({{15, 9, 101}, {16, 9, 102}, {13, 10, 104}, {14, 10, 102}, {15, 10, 103}}),
        HasTileCount(88, 5), HasTileCount(89, 1), InRegion(0, 0, 20, 7, HasTileCount(88, 5)),
        InRegion(0, 0, 20, 7, HasTileCount(89, 1))};
    // Column 10 runs one row further than column 0, and row 8 starts at x 3, which leaves a gap in
    // the bottom-left of the shell.
    facts[45] = {HasRow(0, 0, Repeat(1, 11)),
                 HasColumn(0, 0, Repeat(1, 8)),
                 HasColumn(10, 0, Repeat(1, 9)),
                 HasRow(8, 0, {_, _, _, 1, 1, 1, 1, 1, 1, 1, 1}),
                 HasCells({{4, 2, 89}, {6, 3, 1}}),
                 HasTileCount(89, 1),
                 OnlyTilesIn(1, 1, 9, 7, {16, 29, 89, 1})};
    facts[46] = {HasCells({{3, 2, 88}}), HasRow(3, 0, {25, 87, 25, 1, 25, 87, 25}),
                 HasRow(4, 0, {_, 25, 1, 1, 1, 25, _}), HasRow(5, 0, {_, 1, 1, 1, 1, 1, _})};
    facts[47] = {HasRow(0, 0, {_, _, _, 27, 27, 27, 27, _, _, _}),
                 HasCells({{4, 2, 86},
                           {5, 2, 86},
                           {4, 3, 86},
                           {5, 3, 86},
                           {4, 4, 36},
                           {5, 4, 36},
                           {3, 6, 28},
                           {6, 6, 28},
                           {4, 8, 28},
                           {5, 8, 28}}),
                 HasTileCount(27, 4),
                 HasTileCount(86, 4),
                 HasTileCount(36, 2),
                 HasTileCount(28, 4)};
    facts[48] = {HasColumn(3, 0, {1, 1, 1, 38, 25, 1, 1, 39, 25, 25, 86}),
                 HasRow(10, 0, {26, 100, 100, 86, 100, 100, 26}),
                 HasRow(0, 0, {_, _, 26, 1, 26, _, _}),
                 HasRow(1, 0, {_, _, 26, 1, 26, _, _}),
                 HasRow(2, 0, {_, 26, 25, 1, 25, 26, _}),
                 HasRow(4, 0, {_, 26, 25, 25, 25, 26, _}),
                 HasRow(5, 0, {26, 25, 25, 1, 25, 25, 26}),
                 HasRow(9, 0, {26, 25, 25, 25, 25, 25, 26})};
    // The right column stops after 8 rows, where the row at y 7 and the column at x 5 take over.
    // The 3 by 4 region at (6, 8) stays empty.
    facts[49] = {HasCells({{4, 2, 25}, {4, 3, 25}, {5, 4, 87}, {6, 4, 87}, {5, 5, 87}, {6, 5, 87}}),
                 HasTileCount(87, 4),
                 HasTileCount(25, 2),
                 InRegion(6, 8, 3, 4, HasCellCount(0)),
                 HasRow(0, 0, Repeat(1, 9)),
                 HasColumn(0, 0, Repeat(1, 12)),
                 HasColumn(8, 0, Repeat(1, 8)),
                 HasRow(11, 0, Repeat(1, 6)),
                 HasRow(7, 6, {1, 1, 1}),
                 HasColumn(5, 8, {1, 1, 1, 1})};
    return facts;
}

// Read once, on first use, from the "pre_beta" files. The facts are replaced with LayoutFacts
// before the static is published, and C++ makes the initialisation happen once even across
// threads.
const UpperFamily& Files()
{
    static const UpperFamily family = []
    {
        UpperFamily read = ReadUpperFamily("pre_beta");
        read.facts = LayoutFacts();
        return read;
    }();
    return family;
}

::testing::AssertionResult Validate(uint32_t number, const MemberGrid& grid)
{
    // The check the shared suite runs on each member grid, with this family's catalogue, drawings
    // and facts.
    return CheckUpperMember(Files(), number, grid);
}

TEST(PreBetaTemplates, EveryBoxBoundsItsCellsAndEveryMemberIsDrawnOrDescribed)
{
    // An ASSERT, so a short catalogue stops the test before the loop indexes past its end.
    ASSERT_EQ(Files().catalogue.size(), kMemberCount);
    for (uint32_t number = 0; number < kMemberCount; ++number)
    {
        // The box is the bounding box of the cells; none lies beside it.
        EXPECT_TRUE(CheckBoundingBox(Grid(number)));
        // The first field of a member's catalogue entry is its key into `drawn`. The sum is 2 if a
        // member is both drawn and described, and 0 if it is neither.
        EXPECT_EQ(Files().facts.count(number) + Files().drawn.count(Files().catalogue[number][0]),
                  1u)
            << "member " << number;
    }
}

TEST(PreBetaTemplates, FullBoxesAndMirrorImagesAreExactlyTheStatedMembers)
{
    // Members whose box writes every cell; member 3 fills its 5 by 5 box with the five rows listed
    // in its facts.
    const std::set<uint32_t> full = {3,  5,  6,  8,  9,  14, 16, 20, 23,
                                     24, 25, 27, 29, 32, 33, 35, 37, 40};
    const std::set<uint32_t> mirrored = {0,  1,  2,  4,  5,  6,  9,  10, 11, 15, 16, 18,
                                         19, 24, 31, 32, 33, 34, 36, 38, 40, 46, 47, 48};
    for (uint32_t number = 0; number < kMemberCount; ++number)
    {
        const MemberGrid grid = Grid(number);
        // Widening to size_t before multiplying keeps the product from overflowing a narrower
        // type. A member is full when its inside cells equal width times height.
        const bool writesAll = grid.cellsInside().size() == size_t(grid.width()) * grid.height();
        EXPECT_EQ(writesAll, full.count(number) != 0) << "member " << number;
        // The check runs both ways: listed members must mirror and all others must not. Member 3
        // is left out because its row 1, {28, 28, 28, 36, 26}, reads differently backwards.
        EXPECT_TRUE(mirrored.count(number) != 0 ? CheckMirrorSymmetric(grid)
                                                : CheckNotMirrorSymmetric(grid));
    }
}

TEST(PreBetaTemplates, MembersThatWriteStatedTiles)
{
    // Maps each tile to the set of members writing it. Operator[] on a missing tile creates an
    // empty set, so a tile no member writes compares as empty.
    std::map<int, std::set<uint32_t>> writers;
    for (uint32_t number = 0; number < kMemberCount; ++number)
    {
        for (const CellAt& cell : Grid(number).cells())
        {
            writers[cell.tile].insert(number);
        }
    }
    EXPECT_EQ(writers[29], (std::set<uint32_t>{29, 45, 49}));
    EXPECT_EQ(writers[105], (std::set<uint32_t>{20}));
    EXPECT_EQ(writers[106], (std::set<uint32_t>{20}));
    std::set<uint32_t> skeletons;
    // The union over tiles 100 to 104 must be 28, 37, 44 and 48. Those four members write 100 or
    // 101 in their facts, with 44 also writing 102 to 104.
    for (int tile = 100; tile <= 104; ++tile)
    {
        skeletons.insert(writers[tile].begin(), writers[tile].end());
    }
    EXPECT_EQ(skeletons, (std::set<uint32_t>{28, 37, 44, 48}));
}

TEST(PreBetaFeatures, TntMediumInAnAreaOfExactlyItsBox)
{
    StampFixture fixture;
    PlinthTest::PrintCapture capture;
    // The area is 9 columns (2 to 11) by 4 rows (500 to 504), exactly member 0's box. The
    // placement must fill it and log "2,500 x 9,4", with 33 cells changed.
    const MapRect placed =
        kPreBetaFeatures[0]->generate(fixture.generator(), {2, 11, 500, 504}, 0.5, 0.5);
    EXPECT_EQ(placed, (MapRect{2, 11, 500, 504}));
    EXPECT_EQ(capture.text(2), "  TNT_MEDIUM: 2,500 x 9,4\n");
    EXPECT_EQ(fixture.changedCells({2, 11, 500, 504}), 33u);
    // Every row of the pre-beta band lies in zone 1.
    const FeatureTemplate& drawing = kPreBetaTemplates[0];
    for (uint32_t index = 0; index < drawing.cellCount; ++index)
    {
        const TemplateCell& cell = drawing.cells[index];
        // Each template cell is offset by the area's origin (2, 500) to find the map cell it was
        // stamped on.
        EXPECT_EQ(fixture.map().at(2 + uint32_t(cell.x), 500 + uint32_t(cell.y)).zone, 1);
    }
    for (const uint32_t x : {2u, 6u, 10u})
    {
        // Columns 2, 6 and 10 of row 503, the box's last row, must still equal the fixture's
        // pattern, so the stamp leaves them alone.
        EXPECT_TRUE(world_test::sameCell(fixture.map().at(x, 503), StampFixture::Pattern(x, 503)))
            << x;
    }
}

TEST(PreBetaFeatures, TheLargestMemberInTheBandsColumns)
{
    const MarsGeneratorFeature& largest = *kPreBetaFeatures[43];
    StampFixture fixture;
    PlinthTest::PrintCapture capture;
    // The band's columns are 2 to 35: two to spare for a box 32 wide.
    EXPECT_EQ(largest.generate(fixture.generator(), {2, 36, 470, 490}, 0.0, 0.0).x0, 2u);
    EXPECT_EQ(largest.generate(fixture.generator(), {2, 36, 500, 520}, 0.5, 0.0).x0, 3u);
    EXPECT_EQ(largest.generate(fixture.generator(), {2, 36, 530, 550}, 0.999, 0.0).x0, 3u);
    // Earlier placements log lines, so the capture is cleared first; the refusals below must print
    // nothing at all.
    capture.clear();
    // Columns 2 to 33 are 31 wide, one short of the box, and rows 560 to 579 give 19 rows where 20
    // fit above, so both return an empty rect.
    EXPECT_TRUE(largest.generate(fixture.generator(), {2, 33, 560, 600}, 0.0, 0.0).isEmpty());
    EXPECT_TRUE(largest.generate(fixture.generator(), {2, 36, 560, 579}, 0.0, 0.0).isEmpty());
    EXPECT_EQ(capture.all(), "");
}

struct World
{
    // The map is declared before the generator, so it is built first and `map.get()` points to a
    // live map when the generator receives it. The unique_ptr keeps that address fixed.
    explicit World(uint32_t seed) : map(std::make_unique<TileMap>()), generator(map.get(), seed, 1)
    {
    }
    std::unique_ptr<TileMap> map;
    MarsGenerator generator;
};

TEST(UpperZoneWorld, TheSameSeedGivesTheSameWorldWithBothTablesFull)
{
    struct Family
    {
        const char* header;
        const FeatureTemplate* drawings;
        uint32_t count;
        uint8_t zone;
    };
    const Family families[] = {
        {"generating pre-alpha exclusive features\n", kPreAlphaTemplates, kPreAlphaTemplateCount,
         0},
        {"generating pre-beta exclusive features\n", kPreBetaTemplates, kPreBetaTemplateCount, 1},
    };
    // Three seeds, each generating two separate worlds. The logs and every map cell must match
    // between the two.
    for (const uint32_t seed : {1u, 20240601u, 0xDEADBEEFu})
    {
        World first(seed);
        World second(seed);
        PlinthTest::PrintCapture capture;
        first.generator.generate();
        // The first world's lines are kept before clearing, since the clear empties the capture
        // the second run writes into.
        const auto lines = capture.lines();
        capture.clear();
        second.generator.generate();
        EXPECT_EQ(capture.lines(), lines) << "seed " << seed;
        for (uint32_t index = 0; index < kTileMapCellCount; ++index)
        {
            // An ASSERT, so the first differing cell ends that seed's test instead of reporting
            // every later cell.
            ASSERT_TRUE(world_test::sameCell(first.map->cells[index], second.map->cells[index]))
                << "seed " << seed << ", cell " << index;
        }
        for (const Family& family : families)
        {
            const std::vector<world_test::PlacedLine> placed =
                world_test::placedLinesAfter(lines, family.header);
            ASSERT_FALSE(placed.empty()) << family.header << " seed " << seed;
            for (const world_test::PlacedLine& member : placed)
            {
                // Each line is a member of the family with its own box.
                const FeatureTemplate* drawing = nullptr;
                // Stops at the first template whose logged name, width and height all match the
                // line. A line that matches none fails the ASSERT below.
                for (uint32_t number = 0; number < family.count && drawing == nullptr; ++number)
                {
                    const FeatureTemplate& candidate = family.drawings[number];
                    if (member.name == candidate.loggedName && member.width == candidate.width &&
                        member.height == candidate.height)
                    {
                        drawing = &candidate;
                    }
                }
                ASSERT_NE(drawing, nullptr) << member.name << " seed " << seed;
                // Every row of the band lies in the family's zone, so the
                // member's cells were stamped in it.
                for (uint32_t y = member.y0; y < member.y0 + member.height; ++y)
                {
                    // Checks the zone of every row the placed box covers, using the zone the
                    // family is tied to: 0 for pre-alpha and 1 for pre-beta.
                    EXPECT_EQ(first.generator.zoneOfRow(y), family.zone) << member.name;
                }
            }
        }
    }
}

}  // namespace

// Describes this family to the shared suite. The names drawn in full are members 0, 6 and 43, the
// same three that LayoutFacts leaves out. `drawnNames` calls Files() only when run, so the files
// are read on first use and not when the family is built.
const TemplateFamily& PreBetaFamily()
{
    static const TemplateFamily family = {
        .name = "PreBeta",
        .members = kPreBetaTemplates,
        .memberCount = kMemberCount,
        .features = kPreBetaFeatures.data(),
        .checkMember = Validate,
        .drawnInFull = {"PreBetaFeature0", "PreBetaFeature6", "PreBetaFeature43"},
        .drawnNames = [] { return DrawnNames(Files().drawn); },
        // Every member has its written-cell count: emptying or adding a cell is
        // always caught, and so is any change to a member drawn in full or
        // fixed cell by cell by its layout words.
        .mutationTile = 25,
        .everyMemberPinned = false,
        .pinnedMembers = {0,  3,  5,  6,  8,  10, 14, 15, 18, 19, 20,
                          21, 25, 28, 32, 33, 34, 37, 38, 40, 43},
        .countsPinned = true,
        .tileMembers = &TileMembers::preBeta,
        .ownNames = {0, 1, 2, 3, 4, 5, 6, 7, 8},
        .boxExtremes = {14, 43},
        .band = {"generating pre-beta exclusive features\n", 460, 642, 1},
        .stackedWorlds = 100,
    };
    return family;
}
}  // namespace world::test
