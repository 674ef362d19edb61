/*
 * Projects the point onto the segment's line and clamps to the ends; a zero-length segment gives s
 * = 0 and returns before dividing.
 */
#include "core/PointSegmentDistance.h"

double pointSegmentDistance2(const Vec3d& start, const Vec3d& point, const Vec3d& end)
{
    const Vec3d d = point - start;
    const Vec3d e = end - start;
    const double s = d.dot(e);
    if (s <= 0.0) return d.dot(d);
    const double lengthSquared = e.dot(e);
    if (s >= lengthSquared) return (d - e).squaredLength();
    return (d - e * (s / lengthSquared)).squaredLength();
}
