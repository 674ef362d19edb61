// The pruned queries against a plain transcription of the queries over the
// same tree: every cell the rules visit, every stored triangle tested.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <algorithm>
#include <random>
#include <tuple>
#include <vector>

#include "core/PointTriangleDistance.h"
#include "core/RayTriangleIntersect.h"
#include "scene/SceneTriangleOctree.h"

namespace {

// --- reference transcription ------------------------------------------------

// The plain cell test: the separating-axis test of the pruning segment.
bool separatingAxisCellTest(const SceneTriangleOctreeNode& cell, const Vec3d& start, const Vec3d& end)
{
    return cell.intersectsSegment(start, end);
}

// The cell test of castRay: the plain one, or, for a segment parallel to
// some axes, its coordinate on those axes within the closed cell and the
// plain test of the remaining axes (the centre moved onto the segment on
// the parallel ones).
bool closedCellTest(const SceneTriangleOctreeNode& cell, const Vec3d& start, const Vec3d& end)
{
    if (cell.intersectsSegment(start, end)) return true;
    const Vec3d half = cell.mySize * 0.5;
    Vec3d centre = cell.myOrigin + half;
    bool parallel = false;
    for (int a = 0; a < 3; ++a) {
        if (start[a] != end[a]) continue;
        parallel = true;
        if (start[a] < cell.myOrigin[a] || start[a] > cell.myOrigin[a] + cell.mySize[a]) return false;
        centre[a] = start[a];
    }
    return parallel && segmentBoxOverlap(centre, half, start, end);
}

using CellTest = bool (*)(const SceneTriangleOctreeNode&, const Vec3d&, const Vec3d&);

void referenceVisit(const SceneTriangleOctreeNode& node, const Vec3d& origin, const Vec3d& direction,
                    const Vec3d& far, std::vector<RayHit>* hits, CellTest meets = closedCellTest)
{
    for (int i = 0; i < 8; ++i) {
        const auto& child = node.myChildren[i];
        if (child && meets(*child, origin, far)) referenceVisit(*child, origin, direction, far, hits, meets);
    }
    for (const SceneTriangle& tri : node.myTriangles) {
        double t, u, v;
        if (!rayTriangleIntersect(origin, direction, tri.vertex1, tri.vertex0, tri.vertex2, &t, &u, &v)) continue;
        RayHit hit;
        hit.triangle = &tri;
        hit.point = origin + direction * t;
        hit.texture = tri.texture;
        hit.u = (1 - u - v) * tri.s1 + u * tri.s0 + v * tri.s2;
        hit.v = (1 - u - v) * tri.t1 + u * tri.t0 + v * tri.t2;
        hit.squaredDistance = (hit.point - origin).squaredLength();
        hits->push_back(hit);
    }
}

void referenceCastRay(const SceneTriangleOctree& octree, const Vec3d& origin, const Vec3d& direction,
                      std::vector<RayHit>* hits, CellTest meets = closedCellTest)
{
    // The forward half-line against the closed root cell.
    const Vec3d lo = octree.myRoot.myOrigin, hi = lo + octree.myRoot.mySize;
    double enter = 0, exit = INFINITY;
    for (int a = 0; a < 3; ++a) {
        if (direction[a] == 0) {
            if (origin[a] < lo[a] || origin[a] > hi[a]) return;
            continue;
        }
        const double t1 = (lo[a] - origin[a]) / direction[a], t2 = (hi[a] - origin[a]) / direction[a];
        enter = std::fmax(enter, std::fmin(t1, t2));
        exit = std::fmin(exit, std::fmax(t1, t2));
    }
    if (enter > exit) return;
    const double length = exit < 1e6 ? 1e6 : 2 * exit;
    referenceVisit(octree.myRoot, origin, direction, origin + direction * length, hits, meets);
}

struct Best {
    const SceneTriangle* triangle = nullptr;
    double d2 = FLT_MAX, u = 0, v = 0;
};

void referenceNearestVisit(const SceneTriangleOctreeNode& node, const Vec3d& p, const Box3d& cube, Best* best)
{
    for (int i = 0; i < 8; ++i) {
        const auto& child = node.myChildren[i];
        if (child && child->overlapsBox(cube)) referenceNearestVisit(*child, p, cube, best);
    }
    for (const SceneTriangle& tri : node.myTriangles) {
        const Vec3d corners[3] = {tri.vertex1, tri.vertex0, tri.vertex2};
        PointTriangleDistance query(p, corners);
        const double d2 = query.squaredDistance();
        if (d2 <= best->d2) {
            const double s = query.myTriangleParam[0], t = query.myTriangleParam[1];
            best->triangle = &tri;
            best->d2 = d2;
            best->u = (1 - s - t) * tri.s1 + s * tri.s0 + t * tri.s2;
            best->v = (1 - s - t) * tri.t1 + s * tri.t0 + t * tri.t2;
        }
    }
}

const SceneTriangle* referenceFindNearest(const SceneTriangleOctree& octree, const Vec3d& p, float cubeEdge,
                                          Best* best)
{
    const double h = cubeEdge / 2.0f;
    const Box3d cube(p - Vec3d(h, h, h), p + Vec3d(h, h, h));
    if (!octree.myRoot.overlapsBox(cube)) return nullptr;
    referenceNearestVisit(octree.myRoot, p, cube, best);
    return best->d2 < FLT_MAX ? best->triangle : nullptr;
}

// --- random soups --------------------------------------------------------------

class Soup {
public:
    explicit Soup(unsigned seed, const Vec3d& rootOrigin = Vec3d(-3, -2, -1), double rootSize = 64)
        : myRandom(seed)
    {
        myOctree.myRoot.myOrigin = rootOrigin;
        myOctree.myRoot.mySize = Vec3d(rootSize, rootSize, rootSize);
        myTextures.push_back(RefPointer<TextureSource>());
        myTextures.push_back(RefPointer<TextureSource>(new TextureSource));
        myTextures.push_back(RefPointer<TextureSource>(new TextureSource));
    }

    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(myRandom); }
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(myRandom); }
    Vec3d pointIn(double margin)
    {
        const Vec3d lo = myOctree.myRoot.myOrigin;
        const double s = myOctree.myRoot.mySize.x;
        return Vec3d(uniform(lo.x - margin, lo.x + s + margin), uniform(lo.y - margin, lo.y + s + margin),
                     uniform(lo.z - margin, lo.z + s + margin));
    }
    Vec3d offset(double size) { return Vec3d(uniform(-size, size), uniform(-size, size), uniform(-size, size)); }
    // On the cell lattice of depth 6, so that corners and faces meet cell borders.
    Vec3d latticePoint()
    {
        const double step = 1.0;
        return myOctree.myRoot.myOrigin + Vec3d(pick(65) * step, pick(65) * step, pick(65) * step);
    }

    void fill(int count)
    {
        for (int n = 0; n < count; ++n) {
            SceneTriangle t;
            const int kind = pick(10);
            const Vec3d a = kind == 9 ? latticePoint() : pointIn(2);
            if (kind < 5) {  // small
                t.vertex0 = a;
                t.vertex1 = a + offset(0.5);
                t.vertex2 = a + offset(0.5);
            } else if (kind < 7) {  // large, often straddling or reaching outside
                t.vertex0 = a;
                t.vertex1 = a + offset(40);
                t.vertex2 = a + offset(40);
            } else if (kind == 7) {  // sliver
                const Vec3d d = offset(5);
                t.vertex0 = a;
                t.vertex1 = a + d;
                t.vertex2 = a + d * 0.5 + offset(1e-7);
            } else if (kind == 8 && pick(4) == 0) {  // degenerate
                t.vertex0 = a;
                t.vertex1 = a;
                t.vertex2 = a + offset(1);
            } else {  // axis-aligned, on the lattice
                const Vec3d b = latticePoint();
                t.vertex0 = a;
                t.vertex1 = Vec3d(b.x, a.y, a.z);
                t.vertex2 = Vec3d(a.x, b.y, a.z);
            }
            t.s0 = float(uniform(0, 1));
            t.t0 = float(uniform(0, 1));
            t.s1 = float(uniform(0, 1));
            t.t1 = float(uniform(0, 1));
            t.s2 = float(uniform(0, 1));
            t.t2 = float(uniform(0, 1));
            t.materialNumber = pick(5);
            t.normal = Vec3d(0, 0, 1);
            t.texture = myTextures[size_t(pick(3))];
            myOctree.addTriangle(t);
            if (pick(20) == 0) myOctree.addTriangle(t);  // exact duplicates tie
        }
    }

    std::mt19937 myRandom;
    SceneTriangleOctree myOctree;
    std::vector<RefPointer<TextureSource>> myTextures;
};

