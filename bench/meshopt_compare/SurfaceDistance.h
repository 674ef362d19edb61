#pragma once
// The largest distance from points of one triangle surface to another one,
// through a uniform grid over the reference triangles.

#include <array>
#include <vector>

#include "core/Vec.h"

class SurfaceDistance {
public:
    SurfaceDistance(const std::vector<Vec3f>& positions, const std::vector<std::array<int, 3>>& triangles, double cell);
    // Distance from p to the nearest reference triangle.
    double distanceTo(const Vec3d& p) const;
    // Largest distance over the edge midpoints and centroids of the given
    // triangles, whose corners are vertices of the reference.
    double largestDistance(const std::vector<Vec3f>& positions, const std::vector<std::array<int, 3>>& triangles) const;

private:
    int cellIndex(int x, int y, int z) const { return (z * myCells[1] + y) * myCells[0] + x; }
    const std::vector<Vec3f>& myPositions;
    const std::vector<std::array<int, 3>>& myTriangles;
    double myCell;
    Vec3d myOrigin{0, 0, 0};
    int myCells[3] = {1, 1, 1};
    std::vector<std::vector<int>> myBuckets;
};
