#pragma once
// Fills a CompactMesh and, with welding on, reuses equal positions, texture
// coordinates, normals and triangles. Equality is exact (0.0 and -0.0 are
// equal); normals are quantised to multiples of 0.001 (truncated toward zero)
// before anything else; a triangle's key is its three vertex indices in
// order. Every appended record is entered, so with welding off the latest
// record of an equal key is the one reused later.
//
// The tables hold only indices and read the keys from the target mesh: the
// records this creator made must not be edited while it is still adding.

#include "core/CompactMesh.h"
#include "core/IndexHashTable.h"
#include "core/Mesh.h"

class CompactMeshCreator {
public:
    explicit CompactMeshCreator(CompactMesh* mesh) : myMesh(mesh) {}
    CompactMeshCreator(const CompactMeshCreator&) = delete;
    CompactMeshCreator& operator=(const CompactMeshCreator&) = delete;

    int addVertex(const Vec3f& position, bool weld);
    int addTexCoord(const Vec2f& uv, bool weld);
    int addNormal(const Vec3f& normal, bool weld);
    // Warns on standard output when two of a, b, c are equal, and adds the
    // triangle all the same; its normal is always welded.
    int addTriangle(int a, int b, int c, const Vec3f& normal, bool weld);

    // Appends every triangle of the mesh whose three edges are valid, each as
    // its own compact triangle, welding positions.
    void convertFromMesh(const Mesh& mesh);

    // The quantisation of addNormal: each component truncated toward zero to
    // a multiple of 0.001.
    static Vec3f quantizeNormal(const Vec3f& normal);

    // Bytes held by the four tables.
    size_t tableMemoryBytes() const;

    CompactMesh* myMesh;  // not counted
    IndexHashTable myVertexMap;
    IndexHashTable myTexCoordMap;
    IndexHashTable myNormalMap;
    IndexHashTable myTriangleMap;
};
