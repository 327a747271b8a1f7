// For tests that run each of the engine's instruction-set variants: every
// SIMD width this processor runs, and a width forced while a test runs.
#pragma once

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "PlinthSimdWidth.h"

namespace PlinthTest
{

// Every width this processor runs, the plain one first.
inline std::vector<Plinth::PSimdWidth> SimdWidthsOfThisProcessor()
{
    std::vector<Plinth::PSimdWidth> widths;
    for (uint32_t width = 0; width <= uint32_t(Plinth::GetProcessorSimdWidth()); ++width)
    {
        widths.push_back(Plinth::PSimdWidth(width));
    }
    return widths;
}

// A width's name in a test's name: "SSE2", "AVX512".
inline std::string SimdWidthTestName(Plinth::PSimdWidth width)
{
    std::string name = Plinth::GetSimdWidthName(width);
    for (char& letter : name)
    {
        letter = char(std::toupper(static_cast<unsigned char>(letter)));
    }
    return name;
}

// The width in effect while the object lives; the one before comes back
// afterwards.
class ScopedSimdWidth
{
public:
    explicit ScopedSimdWidth(Plinth::PSimdWidth width) : m_before(Plinth::ForceSimdWidth(width)) {}
    ~ScopedSimdWidth() { Plinth::ForceSimdWidth(m_before); }
    ScopedSimdWidth(const ScopedSimdWidth&) = delete;
    ScopedSimdWidth& operator=(const ScopedSimdWidth&) = delete;

private:
    Plinth::PSimdWidth m_before;
};

}  // namespace PlinthTest
