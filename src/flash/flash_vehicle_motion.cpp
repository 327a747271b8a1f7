/*
 * Implements the native move and dispatchContacts of the movie's vehicle prototype. Each checks
 * its inputs from the movie (numbers present, finite and within kCoordinateLimit) before touching
 * the collision system, then writes its results back into the vehicle's members and
 * _root.atvsBounds. move runs a loop of sweeps: each pass carries the vehicle's circle along what
 * remains of its velocity, stops at the first hit, clamps to the screen bounds and, on a bounce,
 * calls the script's didCollide before going on with the new velocity. g_moveNesting is shared
 * across calls, so a didCollide that moves vehicles again cannot recurse without bound.
 */
#include "src/flash/flash_vehicle_motion.h"

#include <cmath>
#include <cstdint>

#include "PlinthPrint.h"
#include "src/world/world_collision_system.h"
#include "src/world/world_vehicle_motion.h"

namespace flash
{
namespace extensions
{

namespace
{

// Positions and velocities beyond this many pixels are refused: the world is
// 150,200 pixels tall, and whole-pixel positions must fit a 32-bit integer.
constexpr double kCoordinateLimit = 16777216.0;

// Reads the named number members of object into floats; false, with a warning
// naming the first bad member, when one is missing, not a number or beyond the
// limit.
bool readMembers(const NativeCall& call, const FlashValue& object, const char* objectName,
                 const char* const* names, float* out, unsigned count, double limit)
{
    // Stops at the first bad member; the caller discards out when this returns false.
    for (unsigned i = 0; i < count; ++i)
    {
        double number = 0.0;
        if (!getNumberMember(object, names[i], &number))
        {
            call.report("member '%s' of %s is not a number.", names[i], objectName);
            return false;
        }
        // Written as !(|x| <= limit) so that NaN, which fails every comparison, is refused
        // together with infinities and values that are too large.
        if (!(std::fabs(number) <= limit))
        {
            call.report("member '%s' of %s is not a finite number within %.0f.", names[i],
                        objectName, limit);
            return false;
        }
        // Within the limit, narrowing to float stays finite.
        out[i] = static_cast<float>(number);
    }
    return true;
}

void setNumber(const FlashValue& object, const char* name, double number)
{
    object.SetMember(name, FlashValue(number));
}

// floor(v + 0.5) truncated to an integer, the sum taken exactly.
int32_t wholePixel(float v)
{
    // Example: 2.4f gives 2.9 and then 2; 2.5f gives 3.0 and then 3.
    return static_cast<int32_t>(static_cast<double>(v) + 0.5);
}

// Nested moves (a didCollide that moves a vehicle again) are allowed this deep.
constexpr int kMaxMoveNesting = 4;
// Shared by all vehicles and raised around move, so a didCollide that calls move again sees how
// deep it is.
int g_moveNesting = 0;

}  // namespace

}  // namespace extensions
}  // namespace flash

