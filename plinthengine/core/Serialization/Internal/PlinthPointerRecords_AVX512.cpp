// Plain pointer records sixteen at once on 64-byte vectors (AVX-512): the
// variant of the loop in PlinthPointerRecords.cpp, which hands it out only
// where GetSimdWidth() is AVX512. The instruction set is the functions' own
// (target attributes) rather than the file's, so that the inline functions
// of the headers it includes stay plain wherever they are not inlined into
// them.
#include <algorithm>
#include <cstring>

#include "PlinthPointerRecords.h"
#include "PlinthPointerRecordsVariants.h"

#if defined(__x86_64__)

#include <immintrin.h>

namespace Plinth::PSerialization::PBinary::PInternal
{

namespace
{

// The values of sixteen destinations, their indices in 64-bit lanes (low,
// then high), into the words from word on: base + index * stride, the
// stride below 2^32.
__attribute__((target("avx512f"))) inline void StoreSixteen(uint8_t*& word, uint64_t wordStep,
                                                            __m512i low, __m512i high,
                                                            __m512i stride, __m512i base)
{
    constexpr __mmask8 kAll = 0xFF;
    alignas(64) uint64_t values[16];
    _mm512_store_si512(values, _mm512_add_epi64(_mm512_maskz_mul_epu32(kAll, low, stride), base));
    _mm512_store_si512(values + 8,
                       _mm512_add_epi64(_mm512_maskz_mul_epu32(kAll, high, stride), base));
    for (const uint64_t value : values)
    {
        std::memcpy(word, &value, sizeof(value));
        word += wordStep;
    }
}

}  // namespace

// Sixteen records at once where all sixteen take the two-byte form or all
// the three-byte form: their destinations widened to 64-bit lanes, each
// times the stride plus values, eight to a register. Sixteen records own at
// least 64 of the bytes at cursor. Anything else sixteen records at a time
// through StoreSomeShortPointers.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx512vbmi"))) uint32_t
StoreShortPointersWide(uint8_t* word, uint64_t wordStep, uintptr_t values,
                       uint64_t destinationStride, uint32_t destinationCount, uint32_t count,
                       const uint8_t*& cursor)
{
    // The lanes' products are of 32-bit halves.
    if (destinationStride > UINT32_MAX)
    {
        return StoreSomeShortPointers(word, wordStep, values, destinationStride, destinationCount,
                                      count, cursor);
    }
    constexpr uint32_t kBlock = 16;
    const uint8_t* at = cursor;
    uint32_t taken = 0;
    const __m512i stride = _mm512_set1_epi64(int64_t(destinationStride));
    const __m512i base = _mm512_set1_epi64(int64_t(values));
    // Two-byte forms give indices below 16384.
    const __m256i twoByteLimit =
        _mm256_set1_epi16(int16_t(std::min<uint32_t>(destinationCount, 16384)));
    const __m512i threeByteLimit = _mm512_set1_epi32(int32_t(destinationCount));
    // Lane k of 32 bits takes record k's three bytes, its fourth byte zero.
    alignas(64) static constexpr uint8_t kSpread[64] = {
        0,  1,  2,  0,  3,  4,  5,  0,  6,  7,  8,  0,  9,  10, 11, 0,  12, 13, 14, 0,  15, 16,
        17, 0,  18, 19, 20, 0,  21, 22, 23, 0,  24, 25, 26, 0,  27, 28, 29, 0,  30, 31, 32, 0,
        33, 34, 35, 0,  36, 37, 38, 0,  39, 40, 41, 0,  42, 43, 44, 0,  45, 46, 47, 0};
    const __m512i spread = _mm512_load_si512(kSpread);
    constexpr __mmask64 kThreeBytes = 0x7777777777777777u;
    // Every lane, through the masked forms (the plain ones start from an
    // undefined register that the compiler takes for uninitialised).
    constexpr __mmask8 kAll = 0xFF;
    constexpr __mmask16 kAllWords = 0xFFFF;
    // The high bits of sixteen records of each form, first byte lowest.
    constexpr uint64_t kTwoByteHighBits = 0x55555555u;
    constexpr uint64_t kThreeByteHighBits = 0x6DB6DB6DB6DBu;
    while (taken < count)
    {
        if (count - taken >= kBlock)
        {
            const __m512i bytes = _mm512_loadu_si512(at);
            const uint64_t highBits = _mm512_movepi8_mask(bytes);
            if (uint32_t(highBits) == kTwoByteHighBits)
            {
                const __m256i pairs = _mm512_maskz_extracti64x4_epi64(0xF, bytes, 0);
                const __m256i indices = _mm256_or_si256(
                    _mm256_and_si256(pairs, _mm256_set1_epi16(0x7F)),
                    _mm256_and_si256(_mm256_srli_epi16(pairs, 1), _mm256_set1_epi16(0x3F80)));
                if (_mm256_cmpge_epu16_mask(indices, twoByteLimit) == 0)
                {
                    const __m512i low =
                        _mm512_maskz_cvtepu16_epi64(kAll, _mm256_castsi256_si128(indices));
                    const __m512i high =
                        _mm512_maskz_cvtepu16_epi64(kAll, _mm256_extracti128_si256(indices, 1));
                    StoreSixteen(word, wordStep, low, high, stride, base);
                    at += 2 * kBlock;
                    taken += kBlock;
                    continue;
                }
            }
            else if ((highBits & 0xFFFFFFFFFFFFu) == kThreeByteHighBits)
            {
                const __m512i lanes = _mm512_maskz_permutexvar_epi8(kThreeBytes, spread, bytes);
                const __m512i indices = _mm512_or_si512(
                    _mm512_and_si512(lanes, _mm512_set1_epi32(0x7F)),
                    _mm512_or_si512(_mm512_and_si512(_mm512_maskz_srli_epi32(kAllWords, lanes, 1),
                                                     _mm512_set1_epi32(0x3F80)),
                                    _mm512_and_si512(_mm512_maskz_srli_epi32(kAllWords, lanes, 2),
                                                     _mm512_set1_epi32(0x1FC000))));
                if (_mm512_cmpge_epu32_mask(indices, threeByteLimit) == 0)
                {
                    const __m512i low = _mm512_maskz_cvtepu32_epi64(
                        kAll, _mm512_maskz_extracti64x4_epi64(0xF, indices, 0));
                    const __m512i high = _mm512_maskz_cvtepu32_epi64(
                        kAll, _mm512_maskz_extracti64x4_epi64(0xF, indices, 1));
                    StoreSixteen(word, wordStep, low, high, stride, base);
                    at += 3 * kBlock;
                    taken += kBlock;
                    continue;
                }
            }
        }
        const uint32_t now = std::min(count - taken, kBlock);
        const uint32_t stored = StoreSomeShortPointers(word, wordStep, values, destinationStride,
                                                       destinationCount, now, at);
        taken += stored;
        word += stored * wordStep;
        if (stored < now)
        {
            break;
        }
    }
    cursor = at;
    return taken;
}

}  // namespace Plinth::PSerialization::PBinary::PInternal

#endif
