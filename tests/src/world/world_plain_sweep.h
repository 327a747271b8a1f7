// The collision tests as plain formulas, every surface tested in full, and
// random moves and surfaces for comparing the query's results with them.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

#include "src/world/world_collision_query.h"
#include "src/world/world_tile_map.h"

namespace world_test
{

using world::TileMap;

// What a sweep keeps.
struct PlainHit
{
    bool hit = false;
    float time = 0;
    float distanceKey = 0;
    float px = 0;
    float py = 0;
    float nx = 0;
    float ny = 0;
    int32_t type = 0;
    float elasticity = 0;
    float approach = 0;
};

// Copies the query's recorded result into the same field order as PlainSweep::kept, so sameBits
// can compare the two directly.
inline PlainHit keptBy(const world::CollisionQuery& q)
{
    return {q.hasHit(), q.time, q.distanceKey, q.px,         q.py,
            q.nx,       q.ny,   q.type,        q.elasticity, q.approach};
}

// The tests as plain formulas, every surface tested in full: what the
// query's tests must give, bit for bit, whatever they skip.
struct PlainSweep
{
    // x1,y1 is the end of the move, which the edge tests check crossings against. vx,vy feed the
    // approach test in offerHit. motionLengthSquared is the quadratic's leading term in circle and
    // groundPlane's divisor for time.
    PlainSweep(float startX, float startY, float motionX, float motionY, float circleRadius)
        : radius(circleRadius),
          x0(startX),
          y0(startY),
          dx(motionX),
          dy(motionY),
          motionLengthSquared(motionX * motionX + motionY * motionY),
          x1(startX + motionX),
          y1(startY + motionY),
          vx(motionX),
          vy(motionY)
    {
    }

    void offerHit(float hitTime, float hitDistanceKey, float hitX, float hitY, float normalX,
                  float normalY, int32_t hitType, float hitElasticity)
    {
        // While type is still 0, any offered hit is taken. After that, only a strictly smaller key
        // replaces the kept one, so on a tie the surface offered first wins and the order of calls
        // in tileCell decides the result.
        if (type != 0 && !(hitDistanceKey < distanceKey))
        {
            return;
        }
        const float hitApproach = vx * normalX + vy * normalY;
        // The normal must face against the velocity. Written as a negated less-than, so zero,
        // positive and NaN approaches are all dropped.
        if (!(hitApproach < 0.0f))
        {
            return;
        }
        kept = {true,    hitTime, hitDistanceKey, hitX,          hitY,
                normalX, normalY, hitType,        hitElasticity, hitApproach};
        distanceKey = hitDistanceKey;
        type = hitType;
    }

    void circle(float cx, float cy, float r, int32_t hitType, float hitElasticity,
                bool resolveOverlap)
    {
        const float reach = radius + r;
        const float ex = x0 - cx;
        const float ey = y0 - cy;
        const float distanceSquared = ex * ex + ey * ey;
        // A start exactly on the centre gives no direction to push out along, so it yields no hit.
        if (distanceSquared == 0.0f)
        {
            return;
        }
        const float reachSquared = reach * reach;
        // Overlap is resolved by pushing out along the centre line to the reach, at time and key
        // 0. For example, with radius 10, r 0 and a start 6 pixels right of the centre, outX is 1
        // and the hit sits at cx+10.
        if (resolveOverlap && distanceSquared < reachSquared)
        {
            const float distance = std::sqrt(distanceSquared);
            const float outX = ex / distance;
            const float outY = ey / distance;
            offerHit(0.0f, 0.0f, world::roundToPixel(cx + outX * reach),
                     world::roundToPixel(cy + outY * reach), outX, outY, hitType, hitElasticity);
            return;
        }
        const float a = motionLengthSquared;
        const float b = 2.0f * (ex * dx + ey * dy);
        const float c = distanceSquared - reachSquared;
        // The roots solve |e + t·d|² = reach², with e the start's offset from the centre and d the
        // motion.
        const float discriminant = b * b - 4.0f * a * c;
        if (discriminant < 0.0f)
        {
            return;
        }
        const float root = std::sqrt(discriminant);
        const float t1 = (-b - root) / (2.0f * a);
        const float t2 = (root - b) / (2.0f * a);
        // With a non-negative a, t1 is never above t2. The move misses when entry comes after its
        // end or exit before its start.
        if (t1 > 1.0f || t2 < 0.0f)
        {
            return;
        }
        float t;
        // An entry ahead of the start is used. Otherwise the start is already inside the reach,
        // and the exit time is used if it falls within the move.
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
        // The displacement is rounded to pixels before the key, point and normal are formed from
        // it, so all three reflect the rounded position.
        const float mx = world::roundToPixel(t * dx);
        const float my = world::roundToPixel(t * dy);
        const world::Vector2 normal = world::normalizeVector2({x0 + mx - cx, y0 + my - cy});
        offerHit(t, mx * mx + my * my, x0 + mx, y0 + my, normal.x, normal.y, hitType,
                 hitElasticity);
    }

