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

}  // namespace

namespace PSimdInternal
{

PSimdWidth ReadSimdWidthVariable(const char* value, PSimdWidth processor)
{
    if (value == nullptr || *value == '\0')
    {
        return processor;
    }
    PSimdWidth asked = processor;
    if (!FindSimdWidth(value, asked))
    {
        Print(PRINT_WARNING,
              "%s='%.32s' names no width (sse2, ssse3, avx2 or avx512): this processor's widest, "
              "%s, is used\n",
              kVariable, value, GetSimdWidthName(processor));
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

// The plain width until the program's start settles it below: whatever runs
// first takes no variant the processor may lack.
constinit std::atomic<uint8_t> g_width{uint8_t(PSimdWidth::SSE2)};

namespace
{

// Settled with the program's static initialisation, so that asking needs no
// check of whether it has been settled (a call on a loop's path would cost
// the loop registers). The order among files does not matter: before this
// runs the plain width holds.
const bool g_settled = []
{
    g_width.store(uint8_t(ReadSimdWidthVariable(std::getenv(kVariable), GetProcessorSimdWidth())),
                  std::memory_order_relaxed);
    return true;
}();

}  // namespace

}  // namespace PSimdInternal

PSimdWidth GetProcessorSimdWidth()
{
    static const PSimdWidth s_width = AskProcessor();
    return s_width;
}

PSimdWidth ForceSimdWidth(PSimdWidth width)
{
    return PSimdWidth(PSimdInternal::g_width.exchange(
        uint8_t(std::min(width, GetProcessorSimdWidth())), std::memory_order_relaxed));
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
