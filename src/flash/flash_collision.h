// The collision world as the game movie's script sees it: native methods on the
// prototypes of the movie's three shape classes, which keep their shapes in
// native data on each instance; the object `_root.CollisionSystem` whose
// functions place shapes as objects, move and remove them and test for ground;
// and the contact objects the queries answer with. Stands on the native class
// pattern and the collision system. Main thread only, inside the movie's
// advance.
#pragma once

#include <Scaleform/Kernel.h>

#include "src/flash/flash_native_class.h"
#include "src/world/world_collision_shapes.h"

namespace flash
{
namespace extensions
{

// Native data of a shape object: the shape lives inside the data.
class CollisionShapeData : public ASUserData
{
public:
    // The object is gone; the shape lives on while a placement or a compound
    // still holds the data.
    void OnDestroy(Movie*, void*) override { Release(); }

    world::CollisionShapeBase* shape = nullptr;

protected:
    CollisionShapeData() = default;
};

class CircleCollisionShapeData final : public CollisionShapeData
{
public:
    CircleCollisionShapeData(float radius, int32_t collisionType, float elasticity)
        : circle(radius, collisionType, elasticity)
    {
        shape = &circle;
    }
    world::CollisionShapeCircle circle;
};

class CompoundCollisionShapeData final : public CollisionShapeData
{
public:
    CompoundCollisionShapeData() { shape = &compound; }
    world::CollisionShapeCompound compound;
    // The children's data, held for as long as the compound refers to their
    // shapes, whatever the movie does with `m_children`.
    Scaleform::Ptr<CollisionShapeData> children[world::CollisionShapeCompound::kMaxChildren];
};

class ConvexHullCollisionShapeData final : public CollisionShapeData
{
public:
    ConvexHullCollisionShapeData() { shape = &hull; }
    world::CollisionShapeConvexHull hull;
};

// Collects one contact object per enabled leaf that overlaps the rectangle
// (given in the frame of the shape the visitor is sent to).
class FindRectangleContactsVisitor final : public world::CollisionShapeVisitor
{
public:
    FindRectangleContactsVisitor(Movie& movie, const FlashValue& array, float x, float y,
                                 float width, float height)
        : m_movie(movie), m_array(array), m_x(x), m_y(y), m_width(width), m_height(height)
    {
    }
    void visitConvexHull(const world::CollisionShapeConvexHull& hull, float x, float y) override;
    void visitCircle(const world::CollisionShapeCircle& circle, float x, float y) override;

private:
    Movie& m_movie;
    FlashValue m_array;
    float m_x;
    float m_y;
    float m_width;
    float m_height;
};

// A new plain object {x, y, collisionType, elasticity, isTrigger}.
FlashValue createContact(Movie& movie, world::Vector2 vector, int32_t collisionType,
                         float elasticity, bool isTrigger);

// Sets `_root.CollisionSystem` with its four functions and links the three
// shape classes the movie defines (circle, compound, convex hull).
void linkCollisionExtensions(Movie& movie);

// Placed objects hold their shapes' data until they are erased. Releases every
// such hold; the game runs it when the collision system starts a new game and
// before the kit stops. Placements still in the collision system are erased
// with them, so nothing refers to a shape that is gone.
void releaseCollisionPlacements();

// value = new Date(seconds x 1000).
void createDate(Movie& movie, FlashValue* value, int64_t seconds);

}  // namespace extensions
}  // namespace flash