    void groundPlane(float y, int32_t hitType, float hitElasticity)
    {
        // Only downward motion can land on the plane; the negated test also rejects NaN.
        if (!(dy > 0.0f))
        {
            return;
        }
        // The centre must cross the line one radius above y during the move.
        const float centreLine = y - radius;
        if (centreLine < y0 || centreLine > y1)
        {
            return;
        }
        const float t = (centreLine - y0) / dy;
        const float mx = world::roundToPixel(t * dx);
        const float my = world::roundToPixel(t * dy);
        const float key = mx * mx + my * my;
        // Time is the squared rounded displacement over the squared motion, not t. For a straight
        // drop where my equals t·dy, this is t squared.
        offerHit(key / motionLengthSquared, key, x0 + mx, y0 + my, 0.0f, -1.0f, hitType,
                 hitElasticity);
    }

    void segment(float x, float y, float sx, float sy, float nx, float ny, int32_t hitType,
                 float hitElasticity)
    {
        // Motion with a positive component along the normal moves away from the face and is
        // skipped.
        if (nx * dx + ny * dy > 0.0f)
        {
            return;
        }
        // den is the cross product of the motion and the segment direction; nearly parallel pairs
        // are skipped.
        const float den = dx * sy - dy * sx;
        if (std::fabs(den) < 0.00001f)
        {
            return;
        }
        // The segment is shifted one radius out along its normal, so the centre's path is tested
        // against that line. u is the fraction along the motion and s the fraction along the
        // segment.
        const float wx = x0 - (x + radius * nx);
        const float wy = y0 - (y + radius * ny);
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
        // The contact offset adds the normal itself to the rounded displacement.
        const float mx = world::roundToPixel(u * dx + nx);
        const float my = world::roundToPixel(u * dy + ny);
        offerHit(u, mx * mx + my * my, x0 + mx, y0 + my, nx, ny, hitType, hitElasticity);
    }

    void horizontalEdge(float xLeft, float xRight, float y, float edgeNy)
    {
        // limit is the line the centre may not pass. For a top edge at y 300 with edgeNy -1 and
        // radius 10, limit is 290. A start at 280 lies outside it, so a move ending at 295 is
        // swept as a segment. A start at 295 lies between limit and edge, so it is pushed back to
        // 290 at time 0.
        const float limit = y + radius * edgeNy;
        if (edgeNy * (y0 - limit) >= 0.00001f)
        {
            if (edgeNy * (limit - y1) >= 0.00001f)
            {
                segment(xLeft, y, xRight - xLeft, 0.0f, 0.0f, edgeNy, 1, 0.2f);
            }
        }
        else if (edgeNy * (y0 - y) >= 0.00001f && xLeft <= x0 && x0 <= xRight)
        {
            offerHit(0.0f, 0.0f, x0, limit, 0.0f, edgeNy, 1, 0.2f);
        }
    }

    void verticalEdge(float x, float yTop, float yBottom, float edgeNx)
    {
        // This mirrors horizontalEdge along x, using the cell's left or right side.
        const float limit = x + radius * edgeNx;
        if (edgeNx * (x0 - limit) >= 0.00001f)
        {
            if (edgeNx * (limit - x1) >= 0.00001f)
            {
                segment(x, yTop, 0.0f, yBottom - yTop, edgeNx, 0.0f, 1, 0.2f);
            }
        }
        else if (edgeNx * (x0 - x) >= 0.00001f && yTop <= y0 && y0 <= yBottom)
        {
            offerHit(0.0f, 0.0f, limit, y0, edgeNx, 0.0f, 1, 0.2f);
        }
    }

    void tileCell(const TileMap& map, int32_t cx, int32_t cy)
    {
        // Cells off the grid count as solid; only open tiles inside the grid are skipped.
        const bool inside = cx >= 0 && cx < static_cast<int32_t>(world::kTileMapColumns) &&
                            cy >= 0 && cy < static_cast<int32_t>(world::kTileMapRows);
        if (inside && world::isOpenTile(
                          map.at(static_cast<uint32_t>(cx), static_cast<uint32_t>(cy)).tileType))
        {
            return;
        }
        // Tiles are 100 pixels square. Edges are offered before corners, so on equal keys an edge
        // beats a corner.
        const float left = static_cast<float>(cx) * 100.0f;
        const float right = left + 100.0f;
        const float top = static_cast<float>(cy) * 100.0f;
        const float bottom = top + 100.0f;
        verticalEdge(right, top, bottom, 1.0f);
        verticalEdge(left, top, bottom, -1.0f);
        horizontalEdge(left, right, top, -1.0f);
        horizontalEdge(left, right, bottom, 1.0f);
        circle(right, top, 0.0f, 1, 0.2f, true);
        circle(right, bottom, 0.0f, 1, 0.2f, true);
        circle(left, bottom, 0.0f, 1, 0.2f, true);
        circle(left, top, 0.0f, 1, 0.2f, true);
    }

