// The processor's vector widths, decided once for the whole engine: which of
// its instruction-set variants run. A variant lives in a file named for its
// instruction set (PlinthScalarSwap_AVX2.cpp) beside the plain version that
// every x86-64 processor runs (SSE2, which needs no check), and its caller
// takes it only where GetSimdWidth() reaches its width. The width can be
// lowered to any the processor has, down to the plain one: by the
// environment variable PLINTH_SIMD_WIDTH (sse2, ssse3, avx2 or avx512), read
// once as the program starts, and by ForceSimdWidth, for tests that run every
// variant.
#pragma once

#include <atomic>
#include <cstdint>

namespace Plinth
{

// In order: a processor of a width has every narrower one.
enum class PSimdWidth : uint8_t
{
    // 16-byte vectors: the floor of x86-64, the plain version.
    SSE2,
    // 16-byte vectors with byte shuffles.
    SSSE3,
    // 32-byte integer vectors, and the population count.
    AVX2,
    // 64-byte vectors with byte, word, doubleword and quadword lanes, their
    // 16- and 32-byte forms, and byte permutes (AVX-512 F, BW, DQ, VL and
    // VBMI).
    AVX512,
};
constexpr uint32_t kSimdWidthCount = uint32_t(PSimdWidth::AVX512) + 1;

// The widest this processor and its operating system run; asked once.
PSimdWidth GetProcessorSimdWidth();

// The widest the variants may use: the processor's, or the narrower one that
// PLINTH_SIMD_WIDTH or ForceSimdWidth chose. Settled once, while the program
// starts (static initialisation); whatever runs before that gets the plain
// width. Any thread; one load, with no call, so that a loop may ask.
inline PSimdWidth GetSimdWidth();

// Makes width, lowered to the processor's, the one GetSimdWidth gives on
// every thread from now on; the one before it comes back. For tests, which
// set it between loads (a load that runs meanwhile may use either).
PSimdWidth ForceSimdWidth(PSimdWidth width);

// The width's name as PLINTH_SIMD_WIDTH takes it: "sse2", "ssse3", "avx2",
// "avx512".
const char* GetSimdWidthName(PSimdWidth width);
// The width of a name (any case); false when the name is none of them.
bool FindSimdWidth(const char* name, PSimdWidth& width);

namespace PSimdInternal
{

// The width in effect.
extern std::atomic<uint8_t> g_width;
// The width that a value of PLINTH_SIMD_WIDTH (null when unset) asks for on a
// processor of the given width: the processor's when the value is empty, or
// when it names no width or a wider one (with a warning).
PSimdWidth ReadSimdWidthVariable(const char* value, PSimdWidth processor);

}  // namespace PSimdInternal

inline PSimdWidth GetSimdWidth()
{
    return PSimdWidth(PSimdInternal::g_width.load(std::memory_order_relaxed));
}

}  // namespace Plinth
