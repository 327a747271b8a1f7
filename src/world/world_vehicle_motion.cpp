#include "src/world/world_vehicle_motion.h"

#include <cmath>

#include "src/world/world_dimensions.h"

namespace world
{

namespace
{

// The world's border, one tile in from each edge.
constexpr float kBorderLeft = kTileSize;
constexpr float kBorderTop = kTileSize;
constexpr float kBorderRight = kWorldWidth - kTileSize;
constexpr float kBorderBottom = kWorldHeight - kTileSize;

// One side toward the minimum: the edge moves out to the object's box when
// there is room, else as far as the room goes and the object is pushed back.
bool widenLow(float& low, float high, float& position, float objectLow, float extent, float border)
{
    if (!(objectLow < low))
    {
        return false;
    }
    const float room = std::fmin(extent - (high - low), low - border);
    const float want = low - objectLow;
    if (want <= room)
    {
        low = objectLow;
        return false;
    }
    low = low - room;
    position = position + (want - room);
    return true;
}

bool widenHigh(float low, float& high, float& position, float objectHigh, float extent,
               float border)
{
    if (!(objectHigh > high))
    {
        return false;
    }
    const float room = std::fmin(extent - (high - low), border - high);
    const float want = objectHigh - high;
    if (want <= room)
    {
        high = objectHigh;
        return false;
    }
    high = high + room;
    position = position - (want - room);
    return true;
}

}  // namespace

bool constrainToScreenBounds(Vector2& min, Vector2& max, Vector2& position, float radius)
{
    const float left = std::floor(position.x - radius);
    const float top = std::floor(position.y - radius);
    const float right = std::ceil(position.x + radius);
    const float bottom = std::ceil(position.y + radius);
    bool pushed = false;
    pushed |= widenLow(min.x, max.x, position.x, left, kPictureWidth, kBorderLeft);
    pushed |= widenLow(min.y, max.y, position.y, top, kPictureHeight, kBorderTop);
    pushed |= widenHigh(min.x, max.x, position.x, right, kPictureWidth, kBorderRight);
    pushed |= widenHigh(min.y, max.y, position.y, bottom, kPictureHeight, kBorderBottom);
    return pushed;
}

}  // namespace world
