/*
 * Squared distance from the plane through three points, via unitCross's unit-or-zero normal.
 */
#include "simplification/SurfaceGeometry.h"

float squaredPlaneDistance(const Vec3f& p, const Vec3f& q, const Vec3f& r, const Vec3f& x)
{
    return squaredPlaneDistance(unitCross(q - p, r - p), p, x);
}
