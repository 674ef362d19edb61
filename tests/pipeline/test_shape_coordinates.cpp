// Shapes that would make the library read past their coordinate list (or
// their normals, materials or texture coordinates), or divide by a zero
// weight, and graphs with a cycle fail the load with the usual texts and a trace
// line naming the shape, before any traversal can feed garbage to the
// stores (or run out of memory inside the library); sound shapes of the same
// kinds load.

#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include <Inventor/nodes/SoCube.h>
#include <Inventor/nodes/SoGroup.h>

#include "core/RefPointer.h"
#include "pipeline/MorvendixScene.h"
#include "intake/SceneGraphCycleCheck.h"
#include "scene/SceneTriangleOctree.h"
#include "intake/ShapeTriangleEstimate.h"
#include "tests/TestOutputCapture.h"
#include "tests/pipeline/test_child_process.h"
#include "tests/pipeline/test_scene_load_support.h"

using namespace child_process_test;
using namespace scene_load_test;

namespace {

// Three points, so the valid coordinate indices are 0 to 2. Most faulty and sound cases start with
// it, so any read of index 3 goes past the list. For example, FaceSet with startIndex 1 and 3
// vertices reads indices 1, 2 and 3.
const char* const kThreePoints = "Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 0 ] } ";

// One failing case. The name labels the SCOPED_TRACE and becomes the stem of the written file, the
// file text is loaded as it stands, and the fault must appear word for word in the trace.
struct FaultyShape {
    const char* name;
    // Complete file text with its header line, built by inventorBody or inventorFile or written
    // out as a VRML 2.0 literal.
    std::string file;
    const char* fault;  // the trace text after "MorvendixScene::readInventorScene: "
};

// Wraps the shapes in one Separator, so the coordinates and the shapes that follow them share a
// single traversal state.
std::string inventorBody(const std::string& shapes) { return inventorFile("Separator { " + shapes + " }"); }

// Cases where coordinates or NURBS knots don't match what the shape asks for. The count in each
// expected text is the sum of the shape's vertex counts; for example, FacesPastTheList has two
// faces of 3, so it reads 6 coordinates from index 0 against 3.
std::vector<FaultyShape> faultyShapes()
{
    const std::string three = kThreePoints;
    // The last homogeneous point has weight 0, so dividing x, y and z by w gives no finite point.
    // The faults therefore name coordinate 2, while points 0 and 1 pass.
    const std::string weightless = "Coordinate4 { point [ 0 0 0 1, 1 0 0 1, 0 1 0 0 ] } ";
    // Four coordinates give the 2 x 2 NURBS patches all the control points they need, so each of
    // those cases fails on its knots or indices alone.
    const std::string four = "Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 0, 1 1 0 ] } ";
    // QuadMesh counts verticesPerRow times verticesPerColumn (2 x 2 = 4). A vertex count of -1
    // takes the rest of the list from the start index, so starting at 5 with 3 points fails before
    // any count is made.
    return {
        {"StripPastTheList", inventorBody(three + "TriangleStripSet { numVertices [ 4 ] }"),
         "TriangleStripSet reads 4 coordinates from index 0, 3 coordinates present"},
        {"FacesPastTheList", inventorBody(three + "FaceSet { numVertices [ 3, 3 ] }"),
         "FaceSet reads 6 coordinates from index 0, 3 coordinates present"},
        {"StartIndexPastTheList", inventorBody(three + "FaceSet { startIndex 1 numVertices [ 3 ] }"),
         "FaceSet reads 3 coordinates from index 1, 3 coordinates present"},
        {"NegativeStartIndex", inventorBody(three + "FaceSet { startIndex -1 numVertices [ 3 ] }"),
         "FaceSet starts at coordinate -1"},
        {"RestOfAListItStartsBeyond", inventorBody(three + "FaceSet { startIndex 5 numVertices [ -1 ] }"),
         "FaceSet starts at coordinate 5, 3 coordinates present"},
        {"NegativeVertexCount", inventorBody(three + "TriangleStripSet { numVertices [ 3, -2 ] }"),
         "TriangleStripSet has the vertex count -2"},
        {"QuadMeshPastTheList", inventorBody(three + "QuadMesh { verticesPerRow 2 verticesPerColumn 2 }"),
         "QuadMesh reads 4 coordinates from index 0, 3 coordinates present"},
        {"LinesPastTheList", inventorBody(three + "LineSet { numVertices [ 5 ] }"),
         "LineSet reads 5 coordinates from index 0, 3 coordinates present"},
        {"PointsPastTheList", inventorBody(three + "PointSet { numPoints 4 }"),
         "PointSet reads 4 coordinates from index 0, 3 coordinates present"},
        {"IndexPastTheList", inventorBody(three + "IndexedFaceSet { coordIndex [ 0, 1, 2, -1, 0, 2, 3, -1 ] }"),
         "IndexedFaceSet has coordinate index 3, 3 coordinates present"},
        {"IndexBelowTheEndMarker", inventorBody(three + "IndexedTriangleStripSet { coordIndex [ 0, 1, -2 ] }"),
         "IndexedTriangleStripSet has coordinate index -2, 3 coordinates present"},
        {"OwnVertexPropertyShorterThanTheState",
         inventorBody("Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 0, 1 1 0 ] } IndexedFaceSet { vertexProperty "
                      "VertexProperty { vertex [ 0 0 0, 1 0 0, 0 1 0 ] } coordIndex [ 0, 1, 3, -1 ] }"),
         "IndexedFaceSet has coordinate index 3, 3 coordinates present"},
        {"ZeroWeight", inventorBody(weightless + "FaceSet { numVertices [ 3 ] }"),
         "FaceSet uses coordinate 2, which is not a finite point"},
        {"ZeroWeightIndexed", inventorBody(weightless + "IndexedFaceSet { coordIndex [ 0, 1, 2, -1 ] }"),
         "IndexedFaceSet uses coordinate 2, which is not a finite point"},
        // NURBS surfaces: bilinear patches of 2 x 2 control points.
        {"NurbsControlPointsPastTheList",
         inventorBody(three + "NurbsSurface { numUControlPoints 2 numVControlPoints 2"
                              " uKnotVector [ 0, 0, 1, 1 ] vKnotVector [ 0, 0, 1, 1 ] }"),
         "NurbsSurface reads 4 control points, 3 coordinates present"},
        {"NurbsWithTooFewKnots",
         inventorBody(four + "NurbsSurface { numUControlPoints 2 numVControlPoints 2"
                             " uKnotVector [ 0, 1 ] vKnotVector [ 0, 0, 1, 1 ] }"),
         "NurbsSurface has 2 u knots for its 2 u control points; 4 are needed"},
        {"NurbsWithDecreasingKnots",
         inventorBody(four + "NurbsSurface { numUControlPoints 2 numVControlPoints 2"
                             " uKnotVector [ 0, 0, 1, 1 ] vKnotVector [ 0, 1, 0, 1 ] }"),
         "NurbsSurface has decreasing v knots"},
        {"IndexedNurbsIndexPastTheList",
         inventorBody(four + "IndexedNurbsSurface { numUControlPoints 2 numVControlPoints 2 coordIndex [ 0, 1, 2, 4 ]"
                             " uKnotVector [ 0, 0, 1, 1 ] vKnotVector [ 0, 0, 1, 1 ] }"),
         "IndexedNurbsSurface has coordinate index 4, 4 coordinates present"},
        {"Vrml97IndexPastTheList",
         "#VRML V2.0 utf8\nShape { geometry IndexedFaceSet { coord Coordinate { point [ 0 0 0, 1 0 0, 0 1 0 ] }"
         " coordIndex [ 0, 1, 7, -1 ] } }\n",
         "VRMLIndexedFaceSet has coordinate index 7, 3 coordinates present"},
    };
}

// Normals and texture coordinates the library would read past, index lists
// shorter than the shape's faces or vertices, and bindings per face by index
// without indices (read through a null pointer).
std::vector<FaultyShape> faultyAttributes()
{
    // Four coordinates keep every coordinate index used below (up to 3) in range, so each of these
    // cases fails only on its normals, materials, texture coordinates or graph.
    const std::string four = "Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 0, 1 1 0 ] } ";
    // Nine points cover the 8 coordinates read by two strips of 4. Each strip gives 2 triangles,
    // so NormalsPerTriangleOfAStrip needs 4 per-face normals against the 2 given.
    const std::string nine = "Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 0, 1 1 0, 0 0 1, 1 0 1, 0 1 1, 1 1 1, 0 0 2 ] } ";
    // Two normals, so normal index 2 or higher reads past them.
    const std::string twoNormals = "Normal { vector [ 0 0 1, 0 0 1 ] } ";
    const std::string twoMaterials = "Material { diffuseColor [ 1 0 0, 0 1 0 ] } ";
    // Two texture coordinates behind a texture, so texture coordinate index 2 or higher is past
    // the list.
    const std::string textured = "Texture2 { image 1 1 3 0xff0000 } TextureCoordinate2 { point [ 0 0, 1 0 ] } ";
    // Two triangles with -1 ends. Coordinate index 2 comes before index 3 in the first face, so
    // when coordinate indices stand in for a two-entry normal or texture list, index 2 is the
    // first one reported.
    const std::string twoFaces = "coordIndex [ 0, 1, 2, -1, 1, 3, 2, -1 ]";
    // Three faces, one more than the two normals or materials given for per-face bindings.
    const std::string threeFaces = "coordIndex [ 0, 1, 2, -1, 1, 3, 2, -1, 0, 1, 3, -1 ]";
    // VRML 2.0 counterpart of the four Inventor points, placed inside each VRML IndexedFaceSet.
    const std::string vrmlCoord = "coord Coordinate { point [ 0 0 0, 1 0 0, 0 1 0, 1 1 0 ] } ";
    return {
        {"NormalIndexPastTheNormals",
         inventorBody(four + twoNormals + "DEF mesh IndexedFaceSet { " + twoFaces +
                      " normalIndex [ 0, 1, 0, -1, 1, 17, 0, -1 ] }"),
         "IndexedFaceSet \"mesh\" has normal index 17, 2 normals present"},
        {"NormalIndexOutOfStepWithTheFaces",
         inventorBody(four + twoNormals + "IndexedFaceSet { " + twoFaces +
                      " normalIndex [ 0, 1, -1, 0, 1, 0, 1, -1 ] }"),
         "IndexedFaceSet has normal index -1, 2 normals present"},
        {"CoordinateIndexStandingInForNormalIndex",
         inventorBody(four + twoNormals + "IndexedFaceSet { " + twoFaces + " normalIndex [ -1 ] }"),
         "IndexedFaceSet uses coordinate index 2 as normal index, 2 normals present"},
        {"FewerNormalIndicesThanVertices",
         inventorBody(four + twoNormals +
                      "IndexedTriangleStripSet { coordIndex [ 0, 1, 2, 3, -1 ] normalIndex [ 0, 1 ] }"),
         "IndexedTriangleStripSet has 2 normal indices for its 5 coordinate indices"},
        {"NormalsPerFaceFewerThanFaces",
         inventorBody(four + twoNormals + "NormalBinding { value PER_FACE } IndexedFaceSet { " + threeFaces + " }"),
         "IndexedFaceSet binds a normal to each of its 3 faces, 2 normals present"},
        {"NormalsPerFaceByIndexWithoutIndices",
         inventorBody(four + twoNormals + "NormalBinding { value PER_FACE_INDEXED } IndexedFaceSet { " + twoFaces +
                      " }"),
         "IndexedFaceSet binds normals to its faces by index without normal indices"},
        {"NormalsPerTriangleOfAStrip",
         inventorBody(nine + twoNormals + "NormalBinding { value PER_FACE } TriangleStripSet { numVertices [ 4, 4 ] }"),
         "TriangleStripSet binds a normal to each of its 4 triangles, 2 normals present"},
        {"OwnVertexPropertyNormalIndex",
         inventorBody(four + "IndexedFaceSet { vertexProperty VertexProperty { normal [ 0 0 1 ] }"
                             " coordIndex [ 0, 1, 2, -1 ] normalIndex [ 0, 0, 7, -1 ] }"),
         "IndexedFaceSet has normal index 7, 1 normal present"},
        {"MaterialsPerFaceByIndexWithoutIndices",
         inventorBody(four + twoMaterials + "MaterialBinding { value PER_PART_INDEXED } IndexedTriangleStripSet {"
                                            " coordIndex [ 0, 1, 2, 3, -1 ] }"),
         "IndexedTriangleStripSet binds materials to its strips by index without material indices"},
        {"FewerMaterialIndicesThanVertices",
         inventorBody(four + twoMaterials + "MaterialBinding { value PER_VERTEX_INDEXED } IndexedLineSet {"
                                            " coordIndex [ 0, 1, 2, -1 ] materialIndex [ 1, 0 ] }"),
         "IndexedLineSet has 2 material indices for its 4 coordinate indices"},
        {"FewerMaterialIndicesThanFaces",
         inventorBody(four + twoMaterials + "MaterialBinding { value PER_FACE_INDEXED } IndexedFaceSet { " +
                      threeFaces + " materialIndex [ 1, 0 ] }"),
         "IndexedFaceSet has 2 material indices for its 3 faces"},
        {"Vrml1PerVertexThroughTheCoordinates",
         "#VRML V1.0 ascii\nSeparator { " + four + twoNormals +
             "NormalBinding { value PER_VERTEX } IndexedFaceSet { coordIndex [ 1, 2, 3, -1 ] } }\n",
         "IndexedFaceSet uses coordinate index 2 as normal index, 2 normals present"},
        {"TextureCoordinateIndexPastTheList",
         inventorBody(four + textured +
                      "IndexedTriangleStripSet { coordIndex [ 0, 1, 2, 3, -1 ] textureCoordIndex [ 0, 1, 0, 2, -1 ] }"),
         "IndexedTriangleStripSet has texture coordinate index 2, 2 texture coordinates present"},
        {"CoordinateIndexStandingInForTextureCoordinateIndex",
         inventorBody(four + textured + "IndexedFaceSet { " + twoFaces + " }"),
         "IndexedFaceSet uses coordinate index 2 as texture coordinate index, 2 texture coordinates present"},
        {"TextureCoordinatesPerVertexFewerThanVertices",
         inventorBody(four + textured + "QuadMesh { verticesPerRow 2 verticesPerColumn 2 }"),
         "QuadMesh binds a texture coordinate to each of its 4 vertices, 2 texture coordinates present"},
        {"Vrml97NormalIndex",
         "#VRML V2.0 utf8\nShape { geometry IndexedFaceSet { " + vrmlCoord +
             "normal Normal { vector [ 0 0 1 ] } normalIndex [ 0, 0, 3, -1 ] coordIndex [ 0, 1, 2, -1 ] } }\n",
         "VRMLIndexedFaceSet has normal index 3, 1 normal present"},
        {"Vrml97FewerColourIndicesThanFaces",
         "#VRML V2.0 utf8\nShape { geometry IndexedFaceSet { " + vrmlCoord +
             "colorPerVertex FALSE color Color { color [ 1 0 0, 0 1 0 ] } colorIndex [ 1 ] " + twoFaces + " } }\n",
         "VRMLIndexedFaceSet has 1 colour index for its 2 faces"},
        {"Vrml97TextureCoordinates",
         "#VRML V2.0 utf8\nShape { appearance Appearance { texture PixelTexture { image 1 1 3 0xff0000 } }"
         " geometry IndexedFaceSet { " +
             vrmlCoord + "texCoord TextureCoordinate { point [ 0 0 ] } coordIndex [ 0, 1, 2, -1 ] } }\n",
         "VRMLIndexedFaceSet uses coordinate index 1 as texture coordinate index, 1 texture coordinate present"},
        // Every traversal of these recurses until the stack runs out.
        {"UseOfAGroupInsideItself", inventorFile("Separator { DEF a Separator { USE a } }"),
         "the scene graph contains a cycle through Separator \"a\""},
        {"CycleThroughTwoGroups",
         inventorFile("Separator { DEF outer Group { Separator { Group { DEF inner Group { USE outer } } } } }"),
         "the scene graph contains a cycle through Group \"outer\""},
        {"Vrml97CycleThroughChildrenFields",
         "#VRML V2.0 utf8\nDEF top Transform { children [ Group { children [ USE top ] } ] }\n",
         "the scene graph contains a cycle through VRMLTransform \"top\""},
    };
}

// Initialises the library once for the whole suite, before any test body runs. TempDir is a
// member, so each test gets a directory of its own for the files it writes.
class ShapeCoordinatesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { initInventorLibrary(); }
    // Each case writes here under its own name, so a failing case leaves its file apart from the
    // others.
    TempDir myDir;
};

