// Reader of the template grid files and writer of the generated tables.
#include "src/world/features/tools/template_grid_reader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <set>
#include <utility>

namespace world::grid
{
namespace
{
// clang-format off
constexpr std::array<GridFamily, 4> kFamilies = {{
    {"pre_alpha", "PreAlphaFeature", "kPreAlphaTemplates", "kPreAlphaTemplateCount", 49},  // 0
    {"pre_beta",  "PreBetaFeature",  "kPreBetaTemplates",  "kPreBetaTemplateCount",  50},  // 1
    {"pre_delta", "PreDeltaFeature", "kPreDeltaTemplates", "kPreDeltaTemplateCount", 48},  // 2
    {"pre_omega", "PreOmegaFeature", "kPreOmegaTemplates", "kPreOmegaTemplateCount", 67},  // 3
}};
// clang-format on
static_assert(kFamilies.size() == 4, "one row per template family");

// Newline is not a space here because nextLine has already split the text at each '\n'; a '\r'
// left over from a CRLF file is skipped like any other blank.
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// Splits one line into tokens. A quoted token keeps its quotes and may hold
// spaces; a token that starts with '#' ends the line. Returns false on an
// unterminated quote.
bool Tokenize(std::string_view line, std::vector<std::string_view>& tokens)
{
    // For example, `member PreBetaFeature3 "Old well" 3x2 # note` gives four tokens: the comment
    // is dropped and the quoted name stays one token, quotes included. A '#' inside a bare token,
    // as in a#b, does not start a comment.
    tokens.clear();
    size_t at = 0;
    while (at < line.size())
    {
        if (IsSpace(line[at]))
        {
            ++at;
            continue;
        }
        if (line[at] == '#')
        {
            break;
        }
        size_t end = at;
        if (line[at] == '"')
        {
            // The quoted token ends at the very next quote, so a name can never hold a quote
            // itself.
            end = line.find('"', at + 1);
            if (end == std::string_view::npos)
            {
                return false;
            }
            // end now points just past the closing quote, so the token keeps both quotes for
            // readHeader to check and strip.
            ++end;
        }
        else
        {
            while (end < line.size() && !IsSpace(line[end]))
            {
                ++end;
            }
        }
        tokens.push_back(line.substr(at, end - at));
        at = end;
    }
    return true;
}

// A decimal number of digits only, at most limit.
bool ParseNumber(std::string_view token, uint32_t limit, uint32_t& value)
{
    // Nine digits at most keeps every accepted token below 1,000,000,000, so from_chars cannot
    // overflow a uint32_t. Leading zeros pass here ("007" is 7); CheckFamilyMembers rejects them
    // in class names by writing the number back out.
    if (token.empty() || token.size() > 9)
    {
        return false;
    }
    for (char c : token)
    {
        if (c < '0' || c > '9')
        {
            return false;
        }
    }
    const auto result = std::from_chars(token.data(), token.data() + token.size(), value);
    return result.ec == std::errc() && value <= limit;
}

bool ParseBox(std::string_view token, uint32_t& width, uint32_t& height)
{
    // The split is at the first 'x': "3x2" gives 3 and 2, while "3x2x1" fails because "2x1" is not
    // all digits. A side of 0 is refused even though ParseNumber allows it.
    const size_t cross = token.find('x');
    return cross != std::string_view::npos &&
           ParseNumber(token.substr(0, cross), kMaxTemplateSide, width) &&
           ParseNumber(token.substr(cross + 1), kMaxTemplateSide, height) && width > 0 &&
           height > 0;
}

// A logged name is printable ASCII without quotes or backslashes, so that it
// can stand in a C++ string literal as it is.
bool IsValidName(std::string_view name)
{
    if (name.empty())
    {
        return false;
    }
    // Space is allowed, so a logged name may be several words. The quote and backslash are kept
    // out because WriteFamilySource pastes the name between quotes without escaping it.
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return c >= ' ' && c <= '~' && c != '"' && c != '\\'; });
}

