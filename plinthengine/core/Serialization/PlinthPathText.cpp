/*
 * Converts null-terminated UTF-8 text to UTF-16 and finds the last path separator in a path.
 * ConvertUtf8ToUtf16 pulls one code point at a time through DecodeCodePoint and writes either one
 * unit or a surrogate pair. It ends the output with a zero only when room is left.
 * FindLastPathSeparator accepts both '/' and '\\', and its char* overload forwards to the const
 * one.
 */
#include "Serialization/PlinthPathText.h"

#include <cstring>

namespace Plinth
{

namespace
{

// DecodeCodePoint returns this for a rejected sequence. It lies above 0x10FFFF, so no accepted
// code point can equal it.
constexpr uint32_t kInvalid = 0xFFFFFFFFu;

// Decodes the code point at text and moves text past it; kInvalid for a
// sequence cut short, an overlong form or a value no UTF-16 text can hold.
uint32_t DecodeCodePoint(const unsigned char*& text)
{
    const uint32_t lead = *text++;
    if (lead < 0xC0)
    {
        return lead;
    }
    // The lead byte's run of leading 1 bits gives the number of continuation bytes that follow:
    // 0xC0-0xDF take one, 0xE0-0xEF take two, and so on.
    const uint32_t continuations = lead < 0xE0   ? 1
                                   : lead < 0xF0 ? 2
                                   : lead < 0xF8 ? 3
                                   : lead < 0xFC ? 4
                                                 : 5;
    // The mask keeps the lead's value bits. For example, 0xC3 0xA9 gives 0xC3 & 0x1F = 0x03, and
    // the loop then makes (0x03 << 6) | 0x29 = 0xE9.
    uint32_t value = lead & ((1u << (6 - continuations)) - 1);
    for (uint32_t i = 0; i < continuations; ++i)
    {
        // Never past the text: its terminator is not a continuation byte.
        if ((*text & 0xC0) != 0x80)
        {
            return kInvalid;
        }
        value = (value << 6) | (*text++ & 0x3F);
    }
    // The smallest value each length may carry; anything less is overlong.
    static constexpr uint32_t kSmallest[6] = {0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};
    if (value < kSmallest[continuations] || value > 0x10FFFF ||
        (value >= 0xD800 && value <= 0xDFFF))
    {
        return kInvalid;
    }
    return value;
}

}  // namespace

// Returns the number of units written, counting the terminator when it fit. The count is negated
// when conversion stopped at a rejected sequence or at a surrogate pair with no room. Null
// pointers or reversed bounds give 0.
int32_t ConvertUtf8ToUtf16(const char* text, char16_t* destination, char16_t* destinationEnd)
{
    if (text == nullptr || destination == nullptr || destinationEnd == nullptr ||
        destinationEnd < destination)
    {
        return 0;
    }
    const unsigned char* cursor = reinterpret_cast<const unsigned char*>(text);
    char16_t* out = destination;
    bool invalid = false;
    while (*cursor != 0 && out < destinationEnd)
    {
        const uint32_t value = DecodeCodePoint(cursor);
        if (value == kInvalid)
        {
            invalid = true;
            break;
        }
        if (value <= 0xFFFF)
        {
            *out++ = static_cast<char16_t>(value);
        }
        else if (destinationEnd - out >= 2)
        {
            // For example, U+1F600 gives an offset of 0xF600, so the pair is 0xD800 + 0x3D =
            // 0xD83D and 0xDC00 + 0x200 = 0xDE00.
            const uint32_t offset = value - 0x10000;
            *out++ = static_cast<char16_t>(0xD800 + (offset >> 10));
            *out++ = static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
        }
        else
        {
            invalid = true;
            break;
        }
    }
    // A destination filled to its end gets no terminator.
    if (out < destinationEnd)
    {
        *out++ = 0;
    }
    const int32_t written = static_cast<int32_t>(out - destination);
    return invalid ? -written : written;
}

const char* FindLastPathSeparator(const char* path)
{
    if (path == nullptr)
    {
        return nullptr;
    }
    const char* slash = std::strrchr(path, '/');
    const char* backslash = std::strrchr(path, '\\');
    // Whichever separator lies later in the path wins; the result is null when the path has
    // neither.
    return slash == nullptr       ? backslash
           : backslash == nullptr ? slash
           : slash > backslash    ? slash
                                  : backslash;
}

char* FindLastPathSeparator(char* path)
{
    return const_cast<char*>(FindLastPathSeparator(static_cast<const char*>(path)));
}

}  // namespace Plinth
