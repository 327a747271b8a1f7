// Reversing the bytes of runs of plain numbers 32 bytes at a time (AVX2):
// the variant of SwapScalarRun (PlinthScalarSwap.h), which takes it only
// where GetSimdWidth() is AVX2 or wider. The instruction set is the
// function's own (a target attribute) rather than the file's, so that the
// inline functions of the headers it includes stay plain.
#include "PlinthScalarSwap.h"

#if defined(__x86_64__)

#include <immintrin.h>

namespace Plinth::PSerialization::PBinary::PInternal
{

namespace
{

// For each byte of a 16-byte lane, the byte of its value that takes its
// place when the value's bytes are reversed.
template <uint32_t kSize>
struct ReversedLane
{
    constexpr ReversedLane()
    {
        for (uint32_t i = 0; i < 32; ++i)
        {
            const uint32_t inLane = i % 16;
            m_picks[i] = uint8_t(inLane - inLane % kSize + kSize - 1 - inLane % kSize);
        }
    }
    uint8_t m_picks[32] = {};
};

}  // namespace

// The whole 32-byte blocks of the bytes from data, swapped by picking each
// value's bytes in reverse; how many bytes that was.
template <uint32_t kSize>
__attribute__((target("avx2"))) uint64_t SwapScalarBlocks(uint8_t* data, uint64_t bytes)
{
    static constexpr ReversedLane<kSize> kLane;
    const __m256i picks = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kLane.m_picks));
    uint64_t done = 0;
    for (; bytes - done >= 32; done += 32)
    {
        __m256i* block = reinterpret_cast<__m256i*>(data + done);
        _mm256_storeu_si256(block, _mm256_shuffle_epi8(_mm256_loadu_si256(block), picks));
    }
    return done;
}

template uint64_t SwapScalarBlocks<2>(uint8_t* data, uint64_t bytes);
template uint64_t SwapScalarBlocks<4>(uint8_t* data, uint64_t bytes);
template uint64_t SwapScalarBlocks<8>(uint8_t* data, uint64_t bytes);

}  // namespace Plinth::PSerialization::PBinary::PInternal

#endif
