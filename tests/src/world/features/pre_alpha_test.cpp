// The pre-alpha templates: what the catalogue says of each member's layout, the
// family as the shared suite (template_family_test.cpp) checks it, and what the
// catalogue states of this family alone.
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
// `_` lets the expected rows and cell lists below mark a cell the member leaves alone, as a
// drawing would.
constexpr int _ = kUntouched;
// The count every loop over members runs to; the catalogue must hold exactly this many rows (see
// the first test).
constexpr uint32_t kMemberCount = kPreAlphaTemplateCount;

// Returns a new grid built from the compiled template, by value, so a test that sets cells on it
// changes only its own copy.
MemberGrid Grid(uint32_t number)
{
    return MemberGrid::FromTemplate(kPreAlphaTemplates[number]);
}

// Walks the rows from top to bottom, counts the cells of tile in each, drops rows that hold none
// and compares the list that is left to counts, in order. For member 29, {3, 2, 3} means the rows
// that hold a 25 hold three, then two, then three; rows without a 25 between them are not checked.
Fact CountsPerRow(int tile, std::vector<int> counts)
{
    return Holds("rows of " + std::to_string(tile) + " hold the stated counts",
                 [tile, counts](const MemberGrid& m)
                 {
                     std::vector<int> found;
                     for (int y = 0; y < int(m.height()); ++y)
                     {
                         int count = 0;
                         for (int x = 0; x < int(m.width()); ++x)
                         {
                             count += m.at(x, y) == tile ? 1 : 0;
                         }
                         if (count > 0)
                         {
                             found.push_back(count);
                         }
                     }
                     return found == counts;
                 });
}

// Lists the cells of one tile in the order cellsInside yields them; facts[35] reads consecutive
// entries as pairs, so its check depends on that order.
std::vector<Position> CellsOf(const MemberGrid& m, int tile)
{
    std::vector<Position> cells;
    for (const CellAt& cell : m.cellsInside())
    {
        if (cell.tile == tile)
        {
            cells.push_back({cell.x, cell.y});
        }
    }
    return cells;
}