    static int32_t cellIndex(float coordinate, uint32_t cellCount)
    {
        // Truncation is toward zero, so -50 gives cell 0 like 50 does. Results are clamped to -2
        // through cellCount+1. A NaN fails the lower test and gives -2; 1e30 gives cellCount+1.
        const float index = std::trunc(coordinate / 100.0f);
        if (!(index >= -2.0f))
        {
            return -2;
        }
        const float highest = static_cast<float>(cellCount) + 1.0f;
        return static_cast<int32_t>(index > highest ? highest : index);
    }

    void tileMap(const TileMap& map)
    {
        // Only the start cell's neighbours in the direction of motion are tested: the one across
        // in y, the diagonal, and the one across in x. The start cell itself is never tested, and
        // zero motion tests none.
        const int32_t cx = cellIndex(x0, world::kTileMapColumns);
        const int32_t cy = cellIndex(y0, world::kTileMapRows);
        const int32_t stepX = dx < 0.0f ? -1 : (dx > 0.0f ? 1 : 0);
        const int32_t stepY = dy < 0.0f ? -1 : (dy > 0.0f ? 1 : 0);
        if (stepY != 0)
        {
            tileCell(map, cx, cy + stepY);
        }
        if (stepX != 0 && stepY != 0)
        {
            tileCell(map, cx + stepX, cy + stepY);
        }
        if (stepX != 0)
        {
            tileCell(map, cx + stepX, cy);
        }
    }

    float radius, x0, y0, dx, dy, motionLengthSquared, x1, y1, vx, vy;
    // These track the best hit so far; type 0 means none has been kept yet.
    float distanceKey = 0.0f;
    int32_t type = 0;
    PlainHit kept{};
};

// Equal bit for bit, the sign of zero included; a NaN matches any NaN, since
// which of two NaN operands an operation passes on is the compiler's choice.
inline bool sameBits(const PlainHit& a, const PlainHit& b)
{
    // Every NaN maps to one fixed pattern, so NaN sign and payload are ignored, while zeros keep
    // their sign.
    const auto bits = [](float v)
    { return std::isnan(v) ? 0x7FC00000u : std::bit_cast<uint32_t>(v); };
    return a.hit == b.hit && a.type == b.type && bits(a.time) == bits(b.time) &&
           bits(a.distanceKey) == bits(b.distanceKey) && bits(a.px) == bits(b.px) &&
           bits(a.py) == bits(b.py) && bits(a.nx) == bits(b.nx) && bits(a.ny) == bits(b.ny) &&
           bits(a.elasticity) == bits(b.elasticity) && bits(a.approach) == bits(b.approach);
}

// Random moves and surfaces from near contact out to far away, at coordinates
// from a tile's size to far past the world's; now and then a value that is
// huge, infinite or no number at all.
class RandomSweeps
{
public:
    explicit RandomSweeps(uint32_t seed) : m_random(seed) {}

    float coordinate()
    {
        // Four draws in 64 are special values. The rest are scaled by 4e5 one time in four and by
        // 4e3 otherwise, then shifted by 2e5 half the time.
        switch (m_random() % 64)
        {
            case 0:
                return NAN;
            case 1:
                return INFINITY;
            case 2:
                return -1e30f;
            case 3:
                return 3e19f;
            default:
                return scaled(m_random() % 4 == 0 ? 4e5f : 4e3f) + 2e5f * (m_random() % 2);
        }
    }
    // A whole pixel or a fraction of one, of either sign, up to about size.
    float scaled(float size)
    {
        // uniform() is halved 0 to 11 times. For example, 3 halvings with size 40 gives values
        // below 5. One draw in three is rounded to a whole pixel.
        const float v = std::ldexp(uniform(), -static_cast<int>(m_random() % 12)) * size;
        return m_random() % 3 == 0 ? std::round(v) : v;
    }
    float motion()
    {
        // One motion in 97 is drawn as a coordinate, so it may be NaN, infinite or huge.
        return m_random() % 97 == 0 ? coordinate() : scaled(m_random() % 8 == 0 ? 400.0f : 40.0f);
    }
    // One radius in eight is exactly zero.
    float radius() { return m_random() % 8 == 0 ? 0.0f : std::fabs(scaled(60.0f)); }
    // A point at a distance from the motion's path, near the reach or past it.
    void nearPath(const PlainSweep& sweep, float reach, float& x, float& y)
    {
        // t runs from -0.5 to 1.5, so points fall behind the start and past the end as well as
        // along the move. Spread stays close to 1 half the time and otherwise reaches far out.
        const float t = uniform() * 2.0f - 0.5f;
        const float angle = uniform() * 6.2831853f;
        const float spread = m_random() % 2 == 0 ? 1.0f + scaled(0.05f) : 1.0f + scaled(300.0f);
        const float distance = reach * spread + scaled(4.0f);
        x = sweep.x0 + t * sweep.dx + distance * std::cos(angle);
        y = sweep.y0 + t * sweep.dy + distance * std::sin(angle);
    }
    // The top 24 bits of the draw, divided by 2^24, give a value in [0,1) that a float holds
    // exactly.
    float uniform() { return static_cast<float>(m_random() >> 8) * (1.0f / 16777216.0f); }
    uint32_t next() { return m_random(); }

private:
    std::mt19937 m_random;
};

}  // namespace world_test
