/*
 * Implements the three collision shapes: circles, compounds that place other shapes at offsets,
 * and convex hulls. `sweep` hands a placed shape to a `CollisionQuery`, and `accept` hands it to a
 * visitor. A compound forwards both calls to its children, adding each child's offset to the
 * placement. A hull is built by `reset`, then `addVertex` calls, then `finalize`. Only `finalize`
 * fills the normals and projections that `sweep` and `separate` read. The contact tests return a
 * push vector: circles work from the nearest outline point, and hulls run a separating-axis test
 * over their own edge normals.
 */
#include "src/world/world_collision_shapes.h"

#include <cmath>
#include <limits>

#include "PlinthPrint.h"

namespace world
{

namespace
{

// The empty box starts at opposite infinities, so the first vertex sets all four bounds.
constexpr float kInfinity = std::numeric_limits<float>::infinity();
// Used by `sideTime`: a cross product below this counts the motion as parallel to the side, or too
// short to cross it.
constexpr float kEpsilon = 0.00001f;

float dot(Vector2 a, Vector2 b)
{
    return a.x * b.x + a.y * b.y;
}

// How far interval [lo, hi] must move along a hull normal, and which way, to
// leave the hull's projection; false when they do not overlap.
bool intervalOverlap(const CollisionShapeConvexHull::Projection& hull, float lo, float hi,
                     float& depth, float& sign)
{
    // Strict tests: intervals that only touch at an end count as apart.
    if (hull.max <= lo || hull.min >= hi)
    {
        return false;
    }
    bool towardMin;
    // Example: hull [2, 10] and interval [0, 4]. Since `hull.min` ≥ `lo`, the interval goes toward
    // min by `hi - hull.min` = 2, ending at [-2, 2].
    if (hull.min >= lo)
    {
        towardMin = true;
    }
    else if (hull.max <= hi)
    {
        towardMin = false;
    }
    else
    {
        // The hull's interval reaches past both ends: out by the nearer end.
        towardMin = (lo + hi) / 2.0f - hull.mid < 0.0f;
    }
    depth = towardMin ? hi - hull.min : hull.max - lo;
    sign = towardMin ? -1.0f : 1.0f;
    return true;
}

// The point of the edge from a to b nearest to the origin.
Vector2 nearestPointToOrigin(Vector2 a, Vector2 b)
{
    // `t` is where the origin projects onto the edge's line, clamped to the ends. Example: a(-2,
    // 1), b(2, 1) give along (4, 0) and t = 8/16 = 0.5, so the point is (0, 1).
    const Vector2 along{b.x - a.x, b.y - a.y};
    const float lengthSquared = dot(along, along);
    if (lengthSquared == 0.0f)
    {
        return a;  // an edge of a rectangle without width or height
    }
    const float t = dot({-a.x, -a.y}, along) / lengthSquared;
    if (t <= 0.0f)
    {
        return a;
    }
    if (t >= 1.0f)
    {
        return b;
    }
    return {a.x + t * along.x, a.y + t * along.y};
}

// Whether the origin lies on the edge from a to b, which runs along an axis:
// exactly, without the rounding of a projection.
bool axisEdgeHoldsOrigin(Vector2 a, Vector2 b)
{
    // Inclusive on both ends, so an edge's endpoints count as holding the origin.
    return std::fmin(a.x, b.x) <= 0.0f && 0.0f <= std::fmax(a.x, b.x) &&
           std::fmin(a.y, b.y) <= 0.0f && 0.0f <= std::fmax(a.y, b.y);
}

}  // namespace

// Circle -------------------------------------------------------------------

void CollisionShapeCircle::sweep(CollisionQuery& query, float x, float y) const
{
    query.sweepCircle(x, y, radius, type, elasticity, false);
}

void CollisionShapeCircle::accept(CollisionShapeVisitor& visitor, float x, float y) const
{
    visitor.visitCircle(*this, x, y);
}

// Example: radius 3, r 2 at (3, 0). Reach 5 minus distance 3 gives depth 2, so the vector is (2,
// 0). Centres exactly `reach` apart fail the strict test and give no contact.
CollisionContact CollisionShapeCircle::findCircleContact(float dx, float dy, float r) const
{
    const float reach = radius + r;
    const float distanceSquared = dx * dx + dy * dy;
    if (distanceSquared == 0.0f)
    {
        return {true, {reach, 0.0f}};
    }
    if (distanceSquared < reach * reach)
    {
        const float distance = std::sqrt(distanceSquared);
        const float depth = reach - distance;
        return {true, {dx / distance * depth, dy / distance * depth}};
    }
    return {false, {0.0f, 0.0f}};
}

// The circle's centre is the origin. The edge ends run counter-clockwise on screen, each paired
// with its entry in `outwardNormal`.
CollisionContact CollisionShapeCircle::findRectangleContact(float x, float y, float width,
                                                            float height) const
{
    enum Edge
    {
        kTop,
        kLeft,
        kBottom,
        kRight,
        kEdgeCount
    };
    const float right = x + width;
    const float bottom = y + height;
    const Vector2 ends[kEdgeCount][2] = {
        {{right, y}, {x, y}},
        {{x, y}, {x, bottom}},
        {{x, bottom}, {right, bottom}},
        {{right, bottom}, {right, y}},
    };
    const Vector2 nearest[kEdgeCount] = {
        nearestPointToOrigin(ends[kTop][0], ends[kTop][1]),
        nearestPointToOrigin(ends[kLeft][0], ends[kLeft][1]),
        nearestPointToOrigin(ends[kBottom][0], ends[kBottom][1]),
        nearestPointToOrigin(ends[kRight][0], ends[kRight][1]),
    };
    const Vector2 outwardNormal[kEdgeCount] = {
        {0.0f, -1.0f}, {-1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 0.0f}};

    // Ties keep the earlier edge in the order top, left, bottom, right, because only a strictly
    // smaller distance replaces `best`.
    int best = kTop;
    float bestSquared = dot(nearest[kTop], nearest[kTop]);
    for (int edge = kLeft; edge < kEdgeCount; ++edge)
    {
        const float distanceSquared = dot(nearest[edge], nearest[edge]);
        if (distanceSquared < bestSquared)
        {
            best = edge;
            bestSquared = distanceSquared;
        }
    }
    const Vector2 b = nearest[best];

    // Each edge lies along an axis, so its nearest point keeps the edge's exact x or y. The test
    // is strict: a centre on the outline is not inside.
    const bool inside = nearest[kTop].y < 0.0f && nearest[kBottom].y > 0.0f &&
                        nearest[kLeft].x < 0.0f && nearest[kRight].x > 0.0f;
    if (inside)
    {
        const float length = std::sqrt(bestSquared);
        // Example: the nearest edge is left at x = -1, so b = (-1, 0) and radius 2 give (-1 - 2,
        // 0) = (-3, 0).
        return {true, {b.x + b.x / length * radius, b.y + b.y / length * radius}};
    }
    // Covers a centre outside or on the outline. A distance equal to the radius is no contact.
    if (bestSquared < radius * radius)
    {
        // The centre lies on the outline: b has no direction there, or only the
        // one that rounding along the edge gives it; the first edge through the
        // centre has one. So has b's edge when b is too short to square.
        int outlineEdge = kEdgeCount;
        // At a corner two edges hold the origin, and the earlier one wins. The top-left corner
        // gives top's normal (0, -1), and the bottom-right gives bottom's (0, 1).
        for (int edge = kTop; edge < kEdgeCount && outlineEdge == kEdgeCount; ++edge)
        {
            if (axisEdgeHoldsOrigin(ends[edge][0], ends[edge][1]))
            {
                outlineEdge = edge;
            }
        }
        if (outlineEdge == kEdgeCount && bestSquared == 0.0f)
        {
            outlineEdge = best;
        }
        if (outlineEdge != kEdgeCount)
        {
            const Vector2 n = outwardNormal[outlineEdge];
            return {true, {n.x * radius, n.y * radius}};
        }
        // Example: radius 2 and b = (0, 1.5) give depth 0.5 and the vector (0, 0.5).
        const float length = std::sqrt(bestSquared);
        const float depth = radius - length;
        return {true, {b.x / length * depth, b.y / length * depth}};
    }
    return {false, {0.0f, 0.0f}};
}

// Compound -----------------------------------------------------------------

void CollisionShapeCompound::sweep(CollisionQuery& query, float x, float y) const
{
    // Sweeps skip disabled and trigger children, while `accept` below hands over every child.
    // Nested compounds add their offsets along the way.
    for (int32_t i = 0; i < m_childCount; ++i)
    {
        const Child& entry = m_children[static_cast<size_t>(i)];
        if (entry.shape->enabled() && !entry.shape->isTrigger())
        {
            entry.shape->sweep(query, x + entry.dx, y + entry.dy);
        }
    }
}

void CollisionShapeCompound::accept(CollisionShapeVisitor& visitor, float x, float y) const
{
    for (int32_t i = 0; i < m_childCount; ++i)
    {
        const Child& entry = m_children[static_cast<size_t>(i)];
        entry.shape->accept(visitor, x + entry.dx, y + entry.dy);
    }
}

bool CollisionShapeCompound::contains(const CollisionShapeBase* shape) const
{
    if (shape == this)
    {
        return true;
    }
    for (int32_t i = 0; i < m_childCount; ++i)
    {
        // Only compound children can hold further shapes, so the search descends into them alone.
        // `addChild`'s refusal of cycles makes this recursion end.
        const auto* compound =
            dynamic_cast<const CollisionShapeCompound*>(m_children[static_cast<size_t>(i)].shape);
        if (compound != nullptr && compound->contains(shape))
        {
            return true;
        }
    }
    return false;
}

int32_t CollisionShapeCompound::addChild(const CollisionShapeBase* shape, float dx, float dy)
{
    // A full compound refuses without a warning, unlike the other refusals.
    if (m_childCount >= kMaxChildren)
    {
        return -1;
    }
    if (shape == nullptr)
    {
        Plinth::Print(Plinth::PRINT_WARNING, "CollisionShapeCompound::addChild: no child shape.\n");
        return -1;
    }
    // Every child edge passes this test, so the children never form a cycle
    // and sweeps and visits always end.
    const auto* compound = dynamic_cast<const CollisionShapeCompound*>(shape);
    if (compound != nullptr && compound->contains(this))
    {
        Plinth::Print(Plinth::PRINT_WARNING,
                      "CollisionShapeCompound::addChild: the child is this compound or holds "
                      "it.\n");
        return -1;
    }
    const int32_t index = m_childCount;
    // The pointer is dereferenced on every sweep and visit, so the shape must stay alive for as
    // long as the compound is used.
    m_children[static_cast<size_t>(index)] = {shape, dx, dy};
    ++m_childCount;
    return index;
}

bool CollisionShapeCompound::setChildOffset(int32_t index, float dx, float dy)
{
    if (index < 0 || index >= m_childCount)
    {
        Plinth::Print(Plinth::PRINT_WARNING,
                      "CollisionShapeCompound::setChildOffset: no child %d (%d children).\n", index,
                      m_childCount);
        return false;
    }
    Child& entry = m_children[static_cast<size_t>(index)];
    entry.dx = dx;
    entry.dy = dy;
    return true;
}

// Convex hull --------------------------------------------------------------

void CollisionShapeConvexHull::reset(int32_t collisionType, float hullElasticity)
{
    minX = kInfinity;
    minY = kInfinity;
    maxX = -kInfinity;
    maxY = -kInfinity;
    // With the infinite bounds, width and height come out -infinity, so `boxContains` is false for
    // any point.
    width = maxX - minX;
    height = maxY - minY;
    type = collisionType;
    elasticity = hullElasticity;
    m_vertexCount = 0;
    // The normals and projections keep old values, but a count of zero means `sweep` offers
    // nothing and `separate` finds no contact.
    m_droppedVertices = 0;
}

bool CollisionShapeConvexHull::addVertex(float x, float y)
{
    if (m_vertexCount >= kMaxVertices)
    {
        // A dropped vertex leaves the box unchanged and is only counted for `finalize`'s warning.
        ++m_droppedVertices;
        return false;
    }
    m_vertices[static_cast<size_t>(m_vertexCount++)] = {x, y};
    if (x < minX)
    {
        minX = x;
    }
    if (y < minY)
    {
        minY = y;
    }
    if (x > maxX)
    {
        maxX = x;
    }
    if (y > maxY)
    {
        maxY = y;
    }
    width = maxX - minX;
    height = maxY - minY;
    return true;
}

bool CollisionShapeConvexHull::finalize()
{
    // The counter is cleared after the warning, so a second `finalize` does not repeat it.
    if (m_droppedVertices > 0)
    {
        Plinth::Print(Plinth::PRINT_WARNING,
                      "CollisionShapeConvexHull::finalize: a hull keeps %d vertices; %u more were "
                      "dropped.\n",
                      kMaxVertices, m_droppedVertices);
        m_droppedVertices = 0;
    }

    // A vertex equal to the one after it starts an edge without a normal;
    // dropping it skips that edge and keeps the others in their order.
    const std::array<Vector2, kMaxVertices> given = m_vertices;
    const int32_t givenCount = m_vertexCount;
    int32_t kept = 0;
    for (int32_t i = 0; i < givenCount; ++i)
    {
        const Vector2 v = given[static_cast<size_t>(i)];
        const Vector2 after = given[static_cast<size_t>(i + 1 == givenCount ? 0 : i + 1)];
        if (v.x != after.x || v.y != after.y)
        {
            m_vertices[static_cast<size_t>(kept++)] = v;
        }
    }
    m_vertexCount = kept;

    // Counting stops at three, which is all the test needs. It compares against every earlier
    // vertex, not only neighbours.
    int32_t distinct = 0;
    for (int32_t i = 0; i < m_vertexCount && distinct < 3; ++i)
    {
        const Vector2 v = m_vertices[static_cast<size_t>(i)];
        bool seen = false;
        for (int32_t j = 0; j < i && !seen; ++j)
        {
            seen = m_vertices[static_cast<size_t>(j)].x == v.x &&
                   m_vertices[static_cast<size_t>(j)].y == v.y;
        }
        distinct += seen ? 0 : 1;
    }
    if (distinct < 3)
    {
        Plinth::Print(Plinth::PRINT_WARNING,
                      "CollisionShapeConvexHull::finalize: a hull needs 3 distinct vertices, %d "
                      "given; it stays empty.\n",
                      distinct);
        // `reset` keeps the hull's type and elasticity but empties the box and vertices.
        reset(type, elasticity);
        return false;
    }

    for (int32_t i = 0; i < m_vertexCount; ++i)
    {
        const Vector2 a = m_vertices[static_cast<size_t>(i)];
        const Vector2 b = m_vertices[static_cast<size_t>(i + 1 == m_vertexCount ? 0 : i + 1)];
        // The normal is the edge turned by (-ey, ex) and normalized. Example: a(0, 0), b(4, 0)
        // give (0, 4), so n = (0, 1). The deduplication above leaves every edge nonzero here.
        const Vector2 n = normalizeVector2({-(b.y - a.y), b.x - a.x});
        m_normals[static_cast<size_t>(i)] = n;
        // Projects every vertex onto each normal: n² dot products, done once here so that contact
        // tests only read the stored intervals.
        float low = dot(n, m_vertices[0]);
        float high = low;
        for (int32_t j = 1; j < m_vertexCount; ++j)
        {
            const float along = dot(n, m_vertices[static_cast<size_t>(j)]);
            low = along < low ? along : low;
            high = along > high ? along : high;
        }
        m_projections[static_cast<size_t>(i)] = {low, high, (low + high) / 2.0f};
    }
    return true;
}

bool CollisionShapeConvexHull::boxContains(float px, float py, float margin) const
{
    // Left and top are closed and right and bottom open, matching the header.
    return minX - margin <= px && px < maxX + margin && minY - margin <= py && py < maxY + margin;
}

float CollisionShapeConvexHull::boxEntryTime(Vector2 p, Vector2 d, float margin) const
{
    const float wide = width + 2.0f * margin;
    const float tall = height + 2.0f * margin;
    // Where side Q + s·E meets the ray p + t·d; 1 when it does not.
    const auto sideTime = [&](Vector2 q0, Vector2 e)
    {
        // `c` is the cross product of motion and side. The sides chosen below face the motion,
        // making it positive. `s` locates the hit along the side and `t` along the motion, both
        // within [0, 1]. Example: p(-5, 0), d(10, 0), side (0, -1) + s·(0, 2) give c = 20, s =
        // 0.5, t = 0.5.
        const float c = d.x * e.y - d.y * e.x;
        if (c < kEpsilon)
        {
            return 1.0f;
        }
        const Vector2 q{q0.x - p.x, q0.y - p.y};
        const float s = (d.y * q.x - d.x * q.y) / c;
        const float t = (q.x * e.y - q.y * e.x) / c;
        if (s < 0.0f || s > 1.0f || t < 0.0f || t > 1.0f)
        {
            return 1.0f;
        }
        return t;
    };
    float entry = 1.0f;
    const auto earliest = [&entry](float t) { entry = t < entry ? t : entry; };
    // Only the sides facing the motion are tried: the left side for motion right, the right side
    // for motion left, the top for down and the bottom for up.
    if (d.x > 0.0f)
    {
        earliest(sideTime({minX - margin, minY - margin}, {0.0f, tall}));
    }
    if (d.x < 0.0f)
    {
        earliest(sideTime({maxX + margin, maxY + margin}, {0.0f, -tall}));
    }
    if (d.y > 0.0f)
    {
        earliest(sideTime({maxX + margin, minY - margin}, {-wide, 0.0f}));
    }
    if (d.y < 0.0f)
    {
        earliest(sideTime({minX - margin, maxY + margin}, {wide, 0.0f}));
    }
    return entry;
}

void CollisionShapeConvexHull::sweep(CollisionQuery& query, float x, float y) const
{
    // Brings the query into the hull's frame. The margin, the query's radius, widens the box
    // around the swept circle.
    const Vector2 start{query.x0 - x, query.y0 - y};
    const Vector2 motion{query.dx, query.dy};
    const float margin = query.radius;
    // Skips the hull only when both ends of the motion lie outside the widened box and the motion
    // never enters it.
    if (!boxContains(start.x, start.y, margin) &&
        !boxContains(start.x + motion.x, start.y + motion.y, margin) &&
        !(boxEntryTime(start, motion, margin) < 1.0f))
    {
        return;
    }

    const int32_t count = m_vertexCount;
    for (int32_t i = 0; i < count; ++i)
    {
        const Vector2 a = m_vertices[static_cast<size_t>(i)];
        const Vector2 b = m_vertices[static_cast<size_t>(i + 1 == count ? 0 : i + 1)];
        const Vector2 n = m_normals[static_cast<size_t>(i)];
        // Each edge is offered as a segment at its world position, with the normal `finalize`
        // stored.
        query.sweepSegment(x + a.x, y + a.y, b.x - a.x, b.y - a.y, n.x, n.y, type, elasticity);
    }
    // A corner only where the motion goes against one of its two edges;
    // vertex 0, between the closing edge and edge 0, comes last.
    for (int32_t step = 1; step <= count; ++step)
    {
        const int32_t i = step == count ? 0 : step;
        // Corner i sits between edge i - 1 and edge i. Corners go as zero-radius circles.
        const Vector2 ending = m_normals[static_cast<size_t>(i == 0 ? count - 1 : i - 1)];
        const Vector2 starting = m_normals[static_cast<size_t>(i)];
        if (dot(ending, motion) <= 0.0f || dot(starting, motion) <= 0.0f)
        {
            const Vector2 corner = m_vertices[static_cast<size_t>(i)];
            query.sweepCircle(x + corner.x, y + corner.y, 0.0f, type, elasticity, true);
        }
    }
}

void CollisionShapeConvexHull::accept(CollisionShapeVisitor& visitor, float x, float y) const
{
    visitor.visitConvexHull(*this, x, y);
}

template <typename IntervalOf>
CollisionContact CollisionShapeConvexHull::separate(IntervalOf interval) const
{
    // An empty hull, after `reset` or a failed `finalize`, touches nothing.
    if (m_vertexCount == 0)
    {
        return {false, {0.0f, 0.0f}};
    }
    // Keeps the least depth over all normals, with ties going to the earlier normal. Any normal
    // without overlap ends the search with no contact.
    float bestDepth = kInfinity;
    Vector2 bestDirection{0.0f, 0.0f};
    for (int32_t i = 0; i < m_vertexCount; ++i)
    {
        const Vector2 n = m_normals[static_cast<size_t>(i)];
        float lo;
        float hi;
        interval(n, lo, hi);
        float depth;
        float sign;
        if (!intervalOverlap(m_projections[static_cast<size_t>(i)], lo, hi, depth, sign))
        {
            return {false, {0.0f, 0.0f}};
        }
        if (depth < bestDepth)
        {
            bestDepth = depth;
            bestDirection = {sign * n.x, sign * n.y};
        }
    }
    return {true, {bestDirection.x * bestDepth, bestDirection.y * bestDepth}};
}

CollisionContact CollisionShapeConvexHull::findCircleContact(float px, float py, float r) const
{
    // A quick reject: no overlap of the circle with the box widened by `r`, right and bottom open.
    if (!boxContains(px, py, r))
    {
        return {false, {0.0f, 0.0f}};
    }
    return separate(
        [&](Vector2 n, float& lo, float& hi)
        {
            // `n` is unit length, so the circle covers its centre's projection ± `r`.
            const float centre = dot(n, {px, py});
            lo = centre - r;
            hi = centre + r;
        });
}

CollisionContact CollisionShapeConvexHull::findRectangleContact(float x, float y, float rectWidth,
                                                                float rectHeight) const
{
    const float halfWidth = rectWidth / 2.0f;
    const float halfHeight = rectHeight / 2.0f;
    const float hullHalfWidth = width / 2.0f;
    const float hullHalfHeight = height / 2.0f;
    // Compares the centres' distance with the sum of the half sizes on each axis. It is strict, so
    // boxes that only touch give no contact.
    const bool boxesOverlap =
        std::fabs((x + halfWidth) - (minX + hullHalfWidth)) < halfWidth + hullHalfWidth &&
        std::fabs((y + halfHeight) - (minY + hullHalfHeight)) < halfHeight + hullHalfHeight;
    if (!boxesOverlap)
    {
        return {false, {0.0f, 0.0f}};
    }
    const Vector2 corners[4] = {
        {x, y}, {x + rectWidth, y}, {x, y + rectHeight}, {x + rectWidth, y + rectHeight}};
    return separate(
        [&](Vector2 n, float& lo, float& hi)
        {
            // The rectangle's interval runs from the least to the greatest projection of its four
            // corners.
            lo = dot(n, corners[0]);
            hi = lo;
            for (int k = 1; k < 4; ++k)
            {
                const float along = dot(n, corners[k]);
                lo = along < lo ? along : lo;
                hi = along > hi ? along : hi;
            }
        });
}

}  // namespace world
