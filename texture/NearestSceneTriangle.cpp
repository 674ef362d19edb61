#include "texture/NearestSceneTriangle.h"

#include <cfloat>
#include <cmath>

#include "core/PointTriangleDistance.h"
#include "scene/OctreeQueryPruning.h"

namespace {

// The nearest part of boxDistances alone.
double nearestSquared(const Vec3d& p, const double lo[3], const double hi[3])
{
    double n = 0;
    for (int a = 0; a < 3; ++a) {
        const double below = lo[a] - p[a], above = p[a] - hi[a];
        const double gap = below > 0 ? below : (above > 0 ? above : 0.0);
        n += gap * gap;
    }
    return n;
}

struct Query {
    const Vec3d& point;
    const Box3d& cube;
    double bestSquaredDistance = FLT_MAX;
    const SceneTriangle* best = nullptr;
    const SceneTriangleOctreeNode* bestNode = nullptr;
    size_t bestIndex = 0;
    double bestU = 0, bestV = 0;
};

// The child slot of node in its parent.
int octantInParent(const SceneTriangleOctreeNode* node)
{
    const SceneTriangleOctreeNode* parent = node->myParent;
    for (int i = 0; i < 8; ++i)
        if (parent->myChildren[i].get() == node) return i;
    return -1;
}

int depthOf(const SceneTriangleOctreeNode* node)
{
    int d = 0;
    for (; node->myParent; node = node->myParent) ++d;
    return d;
}

// True when triangle ka of node a comes after triangle kb of node b in the
// plain depth-first walk: children in octant order, then a node's own
// triangles in storing order.
bool examinedLater(const SceneTriangleOctreeNode* a, size_t ka, const SceneTriangleOctreeNode* b, size_t kb)
{
    if (a == b) return ka > kb;
    int da = depthOf(a), db = depthOf(b);
    const SceneTriangleOctreeNode *pa = a, *pb = b;
    int lastB = -1;  // the octant below the common ancestor on b's side
    while (da > db) {
        pa = pa->myParent;
        --da;
    }
    while (db > da) {
        lastB = octantInParent(pb);
        pb = pb->myParent;
        --db;
    }
    if (pa == pb) return lastB >= 0;  // a is b's ancestor: its own triangles come after b's subtree
    while (pa->myParent != pb->myParent) {
        pa = pa->myParent;
        pb = pb->myParent;
    }
    return octantInParent(pa) > octantInParent(pb);
}

// The same candidates and the same answer as the plain depth-first walk
// (the nearest triangle; among equally near ones the one that walk examines
// last), but children are visited nearest first, so that the distance to
// beat shrinks early and more of the tree is passed over. Passing over is
// safe: cannotBeat never rejects a box holding a triangle at the best
// distance or nearer.
void nearestIn(const SceneTriangleOctreeNode& node, Query& q)
{
    struct Child {
        double nearest;
        const SceneTriangleOctreeNode* node;
    };
    Child children[8];
    int count = 0;
    for (const auto& child : node.myChildren) {
        if (!child || !child->hasContent()) continue;
        if (!child->overlapsBox(q.cube)) continue;
        const double lo[3] = {child->myContentMin.x, child->myContentMin.y, child->myContentMin.z};
        const double hi[3] = {child->myContentMax.x, child->myContentMax.y, child->myContentMax.z};
        double nearest, farthest;
        boxDistances(q.point, lo, hi, &nearest, &farthest);
        int at = count++;
        while (at > 0 && children[at - 1].nearest > nearest) {
            children[at] = children[at - 1];
            --at;
        }
        children[at] = {nearest, child.get()};
    }
    for (int i = 0; i < count; ++i) {
        const SceneTriangleOctreeNode& child = *children[i].node;
        const double lo[3] = {child.myContentMin.x, child.myContentMin.y, child.myContentMin.z};
        const double hi[3] = {child.myContentMax.x, child.myContentMax.y, child.myContentMax.z};
        if (cannotBeat(q.point, lo, hi, q.bestSquaredDistance)) continue;
        nearestIn(child, q);
    }
    const size_t numTriangles = node.myTriangles.size();
    if (numTriangles == 0) return;
    // Every triangle's box lies inside the node's content box, so no point
    // of a triangle's box is farther than that box's farthest point: a box
    // whose nearest distance exceeds best by that margin fails cannotBeat's
    // own test too, and only the others need the full test.
    double unused, farthestInNode;
    {
        const double lo[3] = {node.myContentMin.x, node.myContentMin.y, node.myContentMin.z};
        const double hi[3] = {node.myContentMax.x, node.myContentMax.y, node.myContentMax.z};
        boxDistances(q.point, lo, hi, &unused, &farthestInNode);
    }
    const double margin = farthestInNode * 1e-9;
    for (size_t k = 0; k < numTriangles; ++k) {
        const TriangleBounds& b = node.myBounds[k];
        const double lo[3] = {b.min[0], b.min[1], b.min[2]};
        const double hi[3] = {b.max[0], b.max[1], b.max[2]};
        if (nearestSquared(q.point, lo, hi) - margin > q.bestSquaredDistance) continue;
        if (cannotBeat(q.point, lo, hi, q.bestSquaredDistance)) continue;
        const SceneTriangle& tri = node.myTriangles[k];
        const Vec3d corners[3] = {tri.vertex1, tri.vertex0, tri.vertex2};
        PointTriangleDistance distance(q.point, corners);
        const double d2 = distance.squaredDistance();
        const bool better = d2 < q.bestSquaredDistance ||
                            (d2 == q.bestSquaredDistance && (!q.best || examinedLater(&node, k, q.bestNode, q.bestIndex)));
        if (better) {
            const double s = distance.myTriangleParam[0], t = distance.myTriangleParam[1];
            q.bestSquaredDistance = d2;
            q.best = &tri;
            q.bestNode = &node;
            q.bestIndex = k;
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
