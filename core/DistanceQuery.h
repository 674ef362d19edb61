#pragma once
// Static and dynamic distance queries between two objects. The dynamic ones
// treat both objects as moving with constant velocities and search the
// minimum distance over a time interval, assuming a convex distance function.

#include "core/Vec.h"

#include <cstdint>

class DistanceQuery {
public:
    DistanceQuery();
    virtual ~DistanceQuery() = default;

    // Minimum of distanceAt over [tMin, tMax]; the time of the result goes to myContactTime.
    virtual double minimumDistance(double tMin, double tMax, const Vec3d& velocity0, const Vec3d& velocity1);
    virtual double distanceAt(double t, const Vec3d& velocity0, const Vec3d& velocity1) = 0;
    virtual double distance() = 0;
    // Minimum of squaredDistanceAt over [tMin, tMax]; the time of the result goes to myContactTime.
    virtual double minimumSquaredDistance(double tMin, double tMax, const Vec3d& velocity0,
                                          const Vec3d& velocity1);
    virtual double squaredDistanceAt(double t, const Vec3d& velocity0, const Vec3d& velocity1) = 0;
    virtual double squaredDistance() = 0;
    // Central difference of distanceAt.
    virtual double distanceDerivative(double t, const Vec3d& velocity0, const Vec3d& velocity1);
    // 2 * distanceAt * distanceDerivative.
    virtual double squaredDistanceDerivative(double t, const Vec3d& velocity0, const Vec3d& velocity1);

    // Step of the finite differences; a step that is not positive becomes 0.001.
    void setDifferenceStep(double h);

    int32_t myMaxIterations = 8;
    double myZeroThreshold = 1e-8;
    double myContactTime;
    Vec3d myClosestPoint0;
    Vec3d myClosestPoint1;
    bool myHasMultipleClosestPoints0 = false;
    bool myHasMultipleClosestPoints1 = false;
    double myDifferenceStep;
    double myHalfInverseStep;
};
