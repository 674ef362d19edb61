// Text shapes load as the library draws them: the same triangles in both
// traversals, where the drawing puts them and within the library's own box
// of the node, whatever the font, parts, justification and lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <Inventor/SbViewportRegion.h>
#include <Inventor/actions/SoGLRenderAction.h>
#include <Inventor/elements/SoGLCacheContextElement.h>
#include <Inventor/nodes/SoScale.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoTranslation.h>

#include "pipeline/MorvendixScene.h"
#include "scene/SceneTriangleOctree.h"
#include "tests/TestRequirement.h"
#include "tests/pipeline/test_scene_load_support.h"
#include "tests/viewer/GLTestContext.h"

using namespace scene_load_test;

namespace {

struct TriangleBox {
    double lo[3] = {DBL_MAX, DBL_MAX, DBL_MAX};
    double hi[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
    long triangles = 0;
    // Texture coordinates, of textured triangles only.
    double texLo[2] = {DBL_MAX, DBL_MAX};
    double texHi[2] = {-DBL_MAX, -DBL_MAX};

    void grow(const double p[3])
    {
        for (int i = 0; i < 3; ++i) {
            lo[i] = std::min(lo[i], p[i]);
            hi[i] = std::max(hi[i], p[i]);
        }
    }
    void growTexture(double s, double t)
    {
        texLo[0] = std::min(texLo[0], s);
        texLo[1] = std::min(texLo[1], t);
        texHi[0] = std::max(texHi[0], s);
        texHi[1] = std::max(texHi[1], t);
    }
    bool textured() const { return texLo[0] <= texHi[0]; }
    double extent() const { return std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]}); }
};

std::string describe(const TriangleBox& box)
{
    char text[200];
    std::snprintf(text, sizeof text, "[%g %g %g] - [%g %g %g], %ld triangles", box.lo[0], box.lo[1], box.lo[2],
                  box.hi[0], box.hi[1], box.hi[2], box.triangles);
    return text;
}

void expectSameBox(const TriangleBox& actual, const TriangleBox& expected, double tolerance, const char* what)
{
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(actual.lo[i], expected.lo[i], tolerance) << what << ", axis " << i << ": " << describe(actual)
                                                             << " against " << describe(expected);
        EXPECT_NEAR(actual.hi[i], expected.hi[i], tolerance) << what << ", axis " << i << ": " << describe(actual)
                                                             << " against " << describe(expected);
    }
}

// The box of every stored triangle copy of the octree (each triangle is
// stored at least once) and the number of triangles the pass delivered.
TriangleBox octreeBox(const MorvendixScene& scene)
{
    TriangleBox box;
    std::vector<const SceneTriangleOctreeNode*> pending{&scene.myTriangleOctree->myRoot};
    while (!pending.empty()) {
        const SceneTriangleOctreeNode* node = pending.back();
        pending.pop_back();
        for (const auto& child : node->myChildren)
            if (child) pending.push_back(child.get());
        for (const SceneTriangle& t : node->myTriangles) {
            for (const Vec3d* v : {&t.vertex0, &t.vertex1, &t.vertex2}) {
                const double p[3] = {(*v)[0], (*v)[1], (*v)[2]};
                box.grow(p);
            }
            if (t.texture) {
                box.growTexture(t.s0, t.t0);
                box.growTexture(t.s1, t.t1);
                box.growTexture(t.s2, t.t2);
            }
        }
    }
    box.triangles = scene.myNumTriangles;
    return box;
}

// The counting pass run once more on the loaded graph, on its own.
TriangleBox countingPassBox(MorvendixScene& scene)
{
    for (int i = 0; i < 3; ++i) {
        scene.myTriangleMin[i] = DBL_MAX;
        scene.myTriangleMax[i] = -DBL_MAX;
    }
    EXPECT_TRUE(scene.computeBoundingBoxFromInventorScene());
    TriangleBox box;
    box.grow(scene.myTriangleMin);
    box.grow(scene.myTriangleMax);
    box.triangles = scene.myNumTriangles;
    return box;
}

