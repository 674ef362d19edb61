#pragma once
// How many triangles the library's triangle traversal makes of a shape, at
// most, from the shape's own fields; and how many a load can hold.
//
// A few lines of shared groups (DEF, then USE twice, level upon level) make
// millions of paths to one cube; the traversal makes the shape's triangles
// once for each path, and the stores keep every one. Counting them ahead of
// the traversal lets the load refuse such a graph at once instead of filling
// memory for minutes.

#include <cstdint>

class SoNode;

// Spheres, cones and cylinders make as many triangles as the complexity in
// force asks for (the library bounds the slices, not a sphere's stacks).
enum class RoundShape { None, Sphere, Cone, Cylinder };

struct OwnTriangles {
    uint64_t triangles = 0;  // for the shapes that do not depend on the complexity
    RoundShape round = RoundShape::None;
    // Faces or strips of a count of -1, each of which takes the rest of the
    // coordinates in force: counted against the longest list in the graph.
    uint64_t restRuns = 0;
    // A coordinate list's length, for a node that holds one.
    uint64_t points = 0;
};

// A glyph makes up to this many triangles for a face of it (the front, the
// back, or the sides at about two faces' worth): the most measured was 391,
// an "@" of a bold TrueType serif font; the library's own font makes fewer.
inline constexpr uint64_t kTrianglesPerGlyph = 512;

// What one node makes by itself (its children or parts not counted): an
// upper bound for faces and strips from their vertex counts or index runs,
// exact for cubes and quad meshes; nothing for points, lines and
// non-geometry. NURBS, text (kTrianglesPerGlyph for each character of it)
// and a count of -1 (the rest of the coordinates, see restRuns) are counted
// from what the node alone tells.
OwnTriangles ownTriangles(const SoNode* node);

// The triangles of one round shape at the complexity value.
uint64_t roundShapeTriangles(RoundShape shape, float complexity);

// A loaded triangle costs about this much memory across the stores (its
// record in the triangle octree, the welded mesh and the edge octree) and
// the graph it came from: 490 to 525 bytes, measured on generated spheres
// of 10^6 and 4 x 10^6 triangles.
inline constexpr uint64_t kBytesPerLoadedTriangle = 512;
// Counts stay far inside the int the loader counts triangles in.
inline constexpr uint64_t kMaxLoadedTriangles = uint64_t(1) << 26;

// kMaxLoadedTriangles, or fewer when this process's memory (the physical
// memory, or a lower address space limit) holds fewer at
// kBytesPerLoadedTriangle each.
uint64_t maxLoadableTriangles();
