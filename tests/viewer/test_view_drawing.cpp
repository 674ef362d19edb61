// Frames drawn into an offscreen context and read back: background, axes,
// the reconstructed cube in each render mode, the original drawn by Open
// Inventor beside it, view modes, culling and normal lines.

#include <gtest/gtest.h>

#include <Inventor/nodes/SoDrawStyle.h>
#include <Inventor/nodes/SoMaterial.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "core/AtlasImage.h"
#include "reconstruction/DualContourOctreeTool.h"
#include "intake/InventorLibrary.h"
#include "texture/TextureExtractor.h"
#include "tests/TestRequirement.h"
#include "tests/viewer/GLTestContext.h"
#include "tests/viewer/ViewTestSupport.h"
#include "viewer/MorvendixView.h"

using namespace view_test;

namespace {

constexpr int kSize = 201;  // odd: the view axis runs through pixel centres
constexpr int kCentre = 100;
constexpr int kFaceRow = 110;  // below the centre row, where the axes run

class ViewDrawingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { initInventorLibrary(); }
    void SetUp() override
    {
        resetTrackball();
        myContext = std::make_unique<GLTestContext>(kSize, kSize);
        MORVENDIL_TEST_NEEDS(myContext->ready(), "no OpenGL context: " << myContext->error());
        myView = new MorvendixView;
        myView->initializeGL();
        myView->resizeGL(kSize, kSize);
    }
    void TearDown() override
    {
        if (myView) myView->releaseGL();
        myView = nullptr;
        myContext.reset();
        resetTrackball();
    }

    std::vector<uint8_t> frame()
    {
        myView->paintGL();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        return myContext->readPixels();
    }
    static Rgb at(const std::vector<uint8_t>& pixels, int x, int y) { return pixelAt(pixels, kSize, kSize, x, y); }

    // The gradient's grey at window row y.
    static int background(int y) { return int(std::lround(255 * (0.6 - 0.4 * (y + 0.5) / kSize))); }
    static bool isBackground(const Rgb& c, int y)
    {
        const int g = background(y);
        return std::abs(c.r - g) <= 2 && std::abs(c.g - g) <= 2 && std::abs(c.b - g) <= 2;
    }
    static bool isGrey(const Rgb& c, int value, int tolerance)
    {
        return std::abs(c.r - value) <= tolerance && std::abs(c.g - value) <= tolerance &&
               std::abs(c.b - value) <= tolerance;
    }
    static bool isRedLit(const Rgb& c) { return c.r > c.g + 100 && c.r > c.b + 100 && std::abs(c.g - c.b) < 8; }
    // Some pixel of the square of radius r around (x, y) passes.
    static bool anyNear(const std::vector<uint8_t>& pixels, int x, int y, int r, const std::function<bool(Rgb, int)>& test)
    {
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx)
                if (test(at(pixels, x + dx, y + dy), y + dy)) return true;
        return false;
    }

    // A scene of the cube [-1, 1]^3 whose output mesh is `mesh`; with a file
    // name the original is read from it.
    RefPointer<MorvendixScene> cubeScene(RefPointer<CompactMesh> mesh, const char* file = nullptr)
    {
        RefPointer<MorvendixScene> scene = boxScene(-1, -1, -1, 2, 2, 2);
        if (file) {
            EXPECT_TRUE(scene->readInventorScene(std::string(MORVENDIL_TEST_DATA) + "/viewer/" + file));
        }
        scene->myOutputMesh = mesh;
        return scene;
    }
    // Sets a cube scene and puts the camera 4.5 + sqrt 3 in front of the
    // cube's centre, the distance the pixel positions below are worked out for.
    void showCube(RefPointer<MorvendixScene> scene)
    {
        myView->setScene(scene);
        myView->_cameraPosition.z = -(std::sqrt(3.0f) + 4.5f);
    }

    std::unique_ptr<GLTestContext> myContext;
    RefPointer<MorvendixView> myView;
};

