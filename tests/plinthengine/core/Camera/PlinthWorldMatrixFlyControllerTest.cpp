/*
 * Exercises the fly controller, which supplies a camera's world matrix once bound to it. The tests
 * cover moving, strafing, turning and setting that matrix, the binding rules, and how the camera's
 * own world matrix comes back on unbind or destruction. Each test binds a fresh controller to an
 * orthographic camera and reads the result back through the camera's world matrix pointer, or
 * through getPosition and getZAxis. The last tests feed in infinite, NaN, huge and nearly
 * degenerate input and demand a finite orthonormal frame. A time limit there turns an endless
 * angle wrap into a failure.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>

#include "Camera/PlinthCameraOrthographic.h"
#include "Camera/PlinthWorldMatrixFlyController.h"
#include "PlinthError.h"
#include "PlinthResult.h"
#include "plinthengine/core/Math/MatrixExpectations.h"
#include "support/PrintCapture.h"
#include "support/TimeLimit.h"

namespace
{

using Plinth::PCameraOrthographic;
using Plinth::PMatrix4;
using Plinth::PWorldMatrix;
using Plinth::PWorldMatrixFlyController;
using PlinthTest::VectorsNear;
using namespace Vectormath::Scalar::Aos;

// Float pi, used for the quarter, half and whole turns in the cases below.
constexpr float kPi = 3.14159265f;

// A camera bound to a fresh controller; the camera's world matrix is then the
// controller's.
struct BoundCamera
{
    // Binding replaces the camera's world matrix pointer with one that belongs to the controller,
    // so world() below reads the controller's matrix.
    BoundCamera() { EXPECT_EQ(Plinth::PE_NO_ERROR, controller.bind(&camera)); }

    Matrix4 world() const { return camera.m_localToWorldMatrix->m_matrix.getMatrix4(); }

    PCameraOrthographic camera;
    // Declared after the camera, so by reverse destruction order the controller is destroyed first
    // and hands the camera its world matrix back while the camera still exists.
    PWorldMatrixFlyController controller;
};

void ExpectFiniteOrthonormalFrame(const Matrix4& matrix)
{
    // An ASSERT here returns only from this helper, so non-finite values skip the remaining checks
    // without stopping the calling test.
    ASSERT_TRUE(PlinthTest::AllFinite(matrix.m_elements, 16));
    const Vector3 first = matrix.getCol0().getXYZ();
    const Vector3 second = matrix.getCol1().getXYZ();
    const Vector3 third = matrix.getCol2().getXYZ();
    EXPECT_NEAR(1.0f, length(first), 1e-5f);
    EXPECT_NEAR(1.0f, length(second), 1e-5f);
    EXPECT_NEAR(1.0f, length(third), 1e-5f);
    // Together with the unit lengths, the three zero dot products make the upper 3×3 block
    // orthonormal.
    EXPECT_NEAR(0.0f, dot(first, second), 1e-5f);
    EXPECT_NEAR(0.0f, dot(second, third), 1e-5f);
    EXPECT_NEAR(0.0f, dot(first, third), 1e-5f);
}

TEST(PlinthWorldMatrixFlyController, MovesFromTheIdentity)
{
    // One row of the table: an action applied to a controller bound at the identity, then the
    // expected translation and the three expected axis columns.
    struct Case
    {
        const char* name;
        std::function<void(PWorldMatrixFlyController&)> move;
        Vector3 position;
        Vector3 firstAxis;
        Vector3 secondAxis;
        Vector3 thirdAxis;
    };
    // clang-format off
    const Case cases[] = {
        {"forward 10", [](auto& c) { c.moveForward(10); },
         Vector3(0, 0, -10), Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1)},
        {"back 2.5", [](auto& c) { c.moveForward(-2.5f); },
         Vector3(0, 0, 2.5f), Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1)},
        {"strafe (1, 2)", [](auto& c) { c.strafe(1, 2); },
         Vector3(1, 2, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1)},
        {"set position", [](auto& c) { c.setPosition(Vector3(960, -540, 0)); },
         Vector3(960, -540, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1)},
        {"yaw a quarter turn", [](auto& c) { c.rotate(kPi / 2, 0); },
         Vector3(0, 0, 0), Vector3(0, 0, -1), Vector3(0, 1, 0), Vector3(1, 0, 0)},
        {"yaw back a quarter turn", [](auto& c) { c.rotate(-kPi / 2, 0); },
         Vector3(0, 0, 0), Vector3(0, 0, 1), Vector3(0, 1, 0), Vector3(-1, 0, 0)},
        {"yaw one and a quarter turns", [](auto& c) { c.rotate(2.5f * kPi, 0); },
         Vector3(0, 0, 0), Vector3(0, 0, -1), Vector3(0, 1, 0), Vector3(1, 0, 0)},
        {"pitch up a quarter turn", [](auto& c) { c.rotate(0, kPi / 2); },
         Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 0, 1), Vector3(0, -1, 0)},
        {"turn, then forward", [](auto& c) { c.rotate(kPi / 2, 0); c.moveForward(3); },
         Vector3(-3, 0, 0), Vector3(0, 0, -1), Vector3(0, 1, 0), Vector3(1, 0, 0)},
        {"turn, then strafe", [](auto& c) { c.rotate(kPi / 2, 0); c.strafe(2, 1); },
         Vector3(0, 1, -2), Vector3(0, 0, -1), Vector3(0, 1, 0), Vector3(1, 0, 0)},
        {"move, then turn", [](auto& c) { c.setPosition(Vector3(1, 2, 3)); c.rotate(kPi, 0); },
         Vector3(1, 2, 3), Vector3(-1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, -1)},
    };
    // clang-format on
    for (const Case& c : cases)
    {
        // A fresh binding for each case, so every case starts from the identity.
        BoundCamera bound;
        // Worked cases: a yaw of +pi/2 turns x onto (0, 0, -1) and z onto (1, 0, 0). Moving
        // forward 3 then goes along -z, giving (-3, 0, 0). Strafing (2, 1) instead adds 2 of the
        // first axis and 1 of the second, giving (0, 1, -2). A yaw of 2.5 pi lands where pi/2
        // does.
        c.move(bound.controller);
        const Matrix4 world = bound.world();
        EXPECT_TRUE(VectorsNear(c.position, world.getTranslation(), 1e-5f)) << c.name;
        EXPECT_TRUE(VectorsNear(c.position, bound.controller.getPosition(), 1e-5f)) << c.name;
        EXPECT_TRUE(VectorsNear(c.firstAxis, world.getCol0().getXYZ(), 1e-6f)) << c.name;
        EXPECT_TRUE(VectorsNear(c.secondAxis, world.getCol1().getXYZ(), 1e-6f)) << c.name;
        EXPECT_TRUE(VectorsNear(c.thirdAxis, world.getCol2().getXYZ(), 1e-6f)) << c.name;
        // getZAxis is checked against the third column, so it reports the stored z axis, which is
        // always of unit length in these cases.
        EXPECT_TRUE(VectorsNear(c.thirdAxis, bound.controller.getZAxis(), 1e-6f)) << c.name;
    }
}

TEST(PlinthWorldMatrixFlyController, SetMatrixPacksAndZAxisIsNormalised)
{
    BoundCamera bound;
    // The axis lengths 2, 2 and 4 are kept as given; only getZAxis reports a normalised axis.
    bound.controller.setMatrix(
        PMatrix4(Vector3(2, 0, 0), Vector3(0, 2, 0), Vector3(0, 0, 4), Point3(1, 2, 3)));
    EXPECT_TRUE(VectorsNear(Vector3(0, 0, 1), bound.controller.getZAxis(), 0.0f));
    EXPECT_TRUE(VectorsNear(Vector3(1, 2, 3), bound.controller.getPosition(), 0.0f));
    // Forward moves by the axis as stored, not normalised.
    bound.controller.moveForward(1);
    // Forward 1 subtracts the stored z axis (0, 0, 4) from (1, 2, 3), which leaves (1, 2, -1).
    EXPECT_TRUE(VectorsNear(Vector3(1, 2, -1), bound.controller.getPosition(), 0.0f));
}

TEST(PlinthWorldMatrixFlyController, BindingKeepsTheCameraWhereItWas)
{
    PCameraOrthographic unplaced;
    PWorldMatrixFlyController first;
    // A camera with no world matrix is given the controller's, which starts at the identity.
    ASSERT_EQ(Plinth::PE_NO_ERROR, first.bind(&unplaced));
    EXPECT_TRUE(PlinthTest::MatricesNear(
        Matrix4::identity(), unplaced.m_localToWorldMatrix->m_matrix.getMatrix4(), 0.0f));

    PWorldMatrix placement;
    placement.m_matrix.setTranslation(Vector3(5, 6, 7));
    PCameraOrthographic placed;
    placed.m_localToWorldMatrix = &placement;
    PWorldMatrixFlyController second;
    ASSERT_EQ(Plinth::PE_NO_ERROR, second.bind(&placed));
    // The placed camera now points at the controller's matrix, which takes over the placement's
    // position (5, 6, 7).
    EXPECT_NE(&placement, placed.m_localToWorldMatrix);
    EXPECT_TRUE(VectorsNear(Vector3(5, 6, 7), second.getPosition(), 0.0f));

    // Moving the controller moves the camera, not its old world matrix.
    second.setPosition(Vector3(960, -540, 0));
    placed.updateViewMatrices();
    // The view is the inverse of a pure translation, so its translation is the negated position.
    EXPECT_TRUE(VectorsNear(Vector3(-960, 540, 0), placed.m_viewMatrix.getTranslation(), 0.0f));
    // The original placement stays at (5, 6, 7).
    EXPECT_TRUE(VectorsNear(Vector3(5, 6, 7), placement.m_matrix.getTranslation(), 0.0f));
}

TEST(PlinthWorldMatrixFlyController, BindingASecondCameraIsRefused)
{
    PlinthTest::PrintCapture capture;
    BoundCamera bound;
    bound.controller.setPosition(Vector3(1, 2, 3));
    PWorldMatrix otherPlacement;
    PCameraOrthographic other;
    other.m_localToWorldMatrix = &otherPlacement;

    // A bound controller refuses any other camera with PE_SET_ONCE rather than rebinding.
    EXPECT_EQ(Plinth::PE_SET_ONCE, bound.controller.bind(&other));
    const std::string report = Plinth::PError::GetLastError();
    // The report starts with the header path, then the line number in parentheses, then the
    // qualified function name and the message.
    EXPECT_EQ(0u, report.find("include\\PlinthWorldMatrixFlyController("));
    EXPECT_NE(std::string::npos, report.find("): Plinth::PWorldMatrixFlyController::bind: "
                                             "This controller is already bound to another object"));
    // The refused camera keeps its own world matrix, and the bound camera keeps its position.
    EXPECT_EQ(&otherPlacement, other.m_localToWorldMatrix);
    EXPECT_TRUE(VectorsNear(Vector3(1, 2, 3), bound.controller.getPosition(), 0.0f));
    EXPECT_TRUE(VectorsNear(Vector3(1, 2, 3), bound.world().getTranslation(), 0.0f));
}

TEST(PlinthWorldMatrixFlyController, BindingANullCameraIsRefused)
{
    PlinthTest::PrintCapture capture;
    PWorldMatrixFlyController controller;
    // A null camera is refused with PE_NULL_POINTER and a printed message.
    EXPECT_EQ(Plinth::PE_NULL_POINTER, controller.bind(nullptr));
    EXPECT_TRUE(capture.contains(3, "Cannot bind a controller to a null camera"));
}

TEST(PlinthWorldMatrixFlyController, DestructionGivesTheCameraItsWorldMatrixBack)
{
    PWorldMatrix placement;
    placement.m_matrix.setTranslation(Vector3(5, 6, 7));
    PCameraOrthographic placed;
    placed.m_localToWorldMatrix = &placement;
    PCameraOrthographic unplaced;

    // From engine memory, so that a camera left pointing into a freed
    // controller is caught by the address sanitizer below.
    auto* first = new PWorldMatrixFlyController;
    auto* second = new PWorldMatrixFlyController;
    ASSERT_EQ(Plinth::PE_NO_ERROR, first->bind(&placed));
    ASSERT_EQ(Plinth::PE_NO_ERROR, second->bind(&unplaced));
    // Binding the bound camera again changes nothing visible, and the
    // camera's own matrix is still the one it gets back.
    first->setPosition(Vector3(1, 1, 1));
    // Binding the same camera again is accepted; it neither resets the position nor loses the
    // camera's own matrix.
    ASSERT_EQ(Plinth::PE_NO_ERROR, first->bind(&placed));
    EXPECT_TRUE(VectorsNear(Vector3(1, 1, 1), first->getPosition(), 0.0f));
    // Deleting both controllers gives the placed camera its placement back and the unplaced camera
    // its null pointer.
    delete first;
    delete second;

    EXPECT_EQ(&placement, placed.m_localToWorldMatrix);
    EXPECT_EQ(nullptr, unplaced.m_localToWorldMatrix);
    placed.updateViewMatrices();
    // Both updates read whatever world matrix the cameras now hold, so a pointer left pointing
    // into a deleted controller would be caught here.
    unplaced.updateViewMatrices();
    // The view of the restored placement at (5, 6, 7) has translation (-5, -6, -7).
    EXPECT_TRUE(VectorsNear(Vector3(-5, -6, -7), placed.m_viewMatrix.getTranslation(), 0.0f));
}

TEST(PlinthWorldMatrixFlyController, UnbindingFreesTheControllerForAnotherCamera)
{
    PCameraOrthographic first;
    PCameraOrthographic second;
    PWorldMatrixFlyController controller;
    ASSERT_EQ(Plinth::PE_NO_ERROR, controller.bind(&first));
    // Unbinding puts back the camera's earlier pointer, which here is null.
    controller.unbind();
    EXPECT_EQ(nullptr, first.m_localToWorldMatrix);
    // Once unbound, the controller accepts a different camera.
    EXPECT_EQ(Plinth::PE_NO_ERROR, controller.bind(&second));

    // A camera that has since been given another world matrix keeps it.
    PWorldMatrix replacement;
    second.m_localToWorldMatrix = &replacement;
    controller.unbind();
    // Unbind restores the pointer only while the camera still points at the controller's matrix; a
    // replacement set since then is left alone.
    EXPECT_EQ(&replacement, second.m_localToWorldMatrix);
    // A second unbind runs on a controller that is already unbound and must not fail.
    controller.unbind();
}

TEST(PlinthWorldMatrixFlyController, NonFiniteAnglesTurnNothing)
{
    const float infinity = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each pair is a yaw and a pitch, and the NaN pair covers both angles at once. The ten-second
    // limit below makes a wrap that never ends fail the test instead of hanging it.
    const float turns[][2] = {{infinity, 0}, {-infinity, 0}, {0, infinity}, {nan, nan}};
    // An infinite angle never comes into range by adding or subtracting 2 pi.
    PlinthTest::RunWithTimeLimit(
        [&turns]
        {
            for (const auto& turn : turns)
            {
                BoundCamera bound;
                // A known first turn leaves the z axis at (1, 0, 0), and the non-finite turn must
                // leave it there.
                bound.controller.rotate(kPi / 2, 0);
                bound.controller.rotate(turn[0], turn[1]);
                const Matrix4 world = bound.world();
                ExpectFiniteOrthonormalFrame(world);
                EXPECT_TRUE(VectorsNear(Vector3(1, 0, 0), world.getCol2().getXYZ(), 1e-6f));
            }
        },
        std::chrono::milliseconds(10000));
}

TEST(PlinthWorldMatrixFlyController, HugeAnglesWrapWithoutLooping)
{
    // Subtracting 2 pi from 1e30 gives 1e30 again: a turn-by-turn wrap would
    // never end.
    PlinthTest::RunWithTimeLimit(
        []
        {
            // 3.0e38 lies near the float maximum and 12345.678 is an ordinary angle of many turns;
            // each value is tried as a yaw and as a pitch.
            for (float angle : {1e30f, -1e30f, 3.0e38f, 12345.678f})
            {
                BoundCamera yawed;
                yawed.controller.rotate(angle, 0);
                ExpectFiniteOrthonormalFrame(yawed.world());
                BoundCamera pitched;
                pitched.controller.rotate(0, angle);
                ExpectFiniteOrthonormalFrame(pitched.world());
            }
        },
        std::chrono::milliseconds(10000));

    // A whole number of turns more gives the same frame.
    BoundCamera once;
    once.controller.rotate(0.5f, 0.25f);
    BoundCamera thrice;
    // Two whole turns are added to the yaw and one is taken from the pitch; the two frames must
    // agree to within 1e-5.
    thrice.controller.rotate(0.5f + 4 * kPi, 0.25f - 2 * kPi);
    EXPECT_TRUE(PlinthTest::MatricesNear(once.world(), thrice.world(), 1e-5f));
}

TEST(PlinthWorldMatrixFlyController, AVerticalAxisRoundedPastOneStillTurns)
{
    // The length of so short an axis comes out below its y, so the
    // normalised y exceeds 1 and its arcsine alone would be NaN.
    const float y = 0x1.ea31fcp-74f;
    // Confirms that y divided by its computed length exceeds 1, so the test really reaches that
    // case.
    ASSERT_GT(y / std::sqrt(y * y), 1.0f);
    BoundCamera bound;
    bound.controller.setMatrix(
        PMatrix4(Vector3(1, 0, 0), Vector3(0, 0, -1), Vector3(0, y, 0), Point3(0, 0, 0)));
    // A zero turn still rebuilds the frame from the stored axis, which must come out as up, (0, 1,
    // 0).
    bound.controller.rotate(0, 0);
    ExpectFiniteOrthonormalFrame(bound.world());
    EXPECT_TRUE(VectorsNear(Vector3(0, 1, 0), bound.world().getCol2().getXYZ(), 1e-6f));
}

}  // namespace
