#pragma once
// The flat mesh that is drawn, textured and exported: positions, texture
// coordinates, face normals and triangles of three position indices.

#include <cstdint>
#include <vector>

#include "core/Mesh.h"  // NIL
#include "core/Vec.h"

struct CompactTriangle {
    int32_t vertices[3] = {NIL, NIL, NIL};   // winding used for drawing and export
    int32_t texCoords[3] = {NIL, NIL, NIL};  // NIL: no texture coordinates
    int32_t normal = NIL;                    // index into CompactMesh::myNormals

    CompactTriangle() = default;
    CompactTriangle(int32_t a, int32_t b, int32_t c, int32_t normalIndex)
        : vertices{a, b, c}, normal(normalIndex) {}
};

class CompactMesh {
public:
    CompactMesh();
    CompactMesh(const CompactMesh&) = delete;
    CompactMesh& operator=(const CompactMesh&) = delete;
    virtual ~CompactMesh();

    // Frees the texture-coordinate array and sets every triangle's three
    // texture indices to NIL; moves the change counter.
    void clearTexCoords();
    // Triangles whose three vertex indices are all not NIL.
    int numValidTriangles() const;

    int32_t myRefCount = 0;
    std::vector<Vec3f> myVertices;
    std::vector<Vec2f> myTexCoords;
    std::vector<Vec3f> myNormals;  // quantised to multiples of 0.001 by the builder
    std::vector<CompactTriangle> myTriangles;
    // Bumped by whoever rewrites the arrays in place (the bake's corner
    // order and patch coordinates, the packing's atlas coordinates, the
    // winding repair), so that drawing caches know to rebuild.
    uint32_t myChangeCount = 0;
};
