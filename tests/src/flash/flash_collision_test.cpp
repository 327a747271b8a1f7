/*
 * Drives the native collision extensions the way the game's movie calls them: circle, compound and
 * convex-hull shape objects, the _root.CollisionSystem object, and a vehicle's move and
 * dispatchContacts. The fixture fills the tile map with open space and attaches it to the
 * process-wide CollisionSystem. It installs empty constructors with plain prototypes for the three
 * shape classes and _root.vehicle, links the extensions, and sets a screen rectangle at
 * _root.atvsBounds. Tests run inside script.run, build objects with the helpers, and read results
 * from object members, from the Recorder's copies of every didCollide call, and from captured
 * prints. TearDown releases placements, resets the system and detaches the map before the fixture
 * destroys it.
 */
#include "src/flash/flash_collision.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "src/flash/flash_save_data.h"
#include "src/flash/flash_vehicle_motion.h"
#include "src/world/world_collision_system.h"
#include "src/world/world_tile_map.h"
#include "support/PrintCapture.h"
#include "tests/src/flash/flash_test_movie.h"

namespace
{

using namespace FlashTest;
using namespace flash::extensions;
using PlinthTest::PrintCapture;
using world::CollisionSystem;

// A function that does nothing: the movie's own constructors.
class NoOp : public Scaleform::GFx::FunctionHandler
{
public:
    void Call(const Params&) override {}
};

// Records every didCollide call's arguments.
class Recorder : public Scaleform::GFx::FunctionHandler
{
public:
    void Call(const Params& params) override
    {
        // Copies the arguments out of the call's own array so tests can read them after didCollide
        // returns. The vehicle tests read x at 0, the new velocities at 2 and 3, the impact speed
        // at 4, the collision type at 5 and move's flag at 6.
        std::vector<Value> args(params.pArgs, params.pArgs + params.ArgCount);
        calls.push_back(args);
        // An optional hook, run inside didCollide after recording, so a test can act during the
        // collision, as the nesting test does by moving again.
        if (onCall)
        {
            onCall(params);
        }
    }
    std::vector<std::vector<Value>> calls;
    std::function<void(const Params&)> onCall;
};

// Each path names a class twice: SetUp installs its constructor under it, and make() creates
// instances by it.
constexpr const char* kCircle = "com.orevault.collision.CircleCollisionShape";
constexpr const char* kCompound = "com.orevault.collision.CompoundCollisionShape";
constexpr const char* kHull = "com.orevault.collision.ConvexHullCollisionShape";

// The game movie as far as collision goes: its three shape classes, a vehicle
// class and the screen rectangle, with the collision world over an open map.
class CollisionFlashTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The fixture owns the map. Every cell starts as open space, so only the cells a test
        // makes solid stop anything.
        map = std::make_unique<world::TileMap>();
        for (world::TileMapCell& cell : map->cells)
        {
            cell.setTile(world::kTileOpenSpace, 0);
        }
        // CollisionSystem is one instance for the whole process, so each test starts and ends by
        // initializing it again.
        system().initialize();
        system().setTileMap(map.get());
        // Kept for the fixture's life because the movie's function objects call into them.
        noOp = Ptr<NoOp>::Adopt(new NoOp());
        recorder = Ptr<Recorder>::Adopt(new Recorder());
        Movie& movie = *script.movie;
        for (const char* path : {kCircle, kCompound, kHull, "_root.vehicle"})
        {
            Value constructor;
            movie.CreateFunction(&constructor, noOp.GetPtr());
            Value prototype;
            movie.CreateObject(&prototype);
            constructor.SetMember("prototype", prototype);
            movie.SetVariable(path, constructor);
        }
        linkCollisionExtensions(movie);
        linkVehicle(movie);
        // The default rectangle spans x 1000 to 2900 and y 99600 to 100600, around the point near
        // x 1450, y 100050 where most test vehicles start.
        setBounds(1000, 99600, 2900, 100600);
    }
    void TearDown() override
    {
        // Placements made by addObject outlive their script objects and are released here. The map
        // is detached before the fixture destroys it.
        releaseCollisionPlacements();
        system().initialize();
        system().setTileMap(nullptr);
    }
    static CollisionSystem& system() { return CollisionSystem::instance(); }

    // Builds a new rectangle object each time and replaces _root.atvsBounds, which move reads and
    // may shift; bound() reads an edge back afterwards.
    void setBounds(double left, double top, double right, double bottom)
    {
        Value bounds;
        script.movie->CreateObject(&bounds);
        bounds.SetMember("left", N(left));
        bounds.SetMember("top", N(top));
        bounds.SetMember("right", N(right));
        bounds.SetMember("bottom", N(bottom));
        script.movie->SetVariable("_root.atvsBounds", bounds);
    }
    double bound(const char* name)
    {
        Value value;
        script.movie->GetVariable(&value, (std::string("_root.atvsBounds.") + name).c_str());
        return number(value);
    }
    // Cells are 100 pixels square, so cell (20, 1000) covers x 2000 to 2100, with its top edge at
    // y 100000.
    void solid(uint32_t x, uint32_t y) { map->at(x, y).setTile(3, 0); }
    // A wall the full height of the map; for example, column 15 spans x 1500 to 1600.
    void solidColumn(uint32_t x)
    {
        for (uint32_t y = 0; y < world::kTileMapRows; ++y)
        {
            solid(x, y);
        }
    }

    Value shape(Movie& movie, const char* path) { return make(movie, path); }
    Value make(Movie& movie, const char* path)
    {
        Value object;
        movie.CreateObject(&object, path);
        return object;
    }
    Value circle(Movie& movie, double radius, double type, double elasticity)
    {
        Value object = make(movie, kCircle);
        callVoid(object, "initialize", {N(radius), N(type), N(elasticity)});
        return object;
    }
    // Sets every member that move and dispatchContacts read, gives the vehicle an empty contacts
    // array for dispatchContacts to fill, and binds didCollide to the shared recorder. Radius is
    // 40 and both elasticities are 1 unless given.
    Value vehicle(Movie& movie, double x, double y, double xVel, double yVel, double radius = 40,
                  double elasticityX = 1, double elasticityY = 1, bool fallThrough = false)
    {
        Value object = make(movie, "vehicle");
        object.SetMember("x", N(x));
        object.SetMember("y", N(y));
        object.SetMember("xVel", N(xVel));
        object.SetMember("yVel", N(yVel));
        object.SetMember("radius", N(radius));
        object.SetMember("elasticityX", N(elasticityX));
        object.SetMember("elasticityY", N(elasticityY));
        object.SetMember("fallThroughGroundPlane", B(fallThrough));
        Value contacts;
        movie.CreateArray(&contacts);
        object.SetMember("contacts", contacts);
        // Every vehicle reports to the one recorder, so tests clear its calls between vehicles.
        flash::setFunction(movie, object, "didCollide", *recorder);
        return object;
    }

    std::unique_ptr<world::TileMap> map;
    ScriptedMovie script;
    Ptr<NoOp> noOp;
    Ptr<Recorder> recorder;
};

