#pragma once
// One loaded model and everything the processing pipeline derives from it.
// Reading goes through Open Inventor (Coin): the file is read, lights and
// cameras are removed, the render root for drawing the original is built, the
// model is measured, and one triangle traversal fills the scene triangle
// octree, the welded original mesh and the mesh-edge finder.

#include <cfloat>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <Inventor/actions/SoCallbackAction.h>

#include "core/RefPointer.h"
#include "scene/NormalTransform.h"
#include "scene/SceneMaterial.h"
#include "scene/SceneTexture.h"

class SoGroup;
class SoSeparator;
class SoDrawStyle;
class SoMaterialBinding;
class SoMaterial;
class SoPrimitiveVertex;

class SceneTriangleOctree;
class OctreeEdgeFinder;
class Mesh;
class MeshCreator;
class OriginalMeshFeed;
class CompactMesh;
class DualContourOctreeTool;
class TextureExtractor;
class SceneTexture;
class GraphNodeTypes;
class ProgressCallback;

class MorvendixScene {
public:
    MorvendixScene();
    MorvendixScene(const MorvendixScene&) = delete;
    MorvendixScene& operator=(const MorvendixScene&) = delete;

    // Drops the scene graph and everything derived from it; keeps the file
    // name, the boxes, the counts, the stage caches, the callback and the
    // cancel flag.
    virtual void releaseData();
    // Sets the sample count, resets the resample cache and shows "Empty scene".
    virtual void init(int samplePoints);
    // Reads the file through Open Inventor and builds the triangle stores.
    // False (with "Unable to load file. Exit." on standard error) when nothing
    // could be read. When memory runs out anywhere in it, false with the
    // trace line "MorvendixScene::readInventorScene(): out of memory",
    // everything loaded so far released and myOutOfMemory set.
    virtual bool readInventorScene(const std::string& fileName);
    // Why the last readInventorScene failed, in the words printed on standard
    // error before "Unable to load file. Exit.": one line or more, the first
    // naming the file at fault ("FILE: REASON"); after running out of memory
    // "FILE: out of memory". Empty after a read that succeeded.
    const std::string& loadFailure() const { return myLoadFailure; }
    // What the last read that succeeded left out because the library could
    // not read it (an included file or a texture image it cannot find, a
    // subfile it cannot read), one line each, with the library's reasons
    // (LibraryReadErrors::leftOut); the rest of the model is loaded. Empty
    // after a clean read and after a failed one.
    const std::string& loadWarnings() const { return myLoadWarnings; }
    // The processing stages, in the order the pipeline driver runs them
    // (createCompactMesh comes between simplify and computeTexture). Each
    // remembers the arguments of its last successful run and, called again
    // with them while its result exists, logs SKIPPED and returns true;
    // running a stage first drops the results of every later one.
    //
    // Reconstructs the surface on a cube of `resolution` (2..1024) cells with
    // a margin of two cells around the box into the intermediate mesh.
    virtual bool resample(int resolution, int quality, int precision);
    // Reduces a copy of the intermediate mesh within precision cell sizes.
    virtual bool simplify(float precision);
    // Bakes the texture atlas onto the output mesh.
    virtual bool computeTexture(int textureSize, int samplingRate, int textureQuality, bool shadows);
    virtual const std::string& getFileName() const { return myFileName; }
    virtual ~MorvendixScene();

    // Builds the triangle octree, the original mesh and the edge finder in
    // one traversal; skipped when all three exist.
    virtual bool parseInventorScene();
    // Per-triangle work of parsing.
    virtual void addOctreeTriangle(SoCallbackAction* action, const SoPrimitiveVertex* vertex1,
                                   const SoPrimitiveVertex* vertex2, const SoPrimitiveVertex* vertex3);
    // Counting pass: number of triangles and the box of the transformed vertices.
    virtual bool computeBoundingBoxFromInventorScene();
    virtual void addBoundingBoxTriangle(SoCallbackAction* action, const SoPrimitiveVertex* vertex1,
                                        const SoPrimitiveVertex* vertex2, const SoPrimitiveVertex* vertex3);

    // Off, the stores' traversal asks the state at every triangle instead
    // of once a shape (the same stores, slower).
    bool myCacheShapeState = true;
    // Marks the start of a shape in the stores' traversal.
    static SoCallbackAction::Response shapeStartCB(void* userData, SoCallbackAction* action, const SoNode* node);

