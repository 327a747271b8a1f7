// Checks of fixed feature templates against their catalogue: the member's box,
// name, tiles, counts, named cells, drawings, symmetries and relations. Every
// check returns a gtest AssertionResult whose message names the member and the
// first cell or figure that disagrees. Shared by the tests of all four families.
#pragma once

#include "src/world/features/tools/template_grid_reader.h"
#include "src/world/features/world_feature_templates.h"

#include <gtest/gtest.h>

#include <compare>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace world::test
{
// The tile value of a cell that a member leaves as it was.
constexpr int kUntouched = -1;

struct Position
{
    int x;
    int y;
    auto operator<=>(const Position&) const = default;
};

// A cell and its tile (or kUntouched) in a member's grid coordinates.
struct CellAt
{
    int x;
    int y;
    int tile;
};

// A member as a dense grid: its W x H box plus the column x = W and the row
// y = H just beside it, where a few members write.
class MemberGrid
{
public:
    MemberGrid(std::string className, std::string loggedName, uint32_t width, uint32_t height);

    static MemberGrid FromTemplate(const FeatureTemplate& member);
    static MemberGrid FromGrid(const grid::GridMember& member);

    const std::string& className() const { return m_className; }
    const std::string& loggedName() const { return m_loggedName; }
    uint32_t width() const { return m_width; }
    uint32_t height() const { return m_height; }

    // The tile at (x, y), or kUntouched there and anywhere off the grid.
    int at(int x, int y) const;
    // Sets (x, y), 0 <= x <= W and 0 <= y <= H, to a tile or kUntouched.
    void set(int x, int y, int tile);

    // Written cells row by row, those beside the box included.
    std::vector<CellAt> cells() const;
    // Written cells inside the box, and those beside it.
    std::vector<CellAt> cellsInside() const;
    std::vector<CellAt> cellsOutside() const;

    // The grid as text, one row a line, for failure messages.
    std::string picture() const;

    bool operator==(const MemberGrid& other) const = default;

private:
    std::string m_className;
    std::string m_loggedName;
    uint32_t m_width;
    uint32_t m_height;
    std::vector<int> m_tiles;  // (W + 1) x (H + 1), row by row
};

// Derived grids (inside the box only).
MemberGrid Mirrored(const MemberGrid& member);       // left to right
MemberGrid TurnedQuarter(const MemberGrid& member);  // a quarter turn clockwise
MemberGrid Cropped(const MemberGrid& member, int x0, int y0, uint32_t width, uint32_t height);

// The table's own form: cells row by row, each position once, inside the box
// or in the column or row just beside it.
::testing::AssertionResult CheckCellList(const FeatureTemplate& member);

::testing::AssertionResult CheckClassName(const MemberGrid& member, const std::string& name);
::testing::AssertionResult CheckLoggedName(const MemberGrid& member, const std::string& name);
::testing::AssertionResult CheckBox(const MemberGrid& member, uint32_t width, uint32_t height);
// The set of tiles written inside the box.
::testing::AssertionResult CheckTilesWritten(const MemberGrid& member, const std::set<int>& tiles);
// The number of cells written inside the box.
::testing::AssertionResult CheckCellCount(const MemberGrid& member, uint32_t count);
// Tile -> number of cells inside the box, for every tile written.
::testing::AssertionResult CheckCensus(const MemberGrid& member, const std::map<int, int>& census);
// The number of cells of one tile inside the box.
::testing::AssertionResult CheckTileCount(const MemberGrid& member, int tile, int count);
// Exactly these cells beside the box (none when empty).
::testing::AssertionResult CheckOutsideCells(const MemberGrid& member,
                                             const std::vector<CellAt>& cells);
// Every row and every column of the box holds a written cell.
::testing::AssertionResult CheckBoundingBox(const MemberGrid& member);
// The member equals a drawing cell for cell (box, tiles, untouched cells).
::testing::AssertionResult CheckDrawing(const MemberGrid& member, const MemberGrid& drawing);
// The named cells hold these tiles (kUntouched: left as it was).
::testing::AssertionResult CheckCells(const MemberGrid& member, const std::vector<CellAt>& cells);
// Row y from column x0 rightwards, or column x from row y0 down, reads tiles.
::testing::AssertionResult CheckRow(const MemberGrid& member, int y, int x0,
                                    const std::vector<int>& tiles);
::testing::AssertionResult CheckColumn(const MemberGrid& member, int x, int y0,
                                       const std::vector<int>& tiles);
// Mirror-symmetric about the vertical line x = axisTwice / 2 (W - 1: the
// middle of the box), but for the listed positions.
::testing::AssertionResult CheckMirrorSymmetric(const MemberGrid& member, int axisTwice,
                                                const std::vector<Position>& exceptions = {});
::testing::AssertionResult CheckMirrorSymmetric(const MemberGrid& member);
// Not its own mirror image about the middle column.
::testing::AssertionResult CheckNotMirrorSymmetric(const MemberGrid& member);
// b is a mirrored left to right.
::testing::AssertionResult CheckMirrorOf(const MemberGrid& a, const MemberGrid& b);
// b is a with the cells of the turned tiles given a quarter turn about the
// centre of the square box (either way), every other cell as in a.
::testing::AssertionResult CheckQuarterTurnOf(const MemberGrid& a, const MemberGrid& b,
                                              const std::set<int>& turnedTiles);
// a and b write the same positions with the same tiles, but where a writes
// tileA, b writes tileB (at least one such cell).
::testing::AssertionResult CheckEqualButForTile(const MemberGrid& a, const MemberGrid& b, int tileA,
                                                int tileB);

// A stated fact about one member, checked on its grid.
using Fact = std::function<::testing::AssertionResult(const MemberGrid&)>;
::testing::AssertionResult CheckFacts(const MemberGrid& member, const std::vector<Fact>& facts);

Fact HasCells(std::vector<CellAt> cells);
Fact HasRow(int y, int x0, std::vector<int> tiles);
Fact HasColumn(int x, int y0, std::vector<int> tiles);
Fact HasTileCount(int tile, int count);
Fact HasCensus(std::map<int, int> census);
Fact HasCellCount(uint32_t count);
Fact IsUntouched(std::vector<Position> positions);
// The tiles stand next to each other in this order somewhere in the box:
// left to right along a row, or top to bottom down a column.
enum class RunDirection
{
    AlongRow,
    DownColumn,
};
Fact HasRun(RunDirection direction, std::vector<int> tiles);
Fact IsMirrorSymmetric(std::vector<Position> exceptions = {});
// The outermost rows and columns of the box are all this tile.
Fact HasFrame(int tile);
// A path of 4-neighbours leads from one cell to the other (cells beside the
// box included) whose cells between the two all hold one of the tiles.
Fact IsConnected(Position from, Position to, std::set<int> through);
// A check on the part of the member inside a rectangle (in its coordinates).
Fact InRegion(int x0, int y0, uint32_t width, uint32_t height, Fact fact);
// Any check written in place.
Fact Holds(std::string what, std::function<bool(const MemberGrid&)> test);

// One row of a catalogue data file (tab-separated; '#' lines are comments).
using CatalogueRow = std::vector<std::string>;
// Reads a catalogue file of the templates folder; fails the calling test on a
// missing file.
std::vector<CatalogueRow> ReadCatalogue(const std::string& fileName);
// Reads a grid file of the templates folder (the members drawn in full).
std::vector<grid::GridMember> ReadGridFile(const std::string& fileName);
// A comma-separated list of numbers ("1,16,25").
std::vector<int> SplitNumbers(const std::string& text);

// An upper-zone family as its data files state it: the catalogue rows (class,
// logged name, W, H, cells written or '-', tiles written), the members drawn in
// full, and what each test adds: the facts of the layout words and the cells
// written beside a box.
struct UpperFamily
{
    std::vector<CatalogueRow> catalogue;
    std::map<std::string, MemberGrid> drawn;
    std::map<uint32_t, std::vector<Fact>> facts;
    std::map<uint32_t, std::vector<CellAt>> outside;
};
// Reads "<stem>_catalogue.tsv" and "<stem>_drawn.grid".
UpperFamily ReadUpperFamily(const std::string& stem);
// Everything the family states of member number, checked on grid: its
// catalogue row, its drawing if it has one, its layout facts and the cells
// beside its box.
::testing::AssertionResult CheckUpperMember(const UpperFamily& family, uint32_t number,
                                            const MemberGrid& grid);

// The numbers of the members with the smallest and the largest box (by cell
// count; the first one found on a tie).
struct BoxExtremes
{
    uint32_t smallest;
    uint32_t largest;
};
BoxExtremes FindBoxExtremes(const FeatureTemplate* members, uint32_t count);

// One-cell changes of a member for mutation checks: every written cell
// emptied or given another tile, and an untouched cell written.
std::vector<MemberGrid> OneCellMutations(const MemberGrid& member, int otherTile);
}  // namespace world::test