// What the layout words of each member state, as checks. Members drawn in
// full are checked against their drawing instead.
std::map<uint32_t, std::vector<Fact>> LayoutFacts()
{
    // Members 0, 11 and 47 get no entry here: they are drawn in full, and the first test requires
    // each member to have facts or a drawing but not both.
    std::map<uint32_t, std::vector<Fact>> facts;
    // One 86 at (1, 1) walled in by 26, a 25 to its right, then tile 1 out to
    // the right edge; a 16 under the 25.
    facts[1] = {HasCells({{1, 1, 86}, {2, 1, 25}, {3, 1, 1}, {4, 1, 1}, {2, 2, 16}, {0, 3, _}}),
                HasCells({{0, 0, 26}, {1, 0, 26}, {2, 0, 26}, {0, 1, 26}, {0, 2, 26}, {1, 2, 26}}),
                HasTileCount(86, 1), HasTileCount(25, 1), HasTileCount(16, 1)};
    // Member 2 is member 1 with a second 16 in place of the 25, and three cells of tile 1 down
    // column 3 from the top.
    facts[2] = {HasCells({{1, 1, 86}, {2, 1, 16}, {2, 2, 16}, {0, 3, _}}),
                HasColumn(3, 0, {1, 1, 1}),
                HasCells({{0, 0, 26}, {1, 0, 26}, {2, 0, 26}, {0, 1, 26}, {0, 2, 26}, {1, 2, 26}}),
                HasTileCount(86, 1),
                HasTileCount(16, 2),
                HasTileCount(1, 3)};
    // Dome over a room of 1, 1, 84; row 2 bare but for its right end; a floor
    // pierced at column 3 by a pocket of two 84 closed by 25.
    facts[3] = {HasRow(0, 1, {25, 25, 25}),
                HasRow(1, 1, {1, 1, 84}),
                HasRow(2, 0, {_, _, _, _, 25}),
                HasRow(3, 0, {25, 25, 25, 84, 25}),
                HasCells({{3, 4, 84}, {2, 4, 25}, {4, 4, 25}, {3, 5, 25}}),
                HasTileCount(84, 3)};
    // A chamber of eight 84 framed by 26, tile 1 down column 1 into a shaft
    // lined with 26 (rows 4 to 7) with one 25 at (1, 5); row 8 untouched.
    facts[4] = {HasColumn(1, 0, {1, 1, 1, 1, 1, 25, 1, 1, _, 84}),
                HasColumn(0, 0, {26, 26, 26, 26, 26, 26, 26, 26}),
                HasColumn(2, 4, {26, 26, 26, 26}),
                HasColumn(5, 0, {26, 26, 26, 26, 26}),
                HasRow(8, 0, {_, _, _, _, _, _}),
                HasTileCount(84, 9),
                HasTileCount(25, 1)};
    // Three rows of ten fix every cell of the box. The 1 at (8, 2) opens the bottom wall, and the
    // cell beside the box at (8, 3) in kOutsideCells continues that opening.
    facts[5] = {HasRow(0, 0, {26, 1, 26, 26, 26, 26, 26, 26, 26, 26}),
                HasRow(1, 0, {26, 38, 25, 38, 25, 38, 25, 38, 86, 26}),
                HasRow(2, 0, {26, 26, 26, 26, 26, 26, 26, 26, 1, 26})};
    // A diamond of 25 with 86 above and below its centre and tile 1 beside it.
    facts[6] = {HasRow(0, 0, {_, _, 25, _, _}), HasRow(1, 0, {_, 25, 86, 25, _}),
                HasRow(2, 0, {25, 1, 25, 1, 25}), HasRow(3, 0, {_, 25, 86, 25, _}),
                HasRow(4, 0, {_, _, 25, _, _})};
    // Rows 1 to 3 hold 3 + 5 + 3 = 11 cells, so the count of 13 leaves exactly two cells for rows
    // 0 and 4, matching the single-cell tips of member 6's diamond.
    facts[7] = {HasRow(1, 0, {_, 25, 1, 25, _}), HasRow(2, 0, {25, 86, 25, 86, 25}),
                HasRow(3, 0, {_, 25, 1, 25, _}), HasCellCount(13)};
    // Five rows of three fix all 15 cells of the box.
    facts[8] = {HasRow(0, 0, {25, 1, 25}), HasRow(1, 0, {1, 25, 1}), HasRow(2, 0, {1, 86, 1}),
                HasRow(3, 0, {1, 25, 1}), HasRow(4, 0, {25, 1, 25})};
    // The census totals 42 + 3 + 18 = 63 cells. Three caps over six 84 each account for all
    // eighteen 84, so no 84 may stand apart from a cap's column.
    facts[9] = {HasCensus({{1, 42}, {25, 3}, {84, 18}}),
                HasRun(RunDirection::DownColumn, {25, 84, 84, 84, 84, 84, 84}),
                Holds("each 25 caps a column of six 84",
                      [](const MemberGrid& m)
                      {
                          for (const Position& cap : CellsOf(m, 25))
                          {
                              for (int dy = 1; dy <= 6; ++dy)
                              {
                                  if (m.at(cap.x, cap.y + dy) != 84)
                                  {
                                      return false;
                                  }
                              }
                          }
                          return true;
                      })};
    // The path of tile 1 from the entry beside the box winds in to the 86.
    facts[10] = {HasCells({{3, 4, 86}}), HasTileCount(86, 1), IsConnected({8, 1}, {3, 4}, {1})};
    // The census gives 25 cells with the 84 at (2, 2). The lambda demands |x − 2| = |y − 2| for
    // every 84, which holds only on the two diagonals through that centre.
    facts[12] = {HasCensus({{1, 20}, {84, 5}}), HasCells({{2, 2, 84}}), IsMirrorSymmetric(),
                 Holds("the 84 lie on the two diagonals through the centre",
                       [](const MemberGrid& m)
                       {
                           for (const Position& p : CellsOf(m, 84))
                           {
                               if (std::abs(p.x - 2) != std::abs(p.y - 2))
                               {
                                   return false;
                               }
                           }
                           return true;
                       })};
    // Each run is looked for along a row; the counts of 25 and 16 equal their run lengths, so no
    // 25 or 16 lies outside its run.
    facts[13] = {HasRun(RunDirection::AlongRow, {84, 36, 28}),
                 HasRun(RunDirection::AlongRow, {25, 25, 25}),
                 HasRun(RunDirection::AlongRow, {16, 16, 16, 16}),
                 HasTileCount(25, 3),
                 HasTileCount(16, 4),
                 HasColumn(0, 0, {1, 1, 1})};
    // Both rows run the full eleven columns from x = 0.
    facts[14] = {HasRow(0, 0, std::vector<int>(11, 1)), HasRow(1, 0, std::vector<int>(11, 28))};
    // The census sums to 15 cells. Column 1 already places the one 1, the one 38 and the one 86,
    // so the other twelve cells are all 25.
    facts[15] = {HasColumn(1, 0, {1, 38, 25, 86}), HasCensus({{1, 1}, {25, 12}, {38, 1}, {86, 1}})};
    // The 25 closing row 1 on the right must stand with nothing written above or below it.
    facts[16] = {HasRow(1, 0, {1, 81, 82, 83, 25}), IsUntouched({{4, 0}, {4, 2}})};
    facts[17] = {HasRow(1, 0, {1, 81, 83, 81, 83, 1}), HasRow(0, 1, {25, 25, 25, 25}),
                 HasRow(2, 1, {25, 25, 25, 25})};
    // Twenty cells: row 0 takes all five 1. The lambda ties each of the two 80 to an 84 directly
    // beneath it.
    facts[18] = {HasRow(0, 0, {1, 1, 1, 1, 1}), HasCensus({{1, 5}, {25, 11}, {80, 2}, {84, 2}}),
                 Holds("each 80 stands over an 84",
                       [](const MemberGrid& m)
                       {
                           for (const Position& p : CellsOf(m, 80))
                           {
                               if (m.at(p.x, p.y + 1) != 84)
                               {
                                   return false;
                               }
                           }
                           return true;
                       })};
    // A cross of 25 with a 1 at its centre (2, 2). The quarter index adds 1 for x > 2 and 2 for y
    // > 2, so (3, 0) gives 1 and (0, 4) gives 2; all four values must appear among the four 82.
    facts[19] = {HasRow(2, 0, {25, 25, 1, 25, 25}), HasColumn(2, 0, {25, 25, 1, 25, 25}),
                 HasCensus({{1, 1}, {16, 12}, {25, 8}, {82, 4}}),
                 Holds("an 82 in each quarter",
                       [](const MemberGrid& m)
                       {
                           std::set<int> quarters;
                           for (const Position& p : CellsOf(m, 82))
                           {
                               quarters.insert((p.x > 2 ? 1 : 0) + (p.y > 2 ? 2 : 0));
                           }
                           return quarters.size() == 4;
                       })};
    // Five rows of five fix every cell.
    facts[20] = {HasRow(0, 0, {25, 1, 1, 1, 25}), HasRow(1, 0, {1, 25, 83, 25, 1}),
                 HasRow(2, 0, {1, 83, 16, 83, 1}), HasRow(3, 0, {1, 25, 83, 25, 1}),
                 HasRow(4, 0, {25, 1, 1, 1, 25})};
    // Seven 83 form a U around (2, 2); the two 1 above the 25 are the only tile 1, and the four
    // corners stay untouched.
    facts[21] = {
        HasCells({{2, 0, 1}, {2, 1, 1}, {2, 2, 25}}),
        HasCells(
            {{1, 1, 83}, {1, 2, 83}, {1, 3, 83}, {2, 3, 83}, {3, 3, 83}, {3, 2, 83}, {3, 1, 83}}),
        IsUntouched({{0, 0}, {4, 0}, {0, 4}, {4, 4}}), HasTileCount(83, 7), HasTileCount(1, 2)};
    // Six 25 on the diagonal from the top left, edged with 1; 30 untouched.
    facts[22] = {HasCellCount(34), HasTileCount(25, 6),
                 Holds("the 25 lie on the diagonal from the top left",
                       [](const MemberGrid& m)
                       {
                           for (const Position& p : CellsOf(m, 25))
                           {
                               if (p.x != p.y)
                               {
                                   return false;
                               }
                           }
                           return true;
                       })};
    // This is member 22's check turned left to right: x + y = width − 1 holds only on the diagonal
    // from the top right, matching the mirror pair checked in MirrorAndQuarterTurnPairs.
    facts[23] = {HasCellCount(34), HasTileCount(25, 6),
                 Holds("the 25 lie on the diagonal from the top right",
                       [](const MemberGrid& m)
                       {
                           for (const Position& p : CellsOf(m, 25))
                           {
                               if (p.x + p.y != int(m.width()) - 1)
                               {
                                   return false;
                               }
                           }
                           return true;
                       })};
    // The set of x + y values must hold exactly two values, one apart, so the seven 25 fill two
    // touching anti-diagonals, for example four on sum k and three on sum k + 1.
    facts[24] = {HasTileCount(25, 7),
                 Holds("the 25 form a band two wide from top right to bottom left",
                       [](const MemberGrid& m)
                       {
                           std::set<int> sums;
                           for (const Position& p : CellsOf(m, 25))
                           {
                               sums.insert(p.x + p.y);
                           }
                           return sums.size() == 2 && *sums.rbegin() - *sums.begin() == 1;
                       })};
    // 16 + 8 = 24 cells. The two rows of four 25 account for all eight 25, so the remaining
    // sixteen cells are tile 1.
    facts[25] = {HasCensus({{1, 16}, {25, 8}}), HasRow(1, 1, {25, 25, 25, 25}),
                 HasRow(2, 1, {25, 25, 25, 25}), HasFrame(1)};
    // Exactly two anti-diagonals, three 25 on each. Requiring sums at least 2 apart keeps the
    // diagonals from touching side by side.
    facts[26] = {HasTileCount(25, 6),
                 Holds("two parallel diagonals of three 25, top right to bottom left",
                       [](const MemberGrid& m)
                       {
                           std::map<int, int> perDiagonal;
                           for (const Position& p : CellsOf(m, 25))
                           {
                               ++perDiagonal[p.x + p.y];
                           }
                           return perDiagonal.size() == 2 && perDiagonal.begin()->second == 3 &&
                                  perDiagonal.rbegin()->second == 3 &&
                                  perDiagonal.rbegin()->first - perDiagonal.begin()->first >= 2;
                       })};
    // A ring of 25 (gaps mid-top and mid-bottom), a post inside, an 84
    // between two 25 under the bottom gap; tile 1 on all sides.
    facts[27] = {HasFrame(1),
                 HasRow(1, 1, {25, 25, 1, 25, 25}),
                 HasRow(5, 1, {25, 25, 1, 25, 25}),
                 HasColumn(1, 1, {25, 25, 25, 25, 25}),
                 HasColumn(5, 1, {25, 25, 25, 25, 25}),
                 HasCells({{3, 3, 25}}),
                 HasRow(6, 2, {25, 84, 25}),
                 HasTileCount(84, 1)};
    // A diamond of eight 25 around the 86 at (3, 3), with tile 1 in the four cells between the 86
    // and the diamond.
    facts[28] = {HasCells({{3, 3, 86},
                           {3, 1, 25},
                           {2, 2, 25},
                           {4, 2, 25},
                           {1, 3, 25},
                           {5, 3, 25},
                           {2, 4, 25},
                           {4, 4, 25},
                           {3, 5, 25}}),
                 HasCells({{3, 2, 1}, {2, 3, 1}, {4, 3, 1}, {3, 4, 1}}), HasTileCount(25, 8),
                 HasTileCount(86, 1)};
    // 41 + 8 = 49 cells, and the eight 25 fall as three, two and three per row.
    facts[29] = {HasCensus({{1, 41}, {25, 8}}), CountsPerRow(25, {3, 2, 3})};
    // The two rows of two 1 sit inside the frame of 25, starting at column 1.
    facts[30] = {HasFrame(25), HasRow(1, 1, {1, 1}), HasRow(2, 1, {1, 1})};
    // Column 2 from row 2 holds tiles 100 to 104 in the order 100, 102, 101, 103, 104, walled on
    // the left and right by columns of seven 25.
    facts[31] = {HasFrame(1),
                 HasColumn(2, 2, {100, 102, 101, 103, 104}),
                 HasRow(1, 1, {25, 25, 25}),
                 HasRow(7, 1, {25, 25, 25}),
                 HasColumn(1, 1, {25, 25, 25, 25, 25, 25, 25}),
                 HasColumn(3, 1, {25, 25, 25, 25, 25, 25, 25})};
    // A closed box of 25 holding a spiral path of 1 with three 84 and a 38.
    facts[32] = {HasFrame(1), InRegion(1, 1, 7, 7, HasFrame(25)), HasTileCount(84, 3),
                 HasTileCount(38, 1),
                 Holds("the 84 and the 38 lie on one path of tile 1",
                       [](const MemberGrid& m)
                       {
                           // The one 38 is the target, and each 84 must reach it over cells of 1
                           // or 84. at(0) throws std::out_of_range if the member writes no 38.
                           const Position target = CellsOf(m, 38).at(0);
                           for (const Position& p : CellsOf(m, 84))
                           {
                               if (!IsConnected(p, target, {1, 84})(m))
                               {
                                   return false;
                               }
                           }
                           return true;
                       })};
    // Restricted to the one-row region of row 2, twelve wide, the run of 1, four 84, 39 and 25
    // must appear there and not on another row.
    facts[33] = {HasCells({{0, 2, 1}}),
                 InRegion(0, 2, 12, 1, HasRun(RunDirection::AlongRow, {1, 84, 84, 84, 84, 39, 25})),
                 HasTileCount(84, 4), HasTileCount(39, 1)};
    // A column of every mineral 80 to 84 in order, between 25 caps, inside a top row and two side
    // columns of 1.
    facts[34] = {HasRun(RunDirection::DownColumn, {25, 80, 81, 82, 83, 84, 39, 25}),
                 HasRow(0, 0, {1, 1, 1, 1, 1}), HasColumn(0, 0, {1, 1, 1, 1}),
                 HasColumn(4, 0, {1, 1, 1, 1})};
    // The first lambda reads the six 84 as three pairs in list order. Each pair is side by side,
    // and each next pair starts one row lower and further right than the pair before: (1, 1), (2,
    // 1), (3, 2), (4, 2), (5, 3), (6, 3) passes.
    facts[35] = {HasTileCount(84, 6),
                 Holds("three pairs of 84 stepping down to the right",
                       [](const MemberGrid& m)
                       {
                           const std::vector<Position> cells = CellsOf(m, 84);
                           for (size_t pair = 0; pair < 3; ++pair)
                           {
                               const Position& a = cells[2 * pair];
                               const Position& b = cells[2 * pair + 1];
                               if (b.x != a.x + 1 || b.y != a.y ||
                                   (pair > 0 && (a.y != cells[2 * pair - 1].y + 1 ||
                                                 a.x <= cells[2 * pair - 1].x)))
                               {
                                   return false;
                               }
                           }
                           return true;
                       }),
                 Holds("each pair edged with tile 1",
                       [](const MemberGrid& m)
                       {
                           // Every in-box neighbour of an 84, diagonals included, must be 1 or 84,
                           // so nothing but tile 1 touches a pair.
                           for (const Position& p : CellsOf(m, 84))
                           {
                               for (int dy = -1; dy <= 1; ++dy)
                               {
                                   for (int dx = -1; dx <= 1; ++dx)
                                   {
                                       const int tile = m.at(p.x + dx, p.y + dy);
                                       const bool inside = p.x + dx >= 0 && p.y + dy >= 0 &&
                                                           p.x + dx < int(m.width()) &&
                                                           p.y + dy < int(m.height());
                                       if (inside && tile != 1 && tile != 84)
                                       {
                                           return false;
                                       }
                                   }
                               }
                           }
                           return true;
                       })};
    // 32 + 8 = 40 cells with two rows of four 83. Exactly one horizontal neighbour of each 83 must
    // also be 83: a lone 83 fails, and so does the middle of a run of three, leaving only runs of
    // two.
    facts[36] = {HasCensus({{1, 32}, {83, 8}}), CountsPerRow(83, {4, 4}),
                 Holds("the 83 come in side-by-side pairs",
                       [](const MemberGrid& m)
                       {
                           for (const Position& p : CellsOf(m, 83))
                           {
                               if ((m.at(p.x - 1, p.y) == 83) == (m.at(p.x + 1, p.y) == 83))
                               {
                                   return false;
                               }
                           }
                           return true;
                       })};
    // Two 86 end a row run of three 16, and a run of three 16 also goes down a column; the count
    // of 86 allows no others.
    facts[37] = {HasFrame(1), HasRun(RunDirection::AlongRow, {86, 16, 16, 16, 86}),
                 HasRun(RunDirection::DownColumn, {16, 16, 16}), HasTileCount(86, 2)};
    // For columns 1 and 3, each vertically adjacent pair in rows 1 to 7 must be one 25 and one 84,
    // so the two tiles alternate down both sides of the centre column.
    facts[38] = {HasFrame(1), HasColumn(2, 1, {16, 16, 84, 16, 84, 16, 86}),
                 Holds("the sides alternate 25 and 84",
                       [](const MemberGrid& m)
                       {
                           for (const int x : {1, 3})
                           {
                               for (int y = 1; y < 7; ++y)
                               {
                                   const int a = m.at(x, y);
                                   const int b = m.at(x, y + 1);
                                   if (!((a == 25 && b == 84) || (a == 84 && b == 25)))
                                   {
                                       return false;
                                   }
                               }
                           }
                           return true;
                       })};
    // Only counts are stated here: 64 cells, including twelve 25 and a single 86.
    facts[39] = {HasTileCount(86, 1), HasTileCount(25, 12), HasCellCount(64)};
    // No 84 may have another 84 to its right or below, and every 25 needs an 84 directly below, so
    // the four 25 cap four of the seven 84.
    facts[40] = {HasTileCount(84, 7), HasTileCount(25, 4),
                 Holds("the 84 stand on alternate cells, under the 25",
                       [](const MemberGrid& m)
                       {
                           for (const Position& p : CellsOf(m, 84))
                           {
                               if (m.at(p.x + 1, p.y) == 84 || m.at(p.x, p.y + 1) == 84)
                               {
                                   return false;
                               }
                           }
                           for (const Position& p : CellsOf(m, 25))
                           {
                               if (m.at(p.x, p.y + 1) != 84)
                               {
                                   return false;
                               }
                           }
                           return true;
                       })};
    // The census has 15 cells, and column 1 from row 1 holds the only 28, 86 and 36, so everything
    // else is tile 1.
    facts[41] = {HasColumn(1, 1, {28, 86, 36}), HasCensus({{1, 12}, {28, 1}, {36, 1}, {86, 1}})};
    // The 85 and 83 close a downward run beneath three cells of tile 1; the single 86 lies
    // somewhere unstated.
    facts[42] = {HasFrame(1), HasRun(RunDirection::DownColumn, {1, 1, 1, 85, 83}),
                 HasTileCount(86, 1), HasTileCount(85, 1), HasTileCount(83, 1)};
    // Mirror symmetry plus the run 41, 41, 25, 41, 41 places all four 41 on one row around a 25.
    facts[43] = {HasFrame(1), IsMirrorSymmetric(), HasTileCount(86, 2), HasTileCount(41, 4),
                 HasRun(RunDirection::AlongRow, {41, 41, 25, 41, 41})};
    // Five 29 along a row and a 40 over a 29 down a column; the count of six 29 allows no other
    // 29.
    facts[44] = {HasFrame(1),
                 HasRun(RunDirection::AlongRow, {29, 29, 29, 29, 29}),
                 HasRun(RunDirection::DownColumn, {40, 29}),
                 HasTileCount(86, 2),
                 HasTileCount(29, 6),
                 HasTileCount(40, 1)};
    // The lone 84 at (6, 6); member 45's other tiles are bounded in MembersThatWriteStatedTiles.
    facts[45] = {HasCells({{6, 6, 84}}), HasTileCount(84, 1)};
    // The lone 81 at (4, 4) among eleven 82; retiling that cell to 80 in the second test breaks
    // both the cell and the count.
    facts[46] = {HasCells({{4, 4, 81}}), HasTileCount(81, 1), HasTileCount(82, 11)};
    // Sixty-nine cells, mirror symmetric; clearing (0, 0) in the second test drops the count to
    // 68.
    facts[48] = {HasCellCount(69),
                 IsMirrorSymmetric(),
                 HasRun(RunDirection::DownColumn, {1, 1, 1, 1, 1, 1, 38}),
                 HasRun(RunDirection::AlongRow, {100, 101, 102}),
                 HasRun(RunDirection::AlongRow, {102, 101, 100}),
                 HasTileCount(41, 1)};
    // The map is moved into the family record by Files and built only once.
    return facts;
}