TEST_F(CollisionFlashTest, ShapesAnswerRectangleContactsWithTheirOwnValues)
{
    script.run(
        [&](Movie& movie)
        {
            // Type 7 and elasticity 0.5 must come back unchanged on the contact. The rectangle
            // from (-10, -10), 20 by 20, lies inside the radius-50 circle at the origin.
            const Value shape = circle(movie, 50, 7, 0.5);
            callVoid(shape, "setIsTrigger", {B(true)});
            Value contacts = call(shape, "findRectangleContacts", {N(-10), N(-10), N(20), N(20)});
            ASSERT_EQ(contacts.GetArraySize(), 1u);
            Value contact;
            contacts.GetElement(0, &contact);
            EXPECT_EQ(member(contact, "collisionType"), 7);
            EXPECT_EQ(member(contact, "elasticity"), 0.5);
            Value trigger;
            contact.GetMember("isTrigger", &trigger);
            EXPECT_TRUE(trigger.GetBool());
            // A miss still returns an array, empty, not undefined.
            contacts = call(shape, "findRectangleContacts", {N(1000), N(1000), N(20), N(20)});
            EXPECT_TRUE(contacts.IsArray());
            EXPECT_EQ(contacts.GetArraySize(), 0u);

            // A disabled circle still answers for itself, not inside a compound.
            callVoid(shape, "setEnabled", {B(false)});
            EXPECT_FALSE(call(shape, "enabled").GetBool());
            EXPECT_EQ(
                call(shape, "findRectangleContacts", {N(-10), N(-10), N(20), N(20)}).GetArraySize(),
                1u);
            const Value compound = make(movie, kCompound);
            callVoid(compound, "initialize");
            // addChild returns the child's index, 0 for the first.
            EXPECT_EQ(number(call(compound, "addChild", {shape, point(movie, 0, 0)})), 0);
            EXPECT_EQ(call(compound, "findRectangleContacts", {N(-10), N(-10), N(20), N(20)})
                          .GetArraySize(),
                      0u);
            callVoid(shape, "setEnabled", {B(true)});
            // Child 0 moves to x 500, so once it is enabled again the rectangle from x 490 to 510
            // lies inside it.
            callVoid(compound, "setChildOffset", {N(0), point(movie, 500, 0)});
            EXPECT_EQ(call(compound, "findRectangleContacts", {N(490), N(-10), N(20), N(20)})
                          .GetArraySize(),
                      1u);

            // A hull from its vertices, skipping the ones that are not points.
            const Value hull = make(movie, kHull);
            Value vertices;
            movie.CreateArray(&vertices);
            vertices.PushBack(point(movie, 0, 0));
            // Element 1 is a string and element 2 has no y. Both are skipped with a message, which
            // leaves the four corners of a 100 by 100 square.
            vertices.PushBack(Value("corner"));
            Value onlyX;
            movie.CreateObject(&onlyX);
            onlyX.SetMember("x", N(1));
            vertices.PushBack(onlyX);
            vertices.PushBack(point(movie, 0, 100));
            vertices.PushBack(point(movie, 100, 100));
            vertices.PushBack(point(movie, 100, 0));
            PrintCapture prints;
            callVoid(hull, "initialize", {vertices, N(9), N(0.25)});
            EXPECT_TRUE(prints.contains(1,
                                        "ConvexHullCollisionShapeInitialize::Call: 'vertices' "
                                        "element 1 is not an object."));
            EXPECT_TRUE(
                prints.contains(1, "'vertices' element 2 is missing 'x' and/or 'y' members."));
            auto* data = flash::getUserData<ConvexHullCollisionShapeData>(hull);
            ASSERT_NE(data, nullptr);
            EXPECT_EQ(data->hull.vertexCount(), 4);
            // The rectangle from x 90 to 110 crosses the square's right edge at x 100, so the hull
            // reports one contact, with its type 9.
            contacts = call(hull, "findRectangleContacts", {N(90), N(40), N(20), N(20)});
            ASSERT_EQ(contacts.GetArraySize(), 1u);
            contacts.GetElement(0, &contact);
            EXPECT_EQ(member(contact, "collisionType"), 9);
        });
}

