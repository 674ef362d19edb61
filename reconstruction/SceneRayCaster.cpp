#include "reconstruction/SceneRayCaster.h"

#include <cmath>
#include <utility>

#include "core/RayTriangleIntersect.h"
#include "scene/OctreeBounds.h"
#include "scene/OctreeQueryPruning.h"

namespace {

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
    for (int a = 0; a < 3; ++a)
        if (!std::isfinite(origin[a]) || !std::isfinite(direction[a])) return;
    double tExit;
    if (!forwardHalfLineInCell(origin, direction, octree.myRoot.myOrigin, octree.myRoot.mySize, &tExit)) return;
    constexpr double kPruneLength = 1000000.0;
    const double length = tExit < kPruneLength ? kPruneLength : tExit * 2.0;
    const Vec3d far = origin + direction * length;
    const LineBoxTest line(origin, direction);
    const SegmentCellTest cells(origin, far);
    castThrough(octree.myRoot, Ray{origin, direction, far, line, cells, hits});
}