bool IsValidClassName(std::string_view name)
{
    // Only identifier characters are allowed. A leading digit is not refused here, but
    // CheckFamilyMembers later requires the family prefix.
    return !name.empty() && std::all_of(name.begin(), name.end(),
                                        [](char c) {
                                            return (c >= 'A' && c <= 'Z') ||
                                                   (c >= 'a' && c <= 'z') ||
                                                   (c >= '0' && c <= '9') || c == '_';
                                        });
}

class Reader
{
public:
    // Both the text and the file name are borrowed, not copied, so the caller must keep them alive
    // while the reader runs. ReadGridText does this by keeping the reader local.
    Reader(std::string_view text, const std::string& fileName) : m_text(text), m_fileName(fileName)
    {
    }

    bool fail(const std::string& message)
    {
        // m_line is the last line that nextLine read, so each message points at the line being
        // handled when the fault was found.
        m_error = m_fileName + ":" + std::to_string(m_line) + ": " + message;
        return false;
    }

    // Advances to the next line that holds tokens; false at the end of the text.
    bool nextLine(std::vector<std::string_view>& tokens)
    {
        while (m_at < m_text.size())
        {
            // A final line without a newline still counts. Setting m_at to end + 1 then moves it
            // past the text, which ends the loop.
            size_t end = m_text.find('\n', m_at);
            if (end == std::string_view::npos)
            {
                end = m_text.size();
            }
            const std::string_view line = m_text.substr(m_at, end - m_at);
            m_at = end + 1;
            // Blank and comment-only lines are counted too, so the reported numbers match the file
            // as a text editor shows it.
            ++m_line;
            if (!Tokenize(line, tokens))
            {
                // An unterminated quote is reported as a line with tokens, which may be partial.
                // Every caller checks m_badQuote before it looks at the tokens. The flag is never
                // cleared because each caller stops reading when it sees it.
                m_badQuote = true;
                return true;
            }
            if (!tokens.empty())
            {
                return true;
            }
        }
        return false;
    }

    bool read(std::vector<GridMember>& members)
    {
        std::vector<std::string_view> tokens;
        // A text with no members returns true with an empty list. CheckFamilyMembers then rejects
        // it on the member count.
        while (nextLine(tokens))
        {
            if (m_badQuote)
            {
                return fail("unterminated quoted name");
            }
            if (tokens[0] != "member")
            {
                return fail("expected 'member', found '" + std::string(tokens[0]) + "'");
            }
            GridMember member;
            if (!readHeader(tokens, member) || !readBody(member))
            {
                // A member that failed is still appended, with the fields it had read up to the
                // fault.
                members.push_back(std::move(member));
                return false;
            }
            members.push_back(std::move(member));
        }
        return true;
    }