TEST_F(CollisionFlashTest, CompoundsHoldTenChildrenAndKeepThemAlive)
{
    script.run(
        [&](Movie& movie)
        {
            const Value compound = make(movie, kCompound);
            callVoid(compound, "initialize");
            // Ten circles of radius 10 at x 0, 100, ..., 900 take indices 0 to 9; the eleventh is
            // refused with -1.
            for (int i = 0; i < 10; ++i)
            {
                EXPECT_EQ(number(call(compound, "addChild",
                                      {circle(movie, 10, 1, 0), point(movie, i * 100, 0)})),
                          i);
            }
            PrintCapture prints;
            EXPECT_EQ(
                number(call(compound, "addChild", {circle(movie, 10, 1, 0), point(movie, 0, 0)})),
                -1);
            Value children;
            // The compound's m_children member holds the ten accepted children and not the refused
            // one.
            compound.GetMember("m_children", &children);
            EXPECT_EQ(children.GetArraySize(), 10u);

            // Never initialized: the childObject message and -1.
            EXPECT_EQ(
                number(call(compound, "addChild", {make(movie, kCircle), point(movie, 0, 0)})), -1);
            EXPECT_TRUE(prints.contains(1,
                                        "FlashCompoundCollisionShape::addChild: 'childObject' does "
                                        "not have collision data."));

            // The movie empties m_children: the compound still holds its shapes.
            children.SetArraySize(0);
            // Emptying the array and dropping the local handle leave the native children in place:
            // the rectangle from x 895 to 905 still finds the tenth child at x 900.
            children.SetUndefined();
            EXPECT_EQ(call(compound, "findRectangleContacts", {N(895), N(-5), N(10), N(10)})
                          .GetArraySize(),
                      1u);
        });
}

TEST_F(CollisionFlashTest, CollisionSystemPlacesObjectsAndQueriesGround)
{
    script.run(
        [&](Movie& movie)
        {
            Value systemObject;
            movie.GetVariable(&systemObject, "_root.CollisionSystem");
            const Value shape = circle(movie, 30, 12, 0.5);
            std::vector<double> handles;
            // The same shape is placed 101 times, at x 100 to 200. Handles run from 0 to 99, and
            // the 101st is refused, which caps the system at 100 objects.
            for (int i = 0; i < 101; ++i)
            {
                handles.push_back(
                    number(call(systemObject, "addObject", {shape, point(movie, 100 + i, 200)})));
            }
            EXPECT_EQ(handles[0], 0);
            EXPECT_EQ(handles[99], 99);
            EXPECT_EQ(handles[100], -1) << "the 101st object";
            // The system's own count agrees: 100 placed, not counting the refused one.
            EXPECT_EQ(system().objects().count(), 100u);
            callVoid(systemObject, "setObjectPosition", {N(5), point(movie, 777, 888)});
            // The native object's x is a float, compared with 777 exactly.
            EXPECT_EQ(system().findObject(5)->x, 777.0f);
            callVoid(systemObject, "eraseObject", {N(5)});
            EXPECT_EQ(system().findObject(5), nullptr);

            // Ground: a solid cell, 1 pixel below the circle finds it, 3 do not.
            solid(20, 1000);  // top edge at y 100000
            // At y 99969 the radius-30 circle's bottom is at 99999, 1 pixel above the cell's top
            // edge at 100000. At y 99967 the gap is 3.
            EXPECT_TRUE(
                call(systemObject, "groundQuery", {N(2050), N(99969), N(30), B(false)}).GetBool());
            EXPECT_FALSE(
                call(systemObject, "groundQuery", {N(2050), N(99967), N(30), B(false)}).GetBool());
            // A ground plane (top of row 448) over open cells.
            EXPECT_TRUE(
                call(systemObject, "groundQuery", {N(3000), N(44769), N(30), B(false)}).GetBool());
            // At y 44769 the bottom is at 44799, just above the plane at 44800, which the check
            // before finds. With fallThrough true the plane is ignored, and the open cells below
            // give nothing.
            EXPECT_FALSE(
                call(systemObject, "groundQuery", {N(3000), N(44769), N(30), B(true)}).GetBool());
        });
}

TEST_F(CollisionFlashTest, SlowAndSubPixelMovesNeedNoCollisionWorld)
{
    script.run(
        [&](Movie& movie)
        {
            // Speeds of 0.05 are cleared and the position is rounded to whole pixels: 1400.4
            // becomes 1400 and 100050.6 becomes 100051.
            const Value slow = vehicle(movie, 1400.4, 100050.6, 0.05, 0.05);
            callVoid(slow, "move", {B(false)});
            EXPECT_EQ(member(slow, "xVel"), 0);
            EXPECT_EQ(member(slow, "yVel"), 0);
            EXPECT_EQ(member(slow, "x"), 1400);
            EXPECT_EQ(member(slow, "y"), 100051);

            // 0.3 pixels inside one whole pixel: the target, unrounded, even where
            // the screen rectangle would push.
            setBounds(5000, 5000, 5001, 5001);
            const Value creeping = vehicle(movie, 1400.0, 100050.0, 0.3, 0);
            callVoid(creeping, "move", {B(false)});
            // The expected x is the float sum 1400.0f + 0.3f, so the move's result must match it
            // exactly.
            EXPECT_EQ(member(creeping, "x"), double(1400.0f + 0.3f));
            // The rectangle, far from the vehicle, is left where it was.
            EXPECT_EQ(bound("left"), 5000);
        });
    // None of these moves reached a wall or a tile, so didCollide was not called.
    EXPECT_TRUE(recorder->calls.empty());
}

