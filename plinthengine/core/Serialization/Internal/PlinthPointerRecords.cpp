// Plain pointer records of a strided group decoded many at once. A record is
// a varint: the two-byte form (first byte's high bit set, second's clear)
// holds destinations 128 to 16383, the three-byte form those up to 2097151.
// Blocks of records that all take one of these forms are decoded and checked
// together; any other record, and a block with a record that fails its
// check, goes one record at a time, which stops at the record it refuses.
#include "PlinthPointerRecords.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "PlinthPointerRecordsVariants.h"

namespace Plinth::PSerialization::PBinary::PInternal
{

uint32_t StoreShortPointers(uint8_t* word, uint64_t wordStep, uintptr_t values,
                            uint64_t destinationStride, uint32_t destinationCount, uint32_t count,
                            const uint8_t*& cursor)
{
    return StoreSomeShortPointers(word, wordStep, values, destinationStride, destinationCount,
                                  count, cursor);
}

ShortPointerStore GetShortPointerStore(PSimdWidth width)
{
#if defined(__x86_64__)
    // 64-byte registers with byte permutes, and the 32-byte forms of their
    // instructions.
    if (std::min(width, GetProcessorSimdWidth()) >= PSimdWidth::AVX512)
    {
        return StoreShortPointersWide;
    }
#endif
    (void)width;
    return StoreShortPointers;
}

}  // namespace Plinth::PSerialization::PBinary::PInternal
