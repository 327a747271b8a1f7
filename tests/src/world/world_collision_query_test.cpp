/*
 * Tests the swept circle collision query: building a query, the rounding it uses, the rule that
 * picks which offered hit is kept, and sweeps against circles, ground planes, segments and tile
 * grids, then the velocity response. Most tests build a query with moving(), run one sweep and
 * compare the kept placement, normal, time and key with numbers worked out by hand. The reach
 * tests instead run the same random sweep through a PlainSweep and a CollisionQuery and require
 * bit-identical kept results through keptBy and sameBits. All hand-worked tile cases assume cells
 * 100 units wide, on a grid of 38 columns and 1502 rows.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "src/world/world_collision_query.h"
#include "src/world/world_tile_map.h"
#include "world_plain_sweep.h"

namespace
{

using world::CollisionQuery;
using world::TileMap;

// A query whose velocity is its motion, as the vehicles sweep.
CollisionQuery moving(float x0, float y0, float dx, float dy, float radius)
{
    // The constructor takes the start, then the motion, then the velocity, then the radius.
    // Passing dx, dy twice makes the velocity that judges approach the same as the motion.
    return CollisionQuery(x0, y0, dx, dy, dx, dy, radius);
}

// A grid of open cells with the given cells solid.
std::unique_ptr<TileMap> openMap()
{
    auto map = std::make_unique<TileMap>();
    for (world::TileMapCell& cell : map->cells)
    {
        // Every cell starts open, and each test then makes its obstacles solid by hand with
        // setTile(kSolid, 1).
        cell.setTile(world::kTileOpenSpace, 0);
    }
    return map;
}

// The tile type these tests use for solid cells; the tile tests below show that it stops a sweep.
constexpr uint8_t kSolid = 16;

// The kept hit's placement and normal.
void expectHit(const CollisionQuery& q, float px, float py, float nx, float ny)
{
    // ASSERT_TRUE only leaves this helper, so a missing hit skips the field checks. Exact equality
    // is meant: placements are rounded to whole pixels.
    ASSERT_TRUE(q.hasHit());
    EXPECT_EQ(q.px, px);
    EXPECT_EQ(q.py, py);
    EXPECT_EQ(q.nx, nx);
    EXPECT_EQ(q.ny, ny);
}

// What a query keeps, for comparing two of them.
struct Kept
{
    bool hit;
    float time;
    float distanceKey;
    float px;
    float py;
    float nx;
    float ny;
    int32_t type;
    float elasticity;
    float approach;
    // The defaulted equality compares every float with ==, so the order-independence test below
    // needs identical kept values, not close ones.
    bool operator==(const Kept&) const = default;
};

Kept kept(const CollisionQuery& q)
{
    return {q.hasHit(), q.time, q.distanceKey, q.px,         q.py,
            q.nx,       q.ny,   q.type,        q.elasticity, q.approach};
}

TEST(CollisionQuery, BuildingFillsTheDerivedFieldsAndNoHit)
{
    // The motion (3, -4) gives a squared length of 9 + 16 = 25, and an end point of (10 + 3, 20 -
    // 4) = (13, 16).
    const CollisionQuery q(10.0f, 20.0f, 3.0f, -4.0f, 1.0f, 2.0f, 7.0f);
    EXPECT_EQ(q.motionLengthSquared, 25.0f);
    EXPECT_EQ(q.x1, 13.0f);
    EXPECT_EQ(q.y1, 16.0f);
    EXPECT_EQ(q.radius, 7.0f);
    EXPECT_FALSE(q.hasHit());
    // A fresh query keeps zeros in every field.
    EXPECT_EQ(kept(q), (Kept{false, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(CollisionQuery, RoundingTakesHalvesUp)
{
    // Halves go toward plus infinity, so -2.5 gives -2, not -3. The results match floor(v + 0.5).
    EXPECT_EQ(world::roundToPixel(2.5f), 3.0f);
    EXPECT_EQ(world::roundToPixel(-2.5f), -2.0f);
    EXPECT_EQ(world::roundToPixel(-2.6f), -3.0f);
    EXPECT_EQ(world::roundToPixel(0.49999997f), 1.0f);  // the float sum rounds up to 1
}

// --- offering hits --------------------------------------------------------

TEST(CollisionQueryOffer, AHitThatIsNotApproachedIsNeverKept)
{
    // The arguments of offerHit are time, key, placement x and y, normal x and y, type and
    // elasticity. Approach is velocity dot normal: (10, 0)·(-1, 0) = -10. Only a negative approach
    // is kept.
    CollisionQuery q(0, 0, 10, 0, 10, 0, 5);
    q.offerHit(0.5f, 1.0f, 5, 0, 0, 1, 3, 0.5f);  // sliding along: approach 0
    q.offerHit(0.5f, 1.0f, 5, 0, 1, 0, 3, 0.5f);  // leaving: approach > 0
    EXPECT_FALSE(q.hasHit());
    q.offerHit(0.5f, 4.0f, 5, 0, -1, 0, 3, 0.5f);
    EXPECT_TRUE(q.hasHit());
    EXPECT_EQ(q.approach, -10.0f);
    // A nearer hit that is not approached leaves the kept one.
    q.offerHit(0.1f, 1.0f, 1, 0, 0, -1, 9, 0.5f);
    EXPECT_EQ(q.type, 3);
}

struct Candidate
{
    float time;
    float key;
    float nx;
    float ny;
    int32_t type;
};

// The reference: the first approached candidate among those of least key.
int referenceWinner(const std::vector<Candidate>& candidates, float vx, float vy)
{
    // The strict < keeps the earlier candidate on a tie of keys, and -1 means no candidate is
    // approached.
    int winner = -1;
    for (int i = 0; i < static_cast<int>(candidates.size()); ++i)
    {
        const Candidate& c = candidates[static_cast<size_t>(i)];
        if (vx * c.nx + vy * c.ny < 0.0f &&
            (winner < 0 || c.key < candidates[static_cast<size_t>(winner)].key))
        {
            winner = i;
        }
    }
    return winner;
}

Kept offerAll(const std::vector<Candidate>& candidates, float vx, float vy)
{
    // The motion is 100 along x, but approach is judged by the separate velocity (vx, vy). The
    // placement x is time times 100.
    CollisionQuery q(0, 0, 100, 0, vx, vy, 10);
    for (const Candidate& c : candidates)
    {
        q.offerHit(c.time, c.key, c.time * 100, 0, c.nx, c.ny, c.type, 0.5f);
    }
    return kept(q);
}

std::vector<Candidate> randomCandidates(std::mt19937& random, int count, int keyRange)
{
    std::uniform_int_distribution<int> key(0, keyRange);
    std::uniform_real_distribution<float> angle(0.0f, 6.2831853f);
    std::vector<Candidate> candidates;
    for (int i = 0; i < count; ++i)
    {
        const float a = angle(random);
        // Times rise with the order of offer, normals are unit vectors at random angles, and type
        // i + 1 names the candidate by its index while never matching the 0 of an empty query.
        candidates.push_back({static_cast<float>(i) / 16.0f, static_cast<float>(key(random)),
                              std::cos(a), std::sin(a), i + 1});
    }
    return candidates;
}

TEST(CollisionQueryOffer, KeepsTheFirstApproachedCandidateOfLeastKey)
{
    std::mt19937 random(11);
    for (int round = 0; round < 2000; ++round)
    {
        // Few keys, so that ties are common.
        const auto candidates = randomCandidates(random, 1 + round % 9, 6);
        const float vx = 3.0f;
        const float vy = -1.0f;
        const int winner = referenceWinner(candidates, vx, vy);
        const Kept result = offerAll(candidates, vx, vy);
        // A hit must be kept exactly when at least one candidate has a negative velocity dot
        // normal.
        ASSERT_EQ(result.hit, winner >= 0);
        if (winner >= 0)
        {
            ASSERT_EQ(result.type, candidates[static_cast<size_t>(winner)].type) << round;
        }
    }
}

TEST(CollisionQueryOffer, EarliestHitIgnoresFartherAndRecedingCandidatesAndOrder)
{
    std::mt19937 random(12);
    const float vx = -2.0f;
    const float vy = 5.0f;
    for (int round = 0; round < 1000; ++round)
    {
        // Keys range over 0 to 1000 here, so ties are rare but still possible.
        auto candidates = randomCandidates(random, 2 + round % 7, 1000);
        const Kept before = offerAll(candidates, vx, vy);

        // A farther candidate, approached, anywhere in the order.
        if (before.hit)
        {
            auto farther = candidates;
            const size_t at = static_cast<size_t>(round) % (farther.size() + 1);
            // The normal (0, -1) gives an approach of -2·0 + 5·(-1) = -5, so the candidate is
            // approached but keyed one past the kept hit. Inserting at round % (size + 1) covers
            // every position, including the end.
            farther.insert(farther.begin() + static_cast<std::ptrdiff_t>(at),
                           {0.9f, before.distanceKey + 1.0f, 0.0f, -1.0f, 99});
            ASSERT_EQ(offerAll(farther, vx, vy), before);
        }
        // A receding candidate at key 0, first in the order.
        auto receding = candidates;
        // The normal (-2, 5) dotted with the velocity gives 4 + 25 = 29 > 0, so this candidate
        // would win on key 0 if receding hits were not dropped.
        receding.insert(receding.begin(), {0.0f, 0.0f, vx, vy, 98});
        ASSERT_EQ(offerAll(receding, vx, vy), before);

        // With distinct keys the order of offers does not matter.
        std::sort(candidates.begin(), candidates.end(),
                  [](const Candidate& a, const Candidate& b) { return a.key < b.key; });
        // std::unique after the sort drops equal keys, because on a tie the first offered wins and
        // shuffling could change the result.
        candidates.erase(
            std::unique(candidates.begin(), candidates.end(),
                        [](const Candidate& a, const Candidate& b) { return a.key == b.key; }),
            candidates.end());
        const Kept sorted = offerAll(candidates, vx, vy);
        std::shuffle(candidates.begin(), candidates.end(), random);
        ASSERT_EQ(offerAll(candidates, vx, vy), sorted);
    }
}

// --- circles --------------------------------------------------------------

TEST(CollisionQueryCircle, MovingOntoACircleStopsAtTheRoundedContact)
{
    // Radius sum 30; the centre reaches x = 70 at t = 0.7.
    CollisionQuery q = moving(0, 0, 100, 0, 10);
    // The key is the squared distance travelled, 70² = 4900. The approach is (100, 0)·(-1, 0) =
    // -100.
    q.sweepCircle(100, 0, 20, 4, 0.9f, false);
    expectHit(q, 70, 0, -1, 0);
    EXPECT_FLOAT_EQ(q.time, 0.7f);
    EXPECT_EQ(q.distanceKey, 4900.0f);
    EXPECT_EQ(q.type, 4);
    EXPECT_EQ(q.elasticity, 0.9f);
    EXPECT_EQ(q.approach, -100.0f);
}

TEST(CollisionQueryCircle, OverlapAtTheStart)
{
    // Resolved: pushed out along the centre line to the radius sum, at time 0.
    CollisionQuery resolved = moving(90, 0, 10, 0, 10);
    // The start at 90 is 10 from the centre, within the radius sum of 30. It is pushed to 100 - 30
    // = 70.
    resolved.sweepCircle(100, 0, 20, 4, 0.9f, true);
    expectHit(resolved, 70, 0, -1, 0);
    EXPECT_EQ(resolved.time, 0.0f);
    EXPECT_EQ(resolved.distanceKey, 0.0f);

    // Unresolved: only the exit is found, whose normal goes along the motion.
    CollisionQuery unresolved = moving(90, 0, 50, 0, 10);
    // That exit normal gives a positive approach, so offerHit drops it.
    unresolved.sweepCircle(100, 0, 20, 4, 0.9f, false);
    EXPECT_FALSE(unresolved.hasHit());

    // A start exactly at the centre gets nothing either way.
    CollisionQuery centred = moving(100, 0, 10, 0, 10);
    // With the two centres equal there is no centre line to push along.
    centred.sweepCircle(100, 0, 20, 4, 0.9f, true);
    EXPECT_FALSE(centred.hasHit());
}

TEST(CollisionQueryCircle, MissesAndContactsBeyondTheMotionGiveNothing)
{
    CollisionQuery pastSide = moving(0, 0, 100, 0, 10);
    pastSide.sweepCircle(50, 40, 20, 4, 0.9f, false);  // closest approach 40 > 30
    EXPECT_FALSE(pastSide.hasHit());
    CollisionQuery shortMotion = moving(0, 0, 60, 0, 10);
    shortMotion.sweepCircle(100, 0, 20, 4, 0.9f, false);  // contact at x = 70
    EXPECT_FALSE(shortMotion.hasHit());
}

// --- ground planes --------------------------------------------------------

TEST(CollisionQueryGroundPlane, AHalfwayHitRecordsTheSquaredFraction)
{
    // The centre must stop at 30100 - 10 = 30090, which is 90 of the 180 of motion, a fraction of
    // 0.5. Time records its square, 0.25, and the key is 90² = 8100.
    CollisionQuery q = moving(500, 30000, 0, 180, 10);
    q.sweepGroundPlane(30100, 2, 0.2f);
    expectHit(q, 500, 30090, 0, -1);
    EXPECT_EQ(q.time, 0.25f);
    EXPECT_EQ(q.distanceKey, 8100.0f);
}

TEST(CollisionQueryGroundPlane, OnlyAMotionDownThatReachesTheLineHits)
{
    CollisionQuery up = moving(500, 30200, 0, -180, 10);
    up.sweepGroundPlane(30100, 2, 0.2f);
    EXPECT_FALSE(up.hasHit());
    CollisionQuery level = moving(500, 30090, 50, 0, 10);
    level.sweepGroundPlane(30100, 2, 0.2f);
    EXPECT_FALSE(level.hasHit());
    // Reaching 30090 needs 90 down, one more than the motion.
    CollisionQuery tooShort = moving(500, 30000, 0, 89, 10);
    tooShort.sweepGroundPlane(30100, 2, 0.2f);
    EXPECT_FALSE(tooShort.hasHit());
    CollisionQuery below = moving(500, 30095, 0, 20, 10);  // already past the line
    below.sweepGroundPlane(30100, 2, 0.2f);
    EXPECT_FALSE(below.hasHit());
}

// --- segments -------------------------------------------------------------

TEST(CollisionQuerySegment, HitsTheFrontPlacingTheCentreOnePixelClear)
{
    // A floor from x 0 to 100 at y 100 facing up.
    CollisionQuery q = moving(50, 0, 0, 100, 10);
    // The arguments are the segment start, its extent, its normal, the type and the elasticity, so
    // this segment runs from x 100 back to 0. Contact comes at y 90, time 90/100. The centre is
    // placed one pixel clear at 89, and the key squares that placed distance, not the contact one.
    q.sweepSegment(100, 100, -100, 0, 0, -1, 4, 0.2f);
    expectHit(q, 50, 89, 0, -1);
    EXPECT_FLOAT_EQ(q.time, 0.9f);
    EXPECT_EQ(q.distanceKey, 89.0f * 89.0f);
}

TEST(CollisionQuerySegment, ParallelAwayAndPastTheEndsGiveNothing)
{
    struct Case
    {
        float x0, y0, dx, dy;
        const char* what;
    };
    const Case cases[] = {
        {-50, 90, 200, 0, "parallel to the segment"},
        {50, 200, 0, -150, "from behind, moving along the normal"},
        {150, 0, 0, 100, "past the right end"},
        {-15, 0, 0, 100, "past the left end, within the radius"},
    };
    for (const Case& c : cases)
    {
        CollisionQuery q = moving(c.x0, c.y0, c.dx, c.dy, 10);
        q.sweepSegment(100, 100, -100, 0, 0, -1, 4, 0.2f);
        EXPECT_FALSE(q.hasHit()) << c.what;
    }
}

// --- cell edges and tiles -------------------------------------------------

TEST(CollisionQueryTiles, FallingOntoTheTopOfASolidCell)
{
    auto map = openMap();
    map->at(10, 400).setTile(kSolid, 1);
    // Cell (10, 400) spans x 1000 to 1100 and y 40000 to 40100. The centre touches at 40000 - 30 =
    // 39970, 70 into a motion of 100, and is placed one pixel clear.
    CollisionQuery q = moving(1050, 39900, 0, 100, 30);
    q.sweepTileMap(*map);
    expectHit(q, 1050, 40000 - 30 - 1, 0, -1);
    EXPECT_FLOAT_EQ(q.time, 0.7f);  // the centre reaches top - radius
    EXPECT_EQ(q.type, world::kCollisionTypeTile);
    EXPECT_EQ(q.elasticity, 0.2f);
}

TEST(CollisionQueryTiles, AStartWithinTheRadiusOfAnEdgeIsPushedOutExactly)
{
    auto map = openMap();
    map->at(10, 400).setTile(kSolid, 1);
    // Starting 20 above the top with radius 30 pushes the centre out to exactly top - radius.
    // There is no extra pixel, and the time is 0.
    CollisionQuery q = moving(1050, 39980, 0, 10, 30);
    q.sweepTileMap(*map);
    expectHit(q, 1050, 39970, 0, -1);
    EXPECT_EQ(q.time, 0.0f);
    EXPECT_EQ(q.distanceKey, 0.0f);

    // The same from the side, against the cell's left edge.
    CollisionQuery side = moving(985, 40050, 10, 0, 30);
    side.sweepTileMap(*map);
    expectHit(side, 970, 40050, -1, 0);
}

TEST(CollisionQueryTiles, ACornerIsARoundedObstacle)
{
    auto map = openMap();
    map->at(11, 401).setTile(kSolid, 1);
    // Diagonally down-right toward the cell's top-left corner (1100, 40100).
    CollisionQuery q = moving(1050, 40050, 45, 45, 10);
    q.sweepTileMap(*map);
    ASSERT_TRUE(q.hasHit());
    EXPECT_NEAR(q.nx, -std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(q.ny, -std::sqrt(0.5f), 1e-6f);
    EXPECT_EQ(q.px, 1093.0f);  // centre 10 short of the corner, rounded
    EXPECT_EQ(q.py, 40093.0f);
}

TEST(CollisionQueryTiles, OnlyTheStartCellsNeighboursTowardTheMotionAreTested)
{
    auto map = openMap();
    map->at(10, 400).setTile(kSolid, 1);
    // Above the line between columns 10 and 11: the centre's column is 11.
    CollisionQuery boundary = moving(1100, 39900, 0, 100, 30);
    boundary.sweepTileMap(*map);
    EXPECT_FALSE(boundary.hasHit());
    map->at(11, 400).setTile(kSolid, 1);
    CollisionQuery nowSolid = moving(1100, 39900, 0, 100, 30);
    nowSolid.sweepTileMap(*map);
    EXPECT_TRUE(nowSolid.hasHit());

    // The start cell itself is never tested, nor any cell behind the motion.
    auto other = openMap();
    other->at(10, 399).setTile(kSolid, 1);
    other->at(10, 398).setTile(kSolid, 1);
    // The start (1050, 39950) lies in the solid cell (10, 399), with (10, 398) above it, behind a
    // downward motion.
    CollisionQuery inside = moving(1050, 39950, 0, 40, 30);
    inside.sweepTileMap(*other);
    EXPECT_FALSE(inside.hasHit());
}

TEST(CollisionQueryTiles, CellsOutsideTheGridAreSolid)
{
    auto map = openMap();
    struct Case
    {
        float x0, y0, dx, dy;
        float px, py, nx, ny;
    };
    // Each expected placement is radius + 1 = 21 inside the grid edge: 0 + 21, 3800 - 21, 0 + 21
    // and 150200 - 21.
    const Case cases[] = {
        {50, 5050, -60, 0, 21, 5050, 1, 0},        // into column -1
        {3750, 5050, 60, 0, 3779, 5050, -1, 0},    // into column 38
        {550, 50, 0, -60, 550, 21, 0, 1},          // into row -1
        {550, 150150, 0, 60, 550, 150179, 0, -1},  // into row 1502
    };
    for (const Case& c : cases)
    {
        CollisionQuery q = moving(c.x0, c.y0, c.dx, c.dy, 20);
        q.sweepTileMap(*map);
        SCOPED_TRACE(testing::Message() << c.x0 << ", " << c.y0);
        expectHit(q, c.px, c.py, c.nx, c.ny);
    }
    // Starts far outside, or no number at all, read nothing outside the grid.
    const float far[][2] = {{-1e30f, 5000}, {1e30f, 1e30f}, {NAN, 500}, {500, -1e9f}};
    for (const auto& start : far)
    {
        CollisionQuery q = moving(start[0], start[1], 30, 30, 20);
        q.sweepTileMap(*map);
    }
}

// --- every test skips only what it would miss -----------------------------

using world_test::keptBy;
using world_test::PlainSweep;
using world_test::RandomSweeps;
using world_test::sameBits;

TEST(CollisionQueryReach, SkippingFarSurfacesChangesNoResult)
{
    RandomSweeps random(11);
    int hits = 0;
    for (int i = 0; i < 400000; ++i)
    {
        // PlainSweep and CollisionQuery get the same start, motion and radius, and then the same
        // surface, and their kept results must match bit for bit.
        PlainSweep plain(random.coordinate(), random.coordinate(), random.motion(), random.motion(),
                         random.radius());
        CollisionQuery q(plain.x0, plain.y0, plain.dx, plain.dy, plain.dx, plain.dy, plain.radius);
        // One case in four uses a surface of size 0.
        const float r = random.next() % 4 == 0 ? 0.0f : std::fabs(random.scaled(200.0f));
        float x = 0.0f;
        float y = 0.0f;
        // nearPath fills x and y from the sweep and the reach radius plus r, placing the surface
        // relative to the path.
        random.nearPath(plain, plain.radius + r, x, y);
        switch (random.next() % 3)
        {
            case 0:
            {
                const bool resolve = random.next() % 2 == 0;
                plain.circle(x, y, r, 4, 0.9f, resolve);
                q.sweepCircle(x, y, r, 4, 0.9f, resolve);
                break;
            }
            case 1:
            {
                // Along an axis or at any angle, facing either way.
                const float angle = random.uniform() * 6.2831853f;
                const float length = std::fabs(random.scaled(600.0f));
                float sx = length * std::cos(angle);
                float sy = length * std::sin(angle);
                if (random.next() % 2 == 0)
                {
                    (random.next() % 2 == 0 ? sx : sy) = 0.0f;
                }
                // (-sy, sx) is perpendicular to the segment. Since the angle covers the full
                // circle, it faces either side.
                const world::Vector2 n = world::normalizeVector2({-sy, sx});
                plain.segment(x, y, sx, sy, n.x, n.y, 4, 0.5f);
                q.sweepSegment(x, y, sx, sy, n.x, n.y, 4, 0.5f);
                break;
            }
            default:
                plain.groundPlane(y, 2, 0.2f);
                q.sweepGroundPlane(y, 2, 0.2f);
                break;
        }
        hits += plain.kept.hit ? 1 : 0;
        ASSERT_TRUE(sameBits(keptBy(q), plain.kept))
            << "case " << i << ": from (" << plain.x0 << ", " << plain.y0 << ") by (" << plain.dx
            << ", " << plain.dy << ") radius " << plain.radius << ", surface at (" << x << ", " << y
            << ") size " << r;
    }
    // Enough cases hit for the comparison to mean something.
    EXPECT_GT(hits, 20000);
}

// Half the cells solid, at random.
std::unique_ptr<TileMap> randomlySolidMap(uint32_t seed)
{
    auto map = std::make_unique<TileMap>();
    std::mt19937 tiles(seed);
    for (world::TileMapCell& cell : map->cells)
    {
        // tiles() % 2 makes each cell solid or open with even odds.
        cell.setTile(tiles() % 2 == 0 ? kSolid : world::kTileOpen, 0);
    }
    return map;
}

TEST(CollisionQueryReach, SkippingFarCellsChangesNoResult)
{
    const auto map = randomlySolidMap(12);
    RandomSweeps random(13);
    int hits = 0;
    for (int i = 0; i < 400000; ++i)
    {
        // Mostly inside the grid, now and then far outside it or no number.
        const bool inside = random.next() % 16 != 0;
        const float x0 = inside ? random.uniform() * 3800.0f : random.coordinate();
        const float y0 = inside ? random.uniform() * 150200.0f : random.coordinate();
        PlainSweep plain(x0, y0, random.motion(), random.motion(), random.radius());
        CollisionQuery q(plain.x0, plain.y0, plain.dx, plain.dy, plain.dx, plain.dy, plain.radius);
        plain.tileMap(*map);
        q.sweepTileMap(*map);
        hits += plain.kept.hit ? 1 : 0;
        ASSERT_TRUE(sameBits(keptBy(q), plain.kept))
            << "case " << i << ": from (" << plain.x0 << ", " << plain.y0 << ") by (" << plain.dx
            << ", " << plain.dy << ") radius " << plain.radius;
    }
    EXPECT_GT(hits, 20000);
}

TEST(CollisionQueryReach, StartsOnAndBesideCellBordersFindTheSameCells)
{
    // The start cell decides which cells are looked at: a start on a border,
    // or a few floats either side of it, along either axis, over the grid and
    // a few cells past its edges.
    const auto map = randomlySolidMap(14);
    RandomSweeps random(15);
    const auto nudged = [](float v, int steps)
    {
        for (; steps > 0; --steps)
        {
            // nextafter moves one representable float at a time, so steps from -2 to 2 test the
            // border itself and two floats on each side of it.
            v = std::nextafter(v, HUGE_VALF);
        }
        for (; steps < 0; ++steps)
        {
            v = std::nextafter(v, -HUGE_VALF);
        }
        return v;
    };
    // border·100 is a cell border. Rows run to 1502 + 4, and x borders stop at the column count +
    // 4, where alongX turns false.
    for (int border = -4; border <= static_cast<int>(world::kTileMapRows) + 4; ++border)
    {
        for (int steps = -2; steps <= 2; ++steps)
        {
            const float onBorder = nudged(static_cast<float>(border) * 100.0f, steps);
            const bool alongX = border <= static_cast<int>(world::kTileMapColumns) + 4;
            for (const bool startOnX : {true, false})
            {
                if (startOnX && !alongX)
                {
                    continue;
                }
                const float x0 = startOnX ? onBorder : random.uniform() * 3800.0f;
                const float y0 = startOnX ? random.uniform() * 150200.0f : onBorder;
                PlainSweep plain(x0, y0, random.motion(), random.motion(), random.radius());
                CollisionQuery q(plain.x0, plain.y0, plain.dx, plain.dy, plain.dx, plain.dy,
                                 plain.radius);
                plain.tileMap(*map);
                q.sweepTileMap(*map);
                ASSERT_TRUE(sameBits(keptBy(q), plain.kept))
                    << "from (" << plain.x0 << ", " << plain.y0 << ") by (" << plain.dx << ", "
                    << plain.dy << ") radius " << plain.radius;
            }
        }
    }
}

// --- response -------------------------------------------------------------

TEST(CollisionQueryRespond, ReversesTheNormalPartScaledByElasticityAndAxis)
{
    struct Case
    {
        float scaleX, scaleY;
        float vx, vy;
    };
    // A hit on a floor (normal (0, -1)), elasticity 0.5, velocity (30, 100).
    const Case cases[] = {
        {1, 1, 30, -50},
        {1, 0, 30, 0},
        {0, 2, 30, -100},
    };
    for (const Case& c : cases)
    {
        // The velocity (30, 100) hits a floor with normal (0, -1) and elasticity 0.5. The normal
        // part 100 becomes -0.5·scaleY·100, giving -50, 0 and -100 for the three cases, while the
        // tangential 30 stays whatever scaleX is.
        CollisionQuery q(0, 0, 30, 100, 30, 100, 10);
        q.offerHit(0.5f, 100, 15, 50, 0, -1, 1, 0.5f);
        q.respond(c.scaleX, c.scaleY);
        EXPECT_EQ(q.vx, c.vx);
        EXPECT_EQ(q.vy, c.vy);
    }
}

}  // namespace