TEST_F(CollisionFlashTest, VehicleStopsAtAWallSlidesAlongItAndBouncesByItsElasticity)
{
    solidColumn(15);  // x 1500 to 1600
    script.run(
        [&](Movie& movie)
        {
            // Head on with no bounce along x: it stops with its edge on the wall.
            const Value stopper = vehicle(movie, 1400, 100050, 30, 0, 40, 0, 1);
            // The first move reaches 1430, and the second reaches 1460, where the edge only
            // touches the wall at 1500. The third hits at once and stops, and with xVel 0 the last
            // two do nothing, so there is one call.
            for (int i = 0; i < 5; ++i)
            {
                callVoid(stopper, "move", {B(true)});
            }
            EXPECT_EQ(member(stopper, "x"), 1460);
            EXPECT_EQ(member(stopper, "xVel"), 0);
            ASSERT_EQ(recorder->calls.size(), 1u);
            const std::vector<Value>& hit = recorder->calls[0];
            ASSERT_EQ(hit.size(), 7u);
            EXPECT_EQ(number(hit[0]), 1460);
            EXPECT_EQ(number(hit[2]), 0) << "new xVel";
            // The impact speed is the xVel before the hit, 30.
            EXPECT_EQ(number(hit[4]), 30) << "impact speed";
            EXPECT_EQ(number(hit[5]), world::kCollisionTypeTile);
            EXPECT_TRUE(hit[6].GetBool()) << "move's flag goes through unchanged";

            // At an angle: the normal part goes, the rest slides on along the wall.
            recorder->calls.clear();
            const Value slider = vehicle(movie, 1430, 100050, 60, 20, 40, 0, 1);
            callVoid(slider, "move", {B(false)});
            ASSERT_EQ(recorder->calls.size(), 1u);
            // The hit comes after half the step, 30 of 60 in x, with y at 100060. The other half
            // keeps yVel 20 and adds 10 more, giving 100070.
            EXPECT_NEAR(member(slider, "x"), 1460, 1) << "its edge on the wall";
            EXPECT_EQ(member(slider, "xVel"), 0);
            EXPECT_EQ(member(slider, "yVel"), 20);
            EXPECT_EQ(member(slider, "y"), 100070) << "the whole motion down, half before the hit";

            // Bouncing: the tile's elasticity 0.2 times the vehicle's scale.
            recorder->calls.clear();
            const Value bouncer = vehicle(movie, 1430, 100050, 40, 0, 40, 1, 1);
            callVoid(bouncer, "move", {B(false)});
            ASSERT_EQ(recorder->calls.size(), 1u);
            // Tile elasticity 0.2 times elasticityX 1 turns xVel 40 into -0.2 × 40 = -8. The hit
            // comes after 30 of the 40 pixels, and the rest of the step carries the vehicle back
            // below 1460.
            EXPECT_FLOAT_EQ(float(member(bouncer, "xVel")), -8.0f);
            EXPECT_LT(member(bouncer, "x"), 1460);

            // Only touching the wall at the end of the motion is no hit.
            recorder->calls.clear();
            const Value toucher = vehicle(movie, 1430, 100050, 30, 0, 40, 1, 1);
            callVoid(toucher, "move", {B(false)});
            EXPECT_TRUE(recorder->calls.empty());
            // From 1430, a move of 30 ends with the edge exactly on the wall at 1500, and no
            // didCollide is made.
            EXPECT_EQ(member(toucher, "x"), 1460);
        });
}

TEST_F(CollisionFlashTest, VehicleLandsOnGroundAndMovesOnSideways)
{
    for (uint32_t x = 0; x < world::kTileMapColumns; ++x)
    {
        solid(x, 1001);  // top edge at y 100100
    }
    script.run(
        [&](Movie& movie)
        {
            // The bottom starts at 100080 and falls 40 towards the ground at 100100, so the hit
            // comes halfway, at y 100060. elasticityY 0 leaves yVel at 0, while xVel 10 carries x
            // the whole way to 1410.
            const Value rover = vehicle(movie, 1400, 100040, 10, 40, 40, 1, 0);
            callVoid(rover, "move", {B(false)});
            ASSERT_EQ(recorder->calls.size(), 1u);
            EXPECT_EQ(number(recorder->calls[0][3]), 0) << "new yVel";
            EXPECT_EQ(number(recorder->calls[0][4]), 40) << "impact speed is the former yVel";
            EXPECT_NEAR(member(rover, "y"), 100060, 1);
            EXPECT_EQ(member(rover, "x"), 1410) << "the rest of the motion goes sideways";
            EXPECT_EQ(member(rover, "yVel"), 0);
        });
}