void expectSameHits(const std::vector<RayHit>& got, const std::vector<RayHit>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].triangle, want[i].triangle) << i;
        EXPECT_EQ(got[i].point, want[i].point) << i;
        EXPECT_EQ(got[i].u, want[i].u) << i;
        EXPECT_EQ(got[i].v, want[i].v) << i;
        EXPECT_EQ(got[i].squaredDistance, want[i].squaredDistance) << i;
        EXPECT_EQ(got[i].texture, want[i].texture) << i;
    }
}

}  // namespace

TEST(SceneTriangleOctreeDifferential, CastRayMatchesThePlainQuery)
{
    Soup soup(11);
    soup.fill(4000);
    size_t totalHits = 0;
    std::vector<RayHit> got, want;
    for (int n = 0; n < 3000; ++n) {
        Vec3d origin(0, 0, 0), direction(0, 0, 0);
        switch (n % 6) {
        case 0:  // general rays from around the model
            origin = soup.pointIn(30);
            direction = soup.offset(1);
            break;
        case 1:
        case 2: {  // axis scans from outside, as the reconstruction casts them
            const int axis = soup.pick(3);
            origin = soup.pointIn(0);
            origin[axis] = -10;
            direction[axis] = 1;
            if (n % 6 == 2) origin[(axis + 1) % 3] = soup.latticePoint()[(axis + 1) % 3];
            break;
        }
        case 3:  // from inside, short direction
            origin = soup.pointIn(-1);
            direction = soup.offset(1e-3);
            break;
        case 4:  // from very far, beyond any fixed pruning length
            origin = soup.pointIn(0) + Vec3d(0, 0, -5e7);
            direction = Vec3d(soup.uniform(-1e-7, 1e-7), soup.uniform(-1e-7, 1e-7), 1);
            break;
        default:  // through lattice points along diagonals
            origin = soup.latticePoint() - Vec3d(40, 40, 40);
            direction = Vec3d(1, 1, soup.pick(2));
            break;
        }
        got.clear();
        want.clear();
        soup.myOctree.castRay(origin, direction, &got);
        referenceCastRay(soup.myOctree, origin, direction, &want);
        SCOPED_TRACE(n);
        expectSameHits(got, want);
        totalHits += want.size();
        if (HasFailure()) return;
    }
    EXPECT_GT(totalHits, 30000u);  // the rays do meet the soup
}