TEST_F(ViewDrawingTest, EmptyFrameShowsGradientAndBothAxes)
{
    std::vector<uint8_t> pixels = frame();
    EXPECT_TRUE(isBackground(at(pixels, 10, 0), 0));
    EXPECT_TRUE(isBackground(at(pixels, 10, kSize - 1), kSize - 1));
    EXPECT_TRUE(isBackground(at(pixels, 30, 60), 60));
    // The turning axes (red) lie over the fixed ones while the rotation is the identity.
    const Rgb xAxis = at(pixels, kCentre + 50, kCentre);
    EXPECT_TRUE(xAxis.r > 240 && xAxis.g < 10 && xAxis.b < 10);

    // A quarter turn about y turns the red x axis into the view direction:
    // the magenta fixed axis shows, and the red y axis stays upright.
    const float s = std::sqrt(0.5f);
    float* q = trackballState().rotation;
    q[0] = 0; q[1] = s; q[2] = 0; q[3] = s;
    pixels = frame();
    const Rgb fixedX = at(pixels, kCentre + 50, kCentre);
    EXPECT_TRUE(fixedX.r > 240 && fixedX.g < 10 && fixedX.b > 240);
    const Rgb yAxis = at(pixels, kCentre, kCentre - 30);
    EXPECT_TRUE(yAxis.r > 240 && yAxis.g < 10 && yAxis.b < 10);
}

TEST_F(ViewDrawingTest, ReconstructedCubeInEachRenderMode)
{
    showCube(cubeScene(cubeMesh()));
    myView->setViewMode(ReconstructedOnly);
    // (120, 110): inside the front face, off its diagonal and off the back
    // face's outline; (115, 85): on the front face's diagonal.
    const int faceX = 120, faceY = 110, diagonalX = 115, diagonalY = 85;

    std::vector<uint8_t> pixels = frame();
    EXPECT_TRUE(isGrey(at(pixels, faceX, faceY), 255, 3));  // the lit front face
    EXPECT_TRUE(isGrey(at(pixels, diagonalX, diagonalY), 255, 3));
    EXPECT_TRUE(isBackground(at(pixels, 170, 40), 40));

    myView->setRenderMode(Wireframe);
    pixels = frame();
    EXPECT_TRUE(isBackground(at(pixels, faceX, faceY), faceY));
    EXPECT_TRUE(anyNear(pixels, diagonalX, diagonalY, 1, [](Rgb c, int y) { return !isBackground(c, y); }));

    // Visible edges: the fill, and on it the edges unlit in the edge grey.
    myView->setRenderMode(VisibleEdges);
    pixels = frame();
    EXPECT_TRUE(isGrey(at(pixels, faceX, faceY), 255, 3));
    EXPECT_TRUE(anyNear(pixels, diagonalX, diagonalY, 1, [](Rgb c, int) { return isGrey(c, 77, 3); }));

    myView->setRenderMode(Smooth);
    pixels = frame();
    EXPECT_TRUE(isGrey(at(pixels, faceX, faceY), 255, 3));
}

