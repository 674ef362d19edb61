#include "texture/NearestSceneTriangle.h"

#include <cfloat>
#include <cmath>

#include "core/PointTriangleDistance.h"

namespace {

// Squared distances from p to the nearest and the farthest point of a box.
void boxDistances(const Vec3d& p, const double lo[3], const double hi[3], double* nearest, double* farthest)
{
    double n = 0, f = 0;
    for (int a = 0; a < 3; ++a) {
        const double below = lo[a] - p[a], above = p[a] - hi[a];
        const double gap = below > 0 ? below : (above > 0 ? above : 0.0);
        n += gap * gap;
        const double reach = std::fmax(std::fabs(p[a] - lo[a]), std::fabs(p[a] - hi[a]));
        f += reach * reach;
    }
    *nearest = n;
    *farthest = f;
}

// True when nothing inside the box can reach a squared distance of at most
// best; the margin covers the rounding of the distance computation.
bool cannotBeat(const Vec3d& p, const double lo[3], const double hi[3], double best)
{
    double nearest, farthest;
    boxDistances(p, lo, hi, &nearest, &farthest);
    return nearest - farthest * 1e-9 > best;
}

struct Query {
    const Vec3d& point;
    const Box3d& cube;
    double bestSquaredDistance = FLT_MAX;
    const SceneTriangle* best = nullptr;
    double bestU = 0, bestV = 0;
};

// Children in octant order, then the node's own triangles; a triangle at
// equal distance replaces the one found before.
void nearestIn(const SceneTriangleOctreeNode& node, Query& q)
{
    for (const auto& child : node.myChildren) {
        if (!child || !child->hasContent()) continue;
        if (!child->overlapsBox(q.cube)) continue;
        const double lo[3] = {child->myContentMin.x, child->myContentMin.y, child->myContentMin.z};
        const double hi[3] = {child->myContentMax.x, child->myContentMax.y, child->myContentMax.z};
        if (cannotBeat(q.point, lo, hi, q.bestSquaredDistance)) continue;
        nearestIn(*child, q);
    }
    const size_t count = node.myTriangles.size();
    for (size_t k = 0; k < count; ++k) {
        const TriangleBounds& b = node.myBounds[k];
        const double lo[3] = {b.min[0], b.min[1], b.min[2]};
        const double hi[3] = {b.max[0], b.max[1], b.max[2]};
        if (cannotBeat(q.point, lo, hi, q.bestSquaredDistance)) continue;
        const SceneTriangle& tri = node.myTriangles[k];
        const Vec3d corners[3] = {tri.vertex1, tri.vertex0, tri.vertex2};
        PointTriangleDistance distance(q.point, corners);
        const double d2 = distance.squaredDistance();
        if (d2 <= q.bestSquaredDistance) {
            const double s = distance.myTriangleParam[0], t = distance.myTriangleParam[1];
            q.bestSquaredDistance = d2;
            q.best = &tri;
            q.bestU = (1 - s - t) * tri.s1 + s * tri.s0 + t * tri.s2;
            q.bestV = (1 - s - t) * tri.t1 + s * tri.t0 + t * tri.t2;
        }
    }
}

}  // namespace

bool findNearestSceneTriangle(const SceneTriangleOctree& octree, const Vec3d& point, float cubeEdge,
                              NearestSceneTriangle& found)
{
    const double h = cubeEdge / 2.0f;
    const Vec3d half(h, h, h);
    const Box3d cube(point - half, point + half);
    if (!octree.myRoot.overlapsBox(cube)) return false;
    Query q{point, cube};
    nearestIn(octree.myRoot, q);
    if (!(q.bestSquaredDistance < FLT_MAX) || !q.best) return false;
    found.triangle = q.best;
    found.u = q.bestU;
    found.v = q.bestV;
    found.squaredDistance = q.bestSquaredDistance;
    return true;
}
