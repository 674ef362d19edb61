#pragma once
// Benchmark inputs: triangle soups with one face normal per triangle.

#include <vector>

#include "core/Vec.h"

struct InputTriangle {
    Vec3f corners[3];
    Vec3f normal;
};

// An icosahedron with every face cut into n*n triangles, on the unit sphere
// (20*n*n triangles, 10*n*n + 2 distinct corners). Shared corners are
// computed identically from every face, so they weld.
std::vector<InputTriangle> makeSubdividedSphere(int n);

// Triangles with random corners that never coincide.
std::vector<InputTriangle> makeSoup(int count, unsigned seed);
