/*
 * Checks PWorldMatrix, which stores its transform packed in a PMatrix4x3 and offers setters, a
 * getMatrix that can be written through, and look-at helpers. LookAtWorldMatrix builds a
 * right-handed, orthonormal matrix whose -Z axis points from the eye to the target. Its second
 * axis leans towards the up hint, and its translation is the eye. The lookAtWorldMatrix method
 * keeps its own position, aims at the other world matrix's translation, and takes its own second
 * axis as the up hint.
 */
#include <gtest/gtest.h>

#include "Math/PlinthWorldMatrix.h"
#include "plinthengine/core/Math/MatrixExpectations.h"

namespace
{

using Plinth::LookAtWorldMatrix;
using Plinth::PMatrix4;
using Plinth::PMatrix4x3;
using Plinth::PWorldMatrix;
using PlinthTest::MatricesNear;
using PlinthTest::VectorsNear;
using namespace Vectormath::Scalar::Aos;

// Returns a world matrix with identity axes moved to (x, y, z); setTranslation writes only the
// translation floats.
PWorldMatrix WorldMatrixAt(float x, float y, float z)
{
    PWorldMatrix worldMatrix;
    worldMatrix.m_matrix.setTranslation(Vector3(x, y, z));
    return worldMatrix;
}

// Checks that each axis has unit length and that each pair is perpendicular: i with (i + 1) % 3
// covers the pairs 0–1, 1–2 and 2–0. It then checks that the axes are right-handed, with column 2
// equal to column 0 cross column 1, so a mirrored result fails.
void ExpectOrthonormalAxes(const Matrix4& matrix)
{
    const Vector3 axes[3] = {matrix.getCol0().getXYZ(), matrix.getCol1().getXYZ(),
                             matrix.getCol2().getXYZ()};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(1.0f, length(axes[i]), 1e-6f) << "axis " << i;
        EXPECT_NEAR(0.0f, dot(axes[i], axes[(i + 1) % 3]), 1e-6f) << "axes " << i;
    }
    EXPECT_TRUE(VectorsNear(axes[2], cross(axes[0], axes[1]), 1e-6f));
}

TEST(PlinthWorldMatrix, NewWorldMatrixIsTheIdentity)
{
    const PWorldMatrix worldMatrix;
    EXPECT_TRUE(MatricesNear(Matrix4::identity(), worldMatrix.getMatrix().getMatrix4(), 0.0f));
}

TEST(PlinthWorldMatrix, SettersPackOrCopy)
{
    PWorldMatrix worldMatrix;
    const PMatrix4 matrix(Vector3(0, 1, 0), Vector3(-1, 0, 0), Vector3(0, 0, 1), Point3(5, 6, 7));
    worldMatrix.setMatrix(matrix);
    EXPECT_TRUE(MatricesNear(matrix, worldMatrix.getMatrix().getMatrix4(), 0.0f));

    PMatrix4x3 packed;
    packed.setTranslation(Vector3(1, 2, 3));
    worldMatrix.setMatrix4x3(packed);
    EXPECT_TRUE(
        PlinthTest::FloatsNear(packed.m_elements, worldMatrix.m_matrix.m_elements, 12, 0.0f));

    // getMatrix returns a reference to the stored packed matrix, since a translation written
    // through it shows up in m_matrix.
    worldMatrix.getMatrix().setTranslation(Vector3(9, 9, 9));
    EXPECT_TRUE(VectorsNear(Vector3(9, 9, 9), worldMatrix.m_matrix.getTranslation(), 0.0f));
}

TEST(PlinthWorldMatrix, LookAtMapsNegativeZOntoTheTarget)
{
    struct Case
    {
        Point3 eye;
        Point3 target;
        Vector3 up;
    };
    const Case cases[] = {
        {Point3(0, 0, 0), Point3(0, 0, -5), Vector3(0, 1, 0)},       // already looking there
        {Point3(1, 2, 3), Point3(4, -2, 3), Vector3(0, 1, 0)},       // sideways and down
        {Point3(-7, 0, 2), Point3(-7, 10, 2.5f), Vector3(0, 0, 3)},  // up, unnormalised hint
        {Point3(5, 5, 5), Point3(0, 0, 0), Vector3(1, 1, 0)},
    };
    for (const Case& c : cases)
    {
        // Each case must give orthonormal axes, a -Z axis aimed at the target, the eye as
        // translation, and a second axis on the same side as the up hint. The third case's hint
        // (0, 0, 3) is not unit length, so the result must not depend on the hint's length.
        const Matrix4 matrix = LookAtWorldMatrix(c.eye, c.target, c.up);
        ExpectOrthonormalAxes(matrix);
        const Vector3 toTarget = normalize(c.target - c.eye);
        // Multiplying by a Vector3 leaves out the translation column, so this is where the
        // direction -Z ends up.
        const Vector4 forward = matrix * Vector3(0, 0, -1);
        EXPECT_TRUE(VectorsNear(toTarget, forward.getXYZ(), 1e-6f));
        EXPECT_TRUE(VectorsNear(Vector4(Vector3(c.eye), 1.0f), matrix.getCol3(), 0.0f));
        // The second axis leans towards the up hint.
        EXPECT_GT(dot(matrix.getCol1().getXYZ(), c.up), 0.0f);
    }
}

TEST(PlinthWorldMatrix, LookAtWorldMatrixKeepsItsPositionAndUsesItsSecondAxisAsUp)
{
    PWorldMatrix camera = WorldMatrixAt(0, 0, 10);
    const PWorldMatrix target = WorldMatrixAt(10, 0, 10);
    // The target lies in the +X direction from (0, 0, 10), so column 2 (the +Z axis) becomes (-1,
    // 0, 0). The old second axis (0, 1, 0) is kept as up. Column 0 is then (0, 1, 0) cross (-1, 0,
    // 0) = (0, 0, 1).
    camera.lookAtWorldMatrix(target);
    const Matrix4 turned = camera.m_matrix.getMatrix4();
    EXPECT_TRUE(VectorsNear(Vector3(0, 0, 10), turned.getTranslation(), 0.0f));
    EXPECT_TRUE(VectorsNear(Vector3(-1, 0, 0), turned.getCol2().getXYZ(), 1e-6f));
    EXPECT_TRUE(VectorsNear(Vector3(0, 1, 0), turned.getCol1().getXYZ(), 1e-6f));
    EXPECT_TRUE(VectorsNear(Vector3(0, 0, 1), turned.getCol0().getXYZ(), 1e-6f));
}

TEST(PlinthWorldMatrix, LookAtItsOwnPositionIsNotFinite)
{
    PWorldMatrix worldMatrix = WorldMatrixAt(1, 2, 3);
    // When the eye equals the target, the direction to normalise has zero length, so the packed
    // floats come out not finite; no fallback matrix is produced.
    worldMatrix.lookAtWorldMatrix(WorldMatrixAt(1, 2, 3));
    EXPECT_FALSE(PlinthTest::AllFinite(worldMatrix.m_matrix.m_elements, 12));
}

}  // namespace
