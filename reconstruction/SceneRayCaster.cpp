/*
 * Finds where rays meet the triangles of a scene octree, appending each hit with its point and
 * interpolated texture coordinates. castSceneRay walks one ray down the tree, visiting children
 * depth-first before a node's own triangles. castSceneRays walks the tree once for a set of
 * parallel axis-aligned rays. It sorts them by one cross coordinate and keeps, per depth, the
 * ascending positions of the rays still inside the current node, so each box is tested only
 * against rays that can reach it. Its per-depth lists live in the caller's scratch and are reused
 * between calls.
 */
#include "reconstruction/SceneRayCaster.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/RayTriangleIntersect.h"
#include "scene/OctreeBounds.h"
#include "scene/OctreeQueryPruning.h"

namespace {

// Only references, valid for one castSceneRay call.
struct Ray {
    const Vec3d& origin;
    const Vec3d& direction;
    const Vec3d& far;
    const LineBoxTest& line;
    const SegmentCellTest& cells;
    std::vector<ScanHit>& hits;
};

void castThrough(const SceneTriangleOctreeNode& node, const Ray& ray)
{
    // A child is entered only when it has content and passes both the line test and the test
    // against the pruning segment.
    for (const auto& child : node.myChildren) {
        if (!child || !child->hasContent()) continue;
        if (!ray.line.meetsContent(*child)) continue;
        if (!ray.cells.meets(*child)) continue;
        castThrough(*child, ray);
    }
    const size_t count = node.myTriangles.size();
    for (size_t k = 0; k < count; ++k) {
        if (!ray.line.meets(node.myBounds[k])) continue;
        const SceneTriangle& tri = node.myTriangles[k];
        double t, u, v;
        // Vertices are passed in the order 1, 0, 2, so the texture weights are (1-u-v) on vertex1,
        // u on vertex0 and v on vertex2.
        if (!rayTriangleIntersect(ray.origin, ray.direction, tri.vertex1, tri.vertex0, tri.vertex2, &t, &u, &v))
            continue;
        ray.hits.push_back({&tri, ray.origin + ray.direction * t, (1 - u - v) * tri.s1 + u * tri.s0 + v * tri.s2,
                            (1 - u - v) * tri.t1 + u * tri.t0 + v * tri.t2});
    }
}

}  // namespace

void castSceneRay(const SceneTriangleOctree& octree, const Vec3d& origin, const Vec3d& direction,
                  std::vector<ScanHit>& hits)
{
    // A non-finite origin or direction gives no hits.
    for (int a = 0; a < 3; ++a)
        if (!std::isfinite(origin[a]) || !std::isfinite(direction[a])) return;
    double tExit;
    if (!forwardHalfLineInCell(origin, direction, octree.myRoot.myOrigin, octree.myRoot.mySize, &tExit)) return;
    constexpr double kPruneLength = 1000000.0;
    // The pruning segment is at least 1e6 long, else twice the exit distance; e.g. tExit 4e6 gives
    // 8e6.
    const double length = tExit < kPruneLength ? kPruneLength : tExit * 2.0;
    const Vec3d far = origin + direction * length;
    const LineBoxTest line(origin, direction);
    const SegmentCellTest cells(origin, far);
    castThrough(octree.myRoot, Ray{origin, direction, far, line, cells, hits});
}

