// What the plain pointer record loop (PlinthPointerRecords.cpp) shares with
// its instruction-set variants: the loop itself on 16-byte vectors (SSE2,
// which every x86-64 processor has), which the wider ones fall back on for a
// block they do not take.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Serialization/Internal/PlinthFixupTables.h"

namespace Plinth::PSerialization::PBinary::PInternal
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

}  // namespace Plinth::PSerialization::PBinary::PInternal
