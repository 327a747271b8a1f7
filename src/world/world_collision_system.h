// The game's one collision world: the tile map, fixed circles, one-sided
// segments and ground planes, and up to 100 placed objects with their shapes.
// Everything lives in one static object of fixed pools; nothing is allocated
// while adding, erasing or sweeping. Main thread only, unlocked.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "src/world/world_collision_query.h"
#include "src/world/world_collision_shapes.h"

namespace world
{

class TileMap;

// Collision types the system gives its own fixed shapes.
constexpr int32_t kCollisionTypeGroundPlane = 2;
constexpr int32_t kCollisionTypeFixedShape = 4;

struct CollisionCircle
{
    int32_t type;
    float elasticity;
    float x;  // centre
    float y;
    float radius;
    int32_t handle;
};

// An endless horizontal line, struck from above.
struct CollisionGroundPlane
{
    int32_t type;
    float elasticity;
    float y;
    int32_t handle;
};

struct CollisionObject
{
    int32_t handle;
    const CollisionShapeBase* shape;  // not owned
    float x;                          // where the shape's origin is placed
    float y;
};

// Struck only on the side its unit normal points to.
struct CollisionSegment
{
    int32_t type;
    float elasticity;
    float x;  // start
    float y;
    float dx;  // end minus start
    float dy;
    float nx;
    float ny;
    int32_t handle;
};

// N records kept packed in 0 to count - 1, reached through a table of N slots.
// A handle is a slot number; a live slot holds its record's index, a free one
// a value of count or more (N once it has been used). Each record carries its
// handle so that the record moved by an erase can correct its slot.
template <typename Record, uint32_t N>
class CollisionPool
{
public:
    static constexpr uint32_t kCapacity = N;

    constexpr CollisionPool() { clear(); }

    constexpr void clear()
    {
        m_count = 0;
        m_slots.fill(N);
    }

    // The lowest free slot, now holding a copy of record; -1 when all are taken.
    int32_t add(const Record& record)
    {
        for (uint32_t slot = 0; slot < N; ++slot)
        {
            if (m_slots[slot] >= m_count)
            {
                m_slots[slot] = m_count;
                m_records[m_count] = record;
                m_records[m_count].handle = static_cast<int32_t>(slot);
                ++m_count;
                return static_cast<int32_t>(slot);
            }
        }
        return -1;
    }

    // The last live record moves into the erased one's place. False, with no
    // change, for a handle outside 0 to N - 1 or one whose slot is free.
    bool erase(int32_t handle)
    {
        if (find(handle) == nullptr)
        {
            return false;
        }
        --m_count;
        const uint32_t index = m_slots[static_cast<uint32_t>(handle)];
        m_slots[static_cast<uint32_t>(handle)] = N;
        if (index != m_count)
        {
            m_records[index] = m_records[m_count];
            m_slots[static_cast<uint32_t>(m_records[index].handle)] = index;
        }
        return true;
    }

    // The record of a live handle; null for any other value.
    Record* find(int32_t handle)
    {
        if (handle < 0 || static_cast<uint32_t>(handle) >= N ||
            m_slots[static_cast<uint32_t>(handle)] >= m_count)
        {
            return nullptr;
        }
        return &m_records[m_slots[static_cast<uint32_t>(handle)]];
    }
    const Record* find(int32_t handle) const
    {
        return const_cast<CollisionPool*>(this)->find(handle);
    }

