// Reading a scene file: the graph, its edits, the render root, the boxes and
// the two triangle traversals.

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_set>
#include <utility>
#include <vector>

#include <Inventor/SbViewportRegion.h>
#include <Inventor/SoDB.h>
#include <Inventor/SoPath.h>
#include <Inventor/SoInput.h>
#include <Inventor/actions/SoCallbackAction.h>
#include <Inventor/actions/SoGetBoundingBoxAction.h>
#include <Inventor/actions/SoSearchAction.h>
#include <Inventor/lists/SoPathList.h>
#include <Inventor/draggers/SoDragger.h>
#include <Inventor/manips/SoClipPlaneManip.h>
#include <Inventor/manips/SoDirectionalLightManip.h>
#include <Inventor/manips/SoPointLightManip.h>
#include <Inventor/manips/SoSpotLightManip.h>
#include <Inventor/manips/SoTransformManip.h>
#include <Inventor/nodekits/SoCameraKit.h>
#include <Inventor/nodekits/SoLightKit.h>
#include <Inventor/nodes/SoCamera.h>
#include <Inventor/nodes/SoDrawStyle.h>
#include <Inventor/nodes/SoGroup.h>
#include <Inventor/nodes/SoLight.h>
#include <Inventor/nodes/SoMaterial.h>
#include <Inventor/nodes/SoMaterialBinding.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoShape.h>
#include <Inventor/nodes/SoTexture2.h>

#include "core/Mesh.h"
#include "core/MeshCreator.h"
#include "core/TraceStream.h"
#include "pipeline/LibraryReadErrors.h"
#include "pipeline/MorvendixScene.h"
#include "pipeline/OutOfMemory.h"
#include "intake/ChildSceneRead.h"
#include "intake/ClassFieldTables.h"
#include "intake/ColourListPadding.h"
#include "intake/EmptyFaceRemoval.h"
#include "intake/GraphNodes.h"
#include "intake/ImageReadGuard.h"
#include "intake/IncludeCountingInput.h"
#include "intake/InventorLibrary.h"
#include "intake/NurbsTessellation.h"
#include "intake/SceneFileScreen.h"
#include "intake/ShapeCoordinateCheck.h"
#include "scene/FilledFaceStyle.h"
#include "scene/OctreeEdgeFinder.h"
#include "scene/OriginalMeshFeed.h"
#include "scene/SceneTexture.h"
#include "scene/SceneTriangleOctree.h"
#include "scene/SceneTriangleTransform.h"
#include "scene/TextTriangleCorrection.h"