    // Triangle callbacks of the two traversals; user data is the scene (null: nothing).
    static void octreeTriangleCB(void* userData, SoCallbackAction* action, const SoPrimitiveVertex* vertex1,
                                 const SoPrimitiveVertex* vertex2, const SoPrimitiveVertex* vertex3);
    static void boundingBoxTriangleCB(void* userData, SoCallbackAction* action, const SoPrimitiveVertex* vertex1,
                                      const SoPrimitiveVertex* vertex2, const SoPrimitiveVertex* vertex3);

    // Graph edits and logging of reading; each does nothing without a scene root.
    void deleteLightNodes();
    void deleteCameraNodes();
    void listTextureNodes();

    // Rebuilds the statistics text and hands it to the registered sink.
    void updateSceneInfo();

    // The rest of the processing stages.
    //
    // Replaces the run's progress callback (null clears it).
    void setProgressCallback(RefPointer<ProgressCallback> callback);
    // A simplification progress report; false once the run is cancelled.
    bool checkProgress(float fraction);
    // Drops, before createCompactMesh, what a run with these switches did not
    // ask for: a simplified mesh left over from an earlier run (with the
    // output mesh and the baker, which depend on it) when simplification is
    // off, and the baker and the output mesh's texture coordinates when
    // texturing is off. The pipeline driver calls it once per run.
    void dropUnrequestedResults(bool simplification, bool texturing);
    // Builds the output mesh from the simplified, else the intermediate mesh
    // when none exists; false only when memory ran out (no output mesh then).
    // Every stage, this one included, ends with false, a trace line
    // "MorvendixScene::<stage>(): out of memory" and its partial results
    // released when memory runs out anywhere in it.
    bool createCompactMesh();
    // Winding repair: every output triangle runs counter-clockwise around its
    // stored normal afterwards.
    void checkTriangleIndices();
    // Writes the output mesh: X3D for format 3, Open Inventor for 1, VRML97
    // otherwise; the atlas beside it when textureFormat is not 0 and a bake exists.
    bool saveX3DScene(const std::string& directory, const std::string& fileName, int format, int textureFormat,
                      bool writeNormals);
    // Why the last saveX3DScene failed, as one line: the file that could not
    // be written and the reason ("/out/model.wrl: Read-only file system";
    // MeshExporter::failure). Empty after a save that succeeded.
    const std::string& saveFailure() const { return mySaveFailure; }

    // New counted references, null when absent.
    RefPointer<Mesh> getOriginalMesh() const;
    RefPointer<CompactMesh> getOutputMesh() const;
    RefPointer<OctreeEdgeFinder> getEdgeFinder() const;
    RefPointer<DualContourOctreeTool> getOctreeTool() const;
    RefPointer<TextureExtractor> getTextureExtractor() const;

    int32_t myRefCount = 0;
    std::string myFileName;
    SoGroup* myRenderRoot = nullptr;
    SoSeparator* mySceneRoot = nullptr;
    SoDrawStyle* myDrawStyle = nullptr;
    SoMaterialBinding* myMaterialBinding = nullptr;
    SoMaterial* myMaterial = nullptr;
    double mySceneOrigin[3] = {0, 0, 0};
    double mySceneSize[3] = {0, 0, 0};
    double myBoundingBoxOrigin[3] = {0, 0, 0};
    double myBoundingBoxSize[3] = {0, 0, 0};
    double myCellSize[3] = {0, 0, 0};
    double myModelOrigin[3] = {0, 0, 0};
    double myModelSize[3] = {0, 0, 0};
    double myTriangleMin[3] = {0, 0, 0};
    double myTriangleMax[3] = {0, 0, 0};
    bool myUseTriangleBox = true;
    bool myComputeBoundingBoxOnLoad = true;
    int32_t mySamplePoints = 0;
    int32_t myNumTriangles = 0;
    int32_t myNumTextures = 0;
    int32_t myCachedResolution = 1000000;
    int32_t myCachedQuality = 1000000;
    int32_t myCachedPrecision = 1000000;
    float myCachedSimplifyPrecision = -1.0f;
    int32_t myCachedTextureSize = 1000000;
    int32_t myCachedSamplingRate = 1000000;
    int32_t myCachedTextureQuality = 1000000;
    bool myCachedShadows = false;
    RefPointer<SceneTriangleOctree> myTriangleOctree;
    RefPointer<OctreeEdgeFinder> myEdgeFinder;
    RefPointer<Mesh> myOriginalMesh;
    RefPointer<MeshCreator> myMeshCreator;
    RefPointer<DualContourOctreeTool> myOctreeTool;
    RefPointer<TextureExtractor> myTextureExtractor;
    // One wrapper per distinct image, keyed by the library's pixel address.
    std::map<const unsigned char*, RefPointer<SceneTexture>> myTextures;
    RefPointer<ProgressCallback> myProgressCallback;
    bool myCancelled = false;
    // The last stage or load ended for lack of memory (cleared when the
    // next one starts), so that the shell and the driver can say so.
    bool myOutOfMemory = false;
    RefPointer<Mesh> myIntermediateMesh;
    RefPointer<Mesh> mySimplifiedMesh;
    RefPointer<CompactMesh> myOutputMesh;