TEST_F(CollisionFlashTest, FallingThroughGroundPlanesStillLandsOnTiles)
{
    for (uint32_t x = 0; x < world::kTileMapColumns; ++x)
    {
        solid(x, 460);  // top edge at y 46000, below the plane at 44800
    }
    // Moves the rectangle down around y 44750, where these vehicles start.
    setBounds(1000, 44000, 2900, 45000);
    script.run(
        [&](Movie& movie)
        {
            // The bottom at 44790, falling 20, meets the ground plane at 44800 after 10, so the
            // vehicle stops near y 44760.
            const Value lander = vehicle(movie, 1450, 44750, 0, 20, 40, 1, 0);
            callVoid(lander, "move", {B(false)});
            ASSERT_EQ(recorder->calls.size(), 1u);
            EXPECT_EQ(number(recorder->calls[0][5]), world::kCollisionTypeGroundPlane);
            EXPECT_NEAR(member(lander, "y"), 44760, 1);

            recorder->calls.clear();
            // With fallThroughGroundPlane set, the plane is passed and the full 20 pixels are
            // moved, to 44770, since the tiles lie far lower, at 46000.
            const Value faller = vehicle(movie, 1450, 44750, 0, 20, 40, 1, 0, true);
            callVoid(faller, "move", {B(false)});
            EXPECT_TRUE(recorder->calls.empty());
            EXPECT_EQ(member(faller, "y"), 44770);
        });
    setBounds(1000, 45400, 2900, 46100);
    script.run(
        [&](Movie& movie)
        {
            // The bottom at 45990, falling 20, meets the tile top at 46000 after 10: falling
            // through planes does not mean falling through tiles.
            const Value faller = vehicle(movie, 1450, 45950, 0, 20, 40, 1, 0, true);
            callVoid(faller, "move", {B(false)});
            ASSERT_EQ(recorder->calls.size(), 1u);
            EXPECT_EQ(number(recorder->calls[0][5]), world::kCollisionTypeTile);
            EXPECT_NEAR(member(faller, "y"), 45960, 1);
        });
}

TEST_F(CollisionFlashTest, ABounceTheScreenPushesBackIsNotReported)
{
    solidColumn(15);
    // The rectangle is a whole picture wide and cannot grow to the left.
    setBounds(1440, 99600, 3360, 100600);
    script.run(
        [&](Movie& movie)
        {
            // Starting at 1490 and moving -60, the left edge would pass the rectangle's left side
            // at 1440. The screen pushes the vehicle back to x 1480, with its edge on 1440, and
            // the rectangle stays put.
            const Value pushed = vehicle(movie, 1490, 100050, -60, 0, 40, 1, 1);
            callVoid(pushed, "move", {B(false)});
            EXPECT_TRUE(recorder->calls.empty());
            EXPECT_EQ(member(pushed, "x"), 1480);
            // The pushed velocity is -60 plus 60 times the float constant, worked in double and
            // rounded to float. It is not reversed, and no didCollide is made.
            EXPECT_EQ(member(pushed, "xVel"), double(float(-60.0 + 60.0 * double(0.016666668f))));
            EXPECT_EQ(bound("left"), 1440);
        });
}

TEST_F(CollisionFlashTest, AWedgedVehicleStopsBouncingAtTheCap)
{
    solidColumn(13);
    solidColumn(15);  // an open column 100 wide, x 1400 to 1500
    script.run(
        [&](Movie& movie)
        {
            // Radius 60 touches both walls; a scale of 5 makes the bounce lossless,
            // so without a cap it would bounce at time 0 for ever.
            const Value wedged = vehicle(movie, 1450, 100050, 30, 0, 60, 5, 1);
            callVoid(wedged, "move", {B(false)});
            // The move stops after exactly kMaxBouncesPerMove didCollide calls, with the speed
            // still 30 in whichever direction the last bounce left it.
            EXPECT_EQ(recorder->calls.size(), size_t(kMaxBouncesPerMove));
            EXPECT_EQ(std::fabs(member(wedged, "xVel")), 30);
        });
}

TEST_F(CollisionFlashTest, TheTileTestLooksOnlyAtTheStartCellsNeighbours)
{
    solidColumn(17);  // x 1700 to 1800, two cells past the start's neighbour
    setBounds(1000, 99600, 2900, 100600);
    script.run(
        [&](Movie& movie)
        {
            // From x 1450 in column 14, a move of 300 ends at 1750 in column 17, beyond the
            // neighbouring columns 13 to 15, so the wall is missed and no didCollide is made.
            const Value fast = vehicle(movie, 1450, 100050, 300, 0, 40, 1, 1);
            callVoid(fast, "move", {B(false)});
            EXPECT_TRUE(recorder->calls.empty());
            EXPECT_EQ(member(fast, "x"), 1750) << "a move longer than a tile ends inside the wall";
        });
}

TEST_F(CollisionFlashTest, DispatchContactsListsTheOverlappedShapes)
{
    script.run(
        [&](Movie& movie)
        {
            Value systemObject;
            movie.GetVariable(&systemObject, "_root.CollisionSystem");
            const Value trigger = circle(movie, 30, 21, 0.75);
            callVoid(trigger, "setIsTrigger", {B(true)});
            // The trigger is placed at x 1500 with radius 30. The rover at 1450 with radius 40
            // overlaps it, since the centres are 50 apart against a sum of radii of 70.
            call(systemObject, "addObject", {trigger, point(movie, 1500, 100050)});
            const Value rover = vehicle(movie, 1450, 100050, 0, 0);
            callVoid(rover, "dispatchContacts");
            Value contacts;
            rover.GetMember("contacts", &contacts);
            ASSERT_EQ(contacts.GetArraySize(), 1u);
            Value contact;
            contacts.GetElement(0, &contact);
            EXPECT_EQ(member(contact, "collisionType"), 21);
            EXPECT_EQ(member(contact, "x"), -20);
            Value isTrigger;
            contact.GetMember("isTrigger", &isTrigger);
            EXPECT_TRUE(isTrigger.GetBool());

            callVoid(trigger, "setEnabled", {B(false)});
            callVoid(rover, "dispatchContacts");
            // The array read earlier is the one that gets refilled: dispatchContacts empties and
            // refills the vehicle's contacts array in place, so disabling the trigger leaves it
            // empty.
            EXPECT_EQ(contacts.GetArraySize(), 0u);
            callVoid(trigger, "setEnabled", {B(true)});
            rover.SetMember("x", N(1000));
            callVoid(rover, "dispatchContacts");
            // At x 1000 the rover is 500 from the trigger and finds nothing.
            EXPECT_EQ(contacts.GetArraySize(), 0u);
        });
}

