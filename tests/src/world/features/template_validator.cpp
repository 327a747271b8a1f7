// Checks of fixed feature templates against their catalogue.
#include "template_validator.h"

#include <fstream>
#include <sstream>
#include <utility>

#ifndef OREVAULT_TEMPLATES_DIR
#error "OREVAULT_TEMPLATES_DIR must name the folder of the grid and catalogue files"
#endif

namespace world::test
{
namespace
{
using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;

// Formats a position as "(x, y)" for failure messages.
std::string At(int x, int y)
{
    return "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
}

// Shows an untouched cell as "." so pictures and lists keep untouched cells visible.
std::string TileText(int tile)
{
    return tile == kUntouched ? std::string(".") : std::to_string(tile);
}

// Joins tiles with single spaces, e.g. {3, kUntouched, 4} gives "3 . 4".
std::string TileList(const std::vector<int>& tiles)
{
    std::string text;
    for (int tile : tiles)
    {
        if (!text.empty())
        {
            text += ' ';
        }
        text += TileText(tile);
    }
    return text;
}

AssertionResult Failure(const MemberGrid& member, const std::string& what)
{
    return AssertionFailure() << member.className() << ": " << what;
}

// Appends the member's picture on the next line, so a failure shows the whole drawing.
AssertionResult FailureWithPicture(const MemberGrid& member, const std::string& what)
{
    return AssertionFailure() << member.className() << ": " << what << "\n" << member.picture();
}

// Counts each tile over the cells inside the box only. Cells beside the box are left out.
std::map<int, int> Census(const MemberGrid& member)
{
    std::map<int, int> census;
    for (const CellAt& cell : member.cellsInside())
    {
        ++census[cell.tile];
    }
    return census;
}

// Lists "tile x count" pairs in ascending tile order, or "nothing" for an empty census.
std::string CensusText(const std::map<int, int>& census)
{
    std::string text;
    for (const auto& [tile, count] : census)
    {
        text += (text.empty() ? "" : ", ") + std::to_string(tile) + " x " + std::to_string(count);
    }
    return text.empty() ? "nothing" : text;
}

// Compares the row-by-row cell lists, cells beside the box included. Equal only when the same
// positions are touched with the same tiles; boxes are not compared.
bool SameCells(const MemberGrid& a, const MemberGrid& b)
{
    const std::vector<CellAt> cellsA = a.cells();
    const std::vector<CellAt> cellsB = b.cells();
    if (cellsA.size() != cellsB.size())
    {
        return false;
    }
    for (size_t index = 0; index < cellsA.size(); ++index)
    {
        if (cellsA[index].x != cellsB[index].x || cellsA[index].y != cellsB[index].y ||
            cellsA[index].tile != cellsB[index].tile)
        {
            return false;
        }
    }
    return true;
}

// Reads in binary. On failure it records a test failure and returns empty text, so callers go on
// and find no rows or members.
std::string ReadWholeFile(const std::string& path)
{
    std::ifstream input(path, std::ios::binary);
    if (!input)
    {
        ADD_FAILURE() << "cannot open " << path;
        return {};
    }
    std::stringstream text;
    text << input.rdbuf();
    return text.str();
}

std::string TemplatesPath(const std::string& fileName)
{
    return std::string(OREVAULT_TEMPLATES_DIR) + "/" + fileName;
}
}  // namespace

// The grid holds one extra column and row for cells beside the box. A 3 x 2 box keeps 4 x 3 = 12
// entries, all untouched at first.
MemberGrid::MemberGrid(std::string className, std::string loggedName, uint32_t width,
                       uint32_t height)
    : m_className(std::move(className)),
      m_loggedName(std::move(loggedName)),
      m_width(width),
      m_height(height),
      m_tiles(size_t(width + 1) * (height + 1), kUntouched)
{
}

// Cells off the grid, even with the extra column and row, are dropped quietly here; CheckCellList
// is what reports them.
MemberGrid MemberGrid::FromTemplate(const FeatureTemplate& member)
{
    MemberGrid grid(member.className, member.loggedName, member.width, member.height);
    for (uint32_t index = 0; index < member.cellCount; ++index)
    {
        const TemplateCell& cell = member.cells[index];
        if (cell.x >= 0 && cell.y >= 0 && uint32_t(cell.x) <= member.width &&
            uint32_t(cell.y) <= member.height)
        {
            grid.set(cell.x, cell.y, cell.tile);
        }
    }
    return grid;
}

// No filtering here, so set records a failure for any cell off the grid.
MemberGrid MemberGrid::FromGrid(const grid::GridMember& member)
{
    MemberGrid grid(member.className, member.loggedName, member.width, member.height);
    for (const grid::GridCell& cell : member.cells)
    {
        grid.set(cell.x, cell.y, cell.tile);
    }
    return grid;
}

// Any position off the grid reads as untouched. The mirror, row and run checks therefore treat
// cells past an edge as empty.
int MemberGrid::at(int x, int y) const
{
    if (x < 0 || y < 0 || uint32_t(x) > m_width || uint32_t(y) > m_height)
    {
        return kUntouched;
    }
    // Row-major with a stride of width + 1, matching the constructor's layout.
    return m_tiles[size_t(y) * (m_width + 1) + size_t(x)];
}

// Writing off the grid records a failure and leaves the grid unchanged.
void MemberGrid::set(int x, int y, int tile)
{
    if (x < 0 || y < 0 || uint32_t(x) > m_width || uint32_t(y) > m_height)
    {
        ADD_FAILURE() << m_className << ": set " << At(x, y) << " off the grid";
        return;
    }
    m_tiles[size_t(y) * (m_width + 1) + size_t(x)] = tile;
}

// Lists touched cells row by row, x fastest: the same order CheckCellList requires of a template's
// list. Cells beside the box are included.
std::vector<CellAt> MemberGrid::cells() const
{
    std::vector<CellAt> cells;
    for (int y = 0; y <= int(m_height); ++y)
    {
        for (int x = 0; x <= int(m_width); ++x)
        {
            if (at(x, y) != kUntouched)
            {
                cells.push_back({x, y, at(x, y)});
            }
        }
    }
    return cells;
}

// Keeps only cells within the box. cells() yields no negative positions, so only the upper bounds
// need checking.
std::vector<CellAt> MemberGrid::cellsInside() const
{
    std::vector<CellAt> cells;
    for (const CellAt& cell : this->cells())
    {
        if (uint32_t(cell.x) < m_width && uint32_t(cell.y) < m_height)
        {
            cells.push_back(cell);
        }
    }
    return cells;
}

// Cells in the extra column or row, the corner included.
std::vector<CellAt> MemberGrid::cellsOutside() const
{
    std::vector<CellAt> cells;
    for (const CellAt& cell : this->cells())
    {
        if (uint32_t(cell.x) == m_width || uint32_t(cell.y) == m_height)
        {
            cells.push_back(cell);
        }
    }
    return cells;
}

// Each box cell takes a right-aligned field of four characters, one line per row. Cells beside the
// box follow as "outside" lines.
std::string MemberGrid::picture() const
{
    std::string text;
    char buffer[8];
    for (int y = 0; y < int(m_height); ++y)
    {
        for (int x = 0; x < int(m_width); ++x)
        {
            std::snprintf(buffer, sizeof(buffer), "%4s", TileText(at(x, y)).c_str());
            text += buffer;
        }
        text += "\n";
    }
    for (const CellAt& cell : cellsOutside())
    {
        text += "  outside " + At(cell.x, cell.y) + " " + std::to_string(cell.tile) + "\n";
    }
    return text;
}

// Starts from a copy, so cells beside the box stay where they are. Only the box's columns are
// flipped: with width 4, column 0 takes column 3's tiles.
MemberGrid Mirrored(const MemberGrid& member)
{
    MemberGrid mirrored = member;
    const int width = int(member.width());
    for (int y = 0; y < int(member.height()); ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            mirrored.set(x, y, member.at(width - 1 - x, y));
        }
    }
    return mirrored;
}

