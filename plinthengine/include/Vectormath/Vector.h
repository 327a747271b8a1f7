// The vector value types of the engine's geometry: single-precision, array of
// structures, every type 16 bytes of floats with 4-byte alignment. Vector3 and
// Point3 carry a fourth float that only pads them to 16 bytes; constructors
// set it to 0 and no operation reads it.
#pragma once

#include <cmath>

namespace Vectormath::Scalar::Aos
{

// Declared ahead so that Vector3 can name the explicit conversion from a point; its body comes
// after Point3 is complete.
class Point3;

// A direction or offset. In Matrix.h a Vector3 is multiplied without the translation column and a
// Point3 with it, so the two types are kept apart.
class Vector3
{
public:
    // All four floats zero, from the member's empty initializer.
    constexpr Vector3() = default;
    constexpr Vector3(float x, float y, float z) : m_elements{x, y, z, 0.0f} {}
    // Explicit, so a point never becomes a direction by accident in a call.
    constexpr explicit Vector3(const Point3& point);

    constexpr float getX() const { return m_elements[0]; }
    constexpr float getY() const { return m_elements[1]; }
    constexpr float getZ() const { return m_elements[2]; }
    // Each setter returns *this, so calls chain: v.setX(1.0f).setY(2.0f).
    constexpr Vector3& setX(float x)
    {
        m_elements[0] = x;
        return *this;
    }
    constexpr Vector3& setY(float y)
    {
        m_elements[1] = y;
        return *this;
    }
    constexpr Vector3& setZ(float z)
    {
        m_elements[2] = z;
        return *this;
    }

    constexpr Vector3 operator+(const Vector3& other) const
    {
        return Vector3(getX() + other.getX(), getY() + other.getY(), getZ() + other.getZ());
    }
    constexpr Vector3 operator-(const Vector3& other) const
    {
        return Vector3(getX() - other.getX(), getY() - other.getY(), getZ() - other.getZ());
    }
    constexpr Vector3 operator*(float scale) const
    {
        return Vector3(getX() * scale, getY() * scale, getZ() * scale);
    }
    // A zero divisor gives infinities or NaN; nothing checks for it.
    constexpr Vector3 operator/(float divisor) const
    {
        return Vector3(getX() / divisor, getY() / divisor, getZ() / divisor);
    }
    constexpr Vector3 operator-() const { return Vector3(-getX(), -getY(), -getZ()); }

    // x, y, z, padding.
    float m_elements[4] = {};
};

class Point3
{
public:
    constexpr Point3() = default;
    constexpr Point3(float x, float y, float z) : m_elements{x, y, z, 0.0f} {}
    constexpr explicit Point3(const Vector3& vector)
        : Point3(vector.getX(), vector.getY(), vector.getZ())
    {
    }

    constexpr float getX() const { return m_elements[0]; }
    constexpr float getY() const { return m_elements[1]; }
    constexpr float getZ() const { return m_elements[2]; }
    constexpr Point3& setX(float x)
    {
        m_elements[0] = x;
        return *this;
    }
    constexpr Point3& setY(float y)
    {
        m_elements[1] = y;
        return *this;
    }
    constexpr Point3& setZ(float z)
    {
        m_elements[2] = z;
        return *this;
    }

    // The vector from other to this point.
    constexpr Vector3 operator-(const Point3& other) const
    {
        return Vector3(getX() - other.getX(), getY() - other.getY(), getZ() - other.getZ());
    }

    // x, y, z, padding.
    float m_elements[4] = {};
};

// Defined out of class because Point3 has to be a complete type here.
constexpr Vector3::Vector3(const Point3& point) : Vector3(point.getX(), point.getY(), point.getZ())
{
}

// The w component is what separates a direction from a point when Matrix4 is built from a
// Transform3: the axes get w 0 and the translation gets w 1.
class Vector4
{
public:
    constexpr Vector4() = default;
    constexpr Vector4(float x, float y, float z, float w) : m_elements{x, y, z, w} {}
    // Takes only x, y and z from the Vector3, so its padding float never becomes w. For example,
    // (Vector3(1, 2, 3), 1) gives 1, 2, 3, 1.
    constexpr Vector4(const Vector3& xyz, float w) : Vector4(xyz.getX(), xyz.getY(), xyz.getZ(), w)
    {
    }

