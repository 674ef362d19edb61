// Shapes reading more colours than are in force: after loading, the graph
// the viewer draws holds every colour index it reads, with the colours the
// triangle feed clamped the indices to.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <Inventor/SoPrimitiveVertex.h>
#include <Inventor/actions/SoCallbackAction.h>
#include <Inventor/elements/SoLazyElement.h>
#include <Inventor/nodes/SoGroup.h>
#include <Inventor/nodes/SoShape.h>

#include "pipeline/MorvendixScene.h"
#include "scene/SceneTriangleOctree.h"
#include "tests/pipeline/test_scene_load_support.h"

using namespace scene_load_test;

namespace {

// red stays -1 unless the triangle's colour was read.
struct DrawnTriangle {
    SbVec3f corners[3];
    float red = -1;
};

struct Walk {
    std::vector<DrawnTriangle> triangles;
    // One entry per triangle dropped for a material index outside the diffuse colours in force.
    std::vector<std::string> outside;
};

// Called once per generated triangle; a corner whose material index falls outside 0..colours-1 is
// recorded and the whole triangle is dropped, so the later count check fails as well.
void atTriangle(void* data, SoCallbackAction* action, const SoPrimitiveVertex* v1, const SoPrimitiveVertex* v2,
                const SoPrimitiveVertex* v3)
{
    auto* walk = static_cast<Walk*>(data);
    SoState* state = action->getState();
    const int colours = SoLazyElement::getInstance(state)->getNumDiffuse();
    const SoPrimitiveVertex* vertices[3] = {v1, v2, v3};
    DrawnTriangle t;
    for (int i = 0; i < 3; ++i) {
        t.corners[i] = vertices[i]->getPoint();
        const int index = vertices[i]->getMaterialIndex();
        if (index < 0 || index >= colours) {
            walk->outside.push_back("index " + std::to_string(index) + " of " + std::to_string(colours));
            return;
        }
    }
    // Only the first corner's colour is kept, so per-vertex cases expect the colour of the
    // triangle's first index.
    t.red = SoLazyElement::getDiffuse(state, v1->getMaterialIndex())[0];
    walk->triangles.push_back(t);
}

struct Case {
    const char* name;
    const char* body;
    std::vector<float> reds;  // of the triangles in traversal order
};

const char* const kSixFaces = "Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 0, 1 1 0 ] }";

std::string faces(const std::string& shapeFields)
{
    // Six faces over four points; the fifth is the first wound the other way, and matching by
    // ordered corners still tells the two apart.
    return "IndexedFaceSet { coordIndex [ 0,1,2,-1, 1,3,2,-1, 0,1,3,-1, 0,3,2,-1, 2,1,0,-1, 2,3,1,-1 ] " +
           shapeFields + " }";
}

const std::vector<Case>& cases()
{
    // The expected reds follow the clamping: an index past the colours takes the last one and a
    // negative index takes the first. With three colours, materialIndex 7, 0, 1, 4000000, 2, -3
    // gives 0.3, 0.1, 0.2, 0.3, 0.3, 0.1. For coordinate-indexed packed colours, point indices 2
    // and 3 lie past both colours and take 0x33.
    static const std::vector<Case> table = {
        {"per face, 2 colours for 6 faces",
         "Material { diffuseColor [ 0.1 0 0, 0.2 0 0 ] transparency [ 0, 0.5 ] } MaterialBinding { value PER_FACE }",
         {0.1f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f}},
        {"per face by index, indices past the colours and negative",
         "BaseColor { rgb [ 0.1 0 0, 0.2 0 0, 0.3 0 0 ] } MaterialBinding { value PER_FACE_INDEXED }",
         {0.3f, 0.1f, 0.2f, 0.3f, 0.3f, 0.1f}},
        {"per vertex by coordinate index, packed colours",
         "PackedColor { orderedRGBA [ 0x1a0000ff, 0x330000ff ] } MaterialBinding { value PER_VERTEX_INDEXED }",
         {0x1a / 255.0f, 0x33 / 255.0f, 0x1a / 255.0f, 0x1a / 255.0f, 0x33 / 255.0f, 0x33 / 255.0f}},
    };
    return table;
}

std::string sceneOf(size_t k)
{
    std::string shapeFields;
    // Only the PER_FACE_INDEXED case reads a materialIndex field.
    if (k == 1) shapeFields = "materialIndex [ 7, 0, 1, 4000000, 2, -3 ]";
    return std::string("Separator { ") + cases()[k].body + " " + kSixFaces + " " + faces(shapeFields) + " }";
}

class ColourPaddingTest : public ::testing::TestWithParam<size_t> {
protected:
    static void SetUpTestSuite() { initInventorLibrary(); }
    TempDir myDir;
};

// The drawn graph reads only colours it has, and the triangles have the
// colours the feed gave them.
void expectDrawnColoursMatchTheFeed(const std::string& body, const std::vector<float>& reds, TempDir& dir)
{
    RefPointer<MorvendixScene> scene = new MorvendixScene;
    ASSERT_TRUE(scene->readInventorScene(dir.write("scene.iv", inventorFile(body))));
    Walk walk;
    SoCallbackAction action;
    action.addTriangleCallback(SoShape::getClassTypeId(), atTriangle, &walk);
    action.apply(scene->myRenderRoot);
    // Any out-of-range read shows up here as a list of its descriptions.
    EXPECT_EQ(walk.outside, std::vector<std::string>{});
    ASSERT_EQ(walk.triangles.size(), reds.size());
    // Each drawn triangle must match exactly one stored record with the same corners in the same
    // order, and that record's material must carry the drawn red.
    const std::vector<SceneTriangle> stored = storedTriangles(*scene->myTriangleOctree);
    for (size_t i = 0; i < reds.size(); ++i) {
        const DrawnTriangle& drawn = walk.triangles[i];
        EXPECT_FLOAT_EQ(drawn.red, reds[i]) << "triangle " << i;
        int matches = 0;
        for (const SceneTriangle& t : stored) {
            // Exact comparison: stored vertices must equal the drawn float corners widened to
            // double.
            if (t.vertex0 != Vec3d(drawn.corners[0][0], drawn.corners[0][1], drawn.corners[0][2]) ||
                t.vertex1 != Vec3d(drawn.corners[1][0], drawn.corners[1][1], drawn.corners[1][2]) ||
                t.vertex2 != Vec3d(drawn.corners[2][0], drawn.corners[2][1], drawn.corners[2][2]))
                continue;
            ++matches;
            // materialNumber is 1-based, so the material table is indexed by it minus one.
            EXPECT_EQ(scene->myTriangleOctree->getMaterial(t.materialNumber - 1)->diffuse[0], drawn.red)
                << "triangle " << i;
        }
        EXPECT_EQ(matches, 1) << "triangle " << i;
    }
}

TEST_P(ColourPaddingTest, DrawnGraphReadsOnlyItsColoursWhichAreTheFeeds)
{
    SCOPED_TRACE(cases()[GetParam()].name);
    expectDrawnColoursMatchTheFeed(sceneOf(GetParam()), cases()[GetParam()].reds, myDir);
}

// One test instance per row of the case table.
INSTANTIATE_TEST_SUITE_P(Bindings, ColourPaddingTest, ::testing::Range(size_t(0), cases().size()));

TEST_F(ColourPaddingTest, SharedMaterialIsPaddedForItsMostDemandingShape)
{
    // A material read by a shape with 6 faces and by one with 2 strips, and
    // a vertex property's single colour bound to 2 faces.
    const std::string body =
        "Separator { DEF M Material { diffuseColor [ 0.1 0 0, 0.2 0 0 ] } MaterialBinding { value PER_FACE } " +
        std::string(kSixFaces) + " " + faces("") +
        " Separator { MaterialBinding { value PER_PART } IndexedTriangleStripSet { coordIndex [ 0,1,2,-1, 1,2,3,-1 ] } }"
        " Separator { MaterialBinding { value PER_FACE } FaceSet { numVertices [ 3, 3 ] vertexProperty"
        " VertexProperty { vertex [ 0 0 1, 1 0 1, 0 1 1, 0 0 2, 1 0 2, 0 1 2 ] orderedRGBA [ 0x660000ff ] } } } }";
    // The six faces read the shared two colours as 0.1 then 0.2; the two strips bound per part
    // read 0.1 and 0.2; the single packed colour 0x66, which is 102 / 255 = 0.4, covers both faces
    // of the FaceSet.
    expectDrawnColoursMatchTheFeed(body, {0.1f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.1f, 0.2f, 0.4f, 0.4f}, myDir);
}

// A cube yields twelve triangles, two per side: side 0 reads 0.1, and sides 1 to 5 read 0.2, with
// sides past the second clamped to it.
TEST_F(ColourPaddingTest, CubeSidesBoundPerPartReadOnlyTheirColours)
{
    // Two triangles on each of the six sides; sides past the second take it.
    expectDrawnColoursMatchTheFeed(
        "Separator { Material { diffuseColor [ 0.1 0 0, 0.2 0 0 ] } MaterialBinding { value PER_PART } Cube { } }",
        {0.1f, 0.1f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f}, myDir);
}

}  // namespace
