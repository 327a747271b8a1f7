// Path texts: the conversion of UTF-8 paths to UTF-16 and the search for the
// last path separator.
#pragma once

#include <cstdint>

namespace Plinth
{

// Converts the zero-terminated UTF-8 text into UTF-16 units in
// [destination, destinationEnd). Stops at the text's terminator or when the
// destination is full, and writes a terminating zero unit when there is room.
// Returns the units written including the terminator, negated when the text
// is not valid UTF-8 (a surrogate or overlong form, a value above 0x10FFFF, a
// sequence cut short by a byte that is not a continuation byte, or a pair
// that no longer fits). Null arguments or an end before the destination: 0.
// A lead byte below 0xC0 stands for itself.
int32_t ConvertUtf8ToUtf16(const char* text, char16_t* destination, char16_t* destinationEnd);

// The last '/' or '\\' of path, whichever comes later; null for a null path
// and for a path that holds neither.
const char* FindLastPathSeparator(const char* path);
char* FindLastPathSeparator(char* path);

}  // namespace Plinth