// What the library draws of the graph: its OpenGL drawing caught in feedback
// mode. Without a camera the drawing's matrices are the identity, so the
// graph is scaled into the clip cube around the centre of the library's box
// (with room to spare) and the window coordinates are mapped back. Texture
// coordinates come as the drawing sends them (after the texture matrix).
bool drawnTriangles(SoNode* graph, const double boxOrigin[3], const double boxSize[3], TriangleBox* out)
{
    constexpr int kSize = 256;
    GLTestContext context(kSize, kSize);
    if (!context.ready()) return false;
    const double centre[3] = {boxOrigin[0] + boxSize[0] / 2, boxOrigin[1] + boxSize[1] / 2,
                              boxOrigin[2] + boxSize[2] / 2};
    const double reach = 4 * std::max({boxSize[0], boxSize[1], boxSize[2]}) + 1;
    SoSeparator* root = new SoSeparator;
    root->ref();
    SoScale* scale = new SoScale;
    scale->scaleFactor.setValue(float(1 / reach), float(1 / reach), float(1 / reach));
    root->addChild(scale);
    SoTranslation* translation = new SoTranslation;
    translation->translation.setValue(float(-centre[0]), float(-centre[1]), float(-centre[2]));
    root->addChild(translation);
    root->addChild(graph);

    std::vector<GLfloat> feedback(size_t(1) << 22);
    glFeedbackBuffer(GLsizei(feedback.size()), GL_3D_COLOR_TEXTURE, feedback.data());
    glRenderMode(GL_FEEDBACK);
    SoGLRenderAction render{SbViewportRegion(kSize, kSize)};
    // The library keeps what it learnt of a context (its extension string
    // too) under the cache context's number: each new context gets its own.
    render.setCacheContext(SoGLCacheContextElement::getUniqueCacheContext());
    render.apply(root);
    const GLint values = glRenderMode(GL_RENDER);
    root->unref();
    EXPECT_GE(values, 0) << "feedback buffer too small";

    const double half = kSize / 2.0;
    constexpr int kVertex = 11;  // position 3, colour 4, texture coordinates 4
    auto vertexAt = [&](GLint at) {
        const GLfloat* v = &feedback[size_t(at)];
        const double p[3] = {(v[0] / half - 1) * reach + centre[0], (v[1] / half - 1) * reach + centre[1],
                             (2.0 * v[2] - 1) * reach + centre[2]};
        out->grow(p);
        out->growTexture(v[7] / v[10], v[8] / v[10]);
    };
    for (GLint at = 0; at < values;) {
        const int token = int(feedback[size_t(at++)]);
        switch (token) {
        case GL_POLYGON_TOKEN: {
            const int corners = int(feedback[size_t(at++)]);
            for (int k = 0; k < corners; ++k, at += kVertex) vertexAt(at);
            out->triangles += corners - 2;
            break;
        }
        case GL_LINE_TOKEN:
        case GL_LINE_RESET_TOKEN: at += 2 * kVertex; break;
        case GL_POINT_TOKEN:
        case GL_BITMAP_TOKEN:
        case GL_DRAW_PIXEL_TOKEN:
        case GL_COPY_PIXEL_TOKEN: at += kVertex; break;
        case GL_PASS_THROUGH_TOKEN: at += 1; break;
        default: ADD_FAILURE() << "unknown feedback token " << token; return true;
        }
    }
    return true;
}

struct TextCase {
    const char* name;
    const char* body;
    // The library's box of the node bounds the drawn text (its width is the
    // advance, so side bearings lie inside it); it is loose or off for
    // rotated text, profiles, AsciiText and VRML97 Text.
    bool libraryBoxHolds;
    double fontSize;
    bool namedFont;
};

std::string caseName(const ::testing::TestParamInfo<TextCase>& info) { return info.param.name; }
void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