namespace {

// The nodes a search found, each removed once from every group that holds
// it: removing one through a path would cut the other paths through the
// same group short (the library keeps paths in step with the graph), and a
// later removal through such a path would take the shared group itself out
// of its parent. Removing from the group removes the node from every use of
// the group, and every use of the group stays. A node that sits in no group
// on its path (the root itself, or a node kit's part: a kit's hidden parts
// are never edited here) goes to `kept`. `removed` is called once per child
// removed. Paths that end at a node of another type (the public end of a
// path into a kit's hidden parts) are passed over.
template <class Removed, class Kept>
void removeFoundNodes(const SoPathList& paths, SoType type, Removed removed, Kept kept)
{
    std::vector<std::pair<SoGroup*, SoNode*>> holders;
    std::vector<SoNode*> others;
    for (int i = 0; i < paths.getLength(); ++i) {
        SoPath* path = paths[i];
        SoNode* node = path->getTail();
        if (!node || !node->isOfType(type)) continue;
        SoNode* parent = path->getLength() >= 2 ? path->getNodeFromTail(1) : nullptr;
        if (parent && parent->isOfType(SoGroup::getClassTypeId())) {
            const std::pair<SoGroup*, SoNode*> holder{static_cast<SoGroup*>(parent), node};
            if (std::find(holders.begin(), holders.end(), holder) == holders.end()) holders.push_back(holder);
        } else if (std::find(others.begin(), others.end(), node) == others.end()) {
            others.push_back(node);
        }
    }
    // Held while the groups let go of them.
    for (const auto& [group, node] : holders) node->ref();
    for (const auto& [group, node] : holders)
        for (int index = group->findChild(node); index >= 0; index = group->findChild(node)) {
            group->removeChild(index);
            removed(node);
        }
    for (SoNode* node : others) kept(node);
    for (const auto& [group, node] : holders) node->unref();
}

// Every node of the type (or derived) below root, also under switches.
void searchAll(SoNode* root, SoType type, SoSearchAction& search)
{
    search.setType(type, TRUE);
    search.setInterest(SoSearchAction::ALL);
    search.setSearchingAll(TRUE);
    search.apply(root);
}

// Node kits hold their cameras and lights as parts, which the searches
// above do not edit: a camera kit's camera would replace the viewer's own
// camera, a light kit's light its lighting. Empties that part of every kit of
// the type below root (the graph is free of cycles by now); returns how many.
int clearKitParts(SoNode* root, SoType kitType, const char* part)
{
    std::vector<SoNode*> pending{root};
    std::unordered_set<SoNode*> seen{root};
    std::vector<SoBaseKit*> kits;
    while (!pending.empty()) {
        SoNode* node = pending.back();
        pending.pop_back();
        if (node->isOfType(kitType)) kits.push_back(static_cast<SoBaseKit*>(node));
        if (const SoChildList* children = node->getChildren())
            for (int i = 0; i < children->getLength(); ++i)
                if (seen.insert((*children)[i]).second) pending.push_back((*children)[i]);
    }
    int cleared = 0;
    for (SoBaseKit* kit : kits)
        if (kit->getPart(part, FALSE) && kit->setPart(part, nullptr)) ++cleared;
    return cleared;
}

// Replaces every manipulator of the type below root with the plain node it
// edits; returns how many.
template <class Manipulator>
int replaceManipulators(SoNode* root, const GraphNodeTypes& types)
{
    if (!types.has(Manipulator::getClassTypeId())) return 0;
    SoSearchAction search;
    searchAll(root, Manipulator::getClassTypeId(), search);
    const SoPathList& paths = search.getPaths();
    int replaced = 0;
    for (int i = 0; i < paths.getLength(); ++i) {
        // A manipulator in a shared group was replaced through the group's
        // first path; the others then end at its replacement.
        SoNode* tail = paths[i]->getTail();
        if (!tail || !tail->isOfType(Manipulator::getClassTypeId())) continue;
        replaced += static_cast<Manipulator*>(tail)->replaceManip(paths[i], nullptr) ? 1 : 0;
    }
    return replaced;
}

// Manipulators and draggers are handles for editing a scene on screen, not
// part of the model: a manipulator becomes the plain node it edits, with its
// values, and a dragger goes. Their geometry would otherwise be rebuilt as
// the model's. Returns how many were replaced or removed.
int replaceManipulatorsAndDraggers(SoNode* root, const GraphNodeTypes& types)
{
    int changed = replaceManipulators<SoTransformManip>(root, types) +
                  replaceManipulators<SoClipPlaneManip>(root, types) +
                  replaceManipulators<SoPointLightManip>(root, types) +
                  replaceManipulators<SoSpotLightManip>(root, types) +
                  replaceManipulators<SoDirectionalLightManip>(root, types);
    if (!types.has(SoDragger::getClassTypeId())) return changed;
    SoSearchAction search;
    searchAll(root, SoDragger::getClassTypeId(), search);
    removeFoundNodes(
        search.getPaths(), SoDragger::getClassTypeId(), [&](SoNode*) { ++changed; }, [](SoNode*) {});
    return changed;
}

// Why a file the screen let through cannot be opened (the library's own
// message names no reason).
std::string openFailure(const std::string& fileName)
{
    std::FILE* file = std::fopen(fileName.c_str(), "rb");
    if (!file) return std::string("cannot be opened (") + std::strerror(errno) + ")";
    std::fclose(file);
    return "cannot be opened";
}

bool usableBox(const double origin[3], const double size[3])
{
    for (int i = 0; i < 3; ++i) {
        if (!std::isfinite(origin[i]) || !std::isfinite(size[i])) return false;
        // An empty library box reports its minimum as +FLT_MAX.
        if (std::fabs(origin[i]) >= double(FLT_MAX) || size[i] < 0) return false;
    }
    return true;
}

}  // namespace