// The cells that two members write beside their box.
const std::map<uint32_t, std::vector<CellAt>> kOutsideCells = {
    {5, {{8, 3, 1}}},
    {10, {{8, 1, 1}, {8, 2, 1}, {8, 3, 1}, {8, 4, 1}, {8, 5, 1}}},
};

// A function-local static reads the "pre_alpha" files the first time any test or family callback
// needs them, then attaches the facts and outside cells. Every later call returns that same
// object.
const UpperFamily& Files()
{
    static const UpperFamily family = []
    {
        UpperFamily read = ReadUpperFamily("pre_alpha");
        read.facts = LayoutFacts();
        read.outside = kOutsideCells;
        return read;
    }();
    return family;
}

::testing::AssertionResult Validate(uint32_t number, const MemberGrid& grid)
{
    // All checks for one member go through the shared family record, so the drawing, facts and
    // cells beside the box all apply together.
    return CheckUpperMember(Files(), number, grid);
}

// Asserting the catalogue size first keeps catalogue[number][0], the class-name field, in range.
// The sum of the two counts must be exactly 1, so a member with both facts and a drawing fails
// just as one with neither does.
TEST(PreAlphaTemplates, EveryMemberIsDrawnInFullOrHasLayoutFacts)
{
    ASSERT_EQ(Files().catalogue.size(), kMemberCount);
    for (uint32_t number = 0; number < kMemberCount; ++number)
    {
        EXPECT_TRUE(
            Files().facts.count(number) + Files().drawn.count(Files().catalogue[number][0]) == 1)
            << "member " << number;
    }
}

