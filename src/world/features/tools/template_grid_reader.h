// Reader of the template grid files and writer of the C++ tables built from
// them. The build runs it through template_compiler; the feature tests use it to
// read the members drawn in the design catalogue. Standard library only.
//
// Grid file (plain text, UTF-8), one family per file:
//   # comment (a '#' that starts a token runs to the end of the line)
//   member PreAlphaFeature12 "LOGGED_NAME" 12x5
//   <exactly H rows of exactly W tokens: a tile id 0..255 in decimal, or '.'
//    for a cell left untouched>
//   outside 8 3 1      (optional, after the rows: x y tile of a cell written
//                       just outside the box, in column W or row H)
//   end
// Blank lines and comment lines may stand anywhere.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace world::grid
{
// One written cell of a member, inside its box or just beside it.
struct GridCell
{
    int x;
    int y;
    int tile;
};

// One member as its grid file gives it; cells row by row (ascending y, then x).
struct GridMember
{
    std::string className;
    std::string loggedName;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<GridCell> cells;
    int line = 0;  // line of its "member" header
};

// A template family: its grid file stem, its class prefix and the table that
// its generated source defines.
struct GridFamily
{
    const char* stem;         // "pre_alpha"
    const char* classPrefix;  // "PreAlphaFeature"
    const char* arrayName;    // "kPreAlphaTemplates"
    const char* countName;    // "kPreAlphaTemplateCount"
    uint32_t memberCount;
};

// The largest box side a grid may declare; keeps every coordinate, the cells
// beside the box included, well inside the 16-bit fields of the tables.
constexpr uint32_t kMaxTemplateSide = 1024;

// The four families, or nullptr for an unknown stem.
const GridFamily* FindFamily(std::string_view stem);

// Parses a grid file's text. On a malformed file returns false with error set
// to "<fileName>:<line>: <what is wrong>"; members then holds what was read.
bool ReadGridText(std::string_view text, const std::string& fileName,
                  std::vector<GridMember>& members, std::string& error);

// Checks that members are exactly the family's, once each, in class-number
// order. Same error form as ReadGridText.
bool CheckFamilyMembers(const GridFamily& family, const std::vector<GridMember>& members,
                        const std::string& fileName, std::string& error);

// The C++ source that defines the family's table from its members.
std::string WriteFamilySource(const GridFamily& family, const std::vector<GridMember>& members,
                              const std::string& sourceName);
}  // namespace world::grid
