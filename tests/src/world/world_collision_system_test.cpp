/*
 * Checks the collision system, one instance reached through CollisionSystem::instance, which
 * sweeps a moving circle against a tile map and against pools of segments, circles, ground planes
 * and placed objects. Each fixture case resets the instance with initialize, which loads the fixed
 * world shapes, and points it at an all-open map; tests then add tiles or shapes, sweep, and
 * compare the query's hit. Further tests check the fixed-capacity pools against a map-based model,
 * check visiting of placed shapes, and compare the system's result with each surface tested
 * plainly in the system's order. The remaining tests show that short moves never end inside solid
 * cells and that sweeping off the main thread aborts.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "src/world/world_collision_system.h"
#include "src/world/world_generator.h"
#include "src/world/world_tile_map.h"
#include "support/PrintCapture.h"
#include "world_plain_sweep.h"

namespace
{

using world::CollisionObject;
using world::CollisionPool;
using world::CollisionQuery;
using world::CollisionShapeCircle;
using world::CollisionShapeCompound;
using world::CollisionShapeConvexHull;
using world::CollisionSystem;
using world::TileMap;

// Tile value used to make a cell solid; it is also among the solid values in the random-grid test.
constexpr uint8_t kSolid = 16;

std::unique_ptr<TileMap> openMap()
{
    auto map = std::make_unique<TileMap>();
    for (world::TileMapCell& cell : map->cells)
    {
        // Every cell starts open, so a test sees only the tiles it sets itself.
        cell.setTile(world::kTileOpenSpace, 0);
    }
    return map;
}

// A 100-pixel square, its vertices counter-clockwise on screen.
void makeSquare(CollisionShapeConvexHull& hull, int32_t type)
{
    hull.reset(type, 0.5f);
    hull.addVertex(0, 0);
    hull.addVertex(0, 100);
    hull.addVertex(100, 100);
    hull.addVertex(100, 0);
    ASSERT_TRUE(hull.finalize());
}

// Every case starts from the system as a new game sets it up, over open cells,
// and leaves it that way with no map.
class CollisionSystemTest : public ::testing::Test
{
protected:
    // Resets the shared instance so that each case sees only the fixed world plus what it adds.
    void SetUp() override
    {
        map = openMap();
        system().initialize();
        system().setTileMap(map.get());
    }
    void TearDown() override
    {
        // The map is freed with the fixture after TearDown, so the pointer is cleared and the
        // instance never holds a freed map.
        system().initialize();
        system().setTileMap(nullptr);
    }
    static CollisionSystem& system() { return CollisionSystem::instance(); }

    // Sweeps a circle whose velocity is its motion.
    static CollisionQuery sweep(float x0, float y0, float dx, float dy, float radius,
                                bool fallThrough = false)
    {
        CollisionQuery query(x0, y0, dx, dy, dx, dy, radius);
        system().sweep(query, fallThrough);
        return query;
    }

    // Owns the map that the system points at; it must outlive every sweep in the case.
    std::unique_ptr<TileMap> map;
};

// --- the fixed world ------------------------------------------------------

TEST_F(CollisionSystemTest, InitializeAddsTheFixedWorldShapesAndKeepsTheMap)
{
    CollisionShapeCircle shape(10, 5, 0.5f);
    // An object added before initialize is gone after it, while the tile map stays set.
    system().addObject(&shape, 0, 0);
    system().initialize();
    EXPECT_EQ(system().tileMap(), map.get());
    EXPECT_EQ(system().objects().count(), 0u);

    // Fixed shapes take handles from 0 in each pool. The upper segment's normal faces up and the
    // lower one's faces down, with elasticities 0.2 and 0.9.
    ASSERT_EQ(system().segments().count(), 2u);
    const world::CollisionSegment& upper = system().segments().begin()[0];
    const world::CollisionSegment& lower = system().segments().begin()[1];
    EXPECT_EQ(upper.handle, 0);
    EXPECT_EQ(lower.handle, 1);
    EXPECT_EQ(upper.nx, 0.0f);
    EXPECT_EQ(upper.ny, -1.0f);  // drawn right to left: faces up
    EXPECT_EQ(upper.elasticity, 0.2f);
    EXPECT_EQ(lower.ny, 1.0f);
    EXPECT_EQ(lower.elasticity, 0.9f);

    ASSERT_EQ(system().circles().count(), 3u);
    EXPECT_EQ(system().circles().begin()[2].x, 2687.0f);
    EXPECT_EQ(system().circles().begin()[2].radius, 118.0f);
    EXPECT_EQ(system().circles().begin()[2].handle, 2);

    ASSERT_EQ(system().groundPlanes().count(), 4u);
    // Plane heights are cell rows times the 100-pixel cell size, so row 301 gives y = 30100.
    const float rows[] = {301, 448, 648, 898};
    for (uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(system().groundPlanes().begin()[i].y, rows[i] * 100.0f);
        EXPECT_EQ(system().groundPlanes().begin()[i].type, world::kCollisionTypeGroundPlane);
    }
}

TEST_F(CollisionSystemTest, TheCapsulesUpperFaceIsStruckFromAbove)
{
    // Falling 150 with radius 40 onto the upper capsule segment, the hit carries the fixed-shape
    // type, that segment's 0.2 elasticity and an upward normal.
    const CollisionQuery q = sweep(2380, 29400, 0, 150, 40);
    ASSERT_TRUE(q.hasHit());
    EXPECT_EQ(q.type, world::kCollisionTypeFixedShape);
    EXPECT_EQ(q.elasticity, 0.2f);
    EXPECT_EQ(q.ny, -1.0f);
    EXPECT_EQ(q.py, 29529.0f);
}

TEST_F(CollisionSystemTest, GroundPlanesAreStruckOnlyFromAboveAndCanBeFallenThrough)
{
    // The first plane lies at 30100. fallThrough skips ground planes entirely, and rising from
    // 30200 never strikes one, whether falling through or not.
    const CollisionQuery down = sweep(500, 30000, 0, 180, 10);
    ASSERT_TRUE(down.hasHit());
    EXPECT_EQ(down.type, world::kCollisionTypeGroundPlane);
    EXPECT_EQ(down.time, 0.25f);
    EXPECT_FALSE(sweep(500, 30000, 0, 180, 10, true).hasHit());
    EXPECT_FALSE(sweep(500, 30200, 0, -180, 10).hasHit());
    EXPECT_FALSE(sweep(500, 30200, 0, -180, 10, true).hasHit());
}

TEST_F(CollisionSystemTest, AStartAtAFixedCirclesCentreGetsNoHitFromIt)
{
    // The third fixed circle sits at x 2687 with radius 118. A start exactly at its centre has no
    // direction to push along and gets nothing.
    EXPECT_FALSE(sweep(2687, 76525, 10, 0, 20).hasHit());
    // Beside the centre, moving in, the overlap is resolved outward at time 0.
    const CollisionQuery q = sweep(2697, 76525, -10, 0, 20);
    // From 10 right of the centre with radius 20, moving left, the centre is placed 118 + 20 = 138
    // from the circle's centre, exactly touching.
    ASSERT_TRUE(q.hasHit());
    EXPECT_EQ(q.px, 2687.0f + 138.0f);
    EXPECT_EQ(q.time, 0.0f);
}

// --- the order of the sweep -----------------------------------------------

TEST_F(CollisionSystemTest, OnEqualKeysObjectsWinOverTilesAndOnlyEnabledSolidObjectsCount)
{
    // A hull laid exactly over a solid cell: both give the same rounded key.
    map->at(10, 400).setTile(kSolid, 0);
    // Cell (10, 400) spans x 1000 to 1100 and y 40000 to 40100, the same square the hull covers
    // when placed at (1000, 40000).
    CollisionShapeConvexHull hull;
    makeSquare(hull, 7);
    const int32_t handle = system().addObject(&hull, 1000, 40000);
    ASSERT_GE(handle, 0);

    // Both surfaces stop a radius-30 circle falling from 39900 at 39969. On that tie, the object's
    // type 7 is reported rather than the tile's.
    const CollisionQuery both = sweep(1050, 39900, 0, 100, 30);
    ASSERT_TRUE(both.hasHit());
    EXPECT_EQ(both.type, 7);
    EXPECT_EQ(both.py, 39969.0f);

    // A disabled or trigger shape is skipped, which leaves the tile's hit.
    hull.setEnabled(false);
    EXPECT_EQ(sweep(1050, 39900, 0, 100, 30).type, world::kCollisionTypeTile);
    hull.setEnabled(true);
    hull.setIsTrigger(true);
    EXPECT_EQ(sweep(1050, 39900, 0, 100, 30).type, world::kCollisionTypeTile);
    hull.setIsTrigger(false);

    // A disabled compound is skipped as an object, whatever its children.
    CollisionShapeCompound compound;
    ASSERT_EQ(compound.addChild(&hull, 0, 0), 0);
    // Replaces the bare hull with a compound holding it at offset 0, so that only the compound's
    // own flag changes below.
    ASSERT_TRUE(system().eraseObject(handle));
    ASSERT_GE(system().addObject(&compound, 1000, 40000), 0);
    EXPECT_EQ(sweep(1050, 39900, 0, 100, 30).type, 7);
    compound.setEnabled(false);
    EXPECT_EQ(sweep(1050, 39900, 0, 100, 30).type, world::kCollisionTypeTile);

    // An object without a shape offers nothing.
    ASSERT_GE(system().addObject(nullptr, 1000, 40000), 0);
    EXPECT_EQ(sweep(1050, 39900, 0, 100, 30).type, world::kCollisionTypeTile);
}

TEST_F(CollisionSystemTest, AFartherCandidateDoesNotChangeTheHit)
{
    map->at(10, 400).setTile(kSolid, 0);
    const CollisionQuery before = sweep(1050, 39900, 0, 100, 30);
    ASSERT_TRUE(before.hasHit());

    // The tile's top is struck with the centre 69 pixels down; these 85 and 90.
    CollisionShapeCircle farther(5, 9, 0.5f);
    // This radius-5 object is touched when the radius-30 centre reaches 40020 - 35 = 39985, and
    // the pool circle at 40025 when it reaches 39990; both lie beyond the tile's 39969.
    system().addObject(&farther, 1050, 40020);
    system().addCircle(1050, 40025, 5, 9, 0.5f);
    const CollisionQuery after = sweep(1050, 39900, 0, 100, 30);
    EXPECT_EQ(after.type, before.type);
    EXPECT_EQ(after.py, before.py);
    EXPECT_EQ(after.time, before.time);

    // A nearer one, struck 15 pixels down, does.
    system().addCircle(1050, 39950, 5, 9, 0.5f);
    EXPECT_EQ(sweep(1050, 39900, 0, 100, 30).type, 9);
}

// --- pools ----------------------------------------------------------------

TEST_F(CollisionSystemTest, AFullPoolRefusesAndAnEraseMakesRoomAtTheFirstFreeSlot)
{
    CollisionShapeCircle shape(10, 5, 0.5f);
    // The object pool holds 100, and handles come out in order while it fills.
    for (int32_t i = 0; i < 100; ++i)
    {
        ASSERT_EQ(system().addObject(&shape, static_cast<float>(i), 0), i);
    }
    EXPECT_EQ(system().addObject(&shape, 0, 0), -1);
    EXPECT_EQ(system().objects().count(), 100u);
    // After erasing 57 and then 12, adds refill the lowest free handle first, so 12 comes before
    // 57.
    ASSERT_TRUE(system().eraseObject(57));
    ASSERT_TRUE(system().eraseObject(12));
    EXPECT_EQ(system().addObject(&shape, 0, 0), 12);
    EXPECT_EQ(system().addObject(&shape, 0, 0), 57);
    EXPECT_EQ(system().addObject(&shape, 0, 0), -1);

    // Segment handles 0 and 1 belong to the fixed world, so adds start at 2 and stop at the
    // 400-slot capacity.
    for (int32_t i = 2; i < 400; ++i)
    {
        ASSERT_EQ(system().addSegment(0, 0, 1, 0, 4, 0.5f), i);
    }
    EXPECT_EQ(system().addSegment(0, 0, 1, 0, 4, 0.5f), -1);
}

TEST_F(CollisionSystemTest, ErasingLeavesTheOtherHandlesOnTheirOwnRecords)
{
    CollisionShapeCircle shapes[3] = {{1, 1, 0}, {2, 2, 0}, {3, 3, 0}};
    for (int32_t i = 0; i < 3; ++i)
    {
        ASSERT_EQ(system().addObject(&shapes[i], static_cast<float>(i), 0), i);
    }
    // Erasing the last record and then the first leaves handle 1 finding the same shape, position
    // and handle, so an erase does not renumber the other records.
    for (int32_t erased : {2, 0})
    {
        ASSERT_TRUE(system().eraseObject(erased));
        EXPECT_EQ(system().findObject(erased), nullptr);
        const CollisionObject* kept = system().findObject(1);
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->shape, &shapes[1]);
        EXPECT_EQ(kept->x, 1.0f);
        EXPECT_EQ(kept->handle, 1);
    }
    ASSERT_TRUE(system().setObjectPosition(1, 5, 6));
    EXPECT_EQ(system().findObject(1)->x, 5.0f);
    EXPECT_EQ(system().findObject(1)->y, 6.0f);
}

TEST_F(CollisionSystemTest, HandlesThatNameNoLiveRecordAreRefusedWithAPrint)
{
    CollisionShapeCircle shape(10, 5, 0.5f);
    system().addObject(&shape, 1, 2);
    system().addObject(&shape, 3, 4);
    system().eraseObject(1);
    const CollisionObject before = *system().findObject(0);

    PlinthTest::PrintCapture capture;
    // Handle 1 is erased, 2 and 99 were never given out, and the rest lie outside 0 to 99. Each
    // call prints an error naming the method and changes nothing.
    for (int32_t handle : {1, 2, 99, 100, -1, INT_MAX, INT_MIN})
    {
        capture.clear();
        EXPECT_FALSE(system().eraseObject(handle)) << handle;
        EXPECT_FALSE(system().setObjectPosition(handle, 7, 8)) << handle;
        EXPECT_TRUE(capture.contains(
            Plinth::PRINT_ERROR, "CollisionSystem::eraseObject: handle " + std::to_string(handle)))
            << capture.all();
        EXPECT_TRUE(capture.contains(Plinth::PRINT_ERROR, "CollisionSystem::setObjectPosition"));
    }
    EXPECT_EQ(system().objects().count(), 1u);
    const CollisionObject after = *system().findObject(0);
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.y, before.y);

    // The other pools refuse bad handles the same way: only circles 0 to 2 exist, and the segment
    // range ends at 399.
    EXPECT_FALSE(system().eraseCircle(3));
    EXPECT_FALSE(system().eraseGroundPlane(-7));
    EXPECT_FALSE(system().eraseSegment(400));
    EXPECT_EQ(system().circles().count(), 3u);
    EXPECT_EQ(system().groundPlanes().count(), 4u);
    EXPECT_EQ(system().segments().count(), 2u);
    EXPECT_TRUE(system().eraseCircle(2));
    EXPECT_EQ(system().circles().count(), 2u);
}

// Record used to test the pool: the pool writes the slot's handle into handle, and payload tells
// the records apart.
struct TestRecord
{
    int32_t payload;
    int32_t handle;
};

// Runs random adds and erases, including handles that are free or outside the
// pool, and checks the pool against a map from live handle to payload.
template <uint32_t N, typename AddFn, typename EraseFn, typename FindFn>
void checkAgainstModel(uint32_t seed, int steps, AddFn add, EraseFn erase, FindFn find)
{
    std::mt19937 random(seed);
    std::map<int32_t, int32_t> model;
    // Erase handles run from -2 to N + 1, so out-of-range values are tried as well as free and
    // live slots.
    std::uniform_int_distribution<int32_t> anyHandle(-2, static_cast<int32_t>(N) + 1);
    for (int step = 0; step < steps; ++step)
    {
        // Lean toward adds or erases in long runs, so the pool fills and empties.
        const bool adding = (step / 97) % 2 == 0 ? random() % 4 != 0 : random() % 4 == 0;
        if (adding)
        {
            // The expected handle is the lowest one the model lacks. When that reaches N the pool
            // is full and must refuse with -1.
            int32_t lowestFree = 0;
            while (model.count(lowestFree) != 0)
            {
                ++lowestFree;
            }
            const int32_t payload = static_cast<int32_t>(random() % 1000000);
            const int32_t handle = add(payload);
            if (lowestFree >= static_cast<int32_t>(N))
            {
                ASSERT_EQ(handle, -1);
            }
            else
            {
                ASSERT_EQ(handle, lowestFree);
                model[handle] = payload;
            }
        }
        else
        {
            const int32_t handle = anyHandle(random);
            // erase must succeed exactly when the model held the handle.
            ASSERT_EQ(erase(handle), model.erase(handle) == 1) << handle;
        }
        // After every step, each handle from -1 to N is looked up, checking that the live set
        // matches and that each record kept its payload and handle.
        for (int32_t handle = -1; handle <= static_cast<int32_t>(N); ++handle)
        {
            const auto it = model.find(handle);
            const auto* record = find(handle);
            ASSERT_EQ(record != nullptr, it != model.end()) << handle;
            if (record != nullptr)
            {
                ASSERT_EQ(record->handle, handle);
                ASSERT_EQ(record->payload, it->second);
            }
        }
    }
}

TEST(CollisionPool, MatchesAModelUnderRandomAddsAndErases)
{
    for (uint32_t seed = 1; seed <= 4; ++seed)
    {
        // A small capacity of 7 lets the random runs fill and empty the pool many times.
        CollisionPool<TestRecord, 7> pool;
        checkAgainstModel<7>(
            seed, 3000,
            [&](int32_t payload) {
                return pool.add({payload, -1});
            },
            [&](int32_t handle) { return pool.erase(handle); },
            [&](int32_t handle) { return pool.find(handle); });
    }
}

TEST_F(CollisionSystemTest, TheObjectPoolMatchesAModelUnderRandomAddsAndErases)
{
    // Objects carry their payload as x.
    CollisionShapeCircle shape(10, 5, 0.5f);
    // find must return a record pointer, so the object's x and handle are copied into this single
    // reused view.
    TestRecord view{};
    // Silences the error prints that erases of bad handles cause.
    PlinthTest::PrintCapture quiet;
    checkAgainstModel<CollisionSystem::kMaxObjects>(
        9, 4000,
        [&](int32_t payload) { return system().addObject(&shape, static_cast<float>(payload), 0); },
        [&](int32_t handle) { return system().eraseObject(handle); },
        [&](int32_t handle) -> const TestRecord*
        {
            const CollisionObject* object = system().findObject(handle);
            if (object == nullptr)
            {
                return nullptr;
            }
            view = {static_cast<int32_t>(object->x), object->handle};
            return &view;
        });
}

// --- visiting -------------------------------------------------------------

class RecordingVisitor : public world::CollisionShapeVisitor
{
public:
    void visitConvexHull(const CollisionShapeConvexHull& hull, float x, float y) override
    {
        // Records each leaf with the position it was visited at; Visit's defaulted == lets whole
        // lists be compared.
        visits.push_back({&hull, x, y});
    }
    void visitCircle(const CollisionShapeCircle& circle, float x, float y) override
    {
        visits.push_back({&circle, x, y});
    }
    struct Visit
    {
        const world::CollisionShapeBase* shape;
        float x;
        float y;
        bool operator==(const Visit&) const = default;
    };
    std::vector<Visit> visits;
};

TEST_F(CollisionSystemTest, VisitingReachesEveryLeafAtItsPlacementWhateverTheFlags)
{
    CollisionShapeCircle circle(10, 1, 0.5f);
    CollisionShapeConvexHull hull;
    makeSquare(hull, 2);
    CollisionShapeCompound inner;
    inner.addChild(&hull, 5, 6);
    CollisionShapeCompound outer;
    outer.addChild(&circle, 1, 2);
    outer.addChild(&inner, 10, 20);
    // Flags are turned off, or set to trigger, at every level to show that visiting ignores them.
    outer.setEnabled(false);
    hull.setEnabled(false);
    circle.setIsTrigger(true);

    // In handle order: the circle on its own, a shapeless object that yields no visit, then the
    // compound, whose leaves follow in child order.
    system().addObject(&circle, 100, 200);
    system().addObject(nullptr, 0, 0);
    system().addObject(&outer, 1000, 2000);
    RecordingVisitor visitor;
    system().visitObjects(visitor);
    // Offsets add up through each level: (1000, 2000) plus (1, 2) gives (1001, 2002), and (1000,
    // 2000) plus (10, 20) plus (5, 6) gives (1015, 2026).
    const std::vector<RecordingVisitor::Visit> expected = {
        {&circle, 100, 200},
        {&circle, 1001, 2002},
        {&hull, 1015, 2026},
    };
    EXPECT_EQ(visitor.visits, expected);
}

// --- no tunnelling --------------------------------------------------------

// Pools passed over at once change no result: sweeps through the system match
// each surface's plain test, in the system's order, while circles, segments
// and planes come and go, some of them at no number or at a slant.
TEST_F(CollisionSystemTest, PassingOverPoolsOutOfReachChangesNoResult)
{
    std::mt19937 tiles(21);
    for (world::TileMapCell& cell : map->cells)
    {
        // About one cell in three is solid.
        cell.setTile(tiles() % 3 == 0 ? kSolid : world::kTileOpen, 0);
    }
    world_test::RandomSweeps random(22);
    std::vector<int32_t> circles;
    std::vector<int32_t> segments;
    std::vector<int32_t> planes;
    // One placement in eight comes from random.coordinate; the rest spread evenly from -1000 to
    // 149000.
    const auto place = [&random] {
        return random.next() % 8 == 0 ? random.coordinate()
                                      : random.uniform() * 150000.0f - 1000.0f;
    };
    int hits = 0;
    for (int i = 0; i < 40000; ++i)
    {
        // Now and then a surface more, or one fewer.
        switch (random.next() % 16)
        {
            case 0:
            {
                const int32_t handle =
                    system().addCircle(place(), place(), std::fabs(random.scaled(300.0f)), 4, 0.9f);
                // Only accepted handles are kept, so that later erases name live records.
                if (handle >= 0)
                {
                    circles.push_back(handle);
                }
                break;
            }
            case 1:
            {
                const bool slanted = random.next() % 4 == 0;
                const float length = random.scaled(400.0f);
                const int32_t handle = system().addSegment(place(), place(), length,
                                                           slanted ? length * 0.3f : 0.0f, 4, 0.5f);
                if (handle >= 0)
                {
                    segments.push_back(handle);
                }
                break;
            }
            case 2:
            {
                const int32_t handle = system().addGroundPlane(place(), 2, 0.2f);
                if (handle >= 0)
                {
                    planes.push_back(handle);
                }
                break;
            }
            case 3:
            {
                // Picks a random pool and a random kept handle in it. Every kept handle is live,
                // so the erase must succeed.
                std::vector<int32_t>* pools[] = {&circles, &segments, &planes};
                std::vector<int32_t>& pool = *pools[random.next() % 3];
                if (!pool.empty())
                {
                    const size_t which = random.next() % pool.size();
                    const bool erased = &pool == &circles ? system().eraseCircle(pool[which])
                                        : &pool == &segments
                                            ? system().eraseSegment(pool[which])
                                            : system().eraseGroundPlane(pool[which]);
                    ASSERT_TRUE(erased);
                    pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(which));
                }
                break;
            }
            default:
                break;
        }
        // Seven sweeps in eight start inside the band from x 0 to 3800 and y 0 to 150200; the rest
        // start anywhere place() reaches.
        const bool nearGrid = random.next() % 8 != 0;
        world_test::PlainSweep plain(nearGrid ? random.uniform() * 3800.0f : place(),
                                     nearGrid ? random.uniform() * 150200.0f : place(),
                                     random.motion(), random.motion(), random.radius());
        const bool fallThrough = random.next() % 4 == 0;
        CollisionQuery q(plain.x0, plain.y0, plain.dx, plain.dy, plain.dx, plain.dy, plain.radius);
        system().sweep(q, fallThrough);
        // The plain reference tests the tile map, then circles, segments and, unless falling
        // through, ground planes, in the system's order. No objects are added in this test, so
        // none are fed in.
        plain.tileMap(*map);
        for (const world::CollisionCircle& circle : system().circles())
        {
            plain.circle(circle.x, circle.y, circle.radius, circle.type, circle.elasticity, true);
        }
        for (const world::CollisionSegment& segment : system().segments())
        {
            plain.segment(segment.x, segment.y, segment.dx, segment.dy, segment.nx, segment.ny,
                          segment.type, segment.elasticity);
        }
        if (!fallThrough)
        {
            for (const world::CollisionGroundPlane& plane : system().groundPlanes())
            {
                plain.groundPlane(plane.y, plane.type, plane.elasticity);
            }
        }
        hits += plain.kept.hit ? 1 : 0;
        // sameBits compares the kept hits exactly, so any result changed by skipping pools would
        // fail.
        ASSERT_TRUE(world_test::sameBits(world_test::keptBy(q), plain.kept))
            << "case " << i << ": from (" << plain.x0 << ", " << plain.y0 << ") by (" << plain.dx
            << ", " << plain.dy << ") radius " << plain.radius;
    }
    // More than a tenth of the 40000 sweeps must hit for the comparison to mean something.
    EXPECT_GT(hits, 4000);
}

// Sweeps random short moves from random whole-pixel points inside open cells
// that lie at least one cell inside the grid, and checks where the centre ends
// up. The points keep off the cells' outlines: a centre on a solid cell's edge
// overlaps it by the whole radius, which no sweep leaves behind, and such a
// start is not pushed out.
void expectNoTunnelling(const TileMap& map, uint32_t seed, int moves)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int32_t> column(1, world::kTileMapColumns - 2);
    std::uniform_int_distribution<int32_t> row(1, world::kTileMapRows - 2);
    std::uniform_int_distribution<int32_t> inCell(1, 99);
    std::uniform_int_distribution<int32_t> step(-99, 99);
    std::uniform_int_distribution<int32_t> radius(1, 49);
    const auto openAt = [&map](float x, float y)
    {
        // floor rather than truncation, so a negative coordinate falls into cell -1, which counts
        // as not open.
        const int32_t cx = static_cast<int32_t>(std::floor(x / 100.0f));
        const int32_t cy = static_cast<int32_t>(std::floor(y / 100.0f));
        return cx >= 0 && cx < static_cast<int32_t>(world::kTileMapColumns) && cy >= 0 &&
               cy < static_cast<int32_t>(world::kTileMapRows) &&
               world::isOpenTile(
                   map.at(static_cast<uint32_t>(cx), static_cast<uint32_t>(cy)).tileType);
    };
    int tested = 0;
    int hits = 0;
    while (tested < moves)
    {
        const int32_t cx = column(random);
        const int32_t cy = row(random);
        if (!world::isOpenTile(
                map.at(static_cast<uint32_t>(cx), static_cast<uint32_t>(cy)).tileType))
        {
            continue;
        }
        const float x0 = static_cast<float>(cx * 100 + inCell(random));
        const float y0 = static_cast<float>(cy * 100 + inCell(random));
        const float dx = static_cast<float>(step(random));
        const float dy = static_cast<float>(step(random));
        // Zero moves and moves of length 100 or more are skipped, so each move is shorter than one
        // cell side.
        if ((dx == 0 && dy == 0) || dx * dx + dy * dy >= 100.0f * 100.0f)
        {
            continue;
        }
        ++tested;
        CollisionQuery q(x0, y0, dx, dy, dx, dy, static_cast<float>(radius(random)));
        q.sweepTileMap(map);
        hits += q.hasHit() ? 1 : 0;
        // Without a hit the centre ends at the motion's end (x1, y1); with a hit it ends at the
        // hit position.
        const float endX = q.hasHit() ? q.px : q.x1;
        const float endY = q.hasHit() ? q.py : q.y1;
        ASSERT_TRUE(openAt(endX, endY))
            << "from (" << x0 << ", " << y0 << ") by (" << dx << ", " << dy << ") radius "
            << q.radius << " to (" << endX << ", " << endY << ")";
    }
    // Enough of the moves must be stopped for the check to mean something.
    EXPECT_GT(hits, moves / 10);
}

TEST(CollisionSystemTunnelling, ShortMovesNeverEndInsideASolidCellOfARandomGrid)
{
    auto map = std::make_unique<TileMap>();
    std::mt19937 random(5);
    const uint8_t openTiles[] = {1, 2, 255};
    const uint8_t solidTiles[] = {16, 17, 25, 29, 80, 105, 253, 254};
    for (world::TileMapCell& cell : map->cells)
    {
        // About 45 cells in 100 get one of the solid values; the rest get an open one.
        cell.setTile(random() % 100 < 45 ? solidTiles[random() % 8] : openTiles[random() % 3], 0);
    }
    expectNoTunnelling(*map, 6, 200000);
}

TEST(CollisionSystemTunnelling, ShortMovesNeverEndInsideASolidCellOfAGeneratedWorld)
{
    auto map = std::make_unique<TileMap>();
    {
        // Silences the generator's prints while it builds the world.
        PlinthTest::PrintCapture quiet;
        world::MarsGenerator generator(map.get(), 4242, 1);
        generator.generate();
    }
    expectNoTunnelling(*map, 7, 100000);
}

#if defined(PLINTH_CHECK_THREAD_RULES)
// The collision world is main thread only and unlocked; a sweep from another
// thread ends the process (in a child) with the rule and where it was broken.
TEST(CollisionSystemDeathTest, ASweepOffTheMainThreadAborts)
{
    // The threadsafe style re-runs the test binary for the death check instead of forking a
    // process that already has threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The message must name the rule, the method, and the source file with a line number.
    EXPECT_DEATH(
        {
            std::thread thread(
                []
                {
                    CollisionQuery query(0, 0, 1, 0, 1, 0, 1);
                    CollisionSystem::instance().sweep(query, false);
                });
            thread.join();
        },
        "Thread rule broken: main thread only, in sweep "
        "\\(.*world_collision_system\\.cpp:[0-9]+\\)");
}
#endif

}  // namespace
