// The conversion's 64-byte windows on byte permutes (AVX-512): the variant
// of PObjectConversionProgram's moves that it builds only where
// GetSimdWidth() is AVX512. The instruction set is the functions' own (target
// attributes) rather than the file's, so that the inline functions of the
// headers it includes stay plain.
#include "PlinthObjectConversionProgram.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <algorithm>

#include "PlinthWithConstant.h"

namespace Plinth::PSerialization::PBinary::PInternal
{

namespace
{

// A 64-byte read of a window: whole, or stopping where the mask says.
template <bool kWhole>
__attribute__((target("avx512f,avx512bw"))) inline __m512i ReadWideWindow(const uint8_t* at,
                                                                          __mmask64 mask)
{
    if constexpr (kWhole)
    {
        return _mm512_loadu_si512(at);
    }
    else
    {
        return _mm512_maskz_loadu_epi8(mask, at);
    }
}

// A window's write, whole where it writes all 64 bytes (a masked write costs
// several times a plain one).
__attribute__((target("avx512f,avx512bw"))) inline void WriteWideWindow(uint8_t* at, __mmask64 mask,
                                                                        __m512i bytes)
{
    if (mask == ~__mmask64(0))
    {
        _mm512_storeu_si512(at, bytes);
    }
    else
    {
        _mm512_mask_storeu_epi8(at, mask, bytes);
    }
}

// The same with 64-byte windows, whose reads and writes stop where their
// masks say, over objects [first, end): kCount windows held in registers, or
// any number for 0. kWholeRead: the objects read their windows' 64 bytes
// whole, bytes past the file object that the picks leave out.
template <uint32_t kCount, bool kWholeRead, class Window>
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void RunWideWindowsOf(
    const Window* windows, uint32_t windowCount, const uint8_t* source, uint64_t fileSize,
    uint8_t* destination, uint64_t runtimeSize, uint32_t first, uint32_t end)
{
    constexpr uint32_t kHeld = kCount != 0 ? kCount : 1;
    const uint32_t held = kCount != 0 ? kCount : 0;
    __m512i pick[kHeld];
    __m512i keep[kHeld];
    __m512i fill[kHeld];
    __mmask64 read[kHeld];
    __mmask64 written[kHeld];
    __mmask64 moved[kHeld];
    uint32_t from[kHeld];
    uint32_t to[kHeld];
    for (uint32_t w = 0; w < held; ++w)
    {
        pick[w] = _mm512_loadu_si512(windows[w].m_pick);
        keep[w] = _mm512_loadu_si512(windows[w].m_keep);
        fill[w] = _mm512_loadu_si512(windows[w].m_fill);
        read[w] = windows[w].m_read;
        written[w] = windows[w].m_written;
        moved[w] = windows[w].m_moved;
        from[w] = windows[w].m_source;
        to[w] = windows[w].m_destination;
    }
    // (bytes & keep) | fill in one instruction: the table of a & b | c.
    constexpr int kKeepThenFill = 0xEA;
    for (uint32_t i = first; i < end; ++i)
    {
        const uint8_t* file = source + i * fileSize;
        uint8_t* object = destination + i * runtimeSize;
        if constexpr (kCount != 0)
        {
            for (uint32_t w = 0; w < kCount; ++w)
            {
                const __m512i bytes = _mm512_maskz_permutexvar_epi8(
                    moved[w], pick[w], ReadWideWindow<kWholeRead>(file + from[w], read[w]));
                WriteWideWindow(object + to[w], written[w],
                                _mm512_ternarylogic_epi64(bytes, keep[w], fill[w], kKeepThenFill));
            }
        }
        else
        {
            for (uint32_t w = 0; w < windowCount; ++w)
            {
                const Window& window = windows[w];
                const __m512i bytes = _mm512_maskz_permutexvar_epi8(
                    window.m_moved, _mm512_loadu_si512(window.m_pick),
                    ReadWideWindow<kWholeRead>(file + window.m_source, window.m_read));
                WriteWideWindow(
                    object + window.m_destination, window.m_written,
                    _mm512_ternarylogic_epi64(bytes, _mm512_loadu_si512(window.m_keep),
                                              _mm512_loadu_si512(window.m_fill), kKeepThenFill));
            }
        }
    }
}

}  // namespace

// The first wholeReads objects read their windows whole (a masked read costs
// several times a plain one), the others as far as their masks say.
void PObjectConversionProgram::RunWideWindows(const WideWindow* windows, uint32_t windowCount,
                                              const uint8_t* source, uint64_t fileSize,
                                              uint8_t* destination, uint64_t runtimeSize,
                                              uint32_t count, uint32_t wholeReads)
{
    const uint32_t whole = std::min(wholeReads, count);
    WithConstant<1, 2>(windowCount,
                       [&](auto held)
                       {
                           constexpr uint32_t kHeld = ConstantOr0<decltype(held)>();
                           RunWideWindowsOf<kHeld, true>(windows, windowCount, source, fileSize,
                                                         destination, runtimeSize, 0, whole);
                           RunWideWindowsOf<kHeld, false>(windows, windowCount, source, fileSize,
                                                          destination, runtimeSize, whole, count);
                       });
}

}  // namespace Plinth::PSerialization::PBinary::PInternal

#endif