    const std::string& error() const { return m_error; }

private:
    bool readHeader(const std::vector<std::string_view>& tokens, GridMember& member)
    {
        // The header's line is recorded before any check, so that CheckFamilyMembers can point
        // later errors at this line.
        member.line = m_line;
        // Exactly four tokens are needed, and a trailing comment does not count as one. The quote
        // test below rejects a bare name in the third token.
        if (tokens.size() != 4)
        {
            return fail("a member line is: member <class> \"<logged name>\" <W>x<H>");
        }
        if (!IsValidClassName(tokens[1]))
        {
            return fail("bad class name '" + std::string(tokens[1]) + "'");
        }
        member.className = std::string(tokens[1]);
        const std::string_view quoted = tokens[2];
        if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"' ||
            !IsValidName(quoted.substr(1, quoted.size() - 2)))
        {
            return fail("the logged name of " + member.className +
                        " must be quoted printable text without '\"' or '\\'");
        }
        member.loggedName = std::string(quoted.substr(1, quoted.size() - 2));
        if (!ParseBox(tokens[3], member.width, member.height))
        {
            return fail("bad box '" + std::string(tokens[3]) + "' of " + member.className +
                        " (W x H, each 1 to " + std::to_string(kMaxTemplateSide) + ")");
        }
        return true;
    }

    bool readBody(GridMember& member)
    {
        std::vector<std::string_view> tokens;
        for (uint32_t row = 0; row < member.height; ++row)
        {
            if (!nextLine(tokens))
            {
                return fail("the grid of " + member.className + " ends after " +
                            std::to_string(row) + " of " + std::to_string(member.height) + " rows");
            }
            if (m_badQuote)
            {
                return fail("unterminated quoted name");
            }
            // A keyword that arrives before all rows are read means the grid is too short. It gets
            // its own message rather than a cell-count error.
            if (tokens[0] == "end" || tokens[0] == "outside" || tokens[0] == "member")
            {
                return fail("the grid of " + member.className + " has " + std::to_string(row) +
                            " rows, its box " + std::to_string(member.height));
            }
            if (tokens.size() != member.width)
            {
                return fail("row " + std::to_string(row) + " of " + member.className + " has " +
                            std::to_string(tokens.size()) + " cells, its box " +
                            std::to_string(member.width));
            }
            for (uint32_t column = 0; column < member.width; ++column)
            {
                // A '.' is an empty cell, so it adds nothing. A member whose grid is all dots ends
                // up with no cells.
                if (tokens[column] == ".")
                {
                    continue;
                }
                uint32_t tile = 0;
                if (!ParseNumber(tokens[column], 255, tile))
                {
                    return fail("bad cell '" + std::string(tokens[column]) + "' at (" +
                                std::to_string(column) + ", " + std::to_string(row) + ") of " +
                                member.className + " (a tile id 0 to 255, or '.')");
                }
                // Grid cells are pushed in row-major order, one for each non-empty position, so no
                // two of them share a position.
                member.cells.push_back({int(column), int(row), int(tile)});
            }
        }
        std::set<std::pair<int, int>> outside;
        while (true)
        {
            if (!nextLine(tokens))
            {
                return fail(member.className + " has no 'end'");
            }
            if (m_badQuote)
            {
                return fail("unterminated quoted name");
            }
            // 'end' must stand alone on its line. "end x" falls through to the message below.
            if (tokens[0] == "end" && tokens.size() == 1)
            {
                break;
            }
            if (tokens[0] != "outside")
            {
                return fail("the grid of " + member.className + " has more than " +
                            std::to_string(member.height) +
                            " rows, or a line other than 'outside' or 'end'");
            }
            uint32_t x = 0;
            uint32_t y = 0;
            uint32_t tile = 0;
            // The limits are width and height inclusive, so x can be 0 to W and y 0 to H. Together
            // with the inside check that follows, an outside cell can only be in the column just
            // right of the box or the row just below it. For a 3x2 box, (3,0), (0,2) and (3,2) are
            // accepted and (1,1) is refused.
            if (tokens.size() != 4 || !ParseNumber(tokens[1], member.width, x) ||
                !ParseNumber(tokens[2], member.height, y) || !ParseNumber(tokens[3], 255, tile))
            {
                return fail("an outside line of " + member.className +
                            " is: outside <x 0..W> <y 0..H> <tile 0..255>");
            }
            if (x < member.width && y < member.height)
            {
                return fail("outside cell (" + std::to_string(x) + ", " + std::to_string(y) +
                            ") of " + member.className +
                            " lies inside the box; draw it in the grid");
            }
            // Outside cells lie beyond the box, so they cannot clash with grid cells. They are
            // checked only against each other.
            if (!outside.insert({int(x), int(y)}).second)
            {
                return fail("outside cell (" + std::to_string(x) + ", " + std::to_string(y) +
                            ") of " + member.className + " is given twice");
            }
            member.cells.push_back({int(x), int(y), int(tile)});
        }
        // The sort puts outside cells into row order by y, then x. For a 3x2 box, (3,0) lands
        // after (2,0) and before (0,1). The generated table is written in this order.
        std::stable_sort(member.cells.begin(), member.cells.end(),
                         [](const GridCell& a, const GridCell& b)
                         { return a.y != b.y ? a.y < b.y : a.x < b.x; });
        return true;
    }

    std::string_view m_text;
    const std::string& m_fileName;
    size_t m_at = 0;
    int m_line = 0;
    bool m_badQuote = false;
    std::string m_error;
};
}  // namespace

// This searches four rows in order. The returned pointer is to the static table, so it stays valid
// for the whole run.
const GridFamily* FindFamily(std::string_view stem)
{
    for (const GridFamily& family : kFamilies)
    {
        if (stem == family.stem)
        {
            return &family;
        }
    }
    return nullptr;
}

