// Comparisons and random fixtures for tests of the vector maths and of what is
// built on it.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "Vectormath/Vectormath.h"

namespace PlinthTest
{

using Vectormath::Scalar::Aos::Matrix4;
using Vectormath::Scalar::Aos::Vector3;
using Vectormath::Scalar::Aos::Vector4;

// Stops at the first element whose difference exceeds tolerance and reports its index and both
// values. The comparison is negated so that a NaN on either side fails, since any comparison with
// NaN is false. A count of 0 always succeeds.
inline ::testing::AssertionResult FloatsNear(const float* expected, const float* actual, int count,
                                             float tolerance)
{
    for (int i = 0; i < count; ++i)
    {
        if (!(std::fabs(expected[i] - actual[i]) <= tolerance))
        {
            return ::testing::AssertionFailure()
                   << "element " << i << " is " << actual[i] << ", expected " << expected[i]
                   << " within " << tolerance;
        }
    }
    return ::testing::AssertionSuccess();
}

// Compares all 16 floats of m_elements in storage order, so a tolerance of 0 demands bit-for-bit
// equal values except for signed zeros.
inline ::testing::AssertionResult MatricesNear(const Matrix4& expected, const Matrix4& actual,
                                               float tolerance)
{
    return FloatsNear(expected.m_elements, actual.m_elements, 16, tolerance);
}

inline ::testing::AssertionResult VectorsNear(const Vector3& expected, const Vector3& actual,
                                              float tolerance)
{
    return FloatsNear(expected.m_elements, actual.m_elements, 3, tolerance);
}

inline ::testing::AssertionResult VectorsNear(const Vector4& expected, const Vector4& actual,
                                              float tolerance)
{
    return FloatsNear(expected.m_elements, actual.m_elements, 4, tolerance);
}

// Returns false at the first infinity or NaN, and true when count is 0.
inline bool AllFinite(const float* floats, int count)
{
    for (int i = 0; i < count; ++i)
    {
        if (!std::isfinite(floats[i]))
        {
            return false;
        }
    }
    return true;
}

// Builds a fresh distribution on each call and draws one value in [low, high), advancing the
// shared generator.
inline float RandomFloat(std::mt19937& random, float low, float high)
{
    return std::uniform_real_distribution<float>(low, high)(random);
}

inline Vector3 RandomVector(std::mt19937& random, float low, float high)
{
    return Vector3(RandomFloat(random, low, high), RandomFloat(random, low, high),
                   RandomFloat(random, low, high));
}

// An affine matrix with sheared, scaled axes whose determinant is at least 0.25
// in size, and a translation within 10 of the origin.
inline Matrix4 RandomAffineMatrix(std::mt19937& random)
{
    // Rejection sampling: axes are redrawn until the triple product, which is the determinant of
    // the 3x3 part, has magnitude at least 0.25. For example, unit axes along x, y and z give 1
    // and are kept. Each rejected try consumes nine draws, and no translation is drawn for it.
    for (;;)
    {
        const Vector3 axis0 = RandomVector(random, -1.0f, 1.0f);
        const Vector3 axis1 = RandomVector(random, -1.0f, 1.0f);
        const Vector3 axis2 = RandomVector(random, -1.0f, 1.0f);
        if (std::fabs(dot(axis2, cross(axis0, axis1))) >= 0.25f)
        {
            // Columns with w 0 for the axes and w 1 for the translation, so the fourth row is (0,
            // 0, 0, 1).
            return Matrix4(Vector4(axis0, 0.0f), Vector4(axis1, 0.0f), Vector4(axis2, 0.0f),
                           Vector4(RandomVector(random, -10.0f, 10.0f), 1.0f));
        }
    }
}

}  // namespace PlinthTest
