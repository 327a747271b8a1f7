/*
 * Checks PMatrix4 construction, vector and point transforms, and multiplyAffine against exact
 * Vectormath matrices. Every value in these tests is a small integer, so zero tolerance is used
 * throughout.
 */
#include <gtest/gtest.h>

#include "Math/PlinthMatrix4.h"
#include "plinthengine/core/Math/MatrixExpectations.h"

namespace
{

using Plinth::PMatrix4;
using PlinthTest::MatricesNear;
using PlinthTest::VectorsNear;
using namespace Vectormath::Scalar::Aos;

// Identity axes with the point as the fourth column.
PMatrix4 Translation(float x, float y, float z)
{
    return PMatrix4(Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1), Point3(x, y, z));
}

TEST(PlinthMatrix4, DefaultIsTheIdentityAndAxesMakeAnAffineMatrix)
{
    EXPECT_TRUE(MatricesNear(Matrix4::identity(), PMatrix4(), 0.0f));
    const PMatrix4 matrix(Vector3(1, 2, 3), Vector3(4, 5, 6), Vector3(7, 8, 9), Point3(10, 11, 12));
    const Matrix4 expected(Vector4(1, 2, 3, 0), Vector4(4, 5, 6, 0), Vector4(7, 8, 9, 0),
                           Vector4(10, 11, 12, 1));
    EXPECT_TRUE(MatricesNear(expected, matrix, 0.0f));
}

TEST(PlinthMatrix4, TransformsVectorsWithoutAndPointsWithTheTranslation)
{
    // A quarter turn about z, then a move by (10, 0, 0).
    const PMatrix4 matrix(Vector3(0, 1, 0), Vector3(-1, 0, 0), Vector3(0, 0, 1), Point3(10, 0, 0));
    // Column 0 is (0, 1, 0), so the x axis maps to y: (2, 0, 0) becomes (0, 2, 0), and the
    // translation is not added to a vector.
    EXPECT_TRUE(VectorsNear(Vector3(0, 2, 0), matrix.transformVector(Vector3(2, 0, 0)), 0.0f));
    // A point gets the same rotation plus the translation: (0, 2, 0) + (10, 0, 0) = (10, 2, 0).
    EXPECT_TRUE(
        VectorsNear(Vector3(10, 2, 0), Vector3(matrix.transformPoint(Point3(2, 0, 0))), 0.0f));
}

TEST(PlinthMatrix4, MultiplyAffineComposesAndResetsTheFourthRow)
{
    // Under a parent translated by (1, 2, 3), the local matrix that gives the
    // world translation (4, 6, 8) is a translation by (3, 4, 5).
    const PMatrix4 parentInverse(affineInverse(Translation(1, 2, 3)));
    PMatrix4 local;
    // The parent inverse translates by (-1, -2, -3), so composing it with (4, 6, 8) gives (3, 4,
    // 5).
    parentInverse.multiplyAffine(Translation(4, 6, 8), local);
    EXPECT_TRUE(MatricesNear(Translation(3, 4, 5), local, 0.0f));

    PMatrix4 projective = Translation(1, 1, 1);
    // Puts 9 in the fourth row of column 0, making the matrix projective. The product still equals
    // the translation (1, 1, 1) + (1, 1, 1) = (2, 2, 2), so multiplyAffine ignores that row and
    // writes (0, 0, 0, 1).
    projective.setCol(0, Vector4(1, 0, 0, 9));
    PMatrix4 product;
    projective.multiplyAffine(projective, product);
    EXPECT_TRUE(MatricesNear(Translation(2, 2, 2), product, 0.0f));
}

TEST(PlinthMatrix4, MultiplyAffineMayWriteOverItsOperand)
{
    PMatrix4 matrix = Translation(1, 2, 3);
    // Both operands and the output are one object, and the expected doubling to (2, 4, 6) holds
    // only if the inputs are read before the result is written.
    matrix.multiplyAffine(matrix, matrix);
    EXPECT_TRUE(MatricesNear(Translation(2, 4, 6), matrix, 0.0f));
}

}  // namespace
