/*
 * Tests PointTriangleDistance. It checks exact regions around a unit right triangle, then compares
 * 20000 random cases against a reference built from plane projection and pointSegmentDistance2. It
 * also checks that a triangle collapsed to one point yields NaN. Finally it checks the
 * time-dependent queries, where the point and the triangle move with given velocities over an
 * interval. Those queries report the minimum distance, record the time it occurs in myContactTime,
 * and give the distance and its derivative at chosen times.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>

#include "core/PointSegmentDistance.h"
#include "core/PointTriangleDistance.h"

namespace {

// In this triangle the point at parameters (s, t) is (s, t, 0), which is why the closest point's x
// and y must equal the two parameters.
const Vec3d kTriangle[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};

TEST(PointTriangleDistance, RegionsOfTheUnitTriangle)
{
    // Each case gives the expected squared distance and parameters. For example, (1, 1, 0)
    // projects onto the midpoint (0.5, 0.5) of P1P2, so the squared distance is 0.25 + 0.25 = 0.5.
    struct Case {
        const char* name;
        Vec3d point;
        double squaredDistance, s, t;
    } cases[] = {
        {"inside, above", {0.25, 0.25, 1}, 1.0, 0.25, 0.25},
        {"inside, in the plane", {0.2, 0.3, 0}, 0.0, 0.2, 0.3},
        {"corner P0", {-1, -1, 0}, 2.0, 0, 0},
        {"corner P0 from the edge side", {-1, -0.5, 0}, 1.25, 0, 0},
        {"corner P1", {2, 0, 0}, 1.0, 1, 0},
        {"corner P1 from below", {2, -1, 0}, 2.0, 1, 0},
        {"corner P2", {-1, 2, 0}, 2.0, 0, 1},
        {"corner P2 from above", {0, 2, 0}, 1.0, 0, 1},
        {"edge P1 P2", {1, 1, 0}, 0.5, 0.5, 0.5},
        {"edge P0 P1", {0.5, -1, 0}, 1.0, 0.5, 0},
        {"edge P0 P2", {-2, 0.5, 0}, 4.0, 0, 0.5},
        {"edge P0 P2 out of the plane", {-1, 0.75, 1}, 2.0, 0, 0.75},
    };
    for (const Case& c : cases) {
        PointTriangleDistance query(c.point, kTriangle);
        EXPECT_DOUBLE_EQ(query.squaredDistance(), c.squaredDistance) << c.name;
        EXPECT_DOUBLE_EQ(query.myTriangleParam[0], c.s) << c.name;
        EXPECT_DOUBLE_EQ(query.myTriangleParam[1], c.t) << c.name;
        // myClosestPoint0 is the query point itself, while myClosestPoint1 lies on the triangle.
        EXPECT_TRUE(query.myClosestPoint0 == c.point) << c.name;
        EXPECT_DOUBLE_EQ(query.myClosestPoint1.x, c.s) << c.name;
        EXPECT_DOUBLE_EQ(query.myClosestPoint1.y, c.t) << c.name;
        EXPECT_DOUBLE_EQ(query.myClosestPoint1.z, 0.0) << c.name;
        EXPECT_DOUBLE_EQ(query.distance(), std::sqrt(c.squaredDistance)) << c.name;
    }
}

// Reference: the projection onto the plane when it falls inside, else the
// nearest of the three edges.
double referenceSquaredDistance(const Vec3d& x, const Vec3d tri[3])
{
    Vec3d normal = (tri[1] - tri[0]).cross(tri[2] - tri[0]);
    normal.normalize();
    // height is the signed distance from the plane along the unit normal, and projected is the
    // foot of the perpendicular on the plane.
    const double height = (x - tri[0]).dot(normal);
    const Vec3d projected = x - normal * height;
    bool inside = true;
    for (int i = 0; i < 3; ++i) {
        const Vec3d& a = tri[i];
        const Vec3d& b = tri[(i + 1) % 3];
        // The projection is inside when it lies on the normal's left of every edge; a point
        // exactly on an edge gives zero and counts as inside.
        if ((b - a).cross(projected - a).dot(normal) < 0) inside = false;
    }
    if (inside) return height * height;
    double best = DBL_MAX;
    // Outside the triangle, the nearest point lies on one of the three edges, so the least edge
    // distance is the answer.
    for (int i = 0; i < 3; ++i) best = std::fmin(best, pointSegmentDistance2(tri[i], x, tri[(i + 1) % 3]));
    return best;
}

TEST(PointTriangleDistance, AgreesWithEdgeAndPlaneReference)
{
    std::mt19937 rng(2024);
    std::uniform_real_distribution<double> coordinate(-5.0, 5.0);
    for (int i = 0; i < 20000; ++i) {
        const Vec3d tri[3] = {{coordinate(rng), coordinate(rng), coordinate(rng)},
                              {coordinate(rng), coordinate(rng), coordinate(rng)},
                              {coordinate(rng), coordinate(rng), coordinate(rng)}};
        // Query points span twice the range of the corners, so many of them fall outside the
        // triangle's prism.
        const Vec3d x(coordinate(rng) * 2, coordinate(rng) * 2, coordinate(rng) * 2);
        PointTriangleDistance query(x, tri);
        const double d2 = query.squaredDistance();
        const double expected = referenceSquaredDistance(x, tri);
        // The tolerance grows with the distance: 1e-9 near zero, and about 1e-7 for an expected
        // value of 100.
        ASSERT_NEAR(d2, expected, 1e-9 * (1 + expected)) << "case " << i;

        // The parameters describe a point of the triangle at that distance.
        const double s = query.myTriangleParam[0], t = query.myTriangleParam[1];
        ASSERT_GE(s, 0.0);
        ASSERT_GE(t, 0.0);
        // The parameters must stay in the triangle's domain, with s + t allowed a slack of 1e-12
        // above 1.
        ASSERT_LE(s + t, 1.0 + 1e-12);
        // Rebuilding the point from s and t must give myClosestPoint1, and that point must lie at
        // the reported squared distance.
        const Vec3d closest = tri[0] + (tri[1] - tri[0]) * s + (tri[2] - tri[0]) * t;
        ASSERT_NEAR((closest - query.myClosestPoint1).length(), 0.0, 1e-12);
        ASSERT_NEAR((closest - x).squaredLength(), d2, 1e-9 * (1 + d2));
    }
}

TEST(PointTriangleDistance, DegenerateTriangleGivesNoDistance)
{
    const Vec3d same[3] = {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}};
    const Vec3d origin(0, 0, 0);
    PointTriangleDistance query(origin, same);
    const double d2 = query.squaredDistance();
    // All three corners coincide, and the query returns NaN.
    EXPECT_TRUE(std::isnan(d2));
    // NaN compares false with every number, so even DBL_MAX is not at least as large as it.
    EXPECT_FALSE(d2 <= DBL_MAX);  // a "keep when not farther" search never keeps it
}

TEST(DistanceQuery, InitialStateAndDifferenceStep)
{
    const Vec3d point(0, 0, 0);
    PointTriangleDistance query(point, kTriangle);
    EXPECT_EQ(query.myMaxIterations, 8);
    EXPECT_EQ(query.myZeroThreshold, 1e-8);
    EXPECT_EQ(query.myContactTime, DBL_MAX);
    EXPECT_FALSE(query.myHasMultipleClosestPoints0);
    EXPECT_FALSE(query.myHasMultipleClosestPoints1);
    EXPECT_EQ(query.myDifferenceStep, 0.001);
    // myHalfInverseStep is 1 / (2 * step): 1 / 0.002 = 500 here, and 1 / 0.02 = 50 after the step
    // is set to 0.01.
    EXPECT_EQ(query.myHalfInverseStep, 500.0);
    EXPECT_EQ(query.myPoint, &point);
    EXPECT_EQ(query.myTriangle, kTriangle);

    query.setDifferenceStep(0.01);
    EXPECT_EQ(query.myDifferenceStep, 0.01);
    EXPECT_EQ(query.myHalfInverseStep, 50.0);
    // A step of zero or below restores the default 0.001, and the half inverse returns to 500 with
    // it.
    query.setDifferenceStep(0);
    EXPECT_EQ(query.myDifferenceStep, 0.001);
    query.setDifferenceStep(-3);
    EXPECT_EQ(query.myDifferenceStep, 0.001);
    EXPECT_EQ(query.myHalfInverseStep, 500.0);
}

TEST(DistanceQuery, MovingPointAndTriangle)
{
    const Vec3d still(0, 0, 0);

    // Falling onto the triangle: contact at t = 1.
    const Vec3d above(0.25, 0.25, 1);
    PointTriangleDistance falling(above, kTriangle);
    // The third argument is the point's velocity and the fourth is the triangle's. Height 1
    // falling at speed 1 touches at t = 1, inside [0, 2].
    EXPECT_EQ(falling.minimumDistance(0, 2, {0, 0, -1}, still), 0.0);
    EXPECT_NEAR(falling.myContactTime, 1.0, 1e-12);
    // Newton on the squared distance only halves the gap per step: eight
    // steps leave (1/256)^2, and the last point reached is reported.
    EXPECT_DOUBLE_EQ(falling.minimumSquaredDistance(0, 2, {0, 0, -1}, still), std::pow(2.0, -16));
    EXPECT_NEAR(falling.myContactTime, 1.0 - 1.0 / 256, 1e-9);
    // The same with the triangle rising instead.
    EXPECT_EQ(falling.minimumDistance(0, 2, still, {0, 0, 1}), 0.0);

    // Moving away: the start is the minimum.
    EXPECT_DOUBLE_EQ(falling.minimumDistance(0, 2, {0, 0, 1}, still), 1.0);
    EXPECT_EQ(falling.myContactTime, 0.0);

    // Approaching until the end of the interval: the end is the minimum.
    const Vec3d far(0.25, 0.25, 10);
    PointTriangleDistance approaching(far, kTriangle);
    // Starting at height 10 and falling for 4 time units leaves a distance of 6 at the end of the
    // interval.
    EXPECT_DOUBLE_EQ(approaching.minimumDistance(0, 4, {0, 0, -1}, still), 6.0);
    EXPECT_EQ(approaching.myContactTime, 4.0);

    // Passing over at height 1: the minimum 1 lies inside the interval.
    const Vec3d passing(-2, 0.25, 1);
    PointTriangleDistance pass(passing, kTriangle);
    // At time t the point's x is t - 2, and its projection is inside while 0 <= x <= 0.75, that is
    // for t in [2, 2.75], where the distance stays 1.
    EXPECT_NEAR(pass.minimumDistance(0, 4, {1, 0, 0}, still), 1.0, 1e-9);
    EXPECT_GE(pass.myContactTime, 2.0);
    EXPECT_LE(pass.myContactTime, 2.75);
    EXPECT_NEAR(pass.minimumSquaredDistance(0, 4, {1, 0, 0}, still), 1.0, 1e-9);

    // The derivatives of the passing point at t = 0 (distance sqrt(5) falling).
    EXPECT_NEAR(pass.distanceDerivative(0, {1, 0, 0}, still), -2.0 / std::sqrt(5.0), 1e-6);
    EXPECT_NEAR(pass.squaredDistanceDerivative(0, {1, 0, 0}, still), -4.0, 1e-5);
    // At t = 1 the point is (-1, 0.25, 1), and its nearest point (0, 0.25, 0) gives a squared
    // distance of 1 + 1 = 2.
    EXPECT_NEAR(pass.squaredDistanceAt(1, {1, 0, 0}, still), 2.0, 1e-15);
    EXPECT_NEAR(pass.distanceAt(1, {1, 0, 0}, still), std::sqrt(2.0), 1e-15);
}

} // namespace
