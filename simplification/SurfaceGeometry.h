#pragma once
// Face normals and plane distances for the collapse tests. They depend only
// on the shape, not on the model's unit: a mesh scaled by a power of two
// gives bit-identical normals and exactly scaled distances. (The stock
// Vec3f::normalize turns every vector shorter than the float epsilon into
// (0, 1, 0), which for a small-unit model would make every face look alike.)

#include "core/Vec.h"

// Scales v to unit length; the zero vector stays zero. For every other
// vector the result is that of Vec3f::normalize where that one applies.
void normalizeAnyLength(Vec3f& v);

// The unit normal u x v, or the zero vector when u and v are (nearly)
// parallel or one of them is zero: the sine of their angle is tiny.
Vec3f unitCross(const Vec3f& u, const Vec3f& v);

// The squared distance of x from the plane through p, q and r; 0 for a
// degenerate plane.
float squaredPlaneDistance(const Vec3f& p, const Vec3f& q, const Vec3f& r, const Vec3f& x);

// The same for the plane through p with unit (or zero) normal n.
inline float squaredPlaneDistance(const Vec3f& n, const Vec3f& p, const Vec3f& x)
{
    const float offset = n.dot(x) - n.dot(p);
    return offset * offset;
}