void MorvendixScene::octreeTriangleCB(void* userData, SoCallbackAction* action, const SoPrimitiveVertex* vertex1,
                                      const SoPrimitiveVertex* vertex2, const SoPrimitiveVertex* vertex3)
{
    if (userData) static_cast<MorvendixScene*>(userData)->addOctreeTriangle(action, vertex1, vertex2, vertex3);
}

void MorvendixScene::boundingBoxTriangleCB(void* userData, SoCallbackAction* action,
                                           const SoPrimitiveVertex* vertex1, const SoPrimitiveVertex* vertex2,
                                           const SoPrimitiveVertex* vertex3)
{
    if (userData) static_cast<MorvendixScene*>(userData)->addBoundingBoxTriangle(action, vertex1, vertex2, vertex3);
}

bool MorvendixScene::readInventorScene(const std::string& fileName)
{
    // Memory running out anywhere in the load (the library's read, a
    // traversal, a store's background thread) ends it like a failed stage:
    // nothing of the half-built model stays.
    myLoadFailure.clear();
    const bool read = runStageUnlessOutOfMemory(
        "readInventorScene", myOutOfMemory, [&] { return runReadInventorScene(fileName); },
        [&] { releaseLoadedData(); });
    if (!read) myLoadWarnings.clear();
    if (myOutOfMemory) {
        try {
            myLoadFailure = fileName + ": out of memory";
        } catch (const std::bad_alloc&) {
            myLoadFailure.clear();
        }
    }
    return read;
}

void MorvendixScene::noteLoadFailure(const std::string& text)
{
    if (!myLoadFailure.empty()) myLoadFailure += '\n';
    myLoadFailure += text;
    std::fprintf(stderr, "%s\n", text.c_str());
}

bool MorvendixScene::runReadInventorScene(const std::string& fileName)
{
    trace("MorvendixScene::readInventorScene(", fileName, ")");
    if (fileName == myFileName && mySceneRoot) {
        trace("MorvendixScene::readInventorScene(", fileName, ") SKIPPED\n");
        return true;
    }
    if (mySceneRoot) {
        // Reading over a loaded model would keep its graph and stores.
        trace("MorvendixScene::readInventorScene(", fileName, "): a model is loaded already (release it first)");
        return false;
    }

    myNumTextures = 0;
    myNumTriangles = 0;
    myFileName = fileName;
    myLoadWarnings.clear();
    for (int i = 0; i < 3; ++i) {
        myTriangleMin[i] = DBL_MAX;
        myTriangleMax[i] = -DBL_MAX;
    }

    if (!readSceneGraph(fileName)) {
        if (myLoadFailure.empty()) noteLoadFailure(fileName + ": the library could not read it");
        trace("MorvendixScene::readInventorScene: Unable to load file");
        std::fprintf(stderr, "Unable to load file. Exit.\n");
        std::fflush(stderr);
        return false;
    }

    padColourLists(mySceneRoot);  // the drawn graph then reads the colours the feed clamps to
    // Handles go before the traversal, whose triangle box would span them.
    // The edits only take nodes away or put plain nodes in the place of
    // manipulators, so the types met here cover every search below: a
    // search for a type the graph does not hold is left out.
    const GraphNodeTypes types(mySceneRoot);
    myNodeTypes = &types;
    if (const int handles = replaceManipulatorsAndDraggers(mySceneRoot, types))
        trace("MorvendixScene::readInventorScene: manipulators and draggers replaced or removed= ", handles);

    deleteLightNodes();
    deleteCameraNodes();
    listTextureNodes();
    myNodeTypes = nullptr;
    buildRenderRoot();
    measureModelBox();
    updateSceneInfo();

    // A trial load in a child ends here, after the triangle traversal the
    // stores' traversal repeats on the same graph: what can crash or hang in
    // the library (the read, the graph edits, the box, a triangle traversal)
    // has run.
    if (inChildLoad()) {
        if (myComputeBoundingBoxOnLoad) computeBoundingBoxFromInventorScene();
        return true;
    }
    // The stores' traversal counts and measures the triangles itself (see
    // parseInventorScene): the library walks the shapes once.
    if (!parseInventorScene()) return false;

    if (myUseTriangleBox) {
        for (int i = 0; i < 3; ++i) {
            myBoundingBoxOrigin[i] = mySceneOrigin[i] = myTriangleMin[i];
            myBoundingBoxSize[i] = mySceneSize[i] = myTriangleMax[i] - myTriangleMin[i];
        }
    }
    return true;
}

