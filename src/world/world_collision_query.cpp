#include "src/world/world_collision_query.h"

#include <algorithm>
#include <cmath>

#include "src/world/world_tile_map.h"

namespace world
{

namespace
{

// Below this a determinant counts as zero and a distance as no distance.
constexpr float kEpsilon = 0.00001f;

// The cell index of a coordinate, truncated toward zero. Any value far outside
// the grid, or no number at all, gives an index that is still outside it, so
// that the cell and its neighbours read as solid without a float overflowing
// the integer. The quotient is taken as a product in double precision, which
// truncates to the integer the single-precision quotient does for every float
// of less than 10^8 in size (tried on every float); any larger one lies far
// outside the grid either way.
int32_t cellIndex(float coordinate, uint32_t cellCount)
{
    static_assert(kCollisionCellSize == 100.0f);
    const double index = std::trunc(double{coordinate} * 0.01);
    const double lowest = -2.0;
    const double highest = static_cast<double>(cellCount) + 1.0;
    if (!(index >= lowest))
    {
        return static_cast<int32_t>(lowest);
    }
    return static_cast<int32_t>(index > highest ? highest : index);
}

int32_t signOf(float v)
{
    return v < 0.0f ? -1 : (v > 0.0f ? 1 : 0);
}

}  // namespace

float roundToPixel(float v)
{
    return std::floor(v + 0.5f);
}

Vector2 normalizeVector2(Vector2 v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y);
    return {v.x / length, v.y / length};
}

void CollisionQuery::offerHit(float hitTime, float hitDistanceKey, float hitX, float hitY,
                              float normalX, float normalY, int32_t hitType, float hitElasticity)
{
    // On equal keys the earlier offer stays.
    if (hasHit() && !(hitDistanceKey < distanceKey))
    {
        return;
    }
    const float hitApproach = vx * normalX + vy * normalY;
    if (!(hitApproach < 0.0f))
    {
        return;
    }
    approach = hitApproach;
    time = hitTime;
    px = hitX;
    py = hitY;
    nx = normalX;
    ny = normalY;
    distanceKey = hitDistanceKey;
    type = hitType;
    elasticity = hitElasticity;
}

void CollisionQuery::sweepCircleInReach(float cx, float cy, float r, int32_t hitType,
                                        float hitElasticity, bool resolveOverlap)
{
    const float reach = radius + r;
    const float ex = x0 - cx;
    const float ey = y0 - cy;
    const float distanceSquared = ex * ex + ey * ey;
    if (distanceSquared == 0.0f)
    {
        return;
    }
    const float reachSquared = reach * reach;
    if (resolveOverlap && distanceSquared < reachSquared)
    {
        const float distance = std::sqrt(distanceSquared);
        const float outX = ex / distance;
        const float outY = ey / distance;
        offerHit(0.0f, 0.0f, roundToPixel(cx + outX * reach), roundToPixel(cy + outY * reach), outX,
                 outY, hitType, hitElasticity);
        return;
    }

    // |e + t·d| = reach
    const float a = motionLengthSquared;
    const float b = 2.0f * (ex * dx + ey * dy);
    const float c = distanceSquared - reachSquared;
    const float discriminant = b * b - 4.0f * a * c;
    if (discriminant < 0.0f)
    {
        return;
    }
    const float root = std::sqrt(discriminant);
    const float t1 = (-b - root) / (2.0f * a);
    const float t2 = (root - b) / (2.0f * a);
    if (t1 > 1.0f || t2 < 0.0f)
    {
        return;
    }
    float t;
    if (t1 >= 0.0f)
    {
        t = t1;
    }
    else if (t2 <= 1.0f)
    {
        t = t2;
    }
    else
    {
        return;
    }
    const float mx = roundToPixel(t * dx);
    const float my = roundToPixel(t * dy);
    const float hitX = x0 + mx;
    const float hitY = y0 + my;
    const Vector2 normal = normalizeVector2({hitX - cx, hitY - cy});
    offerHit(t, mx * mx + my * my, hitX, hitY, normal.x, normal.y, hitType, hitElasticity);
}

