#pragma once
// What the viewer keeps between frames so that a frame costs no more than
// drawing the triangles: the client vertex arrays of the output mesh (rebuilt
// only when the mesh changes) and the atlas texture object (uploaded once
// per atlas). The texture object belongs to the context it was made in and
// must be released with that context current.
//
// The arrays of a large mesh take as much memory again as the mesh itself,
// and a frame is drawn at any moment, not only when the user asks for work:
// when that memory cannot be had, the cache holds no arrays (the frame draws
// no result) and tries again at the next frame.

#include <cstdint>
#include <vector>

#include "core/CompactMesh.h"
#include "core/Image.h"
#include "core/RefPointer.h"

// Per-corner arrays of the drawable triangles of a CompactMesh (those with
// three vertex indices and a normal index in range), in triangle order.
struct MeshVertexArrays {
    std::vector<float> positions;  // 3 per corner
    std::vector<float> normals;    // the face normal, 3 per corner
    std::vector<float> texCoords;  // 2 per corner, unscaled; (0, 0) for a corner without one
    std::vector<float> normalLines;  // 2 points per triangle: centroid, centroid + length * normal
    bool hasTexCoords = false;       // the mesh has at least one texture coordinate
    int32_t cornerCount() const { return int32_t(positions.size() / 3); }

    // std::bad_alloc when the memory cannot be had.
    void build(const CompactMesh& mesh, float normalLength);
    // Empties the arrays and gives their memory back.
    void release();
};

// What identifies the state of a mesh: the object, its change counter and
// its array sizes.
struct MeshSignature {
    const CompactMesh* mesh = nullptr;
    uint32_t changeCount = 0;
    size_t vertices = 0, texCoords = 0, normals = 0, triangles = 0;
    bool operator==(const MeshSignature&) const = default;
    static MeshSignature of(const CompactMesh& mesh);
};

class MeshDrawCache {
public:
    MeshDrawCache() = default;
    MeshDrawCache(const MeshDrawCache&) = delete;
    MeshDrawCache& operator=(const MeshDrawCache&) = delete;
    // The texture object is not deleted here (no context may be current):
    // releaseGL must have run.
    ~MeshDrawCache() = default;

    // The arrays of `mesh` with normal lines of `normalLength`, rebuilt when
    // the mesh or the length changed since the last call. Never throws: when
    // the memory for them cannot be had, empty arrays (nothing to draw) and
    // outOfMemory() true until a later call builds them.
    const MeshVertexArrays& arrays(const CompactMesh& mesh, float normalLength);
    bool outOfMemory() const { return myOutOfMemory; }

    // Arrays of more bytes than this count as memory that cannot be had, as
    // in a full address space (0, the default: no limit). For tests of the
    // viewer and the shell; applies to every cache of the process.
    static void setArrayByteLimit(size_t bytes);
    // The texture object holding `atlas` on `target`, uploaded when the atlas
    // differs from the one uploaded last (the old object is deleted). Needs
    // the context current.
    uint32_t atlasTexture(const Image& atlas, uint32_t target);
    // Deletes the texture object; the context must be current.
    void releaseGL();

    int32_t arrayBuilds() const { return myArrayBuilds; }
    int32_t atlasUploads() const { return myAtlasUploads; }
    bool hasTexture() const { return myTexture != 0; }
    uint32_t textureName() const { return myTexture; }

private:
    RefPointer<CompactMesh> myMesh;  // keeps the address from being reused
    MeshSignature mySignature;
    float myNormalLength = 0;
    MeshVertexArrays myArrays;
    int32_t myArrayBuilds = 0;
    bool myOutOfMemory = false;

    RefPointer<Image> myAtlas;
    uint32_t myTexture = 0;
    uint32_t myTextureTarget = 0;
    int32_t myAtlasUploads = 0;
};
