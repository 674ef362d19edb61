/*
 * Computes the squared distance from a point to a solid triangle by minimizing Q(s, t) over s >=
 * 0, t >= 0, s + t <= 1. It locates the unconstrained minimum, uses its region of the parameter
 * plane to pick the interior, an edge or a corner, and evaluates Q there. squaredDistance also
 * stores the closest point and (s, t). The constructor keeps the addresses of the point and the
 * triangle, so both must outlive the object.
 */
#include "core/PointTriangleDistance.h"

#include <cmath>

PointTriangleDistance::PointTriangleDistance(const Vec3d& point, const Vec3d triangle[3])
    : myPoint(&point), myTriangle(triangle), myTriangleParam{0.0, 0.0}
{
}

double PointTriangleDistance::distance()
{
    return std::sqrt(squaredDistance());
}

// Moves the point by velocity0 * t and every corner by velocity1 * t, then measures on a temporary
// object, so this object's stored results stay unchanged.
double PointTriangleDistance::squaredDistanceAt(double t, const Vec3d& velocity0, const Vec3d& velocity1)
{
    const Vec3d movedPoint = *myPoint + velocity0 * t;
    const Vec3d movement = velocity1 * t;
    const Vec3d movedTriangle[3] = {myTriangle[0] + movement, myTriangle[1] + movement, myTriangle[2] + movement};
    PointTriangleDistance moved(movedPoint, movedTriangle);
    return moved.squaredDistance();
}

double PointTriangleDistance::distanceAt(double t, const Vec3d& velocity0, const Vec3d& velocity1)
{
    const Vec3d movedPoint = *myPoint + velocity0 * t;
    const Vec3d movement = velocity1 * t;
    const Vec3d movedTriangle[3] = {myTriangle[0] + movement, myTriangle[1] + movement, myTriangle[2] + movement};
    PointTriangleDistance moved(movedPoint, movedTriangle);
    return moved.distance();
}

double PointTriangleDistance::squaredDistance()
{
    const Vec3d& x = *myPoint;
    const Vec3d& p0 = myTriangle[0];
    const Vec3d diff = p0 - x;
    const Vec3d edge0 = myTriangle[1] - p0;
    const Vec3d edge1 = myTriangle[2] - p0;
    const double a = edge0.dot(edge0);
    const double b = edge0.dot(edge1);
    const double c = edge1.dot(edge1);
    const double d = edge0.dot(diff);
    const double e = edge1.dot(diff);
    const double f = diff.dot(diff);
    // s and t below are the unconstrained minimizer scaled by det, so the test s + t <= det checks
    // s/det + t/det <= 1 without dividing.
    const double det = std::fabs(a * c - b * b);
    double s = b * e - c * d;
    double t = b * d - a * e;
    double result;

    // Q(s, t) = |P0 + s*E0 + t*E1 - X|^2 at an interior pair.
    auto quadratic = [&](double ss, double tt) { return ss * (a * ss + b * tt + 2.0 * d) + tt * (b * ss + c * tt + 2.0 * e) + f; };
    // Minimum on the edge s = 0 (P0 to P2).
    auto onEdgeP0P2 = [&]() {
        s = 0.0;
        if (e >= 0.0) {
            t = 0.0;
            return f;
        }
        if (-e >= c) {
            t = 1.0;
            return c + 2.0 * e + f;
        }
        t = -e / c;
        return e * t + f;
    };
    // Minimum on the edge t = 0 (P0 to P1).
    auto onEdgeP0P1 = [&]() {
        t = 0.0;
        if (d >= 0.0) {
            s = 0.0;
            return f;
        }
        if (-d >= a) {
            s = 1.0;
            return a + 2.0 * d + f;
        }
        s = -d / a;
        return d * s + f;
    };

    // Example: X = (0,0,1) above the triangle (0,0,0), (1,0,0), (0,1,0) gives a = c = 1, b = d = e
    // = 0, f = 1, det = 1 and s = t = 0, so the interior branch returns Q(0, 0) = 1.
    if (s + t <= det) {
        if (s < 0.0) {
            if (t < 0.0 && d < 0.0) {
                // Behind the corner P0, nearest on the edge P0 P1.
                t = 0.0;
                if (-d >= a) {
                    s = 1.0;
                    result = a + 2.0 * d + f;
                } else {
                    s = -d / a;
                    result = d * s + f;
                }
            } else {
                result = onEdgeP0P2();
            }
        } else if (t < 0.0) {
            result = onEdgeP0P1();
        } else {
            s /= det;
            t /= det;
            result = quadratic(s, t);
        }
    } else {
        // g is |E1 - E0|^2, the squared length of edge P1P2, used as the denominator when the
        // minimum lies on s + t = 1.
        const double g = a - 2.0 * b + c;
        if (s < 0.0) {
            const double u0 = b + d;
            const double u1 = c + e;
            // Compares the slopes of Q at corner P2: when u1 > u0 the minimum lies on edge P1P2 at
            // s = n / g, clamped to 1; otherwise it lies on edge P0P2.
            if (u1 > u0) {
                const double n = u1 - u0;
                if (n >= g) {
                    s = 1.0;
                    t = 0.0;
                    result = a + 2.0 * d + f;
                } else {
                    s = n / g;
                    t = 1.0 - s;
                    result = quadratic(s, t);
                }
            } else {
                s = 0.0;
                if (u1 <= 0.0) {
                    t = 1.0;
                    result = c + 2.0 * e + f;
                } else {
                    result = onEdgeP0P2();
                }
            }
        } else if (t < 0.0) {
            const double u0 = b + e;
            const double u1 = a + d;
            if (u1 > u0) {
                const double n = u1 - u0;
                if (n >= g) {
                    t = 1.0;
                    s = 0.0;
                    result = c + 2.0 * e + f;
                } else {
                    t = n / g;
                    s = 1.0 - t;
                    result = quadratic(s, t);
                }
            } else {
                t = 0.0;
                if (u1 <= 0.0) {
                    s = 1.0;
                    result = a + 2.0 * d + f;
                } else {
                    result = onEdgeP0P1();
                }
            }
        } else {
            // Beyond the edge P1 P2.
            const double n = c + e - b - d;
            // Example: X = (2,0,0) with the triangle above gives d = -2, f = 4, s = 2, t = 0; then
            // n = 3 >= g = 2, which places the minimum at P1 with result 1 - 4 + 4 = 1.
            if (n <= 0.0) {
                s = 0.0;
                t = 1.0;
                result = c + 2.0 * e + f;
            } else if (n >= g) {
                s = 1.0;
                t = 0.0;
                result = a + 2.0 * d + f;
            } else {
                s = n / g;
                t = 1.0 - s;
                result = quadratic(s, t);
            }
        }
    }

    if (result < 0.0) result = 0.0;  // rounding

    // The closest point is rebuilt from the final (s, t), including values set by an edge or
    // corner clamp.
    myClosestPoint0 = x;
    myClosestPoint1 = p0 + edge0 * s + edge1 * t;
    myTriangleParam[0] = s;
    myTriangleParam[1] = t;
    return result;
}