namespace {

// The load of the file in a scene of its own: in a child it shows whether
// reading or a traversal crashes, hangs or runs out of memory.
bool loadInChild(const std::string& fileName, const MorvendixScene& settings)
{
    RefPointer<MorvendixScene> probe = new MorvendixScene;
    probe->myLoadInBackground = settings.myLoadInBackground;
    probe->myComputeBoundingBoxOnLoad = settings.myComputeBoundingBoxOnLoad;
    probe->myUseTriangleBox = settings.myUseTriangleBox;
    if (probe->readInventorScene(fileName)) return true;
    if (probe->myOutOfMemory) throw std::bad_alloc();
    return false;
}

}  // namespace

bool MorvendixScene::readSceneGraph(const std::string& fileName)
{
    std::printf("Reading model %s\n", fileName.c_str());
    std::fflush(stdout);
    initInventorLibrary();
    // Files that would crash or hang the library's reader are refused first;
    // a file the screen cannot vouch for is loaded in a child first, whose
    // crash, stall or runaway memory refuses it.
    const SceneFileVerdict verdict = judgeSceneFile(fileName);
    std::string refusal = verdict.refusal;
    if (refusal.empty() && !verdict.childReason.empty() && !inChildLoad()) {
        trace("MorvendixScene::readInventorScene: loading in a child first: ", verdict.childReason);
        const std::string fault = childLoadFault(fileName, [&] { return loadInChild(fileName, *this); });
        if (!fault.empty()) refusal = fileName + ": " + fault;
    }
    if (!refusal.empty()) {
        trace("MorvendixScene::readInventorScene: ", refusal);
        noteLoadFailure(refusal);
        return false;
    }
    takeImageReadRefusal();  // one left from elsewhere is not this file's
    std::string readFailure, includeRefusal;
    {
        IncludeCountingInput input;
        const LibraryReadErrors readErrors;
        // Reading from an input that failed to open would read standard input.
        if (fileName.empty()) {
            noteLoadFailure("no file name given");
            return false;
        }
        if (!input.openFile(fileName.c_str(), FALSE)) {
            noteLoadFailure(fileName + ": " + openFailure(fileName));
            return false;
        }
        {
            const ImageDecodeSession images;  // one decoder process for the file's images
            mySceneRoot = SoDB::readAll(&input);
        }
        if (!mySceneRoot) {
            readErrors.printDebugErrorsAsLibraryWould();
            std::string errors = readErrors.summary();
            if (errors.empty()) {
                // The library gave up without a word (a node kit or a binary
                // record cut short): say where its reading stopped.
                // A binary file's position is lost once it has ended.
                SbString where;
                if (!(input.eof() && input.isBinary())) input.getLocationString(where);
                errors = summarizeLibraryReadError(
                    std::string(input.eof() ? "the library could not read it: the file ends inside a node"
                                            : "the library could not read it") +
                    "\n" + where.getString());
            }
            readFailure = fileName + ": " + errors;
        } else {
            readErrors.printAsLibraryWould();
            myLoadWarnings = readErrors.leftOut();
        }
        includeRefusal = input.refusal();
    }
    noteChildReadDone();
    // Fields declared on built-in nodes would leave the class's field table
    // wrong for all its other instances.
    for (const std::string& grown : restoreClassFieldTables())
        trace("MorvendixScene::readInventorScene: fields declared on a built-in ", grown, " ignored");
    if (mySceneRoot) mySceneRoot->ref();
    std::string fault = takeImageReadRefusal();  // this read's, whichever refusal is reported
    // An include loop or too many included files, met in a file the screen
    // could not read (binary, say), refuses the scene, read or not.
    if (!includeRefusal.empty()) {
        trace("MorvendixScene::readInventorScene: ", includeRefusal);
        noteLoadFailure(includeRefusal);
        if (mySceneRoot) mySceneRoot->unref();
        mySceneRoot = nullptr;
        return false;
    }
    // An image file the guard kept from the decoder (cut short, oversized)
    // refuses the scene, read or not.
    if (!fault.empty()) {
        trace("MorvendixScene::readInventorScene: ", fault);
        noteLoadFailure(fileName + ": " + fault);
        if (mySceneRoot) mySceneRoot->unref();
        mySceneRoot = nullptr;
        return false;
    }
    if (!mySceneRoot) {
        noteLoadFailure(readFailure);
        return false;
    }
    // Faces too short for a triangle would end the traversals of their shape
    // there; the checks below then see the lists that are traversed.
    if (const EmptyFaceRemoval removed = removeEmptyFaces(mySceneRoot); removed.faces > 0)
        trace("MorvendixScene::readInventorScene: empty faces removed= ", removed.faces, " from shapes= ",
              removed.shapes, " bindings shifted= ", removed.shiftedBindings);
    // A shape that makes the library read past its coordinates (or divide by
    // a zero weight) would feed garbage to every traversal; a NURBS surface
    // the library cannot tessellate here would be missing.
    myTriangleBound = 0;
    fault = findShapeCoordinateFault(mySceneRoot, &myTriangleBound);
    if (fault.empty()) fault = findUntessellatableNurbsSurface(mySceneRoot);
    if (fault.empty()) return true;
    trace("MorvendixScene::readInventorScene: ", fault);
    noteLoadFailure(fileName + ": " + fault);
    mySceneRoot->unref();
    mySceneRoot = nullptr;
    return false;
}