namespace {

// Rays along axis `along`; the sorted key is cross axis `b`, the other is `c`.
struct Bundle {
    SceneRayBundleScratch& s;
    const Vec3d& direction;
    int b, c;
    double padMax;      // the largest widening of the rays' line tests
    double cLow, cHigh; // the span of the rays' c coordinates
};

// Below this many visiting rays each is tested directly.
constexpr size_t kDirectRays = 6;

// The sorted positions among `active` whose rays can pass a line test against
// [lo, hi]: every ray whose test passes is among them (the widening only
// grows with the pad, and rounding is monotone).
template <class Visit>
void forCandidates(const Bundle& u, const std::vector<int>& active, const double lo[3], const double hi[3],
                   Visit&& visit)
{
    // For small lists, sorting out candidates costs more than testing each ray.
    if (active.size() <= kDirectRays) {
        for (int pos : active) visit(pos);
        return;
    }
    // No ray's c coordinate, widened by the largest pad, can reach the box.
    if (hi[u.c] + u.padMax < u.cLow || lo[u.c] - u.padMax > u.cHigh) return;
    const std::vector<double>& key = u.s.key;
    const double kLo = lo[u.b] - u.padMax, kHi = hi[u.b] + u.padMax;
    if (kHi < key[size_t(active.front())] || kLo > key[size_t(active.back())]) return;
    // Valid because active lists stay in ascending position order, and positions are in ascending
    // key order.
    auto it = std::lower_bound(active.begin(), active.end(), 0, [&](int pos, int) { return key[size_t(pos)] < kLo; });
    for (; it != active.end() && !(key[size_t(*it)] > kHi); ++it) visit(*it);
}

void castBundle(const SceneTriangleOctreeNode& node, const Bundle& u, size_t depth)
{
    // Makes room for the next depth; deeper calls may grow the vector, so references into it are
    // taken again after each recursive call.
    if (u.s.active.size() < depth + 2) u.s.active.resize(depth + 2);
    for (const auto& child : node.myChildren) {
        if (!child || !child->hasContent()) continue;
        const double lo[3] = {child->myContentMin.x, child->myContentMin.y, child->myContentMin.z};
        const double hi[3] = {child->myContentMax.x, child->myContentMax.y, child->myContentMax.z};
        std::vector<int>& next = u.s.active[depth + 1];
        next.clear();
        forCandidates(u, u.s.active[depth], lo, hi, [&](int pos) {
            const SceneRayBundleScratch::Ray& ray = u.s.rays[size_t(pos)];
            if (ray.line.meetsContent(*child) && ray.cells.meets(*child)) next.push_back(pos);
        });
        if (!next.empty()) castBundle(*child, u, depth + 1);
    }
    const std::vector<int>& active = u.s.active[depth];
    const size_t count = node.myTriangles.size();
    for (size_t k = 0; k < count; ++k) {
        const TriangleBounds& box = node.myBounds[k];
        const double lo[3] = {box.min[0], box.min[1], box.min[2]};
        const double hi[3] = {box.max[0], box.max[1], box.max[2]};
        // The triangle is fetched only once some ray passes its box test.
        const SceneTriangle* tri = nullptr;
        forCandidates(u, active, lo, hi, [&](int pos) {
            const SceneRayBundleScratch::Ray& ray = u.s.rays[size_t(pos)];
            if (!ray.line.meets(lo, hi)) return;
            if (!tri) tri = &node.myTriangles[k];
            double t, v, w;
            if (!rayTriangleIntersect(ray.origin, u.direction, tri->vertex1, tri->vertex0, tri->vertex2, &t, &v, &w))
                return;
            ray.hits->push_back({tri, ray.origin + u.direction * t, (1 - v - w) * tri->s1 + v * tri->s0 + w * tri->s2,
                                 (1 - v - w) * tri->t1 + v * tri->t0 + w * tri->t2});
        });
    }
}

// The axis of a direction along one axis, -1 for any other.
int alongAxis(const Vec3d& direction)
{
    // Returns the single non-zero component's axis; e.g. (0, -1, 0) gives 1. All zeros, two
    // non-zero components or a non-finite one give -1.
    int along = -1;
    for (int a = 0; a < 3; ++a) {
        if (direction[a] == 0.0) continue;
        if (along >= 0 || !std::isfinite(direction[a])) return -1;
        along = a;
    }
    return along;
}

}  // namespace

void castSceneRays(const SceneTriangleOctree& octree, const std::vector<Vec3d>& origins, const Vec3d& direction,
                   std::vector<std::vector<ScanHit>>& hits, SceneRayBundleScratch& scratch)
{
    // Grows hits to match origins but never shrinks or clears it.
    if (hits.size() < origins.size()) hits.resize(origins.size());
    const int along = alongAxis(direction);
    if (along < 0) {
        for (size_t j = 0; j < origins.size(); ++j) castSceneRay(octree, origins[j], direction, hits[j]);
        return;
    }
    // The two cross axes in ascending order: along 0 gives b 1 and c 2, along 1 gives 0 and 2,
    // along 2 gives 0 and 1.
    const int b = along == 0 ? 1 : 0, c = along == 2 ? 1 : 2;
    // The rays castSceneRay would cast (the same root test and pruning
    // segment), sorted by their b coordinate.
    std::vector<size_t> order;
    order.reserve(origins.size());
    for (size_t j = 0; j < origins.size(); ++j) {
        const Vec3d& o = origins[j];
        // Rays with a non-finite origin get no hits, as castSceneRay would give them.
        if (std::isfinite(o.x) && std::isfinite(o.y) && std::isfinite(o.z)) order.push_back(j);
    }
    // Stable, so rays with equal keys keep their input order.
    std::stable_sort(order.begin(), order.end(), [&](size_t p, size_t q) { return origins[p][b] < origins[q][b]; });
    scratch.rays.clear();
    scratch.key.clear();
    if (scratch.active.empty()) scratch.active.resize(2);
    std::vector<int>& rootActive = scratch.active[0];
    rootActive.clear();
    double padMax = 0, cLow = INFINITY, cHigh = -INFINITY;
    for (size_t j : order) {
        const Vec3d& o = origins[j];
        double tExit;
        // A ray that misses the root cell is left out, as in castSceneRay.
        if (!forwardHalfLineInCell(o, direction, octree.myRoot.myOrigin, octree.myRoot.mySize, &tExit)) continue;
        constexpr double kPruneLength = 1000000.0;
        const double length = tExit < kPruneLength ? kPruneLength : tExit * 2.0;
        const Vec3d far = o + direction * length;
        const double pad = LineBoxTest::padFor(o);
        // Keeps a pointer to hits[j]; hits must not be resized while the bundle is cast.
        scratch.rays.push_back({o, far, LineBoxTest(o, direction), SegmentCellTest(o, far), pad, &hits[j]});
        scratch.key.push_back(o[b]);
        rootActive.push_back(int(scratch.rays.size() - 1));
        // The widest pad and the c span over all rays, used by forCandidates to reject boxes at
        // once.
        padMax = std::max(padMax, pad);
        cLow = std::min(cLow, o[c]);
        cHigh = std::max(cHigh, o[c]);
    }
    if (rootActive.empty()) return;
    castBundle(octree.myRoot, Bundle{scratch, direction, b, c, padMax, cLow, cHigh}, 0);
}
