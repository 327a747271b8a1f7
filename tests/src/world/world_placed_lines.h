// The line that a placed feature prints at level 2, "  <name>: x0,y0 x width,height",
// as the tests write it and read it back from a captured log.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "src/world/world_map_rect.h"

namespace world_test
{

struct PlacedLine
{
    std::string name;
    uint32_t x0;
    uint32_t y0;
    uint32_t width;
    uint32_t height;

    world::MapRect rect() const { return {x0, x0 + width, y0, y0 + height}; }
};

// The text a feature placed at rect prints.
inline std::string placedLineText(const std::string& name, const world::MapRect& rect)
{
    char line[128];
    std::snprintf(line, sizeof(line), "  %s: %u,%u x %u,%u\n", name.c_str(), rect.x0, rect.y0,
                  rect.width(), rect.height());
    return line;
}

// Reads a placed line; false for any other text.
inline bool parsePlacedLine(int level, const std::string& text, PlacedLine& placed)
{
    char name[64];
    if (level != 2 || text.rfind("  ", 0) != 0 ||
        std::sscanf(text.c_str(), "  %63[^:]: %u,%u x %u,%u", name, &placed.x0, &placed.y0,
                    &placed.width, &placed.height) != 5)
    {
        return false;
    }
    placed.name = name;
    return true;
}

// The placed lines that follow the first line equal to header, up to the
// first line that is not one; none when no line is header.
inline std::vector<PlacedLine> placedLinesAfter(
    const std::vector<std::pair<int, std::string>>& lines, const std::string& header)
{
    std::vector<PlacedLine> placed;
    size_t line = 0;
    while (line < lines.size() && lines[line].second != header)
    {
        ++line;
    }
    PlacedLine entry;
    for (++line;
         line < lines.size() && parsePlacedLine(lines[line].first, lines[line].second, entry);
         ++line)
    {
        placed.push_back(entry);
    }
    return placed;
}

}  // namespace world_test