// Beside the members whose every one-cell change is caught (the family
// suite), a change of a named cell, a count or a cell beside the box.
TEST(PreAlphaTemplates, ValidationCatchesAChangeOfWhatTheLayoutNames)
{
    // (8, 5) is listed in member 10's cells beside the box, so clearing it must fail even though
    // no in-box cell changes.
    MemberGrid moved = Grid(10);
    moved.set(8, 5, _);
    EXPECT_FALSE(Validate(10, moved));
    MemberGrid emptied = Grid(48);
    emptied.set(0, 0, _);
    EXPECT_FALSE(Validate(48, emptied));
    MemberGrid retiled = Grid(46);
    retiled.set(4, 4, 80);
    EXPECT_FALSE(Validate(46, retiled));
}

TEST(PreAlphaTemplates, MirrorAndQuarterTurnPairs)
{
    // Writing tile 1 at (0, 0) of member 23 must break the mirror with 22; without this, a mirror
    // check that always passed would go unnoticed.
    EXPECT_TRUE(CheckMirrorOf(Grid(22), Grid(23)));
    EXPECT_TRUE(CheckQuarterTurnOf(Grid(6), Grid(7), {1, 86}));
    MemberGrid changed = Grid(23);
    changed.set(0, 0, 1);
    EXPECT_FALSE(CheckMirrorOf(Grid(22), changed));
}

