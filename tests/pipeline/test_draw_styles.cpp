// Only what the scene draws as filled faces is a surface to rebuild: shapes
// under a draw style of lines, points or none give the load no triangles,
// widen no box and add nothing to the triangle count ahead of the load, so a
// model with a wireframe copy of itself rebuilds and bakes as the model
// alone.

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <string>
#include <vector>

#include <Inventor/nodes/SoDrawStyle.h>
#include <Inventor/nodes/SoSeparator.h>

#include "core/CompactMesh.h"
#include "core/Image.h"
#include "core/Mesh.h"
#include "intake/SceneGraphCycleCheck.h"
#include "scene/SceneTriangleOctree.h"
#include "texture/TextureExtractor.h"
#include "tests/pipeline/PipelineTestSupport.h"
#include "tests/pipeline/test_scene_load_support.h"

using namespace pipeline_test;

namespace {

std::string inventorFile(const std::string& body) { return "#Inventor V2.1 ascii\n\n" + body + "\n"; }

struct StyleCase {
    const char* name;
    std::string file;
    int triangles;      // of the cubes of edge 2 drawn filled
    double minX, maxX;  // where they begin and end along x
};

std::string unitCubes(const std::string& hidden)
{
    return inventorFile("Cube { } Separator { " + hidden + " Translation { translation 4 0 0 } Cube { } }");
}

const std::vector<StyleCase>& styleCases()
{
    static const std::vector<StyleCase> cases = {
        {"Invisible", unitCubes("DrawStyle { style INVISIBLE }"), 12, -1, 1},
        {"Lines", unitCubes("DrawStyle { style LINES }"), 12, -1, 1},
        {"Points", unitCubes("DrawStyle { style POINTS }"), 12, -1, 1},
        {"VrmlOneLines",
         "#VRML V1.0 ascii\n\nSeparator { Cube { } Separator { DrawStyle { style LINES }"
         " Translation { translation 4 0 0 } Cube { } } }\n",
         12, -1, 1},
        {"SeparatorEndsTheStyle",
         inventorFile("Separator { DrawStyle { style LINES } Cube { } } Translation { translation 4 0 0 } Cube { }"),
         12, 3, 5},
        {"GroupPassesTheStyleOn",
         inventorFile("Group { DrawStyle { style LINES } } Cube { } Translation { translation 4 0 0 }"
                      " DrawStyle { style FILLED } Cube { }"),
         12, 3, 5},
        {"ChosenChildPassesTheStyleOn",
         inventorFile("Switch { whichChild 0 DrawStyle { style INVISIBLE } } Cube { }"
                      " Switch { whichChild 1 DrawStyle { style FILLED } Info { } }"
                      " Translation { translation 4 0 0 } Cube { }"),
         0, 0, 0},
        {"TransformSeparatorPassesTheStyleOn",
         inventorFile("TransformSeparator { DrawStyle { style LINES } } Cube { }"
                      " Translation { translation 4 0 0 } DrawStyle { } Cube { }"),
         12, 3, 5},
        // A draw style node whose style is not given still sets the default.
        {"OtherFieldsSetFilled",
         inventorFile("DrawStyle { style LINES } DrawStyle { lineWidth 2 } Cube { }"), 12, -1, 1},
        {"IgnoredStyleChangesNothing",
         inventorFile("DrawStyle { style LINES ~ } Cube { } Translation { translation 4 0 0 }"
                      " DrawStyle { style POINTS } Cube { }"),
         12, -1, 1},
        {"ArrayCopiesEachStartFilled",
         inventorFile("Array { numElements1 2 separation1 4 0 0 Cube { } DrawStyle { style LINES } }"), 24, -1, 5},
        {"SharedGroupDrawnFilledOnce",
         inventorFile("Separator { DrawStyle { style LINES } DEF shared Separator { Cube { } } }"
                      " Translation { translation 4 0 0 } USE shared"),
         12, 3, 5},
        {"SharedGroupFilledFirst",
         inventorFile("DEF shared Separator { Cube { } } Separator { DrawStyle { style INVISIBLE }"
                      " Translation { translation 4 0 0 } USE shared }"),
         12, -1, 1},
        {"KitAppearance",
         inventorFile("ShapeKit { appearance AppearanceKit { drawStyle DrawStyle { style LINES } } shape Cube { } }"
                      " Translation { translation 4 0 0 } ShapeKit { shape Cube { } }"),
         12, 3, 5},
    };
    return cases;
}

class DrawStyleTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { initInventorLibrary(); }
    TempDir myDir;
};