bool ReadGridText(std::string_view text, const std::string& fileName,
                  std::vector<GridMember>& members, std::string& error)
{
    Reader reader(text, fileName);
    if (!reader.read(members))
    {
        // error is written only on failure. On success it is left as the caller passed it.
        error = reader.error();
        return false;
    }
    return true;
}

bool CheckFamilyMembers(const GridFamily& family, const std::vector<GridMember>& members,
                        const std::string& fileName, std::string& error)
{
    const std::string prefix = family.classPrefix;
    for (size_t index = 0; index < members.size(); ++index)
    {
        const GridMember& member = members[index];
        const std::string where = fileName + ":" + std::to_string(member.line) + ": ";
        uint32_t number = 0;
        // Three tests must all pass. The name must begin with the prefix, the rest must be a
        // number from 0 to memberCount - 1, and writing that number back must give the same name,
        // which rules out leading zeros and "+" forms.
        if (member.className.compare(0, prefix.size(), prefix) != 0 ||
            !ParseNumber(std::string_view(member.className).substr(prefix.size()),
                         family.memberCount - 1, number) ||
            member.className != prefix + std::to_string(number))
        {
            error = where + "unknown member " + member.className + " (the " + family.stem +
                    " family is " + prefix + "0 to " + prefix +
                    std::to_string(family.memberCount - 1) + ")";
            return false;
        }
        // Members must appear in number order. At index 2, PreAlphaFeature1 is reported as given
        // twice (1 < 2), and PreAlphaFeature3 as the missing 2.
        if (number != index)
        {
            error = where + member.className + " out of order: expected " + prefix +
                    std::to_string(index) + (number < index ? " (given twice?)" : " (missing?)");
            return false;
        }
    }
    // This runs after the order check, so every name is known to be correct here. Only a short
    // list can fail it, because a long one would already have failed with a number past the limit.
    if (members.size() != family.memberCount)
    {
        error = fileName + ": " + std::to_string(members.size()) + " members, the " + family.stem +
                " family has " + std::to_string(family.memberCount);
        return false;
    }
    return true;
}

std::string WriteFamilySource(const GridFamily& family, const std::vector<GridMember>& members,
                              const std::string& sourceName)
{
    std::string out;
    out += "// Generated by template_compiler from " + sourceName +
           "; edit the grid, not this file.\n";
    out += "#include \"src/world/features/world_feature_templates.h\"\n\nnamespace world\n{\n";
    out += "namespace\n{\n";
    char buffer[64];
    for (size_t index = 0; index < members.size(); ++index)
    {
        const GridMember& member = members[index];
        if (member.cells.empty())
        {
            continue;
        }
        // Only members that have cells get a kCells array, named by index. Members without cells
        // refer to nullptr below with a count of 0.
        out += "constexpr TemplateCell kCells" + std::to_string(index) + "[] = {\n";
        for (const GridCell& cell : member.cells)
        {
            // Three ints of at most eleven characters each, plus the fixed text, fit in the
            // 64-byte buffer.
            std::snprintf(buffer, sizeof(buffer), "    {%d, %d, %d},\n", cell.x, cell.y, cell.tile);
            out += buffer;
        }
        out += "};\n";
    }
    out += "}  // namespace\n\n";
    // The array is sized by the family's count name rather than a number, so the generated file
    // must see that name declared.
    out += "const FeatureTemplate " + std::string(family.arrayName) + "[" + family.countName +
           "] = {\n";
    for (size_t index = 0; index < members.size(); ++index)
    {
        const GridMember& member = members[index];
        const std::string cells =
            member.cells.empty() ? "nullptr" : "kCells" + std::to_string(index);
        // The class and logged names go between quotes unescaped. This works only because the
        // reader admitted identifier characters in class names and no quote or backslash in logged
        // names.
        out += "    {\"" + member.className + "\", \"" + member.loggedName + "\", " +
               std::to_string(member.width) + ", " + std::to_string(member.height) + ", " + cells +
               ", " + std::to_string(member.cells.size()) + "},  // " + std::to_string(index) +
               "\n";
    }
    out += "};\n}  // namespace world\n";
    return out;
}
}  // namespace world::grid