// Placed shapes and compound children outlive the script objects that made
// them; nothing refers to freed data (the sanitizer would say so).
TEST_F(CollisionFlashTest, PlacedShapesOutliveTheirObjects)
{
    script.run(
        [&](Movie& movie)
        {
            Value systemObject;
            movie.GetVariable(&systemObject, "_root.CollisionSystem");
            {
                const Value compound = make(movie, kCompound);
                callVoid(compound, "initialize");
                call(compound, "addChild", {circle(movie, 30, 1, 0), point(movie, 0, 0)});
                // The compound's only child, of radius 30, is placed at 1500; the rover at 1460
                // with radius 40 overlaps it.
                call(systemObject, "addObject", {compound, point(movie, 1500, 100050)});
                Value shape = circle(movie, 30, 2, 0);
                call(systemObject, "addObject", {shape, point(movie, 2000, 100050)});
                // Reinitializing gives the script object new data with type 3, while the placement
                // at x 2000 still holds the first circle, of type 2.
                callVoid(shape, "initialize", {N(10), N(3), N(0)});  // new data, the old one placed
            }
            const Value rover = vehicle(movie, 1460, 100050, 0, 0);
            callVoid(rover, "dispatchContacts");
            Value contacts;
            rover.GetMember("contacts", &contacts);
            EXPECT_EQ(contacts.GetArraySize(), 1u);
            rover.SetMember("x", N(1960));
            callVoid(rover, "dispatchContacts");
            ASSERT_EQ(contacts.GetArraySize(), 1u);
            Value contact;
            contacts.GetElement(0, &contact);
            EXPECT_EQ(member(contact, "collisionType"), 2) << "the placement keeps the old shape";
        });
    // The movie goes with its objects; the placements still sweep safely.
    script.movie.Clear();
    world::CollisionQuery query(1400, 100050, 60, 0, 60, 0, 40);
    // A sweep made after the movie is gone still reads the placed shapes and reports a hit.
    system().sweep(query, false);
    EXPECT_TRUE(query.hasHit());
    // Releasing the placements here empties the object count and leaves nothing for TearDown.
    releaseCollisionPlacements();
    EXPECT_EQ(system().objects().count(), 0u);
}