TEST_F(ViewDrawingTest, SideBySideAgainstTheOriginal)
{
    showCube(cubeScene(cubeMesh(), "red_cube.iv"));
    // The two cubes' centres 32 pixels left and right.
    std::vector<uint8_t> pixels = frame();
    EXPECT_TRUE(isRedLit(at(pixels, kCentre - 32 + 10, kFaceRow)));
    EXPECT_TRUE(isGrey(at(pixels, kCentre + 32 + 10, kFaceRow), 255, 3));
    EXPECT_TRUE(isBackground(at(pixels, kCentre, 40), 40));

    struct ModeCase {
        ViewMode mode;
        bool original, reconstructed;
    };
    const ModeCase modes[] = {{OriginalOnly, true, false}, {ReconstructedOnly, false, true},
                              {OriginalOverReconstructed, true, true}, {ReconstructedOverOriginal, true, true}};
    for (const ModeCase& m : modes) {
        myView->setViewMode(m.mode);
        pixels = frame();
        const Rgb c = at(pixels, kCentre + 12, kFaceRow);
        if (m.original && !m.reconstructed) {
            EXPECT_TRUE(isRedLit(c)) << m.mode;
        }
        if (m.reconstructed && !m.original) {
            EXPECT_TRUE(isGrey(c, 255, 3)) << m.mode;
        }
        EXPECT_FALSE(isBackground(c, kFaceRow)) << m.mode;
        // In place: nothing where the side-by-side models were.
        EXPECT_TRUE(isBackground(at(pixels, kCentre + 60, kFaceRow), kFaceRow)) << m.mode;
    }

    // After its OpenGL objects and Open Inventor caches are released the
    // view draws the same frame again.
    myView->setViewMode(SideBySide);
    const std::vector<uint8_t> before = frame();
    myView->releaseGL();
    EXPECT_EQ(frame(), before);

    // Smooth draws no original.
    myView->setViewMode(OriginalOnly);
    myView->setRenderMode(Smooth);
    pixels = frame();
    EXPECT_TRUE(isBackground(at(pixels, kCentre + 12, kFaceRow), kFaceRow));
}

TEST_F(ViewDrawingTest, OriginalLineStylesRestoreTheSceneNodes)
{
    RefPointer<MorvendixScene> scene = cubeScene(cubeMesh(), "red_cube.iv");
    showCube(scene);
    myView->setViewMode(OriginalOnly);
    // The cube's right edge: 38 pixels from the centre at the front face's depth.
    const int edgeX = kCentre + 38, interiorX = kCentre + 12, row = kFaceRow;

    myView->setRenderMode(Wireframe);
    std::vector<uint8_t> pixels = frame();
    EXPECT_TRUE(isBackground(at(pixels, interiorX, row), row));
    EXPECT_TRUE(anyNear(pixels, edgeX, row, 2, [](Rgb c, int y) { return !isBackground(c, y); }));
    EXPECT_EQ(scene->myDrawStyle->style.getValue(), int(SoDrawStyle::FILLED));

    myView->setRenderMode(VisibleEdges);
    const SbColor diffuseBefore = scene->myMaterial->diffuseColor[0];
    pixels = frame();
    EXPECT_TRUE(isRedLit(at(pixels, interiorX, row)));
    EXPECT_TRUE(anyNear(pixels, edgeX, row, 2, [](Rgb c, int) { return isGrey(c, 77, 3); }));
    EXPECT_TRUE(scene->myMaterial->diffuseColor[0] == diffuseBefore);
    EXPECT_FALSE(scene->myMaterial->isOverride());

    // A second frame draws the same (the edge root is kept).
    EXPECT_EQ(frame(), pixels);
}

TEST_F(ViewDrawingTest, CullingRemovesBackFaces)
{
    // Facing away from the eye: clockwise on the screen.
    RefPointer<MorvendixScene> scene =
        cubeScene(triangleMesh({-1, -1, 0}, {0, 1, 0}, {1, -1, 0}, {0, 0, -1}));
    showCube(scene);
    myView->setViewMode(ReconstructedOnly);
    std::vector<uint8_t> pixels = frame();
    const Rgb unculled = at(pixels, kCentre, kCentre + 10);
    EXPECT_FALSE(isBackground(unculled, kCentre + 10));
    EXPECT_TRUE(isGrey(unculled, 85, 3));  // lit from behind: ambient only

    myView->enableCulling(true);
    pixels = frame();
    EXPECT_TRUE(isBackground(at(pixels, kCentre, kCentre + 10), kCentre + 10));
}