class FlashVehicleMoveExtension final : public flash::FunctionHandler
{
public:
    void Call(const Params& params) override
    {
        using namespace flash;
        using namespace flash::extensions;
        const NativeCall call(params, "FlashVehicleMoveExtension", "Call");
        // One argument is required because move passes pArgs[0] on to didCollide as its last
        // argument.
        if (!call.requireThis() || !call.requireArgs(1, "argument"))
        {
            return;
        }
        // With four levels allowed, the fifth nested call reports and leaves its vehicle
        // unchanged.
        if (g_moveNesting >= kMaxMoveNesting)
        {
            call.report("moves nested %d deep; this one is refused.", g_moveNesting);
            return;
        }
        const FlashValue& self = *params.pThis;
        FlashValue bounds;
        // The bounds object is shared; move reads it before sweeping and writes the constrained
        // edges back on each pass.
        params.pMovie->GetVariable(&bounds, "_root.atvsBounds");
        static constexpr const char* kBoundsNames[] = {"left", "top", "right", "bottom"};
        static constexpr const char* kVehicleNames[] = {"xVel", "yVel", "x", "y"};
        static constexpr const char* kShapeNames[] = {"elasticityX", "elasticityY", "radius"};
        float edges[4];
        float motion[4];
        float shape[3];
        if (!bounds.IsObject())
        {
            call.report("_root.atvsBounds is not an object.");
            return;
        }
        // Checked in order: a bad bound stops the call before the vehicle's members are read, and
        // only the first bad member is reported.
        if (!readMembers(call, bounds, "_root.atvsBounds", kBoundsNames, edges, 4,
                         kCoordinateLimit) ||
            !readMembers(call, self, "this", kVehicleNames, motion, 4, kCoordinateLimit) ||
            !readMembers(call, self, "this", kShapeNames, shape, 3, kCoordinateLimit))
        {
            return;
        }
        FlashValue fallThrough;
        self.GetMember("fallThroughGroundPlane", &fallThrough);
        // The member must be a real boolean; a number or undefined is refused rather than
        // converted.
        if (!fallThrough.IsBool())
        {
            call.report("member 'fallThroughGroundPlane' of this is not a boolean.");
            return;
        }
        // The count brackets move, so it covers only the moves still running.
        ++g_moveNesting;
        move(params, edges, motion, shape, fallThrough.GetBool(), bounds);
        --g_moveNesting;
    }

private:
    static void move(const Params& params, const float edges[4], const float motion[4],
                     const float shape[3], bool fallThrough, const ::FlashValue& bounds)
    {
        using namespace flash;
        using namespace flash::extensions;
        const FlashValue& self = *params.pThis;
        // A local copy of the first argument, passed unchanged as didCollide's seventh argument.
        const FlashValue flag = params.pArgs[0];
        world::Vector2 min{edges[0], edges[1]};
        world::Vector2 max{edges[2], edges[3]};
        float xVel = motion[0];
        float yVel = motion[1];
        world::Vector2 position{motion[2], motion[3]};
        // What the members x and y hold: at first the movie's own numbers.
        double xMember = 0.0;
        double yMember = 0.0;
        // These members already passed readMembers; they are read again to keep full double
        // precision for the snap when the vehicle stops.
        getNumberMember(self, "x", &xMember);
        getNumberMember(self, "y", &yMember);
        const float elasticityX = shape[0];
        const float elasticityY = shape[1];
        const float radius = shape[2];
        // The fraction of this call's velocity still to travel; each bounce shrinks it by the hit
        // time.
        float remaining = 1.0f;
        for (int bounces = 0;;)
        {
            // A speed under 0.1 pixels (squared under 0.01) stops the vehicle and snaps it to
            // whole pixels, e.g. x 10.6 becomes 11.
            if (xVel * xVel + yVel * yVel < 0.01f)
            {
                setNumber(self, "xVel", 0.0);
                setNumber(self, "yVel", 0.0);
                setNumber(self, "x", std::floor(xMember + 0.5));
                setNumber(self, "y", std::floor(yMember + 0.5));
                return;
            }
            const world::Vector2 target{position.x + xVel * remaining,
                                        position.y + yVel * remaining};
            const int32_t x0 = wholePixel(position.x);
            const int32_t y0 = wholePixel(position.y);
            const int32_t x1 = wholePixel(target.x);
            const int32_t y1 = wholePixel(target.y);
            // When start and target round to the same whole pixel, no sweep runs: going from 10.2
            // to 10.4 rounds to 10 at both ends, and the fractional position is kept.
            if (x0 == x1 && y0 == y1)
            {
                setNumber(self, "x", target.x);
                setNumber(self, "y", target.y);
                return;
            }
            // The sweep starts at the whole-pixel start and spans the whole-pixel delta, while the
            // velocity and radius are passed without rounding.
            world::CollisionQuery query(static_cast<float>(x0), static_cast<float>(y0),
                                        static_cast<float>(x1 - x0), static_cast<float>(y1 - y0),
                                        xVel, yVel, radius);
            world::CollisionSystem::instance().sweep(query, fallThrough);
            // Without a hit the vehicle reaches the unrounded target; with one it stops at the
            // contact point.
            position = query.hasHit() ? world::Vector2{query.px, query.py} : target;

            // The constraint may move min and max as well, so the edges are written back to
            // _root.atvsBounds on every pass.
            const bool pushed = world::constrainToScreenBounds(min, max, position, radius);
            setNumber(bounds, "left", min.x);
            setNumber(bounds, "top", min.y);
            setNumber(bounds, "right", max.x);
            setNumber(bounds, "bottom", max.y);
            // A push from the screen edge ends the move with no bounce and no didCollide, e.g.
            // xVel 60 becomes 59.
            if (pushed)
            {
                // A sixtieth of the velocity is lost instead of a bounce.
                const double k = 0.016666668f;
                xVel = static_cast<float>(xVel + (0.0 - xVel) * k);
                yVel = static_cast<float>(yVel + (0.0 - yVel) * k);
                setNumber(self, "xVel", xVel);
                setNumber(self, "yVel", yVel);
                setNumber(self, "x", position.x);
                setNumber(self, "y", position.y);
                return;
            }
            // A free path inside the screen ends the move at the target.
            if (!query.hasHit())
            {
                setNumber(self, "x", position.x);
                setNumber(self, "y", position.y);
                return;
            }
            // After respond, query.vx and query.vy hold the velocity that is passed to the script
            // and carried into the next pass.
            query.respond(elasticityX, elasticityY);
            // didCollide receives the position, the new velocity, the negated approach, the
            // contact type and the caller's first argument, in that order.
            const FlashValue args[] = {
                FlashValue(static_cast<double>(position.x)),
                FlashValue(static_cast<double>(position.y)),
                FlashValue(static_cast<double>(query.vx)),
                FlashValue(static_cast<double>(query.vy)),
                FlashValue(static_cast<double>(-query.approach)),
                FlashValue(static_cast<double>(query.type)),
                flag,
            };
            self.Invoke("didCollide", nullptr, args, 7);
            // What the callback wrote into these members is overwritten.
            xVel = query.vx;
            yVel = query.vy;
            // These follow the position, so a later stop snaps from where the bounce left the
            // vehicle, not from the movie's starting numbers.
            xMember = position.x;
            yMember = position.y;
            setNumber(self, "x", xMember);
            setNumber(self, "y", yMember);
            setNumber(self, "xVel", xVel);
            setNumber(self, "yVel", yVel);
            // Elasticities that multiply a bounce past the limit would carry
            // the rest of the motion beyond any whole-pixel position; the
            // move ends here, and the next one refuses the velocity.
            if (!(std::fabs(xVel) <= kCoordinateLimit && std::fabs(yVel) <= kCoordinateLimit))
            {
                // A new NativeCall is built because the checked one belongs to Call, not to move.
                NativeCall(params, "FlashVehicleMoveExtension", "Call")
                    .report(
                        "the bounce's velocity (%g, %g) is not a finite number within %.0f; "
                        "the move ends at the bounce.",
                        double(xVel), double(yVel), kCoordinateLimit);
                return;
            }
            // Each bounce uses up the hit's share of what remains: remaining 1 with a hit at time
            // 0.25 leaves 0.75, and a later hit at 0.5 leaves 0.375.
            remaining = remaining * (1.0f - query.time);
            // Ends once under 0.0001 of the motion remains, or at the sixteenth bounce, when
            // bounces reaches kMaxBouncesPerMove.
            if (!(remaining > 0.0001) || ++bounces >= kMaxBouncesPerMove)
            {
                return;
            }
        }
    }
};

