/*
 * Checks how PMatrix4x3 packs a Matrix4 into twelve floats and unpacks it again. Going by the
 * expected arrays, each group of four floats holds the xyz of column 1, 2 or 3 in turn, followed
 * by one component of column 0. The fourth row is dropped on packing and rebuilt as 0, 0, 0, 1 on
 * unpacking. Every check uses zero tolerance or compares bits, so any rounding in the copy fails.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "Math/PlinthMatrix4x3.h"
#include "plinthengine/core/Math/MatrixExpectations.h"

namespace
{

using Plinth::PMatrix4x3;
using PlinthTest::MatricesNear;
using namespace Vectormath::Scalar::Aos;

// Compares the sixteen floats byte by byte, so a difference a zero-tolerance compare would pass
// over, such as the sign of a zero, still counts.
bool SameBits(const Matrix4& a, const Matrix4& b)
{
    return std::memcmp(a.m_elements, b.m_elements, sizeof(a.m_elements)) == 0;
}

TEST(PlinthMatrix4x3, PacksEachColumnIntoItsFloats)
{
    const Matrix4 matrix(Vector4(1, 2, 3, 0), Vector4(4, 5, 6, 0), Vector4(7, 8, 9, 0),
                         Vector4(10, 11, 12, 1));
    const PMatrix4x3 packed(matrix);
    // Worked layout: floats 0–2 are column 1 (4, 5, 6) and float 3 is column 0's x (1). Floats 4–7
    // are column 2 and then column 0's y (2). Floats 8–10 are the translation (10, 11, 12) and
    // float 11 is column 0's z (3).
    const float expected[12] = {4, 5, 6, 1, 7, 8, 9, 2, 10, 11, 12, 3};
    EXPECT_TRUE(PlinthTest::FloatsNear(expected, packed.m_elements, 12, 0.0f));
    EXPECT_TRUE(PlinthTest::VectorsNear(Vector3(10, 11, 12), packed.getTranslation(), 0.0f));
}

TEST(PlinthMatrix4x3, IdentityPacksToItsTwelveFloats)
{
    // For the identity, column 1 (0, 1, 0) is followed by column 0's x, which is 1. Column 2 (0,
    // 0, 1) is followed by column 0's y, which is 0. The translation and column 0's z are all
    // zero.
    const float expected[12] = {0, 1, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0};
    EXPECT_TRUE(
        PlinthTest::FloatsNear(expected, PMatrix4x3(Matrix4::identity()).m_elements, 12, 0.0f));
    // A default-constructed PMatrix4x3 must hold the same floats as a packed identity.
    EXPECT_TRUE(PlinthTest::FloatsNear(expected, PMatrix4x3().m_elements, 12, 0.0f));
    EXPECT_TRUE(SameBits(Matrix4::identity(), PMatrix4x3().getMatrix4()));
}

TEST(PlinthMatrix4x3, PackingThenUnpackingAnAffineMatrixIsExact)
{
    // A fixed seed makes the 100 random affine matrices the same on every run, so a reported case
    // number can be reproduced.
    std::mt19937 random(2024);
    for (int i = 0; i < 100; ++i)
    {
        const Matrix4 matrix = PlinthTest::RandomAffineMatrix(random);
        const PMatrix4x3 packed(matrix);
        EXPECT_TRUE(SameBits(matrix, packed.getMatrix4())) << "case " << i;
        // Repacking the unpacked matrix must give identical floats, so the round trip is exact in
        // both directions.
        EXPECT_EQ(std::memcmp(packed.m_elements, PMatrix4x3(packed.getMatrix4()).m_elements,
                              sizeof(packed.m_elements)),
                  0)
            << "case " << i;
    }
}

TEST(PlinthMatrix4x3, UnpackingAlwaysGivesTheAffineFourthRow)
{
    // The fourth row here (4, 8, 12, 16) has no place among the twelve floats, so unpacking puts
    // 0, 0, 0, 1 there instead.
    const Matrix4 projective(Vector4(1, 2, 3, 4), Vector4(5, 6, 7, 8), Vector4(9, 10, 11, 12),
                             Vector4(13, 14, 15, 16));
    const Matrix4 unpacked = PMatrix4x3(projective).getMatrix4();
    const Matrix4 expected(Vector4(1, 2, 3, 0), Vector4(5, 6, 7, 0), Vector4(9, 10, 11, 0),
                           Vector4(13, 14, 15, 1));
    EXPECT_TRUE(MatricesNear(expected, unpacked, 0.0f));
}

TEST(PlinthMatrix4x3, SetTranslationWritesFloatsEightToTen)
{
    PMatrix4x3 matrix;
    // setTranslation returns the matrix so calls chain, and the second call fully overwrites the
    // first. Float 11 (column 0's z) stays 0.
    matrix.setTranslation(Vector3(960, -540, 0)).setTranslation(Vector3(1, 2, 3));
    const float expected[12] = {0, 1, 0, 1, 0, 0, 1, 0, 1, 2, 3, 0};
    EXPECT_TRUE(PlinthTest::FloatsNear(expected, matrix.m_elements, 12, 0.0f));
}

}  // namespace
