#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "scene/SceneTriangleOctree.h"

namespace {

SceneTriangle makeTriangle(const Vec3d& a, const Vec3d& b, const Vec3d& c)
{
    SceneTriangle t;
    t.vertex0 = a;
    t.vertex1 = b;
    t.vertex2 = c;
    return t;
}

void setRoot(SceneTriangleOctree& octree, const Vec3d& origin, double size)
{
    octree.myRoot.myOrigin = origin;
    octree.myRoot.mySize = Vec3d(size, size, size);
}

std::vector<RayHit> cast(const SceneTriangleOctree& octree, const Vec3d& origin, const Vec3d& direction)
{
    std::vector<RayHit> hits;
    octree.castRay(origin, direction, &hits);
    return hits;
}

struct Nearest {
    const SceneTriangle* triangle = nullptr;
    RefPointer<TextureSource> texture;
    double u = -1, v = -1, squaredDistance = -1;
    Vec3d point{0, 0, 0}, normal{0, 0, 0};
    int material = -1;
};

Nearest nearest(const SceneTriangleOctree& octree, const Vec3d& point, float cube)
{
    Nearest n;
    n.triangle = octree.findNearest(point, cube, n.texture, &n.u, &n.v, &n.squaredDistance, &n.point, &n.normal,
                                    &n.material);
    return n;
}

// Every stored copy with its cell.
void collect(const SceneTriangleOctreeNode& node, std::vector<std::pair<const SceneTriangleOctreeNode*, const SceneTriangle*>>* out)
{
    for (const auto& child : node.myChildren)
        if (child) collect(*child, out);
    for (const auto& t : node.myTriangles) out->push_back({&node, &t});
}

}  // namespace

TEST(SceneTriangleOctree, EmptyTreeFindsNothing)
{
    SceneTriangleOctree octree;
    setRoot(octree, {0, 0, 0}, 16);
    std::vector<RayHit> hits(3);
    octree.castRay({1, 1, -1}, {0, 0, 1}, &hits);
    EXPECT_EQ(hits.size(), 3u);
    EXPECT_EQ(nearest(octree, {1, 1, 1}, 4).triangle, nullptr);
}

TEST(SceneTriangleOctree, SmallTriangleGoesToTheDeepestCell)
{
    SceneTriangleOctree octree;
    setRoot(octree, {0, 0, 0}, 1024);
    SceneTriangle t = makeTriangle({0.25, 0.25, 0.25}, {0.75, 0.25, 0.25}, {0.25, 0.75, 0.25});
    t.materialNumber = 3;
    t.normal = Vec3d(0, 0, 1);
    t.s0 = 1;  // texture coordinate s is 1 at vertex0, 0 elsewhere
    t.texture = RefPointer<TextureSource>(new TextureSource);
    octree.addTriangle(t);

    std::vector<std::pair<const SceneTriangleOctreeNode*, const SceneTriangle*>> stored;
    collect(octree.myRoot, &stored);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].first->depth(), 10);
    EXPECT_EQ(stored[0].first->myOrigin, Vec3d(0, 0, 0));
    EXPECT_EQ(stored[0].first->mySize, Vec3d(1, 1, 1));

    const auto hits = cast(octree, {0.3, 0.3, -5}, {0, 0, 1});
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].triangle, stored[0].second);
    EXPECT_EQ(hits[0].point, Vec3d(0.3, 0.3, 0.25));
    EXPECT_DOUBLE_EQ(hits[0].squaredDistance, 5.25 * 5.25);
    EXPECT_EQ(hits[0].texture, t.texture);
    // Barycentric weight of vertex0 at (0.3, 0.3) is 0.8.
    EXPECT_NEAR(hits[0].u, 0.8, 1e-12);
    EXPECT_EQ(hits[0].v, 0.0);

    const Nearest n = nearest(octree, {0.3, 0.3, 1.25}, 4);
    ASSERT_EQ(n.triangle, stored[0].second);
    EXPECT_DOUBLE_EQ(n.squaredDistance, 1.0);
    EXPECT_EQ(n.point, Vec3d(0.3, 0.3, 1.25));
    EXPECT_EQ(n.normal, Vec3d(0, 0, 1));
    EXPECT_EQ(n.material, 3);
    EXPECT_EQ(n.texture, t.texture);
    EXPECT_NEAR(n.u, 0.8, 1e-12);
}

