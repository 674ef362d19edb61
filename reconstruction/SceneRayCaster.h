#pragma once
// The scan's line query: the same hits as SceneTriangleOctree::castRay, in
// the same order and with the same values, but without counted references to
// the triangles' textures (their counts are plain integers), so that several
// threads can cast through one octree at once. The visiting order, the root
// test, the cell test and the pruning follow castRay step for step.

#include <vector>

#include "core/Vec.h"
#include "scene/OctreeQueryPruning.h"
#include "scene/SceneTriangleOctree.h"

struct ScanHit {
    const SceneTriangle* triangle;  // inside the octree
    Vec3d point;                    // origin + t * direction
    double u, v;                    // texture coordinates at the point
};

// Appends to hits; never clears it.
void castSceneRay(const SceneTriangleOctree& octree, const Vec3d& origin, const Vec3d& direction,
                  std::vector<ScanHit>& hits);

// Rays of one direction cast together, each getting exactly the hits
// castSceneRay gives it (hits[j] for origins[j], appended, never cleared).
// Parallel rays along an axis walk the tree once for all of them: a cell or
// triangle is tested only against the rays whose cross coordinates its box
// can reach. Other directions are cast one by one. The buffers of `scratch`
// are reused between calls.
struct SceneRayBundleScratch {
    struct Ray {
        Vec3d origin, far;
        LineBoxTest line;
        SegmentCellTest cells;
        double pad;  // the line test's widening for this origin
        std::vector<ScanHit>* hits;
    };
    std::vector<Ray> rays;                 // sorted by the first cross coordinate
    std::vector<double> key;               // that coordinate, per sorted ray
    std::vector<std::vector<int>> active;  // per tree depth: sorted positions visiting the cell
};

void castSceneRays(const SceneTriangleOctree& octree, const std::vector<Vec3d>& origins, const Vec3d& direction,
                   std::vector<std::vector<ScanHit>>& hits, SceneRayBundleScratch& scratch);