void MorvendixScene::buildRenderRoot()
{
    myRenderRoot = new SoGroup;
    myRenderRoot->ref();
    myDrawStyle = new SoDrawStyle;
    myDrawStyle->ref();
    myDrawStyle->style = SoDrawStyle::FILLED;
    myMaterialBinding = new SoMaterialBinding;
    myMaterialBinding->ref();
    myMaterialBinding->value = SoMaterialBinding::OVERALL;
    myMaterial = new SoMaterial;
    myMaterial->ref();
    myMaterial->ambientColor.setValue(0.7f, 0.7f, 0.7f);
    myMaterial->diffuseColor.setValue(0.6f, 0.6f, 0.6f);
    myMaterial->specularColor.setValue(0.8f, 0.8f, 0.8f);
    myMaterial->shininess.setValue(0.25f);
    myMaterial->setOverride(FALSE);
    myRenderRoot->addChild(myDrawStyle);
    myRenderRoot->addChild(myMaterialBinding);
    myRenderRoot->addChild(myMaterial);
    myRenderRoot->addChild(mySceneRoot);
}

void MorvendixScene::measureModelBox()
{
    SoGetBoundingBoxAction boxAction{SbViewportRegion()};
    boxAction.apply(mySceneRoot);
    SbBox3f box = boxAction.getBoundingBox();
    const SbVec3f& boxMin = box.getMin();
    const SbVec3f& boxMax = box.getMax();
    for (int i = 0; i < 3; ++i) myLibraryBoxMax[i] = boxMax[i];
    float sizeX = 0, sizeY = 0, sizeZ = 0;
    box.getSize(sizeX, sizeY, sizeZ);
    const double sizes[3] = {sizeX, sizeY, sizeZ};
    double cubeEdge = sizes[0];
    if (sizes[1] > cubeEdge) cubeEdge = sizes[1];
    if (sizes[2] > cubeEdge) cubeEdge = sizes[2];
    for (int i = 0; i < 3; ++i) {
        myModelOrigin[i] = boxMin[i];
        myModelSize[i] = sizes[i];
        myBoundingBoxOrigin[i] = mySceneOrigin[i] = boxMin[i];
        myBoundingBoxSize[i] = mySceneSize[i] = cubeEdge;
    }
}

bool MorvendixScene::computeBoundingBoxFromInventorScene()
{
    trace("MorvendixScene::computeBoundingBoxFromInventorScene()");
    myNumTriangles = 0;
    if (!mySceneRoot) {
        trace("computeBoundingBoxFromInventorScene: no model");
        return false;
    }
    SoCallbackAction action;
    action.addTriangleCallback(SoShape::getClassTypeId(), &MorvendixScene::boundingBoxTriangleCB, this);
    TextTriangleCorrection textCorrection(action);
    action.apply(mySceneRoot);
    trace("MorvendixScene::computeBoundingBoxFromInventorScene() num triangles= ", myNumTriangles);
    updateSceneInfo();
    return true;
}

