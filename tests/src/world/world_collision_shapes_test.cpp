/*
 * Checks the world's collision shapes one kind at a time: circles, convex hulls, and compounds
 * that place other shapes at offsets. Each shape answers a contact query that returns the push
 * vector for an overlapping circle or rectangle. It also answers a sweep that stops a moving
 * circle, given as a CollisionQuery, against the shape placed at a position. A hull must be filled
 * through reset, addVertex and then finalize before it answers anything. Compounds receive
 * pointers to children declared earlier in the same test, so the children outlive them, and
 * warnings are read back through PrintCapture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "src/world/world_collision_shapes.h"
#include "support/PrintCapture.h"

namespace
{

using world::CollisionContact;
using world::CollisionQuery;
using world::CollisionShapeCircle;
using world::CollisionShapeCompound;
using world::CollisionShapeConvexHull;
using world::Vector2;

// Builds a query that passes the motion (dx, dy) a second time as its velocity. The corner test
// builds its queries directly because it needs the two to differ.
CollisionQuery moving(float x0, float y0, float dx, float dy, float radius)
{
    return CollisionQuery(x0, y0, dx, dy, dx, dy, radius);
}

void addVertices(CollisionShapeConvexHull& hull, const std::vector<Vector2>& vertices)
{
    // reset comes before any vertex. It sets type 3 and elasticity 0.5, which the sweep tests read
    // back from the query after a hit.
    hull.reset(3, 0.5f);
    for (const Vector2& v : vertices)
    {
        hull.addVertex(v.x, v.y);
    }
}

// The square 0 to 100 on both axes, counter-clockwise on screen (y down).
const std::vector<Vector2> kSquare = {{0, 0}, {0, 100}, {100, 100}, {100, 0}};

CollisionShapeConvexHull squareHull()
{
    CollisionShapeConvexHull hull;
    addVertices(hull, kSquare);
    // finalize's result is not checked here. The tests that need a failing finalize build their
    // hulls by hand.
    hull.finalize();
    return hull;
}

// The contact vector points from the shape toward what it overlaps and is as long as the overlap;
// the 1e-4 tolerance absorbs square roots. ASSERT_TRUE only leaves this helper, so a missing
// contact is reported once and the test goes on.
void expectContact(const CollisionContact& contact, float x, float y)
{
    ASSERT_TRUE(contact.found);
    EXPECT_NEAR(contact.vector.x, x, 1e-4f);
    EXPECT_NEAR(contact.vector.y, y, 1e-4f);
}

TEST(CollisionShapeBase, IsMadeEnabledAndNotATrigger)
{
    const CollisionShapeCircle circle(1, 2, 0.5f);
    EXPECT_TRUE(circle.enabled());
    EXPECT_FALSE(circle.isTrigger());
}

// --- circles --------------------------------------------------------------

TEST(CollisionShapeCircle, CircleContacts)
{
    // The shape circle has radius 50 and sits at the query's origin. Coincident centres give no
    // direction, so the whole radius sum, 50 + 10 = 60, goes along +x. At (30, 40) the distance is
    // 50, the overlap is 60 - 50 = 10 along (0.6, 0.8), which gives (6, 8).
    const CollisionShapeCircle circle(50, 2, 0.5f);
    expectContact(circle.findCircleContact(0, 0, 10), 60, 0);  // coincident centres
    expectContact(circle.findCircleContact(30, 40, 10), 6, 8);
    EXPECT_FALSE(circle.findCircleContact(36, 48, 10).found);  // exactly touching
}

TEST(CollisionShapeCircle, RectangleContacts)
{
    const CollisionShapeCircle circle(50, 2, 0.5f);
    struct Case
    {
        float x, y, width, height;
        bool found;
        float vx, vy;
        const char* what;
    };
    // Two cases traced through. For the first inside case, all four sides are 10 away; the tie
    // goes to the top, giving 10 + 50 = 60 upward, since y grows downward. For the first outside
    // case, the rectangle from x 40 to 60 has its nearest point at (40, 0), 40 from the centre, so
    // the push is 50 - 40 = 10 along +x.
    const Case cases[] = {
        // Centre inside: to the nearest side, lengthened by the radius.
        {-10, -10, 20, 20, true, 0, -60, "small square around the centre"},
        {-30, -5, 100, 20, true, 0, -55, "wide rectangle, top side nearest"},
        {-8, -30, 20, 100, true, -58, 0, "tall rectangle, left side nearest"},
        // Centre outside: the overlap, toward the rectangle.
        {40, -10, 20, 20, true, 10, 0, "overlapping on the right"},
        {-20, 30, 40, 40, true, 0, 20, "overlapping below"},
        {50, -10, 20, 20, false, 0, 0, "touching at exactly the radius"},
        {500, 500, 10, 10, false, 0, 0, "far away"},
        // Centre on the outline: the edge's outward normal times the radius.
        {-10, 0, 20, 20, true, 0, -50, "on the top edge"},
        {0, -10, 20, 20, true, -50, 0, "on the left edge"},
        {-10, -20, 20, 20, true, 0, 50, "on the bottom edge"},
        {-20, -10, 20, 20, true, 50, 0, "on the right edge"},
        {0, 0, 20, 20, true, 0, -50, "on the top-left corner"},
        // Without width the rectangle is a line, still without a NaN.
        {10, -10, 0, 20, true, 40, 0, "a vertical line"},
    };
    for (const Case& c : cases)
    {
        // Tags any failure in this loop with the case's description.
        SCOPED_TRACE(c.what);
        const CollisionContact contact = circle.findRectangleContact(c.x, c.y, c.width, c.height);
        EXPECT_EQ(contact.found, c.found);
        if (c.found)
        {
            expectContact(contact, c.vx, c.vy);
        }
    }
}

// Projecting the centre onto an edge through it leaves rounding along the edge
// for most fractional rectangles; the answer must still be the edge's normal.
TEST(CollisionShapeCircle, ACentreOnAnEdgeOfAFractionalRectangleGetsThatEdgesNormal)
{
    const CollisionShapeCircle circle(50, 2, 0.5f);
    // Forty rectangles with fractional extents on both sides of the centre; i = 1 gives an edge
    // running 1.47 before the centre and 3.63 after it. The checks are exact EXPECT_EQ, so any
    // tangential residue in the vector would fail.
    for (int i = 1; i <= 40; ++i)
    {
        const float before = 0.37f * static_cast<float>(i) + 1.1f;  // from the edge's one end
        const float after = 2.93f * static_cast<float>(i) + 0.7f;   // to its other end
        const float depth = 13.3f;
        struct Case
        {
            float x, y, width, height;
            float vx, vy;
            const char* what;
        };
        const Case cases[] = {
            {-before, 0, before + after, depth, 0, -50, "top edge"},
            {0, -before, depth, before + after, -50, 0, "left edge"},
            {-before, -depth, before + after, depth, 0, 50, "bottom edge"},
            {-depth, -before, depth, before + after, 50, 0, "right edge"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.what << " " << i);
            const CollisionContact contact =
                circle.findRectangleContact(c.x, c.y, c.width, c.height);
            ASSERT_TRUE(contact.found);
            EXPECT_EQ(contact.vector.x, c.vx);
            EXPECT_EQ(contact.vector.y, c.vy);
        }
    }
}

TEST(CollisionShapeCircle, SweepsWithoutPushingOutAStartInside)
{
    // Radius 20, type 6, elasticity 0.7, placed by the sweep at (100, 0). A radius-10 circle
    // moving from 0 touches at a centre distance of 30, so px = 100 - 30 = 70, and the hit copies
    // the shape's type and elasticity into the query.
    const CollisionShapeCircle circle(20, 6, 0.7f);
    CollisionQuery onto = moving(0, 0, 100, 0, 10);
    circle.sweep(onto, 100, 0);
    ASSERT_TRUE(onto.hasHit());
    EXPECT_EQ(onto.px, 70.0f);
    EXPECT_EQ(onto.type, 6);
    EXPECT_EQ(onto.elasticity, 0.7f);

    // Starting at 95, only 5 from the centre and well inside the reach of 30, the sweep reports
    // nothing rather than pushing the circle out.
    CollisionQuery inside = moving(95, 0, 3, 0, 10);
    circle.sweep(inside, 100, 0);
    EXPECT_FALSE(inside.hasHit());
}

// --- convex hulls ---------------------------------------------------------

TEST(CollisionShapeConvexHull, FinalizeGivesOutwardNormalsAndProjections)
{
    const CollisionShapeConvexHull hull = squareHull();
    ASSERT_EQ(hull.vertexCount(), 4);
    EXPECT_EQ(hull.minX, 0.0f);
    EXPECT_EQ(hull.maxY, 100.0f);
    EXPECT_EQ(hull.width, 100.0f);
    // Edge i runs from vertex i to the next vertex, wrapping back to vertex 0, so edge 0 from (0,
    // 0) to (0, 100) faces -x. Each projection spans the vertices' dot products with that normal:
    // along (-1, 0), the x values 0 and 100 give -100 to 0, with mid -50.
    const Vector2 normals[] = {{-1, 0}, {0, 1}, {1, 0}, {0, -1}};
    const float mins[] = {-100, 0, 0, -100};
    for (int32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(hull.normal(i).x, normals[i].x) << i;
        EXPECT_EQ(hull.normal(i).y, normals[i].y) << i;
        EXPECT_EQ(hull.projection(i).min, mins[i]) << i;
        EXPECT_EQ(hull.projection(i).max, mins[i] + 100) << i;
        EXPECT_EQ(hull.projection(i).mid, mins[i] + 50) << i;
    }
}

TEST(CollisionShapeConvexHull, StruckFromAboveGivesTheTopEdgesNormal)
{
    const CollisionShapeConvexHull hull = squareHull();
    // The hull is placed at (1000, 1000), so its top is at y = 1000. A radius-30 circle falling
    // from 900 would touch with its centre at 970; the reported py of 969 stops one pixel short of
    // touching.
    CollisionQuery q = moving(1050, 900, 0, 100, 30);
    hull.sweep(q, 1000, 1000);
    ASSERT_TRUE(q.hasHit());
    EXPECT_EQ(q.nx, 0.0f);
    EXPECT_EQ(q.ny, -1.0f);
    EXPECT_EQ(q.py, 969.0f);
    EXPECT_EQ(q.type, 3);
    EXPECT_EQ(q.elasticity, 0.5f);
}

TEST(CollisionShapeConvexHull, AMotionThroughTheWidenedBoxIsTestedEvenWithBothEndsOutside)
{
    const CollisionShapeConvexHull hull = squareHull();
    // Both ends, x = -200 and x = 200, lie outside the hull, yet the path crosses it. Touching
    // would happen at x = -10, and px is -11.
    CollisionQuery through = moving(-200, 50, 400, 0, 10);
    hull.sweep(through, 0, 0);
    ASSERT_TRUE(through.hasHit());
    EXPECT_EQ(through.px, -11.0f);
    EXPECT_EQ(through.nx, -1.0f);

    // At y = 115 the circle reaches down only to 105, which is 5 beyond the hull's bottom edge at
    // 100, so it passes.
    CollisionQuery past = moving(-200, 115, 400, 0, 10);
    hull.sweep(past, 0, 0);
    EXPECT_FALSE(past.hasHit());
}

TEST(CollisionShapeConvexHull, ACornerIsSweptOnlyWhenTheMotionGoesAgainstOneOfItsEdges)
{
    const CollisionShapeConvexHull hull = squareHull();
    // Overlapping the top-left corner with a velocity into it: moving in, the
    // corner pushes out at time 0; moving out, the corner is not tested.
    CollisionQuery in(-5, -5, 10, 10, 10, 10, 10);
    // The start (-5, -5) is about 7.07 from the corner (0, 0), inside the radius of 10. The hit
    // therefore comes at time 0, with the normal pointing from the corner toward the centre: minus
    // the square root of one half on both axes.
    hull.sweep(in, 0, 0);
    ASSERT_TRUE(in.hasHit());
    EXPECT_EQ(in.time, 0.0f);
    EXPECT_NEAR(in.nx, -std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(in.ny, -std::sqrt(0.5f), 1e-6f);

    // The overlap is the same, but the motion (-10, -10) leads away from both edges meeting at the
    // corner, so no hit is reported.
    CollisionQuery out(-5, -5, -10, -10, 10, 10, 10);
    hull.sweep(out, 0, 0);
    EXPECT_FALSE(out.hasHit());
}

TEST(CollisionShapeConvexHull, CircleAndRectangleContactsTakeTheShallowestNormal)
{
    const CollisionShapeConvexHull hull = squareHull();
    // The vector points from the hull toward the circle, along the normal that needs the least
    // push. A radius-20 circle centred 10 above the top overlaps by 10; one centred 5 right of the
    // right edge overlaps by 15.
    expectContact(hull.findCircleContact(50, -10, 20), 0, -10);
    expectContact(hull.findCircleContact(105, 50, 20), 15, 0);
    EXPECT_FALSE(hull.findCircleContact(150, 50, 20).found);
    EXPECT_FALSE(hull.findCircleContact(50, -20, 20).found);  // touching

    // The rectangle from 90 to 110 in x and 40 to 60 in y overlaps by 10 along x but by 60 along
    // y, so x wins. The second, from 95 to 115 in y, overlaps by only 5, along y.
    expectContact(hull.findRectangleContact(90, 40, 20, 20), 10, 0);
    expectContact(hull.findRectangleContact(40, 95, 20, 20), 0, 5);
    EXPECT_FALSE(hull.findRectangleContact(100, 0, 20, 20).found);  // touching
    EXPECT_FALSE(hull.findRectangleContact(300, 300, 20, 20).found);

    // A triangle's slanted edge separates along its own normal.
    CollisionShapeConvexHull triangle;
    addVertices(triangle, {{0, 0}, {0, 100}, {100, 100}});
    ASSERT_TRUE(triangle.finalize());
    // The slanted edge from (100, 100) back to (0, 0) lies on y = x. The centre (40, 40) sits on
    // it, so the depth along its normal is the whole radius of 10, less than along either straight
    // side.
    const CollisionContact slanted = triangle.findCircleContact(40, 40, 10);
    ASSERT_TRUE(slanted.found);
    EXPECT_NEAR(slanted.vector.x, 10.0f * std::sqrt(0.5f), 1e-4f);
    EXPECT_NEAR(slanted.vector.y, -10.0f * std::sqrt(0.5f), 1e-4f);
}

TEST(CollisionShapeConvexHull, KeepsAtMost64VerticesWithAWarning)
{
    CollisionShapeConvexHull hull;
    hull.reset(3, 0.5f);
    // 64 points on a radius-100 circle, with y negated so they run counter-clockwise on screen
    // like kSquare.
    for (int i = 0; i < 64; ++i)
    {
        const float angle = static_cast<float>(i) * 6.2831853f / 64.0f;
        EXPECT_TRUE(hull.addVertex(100.0f * std::cos(angle), -100.0f * std::sin(angle)));
    }
    for (int i = 0; i < 6; ++i)
    {
        // Vertices beyond 64 are refused immediately, and their far-off position must leave the
        // bounds unchanged.
        EXPECT_FALSE(hull.addVertex(1000, 1000));
    }
    // The capture opens only now, so it sees what finalize prints.
    PlinthTest::PrintCapture capture;
    EXPECT_TRUE(hull.finalize());
    EXPECT_EQ(hull.vertexCount(), 64);
    EXPECT_TRUE(capture.contains(Plinth::PRINT_WARNING, "6 more were dropped")) << capture.all();
    EXPECT_EQ(hull.maxX, 100.0f);  // the dropped vertices widened nothing
    EXPECT_LE(hull.maxY, 100.0f);
}

TEST(CollisionShapeConvexHull, RepeatedVerticesAreSkipped)
{
    CollisionShapeConvexHull hull;
    // Consecutive repeats, and a last vertex equal to the first, are dropped without any warning.
    addVertices(hull, {{0, 0}, {0, 0}, {0, 100}, {100, 100}, {100, 100}, {100, 0}, {0, 0}});
    PlinthTest::PrintCapture capture;
    ASSERT_TRUE(hull.finalize());
    EXPECT_TRUE(capture.all().empty());
    // The edges that have a length keep their order, the closing one included:
    // edge 0 still runs from the first vertex given.
    const CollisionShapeConvexHull square = squareHull();
    ASSERT_EQ(hull.vertexCount(), 4);
    for (int32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(hull.vertex(i).x, square.vertex(i).x) << i;
        EXPECT_EQ(hull.vertex(i).y, square.vertex(i).y) << i;
        EXPECT_EQ(hull.normal(i).x, square.normal(i).x) << i;
        EXPECT_EQ(hull.normal(i).y, square.normal(i).y) << i;
    }
    // A sweep against the cleaned hull behaves like one against the plain square: falling from
    // -100 with radius 30, it would touch at -30 and is stopped at -31.
    CollisionQuery q = moving(50, -100, 0, 100, 30);
    hull.sweep(q, 0, 0);
    EXPECT_EQ(q.ny, -1.0f);
    EXPECT_EQ(q.py, -31.0f);
}

TEST(CollisionShapeConvexHull, FewerThanThreeDistinctVerticesLeaveNoHull)
{
    // The lists are empty, one point, and lists that hold two distinct points. The last list has
    // no two neighbours alike and is still refused.
    const std::vector<std::vector<Vector2>> cases = {
        {},
        {{5, 5}},
        {{5, 5}, {50, 5}, {5, 5}},
        {{5, 5}, {5, 5}, {50, 5}, {50, 5}},
        {{5, 5}, {50, 5}, {5, 5}, {50, 5}},
    };
    for (const auto& vertices : cases)
    {
        SCOPED_TRACE(vertices.size());
        CollisionShapeConvexHull hull;
        addVertices(hull, vertices);
        PlinthTest::PrintCapture capture;
        EXPECT_FALSE(hull.finalize());
        EXPECT_TRUE(capture.contains(Plinth::PRINT_WARNING, "needs 3 distinct vertices"));
        // A failed finalize leaves no vertices, and every query on the hull then finds nothing.
        EXPECT_EQ(hull.vertexCount(), 0);
        EXPECT_FALSE(hull.findCircleContact(20, 5, 30).found);
        EXPECT_FALSE(hull.findRectangleContact(0, 0, 60, 60).found);
        CollisionQuery q = moving(20, -50, 0, 100, 10);
        hull.sweep(q, 0, 0);
        EXPECT_FALSE(q.hasHit());
    }
}

// --- compounds ------------------------------------------------------------

TEST(CollisionShapeCompound, SweepsEnabledSolidChildrenAtTheirOffsets)
{
    // Both circles have radius 10. With the compound placed at (100, 0), their centres sit at x =
    // 150 and x = 180, so a radius-10 circle from 0 meets them at 130 and 160, and the type tells
    // which one was struck.
    CollisionShapeCircle near(10, 1, 0.5f);
    CollisionShapeCircle far(10, 2, 0.5f);
    CollisionShapeCompound compound;
    ASSERT_EQ(compound.addChild(&near, 50, 0), 0);
    ASSERT_EQ(compound.addChild(&far, 80, 0), 1);

    // Builds a new query on each call, so each result reflects only the current flags and offsets.
    const auto sweptType = [&]
    {
        CollisionQuery q = moving(0, 0, 200, 0, 10);
        compound.sweep(q, 100, 0);
        return q.type;
    };
    EXPECT_EQ(sweptType(), 1);
    near.setEnabled(false);
    EXPECT_EQ(sweptType(), 2);
    near.setEnabled(true);
    near.setIsTrigger(true);
    EXPECT_EQ(sweptType(), 2);
    near.setIsTrigger(false);
    // Moving the second child to offset -20 puts its centre at 80, struck at 60, ahead of the
    // first child.
    ASSERT_TRUE(compound.setChildOffset(1, -20, 0));
    EXPECT_EQ(sweptType(), 2);
    // The compound's own flags are the system's business, not its sweep's.
    compound.setEnabled(false);
    EXPECT_EQ(sweptType(), 2);
}

TEST(CollisionShapeCompound, RefusesAnEleventhChild)
{
    CollisionShapeCircle leaf(10, 1, 0.5f);
    CollisionShapeCompound compound;
    // The same leaf may be added repeatedly; each add takes the next index, and ten adds fill the
    // compound.
    for (int32_t i = 0; i < 10; ++i)
    {
        ASSERT_EQ(compound.addChild(&leaf, 0, 0), i);
    }
    EXPECT_EQ(compound.addChild(&leaf, 0, 0), -1);
    EXPECT_EQ(compound.childCount(), 10);
    // After clear, indices start again from 0.
    compound.clear();
    EXPECT_EQ(compound.childCount(), 0);
    EXPECT_EQ(compound.addChild(&leaf, 0, 0), 0);
}

TEST(CollisionShapeCompound, RefusesAChildThatIsOrHoldsIt)
{
    CollisionShapeCompound a;
    CollisionShapeCompound b;
    CollisionShapeCompound c;
    CollisionShapeCircle leaf(10, 1, 0.5f);
    // a holds b, b holds c, and c holds the leaf. Each refused add below would close a loop: a
    // inside itself, a under b or c, which it already holds, and b under c. The null child is
    // refused too, and each refusal prints one line.
    ASSERT_EQ(b.addChild(&c, 0, 0), 0);
    ASSERT_EQ(a.addChild(&b, 0, 0), 0);
    ASSERT_EQ(c.addChild(&leaf, 0, 0), 0);

    PlinthTest::PrintCapture capture;
    EXPECT_EQ(a.addChild(&a, 0, 0), -1);
    EXPECT_EQ(b.addChild(&a, 0, 0), -1);
    EXPECT_EQ(c.addChild(&a, 0, 0), -1);
    EXPECT_EQ(c.addChild(&b, 0, 0), -1);
    EXPECT_EQ(a.addChild(nullptr, 0, 0), -1);
    EXPECT_EQ(capture.lines().size(), 5u);
    EXPECT_TRUE(capture.contains(Plinth::PRINT_WARNING, "is this compound or holds it"));
    EXPECT_EQ(a.childCount(), 1);
    EXPECT_EQ(b.childCount(), 1);
    EXPECT_EQ(c.childCount(), 1);

    // Sharing a shape without a cycle is allowed.
    EXPECT_EQ(a.addChild(&c, 0, 0), 1);
    EXPECT_TRUE(a.contains(&c));
    EXPECT_FALSE(c.contains(&a));
}

TEST(CollisionShapeCompound, SetChildOffsetRefusesAnIndexThatNamesNoChild)
{
    CollisionShapeCircle leaf(10, 1, 0.5f);
    CollisionShapeCompound compound;
    compound.addChild(&leaf, 1, 2);
    compound.addChild(&leaf, 3, 4);
    PlinthTest::PrintCapture capture;
    // Indices 2 and 9 are within the ten-child capacity but name no child, since only two were
    // added. Each refusal warns and leaves the offsets as they were.
    for (int32_t index : {-1, 2, 9, 10, 1000})
    {
        capture.clear();
        EXPECT_FALSE(compound.setChildOffset(index, 50, 60)) << index;
        EXPECT_TRUE(capture.contains(Plinth::PRINT_WARNING, "setChildOffset: no child")) << index;
    }
    EXPECT_EQ(compound.child(0).dx, 1.0f);
    EXPECT_EQ(compound.child(1).dy, 4.0f);
    EXPECT_TRUE(compound.setChildOffset(1, 50, 60));
    EXPECT_EQ(compound.child(1).dx, 50.0f);
    EXPECT_EQ(compound.child(1).dy, 60.0f);
}

}  // namespace
