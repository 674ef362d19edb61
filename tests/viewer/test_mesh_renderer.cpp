// The output-mesh renderer on its own: texturing (only for a completely
// textured mesh with the bake's own atlas), texel addressing on both texture
// targets, the frame caches, and the debug colour setters.

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdlib>
#include <string>

#include "core/AtlasImage.h"
#include "tests/TestOutputCapture.h"
#include "tests/TestRequirement.h"
#include "tests/texture/TextureFixture.h"
#include "tests/viewer/GLTestContext.h"
#include "tests/viewer/ViewTestSupport.h"
#include "texture/TextureExtractor.h"
#include "viewer/CompactMeshRenderer.h"
#include "viewer/DebugGraphics.h"
#include "viewer/MeshDrawCache.h"

using namespace view_test;

namespace {

constexpr int kSize = 64;

// A 2 x 2 atlas; texel (x, y) has its own colour, row 0 at v = 0.
RefPointer<Image> quadrantAtlas()
{
    RefPointer<Image> atlas = new Image;
    const int size[2] = {2, 2};
    atlas->set(size, 4, nullptr);
    const uint8_t colours[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}};
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 4; ++c) atlas->pixel(i % 2, i / 2)[c] = colours[i][c];
    return atlas;
}

// Two triangles covering the viewport, texture coordinates 0..1 across it;
// each triangle has three of its own, stored in another order than the
// positions, so that no texture index equals the position index of its
// corner.
RefPointer<CompactMesh> screenQuad()
{
    RefPointer<CompactMesh> mesh = new CompactMesh;
    mesh->myVertices = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    mesh->myTexCoords = {{1, 1}, {0, 0}, {1, 0}, {0, 1}, {0, 0}, {1, 1}};
    mesh->myNormals = {{0, 0, 1}};
    mesh->myTriangles.emplace_back(0, 1, 2, 0);
    mesh->myTriangles.emplace_back(0, 2, 3, 0);
    const int32_t corners[2][3] = {{1, 2, 0}, {4, 5, 3}};
    for (int t = 0; t < 2; ++t)
        for (int c = 0; c < 3; ++c) mesh->myTriangles[size_t(t)].texCoords[c] = corners[t][c];
    return mesh;
}

class MeshRendererTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        myContext = std::make_unique<GLTestContext>(kSize, kSize);
        MORVENDIL_TEST_NEEDS(myContext->ready(), "no OpenGL context: " << myContext->error());
        glViewport(0, 0, kSize, kSize);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_LIGHTING);  // the texel colours as they are
        glDisable(GL_DEPTH_TEST);
    }
    void TearDown() override
    {
        if (myContext && myContext->ready()) myCache.releaseGL();
        myContext.reset();
    }

    // The four quadrant colours after a nearest-filtered textured pass.
    std::vector<Rgb> quadrants(CompactMeshRenderer& renderer, const CompactMesh& mesh,
                               const std::vector<RefPointer<Image>>& patches)
    {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        renderer.drawTriangles(mesh, patches, true, false, false, 0);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        const std::vector<uint8_t> pixels = myContext->readPixels();
        const int lo = kSize / 4, hi = 3 * kSize / 4;  // y grows downwards here
        return {pixelAt(pixels, kSize, kSize, lo, hi), pixelAt(pixels, kSize, kSize, hi, hi),
                pixelAt(pixels, kSize, kSize, lo, lo), pixelAt(pixels, kSize, kSize, hi, lo)};
    }
    static void expectTexels(const std::vector<Rgb>& q)
    {
        const Rgb expected[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(q[i].r, expected[i].r) << "quadrant " << i;
            EXPECT_EQ(q[i].g, expected[i].g) << "quadrant " << i;
            EXPECT_EQ(q[i].b, expected[i].b) << "quadrant " << i;
        }
    }
    static void expectUntextured(const std::vector<Rgb>& q)
    {
        for (const Rgb& c : q) {
            EXPECT_EQ(c.r, 255);
            EXPECT_EQ(c.g, 255);
            EXPECT_EQ(c.b, 255);
        }
    }

    std::unique_ptr<GLTestContext> myContext;
    MeshDrawCache myCache;
    RefPointer<Image> myPatch = new Image;
};

