#pragma once
// Squared distance from a point to a triangle, with the closest point and its
// triangle parameters (the classic region method).

#include "core/DistanceQuery.h"

class PointTriangleDistance : public DistanceQuery {
public:
    // Keeps both pointers; point and the three consecutive corners must outlive the query.
    PointTriangleDistance(const Vec3d& point, const Vec3d triangle[3]);
    // The point is kept by address: a temporary would dangle.
    PointTriangleDistance(const Vec3d&& point, const Vec3d triangle[3]) = delete;

    double distanceAt(double t, const Vec3d& velocity0, const Vec3d& velocity1) override;
    double distance() override;
    double squaredDistanceAt(double t, const Vec3d& velocity0, const Vec3d& velocity1) override;
    // Squared distance (0 or more; not a number for a degenerate triangle). Sets
    // myClosestPoint0 to the point, myClosestPoint1 to the closest point of the
    // triangle and myTriangleParam to (s, t) with
    // closest = P0 + s * (P1 - P0) + t * (P2 - P0).
    double squaredDistance() override;

    const Vec3d* myPoint;
    const Vec3d* myTriangle;
    double myTriangleParam[2];
};