void MorvendixScene::addBoundingBoxTriangle(SoCallbackAction* action, const SoPrimitiveVertex* vertex1,
                                            const SoPrimitiveVertex* vertex2, const SoPrimitiveVertex* vertex3)
{
    if (!drawsFilledFaces(action)) return;  // as the feed: no surface to count or measure
    ++myNumTriangles;
    SbVec3f points[3];
    if (!transformTrianglePoints(action->getModelMatrix(), vertex1, vertex2, vertex3, points)) {
        trace("addBoundingBoxTriangle: non-finite triangle skipped");
        return;
    }
    growTriangleBox(points, myTriangleMin, myTriangleMax);
}

void MorvendixScene::computeOctreeRootCell(const double triangleMin[3], const double triangleMax[3],
                                          double origin[3], double* size) const
{
    double lo[3], hi[3];
    bool any = false;
    auto enclose = [&](const double boxLo[3], const double boxHi[3]) {
        for (int i = 0; i < 3; ++i) {
            lo[i] = any ? std::fmin(lo[i], boxLo[i]) : boxLo[i];
            hi[i] = any ? std::fmax(hi[i], boxHi[i]) : boxHi[i];
        }
        any = true;
    };
    if (usableBox(mySceneOrigin, mySceneSize)) {
        const double cubeHi[3] = {mySceneOrigin[0] + mySceneSize[0], mySceneOrigin[1] + mySceneSize[1],
                                  mySceneOrigin[2] + mySceneSize[2]};
        enclose(mySceneOrigin, cubeHi);
    }
    if (triangleMin[0] <= triangleMax[0] && triangleMin[1] <= triangleMax[1] && triangleMin[2] <= triangleMax[2])
        enclose(triangleMin, triangleMax);
    if (!any) {
        for (int i = 0; i < 3; ++i) origin[i] = mySceneOrigin[i];
        *size = mySceneSize[0];
        return;
    }
    double edge = 0, magnitude = 0;
    for (int i = 0; i < 3; ++i) {
        edge = std::fmax(edge, hi[i] - lo[i]);
        magnitude = std::fmax(magnitude, std::fmax(std::fabs(lo[i]), std::fabs(hi[i])));
    }
    // The pad keeps vertices on the cube's faces inside it after rounding.
    const double pad = 1e-6 * (edge > 0 ? edge : std::fmax(magnitude, 1.0));
    for (int i = 0; i < 3; ++i) origin[i] = lo[i] - pad;
    *size = edge + 2 * pad;
}

bool MorvendixScene::parseInventorScene()
{
    trace("MorvendixScene::parseInventorScene()");
    if (!mySceneRoot) {
        trace("parseInventorScene: no model");
        return false;
    }
    if (myTriangleOctree && myOriginalMesh && myEdgeFinder) {
        trace("------------------\nMorvendixScene::parseInventorScene() SKIPPED\n------------------\n");
        return true;
    }

    // The library's cube alone can miss triangles (its float box, vertices
    // on its faces), so the root cell also encloses the triangle box. That
    // box is known only once the traversal is over, while the stores fill
    // during it: they start in the cell of the box known so far (the cube,
    // with a counting pass's box if one ran), which is the final cell
    // whenever the cube holds every triangle, and are filled again from
    // their records in the final cell otherwise.
    //
    // Where the library's box pokes out of its cube (the cube's edge was
    // rounded down in single precision) or is unusable, the triangles may
    // or may not: whether the stores would have to be filled again is a
    // toss-up there, so the counting pass measures them first.
    const bool counted = myTriangleMin[0] <= myTriangleMax[0];
    if (myComputeBoundingBoxOnLoad && !counted && !libraryBoxInsideItsCube()) computeBoundingBoxFromInventorScene();
    double rootOrigin[3], rootSize = 0;
    computeOctreeRootCell(myTriangleMin, myTriangleMax, rootOrigin, &rootSize);
    // Room for the triangles counted, or else for the graph check's bound on
    // them (a load admitted holds that many).
    const uint64_t expected = counted || myNumTriangles > 0 ? uint64_t(myNumTriangles) : myTriangleBound;
    beginTriangleStores(rootOrigin, rootSize, int(std::min<uint64_t>(expected, INT32_MAX)));

    myNumTriangles = 0;
    myLastMaterialNumber = 0;
    SoCallbackAction action;
    myShape = ShapeState{};
    action.addPreCallback(SoShape::getClassTypeId(), &MorvendixScene::shapeStartCB, this);
    action.addTriangleCallback(SoShape::getClassTypeId(), &MorvendixScene::octreeTriangleCB, this);
    TextTriangleCorrection textCorrection(action);  // text as drawn, in both passes alike
    myShapeStartsMarked = true;
    action.apply(mySceneRoot);
    myShapeStartsMarked = false;
    myShape = ShapeState{};
    endTriangleStores();

    if (myComputeBoundingBoxOnLoad) {
        double finalOrigin[3], finalSize = 0;
        computeOctreeRootCell(myTriangleMin, myTriangleMax, finalOrigin, &finalSize);
        if (finalSize != rootSize || finalOrigin[0] != rootOrigin[0] || finalOrigin[1] != rootOrigin[1] ||
            finalOrigin[2] != rootOrigin[2]) {
            trace("MorvendixScene::parseInventorScene(): triangles outside the library's cube, stores refilled");
            refillTriangleStores(finalOrigin, finalSize);
        }
    }

    dropBuilderState();
    updateSceneInfo();
    return true;
}

