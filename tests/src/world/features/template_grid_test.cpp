// The grid reader and the table writer that the template compiler is made of,
// and the generated tables against the grid files they were built from.
#include "src/world/features/tools/template_grid_reader.h"
#include "template_validator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace world::test
{
namespace
{
using grid::GridMember;

// Holds the reader's outputs so that each case can assert on them together: whether the text was
// accepted, the members it produced, and the message when it was refused.
struct ReadResult
{
    bool ok;
    std::vector<GridMember> members;
    std::string error;
};

// Parses the text under the file name "fixture.grid", which is why every expected error below
// begins with that name.
ReadResult Read(const std::string& text)
{
    ReadResult result;
    result.ok = grid::ReadGridText(text, "fixture.grid", result.members, result.error);
    return result;
}

// Covers the reader's lexical rules in one fixture: '#' starts a comment, even after a header;
// blank lines are skipped; '.' writes no cell; and outside lines add cells beyond the box.
TEST(TemplateGridReader, ReadsMembersWithOutsideCellsInRowOrder)
{
    const ReadResult result = Read(
        "# two members\n"
        "member PreAlphaFeature0 \"TNT SMALL\" 3x2   # trailing\n"
        "  26 . 1\n"
        "\n"
        "  . 255 0\n"
        "outside 3 0 7\n"
        "outside 1 2 1\n"
        "end\n"
        "member PreAlphaFeature1 \"PreAlphaFeature1\" 1x1\n"
        ".\n"
        "end");
    // The checks below index members[0] and members[1], so a refusal or a wrong count stops the
    // test here.
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_EQ(result.members.size(), 2u);
    const GridMember& first = result.members[0];
    EXPECT_EQ(first.className, "PreAlphaFeature0");
    EXPECT_EQ(first.loggedName, "TNT SMALL");
    EXPECT_EQ(first.width, 3u);
    EXPECT_EQ(first.height, 2u);
    EXPECT_EQ(first.line, 2);
    // The cells come in row order with outside cells merged in, not appended. (3,0) follows (2,0)
    // in row 0, and (1,2) comes after the box's last row. The '.' at (1,0) and (0,1) gives
    // nothing, while tiles 255 and 0 are real cells.
    const std::vector<std::vector<int>> expected = {{0, 0, 26},  {2, 0, 1}, {3, 0, 7},
                                                    {1, 1, 255}, {2, 1, 0}, {1, 2, 1}};
    ASSERT_EQ(first.cells.size(), expected.size());
    for (size_t index = 0; index < expected.size(); ++index)
    {
        EXPECT_EQ(
            (std::vector<int>{first.cells[index].x, first.cells[index].y, first.cells[index].tile}),
            expected[index])
            << "cell " << index;
    }
    // A 1x1 member whose only cell is '.' yields an empty cell list, not a refusal.
    EXPECT_TRUE(result.members[1].cells.empty());
}

// One text that the reader must refuse, with the start of the message it must give.
struct MalformedCase
{
    const char* what;
    const char* text;
    const char* error;  // the whole message begins "fixture.grid:<line>: "
};

// Each expected error is only a prefix, so a message may carry more detail after it. The line
// number is where the fault is found: a too-short grid is reported on the 'end' line, and text
// that ends early is reported on its last line.
TEST(TemplateGridReader, RefusesMalformedFilesNamingFileAndLine)
{
    // clang-format off
    const MalformedCase cases[] = {
        // header line
        {"not a member line", "memb PreAlphaFeature0 \"A\" 1x1\n1\nend\n",
         "fixture.grid:1: expected 'member', found 'memb'"},
        {"unquoted name", "member PreAlphaFeature0 A 1x1\n1\nend\n",
         "fixture.grid:1: the logged name of PreAlphaFeature0 must be quoted"},
        {"unterminated quote", "\nmember PreAlphaFeature0 \"A 1x1\n1\nend\n",
         "fixture.grid:2: unterminated quoted name"},
        {"empty name", "member PreAlphaFeature0 \"\" 1x1\n1\nend\n",
         "fixture.grid:1: the logged name of PreAlphaFeature0"},
        {"zero width", "member PreAlphaFeature0 \"A\" 0x1\n\nend\n",
         "fixture.grid:1: bad box '0x1' of PreAlphaFeature0"},
        {"huge box", "member PreAlphaFeature0 \"A\" 1x99999\n1\nend\n",
         "fixture.grid:1: bad box '1x99999'"},
        {"box without x", "member PreAlphaFeature0 \"A\" 12\n1\nend\n",
         "fixture.grid:1: bad box '12'"},
        {"extra header token", "member PreAlphaFeature0 \"A\" 1x1 2\n1\nend\n",
         "fixture.grid:1: a member line is"},
        {"bad class name", "member Pre-Alpha \"A\" 1x1\n1\nend\n",
         "fixture.grid:1: bad class name 'Pre-Alpha'"},
        // grid rows
        {"short row", "member PreAlphaFeature0 \"A\" 3x2\n1 1 1\n1 1\nend\n",
         "fixture.grid:3: row 1 of PreAlphaFeature0 has 2 cells, its box 3"},
        {"long row", "member PreAlphaFeature0 \"A\" 2x1\n1 1 1\nend\n",
         "fixture.grid:2: row 0 of PreAlphaFeature0 has 3 cells, its box 2"},
        {"too few rows", "member PreAlphaFeature0 \"A\" 1x3\n1\n1\nend\n",
         "fixture.grid:4: the grid of PreAlphaFeature0 has 2 rows, its box 3"},
        {"too many rows", "member PreAlphaFeature0 \"A\" 1x1\n1\n1\nend\n",
         "fixture.grid:3: the grid of PreAlphaFeature0 has more than 1 rows"},
        {"tile above 255", "member PreAlphaFeature0 \"A\" 2x1\n1 256\nend\n",
         "fixture.grid:2: bad cell '256' at (1, 0) of PreAlphaFeature0"},
        {"negative tile", "member PreAlphaFeature0 \"A\" 1x1\n-1\nend\n",
         "fixture.grid:2: bad cell '-1' at (0, 0)"},
        {"word for a tile", "member PreAlphaFeature0 \"A\" 1x1\nx\nend\n",
         "fixture.grid:2: bad cell 'x' at (0, 0)"},
        {"text ends in the grid", "member PreAlphaFeature0 \"A\" 1x2\n1\n",
         "fixture.grid:2: the grid of PreAlphaFeature0 ends after 1 of 2 rows"},
        {"no end", "member PreAlphaFeature0 \"A\" 1x1\n1\n",
         "fixture.grid:2: PreAlphaFeature0 has no 'end'"},
        // outside cells
        {"outside inside the box", "member PreAlphaFeature0 \"A\" 2x2\n1 1\n1 1\noutside 1 1 1\nend\n",
         "fixture.grid:4: outside cell (1, 1) of PreAlphaFeature0 lies inside the box"},
        {"outside too far right", "member PreAlphaFeature0 \"A\" 2x2\n1 1\n1 1\noutside 3 0 1\nend\n",
         "fixture.grid:4: an outside line of PreAlphaFeature0 is"},
        {"outside too far down", "member PreAlphaFeature0 \"A\" 2x2\n1 1\n1 1\noutside 0 3 1\nend\n",
         "fixture.grid:4: an outside line of PreAlphaFeature0 is"},
        {"outside given twice", "member PreAlphaFeature0 \"A\" 1x1\n1\noutside 1 0 1\noutside 1 0 2\nend\n",
         "fixture.grid:4: outside cell (1, 0) of PreAlphaFeature0 is given twice"},
        {"outside missing tile", "member PreAlphaFeature0 \"A\" 1x1\n1\noutside 1 0\nend\n",
         "fixture.grid:3: an outside line of PreAlphaFeature0 is"},
    };
    // clang-format on
    for (const MalformedCase& malformed : cases)
    {
        // Each case is read on its own, so one malformed text cannot affect the next.
        const ReadResult result = Read(malformed.text);
        EXPECT_FALSE(result.ok) << malformed.what;
        // rfind with position 0 finds the prefix only at the start, so a result of 0 means the
        // message begins with the expected text.
        EXPECT_EQ(result.error.rfind(malformed.error, 0), 0u)
            << malformed.what << ": " << result.error;
    }
}

std::string MemberText(const std::string& className)
{
    return "member " + className + " \"" + className + "\" 1x1\n1\nend\n";
}

// Writes the members prefix0 up to prefix(count-1), in order. Names are plain decimal, with no
// leading zeros.
std::string FamilyText(uint32_t count, const std::string& prefix)
{
    std::string text;
    for (uint32_t number = 0; number < count; ++number)
    {
        text += MemberText(prefix + std::to_string(number));
    }
    return text;
}

// The reader accepts any member names; only CheckFamilyMembers compares them with a known family.
// That check wants the family's count, its exact names, and order by number.
TEST(TemplateGridReader, ChecksTheFamilyMembersOnceEachInOrder)
{
    // pre_beta must be known to the family lookup, and an unknown family name gives null.
    const grid::GridFamily* family = grid::FindFamily("pre_beta");
    ASSERT_NE(family, nullptr);
    EXPECT_EQ(grid::FindFamily("pre_gamma"), nullptr);

    struct FamilyCase
    {
        const char* what;
        std::string text;
        const char* error;  // empty: accepted
    };
    const std::string full = FamilyText(50, "PreBetaFeature");
    std::string swapped = FamilyText(1, "PreBetaFeature") + MemberText("PreBetaFeature2") +
                          MemberText("PreBetaFeature1");
    // clang-format off
    const FamilyCase cases[] = {
        {"the whole family", full, ""},
        {"a member missing", FamilyText(49, "PreBetaFeature"),
         "fixture.grid: 49 members, the pre_beta family has 50"},
        {"a member too many", full + MemberText("PreBetaFeature50"),
         "fixture.grid:151: unknown member PreBetaFeature50"},
        {"another family's member", MemberText("PreAlphaFeature0"),
         "fixture.grid:1: unknown member PreAlphaFeature0"},
        {"a leading zero", MemberText("PreBetaFeature00"),
         "fixture.grid:1: unknown member PreBetaFeature00"},
        {"out of order", swapped,
         "fixture.grid:4: PreBetaFeature2 out of order: expected PreBetaFeature1"},
        {"given twice", FamilyText(2, "PreBetaFeature") + MemberText("PreBetaFeature1"),
         "fixture.grid:7: PreBetaFeature1 out of order: expected PreBetaFeature2"},
    };
    // clang-format on
    for (const FamilyCase& familyCase : cases)
    {
        const ReadResult result = Read(familyCase.text);
        // Every text here is well formed, so a read failure is a fixture fault rather than the
        // case under test.
        ASSERT_TRUE(result.ok) << familyCase.what << ": " << result.error;
        std::string error;
        const bool ok = grid::CheckFamilyMembers(*family, result.members, "fixture.grid", error);
        // An empty expected error marks a case the family check must accept.
        if (std::string(familyCase.error).empty())
        {
            EXPECT_TRUE(ok) << familyCase.what << ": " << error;
        }
        else
        {
            EXPECT_FALSE(ok) << familyCase.what;
            EXPECT_EQ(error.rfind(familyCase.error, 0), 0u) << familyCase.what << ": " << error;
        }
    }
}

// A member's cells become a kCells<n> array, and its table row points at that array with the cell
// count. A member with no cells gets no array.
TEST(TemplateGridReader, WritesTheTableRowByRowWithEmptyMembersAsNull)
{
    const ReadResult result = Read(
        "member PreAlphaFeature0 \"TNT_SMALL\" 2x1\n"
        "26 .\n"
        "outside 1 1 1\n"
        "end\n"
        "member PreAlphaFeature1 \"PreAlphaFeature1\" 1x1\n"
        ".\n"
        "end\n");
    ASSERT_TRUE(result.ok) << result.error;
    // The table is written for pre_alpha because the fixture's class names belong to that family.
    // The file name passed in is quoted into the source.
    const std::string source =
        grid::WriteFamilySource(*grid::FindFamily("pre_alpha"), result.members, "x.grid");
    EXPECT_NE(source.find("from x.grid"), std::string::npos);
    // Only two cells are written: the box cell (0,0,26) and the outside cell (1,1,1). The '.' at
    // (1,0) writes nothing.
    EXPECT_NE(source.find("constexpr TemplateCell kCells0[] = {\n    {0, 0, 26},\n    {1, 1, 1},\n"
                          "};"),
              std::string::npos)
        << source;
    EXPECT_NE(source.find("const FeatureTemplate kPreAlphaTemplates[kPreAlphaTemplateCount]"),
              std::string::npos);
    // The row holds class name, logged name, width, height, cell array and cell count, followed by
    // the member's index as a comment.
    EXPECT_NE(source.find("{\"PreAlphaFeature0\", \"TNT_SMALL\", 2, 1, kCells0, 2},  // 0"),
              std::string::npos)
        << source;
    // An empty member gets nullptr and count 0 instead of a zero-length array.
    EXPECT_NE(source.find("{\"PreAlphaFeature1\", \"PreAlphaFeature1\", 1, 1, nullptr, 0},  // 1"),
              std::string::npos)
        << source;
}

// The tables linked into the program are the grids as they stand: the build
// recompiled every grid, and the writer lost nothing.
TEST(TemplateGridReader, GeneratedTablesMatchTheirGridFiles)
{
    // Pairs each grid file with the compiled table and count linked into the test binary.
    struct Table
    {
        const char* file;
        const FeatureTemplate* members;
        uint32_t count;
    };
    const Table tables[] = {
        {"pre_alpha.grid", kPreAlphaTemplates, kPreAlphaTemplateCount},
        {"pre_beta.grid", kPreBetaTemplates, kPreBetaTemplateCount},
        {"pre_delta.grid", kPreDeltaTemplates, kPreDeltaTemplateCount},
        {"pre_omega.grid", kPreOmegaTemplates, kPreOmegaTemplateCount},
    };
    for (const Table& table : tables)
    {
        const std::vector<GridMember> members = ReadGridFile(table.file);
        // The per-member loop indexes members by table position, so a count mismatch must stop
        // this test before any indexing.
        ASSERT_EQ(members.size(), table.count) << table.file;
        for (uint32_t index = 0; index < table.count; ++index)
        {
            const FeatureTemplate& member = table.members[index];
            // The compiled cell list is checked on its own first, then compared with the freshly
            // read grid.
            EXPECT_TRUE(CheckCellList(member));
            EXPECT_EQ(member.className, members[index].className);
            // The two drawings are compared as grids. The cell count is checked separately, so
            // that a duplicated cell, which the same drawing could hide, still shows up.
            EXPECT_TRUE(CheckDrawing(MemberGrid::FromTemplate(member),
                                     MemberGrid::FromGrid(members[index])));
            EXPECT_EQ(member.cellCount, members[index].cells.size()) << member.className;
        }
    }
}
}  // namespace
}  // namespace world::test
