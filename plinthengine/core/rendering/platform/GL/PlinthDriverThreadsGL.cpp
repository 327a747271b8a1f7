#include "rendering/platform/GL/PlinthDriverThreadsGL.h"

#include <algorithm>
#include <cstdlib>

namespace Plinth::PPlatform
{

uint32_t ReadDriverThreads(const char* text, uint32_t processorCount)
{
    const uint32_t fallback = processorCount > 1 ? processorCount : 0;
    if (text == nullptr)
    {
        return std::min(fallback, kDriverMostThreads);
    }
    char* end = nullptr;
    // Neither the end nor errno is looked at: a number past the range is
    // taken as strtol clamps it, as the driver takes it.
    const long value = std::strtol(text, &end, 0);
    const uint32_t count = end == text ? fallback : static_cast<uint32_t>(value);
    return std::min(count, kDriverMostThreads);
}

}  // namespace Plinth::PPlatform
