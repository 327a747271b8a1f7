// The physical step of the players' vehicles: move sweeps a vehicle (a circle)
// through the collision world with bounces, keeps it inside the shared screen
// area and tells the vehicle's script about each bounce; dispatchContacts lists
// the placed shapes it overlaps. Both work through the vehicle object's members
// and `_root.atvsBounds` only. Stands on the collision system, the world's
// screen bounds and the native class pattern. Main thread only, inside the
// game movie's advance.
#pragma once

#include "src/flash/flash_collision.h"
#include "src/flash/flash_native_class.h"
#include "src/world/world_collision_query.h"
#include "src/world/world_collision_shapes.h"

namespace flash
{
namespace extensions
{

// Bounces one move call reports at most. A vehicle wedged between two surfaces
// is pushed out at time 0 again and again without using up its motion; the cap
// ends such a call while its speed would last.
constexpr int kMaxBouncesPerMove = 16;

// Visits the placed shapes for one vehicle and lists those it overlaps in the
// vehicle's "contacts".
class VehicleCollisionShapeVisitor final : public world::CollisionShapeVisitor
{
public:
    VehicleCollisionShapeVisitor(Movie& movie, const FlashValue& vehicle, float x, float y,
                                 float radius)
        : m_movie(movie), m_vehicle(vehicle), m_x(x), m_y(y), m_radius(radius)
    {
    }
    void visitConvexHull(const world::CollisionShapeConvexHull& hull, float x, float y) override;
    void visitCircle(const world::CollisionShapeCircle& circle, float x, float y) override;

private:
    void add(const world::CollisionContact& contact, int32_t type, float elasticity,
             bool isTrigger);

    Movie& m_movie;
    FlashValue m_vehicle;
    float m_x;
    float m_y;
    float m_radius;
};

// Sets move and dispatchContacts on `_root.vehicle.prototype`; nothing when the
// movie defines no such prototype.
void linkVehicle(Movie& movie);

}  // namespace extensions
}  // namespace flash