// Turns the box clockwise and swaps its width and height: (x, y) goes to (height - 1 - y, x). For
// a 3 x 2 box, (0, 0) goes to (1, 0) and (2, 1) to (0, 2). Cells beside the box are not carried
// over.
MemberGrid TurnedQuarter(const MemberGrid& member)
{
    MemberGrid turned(member.className(), member.loggedName(), member.height(), member.width());
    const int height = int(member.height());
    for (int y = 0; y < int(member.height()); ++y)
    {
        for (int x = 0; x < int(member.width()); ++x)
        {
            turned.set(height - 1 - y, x, member.at(x, y));
        }
    }
    return turned;
}

// Reads through at, so a region that reaches past the grid sees untouched cells there. The crop
// itself has no cells beside its box.
MemberGrid Cropped(const MemberGrid& member, int x0, int y0, uint32_t width, uint32_t height)
{
    MemberGrid cropped(member.className(), member.loggedName(), width, height);
    for (int y = 0; y < int(height); ++y)
    {
        for (int x = 0; x < int(width); ++x)
        {
            cropped.set(x, y, member.at(x0 + x, y0 + y));
        }
    }
    return cropped;
}

// Checks a raw template before any grid is built from it. Both names must be set, and a list must
// exist when cells are counted. Every cell must lie in the box or beside it, but not at the corner
// (width, height). For a 3 x 2 box, (3, 1) and (1, 2) pass and (3, 2) fails.
AssertionResult CheckCellList(const FeatureTemplate& member)
{
    const std::string name = member.className != nullptr ? member.className : "(no class name)";
    if (member.className == nullptr || member.loggedName == nullptr)
    {
        return AssertionFailure() << name << ": missing class or logged name";
    }
    if (member.cellCount > 0 && member.cells == nullptr)
    {
        return AssertionFailure() << name << ": " << member.cellCount << " cells but no list";
    }
    for (uint32_t index = 0; index < member.cellCount; ++index)
    {
        const TemplateCell& cell = member.cells[index];
        // A negative coordinate fails its >= 0 test first, so the unsigned casts below only matter
        // for non-negative values.
        const bool inColumns = cell.x >= 0 && uint32_t(cell.x) <= member.width;
        const bool inRows = cell.y >= 0 && uint32_t(cell.y) <= member.height;
        const bool beside = uint32_t(cell.x) == member.width || uint32_t(cell.y) == member.height;
        if (!inColumns || !inRows ||
            (beside && uint32_t(cell.x) == member.width && uint32_t(cell.y) == member.height))
        {
            return AssertionFailure() << name << ": cell " << index << " at " << At(cell.x, cell.y)
                                      << " lies off its box and the cells beside it";
        }
        if (index > 0)
        {
            const TemplateCell& previous = member.cells[index - 1];
            // Strictly ascending row-by-row order, which also rules out listing a position twice.
            if (previous.y > cell.y || (previous.y == cell.y && previous.x >= cell.x))
            {
                return AssertionFailure()
                       << name << ": cell " << index << " at " << At(cell.x, cell.y)
                       << " does not follow " << At(previous.x, previous.y)
                       << " row by row (or repeats it)";
            }
        }
    }
    return AssertionSuccess();
}