TEST(PreAlphaTemplates, MembersThatWriteStatedTiles)
{
    // Scans cells(), not cellsInside(), so a 26 written by any member in any of its cells counts.
    std::set<uint32_t> writers26;
    for (uint32_t number = 0; number < kMemberCount; ++number)
    {
        for (const CellAt& cell : Grid(number).cells())
        {
            if (cell.tile == 26)
            {
                writers26.insert(number);
            }
        }
    }
    EXPECT_EQ(writers26, (std::set<uint32_t>{0, 1, 2, 4, 5}));
    // Members 45 and 46 hold nothing but minerals 80 to 84; 47 one tile 1 besides.
    const std::set<int> minerals = {80, 81, 82, 83, 84};
    // Only tiles outside 80 to 84 are tallied, so the expected map lists just the non-mineral
    // tiles: none for 45 and 46, one tile 1 for 47.
    for (const uint32_t number : {45u, 46u, 47u})
    {
        std::map<int, int> others;
        for (const CellAt& cell : Grid(number).cells())
        {
            if (minerals.count(cell.tile) == 0)
            {
                ++others[cell.tile];
            }
        }
        EXPECT_EQ(others, (number == 47 ? std::map<int, int>{{1, 1}} : std::map<int, int>{}))
            << "member " << number;
    }
}

