// One swept circle through the collision world and the earliest hit it finds.
// The tests of every kind of surface (circles, ground planes, one-sided
// segments, tile cells) offer their hits here; the query keeps the one nearest
// to the start in whole-pixel displacement. World units are pixels, 100 to a
// tile cell, y downward. All arithmetic is single precision, step by step.
#pragma once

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

    // A circle of radius r centred at (cx, cy). With resolveOverlap, a start
    // that overlaps it is pushed out at time 0.
    void sweepCircle(float cx, float cy, float r, int32_t hitType, float hitElasticity,
                     bool resolveOverlap);
    // An endless horizontal line at y, struck only from above.
    void sweepGroundPlane(float y, int32_t hitType, float hitElasticity);
    // The segment from (x, y) along (sx, sy), struck only on the side its unit
    // normal (nx, ny) points to; the ends are not rounded.
    void sweepSegment(float x, float y, float sx, float sy, float nx, float ny, int32_t hitType,
                      float hitElasticity);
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

    float radius;
    float x0;
    float y0;
    float dx;
    float dy;
    float motionLengthSquared;  // dx² + dy²
    float x1;                   // end of the centre
    float y1;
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
};

}  // namespace world