// For a segment parallel to two axes every question is a comparison of
// coordinates, so the closed cell can be tested without any rounding.
bool exactAxisParallelCellTest(const SceneTriangleOctreeNode& cell, const Vec3d& start, const Vec3d& end)
{
    for (int a = 0; a < 3; ++a) {
        const double lo = cell.myOrigin[a], hi = cell.myOrigin[a] + cell.mySize[a];
        if (std::fmin(start[a], end[a]) > hi || std::fmax(start[a], end[a]) < lo) return false;
    }
    return true;
}

// Lower face on that axis of cell `index` at that depth, computed as the tree computes its cells.
double cellFace(const SceneTriangleOctreeNode& root, int axis, int depth, int index)
{
    double origin = root.myOrigin[axis], size = root.mySize[axis];
    for (int level = depth - 1; level >= 0; --level) {
        if ((index >> level) & 1) origin += size / 2;
        size = size * 0.5;
    }
    return origin;
}

bool isSubsequence(const std::vector<RayHit>& part, const std::vector<RayHit>& whole)
{
    size_t k = 0;
    for (const RayHit& hit : whole)
        if (k < part.size() && hit.triangle == part[k].triangle && hit.point == part[k].point) ++k;
    return k == part.size();
}

TEST(SceneTriangleOctreeDifferential, CastRayAlongCellFacesAndEdgesMatchesTheClosedCells)
{
    // A root whose corner and size use all their bits, as the loader's do,
    // so that the cells' faces are rounded values; triangles with a side
    // lying in a face of their cell at every depth, and axis-parallel rays
    // lying exactly in such faces and along the cells' edges.
    Soup soup(41, Vec3d(-3.3, -2.7, -1.1), 61.7);
    soup.fill(1500);
    const SceneTriangleOctreeNode& root = soup.myOctree.myRoot;
    const double rootSize = root.mySize.x;
    struct FaceSide {
        int depth, axis;
        Vec3d start, end;  // the side in the face
    };
    std::vector<FaceSide> sides;
    for (int n = 0; n < 3000; ++n) {
        const int depth = 1 + soup.pick(10), axis = soup.pick(3), cells = 1 << depth;
        const double size = rootSize / cells;
        Vec3d corner;
        for (int a = 0; a < 3; ++a) corner[a] = cellFace(root, a, depth, soup.pick(cells));
        corner[axis] = cellFace(root, axis, depth, 1 + soup.pick(cells - 1));
        auto inside = [&] {
            return corner + Vec3d(soup.uniform(0.1, 0.9), soup.uniform(0.1, 0.9), soup.uniform(0.1, 0.9)) * size;
        };
        SceneTriangle t;
        t.vertex0 = inside();
        t.vertex1 = inside();
        t.vertex2 = inside();
        t.vertex0[axis] = t.vertex1[axis] = corner[axis];
        if (soup.pick(2)) t.vertex2[axis] = corner[axis] - (t.vertex2[axis] - corner[axis]);  // the cell below
        t.s0 = float(n);
        soup.myOctree.addTriangle(t);
        sides.push_back({depth, axis, t.vertex0, t.vertex1});
    }

    size_t castHits = 0, separatingAxisHits = 0;
    std::vector<RayHit> got, want, plain;
    for (int n = 0; n < 6000; ++n) {
        const FaceSide& side = sides[size_t(soup.pick(int(sides.size())))];
        const int along = (side.axis + 1 + soup.pick(2)) % 3;  // parallel to the face
        const int across = 3 - side.axis - along;
        Vec3d origin = side.start;
        if (n % 3 == 2) {  // along an edge of the cells of that depth
            origin[across] = cellFace(root, across, side.depth, 1 + soup.pick((1 << side.depth) - 1));
        } else {  // through the side, so the line meets the triangle
            const double w = soup.uniform(0, 1);
            origin[across] = side.start[across] * w + side.end[across] * (1 - w);
        }
        Vec3d direction(0, 0, 0);
        const double sign = soup.pick(2) ? 1.0 : -1.0;
        direction[along] = sign * (n % 5 == 0 ? 0.75 : 1.0);
        origin[along] = sign > 0 ? root.myOrigin[along] - 5 : root.myOrigin[along] + rootSize + 5;
        got.clear();
        want.clear();
        plain.clear();
        soup.myOctree.castRay(origin, direction, &got);
        referenceCastRay(soup.myOctree, origin, direction, &want, exactAxisParallelCellTest);
        referenceCastRay(soup.myOctree, origin, direction, &plain, separatingAxisCellTest);
        SCOPED_TRACE(n);
        expectSameHits(got, want);
        // Every hit of the plain separating-axis form is found, in its order.
        EXPECT_TRUE(isSubsequence(plain, got));
        castHits += got.size();
        separatingAxisHits += plain.size();
        if (HasFailure()) return;
    }
    EXPECT_GT(castHits, 6000u);
    // The rounded separating-axis test does reject both sides of some faces here.
    EXPECT_GT(castHits, separatingAxisHits);
}

