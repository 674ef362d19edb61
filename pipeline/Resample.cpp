// The reconstruction stage: a cube grid of `resolution` cells around the
// scene's box, two unextended cells of margin on every side, scanned by a
// new dual contouring tool into the intermediate mesh.

#include <algorithm>
#include <cmath>

#include "core/Mesh.h"
#include "core/TraceStream.h"
#include "pipeline/MorvendixScene.h"
#include "pipeline/StageResultTypes.h"
#include "reconstruction/DualContourOctreeTool.h"
#include "pipeline/MorvendixScene.h"
#include "pipeline/OutOfMemory.h"
#include "scene/ProgressCallback.h"

namespace {

// The largest box side when the box can carry a grid: finite corners and a
// positive, finite extent (an empty scene's triangle box is not finite).
bool gridBoxSide(const double origin[3], const double size[3], double* side)
{
    double largest = 0;
    for (int i = 0; i < 3; ++i) {
        if (!std::isfinite(origin[i]) || !std::isfinite(size[i]) || size[i] < 0) return false;
        largest = std::max(largest, size[i]);
    }
    *side = largest;
    return largest > 0;
}

}  // namespace

bool MorvendixScene::resample(int resolution, int quality, int precision)
{
    return runStageUnlessOutOfMemory(
        "resample", myOutOfMemory, [&] { return runResample(resolution, quality, precision); },
        [&] {
            myOctreeTool = nullptr;
            myIntermediateMesh = nullptr;
            if (myProgressCallback) myProgressCallback->finish();
        });
}

bool MorvendixScene::runResample(int resolution, int quality, int precision)
{
    trace("MorvendixScene::resample()");
    if (myIntermediateMesh && resolution == myCachedResolution && quality == myCachedQuality &&
        precision == myCachedPrecision) {
        trace("------------------\nMorvendixScene::resample() SKIPPED\n------------------\n");
        return true;
    }

    myOctreeTool = nullptr;
    myIntermediateMesh = nullptr;
    mySimplifiedMesh = nullptr;
    myOutputMesh = nullptr;
    myTextureExtractor = nullptr;
    myCachedSimplifyPrecision = -1.0f;

    // Refused before any grid is laid: the scene is left as a failed run leaves it.
    double side = 0;
    if (resolution < DualContourOctreeTool::kMinResolution || resolution > DualContourOctreeTool::kMaxResolution) {
        trace("MorvendixScene::resample(): resolution ", resolution, " outside 2..1024");
        updateSceneInfo();
        return false;
    }
    const bool boxUsable = gridBoxSide(myBoundingBoxOrigin, myBoundingBoxSize, &side);
    const double r = resolution;
    const double margin = 2.0 * side / r;
    const double extent = side + 2.0 * margin;
    const double cell = extent * (1.0 / r);
    bool gridUsable = boxUsable && std::isfinite(extent) && cell > 0;
    for (int i = 0; i < 3; ++i) gridUsable = gridUsable && std::isfinite(myBoundingBoxOrigin[i] - margin);
    if (!myTriangleOctree || !myOriginalMesh || !myEdgeFinder || !gridUsable) {
        trace("MorvendixScene::resample(): no finite model box of positive size to lay a grid around");
        updateSceneInfo();
        return false;
    }

    if (myProgressCallback) myProgressCallback->start("Scanning");

    mySamplePoints = resolution;
    for (int i = 0; i < 3; ++i) {
        mySceneOrigin[i] = myBoundingBoxOrigin[i] - margin;
        mySceneSize[i] = extent;
        myCellSize[i] = cell;
    }

    myOctreeTool = new DualContourOctreeTool(myOriginalMesh.get(), myEdgeFinder.get());
    myOctreeTool->setThreadCount(myReconstructionThreads);
    myOctreeTool->setup(mySamplePoints, Vec3d(mySceneOrigin[0], mySceneOrigin[1], mySceneOrigin[2]),
                        Vec3d(extent, extent, extent), quality, precision);
    const bool ok = myOctreeTool->createVoxelVolume(myTriangleOctree.get(), myProgressCallback.get());
    if (ok) {
        myIntermediateMesh = myOctreeTool->getMesh();
        myCachedResolution = mySamplePoints;
        myCachedQuality = quality;
        myCachedPrecision = precision;
    }

    if (myProgressCallback) myProgressCallback->finish();
    updateSceneInfo();
    return ok;
}
