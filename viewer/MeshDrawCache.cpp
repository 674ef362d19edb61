/*
 * Turns a CompactMesh into flat per-corner float arrays for glDrawArrays and keeps them between
 * frames, rebuilding only when the mesh's signature, the normal length or the mesh object changes,
 * or after a failed build. A build that runs out of memory, for real or past a process-wide test
 * limit, leaves empty arrays and sets the out-of-memory flag. The cache also holds at most one
 * OpenGL texture for an atlas, uploaded again only for a different atlas or target; releaseGL
 * deletes it and needs the context current.
 */
#include "viewer/MeshDrawCache.h"

#include <GL/gl.h>

#include <atomic>
#include <new>

namespace {

// Zero means no limit; setArrayByteLimit may change it while other threads build.
std::atomic<size_t> gArrayByteLimit{0};

// What build asks for, refused like the allocator would refuse it beyond the limit.
void checkArrayBytes(size_t triangleCount, bool hasTexCoords)
{
    const size_t limit = gArrayByteLimit.load();
    if (limit == 0) return;
    // Per triangle: 9 position floats, 9 normal floats, 6 for the normal line and 6
    // texture-coordinate floats when present, so 120 bytes or 96. With a limit of 1,000,000 bytes
    // and coordinates, 8,333 triangles pass and 8,334 throw; dividing the limit avoids multiplying
    // the count.
    const size_t floatsPerTriangle = 9 + 9 + 6 + (hasTexCoords ? 6 : 0);
    if (triangleCount > limit / (floatsPerTriangle * sizeof(float))) throw std::bad_alloc();
}

}  // namespace

void MeshDrawCache::setArrayByteLimit(size_t bytes)
{
    gArrayByteLimit = bytes;
}

MeshSignature MeshSignature::of(const CompactMesh& mesh)
{
    // The change count catches in-place rewrites such as applyLayout's; the sizes catch added or
    // removed entries.
    return {&mesh, mesh.myChangeCount, mesh.myVertices.size(), mesh.myTexCoords.size(), mesh.myNormals.size(),
            mesh.myTriangles.size()};
}

void MeshVertexArrays::build(const CompactMesh& mesh, float normalLength)
{
    positions.clear();
    normals.clear();
    texCoords.clear();
    normalLines.clear();
    // Texture coordinates are all or nothing for the mesh: once any exist, every drawn corner gets
    // two floats, (0, 0) where its own index is invalid, so texCoords stays aligned with
    // positions.
    hasTexCoords = !mesh.myTexCoords.empty();
    const size_t triangleCount = mesh.myTriangles.size();
    checkArrayBytes(triangleCount, hasTexCoords);
    positions.reserve(triangleCount * 9);
    normals.reserve(triangleCount * 9);
    if (hasTexCoords) texCoords.reserve(triangleCount * 6);
    normalLines.reserve(triangleCount * 6);

    const size_t vertexCount = mesh.myVertices.size(), normalCount = mesh.myNormals.size();
    const size_t texCoordCount = mesh.myTexCoords.size();
    for (const CompactTriangle& t : mesh.myTriangles) {
        // Indices out of range occur only in a mesh that is being rewritten;
        // such a triangle is left out like one with a missing vertex.
        bool drawable = t.normal >= 0 && size_t(t.normal) < normalCount;
        for (int32_t v : t.vertices) drawable = drawable && v >= 0 && size_t(v) < vertexCount;
        // A skipped triangle adds nothing to any array, so all four arrays stay in step per drawn
        // triangle.
        if (!drawable) continue;

        const Vec3f& n = mesh.myNormals[t.normal];
        for (int corner = 0; corner < 3; ++corner) {
            const Vec3f& p = mesh.myVertices[t.vertices[corner]];
            positions.insert(positions.end(), {p.x, p.y, p.z});
            normals.insert(normals.end(), {n.x, n.y, n.z});
            if (hasTexCoords) {
                const int32_t ti = t.texCoords[corner];
                if (ti >= 0 && size_t(ti) < texCoordCount)
                    texCoords.insert(texCoords.end(), {mesh.myTexCoords[ti].u, mesh.myTexCoords[ti].v});
                else
                    texCoords.insert(texCoords.end(), {0.0f, 0.0f});
            }
        }
        const Vec3f& p0 = mesh.myVertices[t.vertices[0]];
        const Vec3f& p1 = mesh.myVertices[t.vertices[1]];
        const Vec3f& p2 = mesh.myVertices[t.vertices[2]];
        // The normal line runs from the centroid to normalLength along the face normal.
        const Vec3f c = (p1 + p0 + p2) * 0.33333334f;
        const Vec3f tip = c + n * normalLength;
        normalLines.insert(normalLines.end(), {c.x, c.y, c.z, tip.x, tip.y, tip.z});
    }
}

void MeshVertexArrays::release()
{
    // clear() would keep the capacity; the memory goes back only with the buffers.
    std::vector<float>().swap(positions);
    std::vector<float>().swap(normals);
    std::vector<float>().swap(texCoords);
    std::vector<float>().swap(normalLines);
    hasTexCoords = false;
}

const MeshVertexArrays& MeshDrawCache::arrays(const CompactMesh& mesh, float normalLength)
{
    const MeshSignature signature = MeshSignature::of(mesh);
    // After a failed build every call tries again, since myOutOfMemory forces the rebuild.
    if (myOutOfMemory || !(signature == mySignature) || normalLength != myNormalLength || myMesh.get() != &mesh) {
        myMesh = const_cast<CompactMesh*>(&mesh);
        mySignature = signature;
        myNormalLength = normalLength;
        // The old arrays go first: the new ones may need their memory.
        myArrays.release();
        try {
            myArrays.build(mesh, normalLength);
            myOutOfMemory = false;
            ++myArrayBuilds;
        } catch (const std::bad_alloc&) {
            // Half-built arrays would draw part of the mesh; none are kept.
            myArrays.release();
            myOutOfMemory = true;
        }
    }
    return myArrays;
}

uint32_t MeshDrawCache::atlasTexture(const Image& atlas, uint32_t target)
{
    // Reused only when a texture exists for this same atlas object and target; anything else
    // deletes the old texture first.
    if (myTexture != 0 && myAtlas.get() == &atlas && myTextureTarget == target) return myTexture;
    releaseGL();
    myAtlas = const_cast<Image*>(&atlas);
    myTextureTarget = target;
    GLuint name = 0;
    glGenTextures(1, &name);
    myTexture = name;
    glBindTexture(target, name);
    // Rows are read tightly packed from myData.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP);
    // These filters are only defaults; drawTriangles sets both filters on every textured pass.
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    // The atlas is RGBA with rows bottom-up, which is OpenGL's row order.
    glTexImage2D(target, 0, GL_RGBA, atlas.myWidth, atlas.myHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, atlas.myData);
    ++myAtlasUploads;
    return myTexture;
}

void MeshDrawCache::releaseGL()
{
    // A zero name means no texture; resetting atlas and target makes the next atlasTexture call
    // upload again.
    if (myTexture != 0) {
        GLuint name = myTexture;
        glDeleteTextures(1, &name);
    }
    myTexture = 0;
    myTextureTarget = 0;
    myAtlas = nullptr;
}