TEST_F(ViewDrawingTest, NormalLinesAreOneCellLongAndWhite)
{
    // A triangle seen edge-on whose normal points along +x, above the axes.
    RefPointer<MorvendixScene> scene =
        cubeScene(triangleMesh({0, 0.4f, -0.3f}, {0, 0.8f, -0.3f}, {0, 0.6f, 0.3f}, {1, 0, 0}));
    scene->myCellSize[0] = 1;
    showCube(scene);
    myView->setViewMode(ReconstructedOnly);
    // The line from the centroid (0, 0.6, -0.1) to (1, 0.6, -0.1) lies 19
    // pixels above the centre.
    const int row = kCentre - 19;
    auto white = [](Rgb c, int) { return isGrey(c, 255, 1); };
    std::vector<uint8_t> pixels = frame();
    EXPECT_FALSE(anyNear(pixels, kCentre + 8, row, 2, white));
    myView->enableNormals(true);
    for (RenderMode mode : {Flat, Wireframe, VisibleEdges}) {
        myView->setRenderMode(mode);
        pixels = frame();
        EXPECT_TRUE(anyNear(pixels, kCentre + 8, row, 2, white)) << mode;
        EXPECT_FALSE(anyNear(pixels, kCentre + 40, row, 2, white)) << mode;  // beyond one cell (32 pixels)
    }
}

TEST_F(ViewDrawingTest, SkippedTrianglesAndMissingMeshDrawNothing)
{
    RefPointer<CompactMesh> mesh = triangleMesh({-1, -1, 0}, {1, -1, 0}, {0, 1, 0}, {0, 0, 1});
    mesh->myTriangles[0].vertices[1] = NIL;
    RefPointer<MorvendixScene> scene = cubeScene(mesh);
    showCube(scene);
    myView->setViewMode(ReconstructedOnly);
    myView->enableNormals(true);
    std::vector<uint8_t> pixels = frame();
    EXPECT_TRUE(isBackground(at(pixels, kCentre, kCentre + 10), kCentre + 10));

    scene->myOutputMesh = nullptr;
    pixels = frame();
    EXPECT_TRUE(isBackground(at(pixels, kCentre, kCentre + 10), kCentre + 10));
}

TEST_F(ViewDrawingTest, MeshRewrittenInPlaceIsRedrawnAfterItsCounterMoves)
{
    RefPointer<CompactMesh> mesh = triangleMesh({-1, -1, 0}, {1, -1, 0}, {0, 1, 0}, {0, 0, 1});
    showCube(cubeScene(mesh));
    myView->setViewMode(ReconstructedOnly);
    std::vector<uint8_t> pixels = frame();
    EXPECT_TRUE(isGrey(at(pixels, kCentre, kCentre + 10), 255, 3));

    // Moved aside in place, as a rewrite during a bake would.
    for (Vec3f& v : mesh->myVertices) v.x += 1.5f;
    ++mesh->myChangeCount;
    pixels = frame();
    EXPECT_TRUE(isBackground(at(pixels, kCentre, kCentre + 10), kCentre + 10));
}

// The overlays are for debugging only; switched on they draw the cell store
// and the edge octree over the models and leave the frame's state sound.
TEST_F(ViewDrawingTest, DebugOverlaysDrawOverTheModels)
{
    RefPointer<MorvendixScene> scene = cubeScene(cubeMesh(), "red_cube.iv");
    RefPointer<DualContourOctreeTool> tool =
        new DualContourOctreeTool(scene->myOriginalMesh.get(), scene->myEdgeFinder.get());
    tool->setThreadCount(1);
    tool->setup(8, Vec3d(-1.5, -1.5, -1.5), Vec3d(3, 3, 3), 0, 7);
    ASSERT_TRUE(tool->createVoxelVolume(scene->myTriangleOctree.get(), nullptr));
    scene->myOctreeTool = tool;
    showCube(scene);
    myView->setViewMode(OriginalOnly);
    const std::vector<uint8_t> plain = frame();
    myView->enableOctreeDisplay(true);
    myView->_edgeOctreeDisplayEnabled = true;
    const std::vector<uint8_t> overlaid = frame();
    EXPECT_NE(plain, overlaid);
    myView->enableOctreeDisplay(false);
    myView->_edgeOctreeDisplayEnabled = false;
    EXPECT_EQ(frame(), plain);
}