void CollisionQuery::stopAtGroundPlane(float centreLine, int32_t hitType, float hitElasticity)
{
    const float t = (centreLine - y0) / dy;
    const float mx = roundToPixel(t * dx);
    const float my = roundToPixel(t * dy);
    const float key = mx * mx + my * my;
    // The time kept is the square of the motion fraction, as the key is.
    offerHit(key / motionLengthSquared, key, x0 + mx, y0 + my, 0.0f, -1.0f, hitType, hitElasticity);
}

void CollisionQuery::sweepSegmentFacing(float x, float y, float sx, float sy, float segmentNx,
                                        float segmentNy, int32_t hitType, float hitElasticity)
{
    const float den = dx * sy - dy * sx;
    if (std::fabs(den) < kEpsilon)
    {
        return;
    }
    // Out of reach, and crossed at an angle whose sine passes 1/16, so that
    // the divisions below magnify rounding at most 16 times.
    const float length = std::fabs(sx) + std::fabs(sy);
    if (std::fabs(den) * 16.0f >= (std::fabs(dx) + std::fabs(dy)) * length &&
        outOfReach(x + 0.5f * sx, y + 0.5f * sy, 0.5f * length))
    {
        return;
    }
    // The segment moved out along its normal by the radius.
    const float qx = x + radius * segmentNx;
    const float qy = y + radius * segmentNy;
    const float wx = x0 - qx;
    const float wy = y0 - qy;
    const float u = (wy * sx - wx * sy) / den;
    if (u < 0.0f || u > 1.0f)
    {
        return;
    }
    const float s = (wy * dx - wx * dy) / den;
    if (s < 0.0f || s > 1.0f)
    {
        return;
    }
    // The centre is placed one pixel clear of the surface.
    const float mx = roundToPixel(u * dx + segmentNx);
    const float my = roundToPixel(u * dy + segmentNy);
    offerHit(u, mx * mx + my * my, x0 + mx, y0 + my, segmentNx, segmentNy, hitType, hitElasticity);
}

void CollisionQuery::sweepHorizontalEdge(float xLeft, float xRight, float y, float edgeNy,
                                         int32_t hitType, float hitElasticity)
{
    // The line the centre may not cross.
    const float limit = y + radius * edgeNy;
    if (edgeNy * (y0 - limit) >= kEpsilon)
    {
        if (edgeNy * (limit - y1) >= kEpsilon)
        {
            sweepSegment(xLeft, y, xRight - xLeft, 0.0f, 0.0f, edgeNy, hitType, hitElasticity);
        }
    }
    else if (edgeNy * (y0 - y) >= kEpsilon && xLeft <= x0 && x0 <= xRight)
    {
        offerHit(0.0f, 0.0f, x0, limit, 0.0f, edgeNy, kCollisionTypeTile, kTileElasticity);
    }
}

void CollisionQuery::sweepVerticalEdge(float x, float yTop, float yBottom, float edgeNx,
                                       int32_t hitType, float hitElasticity)
{
    const float limit = x + radius * edgeNx;
    if (edgeNx * (x0 - limit) >= kEpsilon)
    {
        if (edgeNx * (limit - x1) >= kEpsilon)
        {
            sweepSegment(x, yTop, 0.0f, yBottom - yTop, edgeNx, 0.0f, hitType, hitElasticity);
        }
    }
    else if (edgeNx * (x0 - x) >= kEpsilon && yTop <= y0 && y0 <= yBottom)
    {
        offerHit(0.0f, 0.0f, limit, y0, edgeNx, 0.0f, kCollisionTypeTile, kTileElasticity);
    }
}

void CollisionQuery::sweepTileCell(const TileMap& map, int32_t cx, int32_t cy)
{
    if (mayHitCell(map, cx, cy))
    {
        sweepSolidCell(cx, cy);
    }
}

bool CollisionQuery::mayHitCell(const TileMap& map, int32_t cx, int32_t cy) const
{
    // Both tests are evaluated, without a branch between them.
    return (int(cellInReach(cx, cy)) & int(solidCell(map, cx, cy))) != 0;
}

bool CollisionQuery::cellInReach(int32_t cx, int32_t cy) const
{
    return (int(cellInReach(cx, cy, true)) & int(cellInReach(cx, cy, false))) != 0;
}