// Runs both fault lists through a full load. Each load must fail with its specific trace line, the
// generic trace line and the stderr message, and must leave every scene member at its reset value.
TEST_F(ShapeCoordinatesTest, ShapesReadingPastTheirListsAndCyclesFailTheLoad)
{
    std::vector<FaultyShape> shapes = faultyShapes();
    // The vector returned by faultyAttributes lives until the loop ends, so moving its elements
    // out is sound.
    for (FaultyShape& shape : faultyAttributes()) shapes.push_back(std::move(shape));
    for (const FaultyShape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const std::string file = myDir.write(std::string(shape.name) + ".iv", shape.file);
        // A fresh scene for each case keeps members left by one load from hiding a missing reset
        // in the next.
        RefPointer<MorvendixScene> scene = new MorvendixScene;
        // All captures are opened before the load so that everything it prints is caught. Stdout
        // is taken and dropped, only stderr is checked.
        TraceCapture trace;
        StdoutCapture capturedStdout;
        StderrCapture capturedStderr;
        const bool loaded = scene->readInventorScene(file);
        capturedStdout.take();
        const std::string err = capturedStderr.take();
        EXPECT_FALSE(loaded);
        // The trailing newline makes the fault match a whole trace line rather than a prefix of a
        // longer one.
        EXPECT_TRUE(trace.contains("MorvendixScene::readInventorScene: " + std::string(shape.fault) + "\n"))
            << trace.text();
        EXPECT_TRUE(trace.contains("MorvendixScene::readInventorScene: Unable to load file\n"));
        // Stderr carries its own wording ("Exit."), separate from the trace lines checked above.
        EXPECT_NE(err.find("Unable to load file. Exit.\n"), std::string::npos) << err;
        // No traversal ran: nothing is built, the counters and the box stay reset.
        EXPECT_FALSE(trace.contains("computeBoundingBoxFromInventorScene"));
        // With null roots, no octree and a triangle count of 0, nothing from the failed file was
        // kept.
        EXPECT_EQ(scene->mySceneRoot, nullptr);
        EXPECT_EQ(scene->myRenderRoot, nullptr);
        EXPECT_FALSE(scene->myTriangleOctree);
        EXPECT_EQ(scene->myNumTriangles, 0);
        // DBL_MAX is the minimum before any triangle lowers it, so an unchanged value shows that
        // no triangle reached the bounding box.
        EXPECT_EQ(scene->myTriangleMin[0], DBL_MAX);
    }
}

