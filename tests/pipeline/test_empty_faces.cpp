// Faces and strips of fewer than three vertices in indexed shapes: loading
// keeps every face after them, with the colours and normals bound to it, as
// the same shape written without them gives.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <Inventor/SbViewportRegion.h>
#include <Inventor/SoDB.h>
#include <Inventor/SoInput.h>
#include <Inventor/SoPrimitiveVertex.h>
#include <Inventor/actions/SoCallbackAction.h>
#include <Inventor/actions/SoGetBoundingBoxAction.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoShape.h>

#include "pipeline/MorvendixScene.h"
#include "scene/SceneTriangleOctree.h"
#include "tests/pipeline/PipelineTestSupport.h"
#include "tests/pipeline/test_scene_load_support.h"

using namespace scene_load_test;

namespace {

// Each row pairs a file whose indexed shapes hold faces or strips of fewer than three vertices
// with the same shape written without them; the test loads both and expects the same triangles,
// colours and normals.
struct Case {
    const char* name;
    std::string withShortFaces;
    std::string without;  // the same shape written without them
};

// Three triangles along x, the second (and a face of the quads) lost to the
// traversal when a short face comes first.
const char* const kPoints =
    "Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 0,  2 0 0, 3 0 0, 2 1 0,  4 0 0, 5 0 0, 4 1 0, 5 1 0 ] }";
// Four distinct reds, so the colour a face ends up with shows in its record's red value and a
// shift of one index is caught.
const char* const kColours = "Material { diffuseColor [ 0.1 0 0, 0.2 0 0, 0.3 0 0, 0.4 0 0 ] }";
// Four distinct normals, each of unit length (0.6² + 0.8² = 1), so a normal taken from the wrong
// index changes the record.
const char* const kNormals = "Normal { vector [ 1 0 0, 0 1 0, 0 0 1, 0.6 0.8 0 ] }";
// The same ten points as kPoints, written as a VRML97 coordinate node for the VRMLIndexedFaceSet
// rows.
const char* const kVrmlPoints =
    "coord VRMLCoordinate { point [ 0 0 0, 1 0 0, 0 1 0,  2 0 0, 3 0 0, 2 1 0,  4 0 0, 5 0 0, 4 1 0, 5 1 0 ] }";

// Puts the coordinates first, then any binding or property nodes, then the shape, all in one
// Separator, so the properties apply to the shape that follows them.
std::string inventor(const std::string& nodes, const std::string& shape)
{
    return inventorFile("Separator { " + std::string(kPoints) + " " + nodes + " " + shape + " }");
}

std::string faceSet(const std::string& fields) { return "IndexedFaceSet { " + fields + " }"; }

const std::vector<Case>& cases()
{
    // Built once as a static; the test instantiation also reads its size. In the short-face rows
    // each empty face still takes its own binding index: with PER_FACE_INDEXED, materialIndex [ 3,
    // 0, 1, 2 ] gives 3 to the first face, 0 to the empty one, then 1 and 2, so the clean form is
    // [ 3, 1, 2 ]. With PER_PART_INDEXED strips, the strips of one and two vertices take 0 and 2,
    // leaving 1 and 3.
    static const std::vector<Case> table = {
        {"an empty face between two", inventor("", faceSet("coordIndex [ 0,1,2,-1, -1, 3,4,5,-1, 6,7,9,8,-1 ]")),
         inventor("", faceSet("coordIndex [ 0,1,2,-1, 3,4,5,-1, 6,7,9,8,-1 ]"))},
        {"a leading -1", inventor("", faceSet("coordIndex [ -1, 0,1,2,-1, 3,4,5,-1 ]")),
         inventor("", faceSet("coordIndex [ 0,1,2,-1, 3,4,5,-1 ]"))},
        {"a trailing double -1", inventor("", faceSet("coordIndex [ 0,1,2,-1, 3,4,5,-1, -1 ]")),
         inventor("", faceSet("coordIndex [ 0,1,2,-1, 3,4,5,-1 ]"))},
        {"faces of one and of two vertices",
         inventor("", faceSet("coordIndex [ 0,1,2,-1, 4,-1, 3,4,-1, 3,4,5,-1, 6,7,9 ]")),
         inventor("", faceSet("coordIndex [ 0,1,2,-1, 3,4,5,-1, 6,7,9 ]"))},
        {"colours per face by index",
         inventor(std::string(kColours) + " MaterialBinding { value PER_FACE_INDEXED }",
                  faceSet("coordIndex [ 0,1,2,-1, -1, 3,4,5,-1, 6,7,9,8,-1 ] materialIndex [ 3, 0, 1, 2 ]")),
         inventor(std::string(kColours) + " MaterialBinding { value PER_FACE_INDEXED }",
                  faceSet("coordIndex [ 0,1,2,-1, 3,4,5,-1, 6,7,9,8,-1 ] materialIndex [ 3, 1, 2 ]"))},
        {"colours per vertex by index",
         inventor(std::string(kColours) + " MaterialBinding { value PER_VERTEX_INDEXED }",
                  faceSet("coordIndex [ 0,1,2,-1, -1, 3,4,5,-1 ] materialIndex [ 0,0,0,-1, 3, 1,1,1,-1 ]")),
         inventor(std::string(kColours) + " MaterialBinding { value PER_VERTEX_INDEXED }",
                  faceSet("coordIndex [ 0,1,2,-1, 3,4,5,-1 ] materialIndex [ 0,0,0,-1, 1,1,1,-1 ]"))},
        {"normals per vertex by index, after a leading -1",
         inventor(std::string(kNormals) + " NormalBinding { value PER_VERTEX_INDEXED }",
                  faceSet("coordIndex [ -1, 0,1,2,-1, -1, 3,4,5,-1 ] normalIndex [ 3, 0,1,2,-1, 3, 2,2,2,-1 ]")),
         inventor(std::string(kNormals) + " NormalBinding { value PER_VERTEX_INDEXED }",
                  faceSet("coordIndex [ 0,1,2,-1, 3,4,5,-1 ] normalIndex [ 0,1,2,-1, 2,2,2,-1 ]"))},
        {"normals per face by index",
         inventor(std::string(kNormals) + " NormalBinding { value PER_FACE_INDEXED }",
                  faceSet("coordIndex [ 0,1,2,-1, -1, 3,4,5,-1 ] normalIndex [ 1, 3, 2 ]")),
         inventor(std::string(kNormals) + " NormalBinding { value PER_FACE_INDEXED }",
                  faceSet("coordIndex [ 0,1,2,-1, 3,4,5,-1 ] normalIndex [ 1, 2 ]"))},
        {"a vertex property's colours per vertex by index",
         inventor("", faceSet("vertexProperty VertexProperty { orderedRGBA [ 0x1a0000ff, 0x330000ff, 0x4d0000ff ] "
                              "materialBinding PER_VERTEX_INDEXED } "
                              "coordIndex [ 0,1,2,-1, -1, 3,4,5,-1 ] materialIndex [ 0,0,0,-1, 1, 2,2,2,-1 ]")),
         inventor("", faceSet("vertexProperty VertexProperty { orderedRGBA [ 0x1a0000ff, 0x330000ff, 0x4d0000ff ] "
                              "materialBinding PER_VERTEX_INDEXED } "
                              "coordIndex [ 0,1,2,-1, 3,4,5,-1 ] materialIndex [ 0,0,0,-1, 2,2,2,-1 ]"))},
        {"a shared shape", inventor("", "DEF F " + faceSet("coordIndex [ 0,1,2,-1, -1, 3,4,5,-1 ]") +
                                            " Translation { translation 0 0 1 } USE F"),
         inventor("", "DEF F " + faceSet("coordIndex [ 0,1,2,-1, 3,4,5,-1 ]") +
                          " Translation { translation 0 0 1 } USE F")},
        {"an empty strip", inventor("", "IndexedTriangleStripSet { coordIndex [ 0,1,2,-1, -1, 6,7,8,9,-1 ] }"),
         inventor("", "IndexedTriangleStripSet { coordIndex [ 0,1,2,-1, 6,7,8,9,-1 ] }")},
        {"strips of one and two vertices, colours per strip by index",
         inventor(std::string(kColours) + " MaterialBinding { value PER_PART_INDEXED }",
                  "IndexedTriangleStripSet { coordIndex [ 3,-1, 0,1,2,-1, 4,5,-1, 6,7,8,9,-1 ] "
                  "materialIndex [ 0, 1, 2, 3 ] }"),
         inventor(std::string(kColours) + " MaterialBinding { value PER_PART_INDEXED }",
                  "IndexedTriangleStripSet { coordIndex [ 0,1,2,-1, 6,7,8,9,-1 ] materialIndex [ 1, 3 ] }")},
        {"a VRML97 face set",
         inventorFile("Separator { VRMLIndexedFaceSet { " + std::string(kVrmlPoints) +
                      " coordIndex [ -1, 0,1,2,-1, -1, 3,4,5,-1, 6,7,9,8,-1,-1 ] } }"),
         inventorFile("Separator { VRMLIndexedFaceSet { " + std::string(kVrmlPoints) +
                      " coordIndex [ 0,1,2,-1, 3,4,5,-1, 6,7,9,8,-1 ] } }")},
        {"a VRML97 face set's colours per face",
         inventorFile("Separator { VRMLIndexedFaceSet { " + std::string(kVrmlPoints) +
                      " colorPerVertex FALSE color VRMLColor { color [ 0.1 0 0, 0.2 0 0, 0.3 0 0, 0.4 0 0 ] } "
                      " coordIndex [ 0,1,2,-1, -1, 3,4,5,-1, 6,7,9,8,-1 ] } }"),
         inventorFile("Separator { VRMLIndexedFaceSet { " + std::string(kVrmlPoints) +
                      " colorPerVertex FALSE color VRMLColor { color [ 0.1 0 0, 0.3 0 0, 0.4 0 0 ] } "
                      " coordIndex [ 0,1,2,-1, 3,4,5,-1, 6,7,9,8,-1 ] } }")},
        {"a VRML97 face set's colours and normals by index",
         inventorFile("Separator { VRMLIndexedFaceSet { " + std::string(kVrmlPoints) +
                      " color VRMLColor { color [ 0.1 0 0, 0.2 0 0, 0.3 0 0 ] } "
                      " normalPerVertex FALSE normal VRMLNormal { vector [ 1 0 0, 0 1 0, 0 0 1 ] } "
                      " coordIndex [ 0,1,2,-1, -1, 3,4,5,-1 ] colorIndex [ 0,0,0,-1, 2, 1,1,1,-1 ] "
                      " normalIndex [ 0, 1, 2 ] } }"),
         inventorFile("Separator { VRMLIndexedFaceSet { " + std::string(kVrmlPoints) +
                      " color VRMLColor { color [ 0.1 0 0, 0.2 0 0, 0.3 0 0 ] } "
                      " normalPerVertex FALSE normal VRMLNormal { vector [ 1 0 0, 0 1 0, 0 0 1 ] } "
                      " coordIndex [ 0,1,2,-1, 3,4,5,-1 ] colorIndex [ 0,0,0,-1, 1,1,1,-1 ] "
                      " normalIndex [ 0, 2 ] } }")},
        {"a VRML 1.0 face set",
         "#VRML V1.0 ascii\n\nSeparator { " + std::string(kPoints) +
             " IndexedFaceSet { coordIndex [ 0,1,2,-1, -1, 3,4,5,-1 ] } }\n",
         "#VRML V1.0 ascii\n\nSeparator { " + std::string(kPoints) +
             " IndexedFaceSet { coordIndex [ 0,1,2,-1, 3,4,5,-1 ] } }\n"},
    };
    return table;
}

// Coin's own count and box of a graph read from the text.
struct Drawn {
    // Incremented by countTriangle once for each triangle the callback action produces.
    int triangles = 0;
    // Starts empty and is filled from the bounding box action's result.
    SbBox3f box;
};

// The data pointer is the int counter registered with the callback; the vertices themselves are
// not used.
void countTriangle(void* data, SoCallbackAction*, const SoPrimitiveVertex*, const SoPrimitiveVertex*,
                   const SoPrimitiveVertex*)
{
    ++*static_cast<int*>(data);
}

// Reads the text with Coin directly, without MorvendixScene, so the reference count and box do not
// depend on the loader under test.
Drawn coinsView(const std::string& text)
{
    SoInput input;
    input.setBuffer(text.data(), text.size());
    // readAll returns a Separator holding every top-level node read, or null when the text does
    // not parse.
    SoSeparator* root = SoDB::readAll(&input);
    EXPECT_NE(root, nullptr);
    Drawn drawn;
    // On a parse failure the count stays 0, which the caller's ASSERT_GT then rejects.
    if (!root) return drawn;
    // Held by a reference for the two actions; the unref at the end releases the graph.
    root->ref();
    SoCallbackAction action;
    // Registered for SoShape's type, so it also applies to every shape type derived from it,
    // indexed face sets and strips included.
    action.addTriangleCallback(SoShape::getClassTypeId(), countTriangle, &drawn.triangles);
    action.apply(root);
    // Brace initialisation, since parentheses here would declare a function instead of an object.
    SoGetBoundingBoxAction box{SbViewportRegion()};
    box.apply(root);
    drawn.box = box.getBoundingBox();
    root->unref();
    return drawn;
}

// The loaded triangles as far as the comparison goes (corners, colour,
// normal), in an order of their own.
std::vector<std::string> recordsOf(const MorvendixScene& scene)
{
    auto text = [](const Vec3d& v) {
        // std::to_string prints six decimals, so values agreeing to that precision compare equal.
        return "(" + std::to_string(v.x) + " " + std::to_string(v.y) + " " + std::to_string(v.z) + ")";
    };
    std::vector<std::string> records;
    for (const SceneTriangle& t : storedTriangles(*scene.myTriangleOctree, true)) {
        // The lookup takes one less than the triangle's material number; when no material is found
        // the red is written as -1, which no colour in the table has.
        const SceneMaterial* material = scene.myTriangleOctree->getMaterial(t.materialNumber - 1);
        records.push_back(text(t.vertex0) + text(t.vertex1) + text(t.vertex2) +
                          " red " + std::to_string(material ? material->diffuse[0] : -1.0f) + " normal " +
                          text(t.normal));
    }
    // The two loads may store their triangles in different orders, so sorting makes the comparison
    // one of the triangles as a collection, with duplicates kept.
    std::sort(records.begin(), records.end());
    return records;
}

// The parameter is an index into cases().
class EmptyFacesTest : public ::testing::TestWithParam<size_t> {
protected:
    // Runs once for the whole suite, before any case loads a file.
    static void SetUpTestSuite() { initInventorLibrary(); }
    TempDir myDir;
};

TEST_P(EmptyFacesTest, LoadsEveryFaceWithItsValuesAsTheShapeWithoutThem)
{
    // A reference to a row of the static table, which lives for the whole run.
    const Case& c = cases()[GetParam()];
    SCOPED_TRACE(c.name);
    const Drawn reference = coinsView(c.without);
    // A reference that draws nothing would let a loader that drops every face pass.
    ASSERT_GT(reference.triangles, 0);

    // Set up before the load, so the statistics text the load writes is captured; the last text is
    // the one checked.
    pipeline_test::StatisticsCapture statistics;
    RefPointer<MorvendixScene> scene = new MorvendixScene;
    // The file with short faces is the one measured against Coin's view of the clean file.
    ASSERT_TRUE(scene->readInventorScene(myDir.write("short.iv", c.withShortFaces)));
    EXPECT_EQ(scene->myNumTriangles, reference.triangles);
    ASSERT_FALSE(statistics.texts.empty());
    EXPECT_NE(statistics.texts.back().find("Triangles:   " + std::to_string(reference.triangles) + "\n"),
              std::string::npos);
    // Compared as floats because Coin's box is single precision while the scene keeps doubles.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(float(scene->myTriangleMin[i]), reference.box.getMin()[i]) << "axis " << i;
        EXPECT_FLOAT_EQ(float(scene->myTriangleMax[i]), reference.box.getMax()[i]) << "axis " << i;
    }

    // The clean file is loaded by the same code, so the records compare corners, colours and
    // normals triangle by triangle and not only the count.
    RefPointer<MorvendixScene> clean = new MorvendixScene;
    ASSERT_TRUE(clean->readInventorScene(myDir.write("clean.iv", c.without)));
    // A face lost after a short face, or a colour or normal read one index off, changes the
    // records and fails here even where the count matches.
    EXPECT_EQ(recordsOf(*scene), recordsOf(*clean));
}

// Range is half-open, giving one test for each row from 0 to size - 1.
INSTANTIATE_TEST_SUITE_P(Shapes, EmptyFacesTest, ::testing::Range(size_t(0), cases().size()));

}  // namespace