AssertionResult CheckClassName(const MemberGrid& member, const std::string& name)
{
    if (member.className() != name)
    {
        return AssertionFailure() << "class " << member.className() << ", expected " << name;
    }
    return AssertionSuccess();
}

AssertionResult CheckLoggedName(const MemberGrid& member, const std::string& name)
{
    if (member.loggedName() != name)
    {
        return Failure(member, "logs \"" + member.loggedName() + "\", expected \"" + name + "\"");
    }
    return AssertionSuccess();
}

// Compares width and height only; the cells are not looked at.
AssertionResult CheckBox(const MemberGrid& member, uint32_t width, uint32_t height)
{
    if (member.width() != width || member.height() != height)
    {
        return Failure(member, "box " + std::to_string(member.width()) + " x " +
                                   std::to_string(member.height()) + ", expected " +
                                   std::to_string(width) + " x " + std::to_string(height));
    }
    return AssertionSuccess();
}

// Compares the set of distinct tiles inside the box, so a missing tile and an extra one both fail.
// Cells beside the box do not count.
AssertionResult CheckTilesWritten(const MemberGrid& member, const std::set<int>& tiles)
{
    std::set<int> written;
    for (const CellAt& cell : member.cellsInside())
    {
        written.insert(cell.tile);
    }
    if (written != tiles)
    {
        return FailureWithPicture(
            member, "writes tiles " + TileList(std::vector<int>(written.begin(), written.end())) +
                        ", expected " + TileList(std::vector<int>(tiles.begin(), tiles.end())));
    }
    return AssertionSuccess();
}

// Counts cells inside the box only.
AssertionResult CheckCellCount(const MemberGrid& member, uint32_t count)
{
    const size_t written = member.cellsInside().size();
    if (written != count)
    {
        return FailureWithPicture(member, "writes " + std::to_string(written) +
                                              " cells of its box, expected " +
                                              std::to_string(count));
    }
    return AssertionSuccess();
}

// The whole census must match, so a tile absent from the expected map must not be written at all.
AssertionResult CheckCensus(const MemberGrid& member, const std::map<int, int>& census)
{
    const std::map<int, int> actual = Census(member);
    if (actual != census)
    {
        return FailureWithPicture(
            member, "census " + CensusText(actual) + ", expected " + CensusText(census));
    }
    return AssertionSuccess();
}

// A tile the member never writes counts as 0, so a count of 0 checks that the tile is absent.
AssertionResult CheckTileCount(const MemberGrid& member, int tile, int count)
{
    const std::map<int, int> census = Census(member);
    const auto found = census.find(tile);
    const int actual = found == census.end() ? 0 : found->second;
    if (actual != count)
    {
        return FailureWithPicture(member, "writes " + std::to_string(actual) + " cells of tile " +
                                              std::to_string(tile) + ", expected " +
                                              std::to_string(count));
    }
    return AssertionSuccess();
}