TEST(SceneTriangleOctreeDifferential, CastRayAgreesWithTheFixedLengthFormWhereThatReaches)
{
    // With every triangle inside the root cell and origins within a few
    // hundred direction lengths of it, the fixed near box (10^4 lengths) and
    // pruning segment (10^6 lengths) already work; the results must not change.
    Soup soup(31);
    const Vec3d lo = soup.myOctree.myRoot.myOrigin, hi = lo + soup.myOctree.myRoot.mySize;
    for (int n = 0; n < 3000; ++n) {
        SceneTriangle t;
        const Vec3d a = soup.pointIn(-0.5);
        const double reach = n % 4 == 0 ? 30 : 0.5;
        Vec3d corners[3] = {a, a + soup.offset(reach), a + soup.offset(reach)};
        for (Vec3d& c : corners)
            for (int k = 0; k < 3; ++k) c[k] = clamp(c[k], lo[k], hi[k]);
        t.vertex0 = corners[0];
        t.vertex1 = corners[1];
        t.vertex2 = corners[2];
        soup.myOctree.addTriangle(t);
    }
    std::vector<RayHit> got, want;
    size_t total = 0;
    for (int n = 0; n < 2000; ++n) {
        const Vec3d origin = soup.pointIn(100);
        const Vec3d direction = soup.offset(1);
        got.clear();
        want.clear();
        soup.myOctree.castRay(origin, direction, &got);
        const Vec3d near = origin + direction * 10000.0;
        const Box3d span(Vec3d(std::fmin(origin.x, near.x), std::fmin(origin.y, near.y), std::fmin(origin.z, near.z)),
                         Vec3d(std::fmax(origin.x, near.x), std::fmax(origin.y, near.y), std::fmax(origin.z, near.z)));
        if (soup.myOctree.myRoot.overlapsBox(span))
            referenceVisit(soup.myOctree.myRoot, origin, direction, origin + direction * 1000000.0, &want);
        SCOPED_TRACE(n);
        expectSameHits(got, want);
        total += want.size();
        if (HasFailure()) return;
    }
    EXPECT_GT(total, 5000u);
}

