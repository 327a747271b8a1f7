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

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Serialization/Internal/PlinthFixupTables.h"

namespace Plinth::PSerialization::PBinary::PInternal
{

namespace
{

// A varint of the three-byte form (high bits set, set, clear) read as the low
// bytes of a little-endian word.
[[gnu::always_inline]] inline uint32_t DecodeThreeByteForm(uint32_t bytes)
{
    return (bytes & 0x7Fu) | ((bytes >> 1) & 0x3F80u) | ((bytes >> 2) & 0x1FC000u);
}

// A ShortPointerStore that takes eight two-byte records or five three-byte
// ones at once (SSE2), four two-byte ones without it.
[[gnu::always_inline]] inline uint32_t StoreSomeShortPointers(
    uint8_t* word, uint64_t wordStep, uintptr_t values, uint64_t destinationStride,
    uint32_t destinationCount, uint32_t count, const uint8_t*& cursor)
{
    const uint8_t* at = cursor;
    uint32_t taken = 0;
#if defined(__SSE2__)
    const __m128i bits7 = _mm_set1_epi16(0x7F);
    const __m128i bits14 = _mm_set1_epi16(0x3F80);
    // Two-byte forms give indices below 16384.
    const __m128i lastDestination =
        _mm_set1_epi16(int16_t(std::min<uint32_t>(destinationCount, 16384) - 1));
#endif
    // Eight two-byte records are looked for again after a record of another
    // form than three bytes, so that runs of three-byte records do not pay
    // for the look.
    bool tryEight = true;
    // The values of the destinations into the words from word on.
    auto store = [&](const auto& destinations)
    {
        for (const uint32_t destination : destinations)
        {
            const uintptr_t value = values + uint64_t(destination) * destinationStride;
            std::memcpy(word, &value, sizeof(value));
            word += wordStep;
        }
    };
    while (taken < count)
    {
#if defined(__SSE2__)
        // Eight records at once where all eight take the two-byte form: each
        // 16-bit lane is one record, its first byte's high bit set and its
        // second's clear. Eight records own at least 32 of the bytes at
        // cursor.
        if (tryEight && count - taken >= 8)
        {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            if (_mm_movemask_epi8(bytes) == 0x5555)
            {
                const __m128i indices = _mm_or_si128(
                    _mm_and_si128(bytes, bits7), _mm_and_si128(_mm_srli_epi16(bytes, 1), bits14));
                if (_mm_movemask_epi8(_mm_cmpgt_epi16(indices, lastDestination)) == 0)
                {
                    alignas(16) uint16_t destinations[8];
                    _mm_store_si128(reinterpret_cast<__m128i*>(destinations), indices);
                    store(destinations);
                    at += 16;
                    taken += 8;
                    continue;
                }
            }
        }
        // Five records at once in a run of three-byte records, where all
        // five take that form. Five records own at least 20 of the bytes at
        // cursor.
        if (!tryEight && count - taken >= 5)
        {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            if ((_mm_movemask_epi8(bytes) & 0x7FFF) == 0x36DB)
            {
                uint32_t destinations[5];
                for (uint32_t k = 0; k < 5; ++k)
                {
                    uint32_t record = 0;
                    std::memcpy(&record, at + 3 * k, sizeof(record));
                    destinations[k] = DecodeThreeByteForm(record);
                }
                if (*std::max_element(destinations, destinations + 5) < destinationCount)
                {
                    store(destinations);
                    at += 15;
                    taken += 5;
                    continue;
                }
            }
        }
#endif
        // A record of the three-byte form, the form of every destination
        // from 16384 to 2097151, read as a little-endian word.
        if (std::endian::native == std::endian::little)
        {
            uint32_t bytes = 0;
            std::memcpy(&bytes, at, sizeof(bytes));
            if ((bytes & 0x808080u) == 0x008080u)
            {
                const uint32_t destination[1] = {DecodeThreeByteForm(bytes)};
                if (destination[0] >= destinationCount)
                {
                    break;
                }
                store(destination);
                at += 3;
                ++taken;
                tryEight = false;
                continue;
            }
        }
        tryEight = true;
        // Four records at once where all four take the two-byte form, the
        // form of every destination from 128 to 16383: each record's first
        // byte has its high bit set and its second byte not. Four records
        // own at least 16 of the bytes at cursor. The masks read the eight
        // bytes as a little-endian word.
        if (std::endian::native == std::endian::little && count - taken >= 4)
        {
            uint64_t bytes = 0;
            std::memcpy(&bytes, at, sizeof(bytes));
            if ((bytes & 0x8080808080808080u) == 0x0080008000800080u)
            {
                const uint64_t lanes =
                    (bytes & 0x007F007F007F007Fu) | ((bytes & 0x7F007F007F007F00u) >> 1);
                const uint32_t destinations[4] = {
                    uint32_t(lanes & 0xFFFF), uint32_t((lanes >> 16) & 0xFFFF),
                    uint32_t((lanes >> 32) & 0xFFFF), uint32_t(lanes >> 48)};
                if (*std::max_element(destinations, destinations + 4) < destinationCount)
                {
                    store(destinations);
                    at += 8;
                    taken += 4;
                    continue;
                }
            }
        }
        const uint8_t* next = at;
        uint32_t destination[1] = {0};
        if (!DecodeShortVarint(next, destination[0]) || destination[0] >= destinationCount)
        {
            break;
        }
        at = next;
        store(destination);
        ++taken;
    }
    cursor = at;
    return taken;
}

[[gnu::noinline]] uint32_t StoreShortPointers(uint8_t* word, uint64_t wordStep, uintptr_t values,
                                              uint64_t destinationStride, uint32_t destinationCount,
                                              uint32_t count, const uint8_t*& cursor)
{
    return StoreSomeShortPointers(word, wordStep, values, destinationStride, destinationCount,
                                  count, cursor);
}

#if defined(__x86_64__)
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

// Sixteen records at once where all sixteen take the two-byte form or all
// the three-byte form: their destinations widened to 64-bit lanes, each
// times the stride plus values, eight to a register. Sixteen records own at
// least 64 of the bytes at cursor. Anything else sixteen records at a time
// through StoreSomeShortPointers.
[[gnu::noinline]] __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx512vbmi"))) uint32_t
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
#endif

}  // namespace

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
