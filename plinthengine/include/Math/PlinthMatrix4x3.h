// PMatrix4x3: an affine 4x4 matrix packed into 12 floats; its fourth row
// 0, 0, 0, 1 is not stored. Everything that holds one (world matrices, a
// camera's view matrix, controllers) reads and writes it through this packing.
#pragma once

#include "Vectormath/Vectormath.h"

namespace Plinth
{

// Packing of the columns c0..c3 of the affine matrix:
//   floats 0..3    c1.x, c1.y, c1.z, c0.x
//   floats 4..7    c2.x, c2.y, c2.z, c0.y
//   floats 8..11   c3.x, c3.y, c3.z, c0.z
// so floats 8..10 are the translation and 3, 7, 11 the first axis. A default
// PMatrix4x3 is the identity.
class PMatrix4x3
{
public:
    using Vector3 = Vectormath::Scalar::Aos::Vector3;
    using Vector4 = Vectormath::Scalar::Aos::Vector4;
    using Matrix4 = Vectormath::Scalar::Aos::Matrix4;

    constexpr PMatrix4x3() : PMatrix4x3(Matrix4::identity()) {}

    // Packs; the matrix's fourth row is dropped.
    constexpr explicit PMatrix4x3(const Matrix4& matrix)
        : m_elements{matrix.getElem(1, 0), matrix.getElem(1, 1), matrix.getElem(1, 2),
                     matrix.getElem(0, 0), matrix.getElem(2, 0), matrix.getElem(2, 1),
                     matrix.getElem(2, 2), matrix.getElem(0, 1), matrix.getElem(3, 0),
                     matrix.getElem(3, 1), matrix.getElem(3, 2), matrix.getElem(0, 2)}
    {
    }

    // Unpacks: the axes get w 0, the translation w 1.
    constexpr Matrix4 getMatrix4() const
    {
        const float* e = m_elements;
        return Matrix4(Vector4(e[3], e[7], e[11], 0.0f), Vector4(e[0], e[1], e[2], 0.0f),
                       Vector4(e[4], e[5], e[6], 0.0f), Vector4(e[8], e[9], e[10], 1.0f));
    }

    constexpr Vector3 getTranslation() const
    {
        return Vector3(m_elements[8], m_elements[9], m_elements[10]);
    }
    constexpr PMatrix4x3& setTranslation(const Vector3& translation)
    {
        m_elements[8] = translation.getX();
        m_elements[9] = translation.getY();
        m_elements[10] = translation.getZ();
        return *this;
    }

    float m_elements[12];
};

static_assert(sizeof(PMatrix4x3) == 48 && alignof(PMatrix4x3) == 4);

}  // namespace Plinth
