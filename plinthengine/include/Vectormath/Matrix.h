// The matrix value types: column vectors, column-major storage, single
// precision. Matrix4 element k of its 16 floats is column k / 4, row k % 4.
// Transform3 is an affine transform: three axis columns and a translation
// column, whose implied fourth row is 0, 0, 0, 1.
#pragma once

#include "Vectormath/Vector.h"

namespace Vectormath::Scalar::Aos
{

namespace Internal
{

// Every column is four floats: a Vector3 column keeps its padding float.
constexpr void CopyColumn(const float (&source)[4], float* destination)
{
    for (int i = 0; i < 4; ++i)
    {
        destination[i] = source[i];
    }
}

}  // namespace Internal

class Matrix3
{
public:
    constexpr Matrix3() = default;
    constexpr Matrix3(const Vector3& column0, const Vector3& column1, const Vector3& column2)
    {
        setCol(0, column0);
        setCol(1, column1);
        setCol(2, column2);
    }

    constexpr Vector3 getCol(int column) const
    {
        const float* floats = &m_elements[column * 4];
        return Vector3(floats[0], floats[1], floats[2]);
    }
    constexpr Matrix3& setCol(int column, const Vector3& value)
    {
        Internal::CopyColumn(value.m_elements, &m_elements[column * 4]);
        return *this;
    }

    // Three Vector3 columns, each with its padding float.
    float m_elements[12] = {};
};

class Transform3;

class Matrix4
{
public:
    constexpr Matrix4() = default;
    constexpr Matrix4(const Vector4& column0, const Vector4& column1, const Vector4& column2,
                      const Vector4& column3)
    {
        setCol(0, column0);
        setCol(1, column1);
        setCol(2, column2);
        setCol(3, column3);
    }
    // The axes get w 0, the translation w 1.
    constexpr explicit Matrix4(const Transform3& transform);

    static constexpr Matrix4 identity()
    {
        return Matrix4(Vector4(1.0f, 0.0f, 0.0f, 0.0f), Vector4(0.0f, 1.0f, 0.0f, 0.0f),
                       Vector4(0.0f, 0.0f, 1.0f, 0.0f), Vector4(0.0f, 0.0f, 0.0f, 1.0f));
    }

    constexpr Vector4 getCol(int column) const
    {
        const float* floats = &m_elements[column * 4];
        return Vector4(floats[0], floats[1], floats[2], floats[3]);
    }
    constexpr Vector4 getCol0() const { return getCol(0); }
    constexpr Vector4 getCol1() const { return getCol(1); }
    constexpr Vector4 getCol2() const { return getCol(2); }
    constexpr Vector4 getCol3() const { return getCol(3); }
    constexpr Matrix4& setCol(int column, const Vector4& value)
    {
        Internal::CopyColumn(value.m_elements, &m_elements[column * 4]);
        return *this;
    }
    constexpr float getElem(int column, int row) const { return m_elements[column * 4 + row]; }

    // The x, y, z of the fourth column; setting it keeps that column's w.
    constexpr Vector3 getTranslation() const { return getCol3().getXYZ(); }
    constexpr Matrix4& setTranslation(const Vector3& translation)
    {
        m_elements[12] = translation.getX();
        m_elements[13] = translation.getY();
        m_elements[14] = translation.getZ();
        return *this;
    }

    // col0 x + col1 y + col2 z + col3 w, summed in that order.
    constexpr Vector4 operator*(const Vector4& vector) const
    {
        return getCol0() * vector.getX() + getCol1() * vector.getY() + getCol2() * vector.getZ() +
               getCol3() * vector.getW();
    }
    // A direction: the fourth column does not take part; w is row 3 of the
    // first three columns applied to the vector.
    constexpr Vector4 operator*(const Vector3& vector) const
    {
        return getCol0() * vector.getX() + getCol1() * vector.getY() + getCol2() * vector.getZ();
    }
    // A point: every row is computed, w included.
    constexpr Vector4 operator*(const Point3& point) const
    {
        return getCol0() * point.getX() + getCol1() * point.getY() + getCol2() * point.getZ() +
               getCol3();
    }
    constexpr Matrix4 operator*(const Matrix4& other) const
    {
        return Matrix4(*this * other.getCol0(), *this * other.getCol1(), *this * other.getCol2(),
                       *this * other.getCol3());
    }
    // The transform's axes taken as directions and its translation as a
    // point; all four rows of this matrix take part.
    constexpr Matrix4 operator*(const Transform3& transform) const;