// Each sound case must load and produce exactly the expected triangle count. A triangle strip of 4
// vertices and a 2 x 2 quad mesh each give 2, a triangle gives 1, line sets give 0, and
// SharedGroup gives 3 because its one group appears three times.
TEST_F(ShapeCoordinatesTest, SoundShapesOfTheSameKindsLoad)
{
    // Same three points as the faulty cases, so each passing case mirrors a failing one.
    const std::string three = kThreePoints;
    const std::string four = "Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 0, 1 1 0 ] } ";
    struct Sound {
        const char* name;
        std::string shapes;
        int triangles;
    };
    // WeightedPoints divides by weight 2, giving (0 0 0), (1 0 0) and (0 1 0), all finite.
    // ShapeBehindAnOffSwitch counts only its second FaceSet, since whichChild -1 selects no child.
    const Sound cases[] = {
        {"RestOfTheList", three + "FaceSet { numVertices [ -1 ] }", 1},
        {"StripUsingTheWholeList", four + "TriangleStripSet { numVertices [ 4 ] }", 2},
        {"StartIndexWithinTheList", four + "FaceSet { startIndex 1 numVertices [ 3 ] }", 1},
        {"QuadMeshFillingTheList", four + "QuadMesh { verticesPerRow 2 verticesPerColumn 2 }", 2},
        {"LastIndexOfTheList", four + "IndexedFaceSet { coordIndex [ 0, 1, 3, -1 ] }", 1},
        // A vertex property with points of its own replaces a shorter state list.
        {"OwnVertexPropertyLongerThanTheState",
         three + "IndexedFaceSet { vertexProperty VertexProperty { vertex [ 0 0 0, 1 0 0, 0 1 0, 1 1 0 ] }"
                 " coordIndex [ 0, 1, 3, -1 ] }",
         1},
        {"WeightedPoints", "Coordinate4 { point [ 0 0 0 2, 2 0 0 2, 0 2 0 2 ] } FaceSet { numVertices [ 3 ] }", 1},
        // Switched off: never traversed, never read.
        {"ShapeBehindAnOffSwitch",
         three + "Switch { whichChild -1 FaceSet { numVertices [ 99 ] } } FaceSet { numVertices [ 3 ] }", 1},
        {"LinesWithinTheList", three + "LineSet { numVertices [ 3 ] }", 0},
        // Normals, materials and texture coordinates within their lists.
        {"NormalIndicesWithinTheNormals",
         four + "Normal { vector [ 0 0 1, 0 0 1 ] } IndexedFaceSet { coordIndex [ 0, 1, 2, -1, 1, 3, 2 ]"
                " normalIndex [ 0, 1, 1, -1, 1, 0, 0 ] }",
         2},
        {"CoordinateIndicesWithinTheNormals",
         four +
             "Normal { vector [ 0 0 1, 0 0 1, 0 0 1, 0 0 1 ] } IndexedFaceSet { coordIndex [ 0, 1, 2, -1, 1, 3, 2, -1 ]"
             " normalIndex [ -1 ] }",
         2},
        // With no normals the library makes its own and ignores the indices.
        {"NormalIndicesWithoutNormals",
         four + "Normal { vector [ ] } IndexedFaceSet { coordIndex [ 0, 1, 2, -1 ] normalIndex [ 0, 9, 9, -1 ] }", 1},
        // Material indices past the colours reach the triangle feed, which
        // clamps them; the library reads only the index lists.
        {"MaterialsPerVertexFewerThanVertices",
         three + "Material { diffuseColor [ 1 0 0, 0 1 0 ] } MaterialBinding { value PER_VERTEX }"
                 " IndexedFaceSet { coordIndex [ 0, 1, 2, -1 ] materialIndex [ 0, 5, -3, -1 ] }",
         1},
        {"MaterialsPerFaceByIndex",
         four + "Material { diffuseColor [ 1 0 0, 0 1 0 ] } MaterialBinding { value PER_FACE_INDEXED }"
                " IndexedFaceSet { coordIndex [ 0, 1, 2, -1, 1, 3, 2, -1 ] materialIndex [ 1, 0 ] }",
         2},
        // A non-indexed set reads from the start of the lists, whatever its start index.
        {"NormalsPerVertexFromTheStartOfTheList",
         four + "Normal { vector [ 0 0 1, 0 0 1, 0 0 1 ] } NormalBinding { value PER_VERTEX }"
                " FaceSet { startIndex 1 numVertices [ 3 ] }",
         1},
        {"ColoursPerStrip",
         four + "Material { diffuseColor [ 1 0 0 ] } MaterialBinding { value PER_PART } TriangleStripSet { numVertices "
                "[ 4 ] }",
         2},
        // Line sets bound per polyline by index without indices count on.
        {"LineMaterialsPerPolylineWithoutIndices",
         four + "Material { diffuseColor [ 1 0 0, 0 1 0 ] } MaterialBinding { value PER_FACE_INDEXED }"
                " IndexedLineSet { coordIndex [ 0, 1, -1, 2, 3, -1 ] }",
         0},
        // Texture coordinates no texture reads, or a function replaces.
        {"TextureCoordinatesWithoutATexture",
         three + "TextureCoordinate2 { point [ 0 0 ] } IndexedFaceSet { coordIndex [ 0, 1, 2, -1 ] textureCoordIndex [ "
                 "0, 5, 9, -1 ] }",
         1},
        {"TextureCoordinatesReplacedByAFunction",
         three + "Texture2 { image 1 1 3 0xff0000 } TextureCoordinate2 { point [ 0 0 ] } TextureCoordinatePlane { }"
                 " IndexedFaceSet { coordIndex [ 0, 1, 2, -1 ] textureCoordIndex [ 0, 5, 9, -1 ] }",
         1},
        // One group used three times: shared, not a cycle.
        {"SharedGroup",
         "DEF part Separator { " + three + "FaceSet { numVertices [ 3 ] } } Separator { USE part } USE part", 3},
    };
    // Each case gets its own file and a fresh scene, as in the failing test.
    for (const Sound& sound : cases) {
        SCOPED_TRACE(sound.name);
        const std::string file = myDir.write(std::string(sound.name) + ".iv", inventorBody(sound.shapes));
        RefPointer<MorvendixScene> scene = new MorvendixScene;
        StdoutCapture capturedStdout;
        const bool loaded = scene->readInventorScene(file);
        capturedStdout.take();
        // ASSERT stops this iteration, because the octree below is read without a check.
        ASSERT_TRUE(loaded);
        EXPECT_EQ(scene->myNumTriangles, sound.triangles);
        // Dereferenced without a check: every successful load is expected to leave an octree, even
        // when no triangle was counted. The octree holds triangles exactly when the expected count
        // is positive.
        EXPECT_EQ(scene->myTriangleOctree->numStoredTriangles() > 0, sound.triangles > 0);
    }
}

