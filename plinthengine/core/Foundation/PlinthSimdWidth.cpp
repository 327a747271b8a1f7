#include "PlinthSimdWidth.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "PlinthPrint.h"

namespace Plinth
{

namespace
{

constexpr const char* kVariable = "PLINTH_SIMD_WIDTH";

// clang-format off
constexpr const char* kWidthNames[] = {
    "sse2",    // PSimdWidth::SSE2
    "ssse3",   // PSimdWidth::SSSE3
    "avx2",    // PSimdWidth::AVX2
    "avx512",  // PSimdWidth::AVX512
};
// clang-format on
static_assert(sizeof(kWidthNames) / sizeof(kWidthNames[0]) == kSimdWidthCount);

PSimdWidth AskProcessor()
{
#if defined(__x86_64__)
    // The compiler's checks include the operating system's: the wider
    // registers count only where it saves them.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("ssse3") == 0)
    {
        return PSimdWidth::SSE2;
    }
    if (__builtin_cpu_supports("avx2") == 0 || __builtin_cpu_supports("popcnt") == 0)
    {
        return PSimdWidth::SSSE3;
    }
    if (__builtin_cpu_supports("avx512f") == 0 || __builtin_cpu_supports("avx512bw") == 0 ||
        __builtin_cpu_supports("avx512dq") == 0 || __builtin_cpu_supports("avx512vl") == 0 ||
        __builtin_cpu_supports("avx512vbmi") == 0)
    {
        return PSimdWidth::AVX2;
    }
    return PSimdWidth::AVX512;
#else
    return PSimdWidth::SSE2;
#endif
}

// name: in lower case.
bool SameIgnoringCase(const char* text, const char* name)
{
    for (; *text != '\0' && *name != '\0'; ++text, ++name)
    {
        if (std::tolower(static_cast<unsigned char>(*text)) != *name)
        {
            return false;
        }
    }
    return *text == *name;
}

// The width PLINTH_SIMD_WIDTH asks for, lowered to the processor's; the
// processor's when it is unset or names no width, with a warning.
PSimdWidth ReadVariable()
{
    const PSimdWidth processor = GetProcessorSimdWidth();
    const char* text = std::getenv(kVariable);
    if (text == nullptr || *text == '\0')
    {
        return processor;
    }
    PSimdWidth asked = processor;
    if (!FindSimdWidth(text, asked))
    {
        Print(PRINT_WARNING,
              "%s='%.32s' names no width (sse2, ssse3, avx2 or avx512): this processor's widest, "
              "%s, is used\n",
              kVariable, text, GetSimdWidthName(processor));
        return processor;
    }
    if (asked > processor)
    {
        Print(PRINT_WARNING, "%s=%s is wider than this processor runs: %s is used\n", kVariable,
              GetSimdWidthName(asked), GetSimdWidthName(processor));
        return processor;
    }
    return asked;
}

}  // namespace

namespace PSimdInternal
{

std::atomic<uint8_t> g_width{kUndecided};

PSimdWidth DecideSimdWidth()
{
    // Every thread that finds the width undecided waits here for the first.
    static const PSimdWidth s_initial = ReadVariable();
    uint8_t undecided = kUndecided;
    // A width forced meanwhile stays.
    g_width.compare_exchange_strong(undecided, uint8_t(s_initial), std::memory_order_relaxed);
    return PSimdWidth(g_width.load(std::memory_order_relaxed));
}

}  // namespace PSimdInternal

PSimdWidth GetProcessorSimdWidth()
{
    static const PSimdWidth s_width = AskProcessor();
    return s_width;
}

PSimdWidth ForceSimdWidth(PSimdWidth width)
{
    // Decided first, so that the variable is read once whichever comes first.
    const PSimdWidth before = GetSimdWidth();
    PSimdInternal::g_width.store(uint8_t(std::min(width, GetProcessorSimdWidth())),
                                 std::memory_order_relaxed);
    return before;
}

const char* GetSimdWidthName(PSimdWidth width)
{
    return uint32_t(width) < kSimdWidthCount ? kWidthNames[uint32_t(width)] : "unknown";
}

bool FindSimdWidth(const char* name, PSimdWidth& width)
{
    for (uint32_t i = 0; name != nullptr && i < kSimdWidthCount; ++i)
    {
        if (SameIgnoringCase(name, kWidthNames[i]))
        {
            width = PSimdWidth(i);
            return true;
        }
    }
    return false;
}

}  // namespace Plinth