const TextCase kTextCases[] = {
    {"DefaultFontAllParts", "Text3 { string \"?\" parts ALL }", true, 12, false},
    {"DefaultFontFront", "Font { size 10 } Text3 { string \"?\" parts FRONT }", true, 10, false},
    {"DefaultFontSides", "Font { size 10 } Text3 { string \"?\" parts SIDES }", true, 10, false},
    {"DefaultFontBack", "Font { size 10 } Text3 { string \"?\" parts BACK }", true, 10, false},
    {"DefaultFontCentredLinesAllParts",
     "Font { size 2 } Text3 { string [\"AB\", \"WXYZ\"] justification CENTER parts ALL }", true, 2, false},
    {"TrueTypeAllParts", "Font { name \"DejaVu Sans\" size 10 } Text3 { string \"?\" parts ALL }", true, 10, true},
    {"TrueTypeRightLinesSides",
     "Font { name \"DejaVu Sans\" size 4 } Text3 { string [\"AB\", \"CDE\"] justification RIGHT parts SIDES }",
     true, 4, true},
    {"TrueTypeBoldCentredSpacedLinesUnderTransforms",
     "Translation { translation 5 -3 2 } Scale { scaleFactor 2 1 0.5 } Font { name \"DejaVu Serif:Bold\" size 3 }"
     " Text3 { string [\"HE\", \"WIDE\", \"ME\"] justification CENTER spacing 1.5 parts ALL }",
     true, 6, true},
    {"TrueTypeLeftLinesRotated",
     "Rotation { rotation 1 1 0 0.8 } Font { name \"DejaVu Sans\" size 5 }"
     " Text3 { string [\"Tq\", \"jy\"] parts ALL }",
     false, 5, true},
    {"TexturedTrueTypeCentredLines",
     "Texture2 { image 2 2 3 0xff0000 0x00ff00 0x0000ff 0xffffff } Font { name \"DejaVu Sans\" size 4 }"
     " Text3 { string [\"AB\", \"CDE\"] justification CENTER parts ALL }",
     true, 4, true},
    {"ProfiledSides",
     "Font { size 3 } ProfileCoordinate2 { point [0 0, 0.2 0.1, 0.5 0.1] } LinearProfile { index [0, 1, 2] }"
     " Text3 { string \"H\" parts ALL }",
     false, 3, false},
    {"AsciiTextRightLines",
     "Font { name \"DejaVu Sans\" size 3 } AsciiText { string [\"AB\", \"CD\"] justification RIGHT }", false, 3,
     true},
    {"VrmlTextMiddleLines",
     "VRMLText { string [\"H\", \"H\", \"H\"] fontStyle VRMLFontStyle { justify [\"BEGIN\", \"MIDDLE\"] size 2 } }",
     false, 2, false},
    {"VrmlTextMiddleSpacedLine",
     "VRMLText { string \"Hi\" fontStyle VRMLFontStyle { justify [\"MIDDLE\", \"MIDDLE\"] size 3 spacing 2 } }",
     false, 3, false},
    {"TexturedVrmlTextMiddleLines",
     "Texture2 { image 2 2 3 0xff0000 0x00ff00 0x0000ff 0xffffff }"
     " VRMLText { string [\"H\", \"H\"] fontStyle VRMLFontStyle { justify [\"BEGIN\", \"MIDDLE\"] size 2 } }",
     false, 2, false},
    // The correction made for the first text (size 10, with sides) is
    // undone after it: the second text, the cube after it and their
    // places are as drawn.
    {"TwoTextsOfOtherSizes",
     "Font { size 10 } Text3 { string \"?\" parts ALL } Translation { translation 12 0 0 }"
     " Font { size 1 } Text3 { string \"?\" parts ALL } Translation { translation 2 0 0 }"
     " Cube { width 0.5 height 0.5 depth 0.5 }",
     true, 10, false},
    {"VrmlTextEndLines",
     "VRMLText { string [\"H\", \"I\"] fontStyle VRMLFontStyle { justify [\"END\", \"END\"] size 2 } }", false, 2,
     false},
};

class TextTriangleTest : public ::testing::TestWithParam<TextCase> {
protected:
    static void SetUpTestSuite() { initInventorLibrary(); }

    // The case's scene loaded through the real load; null when the case
    // cannot run here.
    void load(RefPointer<MorvendixScene>* out)
    {
        const TextCase& c = GetParam();
        if (c.namedFont)
            MORVENDIL_TEST_NEEDS(std::filesystem::exists("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"),
                                 "the DejaVu fonts (fonts-dejavu-core)");
        RefPointer<MorvendixScene> scene = new MorvendixScene;
        ASSERT_TRUE(scene->readInventorScene(myDir.write("text.iv", inventorFile(c.body))));
        ASSERT_GT(scene->myNumTriangles, 0);
        *out = scene;
    }

