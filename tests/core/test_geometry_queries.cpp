/*
 * Checks the triangle–box, plane–box, ray–triangle and point–segment queries against hand-worked
 * cases. Triangle–box is also checked against an independent clipping reference on random input.
 * triBoxOverlapFloat passes the same values to the float-array overload, so the two precisions can
 * be compared. The random tests use fixed seeds so that a failure repeats with the same case
 * number. They also count one outcome to show that both outcomes occur often enough.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/GeometryQueries.h"

namespace {

struct Triangle {
    Vec3d a, b, c;
};

// The float form with the same (exactly representable) input.
int triBoxOverlapFloat(const Vec3d& centre, const Vec3d& half, const Triangle& tri)
{
    // The float overload takes the centre, the half sizes and the three corners as plain arrays,
    // and returns an int that the tests expect to be 1 for an overlap and 0 otherwise.
    const float c[3] = {float(centre.x), float(centre.y), float(centre.z)};
    const float h[3] = {float(half.x), float(half.y), float(half.z)};
    const float t[3][3] = {{float(tri.a.x), float(tri.a.y), float(tri.a.z)},
                           {float(tri.b.x), float(tri.b.y), float(tri.b.z)},
                           {float(tri.c.x), float(tri.c.y), float(tri.c.z)}};
    return triBoxOverlap(c, h, t);
}

// Independent reference: clip the triangle against the six face planes of
// the closed box; they overlap when something is left.
bool clippedTriangleRemains(const Vec3d& centre, const Vec3d& half, const Triangle& tri)
{
    // Each of the six face half-spaces clips the polygon in turn. A triangle wholly outside one of
    // them empties the polygon, and the outer loop then stops early.
    std::vector<Vec3d> polygon = {tri.a, tri.b, tri.c};
    for (int axis = 0; axis < 3 && !polygon.empty(); ++axis) {
        for (double side : {1.0, -1.0}) {
            // For side +1 the kept half is p[axis] <= centre + half. For side -1 it is p[axis] >=
            // centre - half. With centre 0 and half 1 this keeps x in [-1, 1], and <= makes the
            // box closed, so touching counts.
            const double limit = side * centre[axis] + half[axis];
            auto inside = [&](const Vec3d& p) { return side * p[axis] <= limit; };
            std::vector<Vec3d> kept;
            for (size_t i = 0; i < polygon.size(); ++i) {
                const Vec3d& p = polygon[i];
                const Vec3d& q = polygon[(i + 1) % polygon.size()];
                if (inside(p)) kept.push_back(p);
                // When an edge crosses the plane, the crossing point is kept. The denominator is
                // non-zero because the two ends lie on different sides. For example, with limit 1,
                // p.x = 0 and q.x = 2, w = 0.5 and the point lies at x = 1.
                if (inside(p) != inside(q)) {
                    const double w = (limit - side * p[axis]) / (side * q[axis] - side * p[axis]);
                    kept.push_back(p + (q - p) * w);
                }
            }
            polygon = std::move(kept);
        }
    }
    // A degenerate triangle, a segment or a point, still leaves points when any of it lies in the
    // box, as the degenerate cases below expect.
    return !polygon.empty();
}

TEST(TriBoxOverlap, UnitBoxCases)
{
    // In the tilted-plane cases the triangle spans the plane x + y + z = 3 or 3.1. The box's far
    // corner (1, 1, 1) sums to 3, so it is met only in the first case.
    const Vec3d centre(0, 0, 0), half(1, 1, 1);
    struct Case {
        const char* name;
        Triangle tri;
        bool overlaps;
    } cases[] = {
        {"beside the box", {{2, 0, 0}, {3, 0, 0}, {2, 1, 0}}, false},
        {"touches face x = 1", {{1, 0, 0}, {2, 0, 0}, {1, 1, 0}}, true},
        {"crosses without a corner inside", {{-5, -5, 0.5}, {5, -5, 0.5}, {0, 5, 0.5}}, true},
        {"parallel to a face at 1.5", {{-5, -5, 1.5}, {5, -5, 1.5}, {0, 5, 1.5}}, false},
        {"lies in the face z = 1", {{-5, -5, 1}, {5, -5, 1}, {0, 5, 1}}, true},
        {"touches a box corner with its corner", {{1, 1, 1}, {2, 1, 1}, {1, 2, 1}}, true},
        {"touches a box edge with its edge", {{1, 1, -3}, {1, 1, 3}, {3, 3, 0}}, true},
        {"separated by an edge axis only", {{2.2, 0, 0}, {0, 2.2, 0}, {5, 5, -0.1}}, false},
        {"tilted plane just misses the corner", {{3.1, 0, 0}, {0, 3.1, 0}, {0, 0, 3.1}}, false},
        {"tilted plane meets the corner", {{3, 0, 0}, {0, 3, 0}, {0, 0, 3}}, true},
        {"contains the whole box", {{0.5, 0.5, 0.5}, {-0.5, -0.5, -0.5}, {0.25, 0.5, 0.5}}, true},
        {"degenerate segment through the box", {{-3, 0, 0}, {3, 0, 0}, {0, 0, 0}}, true},
        {"degenerate segment beside the box", {{-3, 2, 0}, {3, 2, 0}, {0, 2, 0}}, false},
        {"degenerate point outside", {{0, 0, 2}, {0, 0, 2}, {0, 0, 2}}, false},
        {"degenerate point inside", {{0, 0, 0.5}, {0, 0, 0.5}, {0, 0, 0.5}}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(triBoxOverlap(centre, half, c.tri.a, c.tri.b, c.tri.c), c.overlaps) << c.name;
        // The float overload must give the same answer for every case, as 1 or 0.
        EXPECT_EQ(triBoxOverlapFloat(centre, half, c.tri), c.overlaps ? 1 : 0) << c.name;
        // Neither test depends on the winding.
        EXPECT_EQ(triBoxOverlap(centre, half, c.tri.c, c.tri.b, c.tri.a), c.overlaps) << c.name;
    }
}

TEST(TriBoxOverlap, OffCentreBoxAndNonCubicHalfSize)
{
    // This box spans x in [9.5, 10.5], y in [-6, -2] and z in [1, 3]. The first triangle touches
    // the corner (10.5, -2, 3), the second stops 0.1 short of it, the third lies inside near y =
    // -6, and the fourth lies just below it.
    const Vec3d centre(10, -4, 2), half(0.5, 2, 1);
    EXPECT_TRUE(triBoxOverlap(centre, half, {10.5, -2, 3}, {12, -2, 3}, {10.5, 0, 3}));   // corner touch
    EXPECT_FALSE(triBoxOverlap(centre, half, {10.6, -2, 3}, {12, -2, 3}, {10.6, 0, 3}));
    EXPECT_TRUE(triBoxOverlap(centre, half, {10, -5.9, 1.5}, {10.1, -5.9, 1.5}, {10, -5.8, 1.5}));
    EXPECT_FALSE(triBoxOverlap(centre, half, {10, -6.1, 1.5}, {10.1, -6.1, 1.5}, {10, -6.2, 1.5}));
}

TEST(TriBoxOverlap, AgreesWithClippingOnRandomTriangles)
{
    std::mt19937 rng(1234);
    std::uniform_real_distribution<double> coordinate(-3.0, 3.0);
    std::uniform_real_distribution<double> size(0.1, 2.0);
    int overlaps = 0;
    for (int i = 0; i < 20000; ++i) {
        // Centres lie within ±0.9, half sizes between 0.1 and 2, and corners within ±3. ASSERT
        // stops at the first disagreement and reports its case number.
        const Vec3d centre(coordinate(rng) * 0.3, coordinate(rng) * 0.3, coordinate(rng) * 0.3);
        const Vec3d half(size(rng), size(rng), size(rng));
        const Triangle tri{{coordinate(rng), coordinate(rng), coordinate(rng)},
                           {coordinate(rng), coordinate(rng), coordinate(rng)},
                           {coordinate(rng), coordinate(rng), coordinate(rng)}};
        const bool expected = clippedTriangleRemains(centre, half, tri);
        ASSERT_EQ(triBoxOverlap(centre, half, tri.a, tri.b, tri.c), expected) << "case " << i;
        overlaps += expected;
    }
    // Both answers occur often enough for the comparison to mean something.
    EXPECT_GT(overlaps, 4000);
    // Between 20% and 80% of the 20000 cases must overlap.
    EXPECT_LT(overlaps, 16000);
}

TEST(TriBoxOverlap, FloatAndDoubleAgreeOnSmallIntegers)
{
    // No arithmetic rounds here, so the two precisions must answer alike.
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> coordinate(-4, 4);
    // Half sizes may be 0, so flat, line-like and point boxes are exercised too.
    std::uniform_int_distribution<int> size(0, 3);
    int overlaps = 0;
    for (int i = 0; i < 20000; ++i) {
        const Vec3d centre(coordinate(rng), coordinate(rng), coordinate(rng));
        const Vec3d half(size(rng), size(rng), size(rng));
        const Triangle tri{{double(coordinate(rng)), double(coordinate(rng)), double(coordinate(rng))},
                           {double(coordinate(rng)), double(coordinate(rng)), double(coordinate(rng))},
                           {double(coordinate(rng)), double(coordinate(rng)), double(coordinate(rng))}};
        const bool answer = triBoxOverlap(centre, half, tri.a, tri.b, tri.c);
        ASSERT_EQ(triBoxOverlapFloat(centre, half, tri), answer ? 1 : 0) << "case " << i;
        overlaps += answer;
    }
    EXPECT_GT(overlaps, 1000);
}

// The double form takes a normal and a point on the plane. The float form takes the normal and an
// offset d with n·x + d = 0, computed here as -n·point. For normal (1, 1, 1) and point (1, 1, 1),
// d = -3, the plane x + y + z = 3, which reaches the corner (1, 1, 1).
TEST(PlaneBoxOverlap, BothForms)
{
    const Vec3d half(1, 1, 1);
    const float h[3] = {1, 1, 1};
    struct Case {
        Vec3d normal, point;
        bool meets;
    } cases[] = {
        {{1, 1, 1}, {1, 1, 1}, true},      // touches the far corner
        {{1, 1, 1}, {1.5, 1, 1}, false},   // beyond it
        {{-1, -1, -1}, {-1, -1, -1}, true},
        {{0, 0, 1}, {0, 0, -1}, true},     // the bottom face
        {{0, 0, 1}, {0, 0, -1.25}, false},
        {{0, 0, 0}, {7, 7, 7}, true},      // a zero normal passes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(planeBoxOverlap(c.normal, c.point, half), c.meets);
        const float n[3] = {float(c.normal.x), float(c.normal.y), float(c.normal.z)};
        const float d = -float(c.normal.dot(c.point));
        EXPECT_EQ(planeBoxOverlap(n, d, h), c.meets ? 1 : 0);
    }
}

TEST(RayTriangleIntersect, HitsBothFacesAndTheWholeLine)
{
    const Vec3d v0(0, 0, 0), v1(1, 0, 0), v2(0, 1, 0);
    double t = 0, u = 0, v = 0;
    // u weights v1 and v weights v2. The hit at (0.25, 0.25, 0) lies one unit of direction away.
    ASSERT_TRUE(rayTriangleIntersect({0.25, 0.25, 1}, {0, 0, -1}, v0, v1, v2, &t, &u, &v));
    EXPECT_DOUBLE_EQ(t, 1.0);
    EXPECT_DOUBLE_EQ(u, 0.25);
    EXPECT_DOUBLE_EQ(v, 0.25);

    ASSERT_TRUE(rayTriangleIntersect({0.25, 0.25, 1}, {0, 0, 1}, v0, v1, v2, &t, &u, &v));
    // The ray along +z still hits, at negative t, so the query covers the whole line and both
    // faces of the triangle.
    EXPECT_DOUBLE_EQ(t, -1.0);  // behind the origin

    ASSERT_TRUE(rayTriangleIntersect({0.25, 0.25, 1}, {0, 0, -1}, v2, v1, v0, &t, &u, &v));
    EXPECT_DOUBLE_EQ(t, 1.0);
    EXPECT_DOUBLE_EQ(u, 0.25);  // weight of v1
    EXPECT_DOUBLE_EQ(v, 0.5);   // weight of v0, now the third corner

    // Starting at z = -3 and moving 0.5 per unit of t, the line reaches z = 0 at t = 3 / 0.5 = 6.
    ASSERT_TRUE(rayTriangleIntersect({0.1, 0.7, -3}, {0, 0, 0.5}, v0, v1, v2, &t, &u, &v));
    EXPECT_DOUBLE_EQ(t, 6.0);  // not normalised: t is in units of the direction
    EXPECT_DOUBLE_EQ(u, 0.1);
    EXPECT_DOUBLE_EQ(v, 0.7);
}

TEST(RayTriangleIntersect, BoundaryAndMisses)
{
    const Vec3d v0(0, 0, 0), v1(1, 0, 0), v2(0, 1, 0);
    struct Case {
        const char* name;
        Vec3d origin, direction;
        bool hits;
    } cases[] = {
        {"corner v0", {0, 0, 1}, {0, 0, -1}, true},
        {"corner v1", {1, 0, 1}, {0, 0, -1}, true},
        {"corner v2", {0, 1, 1}, {0, 0, 1}, true},
        {"edge v0 v1", {0.5, 0, 1}, {0, 0, -1}, true},
        {"edge v1 v2", {0.5, 0.5, 1}, {0, 0, -1}, true},
        {"outside the edge v1 v2", {0.5, 0.5001, 1}, {0, 0, -1}, false},
        {"outside the edge v0 v2", {-0.0001, 0.5, 1}, {0, 0, -1}, false},
        {"outside the edge v0 v1", {0.5, -0.0001, 1}, {0, 0, -1}, false},
        {"parallel above the plane", {0.25, 0.25, 1}, {1, 0, 0}, false},
        {"parallel within the plane", {-1, 0.25, 0}, {1, 0, 0}, false},
        {"zero direction", {0.25, 0.25, 1}, {0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        double t = 0, u = 0, v = 0;
        // Corners and edges count as hits, so the triangle is closed. A line lying in the
        // triangle's own plane is a miss, as is a zero direction.
        EXPECT_EQ(rayTriangleIntersect(c.origin, c.direction, v0, v1, v2, &t, &u, &v), c.hits) << c.name;
    }
    // A miss leaves t alone.
    double t = 42, u = 0, v = 0;
    EXPECT_FALSE(rayTriangleIntersect({5, 5, 1}, {0, 0, -1}, v0, v1, v2, &t, &u, &v));
    EXPECT_EQ(t, 42);
    // A degenerate triangle is never hit.
    EXPECT_FALSE(rayTriangleIntersect({0.5, 0, 1}, {0, 0, -1}, v0, v1, {2, 0, 0}, &t, &u, &v));
}

TEST(RayTriangleIntersect, HitPointMatchesTheWeights)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> coordinate(-10.0, 10.0);
    int hits = 0;
    // For each random hit, the weights must lie in [0, 1] with u + v ≤ 1 + 1e-12, and the point on
    // the line at t must equal a(1 - u - v) + bu + cv to within 1e-9.
    for (int i = 0; i < 5000; ++i) {
        const Vec3d a(coordinate(rng), coordinate(rng), coordinate(rng));
        const Vec3d b(coordinate(rng), coordinate(rng), coordinate(rng));
        const Vec3d c(coordinate(rng), coordinate(rng), coordinate(rng));
        const Vec3d origin(coordinate(rng), coordinate(rng), coordinate(rng));
        const Vec3d direction(coordinate(rng), coordinate(rng), coordinate(rng));
        double t = 0, u = 0, v = 0;
        if (!rayTriangleIntersect(origin, direction, a, b, c, &t, &u, &v)) continue;
        ++hits;
        EXPECT_GE(u, 0.0);
        EXPECT_GE(v, 0.0);
        EXPECT_LE(u + v, 1.0 + 1e-12);
        const Vec3d onLine = origin + direction * t;
        const Vec3d onTriangle = a * (1 - u - v) + b * u + c * v;
        EXPECT_NEAR((onLine - onTriangle).length(), 0.0, 1e-9) << "case " << i;
    }
    // At least 200 of the 5000 random rays must hit, so the checks above actually run.
    EXPECT_GT(hits, 200);
}

TEST(PointSegmentDistance2, Regions)
{
    // The point is the middle argument, and swapping the ends must give the same squared distance.
    // For example, (3, 1, 0) lies past the end (2, 0, 0), giving 1² + 1² = 2.
    const Vec3d start(0, 0, 0), end(2, 0, 0);
    struct Case {
        Vec3d point;
        double expected;
    } cases[] = {
        {{1, 1, 0}, 1.0},    // beside the middle
        {{-1, 0, 0}, 1.0},   // before the start
        {{3, 1, 0}, 2.0},    // past the end
        {{0, 3, 4}, 25.0},   // abreast of the start
        {{2, 0, -2}, 4.0},   // abreast of the end
        {{0.5, 0, 0}, 0.0},  // on the segment
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(pointSegmentDistance2(start, c.point, end), c.expected);
        EXPECT_DOUBLE_EQ(pointSegmentDistance2(end, c.point, start), c.expected);
    }
    // When the ends coincide, the result is the squared distance to that point: 1² + 2² + 0² = 5.
    EXPECT_DOUBLE_EQ(pointSegmentDistance2({1, 1, 1}, {2, 3, 1}, {1, 1, 1}), 5.0);  // ends coincide
}

} // namespace