// Through the real load: the count, the stores, the box that sizes the grid
// and the statistics all hold the filled cube only; the count ahead of the
// load is that of the feed exactly.
TEST_F(DrawStyleTest, OnlyFilledShapesLoad)
{
    for (const StyleCase& c : styleCases()) {
        SCOPED_TRACE(c.name);
        StatisticsCapture statistics;
        RefPointer<MorvendixScene> scene = loadScene(myDir.write("scene.iv", c.file));
        ASSERT_TRUE(scene);
        EXPECT_EQ(scene->myNumTriangles, c.triangles);
        EXPECT_EQ(scene_load_test::storedTriangles(*scene->myTriangleOctree).size(), size_t(c.triangles));
        EXPECT_EQ(scene->myOriginalMesh->numValidTriangles(), c.triangles);
        if (c.triangles > 0) {
            const double min[3] = {c.minX, -1, -1}, max[3] = {c.maxX, 1, 1};
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(scene->myTriangleMin[i], min[i]) << "axis " << i;
                EXPECT_EQ(scene->myTriangleMax[i], max[i]) << "axis " << i;
                EXPECT_EQ(scene->myBoundingBoxOrigin[i], min[i]) << "axis " << i;
                EXPECT_EQ(scene->myBoundingBoxSize[i], max[i] - min[i]) << "axis " << i;
            }
            ASSERT_FALSE(statistics.texts.empty());
            const std::string& text = statistics.texts.back();
            EXPECT_NE(text.find("Triangles:   " + std::to_string(c.triangles) + "\n"), std::string::npos) << text;
            EXPECT_NE(text.find("   Min       = " + std::to_string(c.minX) + ", -1.000000, -1.000000\n"),
                      std::string::npos)
                << text;
            EXPECT_NE(text.find("   Size      = " + std::to_string(c.maxX - c.minX) + ", 2.000000, 2.000000\n"),
                      std::string::npos)
                << text;
        } else {
            EXPECT_EQ(scene->myTriangleMin[0], DBL_MAX);
            EXPECT_EQ(scene->myTriangleMax[0], -DBL_MAX);
        }
        // The counting pass on its own agrees.
        ASSERT_TRUE(scene->computeBoundingBoxFromInventorScene());
        EXPECT_EQ(scene->myNumTriangles, c.triangles);
        EXPECT_EQ(findSceneGraphCycle(scene->mySceneRoot, uint64_t(c.triangles)), "");
        if (c.triangles > 0) {
            EXPECT_NE(findSceneGraphCycle(scene->mySceneRoot, uint64_t(c.triangles) - 1), "");
        }
    }
}

// An overriding style holds below it against the styles there; the loaded
// graph, given one at its top, is counted again.
TEST_F(DrawStyleTest, OverridingStyleHoldsBelowIt)
{
    struct Case {
        SoDrawStyle::Style top, inside;
        int triangles;
    };
    const Case cases[] = {
        {SoDrawStyle::LINES, SoDrawStyle::FILLED, 0},
        {SoDrawStyle::INVISIBLE, SoDrawStyle::FILLED, 0},
        {SoDrawStyle::FILLED, SoDrawStyle::LINES, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.top));
        RefPointer<MorvendixScene> scene = loadScene(myDir.write(
            "scene.iv", inventorFile("Separator { DrawStyle { style " +
                                     std::string(c.inside == SoDrawStyle::FILLED ? "FILLED" : "LINES") +
                                     " } Cube { } } Translation { translation 4 0 0 } Cube { }")));
        ASSERT_TRUE(scene);
        SoDrawStyle* overriding = new SoDrawStyle;
        overriding->style = c.top;
        overriding->setOverride(TRUE);
        scene->mySceneRoot->insertChild(overriding, 0);
        ASSERT_TRUE(scene->computeBoundingBoxFromInventorScene());
        EXPECT_EQ(scene->myNumTriangles, c.triangles);
        EXPECT_EQ(findSceneGraphCycle(scene->mySceneRoot, uint64_t(c.triangles)), "");
        if (c.triangles > 0) {
            EXPECT_NE(findSceneGraphCycle(scene->mySceneRoot, uint64_t(c.triangles) - 1), "");
        }
    }
}

// The viewer's wireframe switch sits on the render root, above the scene:
// it is no style of the scene's and takes nothing from the load.
TEST_F(DrawStyleTest, ViewersWireframeSwitchLeavesTheLoadAlone)
{
    RefPointer<MorvendixScene> scene = loadScene(myDir.write("scene.iv", unitCubes("")));
    ASSERT_TRUE(scene);
    scene->myDrawStyle->style = SoDrawStyle::LINES;
    ASSERT_TRUE(scene->computeBoundingBoxFromInventorScene());
    EXPECT_EQ(scene->myNumTriangles, 24);
}

