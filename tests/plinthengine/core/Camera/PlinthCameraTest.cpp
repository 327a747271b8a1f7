/*
 * Checks the camera classes' matrices: the defaults, the view derived from an optional world
 * matrix, the orthographic and perspective projections, and that edits to the fields show up only
 * after the matching update call. The projection comes from updateProjectionMatrix. The view and
 * the view-projection product come from updateViewMatrices, which reads the world matrix the
 * camera points at, if there is one.
 */
#include <gtest/gtest.h>

#include "Camera/PlinthCameraOrthographic.h"
#include "Camera/PlinthCameraPerspective.h"
#include "Math/PlinthWorldMatrix.h"
#include "plinthengine/core/Math/MatrixExpectations.h"

namespace
{

using Plinth::PCamera;
using Plinth::PCameraOrthographic;
using Plinth::PCameraPerspective;
using Plinth::PMatrix4;
using Plinth::PMatrix4x3;
using Plinth::PWorldMatrix;
using PlinthTest::MatricesNear;
using PlinthTest::VectorsNear;
using namespace Vectormath::Scalar::Aos;

// The game's picture camera: half-height 540 at 16:9.
PCameraOrthographic PictureCamera()
{
    // With half-height 540 and aspect 1.7777778 the half-width is 540 × 1.7777778 ≈ 960, so the
    // visible box spans x in [-960, 960] and y in [-540, 540] in view space.
    PCameraOrthographic camera;
    camera.m_height = 540.0f;
    camera.m_aspect = 1.7777778f;
    // Fields set directly take effect only through this call, as the last test shows.
    camera.updateProjectionMatrix();
    return camera;
}

TEST(PlinthCamera, DefaultsAreIdentityMatricesAndTheStandardPlanes)
{
    const PCamera camera;
    EXPECT_TRUE(MatricesNear(Matrix4::identity(), camera.m_viewMatrix.getMatrix4(), 0.0f));
    EXPECT_TRUE(MatricesNear(Matrix4::identity(), camera.m_projectionMatrix, 0.0f));
    EXPECT_TRUE(MatricesNear(Matrix4::identity(), camera.m_viewProjectionMatrix, 0.0f));
    EXPECT_EQ(camera.getLocalToWorldMatrix(), nullptr);
    EXPECT_EQ(camera.m_nearPlane, 0.1f);
    EXPECT_EQ(camera.m_farPlane, 10000.0f);
}

TEST(PlinthCamera, WithoutWorldMatrixTheViewIsTheIdentity)
{
    PCameraPerspective camera;
    // The translation put into the view here is expected to be overwritten, because with no world
    // matrix the update rebuilds the view from scratch.
    camera.m_viewMatrix.setTranslation(Vector3(4, 5, 6));
    camera.updateViewMatrices();
    const float identity[12] = {0, 1, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0};
    EXPECT_TRUE(PlinthTest::FloatsNear(identity, camera.m_viewMatrix.m_elements, 12, 0.0f));
    // With an identity view the product is just the projection, compared exactly.
    EXPECT_TRUE(MatricesNear(camera.m_projectionMatrix, camera.m_viewProjectionMatrix, 0.0f));
}

TEST(PlinthCamera, ViewIsTheInverseOfTheWorldMatrix)
{
    PWorldMatrix worldMatrix;
    // The columns turn x onto y and y onto -x, a quarter turn about z, with a translation of (5,
    // 6, 7); view times world must then give the identity.
    worldMatrix.setMatrix(
        PMatrix4(Vector3(0, 1, 0), Vector3(-1, 0, 0), Vector3(0, 0, 1), Point3(5, 6, 7)));
    PCameraPerspective camera;
    camera.m_localToWorldMatrix = &worldMatrix;
    camera.updateViewMatrices();

    const Matrix4 world = worldMatrix.m_matrix.getMatrix4();
    const Matrix4 view = camera.m_viewMatrix.getMatrix4();
    EXPECT_TRUE(MatricesNear(Matrix4::identity(), view * world, 1e-6f));
    EXPECT_TRUE(
        MatricesNear(camera.m_projectionMatrix * view, camera.m_viewProjectionMatrix, 1e-6f));
}

TEST(PlinthCameraOrthographic, HalfHeight540At16To9FillsTheClipSquare)
{
    const PCameraOrthographic camera = PictureCamera();
    // 960 and 540 are the half-width and half-height, so this corner lands on (1, 1); w stays
    // exactly 1 because the projection is affine.
    const Vector4 corner = camera.m_projectionMatrix * Point3(960, 540, -1);
    EXPECT_FLOAT_EQ(1.0f, corner.getX());
    EXPECT_FLOAT_EQ(1.0f, corner.getY());
    EXPECT_EQ(1.0f, corner.getW());
    // The near plane at 0.1 maps to clip z -1 and the far plane at 10000 maps to +1, so depth runs
    // along -z in view space.
    EXPECT_FLOAT_EQ(-1.0f, (camera.m_projectionMatrix * Point3(0, 0, -0.1f)).getZ());
    EXPECT_FLOAT_EQ(1.0f, (camera.m_projectionMatrix * Point3(0, 0, -10000.0f)).getZ());
}

TEST(PlinthCameraOrthographic, PlacedAtTheCentreItCoversThePicture)
{
    PCameraOrthographic camera = PictureCamera();
    PWorldMatrix worldMatrix;
    // Placing the camera at (960, -540) puts the picture's top-left (0, 0) at view (-960, 540) and
    // its bottom-right (1920, -1080) at view (960, -540), which are the two clip corners checked
    // below.
    worldMatrix.m_matrix.setTranslation(Vector3(960, -540, 0));
    camera.m_localToWorldMatrix = &worldMatrix;
    camera.updateViewMatrices();

    const Vector4 topLeft = camera.m_viewProjectionMatrix * Point3(0, 0, -1);
    const Vector4 bottomRight = camera.m_viewProjectionMatrix * Point3(1920, -1080, -1);
    EXPECT_TRUE(VectorsNear(Vector3(-1, 1, 0), Vector3(topLeft.getX(), topLeft.getY(), 0), 1e-6f));
    EXPECT_TRUE(
        VectorsNear(Vector3(1, -1, 0), Vector3(bottomRight.getX(), bottomRight.getY(), 0), 1e-6f));
}

TEST(PlinthCameraOrthographic, AttributesFromAnimationSetHeightAndAspect)
{
    PCameraOrthographic camera;
    const Vector4 attributes(3, 7, 0, 0);
    // Only the first component is used, as the height; the 7 is not taken as the aspect, which
    // keeps its default of 1, so both scale elements are 1/(3 × 1).
    camera.setOrthoAttributesFromAnimation(&attributes);
    EXPECT_EQ(3.0f, camera.m_height);
    EXPECT_EQ(1.0f, camera.m_aspect);
    EXPECT_FLOAT_EQ(1.0f / 3.0f, camera.m_projectionMatrix.getElem(0, 0));
    EXPECT_FLOAT_EQ(1.0f / 3.0f, camera.m_projectionMatrix.getElem(1, 1));

    const Matrix4 before = camera.m_projectionMatrix;
    // A null pointer leaves the height and the projection unchanged.
    camera.setOrthoAttributesFromAnimation(nullptr);
    EXPECT_EQ(3.0f, camera.m_height);
    EXPECT_TRUE(MatricesNear(before, camera.m_projectionMatrix, 0.0f));
}

TEST(PlinthCameraPerspective, DefaultsGiveAQuarterTurnFieldOfView)
{
    const PCameraPerspective camera;
    EXPECT_EQ(1.0f, camera.m_aspect);
    // 0.7853982 is pi/4 radians, so at aspect 1 the x and y scales are cot(pi/8) = 1 + sqrt 2 ≈
    // 2.41421.
    EXPECT_EQ(0.7853982f, camera.m_FOV);
    const Matrix4& projection = camera.m_projectionMatrix;
    EXPECT_NEAR(2.41421f, projection.getElem(0, 0), 1e-5f);
    EXPECT_NEAR(2.41421f, projection.getElem(1, 1), 1e-5f);
    // These are the usual OpenGL-style depth terms for near 0.1 and far 10000, and the -1 in
    // element (2, 3) copies -z into w.
    EXPECT_FLOAT_EQ((0.1f + 10000.0f) / (0.1f - 10000.0f), projection.getElem(2, 2));
    EXPECT_EQ(-1.0f, projection.getElem(2, 3));
    EXPECT_FLOAT_EQ(2.0f * 0.1f * 10000.0f / (0.1f - 10000.0f), projection.getElem(3, 2));
    // The element the renderer tells the projections apart by.
    EXPECT_EQ(0.0f, projection.getElem(3, 3));
    // An orthographic projection keeps 1 there, and a perspective one keeps 0.
    EXPECT_EQ(1.0f, PCameraOrthographic().m_projectionMatrix.getElem(3, 3));
}

TEST(PlinthCameraProjection, ChangesTakeEffectOnlyThroughTheUpdates)
{
    PCameraPerspective camera;
    camera.updateViewMatrices();
    const Matrix4 projection = camera.m_projectionMatrix;
    const Matrix4 viewProjection = camera.m_viewProjectionMatrix;

    // Setting the aspect on its own changes no matrix.
    camera.m_aspect = 2.0f;
    EXPECT_TRUE(MatricesNear(projection, camera.m_projectionMatrix, 0.0f));
    camera.updateProjectionMatrix();
    // Doubling the aspect halves the x scale, yet the cached view-projection keeps its old value
    // until updateViewMatrices runs.
    EXPECT_FLOAT_EQ(projection.getElem(0, 0) / 2.0f, camera.m_projectionMatrix.getElem(0, 0));
    EXPECT_TRUE(MatricesNear(viewProjection, camera.m_viewProjectionMatrix, 0.0f));
    camera.updateViewMatrices();
    EXPECT_TRUE(MatricesNear(camera.m_projectionMatrix, camera.m_viewProjectionMatrix, 0.0f));
}

}  // namespace
