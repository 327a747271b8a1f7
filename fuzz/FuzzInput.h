// How the fuzz target reads its input: the first byte picks what the rest is.
#pragma once

#include <cstdint>

namespace PlinthFuzz
{

enum Mode : uint8_t
{
    // A whole file through the header read and every section check.
    MODE_FILE = 0,
    // A packed namespace block alone, in either byte order.
    MODE_NAMESPACE = 1,
    // A list prelude, then the bytes of one fixup table decoded as each of
    // the three tables. Prelude: a byte of list count (1 to 4), then per list
    // two bytes of object count (little-endian) and a byte of record count.
    MODE_FIXUPS = 2,
    MODE_COUNT = 3,
};

}  // namespace PlinthFuzz
