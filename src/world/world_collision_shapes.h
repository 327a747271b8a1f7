// The shapes of the objects placed in the collision system: circles, convex
// hulls and compounds of other shapes. A shape has no position of its own; it
// is placed at its object's position (plus a child's offset in a compound)
// whenever it is swept or visited. Stands on the collision query.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "src/world/world_collision_query.h"

namespace world
{

class CollisionShapeCircle;
class CollisionShapeConvexHull;

// Receives the leaf shapes of a shape, each at its placement.
class CollisionShapeVisitor
{
public:
    virtual ~CollisionShapeVisitor() = default;
    virtual void visitConvexHull(const CollisionShapeConvexHull& hull, float x, float y) = 0;
    virtual void visitCircle(const CollisionShapeCircle& circle, float x, float y) = 0;
};

class CollisionShapeBase
{
public:
    virtual ~CollisionShapeBase() = default;
    // Offers the shape, placed at (x, y), to the query.
    virtual void sweep(CollisionQuery& query, float x, float y) const = 0;
    // Hands the visitor this shape, or each child whatever its flags.
    virtual void accept(CollisionShapeVisitor& visitor, float x, float y) const = 0;

    bool enabled() const { return m_enabled; }
    void setEnabled(bool value) { m_enabled = value; }
    bool isTrigger() const { return m_isTrigger; }
    void setIsTrigger(bool value) { m_isTrigger = value; }

protected:
    CollisionShapeBase() = default;
    CollisionShapeBase(const CollisionShapeBase&) = default;
    CollisionShapeBase& operator=(const CollisionShapeBase&) = default;

private:
    bool m_enabled = true;
    bool m_isTrigger = false;
};

// A contact test's answer: whether the shapes overlap and, if so, the vector
// that the test gives for it.
struct CollisionContact
{
    bool found;
    Vector2 vector;
};

class CollisionShapeCircle final : public CollisionShapeBase
{
public:
    CollisionShapeCircle(float circleRadius, int32_t collisionType, float circleElasticity)
        : type(collisionType), elasticity(circleElasticity), radius(circleRadius)
    {
    }

    void sweep(CollisionQuery& query, float x, float y) const override;
    void accept(CollisionShapeVisitor& visitor, float x, float y) const override;

    // Another circle of radius r centred at (dx, dy) from this one's centre: the
    // vector moves it out. Coincident centres give (radius sum, 0).
    CollisionContact findCircleContact(float dx, float dy, float r) const;
    // A rectangle in this circle's frame. A centre inside it gives the way to the
    // nearest point of its outline lengthened by the radius; a centre outside
    // gives the overlap, radius minus distance, toward the rectangle; a centre
    // on the outline gives the outward normal of that edge times the radius.
    CollisionContact findRectangleContact(float x, float y, float width, float height) const;

    int32_t type;
    float elasticity;
    float radius;
};

class CollisionShapeCompound final : public CollisionShapeBase
{
public:
    static constexpr int32_t kMaxChildren = 10;

    struct Child
    {
        const CollisionShapeBase* shape;  // not owned
        float dx;
        float dy;
    };

    void sweep(CollisionQuery& query, float x, float y) const override;
    void accept(CollisionShapeVisitor& visitor, float x, float y) const override;

    // The child's index, or -1 when 10 children are there already, for no
    // shape, or (with a warning) when the child is this compound or holds it
    // somewhere below, which would make the shape endless.
    int32_t addChild(const CollisionShapeBase* shape, float dx, float dy);
    // False, with a warning and no change, for an index that names no child.
    bool setChildOffset(int32_t index, float dx, float dy);
    void clear() { m_childCount = 0; }

    int32_t childCount() const { return m_childCount; }
    // index below childCount().
    const Child& child(int32_t index) const { return m_children[static_cast<std::size_t>(index)]; }

    // Whether shape is this compound or a compound anywhere among its children.
    bool contains(const CollisionShapeBase* shape) const;

private:
    std::array<Child, kMaxChildren> m_children{};
    int32_t m_childCount = 0;
};

class CollisionShapeConvexHull final : public CollisionShapeBase
{
public:
    static constexpr int32_t kMaxVertices = 64;

    // The interval that all vertices cover along one edge normal.
    struct Projection
    {
        float min;
        float max;
        float mid;
    };

    CollisionShapeConvexHull() { reset(0, 0.0f); }

    void sweep(CollisionQuery& query, float x, float y) const override;
    void accept(CollisionShapeVisitor& visitor, float x, float y) const override;

    // An empty box and no vertices.
    void reset(int32_t collisionType, float hullElasticity);
    // Appends a vertex and widens the box. Beyond 64 vertices the vertex is
    // dropped, false is returned, and finalize warns.
    bool addVertex(float x, float y);
    // Drops each vertex equal to the one after it (the first counts as after
    // the last), so that every edge has a length, then computes the edge normals
    // and projections. Fewer than three distinct vertices leave no hull: a
    // warning, an empty box and no vertices, and the result is false.
    bool finalize();

    // A circle of radius r centred at (px, py) in the hull's frame; the vector
    // moves it out along the hull's edge normal of least depth.
    CollisionContact findCircleContact(float px, float py, float r) const;
    // A rectangle in the hull's frame, tested along the hull's edge normals.
    CollisionContact findRectangleContact(float x, float y, float width, float height) const;

    int32_t vertexCount() const { return m_vertexCount; }
    Vector2 vertex(int32_t index) const { return m_vertices[static_cast<std::size_t>(index)]; }
    Vector2 normal(int32_t index) const { return m_normals[static_cast<std::size_t>(index)]; }
    const Projection& projection(int32_t index) const
    {
        return m_projections[static_cast<std::size_t>(index)];
    }

    // The bounding box of the vertices.
    float minX;
    float minY;
    float maxX;
    float maxY;
    float width;
    float height;
    int32_t type;
    float elasticity;

private:
    // Whether (px, py) lies in the box widened by margin, right and bottom open.
    bool boxContains(float px, float py, float margin) const;
    // The first moment at which the point p moving by d enters the box widened
    // by margin on every side; 1 when it does not within the motion.
    float boxEntryTime(Vector2 p, Vector2 d, float margin) const;
    // The least deep separation of the hull's projections from the intervals
    // [lo, hi] that interval() gives for each normal.
    template <typename IntervalOf>
    CollisionContact separate(IntervalOf interval) const;

    std::array<Vector2, kMaxVertices> m_vertices{};
    // Normal i belongs to the edge from vertex i to vertex i + 1, the last to
    // the edge back to vertex 0; they point out of a hull whose vertices run
    // counter-clockwise on screen.
    std::array<Vector2, kMaxVertices> m_normals{};
    int32_t m_vertexCount = 0;
    std::array<Projection, kMaxVertices> m_projections{};
    uint32_t m_droppedVertices = 0;
};

}  // namespace world
