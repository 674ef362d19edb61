// The output mesh: built once from the simplified, else the intermediate
// mesh, with its winding repaired; and the per-run drop of results that the
// run's own switches did not ask for.

#include "core/AtlasImage.h"
#include "core/CompactMesh.h"
#include "core/CompactMeshCreator.h"
#include "core/CompactMeshWinding.h"
#include "core/Mesh.h"
#include "core/TraceStream.h"
#include "pipeline/MorvendixScene.h"
#include "pipeline/OutOfMemory.h"
#include "pipeline/StageResultTypes.h"

bool MorvendixScene::createCompactMesh()
{
    return runStageUnlessOutOfMemory(
        "createCompactMesh", myOutOfMemory, [&] { return runCreateCompactMesh(); },
        [&] {
            myOutputMesh = nullptr;
        });
}

bool MorvendixScene::runCreateCompactMesh()
{
    trace("MorvendixScene::", "createCompactMesh()");
    if (!myOutputMesh) {
        myOutputMesh = new CompactMesh;
        if (myIntermediateMesh) {
            CompactMeshCreator creator(myOutputMesh.get());
            creator.convertFromMesh(mySimplifiedMesh ? *mySimplifiedMesh : *myIntermediateMesh);
            checkTriangleIndices();
        }
    }
    updateSceneInfo();
    return true;
}

void MorvendixScene::checkTriangleIndices()
{
    if (!myOutputMesh) return;
    trace("MorvendixScene::checkTriangleIndices()");
    repairTriangleWinding(*myOutputMesh);
}

void MorvendixScene::dropUnrequestedResults(bool simplification, bool texturing)
{
    trace("MorvendixScene::dropUnrequestedResults(", int(simplification ? 1 : 0), ", ", int(texturing ? 1 : 0), ")");
    // The output mesh and the bake were made from the simplified mesh.
    if (!simplification && mySimplifiedMesh) {
        mySimplifiedMesh = nullptr;
        myOutputMesh = nullptr;
        myTextureExtractor = nullptr;
        myCachedSimplifyPrecision = -1.0f;
    }
    if (!texturing) {
        if (myTextureExtractor) {
            // Its atlas is the published one only until another bake.
            if (gAtlasImage && gAtlasImage == myTextureExtractor->myAtlasImage) gAtlasImage = nullptr;
            myTextureExtractor = nullptr;
        }
        if (myOutputMesh && !myOutputMesh->myTexCoords.empty()) {
            myOutputMesh->clearTexCoords();
            ++myOutputMesh->myChangeCount;
        }
    }
}
