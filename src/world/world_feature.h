// The base of everything the generator places beyond the ground, and the
// context through which a template writes its cells.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "PlinthPrint.h"
#include "src/world/world_map_rect.h"

namespace world
{

class MarsGenerator;

// A feature has no state that generation changes: one constant object serves
// every world. Given an area and two placement fractions in [0, 1), it picks its
// size, places itself inside the area, writes its cells and returns the
// rectangle it took, or the empty rectangle, having written nothing, when it
// does not fit.
class MarsGeneratorFeature
{
public:
    virtual ~MarsGeneratorFeature() = default;
    virtual MapRect generate(MarsGenerator& generator, MapRect area, double fx,
                             double fy) const = 0;
};

// The context with which a fixed template writes its cells: the generator, the
// placed origin, and the zone of the row being written, which the template
// sets each time it has asked the zone of a new row.
struct MarsFeatureStamp
{
    MarsGenerator* generator;
    uint32_t x0;
    uint32_t y0;
    uint8_t zone;

    // Cell (x0 + dx, y0 + dy) becomes a plain tile in the stamp's zone: the
    // tile as sprite and as type, no rotation, no flips. Unchecked; defined
    // with the generator (world_generator.h), where a template's loop sees it.
    inline void setCell(uint32_t dx, uint32_t dy, uint8_t tile) const;
};

// Progress lines of the generator at level 2, put together from their parts
// in order: texts as they are, numbers as %u and %d write them, cut as Print
// cuts a text. Not through Print's format parser, which costs more than the
// line: a world prints some 360 of them.
namespace progress
{

// Whether the current sink takes progress lines.
bool printed();
// Hands a finished line to the sink.
void print(const char* text);

// The most bytes a part writes, and its writing, from end on; each gives the
// new end. A text literal's length is known where it is written.
template <size_t N>
constexpr size_t mostBytes(const char (&)[N])
{
    return N - 1;
}
inline size_t mostBytes(std::string_view text)
{
    return text.size();
}
constexpr size_t mostBytes(uint32_t)
{
    return 10;
}
constexpr size_t mostBytes(int32_t)
{
    return 11;
}

template <size_t N>
char* put(char* end, const char (&text)[N])
{
    std::memcpy(end, text, N - 1);
    return end + N - 1;
}
inline char* put(char* end, std::string_view text)
{
    std::memcpy(end, text.data(), text.size());
    return end + text.size();
}
inline char* put(char* end, uint32_t value)
{
    // The digits from the least significant, then written the other way.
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
    return end;
}
char* put(char* end, int32_t value);

// A part as it is written: a text given by its start, by its length; any
// other part, a text literal among them, as it is.
template <typename Part>
decltype(auto) part(const Part& given)
{
    if constexpr (std::is_same_v<Part, const char*> || std::is_same_v<Part, char*>)
    {
        return std::string_view(given);
    }
    else
    {
        return (given);
    }
}

template <typename... Parts>
void printParts(const Parts&... parts)
{
    const size_t most = (mostBytes(parts) + ...);
    constexpr size_t kShortLine = 128;
    if (most < kShortLine) [[likely]]
    {
        char text[kShortLine];
        char* end = text;
        ((end = put(end, parts)), ...);
        *end = '\0';
        print(text);
        return;
    }
    std::string text(most, '\0');
    char* end = text.data();
    ((end = put(end, parts)), ...);
    text.resize(std::min(static_cast<size_t>(end - text.data()),
                         static_cast<size_t>(Plinth::kPrintBufferSize - 1)));
    print(text.c_str());
}

}  // namespace progress

// Prints the line of the parts, if the sink takes level 2; puts nothing
// together otherwise.
template <typename... Parts>
void printProgress(const Parts&... parts)
{
    if (progress::printed())
    {
        progress::printParts(progress::part(parts)...);
    }
}

// The line that announces a placed feature, "  <loggedName>: x0,y0 x
// width,height", at level 2.
void printPlacedFeature(const char* loggedName, uint32_t x0, uint32_t y0, uint32_t width,
                        uint32_t height);

// How every feature of a fixed width x height box begins: if the area is
// narrower or lower than the box, the empty rectangle, with nothing printed.
// Otherwise the box placed in the area by fx and fy, announced at level 2 by the
// line "  <loggedName>: x0,y0 x width,height".
MapRect placeFeatureBox(MapRect area, double fx, double fy, const char* loggedName, uint32_t width,
                        uint32_t height);

}  // namespace world
