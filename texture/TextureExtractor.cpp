#include "texture/TextureExtractor.h"

#include <algorithm>
#include <thread>

#include "texture/BlockParallel.h"
#include "texture/TextureCompactor.h"
#include "texture/TextureCompressor.h"

TextureExtractor::TextureExtractor(DualContourOctreeTool* tool, CompactMesh* outputMesh, SceneTriangleOctree* octree)
    : myOctreeTool(tool), myTriangleOctree(octree), myOutputMesh(outputMesh)
{
    (*TraceStream::instance() << tevString("TextureExtractor::TextureExtractor()")).endl();
    if (myOctreeTool) myNodeStore = myOctreeTool->getNodeStore();
}

void TextureExtractor::setProgressCallback(ProgressCallback* callback)
{
    myProgressCallback = callback;
}

bool TextureExtractor::failBake()
{
    myAtlasImage = nullptr;
    gAtlasImage = nullptr;
    if (myOutputMesh) myOutputMesh->clearTexCoords();
    return false;
}

bool TextureExtractor::extractTextures(int textureQuality, unsigned samplingRate, int textureSize, bool shadows)
{
    (*TraceStream::instance() << tevString("TextureExtractor::extractTextures(") << unsigned(textureQuality)
                              << tevString(", ") << samplingRate << tevString(", ") << unsigned(textureSize)
                              << tevString(", ") << int(shadows ? 1 : 0) << tevString(")"))
        .endl();

    myShadows = shadows;
    myTextureQuality = textureQuality;
    mySamplingRate = samplingRate;
    for (RefPointer<Image>& patch : myPatchImages) patch = nullptr;
    myPatchImages.clear();

    auto cancelBake = [&] {
        myAtlasImage = nullptr;
        gAtlasImage = nullptr;
        return false;
    };

    if (myProgressCallback) myProgressCallback->progress(0.0f, "Extracting Textures");
    RefPointer<TextureCompressor> compressor = new TextureCompressor;

    bool failed = false;
    if (!bakeAllTriangles(*compressor, failed)) return failed ? failBake() : cancelBake();

    TextureCompactor compactor(myOutputMesh);
    compactor.setProgressCallback(myProgressCallback.get());
    if (myProgressCallback) myProgressCallback->progress(0.0f, "Compacting Textures");
    const size_t count = myPatchImages.size();
    for (size_t i = 0; i < count; ++i) {
        if (!myPatchImages[i]) continue;
        compactor.addPatch(myPatchImages[i], &myOutputMesh->myTriangles[i]);
        if (i % 3 == 0 && myProgressCallback &&
            !myProgressCallback->progress(float(i) / (3.0f * float(count))))
            return cancelBake();
    }

    static constexpr int kAutomaticSizes[] = {16, 32, 64, 128, 256, 512, 1024, 2048};
    std::vector<int> sizes;
    if (textureSize != 0) sizes.push_back(textureSize);
    else sizes.assign(std::begin(kAutomaticSizes), std::end(kAutomaticSizes));
    for (int size : sizes) {
        TextureCompactorError error = TextureCompactorError::None;
        RefPointer<Image> atlas = compactor.combine(size, error);
        myAtlasImage = atlas;
        gAtlasImage = atlas;
        if (error == TextureCompactorError::Cancelled) return cancelBake();
        if (atlas) break;
    }
    // Without an atlas the coordinates of the last attempt point nowhere.
    if (!myAtlasImage) return failBake();
    return true;
}

bool TextureExtractor::bakeAllTriangles(const TextureCompressor& compressor, bool& failed)
{
    (void)compressor;  // bakePatch makes exactly compress's one-texel patches
    std::vector<CompactTriangle>& triangles = myOutputMesh->myTriangles;
    const size_t n = triangles.size();
    const size_t numVertices = myOutputMesh->myVertices.size();
    myPatchImages.reserve(n);

    struct Slot {
        PatchLayout layout;
        RefPointer<Image> patch;
        bool noPatch = false;
    };
    int threads = myThreadCount > 0 ? myThreadCount : int(std::max(1u, std::thread::hardware_concurrency()));
    if (myShadows) threads = 1;
    // Blocks of 1024 triangles: a cancel is seen within one block.
    std::vector<Slot> slots(threads > 1 ? 1024 : 1);

    auto produce = [&](size_t item, Slot& slot) {
        const CompactTriangle& t = triangles[size_t(item)];
        slot.patch = nullptr;
        slot.noPatch = t.vertices[0] < 0;
        // A corner past the vertex array cannot be baked either.
        for (int32_t v : t.vertices)
            if (v >= 0 && size_t(v) >= numVertices) slot.noPatch = true;
        if (t.vertices[1] < 0 || t.vertices[2] < 0) slot.noPatch = true;
        if (slot.noPatch) return;
        slot.layout = layoutPatch(t);
        slot.patch = bakePatch(slot.layout, true);
    };
    auto consume = [&](size_t item, Slot& slot) {
        if (slot.noPatch) {
            myPatchImages.emplace_back();
            return true;
        }
        if (!slot.patch) {
            failed = true;
            return false;
        }
        applyLayout(triangles[size_t(item)], slot.layout);
        myPatchImages.push_back(std::move(slot.patch));
        if (myPatchImages.size() % 3 == 0 && myProgressCallback &&
            !myProgressCallback->progress(float(item) / float(n)))
            return false;
        return true;
    };
    return runInBlocks(threads, n, slots, produce, consume);
}