// Builds the expected cells on an empty grid of the same box, so the listed order does not matter.
// Requiring wanted.size() == cells.size() fails a list with a cell inside the box, a repeated
// position, or a position off the grid, since none of these adds one cell beside the box.
AssertionResult CheckOutsideCells(const MemberGrid& member, const std::vector<CellAt>& cells)
{
    MemberGrid expected(member.className(), member.loggedName(), member.width(), member.height());
    for (const CellAt& cell : cells)
    {
        expected.set(cell.x, cell.y, cell.tile);
    }
    const std::vector<CellAt> actual = member.cellsOutside();
    const std::vector<CellAt> wanted = expected.cellsOutside();
    bool same = actual.size() == wanted.size() && wanted.size() == cells.size();
    for (size_t index = 0; same && index < actual.size(); ++index)
    {
        same = actual[index].x == wanted[index].x && actual[index].y == wanted[index].y &&
               actual[index].tile == wanted[index].tile;
    }
    if (!same)
    {
        return FailureWithPicture(member, "writes " + std::to_string(actual.size()) +
                                              " cells beside its box, expected " +
                                              std::to_string(cells.size()) + " as listed");
    }
    return AssertionSuccess();
}

// Every row and column of the box must hold at least one cell inside it, so no empty edge or gap
// pads the box. A box of zero width or height passes trivially.
AssertionResult CheckBoundingBox(const MemberGrid& member)
{
    std::vector<bool> rowUsed(member.height(), false);
    std::vector<bool> columnUsed(member.width(), false);
    for (const CellAt& cell : member.cellsInside())
    {
        rowUsed[size_t(cell.y)] = true;
        columnUsed[size_t(cell.x)] = true;
    }
    for (size_t y = 0; y < rowUsed.size(); ++y)
    {
        if (!rowUsed[y])
        {
            return FailureWithPicture(member, "row " + std::to_string(y) + " holds no cell");
        }
    }
    for (size_t x = 0; x < columnUsed.size(); ++x)
    {
        if (!columnUsed[x])
        {
            return FailureWithPicture(member, "column " + std::to_string(x) + " holds no cell");
        }
    }
    return AssertionSuccess();
}

// The box is compared first, then every cell, the column and row beside the box included.
AssertionResult CheckDrawing(const MemberGrid& member, const MemberGrid& drawing)
{
    if (AssertionResult box = CheckBox(member, drawing.width(), drawing.height()); !box)
    {
        return box;
    }
    for (int y = 0; y <= int(member.height()); ++y)
    {
        for (int x = 0; x <= int(member.width()); ++x)
        {
            if (member.at(x, y) != drawing.at(x, y))
            {
                return FailureWithPicture(member, "holds " + TileText(member.at(x, y)) + " at " +
                                                      At(x, y) + ", the drawing " +
                                                      TileText(drawing.at(x, y)));
            }
        }
    }
    return AssertionSuccess();
}

// Checks only the listed positions; all others go unchecked.
AssertionResult CheckCells(const MemberGrid& member, const std::vector<CellAt>& cells)
{
    for (const CellAt& cell : cells)
    {
        if (member.at(cell.x, cell.y) != cell.tile)
        {
            return FailureWithPicture(member, "holds " + TileText(member.at(cell.x, cell.y)) +
                                                  " at " + At(cell.x, cell.y) + ", expected " +
                                                  TileText(cell.tile));
        }
    }
    return AssertionSuccess();
}

// Reads tiles.size() cells rightward from x0. Cells past the grid read as untouched, so an
// expected "." can stand past the edge.
AssertionResult CheckRow(const MemberGrid& member, int y, int x0, const std::vector<int>& tiles)
{
    std::vector<int> actual;
    for (size_t index = 0; index < tiles.size(); ++index)
    {
        actual.push_back(member.at(x0 + int(index), y));
    }
    if (actual != tiles)
    {
        return FailureWithPicture(member, "row " + std::to_string(y) + " from column " +
                                              std::to_string(x0) + " reads " + TileList(actual) +
                                              ", expected " + TileList(tiles));
    }
    return AssertionSuccess();
}

AssertionResult CheckColumn(const MemberGrid& member, int x, int y0, const std::vector<int>& tiles)
{
    std::vector<int> actual;
    for (size_t index = 0; index < tiles.size(); ++index)
    {
        actual.push_back(member.at(x, y0 + int(index)));
    }
    if (actual != tiles)
    {
        return FailureWithPicture(member, "column " + std::to_string(x) + " from row " +
                                              std::to_string(y0) + " reads " + TileList(actual) +
                                              ", expected " + TileList(tiles));
    }
    return AssertionSuccess();
}

