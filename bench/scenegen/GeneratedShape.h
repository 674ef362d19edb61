#pragma once
// Indexed triangle geometry of one generated shape, ready to be written as an
// IndexedFaceSet.

#include "core/Vec.h"

#include <cstdint>
#include <vector>

struct GeneratedShape {
    std::vector<Vec3f> positions;
    std::vector<int32_t> triangles;          // three position indices per triangle, counter-clockwise from outside
    std::vector<Vec2f> texCoords;            // empty when the shape is not textured
    std::vector<int32_t> texCoordTriangles;  // three texture coordinate indices per triangle
    Vec3f diffuseColour{0.8f, 0.8f, 0.8f};
    Vec3f translation{0, 0, 0};
    Vec3f rotationAxis{0, 1, 0};
    float rotationAngle = 0;  // radians; 0 writes no Rotation node
    bool closed = true;       // a closed, consistently oriented surface

    int64_t triangleCount() const { return int64_t(triangles.size() / 3); }
};

// Slices around the pole axis and stacks from pole to pole of a latitude/longitude sphere.
struct SphereGrid {
    int32_t slices = 3;
    int32_t stacks = 2;

    int64_t triangleCount() const { return 2 * int64_t(slices) * (stacks - 1); }
};

// The sphere grid whose triangle count 2 * slices * (stacks - 1) is nearest to
// the wanted count, with slices between one and four times (stacks - 1) so the
// triangles stay reasonably shaped; exact whenever such a factorisation exists.
SphereGrid chooseSphereGrid(int64_t wantedTriangles);

// A sphere around the origin with the pole axis along y; texture coordinates
// run u around and v from the south pole (0) to the north pole (1).
GeneratedShape makeSphere(const SphereGrid& grid, double radius, bool textured);

// A box around the origin whose faces are divided into cells of a lattice
// with the given number of steps per axis (4 * (nx*ny + ny*nz + nx*nz)
// triangles). Lattice points on shared edges are one vertex. Each face is
// mapped onto the whole texture when textured.
GeneratedShape makeBox(const Vec3d& halfSize, int32_t nx, int32_t ny, int32_t nz, bool textured);
