// Skipping varints sixty-four bytes at a time on 32-byte vectors (AVX2):
// the variant of the skip over a group's payloads in PlinthFixupTables.cpp,
// which takes it only where GetSimdWidth() is AVX2 or wider. The instruction
// set is the function's own (a target attribute) rather than the file's, so
// that the inline functions of the headers it includes stay plain.
#include "Serialization/Internal/PlinthFixupTables.h"

#if defined(__x86_64__)

#include <immintrin.h>

namespace Plinth::PSerialization::PBinary::PInternal
{

__attribute__((target("avx2,popcnt"))) const uint8_t* SkipVarintBlocks(const uint8_t* cursor,
                                                                       const uint8_t* end,
                                                                       uint64_t& count)
{
    while (end - cursor >= 64)
    {
        const uint64_t low = uint32_t(
            _mm256_movemask_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(cursor))));
        const uint64_t high = uint32_t(_mm256_movemask_epi8(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cursor + 32))));
        const uint64_t ended = 64 - uint64_t(_mm_popcnt_u64(low | high << 32));
        if (ended >= count)
        {
            break;
        }
        count -= ended;
        cursor += 64;
    }
    return cursor;
}

}  // namespace Plinth::PSerialization::PBinary::PInternal

#endif