// axisTwice is twice the mirror column, so cell x pairs with axisTwice - x. Width 5 gives 4, an
// axis at column 2; width 4 gives 3, an axis at 1.5. A cell whose partner falls outside the box
// must be untouched. Exceptions are skipped from both sides and must then differ from their mirror
// cell. Cells beside the box are not compared.
AssertionResult CheckMirrorSymmetric(const MemberGrid& member, int axisTwice,
                                     const std::vector<Position>& exceptions)
{
    const std::set<Position> skip(exceptions.begin(), exceptions.end());
    for (int y = 0; y < int(member.height()); ++y)
    {
        for (int x = 0; x < int(member.width()); ++x)
        {
            const int mirrorX = axisTwice - x;
            if (skip.count({x, y}) != 0 || skip.count({mirrorX, y}) != 0)
            {
                continue;
            }
            const int mirrorTile =
                mirrorX >= 0 && mirrorX < int(member.width()) ? member.at(mirrorX, y) : kUntouched;
            if (member.at(x, y) != mirrorTile)
            {
                return FailureWithPicture(
                    member, "not mirror-symmetric about x = " + std::to_string(axisTwice / 2) +
                                (axisTwice % 2 != 0 ? ".5" : "") + ": " +
                                TileText(member.at(x, y)) + " at " + At(x, y) + ", " +
                                TileText(mirrorTile) + " at " + At(mirrorX, y));
            }
        }
    }
    for (const Position& position : exceptions)
    {
        const int mirrorX = axisTwice - position.x;
        if (member.at(position.x, position.y) == member.at(mirrorX, position.y))
        {
            return FailureWithPicture(member, "the exception at " + At(position.x, position.y) +
                                                  " equals its mirror cell");
        }
    }
    return AssertionSuccess();
}

// Mirrors about the middle of the box: width - 1 is twice the centre column.
AssertionResult CheckMirrorSymmetric(const MemberGrid& member)
{
    return CheckMirrorSymmetric(member, int(member.width()) - 1);
}

// Fails when flipping the box's columns leaves a grid equal to the member.
AssertionResult CheckNotMirrorSymmetric(const MemberGrid& member)
{
    if (Mirrored(member) == member)
    {
        return FailureWithPicture(member, "is its own mirror image");
    }
    return AssertionSuccess();
}

// A mirror pair may not write beside its box. The expected grid is rebuilt under b's names before
// the cell-by-cell comparison.
AssertionResult CheckMirrorOf(const MemberGrid& a, const MemberGrid& b)
{
    MemberGrid expected = Mirrored(a);
    if (!a.cellsOutside().empty() || !b.cellsOutside().empty())
    {
        return AssertionFailure() << a.className() << " and " << b.className()
                                  << ": a mirror pair writes beside its box";
    }
    MemberGrid renamed(b.className(), b.loggedName(), expected.width(), expected.height());
    for (const CellAt& cell : expected.cells())
    {
        renamed.set(cell.x, cell.y, cell.tile);
    }
    if (AssertionResult drawing = CheckDrawing(b, renamed); !drawing)
    {
        return AssertionFailure() << "not the mirror image of " << a.className() << ": "
                                  << drawing.message();
    }
    return AssertionSuccess();
}

// Square boxes of the same size are required. Cells of a holding turnedTiles turn as one piece
// about the box while the rest stay put. Both a clockwise turn and an anticlockwise one, three
// clockwise turns, are tried. A direction fails if a turned cell lands on an unturned one. The
// expected grid has no cells beside the box, so b must have none either.
AssertionResult CheckQuarterTurnOf(const MemberGrid& a, const MemberGrid& b,
                                   const std::set<int>& turnedTiles)
{
    if (a.width() != a.height() || b.width() != a.width() || b.height() != a.height())
    {
        return AssertionFailure() << a.className() << " and " << b.className()
                                  << ": a quarter turn needs two equal square boxes";
    }
    // The unturned cells stay; the turned ones move as one piece.
    MemberGrid turnedPart(a.className(), a.loggedName(), a.width(), a.height());
    for (const CellAt& cell : a.cellsInside())
    {
        if (turnedTiles.count(cell.tile) != 0)
        {
            turnedPart.set(cell.x, cell.y, cell.tile);
        }
    }
    MemberGrid clockwise = TurnedQuarter(turnedPart);
    MemberGrid anticlockwise = TurnedQuarter(TurnedQuarter(clockwise));
    // Keeps the reason the later direction failed, for the final message.
    std::string lastMessage;
    for (const MemberGrid* turn : {&clockwise, &anticlockwise})
    {
        MemberGrid expected(b.className(), b.loggedName(), b.width(), b.height());
        bool clash = false;
        for (const CellAt& cell : a.cellsInside())
        {
            if (turnedTiles.count(cell.tile) == 0)
            {
                expected.set(cell.x, cell.y, cell.tile);
            }
        }
        for (const CellAt& cell : turn->cellsInside())
        {
            clash = clash || expected.at(cell.x, cell.y) != kUntouched;
            expected.set(cell.x, cell.y, cell.tile);
        }
        if (clash)
        {
            lastMessage = "the turned cells land on unturned ones";
            continue;
        }
        AssertionResult drawing = CheckDrawing(b, expected);
        if (drawing)
        {
            // A match is still a failure if b writes exactly a's cells, since then the turn moved
            // nothing.
            if (SameCells(a, b))
            {
                return AssertionFailure() << b.className() << " equals " << a.className()
                                          << ": the turn changes nothing";
            }
            return AssertionSuccess();
        }
        lastMessage = drawing.message();
    }
    return AssertionFailure() << "not " << a.className() << " with a quarter turn of its "
                              << TileList(std::vector<int>(turnedTiles.begin(), turnedTiles.end()))
                              << " cells: " << lastMessage;
}