// Calls a movie could make by mistake or on purpose: each ends with its
// message and no change, never a crash.
TEST_F(CollisionFlashTest, HostileCallsAreRefusedWithTheirMessages)
{
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    script.run(
        [&](Movie& movie)
        {
            Value systemObject;
            movie.GetVariable(&systemObject, "_root.CollisionSystem");
            const Value good = circle(movie, 30, 1, 0);
            const Value fresh = make(movie, kCircle);
            const Value compound = make(movie, kCompound);
            callVoid(compound, "initialize");
            const Value rover = vehicle(movie, 1450, 100050, 10, 0);
            flash::extensions::linkCharacterSaveData(movie);
            const Value character = make(movie, "com.orevault.savedata.CharacterSaveData");
            // One refused call: the object used as this, the method name, its arguments, the print
            // level expected, and a substring of the message.
            struct Case
            {
                Value target;
                const char* method;
                std::vector<Value> args;
                int level;
                const char* message;
            };
            const Case cases[] = {
                {fresh,
                 "initialize",
                 {N(1), N(1)},
                 1,
                 "CircleCollisionShapeInitialize::Call: invoked with less than 3 arguments."},
                {fresh,
                 "initialize",
                 {Value("big"), N(1), N(1)},
                 1,
                 "value for argument 'radius' is not a number."},
                {fresh,
                 "initialize",
                 {N(nan), N(1), N(1)},
                 1,
                 "value for argument 'radius' is not a finite number."},
                {fresh,
                 "initialize",
                 {N(1), N(inf), N(1)},
                 1,
                 "value for argument 'collisionType' is outside the 32-bit range."},
                {fresh,
                 "initialize",
                 {N(1), N(1), B(true)},
                 1,
                 "value for argument 'elasticity' is not a number."},
                {fresh,
                 "findRectangleContacts",
                 {N(0), N(0), N(1), N(1)},
                 1,
                 "CircleCollisionShapeFindRectangleContacts::Call: not initialized."},
                {good, "findRectangleContacts", {N(0), N(0), N(1)}, 1, "less than 4 arguments."},
                {good,
                 "findRectangleContacts",
                 {N(0), N(0), N(1), N(-inf)},
                 1,
                 "argument 'height' is not a finite number."},
                {good,
                 "setEnabled",
                 {N(1)},
                 1,
                 "CollisionShapeSetEnabled::Call: value for argument 'value' is not a boolean."},
                {good,
                 "setIsTrigger",
                 {},
                 1,
                 "CollisionShapeSetIsTrigger::Call: invoked with less than 1 argument."},
                {fresh, "isTrigger", {}, 1, "CollisionShapeGetIsTrigger::Call: not initialized."},
                {good,
                 "setElasticity",
                 {N(nan)},
                 1,
                 "CircleCollisionShapeSetElasticity::Call: value for argument 'elasticity' is not "
                 "a "
                 "finite number."},
                {compound,
                 "addChild",
                 {compound, N(3)},
                 3,
                 "CompoundCollisionShapeAddChild::Call(): value for argument 'offset' is not an "
                 "object."},
                {compound,
                 "addChild",
                 {N(1), point(movie, 0, 0)},
                 3,
                 "value for argument 'collisionShape' is not an object."},
                {compound,
                 "addChild",
                 {character, point(movie, 0, 0)},
                 1,
                 "'childObject' does not have collision data."},
                {compound, "addChild", {compound, point(movie, 0, 0)}, 1, ""},
                {compound, "setChildOffset", {N(-1), point(movie, 0, 0)}, 1, ""},
                {compound,
                 "setChildOffset",
                 {N(1e12), point(movie, 0, 0)},
                 3,
                 "'childIndex' is outside the 32-bit range."},
                {systemObject,
                 "addObject",
                 {character, point(movie, 0, 0)},
                 3,
                 "FlashAddCollisionObjectExtension::Call(): value for argument 'collisionShape' "
                 "does "
                 "not have collision data."},
                {systemObject,
                 "addObject",
                 {good, point(movie, nan, 0)},
                 3,
                 "member 'x' that is not a finite number."},
                {systemObject, "addObject", {good}, 3, "invoked with less than 2 arguments."},
                {systemObject,
                 "eraseObject",
                 {N(nan)},
                 3,
                 "FlashEraseCollisionObjectExtension::Call(): value for argument 'id' is outside "
                 "the "
                 "32-bit range."},
                {systemObject,
                 "eraseObject",
                 {Value("0")},
                 3,
                 "value for argument 'id' is not an number."},
                {systemObject,
                 "eraseObject",
                 {N(99)},
                 3,
                 "CollisionSystem::eraseObject: handle 99"},
                {systemObject, "eraseObject", {N(-5)}, 3, "handle -5 is not a live"},
                {systemObject,
                 "setObjectPosition",
                 {N(4096), point(movie, 0, 0)},
                 3,
                 "handle 4096"},
                {systemObject,
                 "groundQuery",
                 {N(0), N(0), N(30)},
                 1,
                 "FlashGroundQueryExtension::Call(): invoked with less than 4 arguments."},
                {systemObject,
                 "groundQuery",
                 {N(0), N(0), N(30), N(0)},
                 1,
                 "'fallThrough' is not a boolean."},
                {rover, "move", {}, 1, "FlashVehicleMoveExtension::Call: invoked with less than 1"},
                {character,
                 "initialize",
                 {N(1), N(1), N(1)},
                 1,
                 "CircleCollisionShapeInitialize::Call: 'this' carries native data of another "
                 "class."},
                {character, "move", {B(false)}, 1, "member 'xVel' of this is not a number."},
            };
            // Counted before the table, so the refused addObject and eraseObject rows can be shown
            // to change nothing.
            const uint32_t placed = system().objects().count();
            for (const Case& c : cases)
            {
                PrintCapture prints;
                Value result;
                Value function;
                // Methods of other classes are reached through call().
                for (const Value& holder : {c.target, good, rover})
                {
                    // Takes the first holder that has a function of that name: the target's own,
                    // else the circle's, else the vehicle's. The character's rows therefore run a
                    // method borrowed from another class, with the character as this.
                    if (holder.GetMember(c.method, &function) && function.IsFunction())
                    {
                        break;
                    }
                }
                // Function.call takes this as its first argument, followed by the row's arguments.
                std::vector<Value> args{c.target};
                args.insert(args.end(), c.args.begin(), c.args.end());
                function.Invoke("call", &result, args.data(), unsigned(args.size()));
                EXPECT_TRUE(prints.contains(c.level, c.message))
                    << c.method << " wanted \"" << c.message << "\" got " << prints.all();
                // Each refused call returns undefined or -1.
                EXPECT_TRUE(result.IsUndefined() || (result.IsNumber() && result.GetNumber() == -1))
                    << c.method;
            }
            EXPECT_EQ(system().objects().count(), placed);
            // The malformed initialize calls on fresh leave it without collision data.
            EXPECT_EQ(flash::getUserData<CollisionShapeData>(fresh), nullptr);

            // A vehicle whose members are hostile moves nowhere.
            for (const char* name : {"x", "yVel", "radius", "elasticityX"})
            {
                // Each of four members gets each of NaN, infinity, 1e300 and a string, on a new
                // vehicle every time, and both move and dispatchContacts must name the member.
                for (const Value& bad : {N(nan), N(inf), N(1e300), Value("1")})
                {
                    const Value broken = vehicle(movie, 1450, 100050, 10, 0);
                    broken.SetMember(name, bad);
                    PrintCapture prints;
                    callVoid(broken, "move", {B(false)});
                    callVoid(broken, "dispatchContacts");
                    EXPECT_TRUE(prints.contains(1, std::string("member '") + name + "'")) << name;
                    // When x itself is the bad member, it cannot be read back as 1450, so x is
                    // checked only for the other members.
                    if (std::string(name) != "x")
                    {
                        EXPECT_EQ(member(broken, "x"), 1450);
                    }
                }
            }
            // No screen rectangle.
            movie.SetVariable("_root.atvsBounds", N(3));
            PrintCapture prints;
            // A number where the rectangle object should be makes move refuse, and the rover stays
            // at 1450.
            callVoid(rover, "move", {B(false)});
            EXPECT_TRUE(prints.contains(1, "_root.atvsBounds is not an object."));
            EXPECT_EQ(member(rover, "x"), 1450);
        });
}

