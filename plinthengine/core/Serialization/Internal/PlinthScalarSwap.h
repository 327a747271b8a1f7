// Reversing the bytes of runs of plain numbers, as a file written in the
// other byte order needs. Inline, since the reader swaps many short runs (an
// array's few elements, an object's neighbouring members) and a call with a
// loop behind it would cost more than the swap.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "PlinthSimdWidth.h"

namespace Plinth::PSerialization::PBinary::PInternal
{

// Reverses the bytes of count values of kSize (2, 4 or 8) bytes from data:
// sixteen bytes at a time, then the values left one by one.
template <uint32_t kSize>
[[gnu::always_inline]] inline void SwapScalarsOf(uint8_t* data, uint32_t count)
{
    static_assert(kSize == 2 || kSize == 4 || kSize == 8);
    uint8_t* const end = data + uint64_t(count) * kSize;
#if defined(__SSE2__)
    for (; end - data >= 16; data += 16)
    {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
        // The two bytes of each 16-bit half exchanged, then the halves of
        // each value put in reverse order.
        bytes = _mm_or_si128(_mm_slli_epi16(bytes, 8), _mm_srli_epi16(bytes, 8));
        if constexpr (kSize == 4)
        {
            bytes = _mm_shufflehi_epi16(_mm_shufflelo_epi16(bytes, 0xB1), 0xB1);
        }
        else if constexpr (kSize == 8)
        {
            bytes = _mm_shufflehi_epi16(_mm_shufflelo_epi16(bytes, 0x1B), 0x1B);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(data), bytes);
    }
#endif
    for (; data != end; data += kSize)
    {
        if constexpr (kSize == 2)
        {
            uint16_t word;
            std::memcpy(&word, data, sizeof(word));
            word = __builtin_bswap16(word);
            std::memcpy(data, &word, sizeof(word));
        }
        else if constexpr (kSize == 4)
        {
            uint32_t word;
            std::memcpy(&word, data, sizeof(word));
            word = __builtin_bswap32(word);
            std::memcpy(data, &word, sizeof(word));
        }
        else
        {
            uint64_t word;
            std::memcpy(&word, data, sizeof(word));
            word = __builtin_bswap64(word);
            std::memcpy(data, &word, sizeof(word));
        }
    }
}

#if defined(__x86_64__)
// The whole 32-byte blocks of the bytes from data, swapped by picking each
// value's bytes in reverse; how many bytes that was. In
// PlinthScalarSwap_AVX2.cpp, for values of 2, 4 and 8 bytes; only where
// GetSimdWidth() is AVX2 or wider.
template <uint32_t kSize>
__attribute__((target("avx2"))) uint64_t SwapScalarBlocks(uint8_t* data, uint64_t bytes);
#endif

// Reverses the bytes of count values of kSize bytes from data: a long run,
// 32 bytes at a time where the processor can.
template <uint32_t kSize>
inline void SwapScalarRun(uint8_t* data, uint64_t count)
{
    uint64_t done = 0;
#if defined(__x86_64__)
    if (count * kSize >= 64 && GetSimdWidth() >= PSimdWidth::AVX2)
    {
        done = SwapScalarBlocks<kSize>(data, count * kSize) / kSize;
    }
#endif
    constexpr uint64_t kMostAtOnce = uint64_t(1) << 30;
    for (; done < count; done += std::min(count - done, kMostAtOnce))
    {
        SwapScalarsOf<kSize>(data + done * kSize, uint32_t(std::min(count - done, kMostAtOnce)));
    }
}

// Reverses the bytes of count values of size bytes from data.
inline void SwapScalars(uint8_t* data, uint32_t count, uint32_t size)
{
    switch (size)
    {
        case 2:
            SwapScalarsOf<2>(data, count);
            break;
        case 4:
            SwapScalarsOf<4>(data, count);
            break;
        case 8:
            SwapScalarsOf<8>(data, count);
            break;
        default:
            for (uint32_t i = 0; i < count; ++i, data += size)
            {
                std::reverse(data, data + size);
            }
            break;
    }
}

}  // namespace Plinth::PSerialization::PBinary::PInternal