    float m_elements[16] = {};
};

class Transform3
{
public:
    constexpr Transform3() = default;
    constexpr Transform3(const Vector3& column0, const Vector3& column1, const Vector3& column2,
                         const Vector3& translation)
    {
        setCol(0, column0);
        setCol(1, column1);
        setCol(2, column2);
        setCol(3, translation);
    }
    // The upper three rows of the matrix; its fourth row is ignored.
    constexpr explicit Transform3(const Matrix4& matrix)
        : Transform3(matrix.getCol0().getXYZ(), matrix.getCol1().getXYZ(),
                     matrix.getCol2().getXYZ(), matrix.getCol3().getXYZ())
    {
    }

    constexpr Vector3 getCol(int column) const
    {
        const float* floats = &m_elements[column * 4];
        return Vector3(floats[0], floats[1], floats[2]);
    }
    constexpr Vector3 getCol0() const { return getCol(0); }
    constexpr Vector3 getCol1() const { return getCol(1); }
    constexpr Vector3 getCol2() const { return getCol(2); }
    constexpr Vector3 getCol3() const { return getCol(3); }
    constexpr Vector3 getTranslation() const { return getCol3(); }
    constexpr Transform3& setCol(int column, const Vector3& value)
    {
        Internal::CopyColumn(value.m_elements, &m_elements[column * 4]);
        return *this;
    }

    // The 3x3 part applied: col0 x + col1 y + col2 z.
    constexpr Vector3 operator*(const Vector3& vector) const
    {
        return getCol0() * vector.getX() + getCol1() * vector.getY() + getCol2() * vector.getZ();
    }
    // The 3x3 part applied, then the translation added.
    constexpr Point3 operator*(const Point3& point) const
    {
        return Point3(*this * Vector3(point) + getCol3());
    }
    // The affine product: this transform applied after other.
    constexpr Transform3 operator*(const Transform3& other) const
    {
        return Transform3(*this * other.getCol0(), *this * other.getCol1(), *this * other.getCol2(),
                          Vector3(*this * Point3(other.getCol3())));
    }

