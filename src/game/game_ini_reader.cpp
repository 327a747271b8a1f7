/*
 * Parses INI-style text into sections of key/value entries and answers lookups by section and key.
 * fromFile reads a regular file up to a size limit and passes its text to fromText, which parses
 * it line by line. find, readText and readInteger then search the sections, ignoring ASCII case. A
 * file that cannot be opened or read, or that is too large, leaves the reader empty, so every
 * lookup returns its default.
 */
#include "src/game/game_ini_reader.h"

#include <algorithm>
#include <limits>

#include "OS/PlinthFileSystem.h"

namespace game
{

namespace
{

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The profile reader's blanks: the C locale's white space and the DOS
// end-of-file mark.
bool isBlank(char character)
{
    switch (character)
    {
        case ' ':
        case '\t':
        case '\n':
        case '\v':
        case '\f':
        case '\r':
        case '\x1A':
            return true;
        default:
            return false;
    }
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
    {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back()))
    {
        text.remove_suffix(1);
    }
    return text;
}

char toLowerAscii(char character)
{
    return character >= 'A' && character <= 'Z' ? char(character - 'A' + 'a') : character;
}

bool equalsIgnoringCase(std::string_view left, std::string_view right)
{
    if (left.size() != right.size())
    {
        return false;
    }
    for (size_t index = 0; index < left.size(); ++index)
    {
        if (toLowerAscii(left[index]) != toLowerAscii(right[index]))
        {
            return false;
        }
    }
    return true;
}

// Drops one pair of matching quotes around the whole value.
std::string_view stripQuotes(std::string_view value)
{
    // "abc" and 'abc' give abc; "abc' and a lone quote stay as they are.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
    {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

int32_t parseInteger(std::string_view text)
{
    size_t index = 0;
    while (index < text.size() && isBlank(text[index]))
    {
        ++index;
    }
    bool negative = false;
    if (index < text.size() && (text[index] == '-' || text[index] == '+'))
    {
        negative = text[index] == '-';
        ++index;
    }
    // Accumulated as a magnitude that stops growing past the largest one a
    // 32-bit integer can take (that of its minimum).
    constexpr int64_t kLimit = -int64_t(std::numeric_limits<int32_t>::min());
    int64_t magnitude = 0;
    for (; index < text.size() && text[index] >= '0' && text[index] <= '9'; ++index)
    {
        // 99999999999 stops at 2147483648 and returns 2147483647, while -99999999999 returns
        // -2147483648. Parsing stops at the first non-digit, so 12px gives 12 and text with no
        // digits gives 0.
        magnitude = std::min(magnitude * 10 + (text[index] - '0'), kLimit);
    }
    if (negative)
    {
        return int32_t(-magnitude);
    }
    return int32_t(std::min<int64_t>(magnitude, std::numeric_limits<int32_t>::max()));
}

}  // namespace

IniReader IniReader::fromFile(const std::filesystem::path& path, uintmax_t sizeLimit,
                              bool* tooLarge, int* systemError)
{
    bool unusedTooLarge = false;
    // Both out-parameters are optional: a null pointer is replaced by a local, so the code below
    // can write to them unconditionally.
    bool& oversized = tooLarge != nullptr ? *tooLarge : unusedTooLarge;
    oversized = false;
    int unusedError = 0;
    int& error = systemError != nullptr ? *systemError : unusedError;
    // Only a regular file is read: a folder, a pipe or a device, which could
    // block or never end, is refused when it is opened, without waiting.
    Plinth::PRegularFileReader file;
    if ((error = file.open(path.c_str())) != 0)
    {
        return {};
    }
    // The size is checked before anything is read.
    if (uintmax_t(file.getSize()) > sizeLimit)
    {
        oversized = true;
        return {};
    }
    std::string text;
    char chunk[4096];
    size_t done = 0;
    // text.size() never exceeds sizeLimit inside the loop, so the subtraction cannot wrap. The
    // loop ends on a zero-byte read or on an error code, which is left in systemError.
    while ((error = file.read(chunk, sizeof(chunk), done)) == 0 && done != 0)
    {
        // A file that grew since its size was taken stops at the limit too.
        if (uintmax_t(done) > sizeLimit - text.size())
        {
            oversized = true;
            return {};
        }
        text.append(chunk, done);
    }
    return error == 0 ? fromText(text) : IniReader();
}

IniReader IniReader::fromText(std::string_view text)
{
    IniReader reader;
    if (text.starts_with(kByteOrderMark))
    {
        text.remove_prefix(kByteOrderMark.size());
    }

    Section* section = nullptr;
    while (!text.empty())
    {
        // Lines are split at either CR or LF. A CRLF pair therefore leaves an empty line between
        // them, which is skipped.
        const size_t end = text.find_first_of("\r\n");
        const std::string_view line = trim(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == ';')
        {
            continue;
        }

        if (line.front() == '[')
        {
            // The last ']' closes the name, and anything after it is ignored: "[ Video ]x" names
            // the section Video.
            const size_t close = line.rfind(']');
            if (close != std::string_view::npos)
            {
                // A repeated header adds a second section with the same name, but find only ever
                // searches the first.
                section = &reader.m_sections.emplace_back();
                section->name = trim(line.substr(1, close - 1));
                continue;
            }
            // Without its ']' the line is an ordinary key.
        }
        if (section == nullptr)
        {
            // Lines before the first header are dropped.
            continue;
        }

        Entry& entry = section->entries.emplace_back();
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos)
        {
            // A line with no '=' becomes a key with no value, which readText treats as missing.
            entry.key = line;
            continue;
        }
        entry.key = trim(line.substr(0, equals));
        entry.value = stripQuotes(trim(line.substr(equals + 1)));
    }
    return reader;
}

const IniReader::Entry* IniReader::find(std::string_view sectionName, std::string_view key) const
{
    for (const Section& section : m_sections)
    {
        if (!equalsIgnoringCase(section.name, sectionName))
        {
            continue;
        }
        for (const Entry& entry : section.entries)
        {
            if (equalsIgnoringCase(entry.key, key))
            {
                return &entry;
            }
        }
        // The first section whose name matches ends the search, whether or not the key was found.
        return nullptr;
    }
    return nullptr;
}

std::string IniReader::readText(std::string_view section, std::string_view key,
                                std::string_view defaultText) const
{
    const Entry* entry = find(section, key);
    if (entry == nullptr || !entry->value)
    {
        return std::string(defaultText);
    }
    return *entry->value;
}

int32_t IniReader::readInteger(std::string_view section, std::string_view key,
                               int32_t defaultValue) const
{
    const std::string text = readText(section, key, "");
    // A missing key, a key with no value or an empty value gives defaultValue. Any other text is
    // parsed, so abc gives 0.
    return text.empty() ? defaultValue : parseInteger(text);
}

}  // namespace game