    constexpr float getX() const { return m_elements[0]; }
    constexpr float getY() const { return m_elements[1]; }
    constexpr float getZ() const { return m_elements[2]; }
    constexpr float getW() const { return m_elements[3]; }
    // Drops w without dividing by it: (2, 4, 6, 2) gives (2, 4, 6), not (1, 2, 3).
    constexpr Vector3 getXYZ() const { return Vector3(getX(), getY(), getZ()); }
    constexpr Vector4& setX(float x)
    {
        m_elements[0] = x;
        return *this;
    }
    constexpr Vector4& setY(float y)
    {
        m_elements[1] = y;
        return *this;
    }
    constexpr Vector4& setZ(float z)
    {
        m_elements[2] = z;
        return *this;
    }
    constexpr Vector4& setW(float w)
    {
        m_elements[3] = w;
        return *this;
    }

    constexpr Vector4 operator+(const Vector4& other) const
    {
        return Vector4(getX() + other.getX(), getY() + other.getY(), getZ() + other.getZ(),
                       getW() + other.getW());
    }
    constexpr Vector4 operator*(float scale) const
    {
        return Vector4(getX() * scale, getY() * scale, getZ() * scale, getW() * scale);
    }

    float m_elements[4] = {};
};

// A rotation quaternion's storage; the engine keeps and transfers it but does
// no quaternion arithmetic.
class Quat
{
public:
    constexpr Quat() = default;
    constexpr Quat(float x, float y, float z, float w) : m_elements{x, y, z, w} {}

    constexpr float getX() const { return m_elements[0]; }
    constexpr float getY() const { return m_elements[1]; }
    constexpr float getZ() const { return m_elements[2]; }
    constexpr float getW() const { return m_elements[3]; }
    constexpr Quat& setX(float x)
    {
        m_elements[0] = x;
        return *this;
    }
    constexpr Quat& setY(float y)
    {
        m_elements[1] = y;
        return *this;
    }
    constexpr Quat& setZ(float z)
    {
        m_elements[2] = z;
        return *this;
    }
    constexpr Quat& setW(float w)
    {
        m_elements[3] = w;
        return *this;
    }

    float m_elements[4] = {};
};

// Reads x, y and z only. For example, (1, 2, 3)·(4, 5, 6) = 4 + 10 + 18 = 32.
constexpr float dot(const Vector3& a, const Vector3& b)
{
    return a.getX() * b.getX() + a.getY() * b.getY() + a.getZ() * b.getZ();
}

constexpr Vector3 cross(const Vector3& a, const Vector3& b)
{
    return Vector3(a.getY() * b.getZ() - a.getZ() * b.getY(),
                   a.getZ() * b.getX() - a.getX() * b.getZ(),
                   a.getX() * b.getY() - a.getY() * b.getX());
}

// Avoids the square root, so it stays constexpr and also works for comparing lengths.
constexpr float lengthSqr(const Vector3& vector)
{
    return dot(vector, vector);
}

// Inline rather than constexpr because it calls std::sqrt. For example, (3, 4, 0) gives sqrt(25) =
// 5.
inline float length(const Vector3& vector)
{
    return std::sqrt(lengthSqr(vector));
}

// Each component times 1 / length. A zero vector gives NaN components.
inline Vector3 normalize(const Vector3& vector)
{
    return vector * (1.0f / length(vector));
}

// These pin the layout that Matrix.h relies on when it copies four floats per column out of
// m_elements, and that asset files copy as they are. A layout change fails here at compile time.
static_assert(sizeof(Vector3) == 16 && alignof(Vector3) == 4);
static_assert(sizeof(Point3) == 16 && alignof(Point3) == 4);
static_assert(sizeof(Vector4) == 16 && alignof(Vector4) == 4);
static_assert(sizeof(Quat) == 16 && alignof(Quat) == 4);

}  // namespace Vectormath::Scalar::Aos