// Elasticities the movie may give (each within the members' limit) whose
// product throws the vehicle off beyond any whole-pixel position: the move
// ends at the bounce, and the next refuses the velocity.
TEST_F(CollisionFlashTest, ABounceBeyondTheCoordinateLimitEndsTheMove)
{
    solidColumn(15);
    script.run(
        [&](Movie& movie)
        {
            struct Case
            {
                double xVel;
                double elasticityX;
                double shapeElasticity;  // < 0: the wall of tiles
            };
            // Worked velocities: 0.2 × 1.6e7 × 1e6 = 3.2e12; 30 × 3e38 = 9e39, past a float's
            // largest value of about 3.4e38; and 0.2 × 16777216 × 16777216 ≈ 5.6e13.
            const Case cases[] = {
                {1e6, 1.6e7, -1},  // the tile's 0.2 times 1.6e7 times 1e6
                {30, 1, 3e38},     // a placed circle's elasticity near a float's end
                {16777216, 16777216, -1},
            };
            for (const Case& c : cases)
            {
                recorder->calls.clear();
                int32_t handle = -1;
                if (c.shapeElasticity >= 0)
                {
                    // A circle of radius 10 at x 1510 has its left edge at 1500, where the wall of
                    // tiles starts, so both kinds of case hit at x 1460.
                    Value placed = circle(movie, 10, 4, c.shapeElasticity);
                    Value position;
                    movie.CreateObject(&position);
                    position.SetMember("x", N(1510));
                    position.SetMember("y", N(100050));
                    Value systemObject;
                    movie.GetVariable(&systemObject, "_root.CollisionSystem");
                    Value answer;
                    const Value args[] = {placed, position};
                    systemObject.Invoke("addObject", &answer, args, 2);
                    handle = int32_t(number(answer));
                    ASSERT_GE(handle, 0);
                }
                const Value rover = vehicle(movie, 1430, 100050, c.xVel, 0, 40, c.elasticityX, 1);
                PrintCapture prints;
                callVoid(rover, "move", {B(false)});
                // Exactly one didCollide: the move ends at the bounce instead of going on with the
                // huge velocity.
                EXPECT_EQ(recorder->calls.size(), 1u) << c.xVel;
                EXPECT_NEAR(member(rover, "x"), 1460, 1) << "the bounce's position is kept";
                EXPECT_TRUE(prints.contains(1, "the bounce's velocity")) << prints.all();
                // The next move refuses the velocity and leaves the vehicle.
                PrintCapture again;
                callVoid(rover, "move", {B(false)});
                EXPECT_TRUE(again.contains(1, "member 'xVel' of this")) << again.all();
                EXPECT_NEAR(member(rover, "x"), 1460, 1);
                if (handle >= 0)
                {
                    // Erased after each case, so the next case meets only the wall.
                    system().eraseObject(handle);
                }
            }
        });
}

TEST_F(CollisionFlashTest, ADidCollideThatMovesAgainIsBoundedInDepth)
{
    solidColumn(15);
    script.run(
        [&](Movie& movie)
        {
            // Scale 5 makes each bounce keep speed 30. The hook sets xVel back to 30 and moves
            // again from inside didCollide, so each hit nests another move.
            const Value rover = vehicle(movie, 1440, 100050, 30, 0, 40, 5, 1);
            recorder->onCall = [&](const Scaleform::GFx::FunctionHandler::Params&)
            {
                rover.SetMember("xVel", N(30));
                callVoid(rover, "move", {B(false)});
            };
            PrintCapture prints;
            callVoid(rover, "move", {B(false)});
            // The fourth nested move is refused with this message, which ends the recursion.
            EXPECT_TRUE(prints.contains(1, "moves nested 4 deep; this one is refused."));
            // Cleared before the lambda returns, since the hook holds a reference to rover, a
            // local of the lambda.
            recorder->onCall = nullptr;
        });
}

}  // namespace

namespace
{

// new Date(milliseconds) as the movie's own Date class sees it.
class DateConstructor : public Scaleform::GFx::FunctionHandler
{
public:
    // Stores its single argument as 'time'; any other argument count leaves the object bare.
    void Call(const Params& params) override
    {
        if (params.ArgCount == 1)
        {
            params.pThis->SetMember("time", params.pArgs[0]);
        }
    }
};

TEST(CollisionFlashDate, CreateDateBuildsADateFromSeconds)
{
    DateConstructor constructor;  // outlives the movie's function objects
    FlashTest::ScriptedMovie script;
    FlashTest::Movie& movie = *script.movie;
    FlashTest::Value date;
    movie.CreateFunction(&date, &constructor);
    FlashTest::Value prototype;
    movie.CreateObject(&prototype);
    date.SetMember("prototype", prototype);
    movie.SetVariable("Date", date);
    FlashTest::Value value;
    // createDate takes seconds and passes milliseconds to the constructor, so 1700000000 becomes
    // 1700000000000.
    flash::extensions::createDate(movie, &value, 1700000000);
    EXPECT_EQ(FlashTest::member(value, "time"), 1700000000000.0);
}

}  // namespace