    // Four Vector3 columns, each with its padding float.
    float m_elements[16] = {};
};

constexpr Matrix4::Matrix4(const Transform3& transform)
    : Matrix4(Vector4(transform.getCol0(), 0.0f), Vector4(transform.getCol1(), 0.0f),
              Vector4(transform.getCol2(), 0.0f), Vector4(transform.getCol3(), 1.0f))
{
}

constexpr Matrix4 Matrix4::operator*(const Transform3& transform) const
{
    return Matrix4(*this * transform.getCol0(), *this * transform.getCol1(),
                   *this * transform.getCol2(), *this * Point3(transform.getCol3()));
}

constexpr Matrix4 transpose(const Matrix4& matrix)
{
    Matrix4 result;
    for (int column = 0; column < 4; ++column)
    {
        for (int row = 0; row < 4; ++row)
        {
            result.m_elements[column * 4 + row] = matrix.m_elements[row * 4 + column];
        }
    }
    return result;
}

// The inverse of an affine transform, from the cross products of its axes. A
// singular transform gives infinities or NaN; nothing checks for it.
constexpr Transform3 inverse(const Transform3& transform)
{
    const Vector3 axis0 = transform.getCol0();
    const Vector3 axis1 = transform.getCol1();
    const Vector3 axis2 = transform.getCol2();
    const Vector3 translation = transform.getCol3();
    const Vector3 cross0 = cross(axis1, axis2);
    const Vector3 cross1 = cross(axis2, axis0);
    const Vector3 cross2 = cross(axis0, axis1);
    const float scale = 1.0f / dot(axis2, cross2);
    const Vector3 inverse0 = Vector3(cross0.getX(), cross1.getX(), cross2.getX()) * scale;
    const Vector3 inverse1 = Vector3(cross0.getY(), cross1.getY(), cross2.getY()) * scale;
    const Vector3 inverse2 = Vector3(cross0.getZ(), cross1.getZ(), cross2.getZ()) * scale;
    const Vector3 inverseTranslation =
        -(inverse0 * translation.getX() + inverse1 * translation.getY() +
          inverse2 * translation.getZ());
    return Transform3(inverse0, inverse1, inverse2, inverseTranslation);
}

// The affine inverse of a matrix read as an affine transform: its fourth row
// is ignored and comes back as 0, 0, 0, 1.
constexpr Matrix4 affineInverse(const Matrix4& matrix)
{
    return Matrix4(inverse(Transform3(matrix)));
}

// The general inverse: the adjugate (transposed cofactors, built from the
// 2x2 minors of the upper and the lower two rows) divided by the determinant.
// A singular matrix gives infinities or NaN.
constexpr Matrix4 inverse(const Matrix4& matrix)
{
    // a(row, column)
    auto a = [&matrix](int row, int column) { return matrix.m_elements[column * 4 + row]; };
    const float upper01 = a(0, 0) * a(1, 1) - a(0, 1) * a(1, 0);
    const float upper02 = a(0, 0) * a(1, 2) - a(0, 2) * a(1, 0);
    const float upper03 = a(0, 0) * a(1, 3) - a(0, 3) * a(1, 0);
    const float upper12 = a(0, 1) * a(1, 2) - a(0, 2) * a(1, 1);
    const float upper13 = a(0, 1) * a(1, 3) - a(0, 3) * a(1, 1);
    const float upper23 = a(0, 2) * a(1, 3) - a(0, 3) * a(1, 2);
    const float lower01 = a(2, 0) * a(3, 1) - a(2, 1) * a(3, 0);
    const float lower02 = a(2, 0) * a(3, 2) - a(2, 2) * a(3, 0);
    const float lower03 = a(2, 0) * a(3, 3) - a(2, 3) * a(3, 0);
    const float lower12 = a(2, 1) * a(3, 2) - a(2, 2) * a(3, 1);
    const float lower13 = a(2, 1) * a(3, 3) - a(2, 3) * a(3, 1);
    const float lower23 = a(2, 2) * a(3, 3) - a(2, 3) * a(3, 2);
    const float determinant = upper01 * lower23 - upper02 * lower13 + upper03 * lower12 +
                              upper12 * lower03 - upper13 * lower02 + upper23 * lower01;

    // The adjugate, row by row: b[row][column].
    const float b[4][4] = {
        {
            a(1, 1) * lower23 - a(1, 2) * lower13 + a(1, 3) * lower12,
            -a(0, 1) * lower23 + a(0, 2) * lower13 - a(0, 3) * lower12,
            a(3, 1) * upper23 - a(3, 2) * upper13 + a(3, 3) * upper12,
            -a(2, 1) * upper23 + a(2, 2) * upper13 - a(2, 3) * upper12,
        },
        {
            -a(1, 0) * lower23 + a(1, 2) * lower03 - a(1, 3) * lower02,
            a(0, 0) * lower23 - a(0, 2) * lower03 + a(0, 3) * lower02,
            -a(3, 0) * upper23 + a(3, 2) * upper03 - a(3, 3) * upper02,
            a(2, 0) * upper23 - a(2, 2) * upper03 + a(2, 3) * upper02,
        },
        {
            a(1, 0) * lower13 - a(1, 1) * lower03 + a(1, 3) * lower01,
            -a(0, 0) * lower13 + a(0, 1) * lower03 - a(0, 3) * lower01,
            a(3, 0) * upper13 - a(3, 1) * upper03 + a(3, 3) * upper01,
            -a(2, 0) * upper13 + a(2, 1) * upper03 - a(2, 3) * upper01,
        },
        {
            -a(1, 0) * lower12 + a(1, 1) * lower02 - a(1, 2) * lower01,
            a(0, 0) * lower12 - a(0, 1) * lower02 + a(0, 2) * lower01,
            -a(3, 0) * upper12 + a(3, 1) * upper02 - a(3, 2) * upper01,
            a(2, 0) * upper12 - a(2, 1) * upper02 + a(2, 2) * upper01,
        },
    };

    Matrix4 result;
    for (int row = 0; row < 4; ++row)
    {
        for (int column = 0; column < 4; ++column)
        {
            result.m_elements[column * 4 + row] = b[row][column] / determinant;
        }
    }
    return result;
}

static_assert(sizeof(Matrix3) == 48 && alignof(Matrix3) == 4);
static_assert(sizeof(Matrix4) == 64 && alignof(Matrix4) == 4);
static_assert(sizeof(Transform3) == 64 && alignof(Transform3) == 4);

}  // namespace Vectormath::Scalar::Aos