void MorvendixScene::beginTriangleStores(const double rootOrigin[3], double rootSize, int expectedTriangles)
{
    myTriangleOctree = new SceneTriangleOctree;
    myTriangleOctree->myRoot.myOrigin = Vec3d(rootOrigin[0], rootOrigin[1], rootOrigin[2]);
    myTriangleOctree->myRoot.mySize = Vec3d(rootSize, rootSize, rootSize);
    myTriangleOctree->reserveTriangles(size_t(expectedTriangles > 0 ? expectedTriangles : 0));

    myOriginalMesh = new Mesh;
    myEdgeFinder = new OctreeEdgeFinder(myOriginalMesh.get());
    myEdgeFinder->setBounds(myTriangleOctree);
    myMeshCreator = new MeshCreator(myOriginalMesh.get());
    // A closed surface has about half as many vertices as triangles (a
    // little room on top) and half as many again edges. Other meshes grow
    // from there.
    const int expected = expectedTriangles > 100000 ? expectedTriangles : 100000;
    myMeshCreator->reset(expected / 2 + expected / 64, expected + expected / 2, expected);
    myEdgeFinder->myOctree->reserveEdges(size_t(expected + expected / 2));
    myMeshFeed = std::make_unique<OriginalMeshFeed>(myMeshCreator.get(), myEdgeFinder.get());
    // The welding and the two octrees run on their own threads while the
    // triangles come; each takes its items in the order they come.
    if (myLoadInBackground) {
        myTriangleOctree->beginBackgroundInsertion();
        myEdgeFinder->myOctree->beginBackgroundInsertion();
        myMeshFeed->beginBackground();
    }
}

void MorvendixScene::endTriangleStores()
{
    myTriangleOctree->endBackgroundInsertion();
    // The welder feeds the edge octree, so it finishes first.
    myMeshFeed->finish();
    myEdgeFinder->myOctree->endBackgroundInsertion();
}

void MorvendixScene::refillTriangleStores(const double rootOrigin[3], double rootSize)
{
    // The records keep what the traversal delivered, in its order: fed
    // again, they build the stores the traversal would have built in this
    // cell (the mesh's corners and normals are the records' floats).
    std::vector<SceneTriangle> records = myTriangleOctree->takeRecords();
    const std::vector<SceneMaterial> materials = myTriangleOctree->myMaterials;
    myMeshFeed.reset();
    myEdgeFinder = nullptr;
    myMeshCreator = nullptr;
    myOriginalMesh = nullptr;
    myTriangleOctree = nullptr;
    beginTriangleStores(rootOrigin, rootSize, int(records.size()));
    // The list holds no two equal materials, so each keeps its number.
    for (const SceneMaterial& material : materials) myTriangleOctree->addMaterial(material);
    for (SceneTriangle& record : records) {
        const Vec3f corners[3] = {
            Vec3f(float(record.vertex0.x), float(record.vertex0.y), float(record.vertex0.z)),
            Vec3f(float(record.vertex1.x), float(record.vertex1.y), float(record.vertex1.z)),
            Vec3f(float(record.vertex2.x), float(record.vertex2.y), float(record.vertex2.z))};
        if (corners[0] == corners[1] || corners[1] == corners[2] || corners[0] == corners[2])
            myMeshFeed->addVerticesOnly(corners);
        else
            myMeshFeed->add(corners, Vec3f(float(record.normal.x), float(record.normal.y), float(record.normal.z)));
        myTriangleOctree->addTriangle(std::move(record));
    }
    records = {};
    endTriangleStores();
}