bool CollisionQuery::cellInReach(int32_t cx, int32_t cy, bool alongX) const
{
    // outOfReach for the cell, one axis at a time. Cell indices lie within a
    // few cells of the grid: their pixels are exact, and finite.
    constexpr float kHalfCell = 0.5f * kCollisionCellSize;
    const float reach = m_reachBeyond + 1.02f * kHalfCell;
    const float centre = static_cast<float>(alongX ? cx : cy) * kCollisionCellSize + kHalfCell;
    const float gap = alongX ? std::max(centre - m_right, m_left - centre)
                             : std::max(centre - m_bottom, m_top - centre);
    return !(gap > reach);
}

bool CollisionQuery::solidCell(const TileMap& map, int32_t cx, int32_t cy)
{
    // Without a branch, as random moves make it a toss-up: the cell is read at
    // its nearest place in the grid, which an outside cell does not look at.
    const bool inside =
        static_cast<uint32_t>(cx) < kTileMapColumns && static_cast<uint32_t>(cy) < kTileMapRows;
    const uint32_t readX = static_cast<uint32_t>(std::clamp<int32_t>(cx, 0, kTileMapColumns - 1));
    const uint32_t readY = static_cast<uint32_t>(std::clamp<int32_t>(cy, 0, kTileMapRows - 1));
    return !(inside & isOpenTile(map.at(readX, readY).tileType));
}

void CollisionQuery::sweepSolidCell(int32_t cx, int32_t cy)
{
    const float left = static_cast<float>(cx) * kCollisionCellSize;
    const float right = left + kCollisionCellSize;
    const float top = static_cast<float>(cy) * kCollisionCellSize;
    const float bottom = top + kCollisionCellSize;
    const int32_t hitType = kCollisionTypeTile;
    const float hitElasticity = kTileElasticity;
    sweepVerticalEdge(right, top, bottom, 1.0f, hitType, hitElasticity);
    sweepVerticalEdge(left, top, bottom, -1.0f, hitType, hitElasticity);
    sweepHorizontalEdge(left, right, top, -1.0f, hitType, hitElasticity);
    sweepHorizontalEdge(left, right, bottom, 1.0f, hitType, hitElasticity);
    sweepCircle(right, top, 0.0f, hitType, hitElasticity, true);
    sweepCircle(right, bottom, 0.0f, hitType, hitElasticity, true);
    sweepCircle(left, bottom, 0.0f, hitType, hitElasticity, true);
    sweepCircle(left, top, 0.0f, hitType, hitElasticity, true);
}

void CollisionQuery::sweepTileMap(const TileMap& map)
{
    // Only the start cell's neighbours toward the motion: the vertical one, the
    // diagonal one, then the horizontal one. Which of them to test is worked
    // out for all three before any test, so that the tests wait on one
    // outcome each, not on three.
    const int32_t cx = cellIndex(x0, kTileMapColumns);
    const int32_t cy = cellIndex(y0, kTileMapRows);
    const int32_t stepX = signOf(dx);
    const int32_t stepY = signOf(dy);
    // A cell is in reach when its column and its row are (see outOfReach):
    // the two columns and two rows are checked once each.
    const bool startColumn = cellInReach(cx, cy, true);
    const bool startRow = cellInReach(cx, cy, false);
    const bool nextColumn = cellInReach(cx + stepX, cy, true);
    const bool nextRow = cellInReach(cx, cy + stepY, false);
    const bool vertical = (stepY != 0) & nextRow & startColumn & solidCell(map, cx, cy + stepY);
    const bool diagonal =
        (stepX != 0) & (stepY != 0) & nextRow & nextColumn & solidCell(map, cx + stepX, cy + stepY);
    const bool horizontal = (stepX != 0) & nextColumn & startRow & solidCell(map, cx + stepX, cy);
    if (vertical)
    {
        sweepSolidCell(cx, cy + stepY);
    }
    if (diagonal)
    {
        sweepSolidCell(cx + stepX, cy + stepY);
    }
    if (horizontal)
    {
        sweepSolidCell(cx + stepX, cy);
    }
}

void CollisionQuery::respond(float scaleX, float scaleY)
{
    vx = (vx - approach * nx) - elasticity * scaleX * approach * nx;
    vy = (vy - approach * ny) - elasticity * scaleY * approach * ny;
}

}  // namespace world
