/*
 * Tests two text helpers for paths. ConvertUtf8ToUtf16 writes UTF-16 into the range [begin, end)
 * and returns the units written, terminator included; when the range fills it writes no terminator
 * and returns its length. On a bad or unfitting sequence it terminates what it has written and
 * returns a negative count, -(units before the stop + 1). FindLastPathSeparator returns the last
 * '/' or '\\' in a path, or null.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Serialization/PlinthPathText.h"

using namespace Plinth;

namespace
{

// capacity is the number of units between begin and end. units is the prefix of the destination
// that must match after the call.
struct Utf8Case
{
    const char* label;
    std::string text;
    size_t capacity;
    int32_t result;
    std::u16string units;  // what the destination holds, terminator included
};

// clang-format off
const Utf8Case kUtf8Cases[] = {
    {"ascii", "a/b", 8, 4, {u'a', u'/', u'b', 0}},
    {"empty", "", 4, 1, {0}},
    {"two byte", "\xC3\xA9", 4, 2, {0x00E9, 0}},
    {"three byte", "\xE2\x82\xAC", 4, 2, {0x20AC, 0}},
    {"above U+FFFF becomes a pair", "x\xF0\x9F\x98\x80", 8, 4, {u'x', 0xD83D, 0xDE00, 0}},
    {"largest code point", "\xF4\x8F\xBF\xBF", 4, 3, {0xDBFF, 0xDFFF, 0}},
    {"stray continuation stands alone", "\x80", 4, 2, {0x0080, 0}},
    {"surrogate code point", "a\xED\xA0\x80", 4, -2, {u'a', 0}},
    {"above U+10FFFF", "\xF4\x90\x80\x80", 4, -1, {0}},
    {"overlong two byte", "\xC0\xAF", 4, -1, {0}},
    {"overlong three byte", "\xE0\x80\xAF", 4, -1, {0}},
    {"overlong four byte", "\xF0\x80\x80\xAF", 4, -1, {0}},
    {"five byte form", "\xF8\x88\x80\x80\x80", 4, -1, {0}},
    {"cut short by the terminator", "ab\xE2\x82", 8, -3, {u'a', u'b', 0}},
    {"cut short by a plain byte", "\xC3" "A", 4, -1, {0}},
    {"full destination gets no terminator", "abc", 2, 2, {u'a', u'b'}},
    {"exact room for the terminator", "ab", 3, 3, {u'a', u'b', 0}},
    {"pair that does not fit", "a\xF0\x9F\x98\x80", 2, -2, {u'a', 0}},
    {"no room at all", "a", 0, 0, {}},
};
// clang-format on

}  // namespace

TEST(ConvertUtf8ToUtf16, ConvertsValidTextAndStopsAtInvalidSequences)
{
    for (const Utf8Case& c : kUtf8Cases)
    {
        SCOPED_TRACE(c.label);
        // The text sits in a block of exactly its size, so any read past its
        // terminator shows up under the address sanitizer.
        std::vector<char> text(c.text.begin(), c.text.end());
        // The converter stops at this terminator. The code point bound from the "largest code
        // point" case still holds: U+10FFFF gives 0xDBFF 0xDFFF.
        text.push_back('\0');
        // One extra unit past the range, filled with '#', catches writes beyond end.
        std::vector<char16_t> destination(c.capacity + 1, u'#');
        const int32_t result =
            ConvertUtf8ToUtf16(text.data(), destination.data(), destination.data() + c.capacity);
        EXPECT_EQ(result, c.result);
        // Only the expected prefix is compared; units past it keep '#' or stay unchecked.
        EXPECT_EQ(std::u16string(destination.data(), c.units.size()), c.units);
        // Nothing is written past the destination's end.
        EXPECT_EQ(destination[c.capacity], u'#');
    }
}

TEST(ConvertUtf8ToUtf16, RefusesMissingOrReversedArguments)
{
    char16_t destination[4];
    // Each missing pointer, and an end before begin, gives 0, the same as a range with no room.
    EXPECT_EQ(ConvertUtf8ToUtf16(nullptr, destination, destination + 4), 0);
    EXPECT_EQ(ConvertUtf8ToUtf16("a", nullptr, destination + 4), 0);
    EXPECT_EQ(ConvertUtf8ToUtf16("a", destination, nullptr), 0);
    EXPECT_EQ(ConvertUtf8ToUtf16("a", destination + 2, destination + 1), 0);
}

// Forward and back slashes count alike, whichever comes last. For example, in
// "assets\\GL/tiles/tile.ags.plinth" the last '/' is at index 15.
TEST(FindLastPathSeparator, FindsWhicheverSeparatorComesLast)
{
    struct Case
    {
        const char* path;
        int position;  // -1: null
    };
    // clang-format off
    const Case cases[] = {
        {"assets\\GL/tiles/tile.ags.plinth", 15},  // slash after the backslash
        {"assets/GL\\tiles\\tile.ags.plinth", 15},  // backslash after the slash
        {"C:\\games\\orevault.exe", 8},
        {"/usr/bin/orevault", 8},
        {"orevault", -1},
        {"", -1},
        {"trailing/", 8},
    };
    // clang-format on
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        const char* found = FindLastPathSeparator(c.path);
        if (c.position < 0)
        {
            EXPECT_EQ(found, nullptr);
        }
        else
        {
            EXPECT_EQ(found, c.path + c.position);
        }
    }
    // The cast picks the const overload, which returns null for a null path.
    EXPECT_EQ(FindLastPathSeparator(static_cast<const char*>(nullptr)), nullptr);

    char mutablePath[] = "a/b\\c";
    // The non-const overload returns a writable pointer into the same array.
    char* separator = FindLastPathSeparator(mutablePath);
    ASSERT_EQ(separator, mutablePath + 3);
    EXPECT_STREQ(separator + 1, "c");
}
