/*
 * Searches a time interval for the smallest value of distanceAt or squaredDistanceAt, both
 * evaluated with the two given velocities. Their slopes come from central differences with step
 * myDifferenceStep. Both searches share minimumOfConvex and write myContactTime: the first time
 * found where the value is at or below myZeroThreshold, otherwise the time where the search
 * stopped.
 */
#include "core/DistanceQuery.h"

#include <cfloat>

namespace {
constexpr double kDefaultDifferenceStep = 0.001;
} // namespace

// myContactTime holds DBL_MAX until a search runs.
DistanceQuery::DistanceQuery() : myContactTime(DBL_MAX)
{
    setDifferenceStep(kDefaultDifferenceStep);
}

void DistanceQuery::setDifferenceStep(double h)
{
    // A step that is zero, negative or NaN fails h > 0 and falls back to 0.001.
    myDifferenceStep = h > 0.0 ? h : kDefaultDifferenceStep;
    // Keeping 1 / (2h) turns each derivative into one multiplication: h = 0.001 gives 500.
    myHalfInverseStep = 0.5 / myDifferenceStep;
}

double DistanceQuery::distanceDerivative(double t, const Vec3d& velocity0, const Vec3d& velocity1)
{
    const double ahead = distanceAt(t + myDifferenceStep, velocity0, velocity1);
    const double behind = distanceAt(t - myDifferenceStep, velocity0, velocity1);
    // The result is (d(t + h) - d(t - h)) / (2h). For d(t) = t^2 at t = 1 with h = 0.001 this is
    // (1.002001 - 0.998001) * 500 = 2.
    return (ahead - behind) * myHalfInverseStep;
}

double DistanceQuery::squaredDistanceDerivative(double t, const Vec3d& velocity0, const Vec3d& velocity1)
{
    const double value = distanceAt(t, velocity0, velocity1);
    // By the chain rule, the derivative of d^2 is 2 * d * d'.
    return 2.0 * value * distanceDerivative(t, velocity0, velocity1);
}

namespace {

// Minimum of a convex function F on [tMin, tMax] with derivative dF: Newton
// steps towards a root of F from tMin while F keeps falling, then bisection on
// the sign of dF. Shared by the distance and the squared-distance search.
template <typename Value, typename Derivative>
double minimumOfConvex(double tMin, double tMax, int32_t maxIterations, double zeroThreshold,
                       double& contactTime, Value F, Derivative dF)
{
    double t0 = tMin;
    double f0 = F(t0);
    // The value at tMin is already within the threshold, so contact happens at the start.
    if (f0 <= zeroThreshold) {
        contactTime = t0;
        return 0.0;
    }
    double df0 = dF(t0);
    // A convex function that is not falling at tMin has its minimum at tMin.
    if (df0 >= 0.0) {
        contactTime = t0;
        return f0;
    }

    double t1 = tMax;
    const double f1 = F(t1);
    if (f1 <= zeroThreshold) {
        contactTime = t1;
        return 0.0;
    }
    const double df1 = dF(t1);
    // Still falling at tMax, so the minimum over the interval lies at tMax.
    if (df1 <= 0.0) {
        contactTime = t1;
        return f1;
    }

    int32_t i = 0;
    for (; i < maxIterations; ++i) {
        // This Newton step aims at a root of F, not of dF. Because F > 0 and dF < 0, t moves
        // right: F(t) = 2 - t from t0 = 0 jumps straight to 2.
        const double t = t0 - f0 / df0;
        if (t >= tMax) break;
        const double f = F(t);
        if (f <= zeroThreshold) {
            contactTime = t;
            return 0.0;
        }
        const double df = dF(t);
        // Once the slope stops falling, bisection runs between the last falling point t0 and tMax.
        if (df >= 0.0) break;
        t0 = t;
        f0 = f;
        df0 = df;
    }
    if (i == maxIterations) {
        // Still falling after all steps: report the last point reached.
        contactTime = t0;
        return f0;
    }

    double tm = t0;
    for (i = 0; i < maxIterations; ++i) {
        tm = 0.5 * (t0 + t1);
        const double dfm = dF(tm);
        // df0 stays negative, so a negative product means the midpoint is already rising and the
        // minimum lies to its left. A product within the threshold of zero ends the search.
        const double product = dfm * df0;
        if (product < -zeroThreshold) {
            t1 = tm;
        } else if (product > zeroThreshold) {
            t0 = tm;
            df0 = dfm;
        } else {
            break;
        }
    }
    // The time of the minimum, not of a contact; kept for inspection.
    contactTime = tm;
    return F(tm);
}

} // namespace

double DistanceQuery::minimumDistance(double tMin, double tMax, const Vec3d& velocity0, const Vec3d& velocity1)
{
    return minimumOfConvex(
        tMin, tMax, myMaxIterations, myZeroThreshold, myContactTime,
        [&](double t) { return distanceAt(t, velocity0, velocity1); },
        [&](double t) { return distanceDerivative(t, velocity0, velocity1); });
}

double DistanceQuery::minimumSquaredDistance(double tMin, double tMax, const Vec3d& velocity0,
                                             const Vec3d& velocity1)
{
    // The same search runs on the squared distance, with the slope 2 * d * d' from
    // squaredDistanceDerivative.
    return minimumOfConvex(
        tMin, tMax, myMaxIterations, myZeroThreshold, myContactTime,
        [&](double t) { return squaredDistanceAt(t, velocity0, velocity1); },
        [&](double t) { return squaredDistanceDerivative(t, velocity0, velocity1); });
}