TEST_F(MeshRendererTest, TexturedQuadShowsItsTexelsOnBothTargets)
{
    RefPointer<Image> atlas = quadrantAtlas();
    RefPointer<CompactMesh> mesh = screenQuad();
    const std::vector<RefPointer<Image>> patches = {myPatch};
    CompactMeshRenderer renderer(&myCache, atlas.get());
    if (contextHasRectangleTextures()) expectTexels(quadrants(renderer, *mesh, patches));
    renderer.setTextureTarget(GL_TEXTURE_2D);  // the fallback without the extension
    expectTexels(quadrants(renderer, *mesh, patches));
}

// Only the bake's own atlas, a non-empty patch list and coordinates on every
// corner texture the mesh; a stale process-wide atlas never does.
TEST_F(MeshRendererTest, IncompleteTexturingDrawsUntextured)
{
    RefPointer<Image> atlas = quadrantAtlas();
    RefPointer<CompactMesh> mesh = screenQuad();
    const std::vector<RefPointer<Image>> patches = {myPatch};
    gAtlasImage = atlas;

    CompactMeshRenderer noBake(&myCache, nullptr);
    expectUntextured(quadrants(noBake, *mesh, patches));
    CompactMeshRenderer noPatches(&myCache, atlas.get());
    expectUntextured(quadrants(noPatches, *mesh, {}));

    mesh->myTriangles[1].texCoords[2] = NIL;  // a bake in progress
    ++mesh->myChangeCount;
    CompactMeshRenderer partial(&myCache, atlas.get());
    expectUntextured(quadrants(partial, *mesh, patches));
    gAtlasImage = nullptr;
}

TEST_F(MeshRendererTest, AtlasUploadedOncePerAtlasAndArraysBuiltOncePerMeshState)
{
    RefPointer<Image> atlas = quadrantAtlas();
    RefPointer<CompactMesh> mesh = screenQuad();
    const std::vector<RefPointer<Image>> patches = {myPatch};
    for (RenderMode mode : {Flat, Wireframe, VisibleEdges, Flat}) {
        CompactMeshRenderer renderer(&myCache, atlas.get());
        renderer.render(*mesh, patches, mode, true, true, 0.5f);
    }
    EXPECT_EQ(myCache.atlasUploads(), 1);
    EXPECT_EQ(myCache.arrayBuilds(), 1);

    ++mesh->myChangeCount;
    RefPointer<Image> nextAtlas = quadrantAtlas();
    CompactMeshRenderer renderer(&myCache, nextAtlas.get());
    renderer.render(*mesh, patches, Flat, true, true, 0.5f);
    EXPECT_EQ(myCache.atlasUploads(), 2);
    EXPECT_EQ(myCache.arrayBuilds(), 2);

    mesh->myTexCoords.push_back({0.5f, 0.5f});  // resized without a count: still noticed
    renderer.render(*mesh, patches, Flat, true, true, 0.5f);
    EXPECT_EQ(myCache.arrayBuilds(), 3);

    const GLuint name = myCache.textureName();
    EXPECT_TRUE(glIsTexture(name));
    myCache.releaseGL();
    EXPECT_FALSE(myCache.hasTexture());
    EXPECT_FALSE(glIsTexture(name));
}