TEST(SceneTriangleOctree, StraddlingTriangleIsCopiedIntoEveryDepthFourCell)
{
    SceneTriangleOctree octree;
    setRoot(octree, {0, 0, 0}, 16);
    octree.addTriangle(makeTriangle({-1, -1, 5.5}, {40, -1, 5.5}, {-1, 40, 5.5}));
    EXPECT_EQ(octree.numStoredTriangles(), 256u);  // the 16 x 16 cells of the layer 5 <= z <= 6

    // Along z the ray crosses one cell of the layer; nearly along x it runs
    // through sixteen and meets the same point in each.
    EXPECT_EQ(cast(octree, {3.5, 4.5, -3}, {0, 0, 1}).size(), 1u);
    const auto along = cast(octree, {-3, 4.5, 5.49}, {1, 0, 0.001});
    EXPECT_EQ(along.size(), 16u);
    for (const RayHit& h : along) EXPECT_EQ(h.triangle->vertex0, Vec3d(-1, -1, 5.5));
}

TEST(SceneTriangleOctree, RayFromBeyondTheFixedNearLimitStillHits)
{
    // The half-line decides, not a fixed multiple of the direction: the
    // origin lies 20000 direction lengths before the model.
    SceneTriangleOctree octree;
    setRoot(octree, {0, 0, 0}, 1024);
    octree.addTriangle(makeTriangle({0.25, 0.25, 0.25}, {0.75, 0.25, 0.25}, {0.25, 0.75, 0.25}));
    EXPECT_EQ(cast(octree, {0.3, 0.3, -20000}, {0, 0, 1}).size(), 1u);
    // A ray pointing away from the root cell finds nothing, though its line would.
    EXPECT_TRUE(cast(octree, {0.3, 0.3, -5}, {0, 0, -1}).empty());
}

TEST(SceneTriangleOctree, LargeModelsAreScannedToTheFarSide)
{
    // A model 10^7 units across: the far triangle lies beyond a pruning
    // segment of 10^6 direction lengths.
    SceneTriangleOctree octree;
    setRoot(octree, {0, 0, 0}, 1e7);
    octree.addTriangle(makeTriangle({10, 10, 9e6}, {20, 10, 9e6}, {10, 20, 9e6}));
    octree.addTriangle(makeTriangle({10, 10, 100}, {20, 10, 100}, {10, 20, 100}));
    const auto hits = cast(octree, {12, 12, -1}, {0, 0, 1});
    ASSERT_EQ(hits.size(), 2u);
    std::set<double> depths;
    for (const RayHit& h : hits) depths.insert(h.point.z);
    EXPECT_EQ(depths, (std::set<double>{100, 9e6}));
}

TEST(SceneTriangleOctree, RayStartingInsideReportsHitsBehindItsOrigin)
{
    SceneTriangleOctree octree;
    setRoot(octree, {0, 0, 0}, 16);
    // Both in the depth-4 cell column around x = y = 0.5, below and above the origin.
    octree.addTriangle(makeTriangle({0.1, 0.1, 0.2}, {0.9, 0.1, 0.2}, {0.1, 0.9, 0.2}));
    octree.addTriangle(makeTriangle({0.1, 0.1, 0.8}, {0.9, 0.1, 0.8}, {0.1, 0.9, 0.8}));
    const auto hits = cast(octree, {0.3, 0.3, 0.5}, {0, 0, 1});
    ASSERT_EQ(hits.size(), 2u);
    int behind = 0;
    for (const RayHit& h : hits) behind += h.point.z < 0.5;
    EXPECT_EQ(behind, 1);
}

TEST(SceneTriangleOctree, NearestOutsideTheRootAndTies)
{
    SceneTriangleOctree octree;
    setRoot(octree, {0, 0, 0}, 16);
    // Mirror images about the plane z = 0.5, in the same cell.
    SceneTriangle below = makeTriangle({0.1, 0.1, 0.25}, {0.4, 0.1, 0.25}, {0.1, 0.4, 0.25});
    SceneTriangle above = makeTriangle({0.1, 0.1, 0.75}, {0.4, 0.1, 0.75}, {0.1, 0.4, 0.75});
    below.materialNumber = 1;
    above.materialNumber = 2;
    octree.addTriangle(below);
    octree.addTriangle(above);

    EXPECT_EQ(nearest(octree, {30, 30, 30}, 4).triangle, nullptr);
    const Nearest n = nearest(octree, {0.2, 0.2, 0.5}, 0.5f);
    ASSERT_NE(n.triangle, nullptr);
    EXPECT_EQ(n.material, 2);  // the one examined last wins a tie
    EXPECT_DOUBLE_EQ(n.squaredDistance, 0.0625);
}