// Scans every cell, the ones beside the box included. Each tileA of a must be tileB in b and every
// other cell must match; a cell that already holds tileB in a stays tileB. At least one tileA must
// occur.
AssertionResult CheckEqualButForTile(const MemberGrid& a, const MemberGrid& b, int tileA, int tileB)
{
    if (a.width() != b.width() || a.height() != b.height())
    {
        return AssertionFailure() << a.className() << " and " << b.className() << ": boxes differ";
    }
    int swapped = 0;
    for (int y = 0; y <= int(a.height()); ++y)
    {
        for (int x = 0; x <= int(a.width()); ++x)
        {
            const int tile = a.at(x, y);
            const int expected = tile == tileA ? tileB : tile;
            swapped += tile == tileA ? 1 : 0;
            if (b.at(x, y) != expected)
            {
                return FailureWithPicture(
                    b, "holds " + TileText(b.at(x, y)) + " at " + At(x, y) + ", " + a.className() +
                           " with " + std::to_string(tileA) + " as " + std::to_string(tileB) +
                           " gives " + TileText(expected));
            }
        }
    }
    if (swapped == 0)
    {
        return AssertionFailure() << a.className() << " writes no " << tileA;
    }
    return AssertionSuccess();
}

// Stops at the first failing fact; later facts are not run.
AssertionResult CheckFacts(const MemberGrid& member, const std::vector<Fact>& facts)
{
    for (const Fact& fact : facts)
    {
        if (AssertionResult result = fact(member); !result)
        {
            return result;
        }
    }
    return AssertionSuccess();
}

// Each builder moves its arguments into the closure, so the Fact stays usable after the caller's
// vectors are gone.
Fact HasCells(std::vector<CellAt> cells)
{
    return [cells = std::move(cells)](const MemberGrid& member)
    { return CheckCells(member, cells); };
}

Fact HasRow(int y, int x0, std::vector<int> tiles)
{
    return [y, x0, tiles = std::move(tiles)](const MemberGrid& member)
    { return CheckRow(member, y, x0, tiles); };
}

Fact HasColumn(int x, int y0, std::vector<int> tiles)
{
    return [x, y0, tiles = std::move(tiles)](const MemberGrid& member)
    { return CheckColumn(member, x, y0, tiles); };
}

Fact HasTileCount(int tile, int count)
{
    return [tile, count](const MemberGrid& member) { return CheckTileCount(member, tile, count); };
}

Fact HasCensus(std::map<int, int> census)
{
    return [census = std::move(census)](const MemberGrid& member)
    { return CheckCensus(member, census); };
}

Fact HasCellCount(uint32_t count)
{
    return [count](const MemberGrid& member) { return CheckCellCount(member, count); };
}

// Checks that each listed position reads as untouched.
Fact IsUntouched(std::vector<Position> positions)
{
    return [positions = std::move(positions)](const MemberGrid& member)
    {
        std::vector<CellAt> cells;
        for (const Position& position : positions)
        {
            cells.push_back({position.x, position.y, kUntouched});
        }
        return CheckCells(member, cells);
    };
}

// Tries every start cell inside the box and accepts the first spot where the tiles follow one
// another rightward or downward. Every step must stay within the box, so a run cannot reach into
// the column or row beside it. An empty run succeeds at the first start cell of any non-empty box.
Fact HasRun(RunDirection direction, std::vector<int> tiles)
{
    return [direction, tiles = std::move(tiles)](const MemberGrid& member)
    {
        const int stepX = direction == RunDirection::AlongRow ? 1 : 0;
        const int stepY = 1 - stepX;
        for (int y = 0; y < int(member.height()); ++y)
        {
            for (int x = 0; x < int(member.width()); ++x)
            {
                size_t matched = 0;
                while (matched < tiles.size() &&
                       member.at(x + stepX * int(matched), y + stepY * int(matched)) ==
                           tiles[matched] &&
                       uint32_t(x + stepX * int(matched)) < member.width() &&
                       uint32_t(y + stepY * int(matched)) < member.height())
                {
                    ++matched;
                }
                if (matched == tiles.size())
                {
                    return AssertionSuccess();
                }
            }
        }
        return FailureWithPicture(member, "holds no run " + TileList(tiles) +
                                              (stepX != 0 ? " along a row" : " down a column"));
    };
}