// MapRect reads x0, x1, y0, y1 with the far ends exclusive: the log's "4,3" is 14 − 10 by 403 −
// 400. With no slack, fx and fy of 0.99 cannot shift the box. Ten of its twelve cells change; (10,
// 400) and (10, 401) keep the fixture pattern.
TEST(PreAlphaFeatures, TheSmallestMemberInAnAreaOfExactlyItsBox)
{
    StampFixture fixture;
    PlinthTest::PrintCapture capture;
    const MapRect placed =
        kPreAlphaFeatures[11]->generate(fixture.generator(), {10, 14, 400, 403}, 0.99, 0.99);
    EXPECT_EQ(placed, (MapRect{10, 14, 400, 403}));
    EXPECT_EQ(capture.text(2), "  PreAlphaFeature11: 10,400 x 4,3\n");
    EXPECT_EQ(fixture.changedCells({10, 14, 400, 403}), 10u);
    EXPECT_TRUE(world_test::sameCell(fixture.map().at(10, 400), StampFixture::Pattern(10, 400)));
    EXPECT_TRUE(world_test::sameCell(fixture.map().at(10, 401), StampFixture::Pattern(10, 401)));
    EXPECT_EQ(fixture.map().at(12, 401).tileType, 86);
}

// Width 18 (1 to 19) and height 11 (330 to 341) each fall one short, and both refusals print
// nothing. 19 by 12 fits exactly.
TEST(PreAlphaFeatures, TheLargestMemberNeedsNineteenByTwelve)
{
    const MarsGeneratorFeature& largest = *kPreAlphaFeatures[47];
    StampFixture fixture;
    PlinthTest::PrintCapture capture;
    EXPECT_TRUE(largest.generate(fixture.generator(), {1, 19, 330, 430}, 0.5, 0.5).isEmpty());
    EXPECT_TRUE(largest.generate(fixture.generator(), {1, 37, 330, 341}, 0.5, 0.5).isEmpty());
    EXPECT_EQ(capture.all(), "");
    EXPECT_EQ(largest.generate(fixture.generator(), {1, 20, 330, 342}, 0.5, 0.5),
              (MapRect{1, 20, 330, 342}));
}