// Calls findSceneGraphCycle directly on graphs built in memory. The checks cover the path-count
// bound and the depth bound, and show that an added back edge is reported as a cycle first.
TEST_F(ShapeCoordinatesTest, SharedNodesAreCheckedOnceAndTheirDepthAndPathsBounded)
{
    // Levels of groups above a group with a cube (two levels), each holding
    // the level below `uses` times: uses^levels
    // paths for a traversal, one look per node for the check.
    struct Case {
        // With 2 uses and 19 levels there are 2^19 = 524288 paths, which the bound allows, and 20
        // levels exceed it. Depth counts the levels plus the bottom group and the cube, so 1198
        // levels give 1200 and 1199 levels give 1201.
        int levels, uses;
        // Empty when the graph must pass. The 64-level case has 2^64 paths, and its expected text
        // gives only a lower bound.
        std::string fault;
    } cases[] = {
        {19, 2, ""},
        {20, 2, "a traversal of the scene graph would meet 1048576 shapes, more than 524288"},
        {1198, 1, ""},
        {1199, 1, "the scene graph is 1201 levels deep, more than 1200"},
        {64, 2, "a traversal of the scene graph would meet more than 4611686018427387904 shapes, more than 524288"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.levels << " levels, " << c.uses << " uses");
        // The bottom group and its cube are held only by their parents' references until
        // top->ref() below.
        SoGroup* bottom = new SoGroup;
        bottom->addChild(new SoCube);
        SoGroup* top = bottom;
        for (int i = 0; i < c.levels; ++i) {
            SoGroup* above = new SoGroup;
            // The same child is added uses times, so it is shared, not copied, and the graph stays
            // small while the path count grows as uses^levels.
            for (int u = 0; u < c.uses; ++u) above->addChild(top);
            top = above;
        }
        // Referencing top keeps the whole graph alive through both checks, and the unref at the
        // end releases it.
        top->ref();
        // The name lets the cycle message identify the node as Group "top".
        top->setName("top");
        // Against the bound of a load on any machine: 2^19 cubes are more
        // triangles than the memory of a small one holds.
        EXPECT_EQ(findSceneGraphCycle(top, kMaxLoadedTriangles), c.fault);
        // A way back up from the bottom is found first.
        bottom->addChild(top);
        EXPECT_EQ(findSceneGraphCycle(top, kMaxLoadedTriangles),
                  "the scene graph contains a cycle through Group \"top\"");
        // The back edge must go before top->unref(), because while the loop stands, top is
        // referenced from inside its own subgraph.
        bottom->removeChild(top);
        top->unref();
    }
}