TEST(SceneTriangleOctreeDifferential, FindNearestMatchesThePlainQuery)
{
    Soup soup(23);
    soup.fill(4000);
    int found = 0;
    for (int n = 0; n < 2000; ++n) {
        Vec3d point = soup.pointIn(5);
        if (n % 5 == 0) point = soup.latticePoint();  // equidistant from lattice-aligned triangles
        const float cube = float(std::pow(2.0, soup.uniform(-6, 5)));
        Best best;
        const SceneTriangle* want = referenceFindNearest(soup.myOctree, point, cube, &best);
        RefPointer<TextureSource> texture(soup.myTextures[1]);
        double u = -1, v = -1, d2 = -1;
        Vec3d hitPoint(0, 0, 0), normal(0, 0, 0);
        int material = -1;
        const SceneTriangle* got =
            soup.myOctree.findNearest(point, cube, texture, &u, &v, &d2, &hitPoint, &normal, &material);
        SCOPED_TRACE(n);
        ASSERT_EQ(got, want);
        if (!want) {
            EXPECT_EQ(texture, soup.myTextures[1]);  // outputs untouched
            EXPECT_EQ(d2, -1);
            continue;
        }
        ++found;
        EXPECT_EQ(d2, best.d2);
        EXPECT_EQ(u, best.u);
        EXPECT_EQ(v, best.v);
        EXPECT_EQ(texture, want->texture);
        EXPECT_EQ(hitPoint, point);
        EXPECT_EQ(material, want->materialNumber);
    }
    EXPECT_GT(found, 1000);
}

TEST(SceneTriangleOctreeDifferential, EveryTriangleIsStored)
{
    Soup soup(5);
    soup.fill(3000);
    // Distinct records by first corner and texture coordinate (random, so
    // unique per triangle; exact duplicates collapse).
    std::vector<const SceneTriangleOctreeNode*> stack{&soup.myOctree.myRoot};
    std::vector<std::tuple<double, double, double, float, float>> seen;
    while (!stack.empty()) {
        const SceneTriangleOctreeNode* node = stack.back();
        stack.pop_back();
        for (const auto& c : node->myChildren)
            if (c) stack.push_back(c.get());
        for (const auto& t : node->myTriangles) seen.emplace_back(t.vertex0.x, t.vertex0.y, t.vertex0.z, t.s0, t.t0);
    }
    std::sort(seen.begin(), seen.end());
    seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    EXPECT_EQ(seen.size(), 3000u);
}
