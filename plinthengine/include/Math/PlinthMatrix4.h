// PMatrix4: the engine's 4x4 matrix, a Matrix4 with the affine operations that
// scene nodes, mesh instances and skinning use. A default PMatrix4 is the
// identity.
#pragma once

#include "Vectormath/Vectormath.h"

namespace Plinth
{

class PMatrix4 : public Vectormath::Scalar::Aos::Matrix4
{
public:
    using Vector3 = Vectormath::Scalar::Aos::Vector3;
    using Point3 = Vectormath::Scalar::Aos::Point3;
    using Matrix4 = Vectormath::Scalar::Aos::Matrix4;

    constexpr PMatrix4() : Matrix4(Matrix4::identity()) {}
    constexpr PMatrix4(const Matrix4& matrix) : Matrix4(matrix) {}
    // An affine matrix: the axes get w 0, the position w 1.
    constexpr PMatrix4(const Vector3& xAxis, const Vector3& yAxis, const Vector3& zAxis,
                       const Point3& position)
        : Matrix4(Vectormath::Scalar::Aos::Transform3(xAxis, yAxis, zAxis, Vector3(position)))
    {
    }

    // The upper 3x3 part applied to a direction.
    constexpr Vector3 transformVector(const Vector3& vector) const
    {
        return Vectormath::Scalar::Aos::Transform3(*this) * vector;
    }
    // The upper 3x3 part applied to a point, plus the translation.
    constexpr Point3 transformPoint(const Point3& point) const
    {
        return Vectormath::Scalar::Aos::Transform3(*this) * point;
    }
    // out = this x other, both read as affine transforms: other's axes turned
    // by this matrix's 3x3 part, other's translation transformed as a point;
    // out's fourth row is 0, 0, 0, 1 whatever the inputs' were. out may be
    // this matrix or other.
    constexpr void multiplyAffine(const PMatrix4& other, PMatrix4& out) const
    {
        out = Matrix4(Vectormath::Scalar::Aos::Transform3(*this) *
                      Vectormath::Scalar::Aos::Transform3(other));
    }
};

static_assert(sizeof(PMatrix4) == 64 && alignof(PMatrix4) == 4);

}  // namespace Plinth
