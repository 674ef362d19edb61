#include "core/RayTriangleIntersect.h"

namespace {
// Below this |det| the line counts as parallel to the plane (or the triangle as degenerate).
constexpr double kParallelThreshold = 1e-16;
} // namespace

bool rayTriangleIntersect(const Vec3d& origin, const Vec3d& direction, const Vec3d& vert0, const Vec3d& vert1,
                          const Vec3d& vert2, double* t, double* u, double* v)
{
    const Vec3d edge1 = vert1 - vert0;
    const Vec3d edge2 = vert2 - vert0;
    const Vec3d pvec = direction.cross(edge2);
    const double det = edge1.dot(pvec);
    const Vec3d tvec = origin - vert0;
    const Vec3d qvec = tvec.cross(edge1);

    // The barycentric tests run on values scaled by det, so no division
    // happens before the line is known to hit.
    if (det > kParallelThreshold) {
        *u = tvec.dot(pvec);
        if (*u < 0.0 || *u > det) return false;
        *v = direction.dot(qvec);
        if (*v < 0.0 || *u + *v > det) return false;
    } else if (det < -kParallelThreshold) {
        *u = tvec.dot(pvec);
        if (*u > 0.0 || *u < det) return false;
        *v = direction.dot(qvec);
        if (*v > 0.0 || *u + *v < det) return false;
    } else {
        return false;
    }

    *t = edge2.dot(qvec) / det;
    *u /= det;
    *v /= det;
    return true;
}
