#include "src/world/world_collision_system.h"

#include <iterator>

#include "PlinthPrint.h"
#include "PlinthThreadRules.h"
#include "src/world/world_tile_map.h"

namespace world
{

namespace
{

// The fixed world shapes. The first segments and circles outline a capsule:
// its upper and lower faces and its round ends. The ground planes lie on the
// top edges of rows 301, 448, 648 and 898: the surface row and the floor rows
// between the ground levels.
struct FixedSegment
{
    float x;
    float y;
    float dx;
    float dy;
    float elasticity;
};
struct FixedCircle
{
    float x;
    float y;
    float radius;
};

// clang-format off
constexpr FixedSegment kFixedSegments[] = {
    {2520.0f, 29570.0f, -280.0f, 0.0f, 0.2f},  // 0: upper face, normal (0, -1)
    {2240.0f, 29830.0f,  280.0f, 0.0f, 0.9f},  // 1: lower face, normal (0, 1)
};
constexpr FixedCircle kFixedCircles[] = {
    {2240.0f, 29700.0f, 130.0f},  // 0: left end
    {2520.0f, 29700.0f, 130.0f},  // 1: right end
    {2687.0f, 76525.0f, 118.0f},  // 2
};
constexpr float kFixedGroundPlanes[] = {
    30100.0f,  // 0: the surface row
    44800.0f,  // 1
    64800.0f,  // 2
    89800.0f,  // 3
};
// clang-format on
static_assert(std::size(kFixedSegments) == 2 && std::size(kFixedCircles) == 3 &&
              std::size(kFixedGroundPlanes) == 4);

constexpr float kFixedCircleElasticity = 0.9f;
constexpr float kFixedGroundPlaneElasticity = 0.2f;

bool refuse(const char* operation, const char* what, int32_t handle)
{
    Plinth::Print(Plinth::PRINT_ERROR, "CollisionSystem::%s: handle %d is not a live %s.\n",
                  operation, handle, what);
    return false;
}

}  // namespace

CollisionSystem& CollisionSystem::instance()
{
    static constinit CollisionSystem system;
    return system;
}

void CollisionSystem::initialize()
{
    PLINTH_ASSERT_MAIN_THREAD();
    m_circles.clear();
    m_groundPlanes.clear();
    m_objects.clear();
    m_segments.clear();
    boxCircles();
    boxSegments();
    boxGroundPlanes();
    for (const FixedSegment& segment : kFixedSegments)
    {
        addSegment(segment.x, segment.y, segment.dx, segment.dy, kCollisionTypeFixedShape,
                   segment.elasticity);
    }
    for (const FixedCircle& circle : kFixedCircles)
    {
        addCircle(circle.x, circle.y, circle.radius, kCollisionTypeFixedShape,
                  kFixedCircleElasticity);
    }
    for (const float y : kFixedGroundPlanes)
    {
        addGroundPlane(y, kCollisionTypeGroundPlane, kFixedGroundPlaneElasticity);
    }
}

int32_t CollisionSystem::addCircle(float x, float y, float radius, int32_t type, float elasticity)
{
    PLINTH_ASSERT_MAIN_THREAD();
    const int32_t handle = m_circles.add({type, elasticity, x, y, radius, -1});
    boxCircles();
    return handle;
}

int32_t CollisionSystem::addGroundPlane(float y, int32_t type, float elasticity)
{
    PLINTH_ASSERT_MAIN_THREAD();
    const int32_t handle = m_groundPlanes.add({type, elasticity, y, -1});
    boxGroundPlanes();
    return handle;
}

int32_t CollisionSystem::addSegment(float x, float y, float dx, float dy, int32_t type,
                                    float elasticity)
{
    PLINTH_ASSERT_MAIN_THREAD();
    const Vector2 normal = normalizeVector2({-dy, dx});
    const int32_t handle = m_segments.add({type, elasticity, x, y, dx, dy, normal.x, normal.y, -1});
    boxSegments();
    return handle;
}

int32_t CollisionSystem::addObject(const CollisionShapeBase* shape, float x, float y)
{
    PLINTH_ASSERT_MAIN_THREAD();
    return m_objects.add({-1, shape, x, y});
}

bool CollisionSystem::eraseCircle(int32_t handle)
{
    PLINTH_ASSERT_MAIN_THREAD();
    if (!m_circles.erase(handle))
    {
        return refuse("eraseCircle", "circle", handle);
    }
    boxCircles();
    return true;
}

bool CollisionSystem::eraseGroundPlane(int32_t handle)
{
    PLINTH_ASSERT_MAIN_THREAD();
    if (!m_groundPlanes.erase(handle))
    {
        return refuse("eraseGroundPlane", "ground plane", handle);
    }
    boxGroundPlanes();
    return true;
}

bool CollisionSystem::eraseSegment(int32_t handle)
{
    PLINTH_ASSERT_MAIN_THREAD();
    if (!m_segments.erase(handle))
    {
        return refuse("eraseSegment", "segment", handle);
    }
    boxSegments();
    return true;
}

bool CollisionSystem::eraseObject(int32_t handle)
{
    PLINTH_ASSERT_MAIN_THREAD();
    return m_objects.erase(handle) || refuse("eraseObject", "object", handle);
}

bool CollisionSystem::setObjectPosition(int32_t handle, float x, float y)
{
    PLINTH_ASSERT_MAIN_THREAD();
    CollisionObject* object = m_objects.find(handle);
    if (object == nullptr)
    {
        return refuse("setObjectPosition", "object", handle);
    }
    object->x = x;
    object->y = y;
    return true;
}

void CollisionSystem::sweep(CollisionQuery& query, bool fallThroughGroundPlanes) const
{
    PLINTH_ASSERT_MAIN_THREAD();
    // On equal keys the first offer stays: objects win over tiles, tiles over
    // circles, circles over segments, segments over ground planes.
    for (const CollisionObject& object : m_objects)
    {
        if (object.shape != nullptr && object.shape->enabled() && !object.shape->isTrigger())
        {
            object.shape->sweep(query, object.x, object.y);
        }
    }
    if (m_tileMap != nullptr)
    {
        query.sweepTileMap(*m_tileMap);
    }
    // A pool out of the sweep's reach is passed over: its members' own tests
    // would each find nothing.
    if (!m_circleBox.outOfReach(query))
    {
        for (const CollisionCircle& circle : m_circles)
        {
            query.sweepCircle(circle.x, circle.y, circle.radius, circle.type, circle.elasticity,
                              true);
        }
    }
    if (!m_segmentBox.outOfReach(query))
    {
        for (const CollisionSegment& segment : m_segments)
        {
            query.sweepSegment(segment.x, segment.y, segment.dx, segment.dy, segment.nx, segment.ny,
                               segment.type, segment.elasticity);
        }
    }
    // A plane is struck only by a motion down whose centre reaches the plane
    // less the radius; the subtraction keeps the planes' order.
    const bool planesInReach =
        !m_groundPlanesBoxed ||
        ((query.dy > 0.0f) & !(m_highestGroundPlane - query.radius < query.y0) &
         !(m_lowestGroundPlane - query.radius > query.y1));
    if (!fallThroughGroundPlanes && planesInReach)
    {
        for (const CollisionGroundPlane& plane : m_groundPlanes)
        {
            query.sweepGroundPlane(plane.y, plane.type, plane.elasticity);
        }
    }
}

void CollisionSystem::boxCircles()
{
    m_circleBox.clear();
    for (const CollisionCircle& circle : m_circles)
    {
        m_circleBox.add(circle.x, circle.y, circle.radius, true);
    }
}

void CollisionSystem::boxSegments()
{
    // As the segment's own test boxes it; only along an axis does that test
    // skip a segment before working out where it is crossed.
    m_segmentBox.clear();
    for (const CollisionSegment& segment : m_segments)
    {
        m_segmentBox.add(segment.x + 0.5f * segment.dx, segment.y + 0.5f * segment.dy,
                         0.5f * (std::fabs(segment.dx) + std::fabs(segment.dy)),
                         segment.dx == 0.0f || segment.dy == 0.0f);
    }
}

void CollisionSystem::boxGroundPlanes()
{
    m_groundPlanesBoxed = true;
    bool first = true;
    for (const CollisionGroundPlane& plane : m_groundPlanes)
    {
        m_groundPlanesBoxed = m_groundPlanesBoxed && std::isfinite(plane.y);
        m_lowestGroundPlane = first ? plane.y : std::min(m_lowestGroundPlane, plane.y);
        m_highestGroundPlane = first ? plane.y : std::max(m_highestGroundPlane, plane.y);
        first = false;
    }
    if (first)
    {
        // No plane: none is in reach of any sweep.
        m_lowestGroundPlane = INFINITY;
        m_highestGroundPlane = -INFINITY;
    }
}

void CollisionSystem::visitObjects(CollisionShapeVisitor& visitor) const
{
    PLINTH_ASSERT_MAIN_THREAD();
    for (const CollisionObject& object : m_objects)
    {
        if (object.shape != nullptr)
        {
            object.shape->accept(visitor, object.x, object.y);
        }
    }
}

}  // namespace world
