/*
 * Pins down the conventions of the Vectormath library that the engine's matrix code is built on.
 * These are column-major storage with getElem(column, row), a right-handed cross product, and the
 * different results of multiplying a matrix by a point or by a direction. It also covers the
 * affine and general inverses, including how they behave on a singular matrix. Random matrices
 * come from fixed seeds, so a failing case number can be reproduced.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "Vectormath/Vectormath.h"
#include "plinthengine/core/Math/MatrixExpectations.h"

namespace
{

using PlinthTest::MatricesNear;
using PlinthTest::VectorsNear;
using namespace Vectormath::Scalar::Aos;

// Element k of the 16 floats holds k + 1: column k / 4, row k % 4.
Matrix4 CountingMatrix()
{
    return Matrix4(Vector4(1, 2, 3, 4), Vector4(5, 6, 7, 8), Vector4(9, 10, 11, 12),
                   Vector4(13, 14, 15, 16));
}

TEST(Vectormath, MatricesAreStoredColumnByColumn)
{
    const Matrix4 matrix = CountingMatrix();
    for (int k = 0; k < 16; ++k)
    {
        // The first index of getElem is the column: k = 6 is column 1, row 2, holding 7.
        EXPECT_EQ(matrix.m_elements[k], static_cast<float>(k + 1));
        EXPECT_EQ(matrix.getElem(k / 4, k % 4), static_cast<float>(k + 1));
    }
    // Transposing swaps the indices, so the transpose's (0, 3) is the original column 3, row 0,
    // which holds 13.
    EXPECT_EQ(transpose(matrix).getElem(0, 3), 13.0f);
    EXPECT_EQ(transpose(matrix).getElem(3, 0), 4.0f);
    EXPECT_EQ(transpose(transpose(matrix)).getElem(2, 1), matrix.getElem(2, 1));
}

TEST(Vectormath, CrossProductFollowsTheRightHandRule)
{
    EXPECT_TRUE(VectorsNear(Vector3(0, 0, 1), cross(Vector3(1, 0, 0), Vector3(0, 1, 0)), 0.0f));
    EXPECT_TRUE(VectorsNear(Vector3(1, 0, 0), cross(Vector3(0, 1, 0), Vector3(0, 0, 1)), 0.0f));
    EXPECT_TRUE(VectorsNear(Vector3(0, 0.6f, 0.8f), normalize(Vector3(0, 3, 4)), 1e-7f));
}

TEST(Vectormath, MatrixTimesPointComputesEveryRow)
{
    // Row 0 is 1 + 2·5 + 3·9 + 13 = 51, and row 3 is 4 + 2·8 + 3·12 + 16 = 72.
    const Vector4 result = CountingMatrix() * Point3(1, 2, 3);
    // Row r: col0[r] + 2 col1[r] + 3 col2[r] + col3[r].
    EXPECT_TRUE(VectorsNear(Vector4(51, 58, 65, 72), result, 0.0f));
    // A direction leaves the fourth column out.
    EXPECT_TRUE(VectorsNear(Vector4(38, 44, 50, 56), CountingMatrix() * Vector3(1, 2, 3), 0.0f));
}

TEST(Vectormath, MatrixTimesTransformKeepsTheMatrixFourthRow)
{
    std::mt19937 random(7);
    const Transform3 transform(PlinthTest::RandomAffineMatrix(random));
    const Matrix4 matrix = CountingMatrix();
    // Multiplying by a Transform3 must act like multiplying by the full Matrix4 with a fourth row
    // of 0, 0, 0, 1. The counting matrix's own non-affine fourth row still carries through to the
    // product.
    EXPECT_TRUE(MatricesNear(matrix * Matrix4(transform), matrix * transform, 1e-4f));
}

TEST(Vectormath, AffineInverseOfRandomAffineMatricesGivesTheIdentity)
{
    std::mt19937 random(1234);
    for (int i = 0; i < 200; ++i)
    {
        const Matrix4 matrix = PlinthTest::RandomAffineMatrix(random);
        const Matrix4 inverted = affineInverse(matrix);
        // Both orders are checked, since an inverse that works only on one side would pass a
        // single product.
        EXPECT_TRUE(MatricesNear(Matrix4::identity(), matrix * inverted, 1e-4f)) << "case " << i;
        EXPECT_TRUE(MatricesNear(Matrix4::identity(), inverted * matrix, 1e-4f)) << "case " << i;
    }
}

TEST(Vectormath, AffineInverseOfATranslationNegatesIt)
{
    Matrix4 translation = Matrix4::identity();
    translation.setTranslation(Vector3(1, 2, 3));
    Matrix4 expected = Matrix4::identity();
    expected.setTranslation(Vector3(-1, -2, -3));
    EXPECT_TRUE(MatricesNear(expected, affineInverse(translation), 0.0f));
}

TEST(Vectormath, AffineInverseIgnoresTheFourthRow)
{
    Matrix4 matrix = Matrix4::identity();
    // setCol returns the matrix so calls chain. This leaves stray fourth-row values of 5 in column
    // 0 and 7 in column 3.
    matrix.setCol(0, Vector4(2, 0, 0, 5)).setCol(3, Vector4(4, 0, 0, 7));
    const Matrix4 inverted = affineInverse(matrix);
    // The inverse treats the fourth row as 0, 0, 0, 1. Scaling x by 2 and moving by 4 inverts to a
    // scale of 0.5 and a move of -4 · 0.5 = -2, with w values of 0 and 1 whatever the stray
    // entries were.
    EXPECT_TRUE(VectorsNear(Vector4(0.5f, 0, 0, 0), inverted.getCol0(), 0.0f));
    EXPECT_TRUE(VectorsNear(Vector4(-2, 0, 0, 1), inverted.getCol3(), 0.0f));
}

TEST(Vectormath, AffineInverseOfASingularMatrixIsNotFinite)
{
    // The third column is zero, so the 3x3 part has determinant zero and the inverse cannot be
    // finite.
    const Matrix4 flat(Vector4(1, 0, 0, 0), Vector4(0, 1, 0, 0), Vector4(0, 0, 0, 0),
                       Vector4(1, 2, 3, 1));
    EXPECT_FALSE(PlinthTest::AllFinite(affineInverse(flat).m_elements, 16));
}

TEST(Vectormath, AffineProductAppliesTheRightTransformFirst)
{
    std::mt19937 random(99);
    const Transform3 first(PlinthTest::RandomAffineMatrix(random));
    const Transform3 second(PlinthTest::RandomAffineMatrix(random));
    const Point3 point(0.5f, -2.0f, 3.0f);
    // Equality of these two shows that in a product, the right-hand transform is applied to the
    // point first.
    EXPECT_TRUE(
        VectorsNear(Vector3(second * (first * point)), Vector3((second * first) * point), 1e-4f));
}

TEST(Vectormath, GeneralInverseOfRandomMatricesGivesTheIdentity)
{
    std::mt19937 random(4321);
    int tested = 0;
    while (tested < 200)
    {
        Matrix4 matrix;
        for (float& element : matrix.m_elements)
        {
            // Every element is drawn from [-2, 2].
            element = PlinthTest::RandomFloat(random, -2.0f, 2.0f);
        }
        const Matrix4 inverted = inverse(matrix);
        // Skip ill-conditioned draws, whose products carry large rounding.
        float largest = 0.0f;
        for (float element : inverted.m_elements)
        {
            largest = std::fmax(largest, std::fabs(element));
        }
        // Any inverse element larger than 20 in magnitude marks a draw as ill-conditioned; it is
        // redrawn and not counted, so exactly 200 draws are checked.
        if (largest > 20.0f)
        {
            continue;
        }
        EXPECT_TRUE(MatricesNear(Matrix4::identity(), matrix * inverted, 1e-4f))
            << "case " << tested;
        ++tested;
    }
}

TEST(Vectormath, GeneralInverseUndoesAProjection)
{
    // Columns of a perspective projection: its fourth row is 0, 0, -1, 0.
    const Matrix4 projection(Vector4(1.5f, 0, 0, 0), Vector4(0, 2.4f, 0, 0),
                             Vector4(0, 0, -1.00002f, -1), Vector4(0, 0, -0.2f, 0));
    const Matrix4 inverted = inverse(projection);
    // The inverse must also handle a fourth row that is not 0, 0, 0, 1, which affineInverse would
    // ignore.
    EXPECT_TRUE(MatricesNear(Matrix4::identity(), projection * inverted, 1e-5f));
    EXPECT_TRUE(MatricesNear(Matrix4::identity(), inverted * projection, 1e-5f));
}

}  // namespace