void MorvendixScene::dropBuilderState()
{
    // The welding tables are only needed while the mesh grows; a fresh
    // creator over the same mesh keeps the field and frees them.
    myMeshFeed.reset();
    if (myOriginalMesh) myMeshCreator = new MeshCreator(myOriginalMesh.get());
}

void MorvendixScene::deleteLightNodes()
{
    trace("MorvendixScene::deleteLightNodes()");
    if (!mySceneRoot) return;
    SoSearchAction search;
    if (mayHold(SoLight::getClassTypeId())) searchAll(mySceneRoot, SoLight::getClassTypeId(), search);
    const SoPathList& paths = search.getPaths();
    trace("    MorvendixScene::deleteLightNodes(): num lights found= ", paths.getLength());
    removeFoundNodes(
        paths, SoLight::getClassTypeId(),
        [](SoNode*) { trace("    MorvendixScene::deleteLightNodes() : node deleted"); },
        [](SoNode* light) {
            trace("    MorvendixScene::deleteLightNodes() : switched off");
            static_cast<SoLight*>(light)->on = FALSE;
        });
    if (const int kits = mayHold(SoLightKit::getClassTypeId())
                             ? clearKitParts(mySceneRoot, SoLightKit::getClassTypeId(), "light")
                             : 0)
        trace("    MorvendixScene::deleteLightNodes(): lights of light kits removed= ", kits);
}

void MorvendixScene::deleteCameraNodes()
{
    trace("MorvendixScene::deleteCameraNodes()");
    if (!mySceneRoot) return;
    SoSearchAction search;
    if (mayHold(SoCamera::getClassTypeId())) searchAll(mySceneRoot, SoCamera::getClassTypeId(), search);
    const SoPathList& paths = search.getPaths();
    trace("    MorvendixScene::deleteCameraNodes(): num cameras found= ", paths.getLength());
    removeFoundNodes(paths, SoCamera::getClassTypeId(),
                     [](SoNode*) { trace("    MorvendixScene::deleteCameraNodes() : node deleted"); },
                     [](SoNode*) {});
    if (const int kits = mayHold(SoCameraKit::getClassTypeId())
                             ? clearKitParts(mySceneRoot, SoCameraKit::getClassTypeId(), "camera")
                             : 0)
        trace("    MorvendixScene::deleteCameraNodes(): cameras of camera kits removed= ", kits);
}

void MorvendixScene::listTextureNodes()
{
    trace("MorvendixScene::listTextureNodes()");
    if (!mySceneRoot) return;
    SoSearchAction search;
    if (mayHold(SoTexture2::getClassTypeId())) searchAll(mySceneRoot, SoTexture2::getClassTypeId(), search);
    const SoPathList& paths = search.getPaths();
    trace("   Num textures: ", paths.getLength());
    for (int i = 0; i < paths.getLength(); ++i) {
        SoTexture2* texture = static_cast<SoTexture2*>(paths[i]->getTail());
        SbVec2s size(0, 0);
        int components = 0;
        texture->image.getValue(size, components);
        const SbString& name = texture->filename.getValue();
        if (name.getLength() > 0)
            trace("    found texture: ", name.getString(), "  size= ", int(size[0]), "x", int(size[1]), "  numc= ",
                  components);
        else
            trace("    found texture: size= ", int(size[0]), "x", int(size[1]), "  numc= ", components);
    }
}

bool MorvendixScene::libraryBoxInsideItsCube() const
{
    if (!usableBox(mySceneOrigin, mySceneSize)) return false;
    for (int i = 0; i < 3; ++i)
        if (!(myLibraryBoxMax[i] <= mySceneOrigin[i] + mySceneSize[i])) return false;
    return true;
}

bool MorvendixScene::mayHold(SoType type) const { return !myNodeTypes || myNodeTypes->has(type); }
