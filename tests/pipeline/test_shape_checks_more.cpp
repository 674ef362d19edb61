// Shapes the library crashes on, reads past, hangs in or fills memory with
// fail the load with a message naming the file and the fault: NURBS shapes
// the tessellator cannot take, point sets and VRML97 shapes reading past
// their lists or their own nodes, faces and strips of fewer than 3 vertices,
// and shared groups making more triangles than a load holds. Sound shapes of
// the same kinds load the triangles the library's own traversal makes. Each
// load runs in a child (with the display as given, and without one), so
// that a crash or a runaway load fails the test instead of ending it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <Inventor/SoDB.h>
#include <Inventor/SoInput.h>
#include <Inventor/actions/SoCallbackAction.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoShape.h>

#include "core/RefPointer.h"
#include "pipeline/MorvendixScene.h"
#include "intake/SceneGraphCycleCheck.h"
#include "tests/TestRequirement.h"
#include "tests/pipeline/test_child_process.h"
#include "tests/pipeline/test_scene_load_support.h"

using namespace child_process_test;
using namespace scene_load_test;

namespace {

// Four points of the unit square in the z = 0 plane, indices 0 to 3; several faults below rest on
// exactly four coordinates being in force, as the messages "4 coordinates present" and "coordinate
// index 9" show.
const std::string kFour = "Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 0, 1 1 0 ] } ";
// Two rows of three points, indices 0 to 2 along y = 0 and 3 to 5 along y = 1, for cases that need
// three u control points or six vertices.
const std::string kSix = "Coordinate3 { point [ 0 0 0, 1 0 0, 2 0 0, 0 1 0, 1 1 0, 2 1 0 ] } ";
// Knot vectors of order 2 for two control points in each direction: 4 knots = 2 control points +
// order 2, a bilinear patch over the first four coordinates.
const std::string kPatch = "uKnotVector [ 0, 0, 1, 1 ] vKnotVector [ 0, 0, 1, 1 ]";

// The separator keeps the coordinates, normals and bindings placed before a shape in force for
// that shape only, under the Inventor header.
std::string iv(const std::string& body) { return inventorFile("Separator { " + body + " }"); }
// Starts with "#V", as no Inventor file does, so the tests below can pick the .wrl extension from
// the first two characters.
std::string vrml97(const std::string& body) { return "#VRML V2.0 utf8\n" + body + "\n"; }

// A file the load must refuse: name is also the stem of the file written for it, fault the text
// expected between "FILE: " and the end of a line.
struct Refused {
    const char* name;
    std::string file;
    const char* fault;  // after "FILE: " on standard error
};

std::vector<Refused> refusedShapes()
{
    // A one-pixel image with only two texture coordinates, so texture coordinate index 2 is the
    // first past the list.
    const std::string textured = "Texture2 { image 1 1 3 0xff0000 } TextureCoordinate2 { point [ 0 0, 1 0 ] } ";
    return {
        // NURBS curves and surfaces: the library's code before the
        // tessellator reads the last knot and both end control points.
        {"CurveWithTooFewKnots", iv(kFour + "NurbsCurve { numControlPoints 4 knotVector [ 0, 0, 1 ] }"),
         "NurbsCurve has 3 knots for its 4 control points; 6 to 8 are needed"},
        {"CurveWithoutKnots", iv(kFour + "NurbsCurve { numControlPoints 4 knotVector [ ] }"),
         "NurbsCurve has 0 knots for its 4 control points; 6 to 8 are needed"},
        {"CurveWithDecreasingKnots", iv(kFour + "NurbsCurve { numControlPoints 2 knotVector [ 0, 1, 0, 1 ] }"),
         "NurbsCurve has decreasing knots"},
        {"CurvePastTheCoordinates",
         iv(kFour + "NurbsCurve { numControlPoints 5 knotVector [ 0, 0, 1, 2, 3, 4, 4 ] }"),
         "NurbsCurve reads 5 control points, 4 coordinates present"},
        {"IndexedCurveWithTooFewKnots",
         iv(kFour + "IndexedNurbsCurve { numControlPoints 4 coordIndex [ 0, 1, 2, 3 ] knotVector [ 0 ] }"),
         "IndexedNurbsCurve has 1 knot for its 4 control points; 6 to 8 are needed"},
        // Every index is copied, not only those of the control points.
        {"IndexedCurveIndexPastTheCoordinates",
         iv(kFour + "IndexedNurbsCurve { numControlPoints 2 coordIndex [ 0, 3, 9 ] knotVector [ 0, 0, 1, 1 ] }"),
         "IndexedNurbsCurve has coordinate index 9, 4 coordinates present"},
        {"SurfaceOfOneLine", inventorFile("NurbsSurface { numVControlPoints 2 vKnotVector [ 0, 0, 1, 1 ] }"),
         "NurbsSurface has no u control points"},
        {"IndexedSurfaceWithoutVControlPoints",
         iv(kFour + "IndexedNurbsSurface { numUControlPoints 2 numVControlPoints 0 coordIndex [ 0, 1, 2, 3 ] " +
            kPatch + " }"),
         "IndexedNurbsSurface has no v control points"},
        {"SurfaceOrderAboveItsControlPoints",
         iv(kFour + "NurbsSurface { numUControlPoints 2 numVControlPoints 2 uKnotVector [ 0, 0, 0, 1, 1, 1 ]"
                    " vKnotVector [ 0, 0, 1, 1 ] }"),
         "NurbsSurface has 6 u knots for its 2 u control points; 4 are needed"},
        {"SurfaceWithAnEmptyKnotRange",
         iv(kFour + "NurbsSurface { numUControlPoints 2 numVControlPoints 2 uKnotVector [ 1, 1, 1, 1 ]"
                    " vKnotVector [ 0, 0, 1, 1 ] }"),
         "NurbsSurface has an empty u knot range"},
        {"SurfaceKnotRepeatedBeyondItsOrder",
         iv(kSix + "NurbsSurface { numUControlPoints 3 numVControlPoints 2 uKnotVector [ 0, 0, 0, 1, 1 ]"
                   " vKnotVector [ 0, 0, 1, 1 ] }"),
         "NurbsSurface repeats a u knot more often than its order (2)"},
        {"TextureSplineIndexPastTheTextureCoordinates",
         iv(kFour + textured +
            "IndexedNurbsSurface { numUControlPoints 2 numVControlPoints 2 coordIndex [ 0, 1, 2, 3 ] " + kPatch +
            " numSControlPoints 2 numTControlPoints 2 sKnotVector [ 0, 0, 1, 1 ] tKnotVector [ 0, 0, 1, 1 ]"
            " textureCoordIndex [ 0, 1, 1, 2 ] }"),
         "IndexedNurbsSurface has texture coordinate index 2, 2 texture coordinates present"},
        // Profiles trimming a surface or shaping the sides of 3D text.
        {"TrimCurveWithTooFewKnots",
         iv(kFour + "ProfileCoordinate2 { point [ 0 0, 1 0, 1 1, 0 1 ] } NurbsProfile { index [ 0, 1, 2, 3, 0 ]"
                    " knotVector [ 0, 1 ] } NurbsSurface { numUControlPoints 2 numVControlPoints 2 " +
            kPatch + " }"),
         "NurbsSurface uses NurbsProfile, which has 2 knots for its 5 control points; 7 to 10 are needed"},
        {"TrimCurveWithoutProfileCoordinates",
         iv(kFour + "ProfileCoordinate2 { point [ ] } LinearProfile { index [ 0, 1, 2, 3, 0 ] }"
                    " NurbsSurface { numUControlPoints 2 numVControlPoints 2 " +
            kPatch + " }"),
         "NurbsSurface uses LinearProfile, with no profile coordinates in force"},
        {"TextProfileWithoutProfileCoordinates",
         iv("ProfileCoordinate2 { point [ ] } DEF bevel LinearProfile { index [ 0, 1 ] } Text3 { string \"A\" parts ALL }"),
         "Text3 uses LinearProfile \"bevel\", with no profile coordinates in force"},
        // Point and marker sets read their normals, materials and texture
        // coordinates per point, by index or by position.
        {"PointSetNormalIndexPastTheNormals",
         iv(kFour + "Normal { vector [ 0 0 1 ] } NormalBinding { value PER_VERTEX_INDEXED }"
                    " IndexedPointSet { coordIndex [ 0, 1, 2 ] normalIndex [ 0, 0, 900000 ] }"),
         "IndexedPointSet has normal index 900000, 1 normal present"},
        {"MarkerSetTextureCoordinateIndexPastTheList",
         iv(kFour + textured + "IndexedMarkerSet { coordIndex [ 0, 1, 2 ] textureCoordIndex [ 0, 0, 900000 ] }"),
         "IndexedMarkerSet has texture coordinate index 900000, 2 texture coordinates present"},
        {"PointSetCoordinateIndexStandingInForNormalIndex",
         iv(kFour + "Normal { vector [ 0 0 1 ] } IndexedPointSet { coordIndex [ 0, 3 ] }"),
         "IndexedPointSet uses coordinate index 3 as normal index, 1 normal present"},
        {"PointSetNormalsPerPointByPosition",
         iv(kFour + "Normal { vector [ 0 0 1, 0 0 1 ] } NormalBinding { value PER_FACE }"
                    " IndexedPointSet { coordIndex [ 0, -1, 1, 2 ] }"),
         "IndexedPointSet binds a normal to each of its 4 vertices, 2 normals present"},
        {"MarkerSetFewerMaterialIndicesThanPoints",
         iv(kFour + "Material { diffuseColor [ 1 0 0, 0 1 0 ] } MaterialBinding { value PER_VERTEX_INDEXED }"
                    " IndexedMarkerSet { coordIndex [ 0, 1, 2 ] materialIndex [ 1 ] }"),
         "IndexedMarkerSet has 1 material index for its 3 coordinate indices"},
        // VRML97 shapes have the points of their own coordinate node or none.
        {"Vrml97FaceSetWithoutCoord", vrml97("Shape { geometry IndexedFaceSet { coordIndex [ 0, 0, 0, -1 ] } }"),
         "VRMLIndexedFaceSet has coordinate index 0, 0 coordinates present"},
        {"Vrml97FaceSetWithoutCoordInAnInventorFile",
         iv(kFour + "VRMLIndexedFaceSet { coordIndex [ 0, 1, 2, -1 ] }"),
         "VRMLIndexedFaceSet has coordinate index 0, 0 coordinates present"},
        {"Vrml97LineSetWithoutCoord", vrml97("Shape { geometry IndexedLineSet { coordIndex [ 0, 0 ] } }"),
         "VRMLIndexedLineSet has coordinate index 0, 0 coordinates present"},
        {"Vrml97PolylineOfOneVertex",
         vrml97("Shape { geometry IndexedLineSet { coord Coordinate { point [ 0 0 0, 1 0 0, 0 1 0 ] }"
                " coordIndex [ 0, 1, -1, 2, -1, 0, 1 ] } }"),
         "VRMLIndexedLineSet has a polyline of fewer than 2 vertices (at coordinate index 4)"},
        {"Vrml97FewerColourIndicesThanLineVertices",
         vrml97("Shape { geometry IndexedLineSet { coord Coordinate { point [ 0 0 0, 1 0 0, 0 1 0 ] }"
                " color Color { color [ 1 0 0 ] } colorIndex [ 0, 0 ] coordIndex [ 0, 1, 2 ] } }"),
         "VRMLIndexedLineSet has 2 colour indices for its 3 coordinate indices"},
        {"Vrml97CoordOfAnotherType",
         vrml97("Shape { geometry IndexedFaceSet { coord Normal { vector [ 0 0 0, 1 0 0, 0 1 0 ] }"
                " coordIndex [ 0, 1, 2, -1 ] } }"),
         "VRMLIndexedFaceSet has a VRMLNormal as its coord, where a VRMLCoordinate belongs"},
        {"Vrml97PointSetCoordOfAnotherType", vrml97("Shape { geometry PointSet { coord Color { color [ 1 0 0 ] } } }"),
         "VRMLPointSet has a VRMLColor as its coord, where a VRMLCoordinate belongs"},
        {"ElevationGridFewerNormalsThanVertices",
         vrml97("Shape { geometry ElevationGrid { xDimension 2 zDimension 2 height [ 0, 0, 0, 0 ]"
                " normal Normal { vector [ 0 1 0 ] } } }"),
         "VRMLElevationGrid binds a normal to each of its 4 vertices, 1 normal present"},
        {"ElevationGridFewerNormalsThanQuads",
         vrml97("Shape { geometry ElevationGrid { xDimension 3 zDimension 3 height [ 0, 0, 0, 0, 0, 0, 0, 0, 0 ]"
                " normalPerVertex FALSE normal Normal { vector [ 0 1 0, 0 1 0 ] } } }"),
         "VRMLElevationGrid binds a normal to each of its 4 quads, 2 normals present"},
        {"ElevationGridFewerTextureCoordinatesThanVertices",
         vrml97("Shape { geometry ElevationGrid { xDimension 3 zDimension 2 height [ 0, 0, 0, 0, 0, 0 ]"
                " texCoord TextureCoordinate { point [ 0 0 ] } } }"),
         "VRMLElevationGrid binds a texture coordinate to each of its 6 vertices, 1 texture coordinate present"},
        // Faces and strips of fewer than 3 vertices: the face set reads on
        // without end, the strip set's normals take minutes of memory.
        {"FaceOfOneVertex", iv(kFour + "FaceSet { numVertices [ 3, 1 ] }"),
         "FaceSet has a face of 1 vertex (vertex count 2 of 2); a face needs at least 3"},
        {"FaceOfNoVertex", iv(kFour + "FaceSet { numVertices [ 0, 3 ] }"),
         "FaceSet has a face of 0 vertices (vertex count 1 of 2); a face needs at least 3"},
        {"FaceOfTwoVerticesWithNormals",
         iv(kFour + "Normal { vector [ 0 0 1, 0 0 1 ] } NormalBinding { value PER_VERTEX } FaceSet { numVertices [ 2 ] }"),
         "FaceSet has a face of 2 vertices (vertex count 1 of 1); a face needs at least 3"},
        {"FaceOfTheRestOfTheCoordinates", iv(kFour + "FaceSet { startIndex 2 numVertices [ -1 ] }"),
         "FaceSet has a face of 2 vertices (the coordinates from its start index); a face needs at least 3"},
        {"FaceOfItsOwnVertexProperty",
         iv("FaceSet { vertexProperty VertexProperty { vertex [ 0 0 0, 1 0 0, 0 1 0 ] } numVertices [ 3, 0 ] }"),
         "FaceSet has a face of 0 vertices (vertex count 2 of 2); a face needs at least 3"},
        {"StripsOfTwoVertices", iv(kFour + "TriangleStripSet { numVertices [ 2, 2 ] }"),
         "TriangleStripSet has a strip of 2 vertices (vertex count 1 of 2); a strip needs at least 3"},
        {"StripOfNoVertex", iv(kFour + "TriangleStripSet { numVertices [ 0, 4 ] }"),
         "TriangleStripSet has a strip of 0 vertices (vertex count 1 of 2); a strip needs at least 3"},
    };
}

// Reads and loads the file in a child with DISPLAY as given (or unset); the
// child's exit status is `loaded ? 0 : 1`, its standard error is returned.
ChildResult loadInChild(const std::string& file, bool withDisplay, std::string* errors, int* triangles = nullptr,
                        int* libraryTriangles = nullptr)
{
    // The child's standard error and its two counts pass back through files in this folder, which
    // goes when the call returns, after both are read.
    TempDir dir;
    const std::string errorFile = (dir.path() / "stderr.txt").string();
    const std::string countFile = (dir.path() / "count.txt").string();
    // stderrPath sends the child's standard error to errorFile, read back whole once the child is
    // over.
    ChildLimits limits;
    limits.stderrPath = errorFile;
    // The software GL driver reserves address space for its threads.
    limits.memoryKb = 4L * 1024 * 1024;
    // The lambda's return value is the child's exit status: 1 for a refused load, 2 when the
    // library itself cannot read the file again, 0 with the counts written.
    const ChildResult result = runInChild(
        [&] {
            // Only the child's environment loses DISPLAY, so later cases in the parent still see
            // it.
            if (!withDisplay) unsetenv("DISPLAY");
            initInventorLibrary();
            RefPointer<MorvendixScene> scene = new MorvendixScene;
            // A refusal ends the child here with status 1; the refused-shape test expects exactly
            // this status and the message on standard error.
            if (!scene->readInventorScene(file)) return 1;
            // The library's own count of the same file, after the load has
            // made its offscreen context provider current.
            int library = 0;
            SoInput input;
            // Status 2, distinct from a refused load, marks a file the load accepted but the
            // library's own reader does not.
            if (!input.openFile(file.c_str(), TRUE)) return 2;
            SoSeparator* root = SoDB::readAll(&input);
            if (!root) return 2;
            root->ref();
            SoCallbackAction action;
            action.addTriangleCallback(
                SoShape::getClassTypeId(),
                [](void* count, SoCallbackAction*, const SoPrimitiveVertex*, const SoPrimitiveVertex*,
                   const SoPrimitiveVertex*) { ++*static_cast<int*>(count); },
                &library);
            action.apply(root);
            root->unref();
            // Written only on success, as "loadCount libraryCount", the order read back below.
            std::ofstream(countFile) << scene->myNumTriangles << " " << library << "\n";
            return 0;
        },
        limits);
    // Read even when the child crashed or was killed, so whatever it printed before reaches the
    // failure message.
    std::ifstream text(errorFile);
    std::stringstream content;
    content << text.rdbuf();
    *errors = content.str();
    std::ifstream counts(countFile);
    // Counts are read only when the caller asks for both; otherwise the count file is ignored.
    if (triangles && libraryTriangles) counts >> *triangles >> *libraryTriangles;
    return result;
}

// An empty DISPLAY counts as none, the same as an unset one.
bool displayGiven()
{
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

// One temporary folder per test, holding every file the test writes.
class ShapeChecksTest : public ::testing::Test {
protected:
    TempDir myDir;
};

TEST_F(ShapeChecksTest, ShapesTheLibraryCannotTakeFailTheLoadNamingTheFault)
{
    for (const Refused& shape : refusedShapes()) {
        SCOPED_TRACE(shape.name);
        // ".wrl" for VRML97 files, whose header begins "#V"; ".iv" for Inventor files.
        const std::string file = myDir.write(std::string(shape.name) + (shape.file[0] == '#' && shape.file[1] == 'V'
                                                                             ? ".wrl"
                                                                             : ".iv"),
                                             shape.file);
        // Each file loads with the display when one is given, and always without one.
        for (const bool withDisplay : {true, false}) {
            if (withDisplay && !displayGiven()) continue;
            SCOPED_TRACE(withDisplay ? "with a display" : "without a display");
            std::string errors;
            const ChildResult result = loadInChild(file, withDisplay, &errors);
            // A child that never started leaves nothing to check, so the case stops here.
            ASSERT_NE(result.kind, ChildResult::Kind::NotStarted) << result.how;
            // Exit status 1 means readInventorScene returned false; a crash, a signal or a kill at
            // the memory limit does not give it.
            EXPECT_TRUE(result.exitedWith(1)) << result.how;
            // The fault must follow the file's path and end its line, not just appear somewhere.
            EXPECT_NE(errors.find(file + ": " + shape.fault + "\n"), std::string::npos) << errors;
            // The load's closing line must follow the fault.
            EXPECT_NE(errors.find("Unable to load file. Exit.\n"), std::string::npos) << errors;
        }
    }
}

TEST_F(ShapeChecksTest, SoundShapesOfTheSameKindsLoadWhatTheLibraryMakes)
{
    // Three texture coordinates here, so index 2 of the marker set below is within the list, where
    // two make it a fault.
    const std::string textured = "Texture2 { image 1 1 3 0xff0000 } TextureCoordinate2 { point [ 0 0, 1 0, 0 1 ] } ";
    struct Sound {
        const char* name;
        std::string file;
        // The load's expected triangles; -1 leaves the count to the comparison with the library's
        // own alone.
        int triangles;
        // Set for the NURBS patch, which is loaded only when a display is given.
        bool needsDisplay = false;
    };
    // Worked counts: FacesAndStripsOfThreeAndMore makes 1 + 1 from the faces, 1 + 1 from the
    // 3-vertex strips and 4 from the 6-vertex strip, 8 in all; the 2 x 2 elevation grid is one
    // quad, 2 triangles; in PointAndMarkerSets only the FaceSet makes a triangle.
    const Sound cases[] = {
        {"Curves",
         iv(kFour + "NurbsCurve { numControlPoints 4 knotVector [ 0, 0, 0, 0, 1, 1, 1, 1 ] }"
                    " IndexedNurbsCurve { numControlPoints 2 coordIndex [ 0, 3 ] knotVector [ 0, 0, 1, 1 ] }"),
         0},
        {"BilinearPatch", iv(kFour + "NurbsSurface { numUControlPoints 2 numVControlPoints 2 " + kPatch + " }"), 2,
         true},
        {"PointAndMarkerSetsWithinTheirLists",
         iv(kFour + textured + "Normal { vector [ 0 0 1, 0 0 1, 0 0 1 ] } IndexedPointSet { coordIndex [ 0, 1, 2 ]"
                               " normalIndex [ 2, 1, 0 ] } IndexedMarkerSet { coordIndex [ 0, -1, 2 ]"
                               " textureCoordIndex [ 2, 0, 1 ] } FaceSet { numVertices [ 3 ] }"),
         1},
        {"Vrml97FaceSetWithItsCoord",
         vrml97("Shape { geometry IndexedFaceSet { coord Coordinate { point [ 0 0 0, 1 0 0, 0 1 0 ] }"
                " coordIndex [ 0, 1, 2, -1 ] } }"),
         1},
        {"Vrml97FaceSetWithoutCoordOrFaces", vrml97("Shape { geometry IndexedFaceSet { } }"), 0},
        {"Vrml97PolylinesWithTheirColours",
         vrml97("Shape { geometry IndexedLineSet { coord Coordinate { point [ 0 0 0, 1 0 0, 0 1 0 ] }"
                " color Color { color [ 1 0 0 ] } colorIndex [ 0, 0, -1, 0, 0 ] coordIndex [ 0, 1, -1, 1, 2, -1 ] } }"
                " Shape { geometry IndexedFaceSet { coord Coordinate { point [ 0 0 0, 1 0 0, 0 1 0 ] }"
                " coordIndex [ 0, 1, 2 ] } }"),
         1},
        {"ElevationGridWithANormalForEachVertex",
         vrml97("Shape { geometry ElevationGrid { xDimension 2 zDimension 2 height [ 0, 0, 0, 0 ]"
                " normal Normal { vector [ 0 1 0, 0 1 0, 0 1 0, 0 1 0 ] } } }"),
         2},
        {"EmptyFaceAndStripSets", iv(kFour + "FaceSet { numVertices [ 0 ] } TriangleStripSet { numVertices [ 0 ] }"),
         0},
        {"FacesAndStripsOfThreeAndMore",
         iv(kSix + "FaceSet { numVertices [ 3, 3 ] } TriangleStripSet { numVertices [ 3, 3 ] }"
                   " TriangleStripSet { numVertices [ 6 ] }"),
         8},
        {"RoundShapesAtFullComplexity", iv("Complexity { value 1 } Sphere { } Cone { } Cylinder { }"), -1},
    };
    for (const Sound& sound : cases) {
        SCOPED_TRACE(sound.name);
        const std::string file =
            myDir.write(std::string(sound.name) + (sound.file[0] == '#' && sound.file[1] == 'V' ? ".wrl" : ".iv"),
                        sound.file);
        for (const bool withDisplay : {true, false}) {
            if (withDisplay && !displayGiven()) continue;
            // Without a display the patch would be refused, so only the display run checks it.
            if (sound.needsDisplay && !withDisplay) continue;  // refused, as the NURBS tests show
            SCOPED_TRACE(withDisplay ? "with a display" : "without a display");
            std::string errors;
            // Different start values, so a pair of counts left unread does not pass as equal.
            int triangles = -2, library = -3;
            const ChildResult result = loadInChild(file, withDisplay, &errors, &triangles, &library);
            ASSERT_NE(result.kind, ChildResult::Kind::NotStarted) << result.how;
            EXPECT_TRUE(result.exitedWith(0)) << result.how << "\n" << errors;
            // Whatever the shape, the load must hold as many triangles as the library's traversal
            // of the same file makes.
            EXPECT_EQ(triangles, library);
            if (sound.triangles >= 0) {
                EXPECT_EQ(triangles, sound.triangles);
            }
        }
    }
    // Checked after the loop, so every other case has run before a missing display is reported.
    MORVENDIL_TEST_NEEDS(displayGiven(), "no DISPLAY: the NURBS patch was not loaded");
}

// The triangles a traversal would make, counted ahead: exact for cubes and
// faces, at most a little more than the library makes of round shapes.
TEST_F(ShapeChecksTest, TrianglesOfSharedGraphsAreCountedAhead)
{
    struct Case {
        const char* name;
        std::string body;
        bool exact;
    };
    // Shared nodes count once for each place they are used: SharedCube traverses four cubes,
    // SharedGroupsOfGroups seven (one in a, two in b, four in c).
    const Case cases[] = {
        {"SharedCube", "DEF c Cube { } Translation { translation 3 0 0 } USE c Group { USE c USE c }", true},
        {"SharedFacesAndStrips",
         "DEF part Separator { " + kSix +
             "IndexedFaceSet { coordIndex [ 0, 1, 4, 3, -1, 1, 2, 5, -1 ] } TriangleStripSet { numVertices [ 4 ] }"
             " QuadMesh { verticesPerRow 3 verticesPerColumn 2 } } Separator { USE part } USE part",
         true},
        {"SharedGroupsOfGroups", "DEF a Group { Cube { } } DEF b Group { USE a USE a } DEF c Group { USE b USE b }",
         true},
        {"RoundShapesAtTheHighestComplexity",
         "Complexity { value 0.2 } Cube { } Separator { Complexity { value 1 } Sphere { } Cone { } Cylinder { } }",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoInput input;
        const std::string text = inventorFile(c.body);
        input.setBuffer(text.data(), text.size());
        SoSeparator* root = SoDB::readAll(&input);
        // A file the library cannot read leaves no graph to count, so the case stops.
        ASSERT_NE(root, nullptr);
        root->ref();
        // The library's own triangle traversal, as counted in the support header.
        const uint64_t library = libraryTriangles(root);
        // Also keeps library - 1 below from wrapping around in the unsigned count.
        ASSERT_GT(library, 0u);
        // Never fewer than the library makes; as many for exact kinds, at
        // most a quarter more for round ones.
        EXPECT_NE(findSceneGraphCycle(root, library - 1), "");
        // Exact kinds pass at a bound of exactly the library's count; round ones at a quarter
        // more, e.g. 1000 triangles give a bound of 1250.
        EXPECT_EQ(findSceneGraphCycle(root, c.exact ? library : library + library / 4), "");
        root->unref();
    }
}

// Groups used twice, level upon level, nested in place: 2^16 spheres of the
// finest complexity from 18 lines, fewer shapes than the bound on them but
// more triangles than a load holds. Refused at once, before any traversal,
// on any machine.
TEST_F(ShapeChecksTest, SharedGraphOfMoreTrianglesThanALoadHoldsFailsTheLoad)
{
    // The innermost group: one sphere at the finest complexity.
    std::string body = "DEF g0 Separator { Complexity { value 1 } Sphere { } }";
    // Each level holds the level below once in place and once by USE, doubling it: after 16 levels
    // the root holds 2^16 = 65536 spheres.
    for (int i = 1; i <= 16; ++i)
        body = "DEF g" + std::to_string(i) + " Group { " + body + " USE g" + std::to_string(i - 1) + " }";
    // The file stays small although its traversal would be vast, since every level names the one
    // below only twice.
    const std::string file = myDir.write("shared_spheres.iv", inventorFile(body));
    std::string errors;
    // Without a display, as the refusal comes before any traversal and needs no context.
    const ChildResult result = loadInChild(file, false, &errors);
    ASSERT_NE(result.kind, ChildResult::Kind::NotStarted) << result.how;
    EXPECT_TRUE(result.exitedWith(1)) << result.how;
    // 117964800 = 65536 spheres x 1800 triangles each as counted ahead; only the text up to "more
    // than the " is fixed here, not the bound that follows.
    EXPECT_NE(errors.find(file + ": a traversal of the scene graph would make up to 117964800 triangles, more than the "),
              std::string::npos)
        << errors;
}

}  // namespace