// Arrays left enabled by another drawer (Open Inventor draws the original
// with its own) are neither read nor disturbed.
TEST_F(MeshRendererTest, ForeignClientArraysAreIgnoredAndRestored)
{
    RefPointer<CompactMesh> mesh = screenQuad();
    const std::vector<float> red(6 * 4, 0.0f);
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(4, GL_FLOAT, 0, red.data());
    CompactMeshRenderer renderer(&myCache, nullptr);
    expectUntextured(quadrants(renderer, *mesh, {}));
    EXPECT_TRUE(glIsEnabled(GL_COLOR_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
    glDisableClientState(GL_COLOR_ARRAY);
}

TEST_F(MeshRendererTest, RendererWithoutCacheDeletesItsTexture)
{
    RefPointer<Image> atlas = quadrantAtlas();
    RefPointer<CompactMesh> mesh = screenQuad();
    GLuint before = 0;
    glGenTextures(1, &before);
    {
        CompactMeshRenderer renderer(nullptr, atlas.get());
        renderer.render(*mesh, {myPatch}, Flat, true, false, 0);
        EXPECT_TRUE(glIsTexture(before + 1));
    }
    EXPECT_FALSE(glIsTexture(before + 1));
    glDeleteTextures(1, &before);
}

TEST_F(MeshRendererTest, ColourSettersIgnoreIndicesOutsideTheirTables)
{
    glColor4f(0.25f, 0.5f, 0.75f, 1);
    for (int index : {-1, -100, 9, 1000}) {
        graphic::setColorIndex(index);
        graphic::setMaterialColor(index);
    }
    graphic::setMaterialColor(0);  // the material list is empty
    float colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_FLOAT_EQ(colour[0], 0.25f);
    EXPECT_FLOAT_EQ(colour[2], 0.75f);
    graphic::setColorIndex(0);  // the table is all zero
    glGetFloatv(GL_CURRENT_COLOR, colour);
    for (float c : colour) EXPECT_EQ(c, 0.0f);
}

TEST(DebugGraphicsTest, ListSizeReport)
{
    StdoutCapture capturedStdout;
    graphic::printListSizes();
    EXPECT_EQ(capturedStdout.take(),
              "graphic::gLineList size= 0  bytes= 0\n"
              "graphic::gTriangleList size= 0  bytes= 0\n"
              "graphic::gRGBTriangleList size= 0  bytes= 0\n"
              "graphic::gMaterialList size= 0  bytes= 0\n");
}

TEST(DebugGraphicsTest, DebugColoursFilledOnce)
{
    initDebugColors();
    EXPECT_EQ(gDebugColors[4][1], 0.5f);
    EXPECT_EQ(gDebugColors[10][2], 0.25f);
    EXPECT_EQ(gDebugColors[19][0], 1.0f);
    gDebugColors[0][0] = 7;
    initDebugColors();
    EXPECT_EQ(gDebugColors[0][0], 7.0f);
    gDebugColors[0][0] = 1;
}

}  // namespace

// A rebake rewrites the mesh in place with the same array sizes; the drawn
// coordinates must follow without anybody bumping the counter by hand.
TEST(MeshDrawCacheRebake, ArraysFollowARebakeAtAnotherAtlasSize)
{
    BakeScene scene({sceneTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1)}, {diffuseMaterial(0.2f, 0.6f, 0.9f)});
    RefPointer<DualContourOctreeTool> tool = scene.grid(16);
    RefPointer<CompactMesh> mesh = compactMeshOf({{Vec3f(0, 0, 0), Vec3f(1, 0, 0), Vec3f(0, 1, 0)}});
    MeshDrawCache cache;
    auto drawnCoordinates = [&] { return cache.arrays(*mesh, 0.1f).texCoords; };
    auto bakedCoordinates = [&] {
        std::vector<float> out;
        for (int32_t k : mesh->myTriangles[0].texCoords)
            out.insert(out.end(), {mesh->myTexCoords[size_t(k)].u, mesh->myTexCoords[size_t(k)].v});
        return out;
    };
    std::vector<float> previous;
    for (int size : {16, 32}) {
        SCOPED_TRACE(size);
        RefPointer<TextureExtractor> extractor = new TextureExtractor(tool.get(), mesh.get(), scene.octree.get());
        ASSERT_TRUE(extractor->extractTextures(2, 1, size, false));
        ASSERT_EQ(extractor->myAtlasImage->myWidth, size);
        EXPECT_NE(bakedCoordinates(), previous);
        EXPECT_EQ(drawnCoordinates(), bakedCoordinates());
        previous = bakedCoordinates();
    }
    EXPECT_EQ(cache.arrayBuilds(), 2);
}
