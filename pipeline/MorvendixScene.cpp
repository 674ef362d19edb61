// Life cycle and accessors of the loaded scene.

#include "pipeline/MorvendixScene.h"

#include <Inventor/nodes/SoDrawStyle.h>
#include <Inventor/nodes/SoGroup.h>
#include <Inventor/nodes/SoMaterial.h>
#include <Inventor/nodes/SoMaterialBinding.h>
#include <Inventor/nodes/SoSeparator.h>

#include "core/CompactMesh.h"
#include "core/Mesh.h"
#include "core/MeshCreator.h"
#include "core/TraceStream.h"
#include "pipeline/StageResultTypes.h"
#include "scene/OctreeEdgeFinder.h"
#include "scene/OriginalMeshFeed.h"
#include "scene/ProgressCallback.h"
#include "scene/SceneInfoSink.h"
#include "scene/SceneTexture.h"
#include "scene/SceneTriangleOctree.h"

namespace {

// Drops the one reference held on a library node and nulls the pointer, so that releasing the same
// member twice does nothing.
template <class Node>
void unrefNode(Node*& node)
{
    if (node) node->unref();
    node = nullptr;
}

}  // namespace

MorvendixScene::MorvendixScene()
{
    trace("MorvendixScene::MorvendixScene()");
}

MorvendixScene::~MorvendixScene()
{
    trace("MorvendixScene::~MorvendixScene()");
    // releaseData keeps the progress callback, so the destructor drops it here along with the
    // meshes and textures.
    releaseData();
    myOutputMesh = nullptr;
    mySimplifiedMesh = nullptr;
    myIntermediateMesh = nullptr;
    myProgressCallback = nullptr;
    myTextures.clear();
}

void MorvendixScene::releaseData()
{
    trace("MorvendixScene::releaseData()");
    releaseLoadedData();
}

void MorvendixScene::releaseLoadedData()
{
    // The library nodes go before the counted stores.
    unrefNode(mySceneRoot);
    unrefNode(myDrawStyle);
    unrefNode(myMaterialBinding);
    unrefNode(myMaterial);
    unrefNode(myRenderRoot);

    myMeshFeed.reset();  // waits for its welder before the mesh goes
    myTriangleOctree = nullptr;
    myEdgeFinder = nullptr;
    myOriginalMesh = nullptr;
    myMeshCreator = nullptr;
    myOctreeTool = nullptr;
    myTextureExtractor = nullptr;
    myIntermediateMesh = nullptr;
    mySimplifiedMesh = nullptr;
    myOutputMesh = nullptr;
    myTextures.clear();
}

void MorvendixScene::init(int samplePoints)
{
    trace("MorvendixScene::init(", samplePoints, ")");
    mySamplePoints = samplePoints;
    // A value that no real resolution (2 to 1024) equals, so the next resample runs instead of
    // being skipped as cached.
    myCachedResolution = 1000000;
    // The sink is optional; without one registered, only the cache and sample count change.
    if (SceneInfoSink* sink = SceneInfoSink::instance()) sink->setText("Empty scene");
}

RefPointer<Mesh> MorvendixScene::getOriginalMesh() const { return myOriginalMesh; }
RefPointer<CompactMesh> MorvendixScene::getOutputMesh() const { return myOutputMesh; }
RefPointer<OctreeEdgeFinder> MorvendixScene::getEdgeFinder() const { return myEdgeFinder; }
RefPointer<DualContourOctreeTool> MorvendixScene::getOctreeTool() const { return myOctreeTool; }
RefPointer<TextureExtractor> MorvendixScene::getTextureExtractor() const { return myTextureExtractor; }
