#pragma once
// Draws the output CompactMesh in the viewer's render modes. Made on the
// stack for each draw, with the current context. The triangles go to OpenGL
// from the vertex arrays of a MeshDrawCache (the view's, kept between frames,
// or the renderer's own for this one draw).

#include <cstdint>
#include <memory>
#include <vector>

#include "core/CompactMesh.h"
#include "core/Image.h"
#include "core/RefPointer.h"
#include "viewer/ViewerTypes.h"

class MeshDrawCache;

// The rectangle-texture target, whose texture coordinates are texels.
inline constexpr uint32_t kTextureRectangleTarget = 0x84F5;

class CompactMeshRenderer {
public:
    // `extractorAtlas` is the atlas of the scene's own bake (null when none):
    // the mesh is textured only when the bake produced patches, that atlas
    // exists and every triangle has texture coordinates, and then with that
    // atlas. A null cache draws from arrays made for this renderer and
    // deletes its texture at destruction.
    explicit CompactMeshRenderer(MeshDrawCache* cache = nullptr, const Image* extractorAtlas = nullptr);
    CompactMeshRenderer(const CompactMeshRenderer&) = delete;
    CompactMeshRenderer& operator=(const CompactMeshRenderer&) = delete;
    virtual ~CompactMeshRenderer();

    void render(const CompactMesh& mesh, const std::vector<RefPointer<Image>>& patches, RenderMode mode, bool flag,
                bool showNormals, float normalLength);
    void drawTriangles(const CompactMesh& mesh, const std::vector<RefPointer<Image>>& patches, bool textured,
                       bool linearFilter, bool showNormals, float normalLength);
    void drawWireframe(const CompactMesh& mesh, const std::vector<RefPointer<Image>>& patches, bool showNormals,
                       float normalLength);
    void drawVisibleEdges(const CompactMesh& mesh, const std::vector<RefPointer<Image>>& patches, bool flag,
                          bool showNormals, float normalLength);

    // 0 (the default) uses the rectangle target where the context has it and
    // GL_TEXTURE_2D otherwise; a target given here is used as it is.
    void setTextureTarget(uint32_t target) { myTextureTarget = target; }

    // A pass of this renderer drew nothing because the memory for the mesh's
    // arrays could not be had (see MeshDrawCache).
    bool outOfMemory() const { return myOutOfMemory; }

private:
    MeshDrawCache& cache();

    MeshDrawCache* myCache;
    std::unique_ptr<MeshDrawCache> myOwnCache;
    const Image* myExtractorAtlas;
    uint32_t myTextureTarget = 0;
    bool myOutOfMemory = false;
};

// Whether the current context offers rectangle textures.
bool contextHasRectangleTextures();