TEST(SceneTriangleOctree, DegenerateTriangleNeverWinsNearest)
{
    SceneTriangleOctree octree;
    setRoot(octree, {0, 0, 0}, 16);
    octree.addTriangle(makeTriangle({0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}));
    EXPECT_EQ(nearest(octree, {0.5, 0.5, 0.6}, 1).triangle, nullptr);
    octree.addTriangle(makeTriangle({0.1, 0.1, 0.9}, {0.4, 0.1, 0.9}, {0.1, 0.4, 0.9}));
    const Nearest n = nearest(octree, {0.5, 0.5, 0.6}, 1);
    ASSERT_NE(n.triangle, nullptr);
    EXPECT_EQ(n.triangle->vertex0, Vec3d(0.1, 0.1, 0.9));
}

TEST(SceneTriangleOctree, NoTriangleIsDropped)
{
    // The twelve triangles of the cube [0.1, 0.8]^3 in a root cell that is
    // exactly that cube: in float arithmetic every one of them misses the children.
    SceneTriangleOctree octree;
    setRoot(octree, {0.1, 0.1, 0.1}, 0.7);
    const double lo = 0.1, hi = 0.8;
    std::vector<SceneTriangle> faces;
    for (int axis = 0; axis < 3; ++axis)
        for (double side : {lo, hi}) {
            auto corner = [&](double a, double b) {
                Vec3d p(0, 0, 0);
                p[axis] = side;
                p[(axis + 1) % 3] = a;
                p[(axis + 2) % 3] = b;
                return p;
            };
            faces.push_back(makeTriangle(corner(lo, lo), corner(hi, lo), corner(hi, hi)));
            faces.push_back(makeTriangle(corner(lo, lo), corner(hi, hi), corner(lo, hi)));
        }
    // Plus one wholly outside the root cell.
    faces.push_back(makeTriangle({5, 5, 5}, {6, 5, 5}, {5, 6, 5}));
    for (const auto& f : faces) octree.addTriangle(f);

    std::vector<std::pair<const SceneTriangleOctreeNode*, const SceneTriangle*>> stored;
    collect(octree.myRoot, &stored);
    std::set<std::tuple<double, double, double, double, double, double>> distinct;
    for (const auto& [node, t] : stored)
        distinct.insert({t->vertex0.x, t->vertex0.y, t->vertex0.z, t->vertex2.x, t->vertex2.y, t->vertex2.z});
    EXPECT_EQ(distinct.size(), faces.size());

    // The outside triangle stays in the root, where the nearest search sees it.
    EXPECT_FALSE(octree.myRoot.myTriangles.empty());
    const Nearest n = nearest(octree, {0.79, 0.79, 0.79}, 0.1f);
    ASSERT_NE(n.triangle, nullptr);
    EXPECT_NEAR(n.squaredDistance, 0.0001, 1e-12);

    // A scan ray through the middle of the cube meets both opposite faces.
    const auto hits = cast(octree, {0.45, 0.47, -1}, {0, 0, 1});
    int nearLo = 0, nearHi = 0;
    for (const RayHit& h : hits) {
        nearLo += std::fabs(h.point.z - lo) < 1e-12;
        nearHi += std::fabs(h.point.z - hi) < 1e-12;
    }
    EXPECT_GT(nearLo, 0);
    EXPECT_GT(nearHi, 0);
    EXPECT_EQ(nearLo + nearHi, int(hits.size()));
}

TEST(SceneTriangleOctree, ChildCellTestsAgreeWithTheCellBoxes)
{
    // fitsInChild and octantsMeeting decide per axis; the reference checks
    // each of the eight closed child boxes. Boxes snap to the cell lattice
    // so that faces touch.
    SceneTriangleOctreeNode node;
    node.myOrigin = Vec3d(-3, 1, 0.1);
    node.mySize = Vec3d(0.7, 0.7, 0.7);
    std::mt19937 random(17);
    std::uniform_int_distribution<int> step(-1, 9);
    auto coordinate = [&](int axis) { return node.myOrigin[axis] + step(random) * (node.mySize[axis] / 8); };
    for (int n = 0; n < 5000; ++n) {
        Box3d box;
        for (int a = 0; a < 3; ++a) {
            const double p = coordinate(a), q = coordinate(a);
            box.min[a] = std::fmin(p, q);
            box.max[a] = std::fmax(p, q);
        }
        bool fits = false;
        int meeting = 0;
        for (int i = 0; i < 8; ++i) {
            const Box3d cell = node.childBox(i);
            bool inside = true, meets = true;
            for (int a = 0; a < 3; ++a) {
                inside = inside && cell.min[a] <= box.min[a] && box.max[a] <= cell.max[a];
                meets = meets && cell.min[a] <= box.max[a] && box.min[a] <= cell.max[a];
            }
            fits = fits || inside;
            if (meets) meeting |= 1 << i;
        }
        ASSERT_EQ(node.fitsInChild(box), fits) << n;
        ASSERT_EQ(node.octantsMeeting(box), meeting) << n;
    }
}