// The bake's atlas textures the mesh in every render mode; the process-wide
// atlas alone (another model's, or a bake in progress) does not.
TEST_F(ViewDrawingTest, TexturedTriangleShowsItsTexelColour)
{
    RefPointer<CompactMesh> mesh = triangleMesh({-1, -1, 0}, {1, -1, 0}, {0, 1, 0}, {0, 0, 1});
    // Every corner on the green texel, by an index other than its position's.
    mesh->myTexCoords = {{0.25f, 0.5f}, {0.25f, 0.5f}, {0.25f, 0.5f}, {0.75f, 0.5f}};
    for (int32_t& t : mesh->myTriangles[0].texCoords) t = 3;
    RefPointer<Image> atlas = new Image;
    const int size[2] = {2, 1};
    atlas->set(size, 4, nullptr);
    const uint8_t red[4] = {255, 0, 0, 255}, green[4] = {0, 255, 0, 255};
    std::copy(red, red + 4, atlas->pixel(0, 0));
    std::copy(green, green + 4, atlas->pixel(1, 0));

    RefPointer<MorvendixScene> scene = cubeScene(mesh);
    RefPointer<TextureExtractor> extractor = new TextureExtractor(nullptr, mesh.get(), nullptr);
    extractor->myPatchImages.push_back(RefPointer<Image>(new Image));
    scene->myTextureExtractor = extractor;
    gAtlasImage = atlas;
    showCube(scene);
    myView->setViewMode(ReconstructedOnly);
    const int x = kCentre, y = kCentre + 10;

    std::vector<uint8_t> pixels = frame();
    EXPECT_TRUE(isGrey(at(pixels, x, y), 255, 3));  // no atlas of its own yet
    extractor->myAtlasImage = atlas;
    for (RenderMode mode : {Flat, Smooth, VisibleEdges}) {
        myView->setRenderMode(mode);
        pixels = frame();
        const Rgb c = at(pixels, x, y);
        EXPECT_TRUE(c.r < 5 && c.g > 250 && c.b < 5) << mode;
    }
    myView->enableTexture(false);  // the switch has no effect on drawing
    pixels = frame();
    EXPECT_GT(at(pixels, x, y).g, 250);
    EXPECT_LT(at(pixels, x, y).r, 5);
    gAtlasImage = nullptr;
}

// After View All a cube of any size covers the same part of the frame, its
// lit front face whole between the near and far planes, and the axes are as
// long on the screen.
TEST_F(ViewDrawingTest, ModelsOfEverySizeFillTheSameShareOfTheFrame)
{
    int unitCount = -1;
    for (const float radius : {0.01f, 1.0f, 1e4f}) {
        const float h = radius / std::sqrt(3.0f);
        RefPointer<MorvendixScene> scene = boxScene(-h, -h, -h, 2 * h, 2 * h, 2 * h);
        myView->setScene(scene);
        // The axes alone: the red x axis reaches 36 pixels right of the centre
        // (one radius at 5.5 radii).
        std::vector<uint8_t> pixels = frame();
        EXPECT_TRUE(isRedLit(at(pixels, kCentre + 33, kCentre))) << radius;
        EXPECT_TRUE(isBackground(at(pixels, kCentre + 40, kCentre), kCentre)) << radius;

        scene->myOutputMesh = cubeMesh(h);
        myView->setViewMode(ReconstructedOnly);
        myView->viewAll();
        pixels = frame();
        int lit = 0, top = kSize, bottom = -1;
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                if (!isGrey(at(pixels, x, y), 255, 3)) continue;
                ++lit;
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
        EXPECT_GE(bottom - top + 1, kSize / 10) << radius;
        if (unitCount < 0) unitCount = lit;
        EXPECT_NEAR(lit, unitCount, unitCount / 50) << radius;
        myView->setViewMode(SideBySide);
    }
}

}  // namespace