    uint32_t count() const { return m_count; }
    // The live records in pool order.
    const Record* begin() const { return m_records.data(); }
    const Record* end() const { return m_records.data() + m_count; }

private:
    std::array<Record, N> m_records{};
    uint32_t m_count = 0;
    std::array<uint32_t, N> m_slots{};
};

// A box around every member of a pool, so that a sweep can pass over a whole
// pool out of its reach at once. Each member adds the box its own test's
// reach check uses; one that is not finite, or whose test skips nothing,
// keeps the pool from ever being passed over.
class CollisionPoolBox
{
public:
    void clear()
    {
        m_empty = true;
        m_unboxed = 0;
    }
    // The box centre (x, y) with half-size extent along each axis.
    void add(float x, float y, float extent, bool skippable)
    {
        const bool finite = std::isfinite(x) && std::isfinite(y) && std::isfinite(extent);
        if (!finite || !skippable)
        {
            ++m_unboxed;
            return;
        }
        if (m_empty)
        {
            m_left = x - extent;
            m_right = x + extent;
            m_top = y - extent;
            m_bottom = y + extent;
            m_empty = false;
            return;
        }
        m_left = std::min(m_left, x - extent);
        m_right = std::max(m_right, x + extent);
        m_top = std::min(m_top, y - extent);
        m_bottom = std::max(m_bottom, y + extent);
    }
    // Whether the query's reach check would skip every member. The box is
    // widened by a pixel and a 1024th, more than rounding its sums can lose.
    bool outOfReach(const CollisionQuery& query) const
    {
        if (m_unboxed != 0)
        {
            return false;
        }
        if (m_empty)
        {
            return true;
        }
        const float halfWidth = 0.5f * (m_right - m_left);
        const float halfHeight = 0.5f * (m_bottom - m_top);
        const float extent = std::max(halfWidth, halfHeight) * (1.0f + 1.0f / 1024.0f) + 1.0f;
        return query.outOfReach(m_left + halfWidth, m_top + halfHeight, extent);
    }

private:
    float m_left = 0.0f;
    float m_right = 0.0f;
    float m_top = 0.0f;
    float m_bottom = 0.0f;
    bool m_empty = true;
    uint32_t m_unboxed = 0;
};

class CollisionSystem
{
public:
    static constexpr uint32_t kMaxCircles = 100;
    static constexpr uint32_t kMaxGroundPlanes = 100;
    static constexpr uint32_t kMaxObjects = 100;
    static constexpr uint32_t kMaxSegments = 400;

    static CollisionSystem& instance();

    // Empties the pools and adds the fixed world shapes; the tile map stays.
    void initialize();
    // Sweeps test against map from now on (not owned). Without a map a sweep
    // skips the tiles.
    void setTileMap(const TileMap* map) { m_tileMap = map; }
    const TileMap* tileMap() const { return m_tileMap; }

    // Each add returns the new handle, or -1 when its pool is full.
    int32_t addCircle(float x, float y, float radius, int32_t type, float elasticity);
    int32_t addGroundPlane(float y, int32_t type, float elasticity);
    // The segment's normal is (-dy, dx) over its length.
    int32_t addSegment(float x, float y, float dx, float dy, int32_t type, float elasticity);
    int32_t addObject(const CollisionShapeBase* shape, float x, float y);

    // Handles may come from the game movie: one outside the pool or not live is
    // refused with an error print, and nothing changes. The result says whether
    // the handle was live.
    bool eraseCircle(int32_t handle);
    bool eraseGroundPlane(int32_t handle);
    bool eraseSegment(int32_t handle);
    bool eraseObject(int32_t handle);
    bool setObjectPosition(int32_t handle, float x, float y);

    // The record of a live handle, null for any other value.
    const CollisionObject* findObject(int32_t handle) const { return m_objects.find(handle); }

    // Offers every candidate to the query, which keeps the earliest: placed
    // objects whose shapes are enabled and not triggers, then the tiles, the
    // circles, the segments and, unless told to fall through, the ground planes.
    void sweep(CollisionQuery& query, bool fallThroughGroundPlanes) const;
    // Hands the visitor the shape of every placed object, at its position.
    void visitObjects(CollisionShapeVisitor& visitor) const;

    const CollisionPool<CollisionCircle, kMaxCircles>& circles() const { return m_circles; }
    const CollisionPool<CollisionGroundPlane, kMaxGroundPlanes>& groundPlanes() const
    {
        return m_groundPlanes;
    }
    const CollisionPool<CollisionObject, kMaxObjects>& objects() const { return m_objects; }
    const CollisionPool<CollisionSegment, kMaxSegments>& segments() const { return m_segments; }

private:
    constexpr CollisionSystem() = default;
    CollisionSystem(const CollisionSystem&) = delete;
    CollisionSystem& operator=(const CollisionSystem&) = delete;

    // The pools' boxes, for passing over a pool at once, worked out again
    // after each erase.
    void boxCircles();
    void boxSegments();
    void boxGroundPlanes();

    CollisionPool<CollisionCircle, kMaxCircles> m_circles;
    CollisionPool<CollisionGroundPlane, kMaxGroundPlanes> m_groundPlanes;
    CollisionPool<CollisionObject, kMaxObjects> m_objects;
    CollisionPool<CollisionSegment, kMaxSegments> m_segments;
    CollisionPoolBox m_circleBox;
    CollisionPoolBox m_segmentBox;
    // The ground planes' rows, lowest and highest; a plane that is not finite
    // keeps the pool from being passed over.
    float m_lowestGroundPlane = 0.0f;
    float m_highestGroundPlane = 0.0f;
    bool m_groundPlanesBoxed = true;
    const TileMap* m_tileMap = nullptr;
};

}  // namespace world