// Where the graph is refused for its triangles, only the filled ones count:
// thousands of wireframe cubes beside one drawn cube are let through.
TEST_F(DrawStyleTest, WireframeShapesDoNotCountTowardsTheLoadsLimit)
{
    RefPointer<MorvendixScene> scene = loadScene(myDir.write(
        "scene.iv", inventorFile("Cube { } Separator { DrawStyle { style LINES }"
                                 " Array { numElements1 100 numElements2 100 Cube { } } }")));
    ASSERT_TRUE(scene);
    EXPECT_EQ(scene->myNumTriangles, 12);
    EXPECT_EQ(findSceneGraphCycle(scene->mySceneRoot, 12), "");
}

// A textured model, and a black copy of it drawn 0.01 above as lines, as
// points or not at all: resampled, simplified and baked, the copy changes
// no byte of the result.
struct Result {
    std::vector<Vec3f> vertices;
    std::vector<CompactTriangle> triangles;
    std::vector<Vec2f> texCoords;
    RefPointer<Image> atlas;
};

Result runOn(const std::string& path)
{
    Result result;
    RefPointer<MorvendixScene> scene = loadScene(path);
    EXPECT_TRUE(scene);
    if (!scene) return result;
    RunSettings s;
    s.textureQuality = 2;
    EXPECT_TRUE(runPipeline(*scene, s));
    if (!scene->myOutputMesh || !scene->myTextureExtractor) return result;
    result.vertices = scene->myOutputMesh->myVertices;
    result.triangles = scene->myOutputMesh->myTriangles;
    result.texCoords = scene->myOutputMesh->myTexCoords;
    result.atlas = scene->myTextureExtractor->myAtlasImage;
    return result;
}

bool sameBytes(const void* a, const void* b, size_t n) { return n == 0 || std::memcmp(a, b, n) == 0; }

template <class T>
bool sameBytes(const std::vector<T>& a, const std::vector<T>& b)
{
    return a.size() == b.size() && sameBytes(a.data(), b.data(), a.size() * sizeof(T));
}

TEST_F(DrawStyleTest, WireframeCopyChangesNothingOfTheResult)
{
    const std::string model =
        "Texture2 { image 4 4 3"
        " 0xff0000 0xff0000 0x00ff00 0x00ff00 0xff0000 0xff0000 0x00ff00 0x00ff00"
        " 0x0000ff 0x0000ff 0xffff00 0xffff00 0x0000ff 0x0000ff 0xffff00 0xffff00 }"
        " Rotation { rotation 0.3 1 0.2 0.4 }"
        " Coordinate3 { point [ -1 -0.75 -0.5, 1 -0.75 -0.5, 1 0.75 -0.5, -1 0.75 -0.5,"
        " -1 -0.75 0.5, 1 -0.75 0.5, 1 0.75 0.5, -1 0.75 0.5 ] }"
        " IndexedFaceSet { coordIndex [ 0, 3, 2, 1, -1, 4, 5, 6, 7, -1, 0, 1, 5, 4, -1,"
        " 2, 3, 7, 6, -1, 0, 4, 7, 3, -1, 1, 2, 6, 5, -1 ] }";
    const Result alone = runOn(myDir.write("alone.iv", inventorFile("Separator { " + model + " }")));
    ASSERT_FALSE(alone.triangles.empty());
    ASSERT_TRUE(alone.atlas);
    for (const char* style : {"LINES", "POINTS", "INVISIBLE"}) {
        SCOPED_TRACE(style);
        const std::string copy = "Separator { DrawStyle { style " + std::string(style) +
                                 " } Material { diffuseColor 0 0 0 } Translation { translation 0 0.01 0 } " +
                                 model + " }";
        const Result both = runOn(myDir.write("both.iv", inventorFile("Separator { " + model + " } " + copy)));
        EXPECT_TRUE(sameBytes(both.vertices, alone.vertices));
        EXPECT_TRUE(sameBytes(both.triangles, alone.triangles));
        EXPECT_TRUE(sameBytes(both.texCoords, alone.texCoords));
        ASSERT_TRUE(both.atlas);
        EXPECT_EQ(both.atlas->myWidth, alone.atlas->myWidth);
        EXPECT_EQ(both.atlas->myHeight, alone.atlas->myHeight);
        EXPECT_TRUE(both.atlas->myWidth == alone.atlas->myWidth && both.atlas->myHeight == alone.atlas->myHeight &&
                    sameBytes(both.atlas->myData, alone.atlas->myData, alone.atlas->byteCount()));
    }
}

}  // namespace
