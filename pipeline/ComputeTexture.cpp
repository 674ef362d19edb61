// The texture stage: a new baker over the reconstruction, the output mesh and
// the scene's triangles bakes and packs the atlas.

#include "core/AtlasImage.h"
#include "core/CompactMesh.h"
#include "core/TraceStream.h"
#include "pipeline/MorvendixScene.h"
#include "pipeline/OutOfMemory.h"
#include "pipeline/StageResultTypes.h"
#include "scene/ProgressCallback.h"
#include "texture/TextureExtractor.h"

bool MorvendixScene::computeTexture(int textureSize, int samplingRate, int textureQuality, bool shadows)
{
    return runStageUnlessOutOfMemory(
        "computeTexture", myOutOfMemory, [&] { return runComputeTexture(textureSize, samplingRate, textureQuality, shadows); },
        [&] {
            // The half-made atlas and patches go, and no atlas is published
            // (as after a cancelled bake); the output mesh stays, untextured
            // and wound as before the bake.
            gAtlasImage = nullptr;
            myTextureExtractor = nullptr;
            if (myOutputMesh) {
                myOutputMesh->clearTexCoords();
                checkTriangleIndices();
            }
            if (myProgressCallback) myProgressCallback->finish();
        });
}

bool MorvendixScene::runComputeTexture(int textureSize, int samplingRate, int textureQuality, bool shadows)
{
    trace("MorvendixScene::computeTexture()");
    if (myTextureExtractor && textureSize == myCachedTextureSize && samplingRate == myCachedSamplingRate &&
        textureQuality == myCachedTextureQuality && shadows == myCachedShadows) {
        trace("------------------\nMorvendixScene::computeTexture() SKIPPED\n------------------\n");
        return true;
    }
    // Never equal to a real argument, so a run that does not finish is never skipped later.
    myCachedSamplingRate = 100000;

    // The bake reads the reconstruction's samples: without a successful
    // resample there is nothing to bake from.
    if (!myOctreeTool || !myIntermediateMesh || !myTriangleOctree) {
        trace("MorvendixScene::computeTexture(): no reconstruction");
        updateSceneInfo();
        return false;
    }

    if (myProgressCallback) {
        myProgressCallback->start("Compute Textures");
        myProgressCallback->progress(0.0f);
    }
    if (!createCompactMesh()) {
        if (myProgressCallback) myProgressCallback->finish();
        return false;
    }

    myTextureExtractor = new TextureExtractor(myOctreeTool.get(), myOutputMesh.get(), myTriangleOctree.get());
    myTextureExtractor->setThreadCount(myTextureThreads);
    myTextureExtractor->setProgressCallback(myProgressCallback.get());
    const bool ok = myTextureExtractor->extractTextures(textureQuality, unsigned(samplingRate), textureSize, shadows);
    if (ok)
        trace("MorvendixScene::extractTextures(): Num textures extracted: ", myTextureExtractor->myPatchImages.size());
    else
        trace("MorvendixScene::extractTextures() FAILED");

    // The bake rewrites the corners of the output triangles.
    checkTriangleIndices();
    if (myProgressCallback) myProgressCallback->finish();
    if (ok) {
        myCachedTextureSize = textureSize;
        myCachedSamplingRate = samplingRate;
        myCachedTextureQuality = textureQuality;
        myCachedShadows = shadows;
    }
    updateSceneInfo();
    return ok;
}
