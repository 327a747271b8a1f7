// One swept circle through the collision world and the earliest hit it finds.
// The tests of every kind of surface (circles, ground planes, one-sided
// segments, tile cells) offer their hits here; the query keeps the one nearest
// to the start in whole-pixel displacement. World units are pixels, 100 to a
// tile cell, y downward. All arithmetic is single precision, step by step.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace world
{

class TileMap;

// Pixels per tile cell along each axis.
constexpr float kCollisionCellSize = 100.0f;
// Collision type and elasticity of tile cells; type 0 means no hit.
constexpr int32_t kCollisionTypeNone = 0;
constexpr int32_t kCollisionTypeTile = 1;
constexpr float kTileElasticity = 0.2f;

// floor(v + 0.5): the whole pixel nearest to v, halves rounded up.
float roundToPixel(float v);

struct Vector2
{
    float x;
    float y;
};

// v divided by its length.
Vector2 normalizeVector2(Vector2 v);

class CollisionQuery
{
public:
    // A circle of the radius whose centre moves from (x0, y0) by (dx, dy) with
    // the velocity (vx, vy); no hit yet. The motion must not be zero.
    CollisionQuery(float x0, float y0, float dx, float dy, float vx, float vy, float radius);

    bool hasHit() const { return type != kCollisionTypeNone; }

    // Keeps the hit when there is none yet or its key is strictly smaller than
    // the kept one's, and only if the velocity goes into the surface.
    void offerHit(float hitTime, float hitDistanceKey, float hitX, float hitY, float normalX,
                  float normalY, int32_t hitType, float hitElasticity);

    // Whether everything within extent of (cx, cy) along each axis lies so far
    // from the box the centre sweeps that no test of it can hit or overlap.
    // The gap along one axis must pass the radius by a margin of a pixel and a
    // 256th of the distances involved: far more than single-precision rounding
    // can move a test's result (a far circle's quadratic loses about half its
    // digits), so a surface skipped here is one its test would miss. The
    // distances are bounded by the gap itself and the motion, which the bound
    // m_reachBeyond holds with room to spare. A NaN or an infinity anywhere
    // makes the bound NaN: such input always gets the whole test.
    bool outOfReach(float cx, float cy, float extent) const
    {
        const float gapX = std::max(cx - m_right, m_left - cx);
        const float gapY = std::max(cy - m_bottom, m_top - cy);
        const float reach = m_reachBeyond + 1.02f * extent + ((cx - cx) + (cy - cy));
        return gapX > reach || gapY > reach;
    }

    // A circle of radius r centred at (cx, cy). With resolveOverlap, a start
    // that overlaps it is pushed out at time 0.
    void sweepCircle(float cx, float cy, float r, int32_t hitType, float hitElasticity,
                     bool resolveOverlap)
    {
        if (!outOfReach(cx, cy, r))
        {
            sweepCircleInReach(cx, cy, r, hitType, hitElasticity, resolveOverlap);
        }
    }
    // An endless horizontal line at y, struck only from above.
    void sweepGroundPlane(float y, int32_t hitType, float hitElasticity)
    {
        // One branch for the three ways out, as random moves make each a
        // toss-up.
        const float centreLine = y - radius;
        if ((dy > 0.0f) & !(centreLine < y0) & !(centreLine > y1))
        {
            stopAtGroundPlane(centreLine, hitType, hitElasticity);
        }
    }
    // The segment from (x, y) along (sx, sy), struck only on the side its unit
    // normal (nx, ny) points to; the ends are not rounded.
    void sweepSegment(float x, float y, float sx, float sy, float nx, float ny, int32_t hitType,
                      float hitElasticity)
    {
        // Along an axis each of the test's cross products is one product, so
        // rounding is not magnified (see sweepSegmentFacing for other angles).
        // One branch for both ways out, as random moves make the first a
        // toss-up.
        const bool facingAway = nx * dx + ny * dy > 0.0f;
        const bool alongAnAxis = (sx == 0.0f) | (sy == 0.0f);
        const bool far = alongAnAxis & outOfReach(x + 0.5f * sx, y + 0.5f * sy,
                                                  0.5f * (std::fabs(sx) + std::fabs(sy)));
        if (!(facingAway | far))
        {
            sweepSegmentFacing(x, y, sx, sy, nx, ny, hitType, hitElasticity);
        }
    }
    // A cell edge facing ny = +1 or -1 (or nx); a start closer to it than the
    // radius is pushed out to the radius at time 0.
    void sweepHorizontalEdge(float xLeft, float xRight, float y, float ny, int32_t hitType,
                             float hitElasticity);
    void sweepVerticalEdge(float x, float yTop, float yBottom, float nx, int32_t hitType,
                           float hitElasticity);
    // The square of cell (cx, cy) when its tile is solid. Cells outside the grid
    // count as solid.
    void sweepTileCell(const TileMap& map, int32_t cx, int32_t cy);
    // The neighbours of the start's cell that the motion heads into.
    void sweepTileMap(const TileMap& map);

    // After a hit: the velocity's normal part is reversed and scaled by the
    // elasticity times the axis's scale; the tangential part is kept.
    void respond(float scaleX, float scaleY);

    // The motion, fixed when the query is built: the tests read a box worked
    // out from it then.
    const float radius;
    const float x0;
    const float y0;
    const float dx;
    const float dy;
    const float motionLengthSquared;  // dx² + dy²
    const float x1;                   // end of the centre
    const float y1;
    float vx;
    float vy;
    // The hit, all zero while there is none.
    float approach;  // velocity · normal, negative
    float time;      // fraction of the motion; its square for ground planes
    float px;        // where the centre is placed
    float py;
    float nx;  // unit surface normal
    float ny;
    float distanceKey;  // squared length of the whole-pixel displacement to (px, py)
    int32_t type;
    float elasticity;

private:
    float reachBeyond() const;
    // The tests themselves, past the quick ways out.
    void sweepCircleInReach(float cx, float cy, float r, int32_t hitType, float hitElasticity,
                            bool resolveOverlap);
    void stopAtGroundPlane(float centreLine, int32_t hitType, float hitElasticity);
    void sweepSegmentFacing(float x, float y, float sx, float sy, float nx, float ny,
                            int32_t hitType, float hitElasticity);
    // Whether cell (cx, cy) is solid and in reach; in reach, or in reach along
    // one axis; solid (cells outside the grid are).
    bool mayHitCell(const TileMap& map, int32_t cx, int32_t cy) const;
    bool cellInReach(int32_t cx, int32_t cy) const;
    bool cellInReach(int32_t cx, int32_t cy, bool alongX) const;
    static bool solidCell(const TileMap& map, int32_t cx, int32_t cy);
    void sweepSolidCell(int32_t cx, int32_t cy);

    // The box the centre sweeps, from (x0, y0) to (x1, y1), and the gap beyond
    // which a surface of no extent is out of reach.
    float m_left;
    float m_right;
    float m_top;
    float m_bottom;
    float m_reachBeyond;
};

inline CollisionQuery::CollisionQuery(float startX, float startY, float motionX, float motionY,
                                      float velocityX, float velocityY, float circleRadius)
    : radius(circleRadius),
      x0(startX),
      y0(startY),
      dx(motionX),
      dy(motionY),
      motionLengthSquared(motionX * motionX + motionY * motionY),
      x1(startX + motionX),
      y1(startY + motionY),
      vx(velocityX),
      vy(velocityY),
      approach(0.0f),
      time(0.0f),
      px(0.0f),
      py(0.0f),
      nx(0.0f),
      ny(0.0f),
      distanceKey(0.0f),
      type(kCollisionTypeNone),
      elasticity(0.0f),
      m_left(std::min(x0, x1)),
      m_right(std::max(x0, x1)),
      m_top(std::min(y0, y1)),
      m_bottom(std::max(y0, y1)),
      m_reachBeyond(reachBeyond())
{
}

inline float CollisionQuery::reachBeyond() const
{
    // With M = |dx| + |dy|, a surface of extent e at a gap G beyond the box
    // lies within G + M of the start along each axis, so the distances that
    // outOfReach's margin counts come to at most 2G + 2M + e + radius. Past
    // 1.02 (radius + 1 + e) + M / 64 the gap therefore beats the radius, the
    // extent, the pixel and a 256th of the distances. Any coordinate that is
    // not finite turns the bound into a NaN.
    const float notFinite = (x0 - x0) + (y0 - y0) + (x1 - x1) + (y1 - y1);
    return 1.02f * (radius + 1.0f) + (std::fabs(dx) + std::fabs(dy)) * (1.0f / 64.0f) + notFinite;
}

}  // namespace world
