/*
 * Decides whether a triangle and a closed axis-aligned box share a point, in double precision on
 * Vec3d and in single precision on float arrays. Both entry points move the corners so the box
 * centre is the origin and form the three edge vectors. They then run one shared template that
 * tries the nine edge-derived axes and then the three coordinate axes, stopping at the first that
 * separates. Only when none separates is the triangle's plane tested against the box. Every
 * separation comparison is strict, so a triangle that only touches a face still overlaps.
 */
#include "core/TriBoxOverlap.h"

#include <cmath>

namespace {

// The nine edge/axis tests and the three coordinate-axis tests are shared by
// both precisions; Vector is Vec3d or a float triple with operator[].
struct Float3 {
    // Gives a plain float triple the same operator[] as Vec3d, so the templates below index both
    // kinds of vector alike.
    float v[3];
    float operator[](int i) const { return v[i]; }
};

template <typename Real, typename Vector>
inline bool separatedByEdgeX(Real ez, Real ey, const Vector& pa, const Vector& pb, const Vector& h)
{
    // Projects both points onto the axis (0, ez, -ey), perpendicular to the x axis and the edge;
    // radius is the box's half width along it. With ez = 1 and ey = 0 the axis is y, so points at
    // y = 3 with h[1] = 1 give lo = 3 > 1 and the test separates.
    Real a = ez * pa[1] - ey * pa[2];
    Real b = ez * pb[1] - ey * pb[2];
    Real lo = a < b ? a : b, hi = a < b ? b : a;
    Real radius = std::fabs(ez) * h[1] + std::fabs(ey) * h[2];
    return lo > radius || hi < -radius;
}

template <typename Real, typename Vector>
inline bool separatedByEdgeY(Real ez, Real ex, const Vector& pa, const Vector& pb, const Vector& h)
{
    // Same test on the axis (-ez, 0, ex), perpendicular to the y axis and the edge.
    Real a = -ez * pa[0] + ex * pa[2];
    Real b = -ez * pb[0] + ex * pb[2];
    Real lo = a < b ? a : b, hi = a < b ? b : a;
    Real radius = std::fabs(ez) * h[0] + std::fabs(ex) * h[2];
    return lo > radius || hi < -radius;
}

template <typename Real, typename Vector>
inline bool separatedByEdgeZ(Real ey, Real ex, const Vector& pa, const Vector& pb, const Vector& h)
{
    Real a = ey * pa[0] - ex * pa[1];
    Real b = ey * pb[0] - ex * pb[1];
    Real lo = a < b ? a : b, hi = a < b ? b : a;
    Real radius = std::fabs(ey) * h[0] + std::fabs(ex) * h[1];
    return lo > radius || hi < -radius;
}

template <typename Real, typename Vector>
inline bool separatedByCoordinateAxis(int q, const Vector& p0, const Vector& p1, const Vector& p2,
                                      const Vector& h)
{
    // Compares the corners' range along axis q with the box's [-h[q], h[q]]; for h = 1 and x
    // values 2, 3, 4 the range starts at 2 > 1, so the axis separates.
    Real lo = p0[q], hi = p0[q];
    if (p1[q] < lo) lo = p1[q];
    if (p1[q] > hi) hi = p1[q];
    if (p2[q] < lo) lo = p2[q];
    if (p2[q] > hi) hi = p2[q];
    return lo > h[q] || hi < -h[q];
}

// Steps 1 to 4 of the test, in the order edge axes, coordinate axes. The two
// ends of an edge project to the same value on its own axes, so each test
// projects one end and the opposite corner.
template <typename Real, typename Vector>
bool separatedByBoxOrEdgeAxes(const Vector& p0, const Vector& p1, const Vector& p2, const Vector& e0,
                              const Vector& e1, const Vector& e2, const Vector& h)
{
    if (separatedByEdgeX<Real>(e0[2], e0[1], p0, p2, h)) return true;
    if (separatedByEdgeY<Real>(e0[2], e0[0], p0, p2, h)) return true;
    if (separatedByEdgeZ<Real>(e0[1], e0[0], p1, p2, h)) return true;

    if (separatedByEdgeX<Real>(e1[2], e1[1], p0, p2, h)) return true;
    if (separatedByEdgeY<Real>(e1[2], e1[0], p0, p2, h)) return true;
    if (separatedByEdgeZ<Real>(e1[1], e1[0], p0, p1, h)) return true;

    if (separatedByEdgeX<Real>(e2[2], e2[1], p0, p1, h)) return true;
    if (separatedByEdgeY<Real>(e2[2], e2[0], p0, p1, h)) return true;
    if (separatedByEdgeZ<Real>(e2[1], e2[0], p1, p2, h)) return true;

    for (int q = 0; q < 3; ++q)
        if (separatedByCoordinateAxis<Real>(q, p0, p1, p2, h)) return true;
    return false;
}

} // namespace

