#pragma once
// What one sampled cell edge gives in the contour phase: the quad between
// the vertices of the four cells around the edge, already split into its two
// triangles, or the reason it gives none. Made on worker threads, fed into
// the mesh in cell order on the calling thread.

#include <cstdint>

#include "core/Vec.h"
#include "reconstruction/DualContourCell.h"

struct ContourQuad {
    enum Kind : uint8_t { kNone, kIdenticalVertices, kTriangles };
    Kind kind = kNone;
    uint8_t axis = 0;  // the cell edge's axis
    int x = 0, y = 0, z = 0;  // the cell that owns the edge
    // Corners of the two triangles (0..3 = a, b, c, d) and their vertex indices.
    uint8_t corners[2][3] = {};
    int32_t vertexIndex[4] = {};
    Vec3f normal{0, 0, 0};  // the edge's sample normal, normalised, as the mesh stores it

    int triangleVertex(int triangle, int k) const { return vertexIndex[corners[triangle][k]]; }
};

// What a quad needs of a corner cell (a cell not stored has no vertex).
struct QuadCorner {
    bool hasVertex = false;
    Vec3d vertex{0, 0, 0};
    int32_t vertexIndex = 0;
};
inline QuadCorner quadCorner(const DualContourCell& cell) { return {cell.hasVertex, cell.vertex, cell.vertexIndex}; }

// The quad across the `axis` edge of the cell at x, y, z, whose sample has
// the normal edgeNormal, with the corner cells a, b, c, d in their fixed
// order: no quad when a corner has no vertex or two corners coincide; else
// the split along the shorter diagonal (b-d on a tie).
ContourQuad makeContourQuad(int x, int y, int z, const Vec3d& edgeNormal, int axis, const QuadCorner& a,
                            const QuadCorner& b, const QuadCorner& c, const QuadCorner& d);
inline ContourQuad makeContourQuad(int x, int y, int z, const DualContourCell& cell, int axis,
                                   const DualContourCell& a, const DualContourCell& b, const DualContourCell& c,
                                   const DualContourCell& d)
{
    return makeContourQuad(x, y, z, cell.normals[2 * axis], axis, quadCorner(a), quadCorner(b), quadCorner(c),
                           quadCorner(d));
}

// Offsets of the corner cells a, b, c, d from the owning cell, per axis.
inline constexpr int kQuadCornerOffsets[3][4][3] = {
    {{0, -1, -1}, {0, -1, 0}, {0, 0, 0}, {0, 0, -1}},
    {{0, 0, -1}, {0, 0, 0}, {-1, 0, 0}, {-1, 0, -1}},
    {{0, 0, 0}, {-1, 0, 0}, {-1, -1, 0}, {0, -1, 0}},
};