// The same from a file: a chain of DEF/USE names nests only one level deep
// in the text, which the file screen passes, but not in the graph.
TEST_F(ShapeCoordinatesTest, DeepOrHugeGraphsOfSharedGroupsFailTheLoad)
{
    // One use gives a 3000-level chain past the 1200-level limit. Two uses give 40 levels with
    // 2^40 paths, far past 524288.
    for (const int uses : {1, 2}) {
        SCOPED_TRACE(uses);
        // g0 holds the cube, and each g(i) uses g(i-1) once or twice; for example, with 2 uses the
        // next line is "DEF g1 Separator { USE g0 USE g0 }". The final USE puts the top level into
        // the graph.
        std::string body = "DEF g0 Separator { Cube { } }\n";
        const int levels = uses == 1 ? 3000 : 40;
        for (int i = 1; i <= levels; ++i) {
            body += "DEF g" + std::to_string(i) + " Separator {";
            for (int u = 0; u < uses; ++u) body += " USE g" + std::to_string(i - 1);
            body += " }\n";
        }
        body += "USE g" + std::to_string(levels);
        // Both iterations write to the same file name, and the second overwrites the first.
        const std::string file = myDir.write("shared.iv", inventorBody(body));
        RefPointer<MorvendixScene> scene = new MorvendixScene;
        StdoutCapture capturedStdout;
        TraceCapture trace;
        // Only the kind of fault is matched, since the exact depth or shape count in the message
        // isn't spelled out here.
        EXPECT_FALSE(scene->readInventorScene(file));
        capturedStdout.take();
        EXPECT_NE(trace.text().find(uses == 1 ? "levels deep" : "shapes, more than 524288"), std::string::npos)
            << trace.text();
    }
}

