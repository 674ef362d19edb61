// The original as drawn after loading a shape with empty faces: every face,
// each in the colour Coin's own drawing of the file gives it where that
// drawing goes past the empty faces (faces of unknown type, drawn through
// Coin's convex-polygon path).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <Inventor/SbViewportRegion.h>
#include <Inventor/SoDB.h>
#include <Inventor/SoInput.h>
#include <Inventor/actions/SoGLRenderAction.h>
#include <Inventor/nodes/SoOrthographicCamera.h>
#include <Inventor/nodes/SoSeparator.h>

#include "pipeline/MorvendixScene.h"
#include "intake/InventorLibrary.h"
#include "tests/TestRequirement.h"
#include "tests/TestTempDir.h"
#include "tests/viewer/GLTestContext.h"

namespace {

// With the camera below, 8 world units span the 240 pixels, so each unit square covers 30 x 30
// pixels.
constexpr int kWidth = 240, kHeight = 60;

// Four unit squares along x at 0, 2, 4 and 6, drawn in their base colours.
const char* const kHeader =
    "ShapeHints { faceType UNKNOWN_FACE_TYPE } LightModel { model BASE_COLOR } "
    "Coordinate3 { point [ 0 0 0, 1 0 0, 1 1 0, 0 1 0,  2 0 0, 3 0 0, 3 1 0, 2 1 0, "
    " 4 0 0, 5 0 0, 5 1 0, 4 1 0,  6 0 0, 7 0 0, 7 1 0, 6 1 0 ] } ";
// Six colours, one for each face of the first case's list, counting its two empty faces.
const char* const kColours = "Material { diffuseColor [ 1 0 0, 0 1 0, 0 0 1, 1 1 0, 0 1 1, 1 0 1 ] } ";

struct Case {
    const char* name;
    std::string body;
};

const std::vector<Case>& cases()
{
    // Each case sets lone -1 entries (empty faces) before or between the squares. The VRML97 case
    // has only three squares and four colours.
    static const std::vector<Case> table = {
        {"colours per face by index",
         std::string(kHeader) + kColours +
             "MaterialBinding { value PER_FACE_INDEXED } IndexedFaceSet { coordIndex [ 0,1,2,3,-1, -1, 4,5,6,7,-1, "
             "8,9,10,11,-1, -1, 12,13,14,15,-1 ] materialIndex [ 0, 1, 2, 3, 4, 5 ] }"},
        {"colours per vertex by index",
         std::string(kHeader) + kColours +
             "MaterialBinding { value PER_VERTEX_INDEXED } IndexedFaceSet { coordIndex [ -1, 0,1,2,3,-1, -1, "
             "4,5,6,7,-1, 8,9,10,11,-1 ] materialIndex [ 5, 0,0,0,0,-1, 1, 2,2,2,2,-1, 3,3,3,3,-1 ] }"},
        {"a VRML97 face set's colours per face",
         "LightModel { model BASE_COLOR } VRMLIndexedFaceSet { convex FALSE coord VRMLCoordinate { point [ "
         "0 0 0, 1 0 0, 1 1 0, 0 1 0,  2 0 0, 3 0 0, 3 1 0, 2 1 0,  4 0 0, 5 0 0, 5 1 0, 4 1 0 ] } "
         "colorPerVertex FALSE color VRMLColor { color [ 1 0 0, 0 1 0, 0 0 1, 1 1 0 ] } "
         "coordIndex [ 0,1,2,3,-1, -1, 4,5,6,7,-1, 8,9,10,11,-1 ] }"},
    };
    return table;
}

std::vector<uint8_t> draw(SoNode* scene)
{
    SoSeparator* root = new SoSeparator;
    root->ref();
    SoOrthographicCamera* camera = new SoOrthographicCamera;
    camera->position.setValue(4, 0.5f, 5);
    camera->height = 2;
    camera->aspectRatio = float(kWidth) / float(kHeight);
    camera->nearDistance = 1;
    camera->farDistance = 10;
    root->addChild(camera);
    root->addChild(scene);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    SoGLRenderAction render(SbViewportRegion(kWidth, kHeight));
    render.apply(root);
    root->unref();
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
    glFinish();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// Returns null when Coin cannot parse the text; the root it returns carries no reference yet.
SoSeparator* readText(const std::string& text)
{
    SoInput input;
    input.setBuffer(text.data(), text.size());
    return SoDB::readAll(&input);
}

// A pixel counts as lit when any colour channel is non-zero; alpha is ignored because the clear
// sets it to 1.
int litPixels(const std::vector<uint8_t>& pixels)
{
    int lit = 0;
    for (size_t i = 0; i < pixels.size(); i += 4) lit += pixels[i] || pixels[i + 1] || pixels[i + 2] ? 1 : 0;
    return lit;
}

class EmptyFaceDrawingTest : public ::testing::TestWithParam<size_t> {
protected:
    static void SetUpTestSuite() { initInventorLibrary(); }
};

TEST_P(EmptyFaceDrawingTest, LoadedGraphDrawsLikeCoinsConvexDrawingOfTheFile)
{
    const Case& c = cases()[GetParam()];
    SCOPED_TRACE(c.name);
    GLTestContext context(kWidth, kHeight);
    MORVENDIL_TEST_NEEDS(context.ready(), "no OpenGL context: " << context.error());
    // The same text goes both to Coin's direct read and to the program's file load, so any
    // difference in the frames comes from the loading.
    const std::string text = "#Inventor V2.1 ascii\n\nSeparator { " + c.body + " }\n";

    SoSeparator* file = readText(text);
    ASSERT_NE(file, nullptr);
    // The reference keeps file alive through draw's unref of its own root.
    file->ref();
    const std::vector<uint8_t> coins = draw(file);
    file->unref();

    TestTempDir dir("morvendil-empty-faces");
    RefPointer<MorvendixScene> scene = new MorvendixScene;
    ASSERT_TRUE(scene->readInventorScene(dir.write("faces.iv", text)));
    const std::vector<uint8_t> loaded = draw(scene->mySceneRoot);

    // At least three squares of 30 x 30 pixels show.
    EXPECT_GE(litPixels(loaded), 3 * 28 * 28);
    // The whole RGBA frames must be equal byte for byte, not just close.
    EXPECT_TRUE(loaded == coins) << litPixels(loaded) << " lit pixels against " << litPixels(coins);
}

// One instance per table row; the end of the range is exclusive.
INSTANTIATE_TEST_SUITE_P(Bindings, EmptyFaceDrawingTest, ::testing::Range(size_t(0), cases().size()));

}  // namespace