bool planeBoxOverlap(const Vec3d& normal, const Vec3d& point, const Vec3d& halfSize)
{
    // For each axis vmin takes the box coordinate that minimises normal·x and vmax the one that
    // maximises it, both shifted by -point, so the two dot products bound normal·(x - point) over
    // the box. A zero normal component takes the else branch, where it adds nothing.
    Vec3d vmin, vmax;
    for (int q = 0; q < 3; ++q) {
        if (normal[q] > 0.0) {
            vmin[q] = -halfSize[q] - point[q];
            vmax[q] = halfSize[q] - point[q];
        } else {
            vmin[q] = halfSize[q] - point[q];
            vmax[q] = -halfSize[q] - point[q];
        }
    }
    // The box lies wholly on the positive side when even its lowest value is positive; otherwise
    // it meets the plane exactly when the highest value reaches zero. A zero normal gives 0 for
    // both, so it counts as overlap.
    if (normal.dot(vmin) > 0.0) return false;
    return normal.dot(vmax) >= 0.0;
}

int planeBoxOverlap(const float normal[3], float d, const float halfSize[3])
{
    float vmin[3], vmax[3];
    for (int q = 0; q < 3; ++q) {
        if (normal[q] > 0.0f) {
            vmin[q] = -halfSize[q];
            vmax[q] = halfSize[q];
        } else {
            vmin[q] = halfSize[q];
            vmax[q] = -halfSize[q];
        }
    }
    if (normal[0] * vmin[0] + normal[1] * vmin[1] + normal[2] * vmin[2] + d > 0.0f) return 0;
    if (normal[0] * vmax[0] + normal[1] * vmax[1] + normal[2] * vmax[2] + d >= 0.0f) return 1;
    return 0;
}

bool triBoxOverlap(const Vec3d& centre, const Vec3d& halfSize, const Vec3d& vert0, const Vec3d& vert1,
                   const Vec3d& vert2)
{
    const Vec3d p0 = vert0 - centre;
    const Vec3d p1 = vert1 - centre;
    const Vec3d p2 = vert2 - centre;
    const Vec3d e0 = p1 - p0;
    const Vec3d e1 = p2 - p1;
    const Vec3d e2 = p0 - p2;
    if (separatedByBoxOrEdgeAxes<double>(p0, p1, p2, e0, e1, e2, halfSize)) return false;
    // e0 × e1 is the triangle's normal; for a degenerate triangle it is zero, so a degenerate
    // triangle that passed the axis tests is reported as overlapping.
    return planeBoxOverlap(e0.cross(e1), p0, halfSize);
}

int triBoxOverlap(const float centre[3], const float halfSize[3], const float triangle[3][3])
{
    Float3 p0, p1, p2, e0, e1, e2, h;
    for (int q = 0; q < 3; ++q) {
        p0.v[q] = triangle[0][q] - centre[q];
        p1.v[q] = triangle[1][q] - centre[q];
        p2.v[q] = triangle[2][q] - centre[q];
        h.v[q] = halfSize[q];
    }
    for (int q = 0; q < 3; ++q) {
        e0.v[q] = p1.v[q] - p0.v[q];
        e1.v[q] = p2.v[q] - p1.v[q];
        e2.v[q] = p0.v[q] - p2.v[q];
    }
    if (separatedByBoxOrEdgeAxes<float>(p0, p1, p2, e0, e1, e2, h)) return 0;

    // The normal is e0 × e1 written out, and d places p0 on the plane normal·x + d = 0.
    const float normal[3] = {e0.v[1] * e1.v[2] - e0.v[2] * e1.v[1], e0.v[2] * e1.v[0] - e0.v[0] * e1.v[2],
                             e0.v[0] * e1.v[1] - e0.v[1] * e1.v[0]};
    const float d = -(normal[0] * p0.v[0] + normal[1] * p0.v[1] + normal[2] * p0.v[2]);
    return planeBoxOverlap(normal, d, halfSize);
}
