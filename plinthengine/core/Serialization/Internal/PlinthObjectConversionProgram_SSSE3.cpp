// The conversion's 16-byte windows on byte shuffles (SSSE3): the variant of
// PObjectConversionProgram's moves that it builds only where GetSimdWidth()
// is SSSE3 or wider. The instruction set is the functions' own (target
// attributes) rather than the file's, so that the inline functions of the
// headers it includes stay plain.
#include "PlinthObjectConversionProgram.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include "PlinthWithConstant.h"

namespace Plinth::PSerialization::PBinary::PInternal
{

namespace
{

// The windows' tables held in registers over all the objects: kCount
// windows, or any number for 0.
template <uint32_t kCount, class Window>
__attribute__((target("ssse3"))) void RunWindowsOf(const Window* windows, uint32_t windowCount,
                                                   const uint8_t* source, uint64_t fileSize,
                                                   uint8_t* destination, uint64_t runtimeSize,
                                                   uint32_t count)
{
    constexpr uint32_t kHeld = kCount != 0 ? kCount : 1;
    const uint32_t held = kCount != 0 ? kCount : 0;
    __m128i pick[kHeld];
    __m128i keep[kHeld];
    __m128i fill[kHeld];
    uint32_t from[kHeld];
    uint32_t to[kHeld];
    auto load = [](const uint8_t* bytes)
    { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)); };
    for (uint32_t w = 0; w < held; ++w)
    {
        pick[w] = load(windows[w].m_pick);
        keep[w] = load(windows[w].m_keep);
        fill[w] = load(windows[w].m_fill);
        from[w] = windows[w].m_source;
        to[w] = windows[w].m_destination;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint8_t* file = source + i * fileSize;
        uint8_t* object = destination + i * runtimeSize;
        if constexpr (kCount != 0)
        {
            for (uint32_t w = 0; w < kCount; ++w)
            {
                const __m128i bytes = _mm_shuffle_epi8(load(file + from[w]), pick[w]);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(object + to[w]),
                                 _mm_or_si128(_mm_and_si128(bytes, keep[w]), fill[w]));
            }
        }
        else
        {
            for (uint32_t w = 0; w < windowCount; ++w)
            {
                const Window& window = windows[w];
                const __m128i bytes =
                    _mm_shuffle_epi8(load(file + window.m_source), load(window.m_pick));
                _mm_storeu_si128(
                    reinterpret_cast<__m128i*>(object + window.m_destination),
                    _mm_or_si128(_mm_and_si128(bytes, load(window.m_keep)), load(window.m_fill)));
            }
        }
    }
}

}  // namespace

void PObjectConversionProgram::RunWindows(const Window* windows, uint32_t windowCount,
                                          const uint8_t* source, uint64_t fileSize,
                                          uint8_t* destination, uint64_t runtimeSize,
                                          uint32_t count)
{
    WithConstant<1, 2, 3, 4>(windowCount,
                             [&](auto held)
                             {
                                 RunWindowsOf<ConstantOr0<decltype(held)>()>(
                                     windows, windowCount, source, fileSize, destination,
                                     runtimeSize, count);
                             });
}

}  // namespace Plinth::PSerialization::PBinary::PInternal

#endif
