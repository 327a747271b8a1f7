// Plain pointer records of a strided group decoded many at once: the loop
// that stores the group's records whose destinations take the short forms,
// in a version for every width the processor may have.
#pragma once

#include <cstdint>

#include "PlinthSimdWidth.h"

namespace Plinth::PSerialization::PBinary::PInternal
{

// Up to count plain pointer records of a strided group whose destinations
// take the short forms, into the words from word on, wordStep apart, with
// count records' worth of bytes at cursor whatever their lengths (four bytes
// a record): no end check and no call, so that the settings stay in
// registers. A destination takes the value values + its index *
// destinationStride; one at destinationCount or past it, or of a longer
// form, stops the loop before it. How many it stored, cursor left after
// them.
using ShortPointerStore = uint32_t (*)(uint8_t* word, uint64_t wordStep, uintptr_t values,
                                       uint64_t destinationStride, uint32_t destinationCount,
                                       uint32_t count, const uint8_t*& cursor);

// The store of a width (lowered to the processor's): blocks of 16 records at
// once for AVX-512, of 8 for narrower widths.
ShortPointerStore GetShortPointerStore(PSimdWidth width = GetSimdWidth());

}  // namespace Plinth::PSerialization::PBinary::PInternal
