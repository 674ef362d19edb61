#pragma once
// Face normals and plane distances for the collapse tests. They depend only
// on the shape, not on the model's unit: a mesh scaled by a power of two
// gives bit-identical normals and exactly scaled distances. (The stock
// Vec3f::normalize turns every vector shorter than the float epsilon into
// (0, 1, 0), which for a small-unit model would make every face look alike.)
// The collapse test runs these for every fan triangle it meets, so they are
// inline.

#include <algorithm>
#include <cmath>

#include "core/Vec.h"

// Below this sine of the angle between two sides a cross product is rounding
// noise rather than a direction.
inline constexpr double kDegenerateSineSquared = 0x1p-40;  // sine 2^-20

// Scales v to unit length; the zero vector stays zero. For every other
// vector the result is that of Vec3f::normalize where that one applies.
inline void normalizeAnyLength(Vec3f& v)
{
    const float largest = std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
    if (!(largest > 0.0f)) {
        v = Vec3f(0, 0, 0);
        return;
    }
    if (!std::isfinite(largest)) {
        v.normalize();
        return;
    }
    // Where the squares can neither underflow nor overflow, the unit vector
    // is exactly that of Vec3f::normalize, and the same for every power-of-two
    // scaling of v. Elsewhere an exact power-of-two prescale brings v into
    // that range first.
    if (largest < 0x1p-50f || largest > 0x1p50f) {
        int exponent = 0;
        std::frexp(largest, &exponent);
        v = Vec3f(std::ldexp(v.x, -exponent), std::ldexp(v.y, -exponent), std::ldexp(v.z, -exponent));
    }
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    const float inverse = 1.0f / length;
    v = Vec3f(v.x * inverse, v.y * inverse, v.z * inverse);
}

// The unit normal u x v, or the zero vector when u and v are (nearly)
// parallel or one of them is zero: the sine of their angle is tiny.
inline Vec3f unitCross(const Vec3f& u, const Vec3f& v)
{
    Vec3f n = u.cross(v);
    // Products of floats are exact in double, so this test does not depend
    // on the unit either.
    const double crossSquared = double(n.x) * n.x + double(n.y) * n.y + double(n.z) * n.z;
    const double uSquared = double(u.x) * u.x + double(u.y) * u.y + double(u.z) * u.z;
    const double vSquared = double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z;
    if (!(crossSquared > kDegenerateSineSquared * uSquared * vSquared)) return Vec3f(0, 0, 0);
    normalizeAnyLength(n);
    return n;
}

// The squared distance of x from the plane through p with unit (or zero)
// normal n.
inline float squaredPlaneDistance(const Vec3f& n, const Vec3f& p, const Vec3f& x)
{
    const float offset = n.dot(x) - n.dot(p);
    return offset * offset;
}

// The squared distance of x from the plane through p, q and r; 0 for a
// degenerate plane.
float squaredPlaneDistance(const Vec3f& p, const Vec3f& q, const Vec3f& r, const Vec3f& x);
