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

// The stores of each width: blocks of 8 records at once on 16-byte vectors
// (PlinthPointerRecords.cpp), of 16 on 64-byte ones
// (PlinthPointerRecords_AVX512.cpp).
uint32_t StoreShortPointers(uint8_t* word, uint64_t wordStep, uintptr_t values,
                            uint64_t destinationStride, uint32_t destinationCount, uint32_t count,
                            const uint8_t*& cursor);
#if defined(__x86_64__)
__attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx512vbmi"))) uint32_t
StoreShortPointersWide(uint8_t* word, uint64_t wordStep, uintptr_t values,
                       uint64_t destinationStride, uint32_t destinationCount, uint32_t count,
                       const uint8_t*& cursor);
#endif

// The store of the width in effect, chosen where the loop is called.
inline ShortPointerStore GetShortPointerStore()
{
#if defined(__x86_64__)
    if (GetSimdWidth() >= PSimdWidth::AVX512)
    {
        return StoreShortPointersWide;
    }
#endif
    return StoreShortPointers;
}

// The store of a width, lowered to the processor's.
ShortPointerStore GetShortPointerStore(PSimdWidth width);

}  // namespace Plinth::PSerialization::PBinary::PInternal
