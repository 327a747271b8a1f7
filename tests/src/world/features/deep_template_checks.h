// Checks of the two deep-zone families (pre-delta and pre-omega): their
// catalogue rows with the census of tiles, the members drawn in full and layout
// notes (a short notation for what the catalogue's layout words say of a
// member); and, for all four families, the members as a generated world's log
// places them down their band.
// Header-only; stands on the template validator, the stamping checks and the
// world generator.
#pragma once

#include "../world_placed_lines.h"
#include "template_stamping.h"
#include "template_validator.h"

#include "src/world/world_generator.h"
#include "support/PrintCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace world::test::deep
{
// One row of a deep-zone catalogue file: class, logged name, W, H, cells
// written and the census "tile:count,..." of the tiles written.
struct CatalogueEntry
{
    std::string className;
    std::string loggedName;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t cellCount = 0;
    std::map<int, int> census;
};

// Reads "<stem>_catalogue.tsv"; a malformed row fails the calling test.
inline std::vector<CatalogueEntry> ReadDeepCatalogue(const std::string& stem)
{
    std::vector<CatalogueEntry> entries;
    for (const CatalogueRow& row : ReadCatalogue(stem + "_catalogue.tsv"))
    {
        if (row.size() != 6)
        {
            ADD_FAILURE() << stem << "_catalogue.tsv: a row of " << row.size()
                          << " fields, expected 6";
            continue;
        }
        CatalogueEntry entry;
        entry.className = row[0];
        entry.loggedName = row[1];
        entry.width = uint32_t(std::stoul(row[2]));
        entry.height = uint32_t(std::stoul(row[3]));
        entry.cellCount = uint32_t(std::stoul(row[4]));
        std::istringstream pairs(row[5]);
        std::string pair;
        while (std::getline(pairs, pair, ','))
        {
            const size_t colon = pair.find(':');
            if (colon == std::string::npos)
            {
                ADD_FAILURE() << stem << "_catalogue.tsv: bad census entry \"" << pair << "\"";
                continue;
            }
            entry.census[std::stoi(pair.substr(0, colon))] = std::stoi(pair.substr(colon + 1));
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

// The members of "<stem>_drawn.grid", by class name.
inline std::map<std::string, MemberGrid> ReadDrawnMembers(const std::string& stem)
{
    std::map<std::string, MemberGrid> drawn;
    for (const grid::GridMember& member : ReadGridFile(stem + "_drawn.grid"))
    {
        drawn.emplace(member.className, MemberGrid::FromGrid(member));
    }
    return drawn;
}

namespace notes_detail
{
// "4" or "2-7": an inclusive range of coordinates.
inline bool ParseRange(std::string_view text, int& first, int& last)
{
    const size_t dash = text.find('-');
    try
    {
        first = std::stoi(std::string(text.substr(0, dash)));
        last =
            dash == std::string_view::npos ? first : std::stoi(std::string(text.substr(dash + 1)));
    }
    catch (const std::exception&)
    {
        return false;
    }
    return first >= 0 && last >= first;
}

inline std::string Trimmed(std::string_view text)
{
    const size_t begin = text.find_first_not_of(' ');
    if (begin == std::string_view::npos)
    {
        return {};
    }
    const size_t end = text.find_last_not_of(' ');
    return std::string(text.substr(begin, end - begin + 1));
}

inline std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    std::istringstream stream(text);
    std::string word;
    while (stream >> word)
    {
        words.push_back(word);
    }
    return words;
}

inline Fact Malformed(const std::string& note)
{
    return [note](const MemberGrid& member)
    {
        return ::testing::AssertionFailure()
               << member.className() << ": malformed layout note \"" << note << "\"";
    };
}

inline ::testing::AssertionResult Mismatch(const MemberGrid& member, const std::string& note, int x,
                                           int y)
{
    return ::testing::AssertionFailure() << member.className() << ": \"" << note
                                         << "\" does not hold at (" << x << ", " << y << ")\n"
                                         << member.picture();
}

// "X,Y=V": cells set to V, or to the '/'-separated tiles in turn along the one
// ranged coordinate; "@odd" or "@even" keeps the cells whose x + y is so.
inline Fact CellsNote(const std::string& note)
{
    const size_t comma = note.find(',');
    const size_t equals = note.find('=');
    if (comma == std::string::npos || equals == std::string::npos || comma > equals)
    {
        return Malformed(note);
    }
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    if (!ParseRange(std::string_view(note).substr(0, comma), x0, x1) ||
        !ParseRange(std::string_view(note).substr(comma + 1, equals - comma - 1), y0, y1))
    {
        return Malformed(note);
    }
    std::string value = note.substr(equals + 1);
    std::optional<int> parity;
    if (const size_t at = value.find('@'); at != std::string::npos)
    {
        const std::string which = value.substr(at + 1);
        if (which != "odd" && which != "even")
        {
            return Malformed(note);
        }
        parity = which == "odd" ? 1 : 0;
        value.resize(at);
    }
    std::vector<int> tiles;
    std::istringstream parts(value);
    std::string part;
    while (std::getline(parts, part, '/'))
    {
        if (part == ".")
        {
            tiles.push_back(kUntouched);
            continue;
        }
        try
        {
            tiles.push_back(std::stoi(part));
        }
        catch (const std::exception&)
        {
            return Malformed(note);
        }
    }
    std::vector<CellAt> cells;
    for (int y = y0; y <= y1; ++y)
    {
        for (int x = x0; x <= x1; ++x)
        {
            if (!parity || (x + y) % 2 == *parity)
            {
                cells.push_back({x, y, tiles.empty() ? kUntouched : tiles.front()});
            }
        }
    }
    if (tiles.size() > 1)
    {
        if (tiles.size() != cells.size() || (x0 != x1 && y0 != y1) || parity)
        {
            return Malformed(note);
        }
        for (size_t index = 0; index < cells.size(); ++index)
        {
            cells[index].tile = tiles[index];
        }
    }
    if (tiles.empty())
    {
        return Malformed(note);
    }
    return [note, cells](const MemberGrid& member) -> ::testing::AssertionResult
    {
        for (const CellAt& cell : cells)
        {
            if (uint32_t(cell.x) >= member.width() || uint32_t(cell.y) >= member.height() ||
                member.at(cell.x, cell.y) != cell.tile)
            {
                return Mismatch(member, note, cell.x, cell.y);
            }
        }
        return ::testing::AssertionSuccess();
    };
}

// "mirror A-B [except x,y ...]": columns A to B, on every row, mirror each
// other about their middle, but for the listed cells, which differ from
// theirs. "flip A-B": rows A to B do so about their middle row.
inline Fact SymmetryNote(const std::string& note, const std::vector<std::string>& words)
{
    int first = 0, last = 0;
    if (words.size() < 2 || !ParseRange(words[1], first, last) ||
        (words.size() > 2 && (words[0] != "mirror" || words[2] != "except" || words.size() < 4)))
    {
        return Malformed(note);
    }
    std::vector<Position> exceptions;
    for (size_t index = 3; index < words.size(); ++index)
    {
        int x = 0, y = 0, unused = 0;
        const size_t comma = words[index].find(',');
        if (comma == std::string::npos ||
            !ParseRange(std::string_view(words[index]).substr(0, comma), x, unused) ||
            !ParseRange(std::string_view(words[index]).substr(comma + 1), y, unused))
        {
            return Malformed(note);
        }
        exceptions.push_back({x, y});
    }
    const bool columns = words[0] == "mirror";
    return [note, columns, first, last, exceptions](const MemberGrid& member)
    {
        const std::set<Position> skip(exceptions.begin(), exceptions.end());
        const uint32_t span = columns ? member.width() : member.height();
        if (uint32_t(last) >= span)
        {
            return ::testing::AssertionFailure()
                   << member.className() << ": \"" << note << "\" reaches past the box";
        }
        for (int y = 0; y < int(member.height()); ++y)
        {
            for (int x = 0; x < int(member.width()); ++x)
            {
                const int along = columns ? x : y;
                if (along < first || along > last)
                {
                    continue;
                }
                const Position mirror =
                    columns ? Position{first + last - x, y} : Position{x, first + last - y};
                const bool excepted = skip.count({x, y}) != 0 || skip.count(mirror) != 0;
                const bool same = member.at(x, y) == member.at(mirror.x, mirror.y);
                if (same == excepted)
                {
                    return Mismatch(member, note, x, y);
                }
            }
        }
        return ::testing::AssertionSuccess();
    };
}

// "shift A-B D": columns A to B equal the columns D further right, row by row.
inline Fact ShiftNote(const std::string& note, const std::vector<std::string>& words)
{
    int first = 0, last = 0, distance = 0, unused = 0;
    if (words.size() != 3 || !ParseRange(words[1], first, last) ||
        !ParseRange(words[2], distance, unused) || distance == 0)
    {
        return Malformed(note);
    }
    return [note, first, last, distance](const MemberGrid& member)
    {
        if (uint32_t(last + distance) >= member.width())
        {
            return ::testing::AssertionFailure()
                   << member.className() << ": \"" << note << "\" reaches past the box";
        }
        for (int y = 0; y < int(member.height()); ++y)
        {
            for (int x = first; x <= last; ++x)
            {
                if (member.at(x, y) != member.at(x + distance, y))
                {
                    return Mismatch(member, note, x, y);
                }
            }
        }
        return ::testing::AssertionSuccess();
    };
}

// "full": every cell of the box is written.
inline Fact FullNote()
{
    return [](const MemberGrid& member)
    {
        for (int y = 0; y < int(member.height()); ++y)
        {
            for (int x = 0; x < int(member.width()); ++x)
            {
                if (member.at(x, y) == kUntouched)
                {
                    return Mismatch(member, "full", x, y);
                }
            }
        }
        return ::testing::AssertionSuccess();
    };
}
}  // namespace notes_detail

// Layout notes, statements separated by ';', in the member's grid coordinates
// (x from the left, y from the top; "a-b" an inclusive range; '.' untouched):
//   full                      every cell of the box is written
//   X,Y=T                     the cells of the ranges hold tile T
//   X,Y=T1/T2/...             the tiles in turn along the one ranged coordinate
//   X,Y=T@odd  X,Y=T@even     only the cells of the ranges whose x + y is so
//   mirror A-B [except x,y]   columns A to B mirror about their middle, row by
//                             row, but for the listed cells (which must differ)
//   flip A-B                  rows A to B mirror about their middle row
//   shift A-B D               columns A to B repeat D columns further right
// A note that does not parse fails the member's check.
inline std::vector<Fact> LayoutNotes(const std::string& notes)
{
    std::vector<Fact> facts;
    std::istringstream statements(notes);
    std::string statement;
    while (std::getline(statements, statement, ';'))
    {
        const std::string note = notes_detail::Trimmed(statement);
        if (note.empty())
        {
            continue;
        }
        const std::vector<std::string> words = notes_detail::Words(note);
        if (note == "full")
        {
            facts.push_back(notes_detail::FullNote());
        }
        else if (words[0] == "mirror" || words[0] == "flip")
        {
            facts.push_back(notes_detail::SymmetryNote(note, words));
        }
        else if (words[0] == "shift")
        {
            facts.push_back(notes_detail::ShiftNote(note, words));
        }
        else
        {
            facts.push_back(notes_detail::CellsNote(note));
        }
    }
    return facts;
}

// Everything a deep-zone family states of one member: its catalogue row (class,
// logged name, box, cells written, census), the cells it writes beside its box,
// its drawing where the catalogue draws it in full, and its layout notes.
inline ::testing::AssertionResult CheckDeepMember(const CatalogueEntry& entry,
                                                  const MemberGrid& grid, const MemberGrid* drawing,
                                                  const std::vector<Fact>& notes,
                                                  const std::vector<CellAt>& outside = {})
{
    const ::testing::AssertionResult results[] = {
        CheckClassName(grid, entry.className),
        CheckLoggedName(grid, entry.loggedName),
        CheckBox(grid, entry.width, entry.height),
        CheckCellCount(grid, entry.cellCount),
        CheckCensus(grid, entry.census),
        CheckOutsideCells(grid, outside),
        drawing != nullptr ? CheckDrawing(grid, *drawing) : ::testing::AssertionSuccess(),
        CheckFacts(grid, notes),
    };
    for (const ::testing::AssertionResult& result : results)
    {
        if (!result)
        {
            return result;
        }
    }
    return ::testing::AssertionSuccess();
}

// The layout notes of one member.
struct MemberNotes
{
    uint32_t number;
    const char* notes;
};

// A deep-zone family: its compiled table, its data files ("<stem>_catalogue.tsv",
// "<stem>_drawn.grid"), and what its test adds: the layout notes of each member
// and the cells that members write beside their boxes.
struct Family
{
    const char* stem;
    const char* classPrefix;
    const FeatureTemplate* members;
    uint32_t memberCount;
    std::span<const MemberNotes> notes;
    std::map<uint32_t, std::vector<CellAt>> outside;
};

// The data files of a family, read once per test program.
struct FamilyFiles
{
    std::vector<CatalogueEntry> catalogue;
    std::map<std::string, MemberGrid> drawn;
};

inline FamilyFiles ReadFamilyFiles(const Family& family)
{
    return {ReadDeepCatalogue(family.stem), ReadDrawnMembers(family.stem)};
}

inline MemberGrid MemberOf(const Family& family, uint32_t number)
{
    return MemberGrid::FromTemplate(family.members[number]);
}

// Everything the family states of member number, checked on grid.
inline ::testing::AssertionResult CheckFamilyMember(const Family& family, const FamilyFiles& files,
                                                    uint32_t number, const MemberGrid& grid)
{
    if (number >= files.catalogue.size() || number >= family.notes.size())
    {
        return ::testing::AssertionFailure() << "no catalogue row or notes for member " << number;
    }
    const CatalogueEntry& entry = files.catalogue[number];
    const auto drawing = files.drawn.find(entry.className);
    const auto outside = family.outside.find(number);
    return CheckDeepMember(
        entry, grid, drawing == files.drawn.end() ? nullptr : &drawing->second,
        LayoutNotes(family.notes[number].notes),
        outside == family.outside.end() ? std::vector<CellAt>{} : outside->second);
}

// The catalogue file holds one whole row per member, in class-number order,
// each census summing to the cells written; the notes follow the same order.
inline void ExpectCatalogueWhole(const Family& family, const FamilyFiles& files)
{
    ASSERT_EQ(files.catalogue.size(), family.memberCount);
    ASSERT_EQ(family.notes.size(), family.memberCount);
    for (uint32_t number = 0; number < family.memberCount; ++number)
    {
        const CatalogueEntry& entry = files.catalogue[number];
        EXPECT_EQ(entry.className, family.classPrefix + std::to_string(number));
        int censusTotal = 0;
        for (const auto& [tile, count] : entry.census)
        {
            censusTotal += count;
        }
        EXPECT_EQ(uint32_t(censusTotal), entry.cellCount) << entry.className;
        EXPECT_LE(entry.cellCount, entry.width * entry.height) << entry.className;
        EXPECT_EQ(family.notes[number].number, number);
    }
}

// Two cells of different tiles of a member traded: the census stays, so the
// layout notes or the drawing must notice.
struct Trade
{
    uint32_t number;
    Position a;
    Position b;
};

inline void ExpectTradesCaught(const Family& family, const FamilyFiles& files,
                               std::span<const Trade> trades)
{
    ASSERT_EQ(files.catalogue.size(), family.memberCount);
    for (const Trade& trade : trades)
    {
        MemberGrid traded = MemberOf(family, trade.number);
        const int tileA = traded.at(trade.a.x, trade.a.y);
        const int tileB = traded.at(trade.b.x, trade.b.y);
        ASSERT_NE(tileA, tileB) << trade.number;
        traded.set(trade.a.x, trade.a.y, tileB);
        traded.set(trade.b.x, trade.b.y, tileA);
        EXPECT_TRUE(CheckCensus(traded, files.catalogue[trade.number].census));
        EXPECT_FALSE(CheckFamilyMember(family, files, trade.number, traded)) << traded.picture();
    }
}

// Rows of the box that hold no written cell.
inline std::vector<int> EmptyRows(const MemberGrid& member)
{
    std::vector<int> rows;
    for (int y = 0; y < int(member.height()); ++y)
    {
        bool written = false;
        for (int x = 0; x < int(member.width()) && !written; ++x)
        {
            written = member.at(x, y) != kUntouched;
        }
        if (!written)
        {
            rows.push_back(y);
        }
    }
    return rows;
}

// Number of cells of tile in the box.
inline int CountOf(const MemberGrid& member, int tile)
{
    int count = 0;
    for (const CellAt& cell : member.cellsInside())
    {
        count += cell.tile == tile ? 1 : 0;
    }
    return count;
}
// Member placed by fx and fy in area, on a fresh map: the box it returns, its
// one line at level 2, and one of its cells where the placed box puts it.
inline ::testing::AssertionResult CheckPlacedIn(const MarsGeneratorFeature& feature,
                                                const FeatureTemplate& drawing, MapRect area,
                                                double fx, double fy, MapRect expected, CellAt cell)
{
    StampFixture fixture;
    PlinthTest::PrintCapture capture;
    const MapRect placed = feature.generate(fixture.generator(), area, fx, fy);
    if (!(placed == expected))
    {
        return ::testing::AssertionFailure()
               << drawing.className << ": placed {" << placed.x0 << ", " << placed.x1 << ", "
               << placed.y0 << ", " << placed.y1 << "}, expected {" << expected.x0 << ", "
               << expected.x1 << ", " << expected.y0 << ", " << expected.y1 << "}";
    }
    const std::string line = world_test::placedLineText(drawing.loggedName, expected);
    if (capture.text(2) != line || capture.all() != line)
    {
        return ::testing::AssertionFailure() << drawing.className << ": printed \"" << capture.all()
                                             << "\", expected \"" << line << "\"";
    }
    const TileMapCell& written = fixture.map().at(uint32_t(cell.x), uint32_t(cell.y));
    if (written.tileType != cell.tile || written.zone != fixture.generator().zoneOfRow(cell.y))
    {
        return ::testing::AssertionFailure()
               << drawing.className << ": world cell (" << cell.x << ", " << cell.y << ") holds "
               << int(written.tileType) << " in zone " << int(written.zone) << ", expected "
               << cell.tile;
    }
    return ::testing::AssertionSuccess();
}

// A band of the exclusive stacking: the line printed before it, its rows and
// the zone they all lie in.
struct Band
{
    const char* opening;
    uint32_t firstRow;
    uint32_t lastRow;
    uint8_t zone;
};

// Placements stacked down band: each a member of the family by its logged name
// and box, inside columns 2 to 35 (a cell written beside the box no further
// than column 36) and the band's rows, the first at the band's top, each next
// one 1 to 4 rows below the one before, so that none overlaps another.
inline ::testing::AssertionResult CheckBand(const std::vector<world_test::PlacedLine>& placements,
                                            const Band& band, const FeatureTemplate* members,
                                            uint32_t memberCount, const MarsGenerator& generator)
{
    if (placements.empty())
    {
        return ::testing::AssertionFailure() << "nothing placed after " << band.opening;
    }
    uint32_t lastRow = 0;
    for (size_t index = 0; index < placements.size(); ++index)
    {
        const world_test::PlacedLine& p = placements[index];
        const FeatureTemplate* member = nullptr;
        for (uint32_t number = 0; number < memberCount && member == nullptr; ++number)
        {
            if (p.name == members[number].loggedName)
            {
                member = &members[number];
            }
        }
        uint32_t rightmost = p.x0 + p.width - 1;
        for (uint32_t cell = 0; member != nullptr && cell < member->cellCount; ++cell)
        {
            rightmost = std::max(rightmost, p.x0 + uint32_t(member->cells[cell].x));
        }
        const bool spaced =
            index == 0 ? p.y0 == band.firstRow : p.y0 >= lastRow + 2 && p.y0 <= lastRow + 5;
        bool inZone = true;
        for (uint32_t y = p.y0; y < p.y0 + p.height; ++y)
        {
            inZone = inZone && generator.zoneOfRow(y) == band.zone;
        }
        if (member == nullptr || member->width != p.width || member->height != p.height ||
            p.x0 < 2 || p.x0 + p.width > 36 || rightmost > 36 || p.y0 < band.firstRow ||
            p.y0 + p.height - 1 > band.lastRow || !spaced || !inZone)
        {
            return ::testing::AssertionFailure()
                   << "placement " << index << " \"" << p.name << "\" at " << p.x0 << "," << p.y0
                   << " x " << p.width << "," << p.height << " breaks the band of rows "
                   << band.firstRow << " to " << band.lastRow;
        }
        lastRow = p.y0 + p.height - 1;
    }
    return ::testing::AssertionSuccess();
}

// The zone of rows from 898 down is 3, of the rows above it 2.
constexpr uint32_t kFirstZone3Row = 898;

// Over the worlds of seeds 1 to seedCount, a family's members stack down
// their band as CheckBand states; over all of them nearly every member turns
// up.
inline void ExpectWorldsStackTheBand(const FeatureTemplate* members, uint32_t memberCount,
                                     const Band& band, uint32_t seedCount)
{
    std::set<std::string> placedNames;
    for (uint32_t seed = 1; seed <= seedCount; ++seed)
    {
        auto map = std::make_unique<TileMap>();
        MarsGenerator generator(map.get(), seed, 1);
        PlinthTest::PrintCapture capture;
        generator.generate();
        const std::vector<world_test::PlacedLine> placements =
            world_test::placedLinesAfter(capture.lines(), band.opening);
        EXPECT_TRUE(CheckBand(placements, band, members, memberCount, generator))
            << "seed " << seed;
        for (const world_test::PlacedLine& placement : placements)
        {
            placedNames.insert(placement.name);
        }
    }
    EXPECT_GT(placedNames.size(), memberCount * 3 / 4);
}
}  // namespace world::test::deep