class FlashVehicleDispatchContactsExtension final : public flash::FunctionHandler
{
public:
    void Call(const Params& params) override
    {
        using namespace flash;
        using namespace flash::extensions;
        const NativeCall call(params, "FlashVehicleDispatchContactsExtension", "Call");
        if (!call.requireThis())
        {
            return;
        }
        static constexpr const char* kNames[] = {"x", "y", "radius"};
        float circle[3];
        // The circle is checked before anything is cleared, so a bad member leaves the old
        // contacts list as it was.
        if (!readMembers(call, *params.pThis, "this", kNames, circle, 3, kCoordinateLimit))
        {
            return;
        }
        FlashValue contacts;
        params.pThis->GetMember("contacts", &contacts);
        if (!contacts.IsArray())
        {
            call.report("member 'contacts' of this is not an array.");
            return;
        }
        // Emptied first because the visitor only appends; contacts from an earlier call would
        // otherwise remain.
        contacts.SetArraySize(0);
        VehicleCollisionShapeVisitor visitor(*params.pMovie, *params.pThis, circle[0], circle[1],
                                             circle[2]);
        // add fetches contacts again on each call, so every append lands in the array just
        // emptied.
        world::CollisionSystem::instance().visitObjects(visitor);
    }
};

namespace flash
{
namespace extensions
{

void VehicleCollisionShapeVisitor::add(const world::CollisionContact& contact, int32_t type,
                                       float elasticity, bool isTrigger)
{
    // A shape the circle does not touch adds nothing.
    if (!contact.found)
    {
        return;
    }
    FlashValue contacts;
    m_vehicle.GetMember("contacts", &contacts);
    contacts.PushBack(createContact(m_movie, contact.vector, type, elasticity, isTrigger));
}

void VehicleCollisionShapeVisitor::visitConvexHull(const world::CollisionShapeConvexHull& hull,
                                                   float x, float y)
{
    if (hull.enabled())
    {
        // Disabled hulls are skipped; the vehicle centre is taken relative to the shape's
        // placement, e.g. a vehicle at (100, 50) against a hull placed at (90, 40) is tested at
        // (10, 10).
        add(hull.findCircleContact(m_x - x, m_y - y, m_radius), hull.type, hull.elasticity,
            hull.isTrigger());
    }
}

void VehicleCollisionShapeVisitor::visitCircle(const world::CollisionShapeCircle& circle, float x,
                                               float y)
{
    if (circle.enabled())
    {
        // As with hulls: disabled circles are skipped, and the contact is found relative to the
        // circle's placement.
        add(circle.findCircleContact(m_x - x, m_y - y, m_radius), circle.type, circle.elasticity,
            circle.isTrigger());
    }
}

void linkVehicle(Movie& movie)
{
    FlashValue prototype;
    movie.GetVariable(&prototype, "_root.vehicle.prototype");
    // Without the prototype, neither function is set and the misuse is reported.
    if (!prototype.IsObject())
    {
        reportMisuse("linkVehicle", "Call", "_root.vehicle.prototype is not an object.");
        return;
    }
    // Set on the prototype, so every vehicle object made from it finds move and dispatchContacts.
    setFunction(movie, prototype, "move", staticHandler<FlashVehicleMoveExtension>());
    setFunction(movie, prototype, "dispatchContacts",
                staticHandler<FlashVehicleDispatchContactsExtension>());
}

}  // namespace extensions
}  // namespace flash
