// The simplification stage: a fresh copy of the intermediate mesh reduced by
// edge collapse within `precision` cell sizes.

#include <algorithm>

#include "core/Mesh.h"
#include "core/TraceStream.h"
#include "pipeline/MorvendixScene.h"
#include "pipeline/OutOfMemory.h"
#include "pipeline/StageResultTypes.h"
#include "scene/ProgressCallback.h"
#include "simplification/MeshSimplification.h"

bool MorvendixScene::simplify(float precision)
{
    return runStageUnlessOutOfMemory(
        "simplify", myOutOfMemory, [&] { return runSimplify(precision); },
        [&] {
            mySimplifiedMesh = nullptr;
            if (myProgressCallback) myProgressCallback->finish();
        });
}

bool MorvendixScene::runSimplify(float precision)
{
    if (mySimplifiedMesh && precision == myCachedSimplifyPrecision) {
        trace("------------------\nMorvendixScene::simplify() SKIPPED\n------------------\n");
        return true;
    }

    mySimplifiedMesh = nullptr;
    myOutputMesh = nullptr;
    myTextureExtractor = nullptr;
    myCachedSimplifyPrecision = -1.0f;
    myCancelled = false;
    myLastCollapses = 0;
    myLastCandidateListFills = 0;

    if (!myIntermediateMesh || mySamplePoints <= 0) {
        trace("MorvendixScene::simplify(", precision, "): no reconstructed mesh");
        return false;
    }

    if (myProgressCallback) {
        myProgressCallback->start("Simplify");
        myProgressCallback->progress(0.0f, "Simplifying Model...");
    }
    trace("MorvendixScene::simplify(", precision, ")");

    const double side = std::max({mySceneSize[0], mySceneSize[1], mySceneSize[2]});
    const float cellSize = float(side / mySamplePoints);

    // The loop reports the removed share of the triangles every 101 collapses;
    // the count of valid triangles is kept by the reducer as it goes.
    SimplificationStats stats;
    RefPointer<Mesh> simplified = simplifyMeshCopy(
        *myIntermediateMesh, precision, cellSize, [this](float fraction) { return checkProgress(fraction); },
        &stats);
    myLastCollapses = stats.collapses;
    myLastCandidateListFills = stats.listFills;
    if (!simplified) return false;  // cancelled: checkProgress has finished the callback

    mySimplifiedMesh = simplified;
    trace("\nMorvendixScene::reduceMesh() done");
    if (myProgressCallback) myProgressCallback->finish();
    myCachedSimplifyPrecision = precision;
    updateSceneInfo();
    return true;
}
