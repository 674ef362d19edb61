#pragma once
// Where the model scan puts a crossing of a ray with a triangle: the cell
// along the ray, and for a crossing exactly on a grid point, on which side of
// the point the surface passes.

#include <vector>

#include "core/Vec.h"
#include "reconstruction/SceneRayCaster.h"
#include "scene/SceneTriangleOctree.h"

// The unit face normal of a scan triangle from its corners in stored order:
// (0, 1, 0) when its length is at most DBL_EPSILON, (0, 0, 0) for a zero
// cross product.
Vec3d scanNormal(const SceneTriangle& t);

struct AlongCell {
    int cell;  // the cell index along the ray, in [0, resolution)
    // On a grid point and on the triangle's border, where the triangle moved
    // with the model passes beside the ray.
    bool besideShifted;
};

// The cell along a ray in +`axis` of a crossing of triangle t at `point`.
AlongCell alongCell(const Vec3d& point, const Vec3d& gridOrigin, double cellSize, const SceneTriangle& t, int axis,
                    int resolution);

// Whether another crossing of the same ray at hit h's point has a triangle
// that the ray still meets when the model is moved.
bool metByAnother(const std::vector<ScanHit>& hits, size_t h, const Vec3d& gridOrigin, double cellSize, int axis,
                  int resolution);