    TempDir myDir;
};

TEST_P(TextTriangleTest, BothTraversalsDeliverTheSameTriangles)
{
    RefPointer<MorvendixScene> scene;
    load(&scene);
    if (!scene) return;
    const TriangleBox loaded = octreeBox(*scene);
    expectSameBox(countingPassBox(*scene), loaded, 1e-9 * loaded.extent(), "counting pass against octree");
    EXPECT_EQ(scene->myNumTriangles, loaded.triangles);
}

TEST_P(TextTriangleTest, LoadedTrianglesAreTheDrawnOnes)
{
    RefPointer<MorvendixScene> scene;
    load(&scene);
    if (!scene) return;
    TriangleBox drawn;
    const bool drew = drawnTriangles(scene->mySceneRoot, scene->myModelOrigin, scene->myModelSize, &drawn);
    MORVENDIL_TEST_NEEDS(drew, "an OpenGL context on a display");
    const TriangleBox loaded = octreeBox(*scene);
    EXPECT_EQ(loaded.triangles, drawn.triangles);
    expectSameBox(loaded, drawn, 1e-4 * drawn.extent(), "loaded against drawn");
    if (loaded.textured()) {
        const double extent = std::max(drawn.texHi[0] - drawn.texLo[0], drawn.texHi[1] - drawn.texLo[1]);
        for (int i = 0; i < 2; ++i) {
            EXPECT_NEAR(loaded.texLo[i], drawn.texLo[i], 1e-4 * extent) << "texture coordinate " << i;
            EXPECT_NEAR(loaded.texHi[i], drawn.texHi[i], 1e-4 * extent) << "texture coordinate " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(TextShapes, TextTriangleTest, ::testing::ValuesIn(kTextCases), caseName);

using TextInLibraryBoxTest = TextTriangleTest;

TEST_P(TextInLibraryBoxTest, LoadedTrianglesFitTheLibrarysBoxOfTheNode)
{
    RefPointer<MorvendixScene> scene;
    load(&scene);
    if (!scene) return;
    TriangleBox library;
    for (int i = 0; i < 3; ++i) {
        library.lo[i] = scene->myModelOrigin[i];
        library.hi[i] = scene->myModelOrigin[i] + scene->myModelSize[i];
    }
    // Glyph side bearings lie inside the box; they stay below a tenth of the size.
    expectSameBox(octreeBox(*scene), library, 0.1 * GetParam().fontSize, "loaded against the library's box");
}

std::vector<TextCase> casesInLibraryBox()
{
    std::vector<TextCase> cases;
    for (const TextCase& c : kTextCases)
        if (c.libraryBoxHolds) cases.push_back(c);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(TextShapes, TextInLibraryBoxTest, ::testing::ValuesIn(casesInLibraryBox()), caseName);

TEST(TextBesideModelTest, ReconstructionGridKeepsTheModelsScale)
{
    initInventorLibrary();
    TempDir dir;
    // A cube of edge 10 with a question mark of about 4.7 x 9 beside it.
    const std::string file = dir.write("cube-and-text.iv", inventorFile("Cube { width 10 height 10 depth 10 }\n"
                                                                        "Translation { translation 6 -5 4 }\n"
                                                                        "Text3 { string \"?\" parts ALL }"));
    RefPointer<MorvendixScene> scene = new MorvendixScene;
    ASSERT_TRUE(scene->readInventorScene(file));
    const int resolution = 16;
    ASSERT_TRUE(scene->resample(resolution, 0, 8));
    // The grid spans the largest side of the model (the library's box of
    // it, 15.7 across) and two cells of margin on each side; text ten times
    // too large would stretch it to over 60.
    const double largest = std::max({scene->myModelSize[0], scene->myModelSize[1], scene->myModelSize[2]});
    EXPECT_LT(largest, 16.0);
    EXPECT_LE(scene->myCellSize[0], largest * (1 + 4.0 / resolution) / resolution * 1.001);
    EXPECT_GE(scene->myCellSize[0], 10.0 * (1 + 4.0 / resolution) / resolution);
}

}  // namespace
