#pragma once
// Appends vertices, face normals, edges and triangles to a Mesh and, with
// welding on, reuses an equal record made before instead of appending a new
// one. Equality is exact (0.0 and -0.0 are equal): positions and normals by
// their three floats, edges by their two ends (smaller first), triangles by
// their three edges and normal index. Every appended record is entered, so
// with welding off the latest record of an equal key is the one reused later.
//
// The tables hold only indices and read the keys from the target mesh: the
// records this creator made must not be edited while it is still adding.

#include <cstdint>

#include "core/IndexHashTable.h"
#include "core/Mesh.h"

class MeshCreator {
public:
    explicit MeshCreator(Mesh* mesh) : myMesh(mesh) {}
    MeshCreator(const MeshCreator&) = delete;
    MeshCreator& operator=(const MeshCreator&) = delete;

    // Clears the target mesh and reserves room for the given counts
    // (nTriangles normals as well as triangles).
    void reset(int nVertices, int nEdges, int nTriangles);

    int addVertex(const Vec3f& position, bool weld);
    int addNormal(const Vec3f& normal, bool weld);
    // The edge stores (min(a, b), max(a, b)); both end vertices list it.
    int addEdge(int a, int b, bool weld);
    // The three edges (a, b), (b, c), (a, c) are always welded; the triangle
    // is welded when weld is on, and its edges list it.
    int addTriangle(int a, int b, int c, int normal, bool weld);
    // The second half of addTriangle: the triangle of the three edges that
    // addTriangle makes first (sides a-b, b-c, a-c).
    int addTriangleOfEdges(int ab, int bc, int ac, int normal, bool weld);

    // Start fetching the table slots that the add call of the same key
    // will read first; nothing changes.
    void prefetchVertex(const Vec3f& position) const;
    void prefetchNormal(const Vec3f& normal) const;
    void prefetchEdge(int a, int b) const;
    void prefetchTriangle(int ab, int bc, int ac, int normal) const;

    // Bytes held by the four tables.
    size_t tableMemoryBytes() const;

    int32_t myRefCount = 0;
    Mesh* myMesh;  // not counted; the holder keeps it alive
    IndexHashTable myVertexMap;
    IndexHashTable myNormalMap;
    IndexHashTable myEdgeMap;
    IndexHashTable myTriangleMap;
};