// Member 5 is 10 by 3 in a 20 by 10 area. At 0.5 the x slack of 10 gives x0 = 7, and the y slack
// of 7 gives y0 = 333. Its cell beside the box, (8, 3), lands at (15, 336), the first row below
// the box.
TEST(PreAlphaFeatures, CellsBesideTheBoxFollowThePlacedBox)
{
    // The area leaves room to move: the cells beside the box move with it.
    StampFixture fixture;
    PlinthTest::PrintCapture capture;
    const MapRect five =
        kPreAlphaFeatures[5]->generate(fixture.generator(), {2, 22, 330, 340}, 0.5, 0.5);
    EXPECT_EQ(five, (MapRect{7, 17, 333, 336}));
    EXPECT_EQ(fixture.map().at(15, 336).tileType, 1);
    EXPECT_EQ(fixture.map().at(15, 336).zone, 0);
    // Member 10 is 8 by 7. The x slack of 12 at 0.999 gives x0 = 13, and fy 0 keeps y0 = 350. Its
    // cells at x = 8, rows 1 to 5, land in column 21 at rows 351 to 355, while rows 350 and 356 of
    // that column stay as the fixture wrote them.
    const MapRect ten =
        kPreAlphaFeatures[10]->generate(fixture.generator(), {2, 22, 350, 357}, 0.999, 0.0);
    EXPECT_EQ(ten, (MapRect{13, 21, 350, 357}));
    for (uint32_t y = 351; y <= 355; ++y)
    {
        EXPECT_EQ(fixture.map().at(21, y).tileType, 1) << "row " << y;
    }
    EXPECT_TRUE(world_test::sameCell(fixture.map().at(21, 350), StampFixture::Pattern(21, 350)));
    EXPECT_TRUE(world_test::sameCell(fixture.map().at(21, 356), StampFixture::Pattern(21, 356)));
}
}  // namespace