Fact IsMirrorSymmetric(std::vector<Position> exceptions)
{
    return [exceptions = std::move(exceptions)](const MemberGrid& member)
    { return CheckMirrorSymmetric(member, int(member.width()) - 1, exceptions); };
}

// Only the outer ring of the box is checked. A 1-wide box is all frame, and the interior is never
// looked at.
Fact HasFrame(int tile)
{
    return [tile](const MemberGrid& member)
    {
        const int right = int(member.width()) - 1;
        const int bottom = int(member.height()) - 1;
        for (int y = 0; y <= bottom; ++y)
        {
            for (int x = 0; x <= right; ++x)
            {
                const bool onFrame = x == 0 || y == 0 || x == right || y == bottom;
                if (onFrame && member.at(x, y) != tile)
                {
                    return FailureWithPicture(member, "its frame holds " +
                                                          TileText(member.at(x, y)) + " at " +
                                                          At(x, y) + ", not " + TileText(tile));
                }
            }
        }
        return AssertionSuccess();
    };
}

// Depth-first search from `from` through four-way neighbours whose tile is in `through`. `to`
// counts as reached as soon as it is a neighbour, whatever its tile, and the tile at `from` itself
// is never tested.
Fact IsConnected(Position from, Position to, std::set<int> through)
{
    return [from, to, through = std::move(through)](const MemberGrid& member)
    {
        std::set<Position> seen = {from};
        std::vector<Position> open = {from};
        while (!open.empty())
        {
            const Position here = open.back();
            open.pop_back();
            for (const Position step :
                 {Position{1, 0}, Position{-1, 0}, Position{0, 1}, Position{0, -1}})
            {
                const Position next = {here.x + step.x, here.y + step.y};
                if (next == to)
                {
                    return AssertionSuccess();
                }
                if (through.count(member.at(next.x, next.y)) != 0 && seen.insert(next).second)
                {
                    open.push_back(next);
                }
            }
        }
        return FailureWithPicture(member,
                                  "no path from " + At(from.x, from.y) + " to " + At(to.x, to.y));
    };
}

// The wrapped fact sees the cropped region, so its coordinates count from the region's top-left. A
// failure is prefixed with the region's size and position.
Fact InRegion(int x0, int y0, uint32_t width, uint32_t height, Fact fact)
{
    return [=, fact = std::move(fact)](const MemberGrid& member)
    {
        AssertionResult result = fact(Cropped(member, x0, y0, width, height));
        if (!result)
        {
            return AssertionFailure() << "in the " << width << " x " << height << " region at "
                                      << At(x0, y0) << ": " << result.message();
        }
        return result;
    };
}

// Wraps any predicate over a member, with `what` as the text of its failure.
Fact Holds(std::string what, std::function<bool(const MemberGrid&)> test)
{
    return [what = std::move(what), test = std::move(test)](const MemberGrid& member)
    {
        if (!test(member))
        {
            return FailureWithPicture(member, "does not hold: " + what);
        }
        return AssertionSuccess();
    };
}

