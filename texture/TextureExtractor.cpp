/*
 * Runs the texture bake. bakeAllTriangles makes one patch per output triangle and rewrites each
 * triangle to its patch layout; extractTextures then hands the patches to a TextureCompactor and
 * tries atlas sizes until one holds them all. myPatchImages stays aligned with the mesh's
 * triangles, with a null entry for each triangle that cannot be baked. A failure and a cancel end
 * differently: failBake also clears the mesh's texture coordinates, while a cancel only drops the
 * published atlas.
 */
#include "texture/TextureExtractor.h"

#include <algorithm>
#include <new>
#include <thread>

#include "core/OrderedParallel.h"
#include "texture/TextureCompactor.h"
#include "texture/TextureCompressor.h"

TextureExtractor::TextureExtractor(DualContourOctreeTool* tool, CompactMesh* outputMesh, SceneTriangleOctree* octree)
    : myOctreeTool(tool), myTriangleOctree(octree), myOutputMesh(outputMesh)
{
    trace("TextureExtractor::TextureExtractor()");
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
    trace("TextureExtractor::extractTextures(", unsigned(textureQuality), ", ", samplingRate, ", ",
          unsigned(textureSize), ", ", int(shadows ? 1 : 0), ")");

    myShadows = shadows;
    myTextureQuality = textureQuality;
    mySamplingRate = samplingRate;
    for (RefPointer<Image>& patch : myPatchImages) patch = nullptr;
    myPatchImages.clear();

    // Unlike failBake, a cancel leaves the mesh's texture coordinates as the bake last wrote them.
    auto cancelBake = [&] {
        myAtlasImage = nullptr;
        gAtlasImage = nullptr;
        return false;
    };

    if (!myOutputMesh || !myOctreeTool) {
        // Nothing to bake into, or no grid to bake on.
        trace("TextureExtractor::extractTextures(): no mesh or no reconstruction");
        myAtlasImage = nullptr;
        gAtlasImage = nullptr;
        if (myOutputMesh) myOutputMesh->clearTexCoords();
        return false;
    }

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
        // Index i of myPatchImages is triangle i, because bakeAllTriangles records an empty entry
        // for every triangle it skips.
        compactor.addPatch(myPatchImages[i], &myOutputMesh->myTriangles[i]);
        // Adding patches reports the first third of the progress; compact reports the rest.
        if (i % 3 == 0 && myProgressCallback &&
            !myProgressCallback->progress(float(i) / (3.0f * float(count))))
            return cancelBake();
    }

    static constexpr int kAutomaticSizes[] = {16, 32, 64, 128, 256, 512, 1024, 2048};
    std::vector<int> sizes;
    if (textureSize != 0) sizes.push_back(textureSize);
    else sizes.assign(std::begin(kAutomaticSizes), std::end(kAutomaticSizes));
    bool outOfMemory = false;
    // Automatic sizes are tried smallest first, and the loop stops at the first atlas that holds
    // every patch; a failed attempt publishes null.
    for (int size : sizes) {
        TextureCompactorError error = TextureCompactorError::None;
        RefPointer<Image> atlas = compactor.combine(size, error);
        myAtlasImage = atlas;
        gAtlasImage = atlas;
        if (error == TextureCompactorError::Cancelled) return cancelBake();
        outOfMemory = outOfMemory || error == TextureCompactorError::NoMemory;
        if (atlas) break;
    }
    // Without an atlas the coordinates of the last attempt point nowhere.
    if (!myAtlasImage) {
        failBake();
        // If any attempt ran out of memory, the missing atlas becomes std::bad_alloc instead of a
        // plain false.
        if (outOfMemory) throw std::bad_alloc();
        return false;
    }
    return true;
}

bool TextureExtractor::bakeAllTriangles(const TextureCompressor& compressor, bool& failed)
{
    (void)compressor;  // bakePatch makes exactly compress's one-texel patches
    std::vector<CompactTriangle>& triangles = myOutputMesh->myTriangles;
    const size_t n = triangles.size();
    const size_t numVertices = myOutputMesh->myVertices.size();
    myPatchImages.reserve(n);

    struct Baked {
        PatchLayout layout;
        RefPointer<Image> patch;
        bool noPatch = false;
    };
    auto bake = [&](size_t i, Baked& out) {
        const CompactTriangle& t = triangles[i];
        out.patch = nullptr;
        // A negative corner index marks a triangle that gets no patch.
        out.noPatch = t.vertices[0] < 0;
        // A corner past the vertex array cannot be baked either.
        for (int32_t v : t.vertices)
            if (v >= 0 && size_t(v) >= numVertices) out.noPatch = true;
        if (t.vertices[1] < 0 || t.vertices[2] < 0) out.noPatch = true;
        if (out.noPatch) return;
        out.layout = layoutPatch(t);
        out.patch = bakePatch(out.layout, true);
    };
    // The rewrite of triangle i, its entry and its progress report, strictly
    // in triangle order on this thread.
    auto take = [&](size_t i, Baked& in) {
        // An empty entry keeps myPatchImages indexed by triangle.
        if (in.noPatch) {
            myPatchImages.emplace_back();
            return true;
        }
        // A missing patch is a failure, not a cancel, and failed tells the caller which of the two
        // happened.
        if (!in.patch) {
            failed = true;
            return false;
        }
        // The triangle is rewritten only here, on the calling thread and in triangle order, never
        // in the workers that read the mesh.
        applyLayout(triangles[i], in.layout);
        myPatchImages.push_back(std::move(in.patch));
        if (myPatchImages.size() % 3 == 0 && myProgressCallback &&
            !myProgressCallback->progress(float(i) / float(n)))
            return false;
        return true;
    };

    // hardware_concurrency may report 0, so at least one thread is used.
    int threads = myThreadCount > 0 ? myThreadCount : int(std::max(1u, std::thread::hardware_concurrency()));
    if (myShadows) threads = 1;
    if (threads <= 1) {
        Baked one;
        for (size_t i = 0; i < n; ++i) {
            bake(i, one);
            if (!take(i, one)) return false;
        }
        return true;
    }
    // Work items are runs of triangles, small enough that a cancel is seen
    // soon, large enough that handing them over costs little.
    constexpr size_t kRun = 128;
    std::vector<std::vector<Baked>> slots(size_t(threads) * 8, std::vector<Baked>(kRun));
    // Runs are n / 128 rounded up: 300 triangles give 3 runs, the last covering triangles 256 to
    // 299.
    const int64_t runs = int64_t((n + kRun - 1) / kRun);
    return runOrdered(
        threads, runs, slots,
        [&](int64_t run, int, std::vector<Baked>& slot) {
            const size_t begin = size_t(run) * kRun, end = std::min(n, begin + kRun);
            // Each triangle's result goes into slot at its offset within the run, where the second
            // callback reads it back in order.
            for (size_t i = begin; i < end; ++i) bake(i, slot[i - begin]);
        },
        [&](int64_t run, std::vector<Baked>& slot) {
            const size_t begin = size_t(run) * kRun, end = std::min(n, begin + kRun);
            // Stops at the first triangle whose take fails, so later triangles are neither
            // rewritten nor listed.
            for (size_t i = begin; i < end; ++i)
                if (!take(i, slot[i - begin])) return false;
            return true;
        });
}