// The record the shared family suite reads. The band covers rows 323 to 442 in zone 0 and is
// checked over 100 generated worlds. boxExtremes names members 11 and 47, the two whose sizes the
// tests above pin down.
const TemplateFamily& PreAlphaFamily()
{
    static const TemplateFamily family = {
        .name = "PreAlpha",
        .members = kPreAlphaTemplates,
        .memberCount = kMemberCount,
        .features = kPreAlphaFeatures.data(),
        .checkMember = Validate,
        .drawnInFull = {"PreAlphaFeature0", "PreAlphaFeature11", "PreAlphaFeature47"},
        .drawnNames = [] { return DrawnNames(Files().drawn); },
        // The members drawn in full, and those whose layout words fix every
        // cell.
        .mutationTile = 25,
        .everyMemberPinned = false,
        .pinnedMembers = {0, 11, 47, 5, 6, 8, 14, 20},
        .countsPinned = false,
        .tileMembers = &TileMembers::preAlpha,
        .ownNames = {0, 1, 2, 3, 4, 5, 27, 28},
        .boxExtremes = {11, 47},
        .band = {"generating pre-alpha exclusive features\n", 323, 442, 0},
        .stackedWorlds = 100,
    };
    // Built once by its static initialiser, so the lambdas it holds, such as drawnNames, reach the
    // same Files() record on every call.
    return family;
}
}  // namespace world::test
