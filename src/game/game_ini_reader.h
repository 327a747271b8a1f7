// A reader of INI text files (sections of "key=value" lines) by the rules of
// the Windows profile reader, which the game's settings file was written for.
// Stands on the engine's regular-file reader and the C++ standard library.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace game
{

// The rules, as the profile reader has them:
// - Lines end at '\n' or '\r'; blanks and the DOS end-of-file mark (0x1A) are
//   trimmed from both ends of a line. A UTF-8 byte-order mark opens the text
//   and is skipped.
// - "[name]" opens a section; the name runs to the line's last ']' and is
//   trimmed. Lines before the first section belong to no section.
// - "key=value" splits at the first '='; both sides are trimmed. A value held
//   in a pair of matching single or double quotes loses them. A line without
//   '=' is a key without a value; a line opening with ';' is a comment.
// - Section and key names compare without regard to ASCII letter case. The
//   first section of a name is the one looked in, and within it the first key
//   of a name.
class IniReader
{
public:
    // An empty reader: every lookup gives its default.
    IniReader() = default;

    // Reads the file. A file that is missing, or that cannot be read (a folder
    // or anything else in its place, no permission, a read error), leaves the
    // reader empty: it behaves as an empty file. So does one of more than
    // sizeLimit bytes, which is not read at all (the reader keeps many times
    // a file's size); tooLarge, when given, tells that case. systemError,
    // when given, gets why nothing was read as Plinth::PRegularFileReader
    // gives it (a missing file, a folder, another kind of file, ...), 0 when
    // the file was read or was too large.
    static IniReader fromFile(const std::filesystem::path& path, uintmax_t sizeLimit = UINTMAX_MAX,
                              bool* tooLarge = nullptr, int* systemError = nullptr);
    static IniReader fromText(std::string_view text);

    // The key's value; defaultText when the section or the key is missing or
    // the key has no '='. A key with '=' and nothing after it gives "".
    std::string readText(std::string_view section, std::string_view key,
                         std::string_view defaultText) const;

    // The key's value as an integer: an optional sign and the decimal digits
    // that follow it, 0 when there are none ("12px" is 12, "abc" is 0);
    // defaultValue when readText would give an empty text. Values beyond
    // 32 bits saturate at the nearest limit.
    int32_t readInteger(std::string_view section, std::string_view key, int32_t defaultValue) const;

private:
    struct Entry
    {
        std::string key;
        std::optional<std::string> value;  // empty without '='
    };
    struct Section
    {
        std::string name;
        std::vector<Entry> entries;
    };

    const Entry* find(std::string_view section, std::string_view key) const;

    std::vector<Section> m_sections;
};

}  // namespace game
