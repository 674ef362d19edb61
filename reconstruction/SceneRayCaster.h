#pragma once
// The scan's line query: the same hits as SceneTriangleOctree::castRay, in
// the same order and with the same values, but without counted references to
// the triangles' textures (their counts are plain integers), so that several
// threads can cast through one octree at once. The visiting order, the root
// test, the cell test and the pruning follow castRay step for step.

#include <vector>

#include "core/Vec.h"
#include "scene/SceneTriangleOctree.h"

struct ScanHit {
    const SceneTriangle* triangle;  // inside the octree
    Vec3d point;                    // origin + t * direction
    double u, v;                    // texture coordinates at the point
};

// Appends to hits; never clears it.
void castSceneRay(const SceneTriangleOctree& octree, const Vec3d& origin, const Vec3d& direction,
                  std::vector<ScanHit>& hits);