    // Threads of the reconstruction and of the bake (0: every hardware
    // thread); the results do not depend on them.
    int32_t myReconstructionThreads = 0;
    int32_t myTextureThreads = 0;
    // Loading fills the three stores on background threads while the
    // traversal goes on; they come out the same either way.
    bool myLoadInBackground = true;
    // Figures of the last simplification run, for measuring.
    int64_t myLastCollapses = 0;
    int64_t myLastCandidateListFills = 0;

private:
    // The stages themselves, run by the public ones under
    // runStageUnlessOutOfMemory (pipeline/OutOfMemory.h).
    bool runResample(int resolution, int quality, int precision);
    bool runSimplify(float precision);
    bool runCreateCompactMesh();
    bool runComputeTexture(int textureSize, int samplingRate, int textureQuality, bool shadows);
    bool runSaveX3DScene(const std::string& directory, const std::string& fileName, int format, int textureFormat,
                         bool writeNormals);

    // readInventorScene itself, run under runStageUnlessOutOfMemory.
    bool runReadInventorScene(const std::string& fileName);
    // What releaseData drops, without its trace line: after memory ran out
    // this must not allocate.
    void releaseLoadedData();

    // The steps of readInventorScene: the file's graph (none when a shape in
    // it would feed the traversals garbage), the root the original is drawn
    // under, and the library's box of the model with its cube.
    bool readSceneGraph(const std::string& fileName);
    // Keeps a reason for refusing the file and prints it on standard error.
    void noteLoadFailure(const std::string& text);
    std::string myLoadFailure;
    std::string myLoadWarnings;
    std::string mySaveFailure;
    void buildRenderRoot();
    void measureModelBox();

    // The octree's root cube: the library's cube grown to enclose the
    // triangle box, with a small pad (see parseInventorScene).
    void computeOctreeRootCell(const double triangleMin[3], const double triangleMax[3], double origin[3],
                               double* size) const;
    // The maximum corner of the library's box of the model, and whether the
    // box lies inside the cube made of it (mySceneOrigin, mySceneSize).
    double myLibraryBoxMax[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
    // The shape check's upper bound on the triangles of the read graph.
    uint64_t myTriangleBound = 0;
    bool libraryBoxInsideItsCube() const;
    // After loading nothing adds to the original mesh any more.
    void dropBuilderState();
    // The three triangle stores over the root cell, empty and taking
    // triangles (in the background where loading runs so); the end waits
    // until they have taken every one.
    void beginTriangleStores(const double rootOrigin[3], double rootSize, int expectedTriangles);
    void endTriangleStores();
    // The stores built again over another root cell from the triangle
    // octree's records.
    void refillTriangleStores(const double rootOrigin[3], double rootSize);

    // The material of the previous triangle of the traversal and its number
    // (0: none yet).
    SceneMaterial myLastMaterial;
    int32_t myLastMaterialNumber = 0;
    // The normal transform of the traversal's current model matrix.
    NormalTransformCache myNormalTransforms;
    // What the state says of the shape being traversed, taken at its first
    // triangle (known is cleared as each shape starts); its material index
    // last met with that index's material number.
    struct ShapeState {
        bool known = false;
        bool filled = false;
        bool solid = false;
        SbMatrix model;
        const unsigned char* pixels = nullptr;  // the texture image in force (null: none)
        SbVec2s textureSize{0, 0};
        int components = 0;
        TextureModel textureModel = TextureModel::Modulate;
        SbMatrix textureMatrix;
        SceneTexture* texture = nullptr;  // its wrapper once a triangle took it; held by myTextures
        int materialIndex = -1;
        int32_t materialNumber = 0;
    };
    ShapeState myShape;
    bool myShapeStartsMarked = false;  // shapeStartCB runs in the traversal under way
    // The node types the graph holds while loading edits it (null: not
    // known), so that searches for types it does not hold are left out.
    const GraphNodeTypes* myNodeTypes = nullptr;
    bool mayHold(SoType type) const;
    void takeShapeState(SoCallbackAction* action);
    SceneTexture* shapeTexture();
    // Welds the traversal's triangles into the original mesh while parsing.
    std::unique_ptr<OriginalMeshFeed> myMeshFeed;
};
