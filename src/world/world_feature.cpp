#include "src/world/world_feature.h"

#include <cstring>

#include "PlinthPrint.h"
#include "src/world/world_generator.h"

namespace world
{

void printPlacedFeature(const char* loggedName, uint32_t x0, uint32_t y0, uint32_t width,
                        uint32_t height)
{
    constexpr size_t kLongestName = 64;
    const size_t nameLength = std::strlen(loggedName);
    if (nameLength > kLongestName)
    {
        Plinth::Print(Plinth::PRINT_INFORMATION, "  %s: %u,%u x %u,%u\n", loggedName, x0, y0, width,
                      height);
        return;
    }
    if (!Plinth::GetTTYCallback()->printsLevel(Plinth::PRINT_INFORMATION))
    {
        return;
    }
    // As %u writes them: the digits, most significant first.
    char text[kLongestName + 64];
    char* end = text;
    const auto append = [&end](const char* part, size_t length)
    {
        std::memcpy(end, part, length);
        end += length;
    };
    const auto appendNumber = [&end](uint32_t value)
    {
        char digits[10];
        size_t count = 0;
        do
        {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (count != 0)
        {
            *end++ = digits[--count];
        }
    };
    append("  ", 2);
    append(loggedName, nameLength);
    append(": ", 2);
    appendNumber(x0);
    append(",", 1);
    appendNumber(y0);
    append(" x ", 3);
    appendNumber(width);
    append(",", 1);
    appendNumber(height);
    append("\n", 2);
    Plinth::PrintString(Plinth::PRINT_INFORMATION, text);
}

MapRect placeFeatureBox(MapRect area, double fx, double fy, const char* loggedName, uint32_t width,
                        uint32_t height)
{
    if (area.width() < width || area.height() < height)
    {
        return MapRect{0, 0, 0, 0};
    }
    area.place(fx, fy, width, height);
    printPlacedFeature(loggedName, area.x0, area.y0, width, height);
    return area;
}

}  // namespace world
