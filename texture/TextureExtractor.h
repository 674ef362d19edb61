#pragma once
// The texture bake: every triangle of the output mesh gets its own small RGBA
// patch coloured from the original scene, the patches are packed into one
// square atlas (TextureCompactor), and the atlas texture coordinates replace
// the triangles' own. Positions during the bake are in grid units of the
// reconstruction (one unit is one cell edge).
//
// The colour of a patch texel, by texture quality:
//   1 "Fast": the colour of the nearest surface sample of the reconstruction;
//   2 "Better": the nearest original triangle: its texture (nearest texel) or
//     its material;
//   3 "Best (Filtered)": as 2 with bilinear lookup and nine weighted
//     sub-samples per texel.
//
// Triangles are baked on several threads where the result stays exactly that
// of the sequential bake: the workers only read the scene and the mesh, and
// the mesh rewrites, the patch list and every progress report follow triangle
// order on the calling thread. With shadows on, the bake runs on the calling
// thread alone (the shadow query hands out counted texture references).

#include <cstdint>
#include <vector>

#include "core/AtlasImage.h"
#include "core/CompactMesh.h"
#include "core/Image.h"
#include "core/RefPointer.h"
#include "core/TraceStream.h"
#include "core/Vec.h"
#include "reconstruction/DualContourNodeStore.h"
#include "reconstruction/DualContourOctreeTool.h"
#include "scene/ProgressCallback.h"
#include "scene/SceneTriangleOctree.h"

class TextureCompressor;

class TextureExtractor {
public:
    // The largest patch edge and texel count whose pixels the bake asks for;
    // a larger patch counts as one whose pixels cannot be had.
    static constexpr int kMaxPatchEdge = 1 << 16;
    static constexpr int64_t kMaxPatchTexels = int64_t(1) << 26;

    TextureExtractor(DualContourOctreeTool* tool, CompactMesh* outputMesh, SceneTriangleOctree* octree);
    TextureExtractor(const TextureExtractor&) = delete;
    TextureExtractor& operator=(const TextureExtractor&) = delete;
    // Inline, so that the holders of an extractor (the scene) can release it
    // without linking the baker.
    ~TextureExtractor()
    {
        trace("TextureExtractor::~TextureExtractor()");
        myProgressCallback = nullptr;
        myAtlasImage = nullptr;
        for (RefPointer<Image>& patch : myPatchImages) patch = nullptr;
        myPatchImages.clear();
        myTriangleOctree = nullptr;
        myNodeStore = nullptr;
        myOctreeTool = nullptr;
    }

    void setProgressCallback(ProgressCallback* callback);

    // The bake. textureSize is the atlas edge in texels, 0 for the smallest
    // of 16, 32, ... 2048 that holds every patch. False when the user
    // cancelled, when no atlas holds the patches and when a patch is too
    // large to ask for; in the last two cases no atlas is published and the
    // mesh's texture coordinates are cleared. Memory that cannot be had for
    // a patch or for every atlas tried throws std::bad_alloc (after the same
    // clean-up where the atlases failed).
    bool extractTextures(int textureQuality, unsigned samplingRate, int textureSize, bool shadows);

    // Bakes the full patch of one triangle and rewrites the triangle: corners
    // in the order O (right angle), U, V, each with its patch-local texture
    // coordinate. Null when the patch's pixels cannot be had.
    RefPointer<Image> createTrianglePatch(CompactTriangle& t);

    // Colour lookups; points in grid units, colours in 0..1.
    bool sampleColor(const Vec3f& p, const Vec3f& n, float rgba[4]) const;
    bool sampleGrid(const Vec3f& p, const Vec3f& n, float rgba[4], Vec3f& samplePoint) const;
    bool sampleTriangles(const Vec3f& p, float rgba[4]) const;
    bool isLit(const Vec3f& start, const Vec3f& light) const;

    // Where a triangle's patch lies: corners O, U, V (indices 0..2 into the
    // triangle's corners), its size and the texel steps in grid units.
    struct PatchLayout {
        int corner[3] = {0, 1, 2};
        int width = 0;
        int height = 0;
        Vec3f origin, stepU, stepV, normal;
        Vec2f local[3];
        bool pixelsAvailable = true;  // false: too large to ask for
    };
    PatchLayout layoutPatch(const CompactTriangle& t) const;
    // Rewrites t to the layout's corner order and patch-local coordinates.
    void applyLayout(CompactTriangle& t, const PatchLayout& layout);
    // The patch's pixels. With `compressUniform`, a patch whose covered
    // texels are uniform comes back as its one-texel form without baking the
    // rest (exactly what TextureCompressor::compress makes of the full patch).
    // Null when the patch is too large to ask for; std::bad_alloc when its
    // pixels cannot be had.
    RefPointer<Image> bakePatch(const PatchLayout& layout, bool compressUniform) const;

    // Bake threads: 0 (the default) uses every hardware thread, 1 bakes on
    // the calling thread. The result does not depend on it.
    void setThreadCount(int threads) { myThreadCount = threads; }

    int32_t myRefCount = 0;
    RefPointer<DualContourOctreeTool> myOctreeTool;
    RefPointer<DualContourNodeStore> myNodeStore;
    RefPointer<SceneTriangleOctree> myTriangleOctree;
    CompactMesh* myOutputMesh;  // not counted: the scene owns it
    std::vector<RefPointer<Image>> myPatchImages;
    RefPointer<Image> myAtlasImage;
    bool myShadows = false;
    RefPointer<ProgressCallback> myProgressCallback;
    int32_t myTextureQuality = 0;
    uint32_t mySamplingRate = 1;
    int myThreadCount = 0;

private:
    // Bake loop over the output triangles; false on cancel or failure
    // (failed tells which).
    bool bakeAllTriangles(const TextureCompressor& compressor, bool& failed);
    // The texel colour at P (one or nine lookups, shadows) as four bytes.
    void texelColor(const Vec3f& p, const PatchLayout& layout, uint8_t out[4]) const;
    // Ends a bake that produced no atlas: nothing is published and the mesh
    // is left without texture coordinates.
    bool failBake();
};