// Skips empty lines and lines starting with '#', then splits each line at tabs. A trailing tab
// adds no empty field, and lines are split at '\n' only.
std::vector<CatalogueRow> ReadCatalogue(const std::string& fileName)
{
    std::vector<CatalogueRow> rows;
    std::istringstream text(ReadWholeFile(TemplatesPath(fileName)));
    std::string line;
    while (std::getline(text, line))
    {
        if (line.empty() || line[0] == '#')
        {
            continue;
        }
        CatalogueRow row;
        std::istringstream fields(line);
        std::string field;
        while (std::getline(fields, field, '\t'))
        {
            row.push_back(field);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// A parse error is recorded as a failure, and the members read so far are still returned.
std::vector<grid::GridMember> ReadGridFile(const std::string& fileName)
{
    std::vector<grid::GridMember> members;
    std::string error;
    const std::string path = TemplatesPath(fileName);
    if (!grid::ReadGridText(ReadWholeFile(path), path, members, error))
    {
        ADD_FAILURE() << error;
    }
    return members;
}

// Splits at commas and parses each field with std::stoi, which throws on an empty or non-numeric
// field. Empty text gives no numbers.
std::vector<int> SplitNumbers(const std::string& text)
{
    std::vector<int> numbers;
    std::istringstream fields(text);
    std::string field;
    while (std::getline(fields, field, ','))
    {
        numbers.push_back(std::stoi(field));
    }
    return numbers;
}

// Reads "<stem>_catalogue.tsv" and "<stem>_drawn.grid". A row with the wrong field count is
// reported but kept. Drawings are keyed by class name, and emplace keeps the first of a repeated
// name. outside and facts are left empty.
UpperFamily ReadUpperFamily(const std::string& stem)
{
    UpperFamily family;
    family.catalogue = ReadCatalogue(stem + "_catalogue.tsv");
    for (const CatalogueRow& row : family.catalogue)
    {
        if (row.size() != 6)
        {
            ADD_FAILURE() << stem << "_catalogue.tsv: a row of " << row.size()
                          << " fields, expected 6";
        }
    }
    for (const grid::GridMember& member : ReadGridFile(stem + "_drawn.grid"))
    {
        family.drawn.emplace(member.className, MemberGrid::FromGrid(member));
    }
    return family;
}

// Row number counts catalogue rows in file order, comments and blank lines not included. The
// fields are class name, logged name, width, height, cell count or "-", and a comma list of tiles.
AssertionResult CheckUpperMember(const UpperFamily& family, uint32_t number, const MemberGrid& grid)
{
    if (number >= family.catalogue.size() || family.catalogue[number].size() != 6)
    {
        return AssertionFailure() << "no catalogue row for member " << number;
    }
    const CatalogueRow& row = family.catalogue[number];
    const std::vector<int> tiles = SplitNumbers(row[5]);
    const auto outside = family.outside.find(number);
    // Every check in this list runs before any result is read. The first failure in list order is
    // returned, and stoul throws on a non-numeric field.
    std::vector<AssertionResult> results = {
        CheckClassName(grid, row[0]),
        CheckLoggedName(grid, row[1]),
        CheckBox(grid, uint32_t(std::stoul(row[2])), uint32_t(std::stoul(row[3]))),
        row[4] == "-" ? AssertionSuccess() : CheckCellCount(grid, uint32_t(std::stoul(row[4]))),
        CheckTilesWritten(grid, std::set<int>(tiles.begin(), tiles.end())),
        CheckOutsideCells(
            grid, outside == family.outside.end() ? std::vector<CellAt>{} : outside->second),
    };
    // The drawn grid is checked only when the family holds a drawing for this class.
    if (const auto drawn = family.drawn.find(row[0]); drawn != family.drawn.end())
    {
        results.push_back(CheckDrawing(grid, drawn->second));
    }
    if (const auto facts = family.facts.find(number); facts != family.facts.end())
    {
        results.push_back(CheckFacts(grid, facts->second));
    }
    for (AssertionResult& result : results)
    {
        if (!result)
        {
            return result;
        }
    }
    return AssertionSuccess();
}

// Compares boxes by area, width times height. The comparisons are strict, so a tie keeps the
// earlier member. With a count of 0, {0, 0} is returned and no member is read.
BoxExtremes FindBoxExtremes(const FeatureTemplate* members, uint32_t count)
{
    BoxExtremes extremes{0, 0};
    for (uint32_t number = 0; number < count; ++number)
    {
        const uint32_t cells = members[number].width * members[number].height;
        const FeatureTemplate& small = members[extremes.smallest];
        const FeatureTemplate& large = members[extremes.largest];
        extremes.smallest = cells < small.width * small.height ? number : extremes.smallest;
        extremes.largest = cells > large.width * large.height ? number : extremes.largest;
    }
    return extremes;
}

// For each cell inside the box, gives a copy with the cell emptied if it was touched, and a copy
// with it set to otherTile, or to otherTile + 1 when it already held otherTile. Each mutation thus
// differs from the member in one cell. For a 2 x 1 box holding 3 and "." with otherTile 3, three
// mutations result. Cells beside the box are never mutated.
std::vector<MemberGrid> OneCellMutations(const MemberGrid& member, int otherTile)
{
    std::vector<MemberGrid> mutations;
    for (int y = 0; y < int(member.height()); ++y)
    {
        for (int x = 0; x < int(member.width()); ++x)
        {
            const int tile = member.at(x, y);
            if (tile != kUntouched)
            {
                MemberGrid emptied = member;
                emptied.set(x, y, kUntouched);
                mutations.push_back(std::move(emptied));
            }
            MemberGrid changed = member;
            changed.set(x, y, tile == otherTile ? otherTile + 1 : otherTile);
            mutations.push_back(std::move(changed));
        }
    }
    return mutations;
}
}  // namespace world::test