// Each malformed fixture loads in a child process capped at 512 * 1024 KB of memory and 60
// seconds. The child exits 1 if the load succeeds, 2 if it fails without the generic trace line,
// and 0 if it fails as expected.
TEST_F(ShapeCoordinatesTest, MalformedFixturesFailWithinBoundedMemory)
{
    // Loaded as they stand, the first makes the library's normal generator
    // split its point tree without end (deterministically), the others make
    // it read memory past the coordinates. Each load runs in a child whose
    // memory is capped far below what a runaway takes; it must come back
    // with false and the usual trace.
    for (const char* name : {"weightless_points.iv", "strip_past_coordinates.iv", "index_past_coordinates.iv"}) {
        SCOPED_TRACE(name);
        // The fixtures are read from the shared data directory, not written by the test.
        const std::string file = (dataDir() / "malformed" / name).string();
        ChildLimits limits;
        limits.memoryKb = 512L * 1024;
        limits.seconds = 60;
        // Running in a child means a runaway allocation or a crash ends only that process, and
        // this test reports it as a wrong exit.
        const ChildResult result = runInChild(
            [&] {
                TraceCapture trace;
                RefPointer<MorvendixScene> scene = new MorvendixScene;
                if (scene->readInventorScene(file)) return 1;
                // The trace capture is opened before the scene is created, so lines printed while
                // building or loading are caught.
                return trace.contains("MorvendixScene::readInventorScene: Unable to load file\n") ? 0 : 2;
            },
            limits);
        // result.how goes into the failure message to show how the child ended when the exit
        // wasn't 0.
        EXPECT_TRUE(result.exitedWith(0)) << result.how;
    }
}

}  // namespace
