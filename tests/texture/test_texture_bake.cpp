// The texture bake: patch layout, colour lookups, atlas publication, the
// failure and cancel paths, and colours coming back at the right places.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "core/AtlasImage.h"
#include "core/TexturedMesh.h"
#include "tests/texture/TextureFixture.h"
#include "texture/NearestSceneTriangle.h"
#include "texture/PatchCoverage.h"
#include "texture/TextureCompressor.h"
#include "texture/TextureExtractor.h"

namespace {

// Index with (y / 8) * 2 + x / 8 for texel (x, y), or with the same quadrant sums taken from a
// position. For example, texel (12, 3) gives 0 * 2 + 1 = 1, which is green.
const Rgba8 kQuadrant[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}};

// The unit square at z = 0 with an inline 16 x 16 texture whose 8 x 8 blocks
// are red (lower left), green (lower right), blue (upper left) and yellow.
struct TexturedQuad {
    RefPointer<Image> image = makeImage(16, 16, [](int x, int y) { return kQuadrant[(y / 8) * 2 + x / 8]; });
    RefPointer<SceneTexture> texture = new SceneTexture(image, 0, 0, TextureModel::Decal);
    BakeScene scene;

    // Two triangles split the unit square along its (0, 0) to (1, 1) diagonal. Each corner's st
    // pair equals its x, y, so the whole texture maps one to one onto the square.
    static std::vector<SceneTriangle> triangles(SceneTexture* texture)
    {
        const float st0[6] = {0, 0, 1, 0, 1, 1}, st1[6] = {0, 0, 1, 1, 0, 1};
        return {sceneTriangle({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, 0, texture, st0),
                sceneTriangle({0, 0, 0}, {1, 1, 0}, {0, 1, 0}, 0, texture, st1)};
    }
    // Members are initialised in declaration order, so image and texture already hold their
    // objects when scene is built from texture.get() here; declaring scene above them would pass a
    // null texture.
    TexturedQuad() : scene(triangles(texture.get())) {}
};

// The world triangles of a w x h grid of squares over the unit square.
std::vector<std::array<Vec3f, 3>> gridTriangles(int w, int h, float z = 0)
{
    // Returns 2 * w * h triangles, row by row and then column by column. Each square is split
    // along its rising diagonal, lower right triangle first, and both triangles wind anticlockwise
    // seen from +z. For example, gridTriangles(2, 2) gives 8 triangles, and square (1, 0) spans x
    // 0.5 to 1 and y 0 to 0.5.
    std::vector<std::array<Vec3f, 3>> out;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const float x0 = float(i) / w, x1 = float(i + 1) / w, y0 = float(j) / h, y1 = float(j + 1) / h;
            out.push_back({Vec3f(x0, y0, z), Vec3f(x1, y0, z), Vec3f(x1, y1, z)});
            out.push_back({Vec3f(x0, y0, z), Vec3f(x1, y1, z), Vec3f(x0, y1, z)});
        }
    return out;
}

// A box of six material faces with a textured top, reconstructed.
struct ReconstructedBox {
    // Every channel stays below 256 for x, y in 0..7. Texel (3, 5), for example, gives r 96, g 160
    // and b (3 ^ 5 = 6) * 16 = 96.
    RefPointer<Image> image = makeImage(8, 8, [](int x, int y) {
        return Rgba8{uint8_t(x * 32), uint8_t(y * 32), uint8_t((x ^ y) * 16), 255};
    });
    RefPointer<SceneTexture> texture = new SceneTexture(image, 0, 0, TextureModel::Modulate);
    BakeScene scene;
    RefPointer<DualContourOctreeTool> tool;

    // Only triangles whose three corners lie at z = 1 get the texture, with st taken from corner
    // x, y. Every consecutive pair of triangles shares one material, cycling 1, 2, 3: triangles 0
    // and 1 get 1, 2 and 3 get 2, 4 and 5 get 3, and 6 and 7 get 1 again.
    static std::vector<SceneTriangle> triangles(SceneTexture* texture)
    {
        std::vector<SceneTriangle> out;
        int face = 0;
        for (const auto& t : boxTriangles({0, 0, 0}, {1, 1, 1})) {
            const bool top = t[0].z == 1 && t[1].z == 1 && t[2].z == 1;
            const float st[6] = {float(t[0].x), float(t[0].y), float(t[1].x), float(t[1].y), float(t[2].x),
                                 float(t[2].y)};
            out.push_back(sceneTriangle(t[0], t[1], t[2], 1 + (face++ / 2) % 3, top ? texture : nullptr, st));
        }
        return out;
    }
    // Materials are numbered from 1 here, and the triangles use 1 to 3, one for each of the three
    // materials listed.
    ReconstructedBox()
        : scene(triangles(texture.get()), {diffuseMaterial(1, 0.5f, 0.25f), diffuseMaterial(0.2f, 0.4f, 0.9f),
                                           diffuseMaterial(1, 1, 1, 0.5f)})
    {
        // Reconstruction runs once in the constructor, and each test builds fresh output meshes
        // from the stored tool.
        tool = scene.reconstruct(12);
    }
};

// ASSERT_GE inside a helper returns only from the helper, so a negative index stops this check but
// not the calling test. Coordinates must lie strictly inside (0, 1), never on the atlas border.
void expectCoordinatesInside(const CompactMesh& mesh)
{
    for (const CompactTriangle& t : mesh.myTriangles)
        for (int32_t k : t.texCoords) {
            ASSERT_GE(k, 0);
            const Vec2f c = mesh.myTexCoords[size_t(k)];
            EXPECT_TRUE(c.u > 0 && c.u < 1 && c.v > 0 && c.v < 1) << c.u << " " << c.v;
        }
}

}  // namespace

TEST(TextureBake, TexturedQuadColoursComeBackAtTheirPlaces)
{
    TexturedQuad quad;
    // The quad is sampled on a 16 grid; the mesh that gets baked is a separate 2 x 2 grid of the
    // same square.
    RefPointer<DualContourOctreeTool> tool = quad.scene.grid(16);
    RefPointer<CompactMesh> mesh = compactMeshOf(gridTriangles(2, 2));
    // Quality 2 and quality 3 must both give the pure quadrant colours at the points checked
    // below.
    for (int quality : {2, 3}) {
        SCOPED_TRACE(quality);
        // Each quality gets its own output mesh, because the bake writes texture coordinates into
        // the triangles it is given.
        RefPointer<CompactMesh> out = compactMeshOf(gridTriangles(2, 2));
        RefPointer<TextureExtractor> extractor = new TextureExtractor(tool.get(), out.get(), quad.scene.octree.get());
        // The arguments are quality, sampling rate 2, atlas size 0 (left to the bake) and no
        // shadows, matching how the other tests use them.
        ASSERT_TRUE(extractor->extractTextures(quality, 2, 0, false));
        ASSERT_TRUE(extractor->myAtlasImage);
        // The bake publishes its atlas as the global gAtlasImage, the very same object, not a
        // copy.
        EXPECT_EQ(gAtlasImage.get(), extractor->myAtlasImage.get());
        EXPECT_TRUE(isTexturedMesh(extractor->myPatchImages, extractor->myAtlasImage.get(), *out));
        expectCoordinatesInside(*out);
        const Image& atlas = *extractor->myAtlasImage;
        // Each triangle lies in one quadrant: its centroid and the points
        // halfway to its corners show that quadrant's colour.
        for (const CompactTriangle& t : out->myTriangles) {
            Vec3f centroid(0, 0, 0);
            for (int32_t v : t.vertices) centroid += out->myVertices[size_t(v)] * (1.0f / 3.0f);
            // No triangle of the 2 x 2 grid crosses 0.5, so its centroid picks its quadrant: y
            // above 0.5 adds 2 and x above 0.5 adds 1. For example, corners (0.5, 0), (1, 0.5),
            // (0.5, 0.5) give centroid (0.667, 0.333), index 1, green.
            const Rgba8 expected = kQuadrant[(centroid.y > 0.5f ? 2 : 0) + (centroid.x > 0.5f ? 1 : 0)];
            // The first row is the centroid. Each other row is the point halfway from the centroid
            // to one corner: (1/3 + 1) / 2 = 2/3 for that corner and 1/3 / 2 = 1/6 for the others.
            const float weights[4][3] = {{1 / 3.f, 1 / 3.f, 1 / 3.f}, {2 / 3.f, 1 / 6.f, 1 / 6.f},
                                         {1 / 6.f, 2 / 3.f, 1 / 6.f}, {1 / 6.f, 1 / 6.f, 2 / 3.f}};
            // The halfway point nearest a boundary still lies 1/12 of the square, about 1.33
            // source texels, inside its quadrant. That is beyond the half texel over which the
            // quality 3 blend mixes neighbours.
            for (const auto& w : weights) EXPECT_EQ(atlasTexelAt(*out, t, atlas, w), expected);
        }
    }
}

TEST(TextureBake, BestQualityBlendsNeighbouringTexelsWhereBetterTakesTheNearest)
{
    // A 2 x 1 texture, black on the left half of the unit square and white on
    // the right; its texel centres lie at x = 0.25 and 0.75. The bilinear
    // lookup of quality 3 ramps from black to white between them: a quarter
    // of the way at x = 0.375, halfway at the boundary x = 0.5. Quality 2
    // takes the nearest texel: black or white only.
    const RefPointer<Image> image =
        makeImage(2, 1, [](int x, int) { return x == 0 ? Rgba8{0, 0, 0, 255} : Rgba8{255, 255, 255, 255}; });
    RefPointer<SceneTexture> texture = new SceneTexture(image, 0, 0, TextureModel::Decal);
    // The quad's triangles are reused with this 2 x 1 texture in place of the quadrant one.
    BakeScene scene(TexturedQuad::triangles(texture.get()));
    RefPointer<DualContourOctreeTool> tool = scene.grid(16);
    struct Case {
        int quality;
        float x;  // at y = 0.25, inside the lower right triangle
        int lowest, highest;  // the red channel there; the texel baked for it lies up to half a texel aside
    };
    // At x = 0.375 quality 2 must give exactly 0, the texel centred at 0.25. The bilinear ramp
    // gives 64 there and 127.5 at x = 0.5. Each window is 64 wide to allow for the patch texel's
    // offset of up to half a texel.
    const Case cases[] = {
        {2, 0.375f, 0, 0},
        {3, 0.375f, 32, 96},
        {3, 0.5f, 96, 160},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "quality " << c.quality << " at x = " << c.x);
        RefPointer<CompactMesh> out = compactMeshOf(gridTriangles(1, 1));
        RefPointer<TextureExtractor> extractor = new TextureExtractor(tool.get(), out.get(), scene.octree.get());
        ASSERT_TRUE(extractor->extractTextures(c.quality, 2, 0, false));
        ASSERT_TRUE(extractor->myAtlasImage);
        // Barycentric weights of (x, 0.25) in the triangle (0, 0), (1, 0), (1, 1),
        // whose corners the bake may have turned.
        const CompactTriangle& t = out->myTriangles[0];
        float weights[3];
        for (int k = 0; k < 3; ++k) {
            const Vec3f corner = out->myVertices[size_t(t.vertices[k])];
            // Corner (0, 0) gets 1 - x, corner (1, 0) gets x - 0.25 and corner (1, 1) gets 0.25;
            // these sum to 1 and reproduce (x, 0.25). The corner is picked by its coordinates, so
            // a reordered triangle still gets matching weights. For x = 0.375 the weights are
            // 0.625, 0.125 and 0.25.
            weights[k] = corner.x == 0 ? 1 - c.x : corner.y == 0 ? c.x - 0.25f : 0.25f;
        }
        const Rgba8 texel = atlasTexelAt(*out, t, *extractor->myAtlasImage, weights);
        EXPECT_GE(texel.r, c.lowest);
        EXPECT_LE(texel.r, c.highest);
        // At quality 2 no patch texel anywhere may be a blend, only pure black or pure white.
        if (c.quality == 2)
            for (const RefPointer<Image>& patch : extractor->myPatchImages)
                for (int y = 0; y < patch->myHeight; ++y)
                    for (int x = 0; x < patch->myWidth; ++x) {
                        const uint8_t r = texelOf(*patch, x, y).r;
                        ASSERT_TRUE(r == 0 || r == 255) << int(r);
                    }
    }
}

TEST(TextureBake, UniformTriangleUsesOneTexelAndEqualPatchesShareOneTriple)
{
    // Grey material everywhere: every patch is uniform and all are equal.
    BakeScene scene({sceneTriangle({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, 1), sceneTriangle({0, 0, 0}, {1, 1, 0}, {0, 1, 0}, 1)},
                    {diffuseMaterial(0.5f, 0.5f, 0.5f)});
    RefPointer<DualContourOctreeTool> tool = scene.grid(16);
    RefPointer<CompactMesh> out = compactMeshOf(gridTriangles(3, 2));
    RefPointer<TextureExtractor> extractor = new TextureExtractor(tool.get(), out.get(), scene.octree.get());
    // Sampling rate 1 is used with a 3 x 2 grid, which gives 12 triangles.
    ASSERT_TRUE(extractor->extractTextures(2, 1, 0, false));
    // There is one patch slot for each triangle, in triangle order.
    ASSERT_EQ(extractor->myPatchImages.size(), out->myTriangles.size());
    for (const RefPointer<Image>& p : extractor->myPatchImages) {
        ASSERT_TRUE(p);
        EXPECT_EQ(p->myWidth, 1);
        EXPECT_EQ(p->myHeight, 1);
        // A material channel of 0.5 becomes 127, that is 0.5 * 255 = 127.5 truncated.
        EXPECT_EQ(texelOf(*p, 0, 0), (Rgba8{127, 127, 127, 255}));
    }
    const Image& atlas = *extractor->myAtlasImage;
    // Twelve one-texel patches fit the smallest atlas side, 16.
    EXPECT_EQ(atlas.myWidth, 16);
    for (const CompactTriangle& t : out->myTriangles) {
        // All triangles must point at the same three coordinate indices, because equal patches
        // share one stored triple.
        for (int k = 0; k < 3; ++k) EXPECT_EQ(t.texCoords[k], out->myTriangles[0].texCoords[k]);
        // All three corners in one texel.
        for (int32_t k : t.texCoords) {
            const Vec2f c = out->myTexCoords[size_t(k)];
            // int(c.u * 16) == 0 means u lies in [0, 1/16), so all three corners fall in texel
            // column 0 and, by the next check, in row 0.
            EXPECT_EQ(int(c.u * 16), 0);
            EXPECT_EQ(int(c.v * 16), 0);
        }
    }
}

TEST(TextureBake, PatchLayoutPutsTheRightAngleAtTheCornerOppositeTheLongestEdge)
{
    // This one triangle only gives the tool something to sample; the patches are laid out for the
    // meshes in the cases.
    BakeScene scene({sceneTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0})});
    RefPointer<DualContourOctreeTool> tool = scene.grid(16);
    struct Case {
        const char* name;
        std::array<Vec3f, 3> corners;
        // These give the index, in the original triangle, of the corner that must end up at
        // positions 0, 1 and 2 after layout.
        int o, u, v;
    };
    // h is the height of a unit equilateral triangle, so the first case has three sides of 0.5.
    const float h = std::sqrt(3.0f) / 2;
    // In both right-angle cases the right-angle corner becomes position 0, the shorter leg (0.25)
    // goes to position 1 and the longer leg (0.5) to position 2.
    const Case cases[] = {
        {"equilateral keeps e0, e1, e2", {Vec3f(0, 0, 0), Vec3f(0.5f, 0, 0), Vec3f(0.25f, 0.5f * h, 0)}, 1, 0, 2},
        {"right angle at corner 0", {Vec3f(0, 0, 0), Vec3f(0.5f, 0, 0), Vec3f(0, 0.25f, 0)}, 0, 2, 1},
        {"right angle at corner 2", {Vec3f(0.5f, 0, 0), Vec3f(0, 0.25f, 0), Vec3f(0, 0, 0)}, 2, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RefPointer<CompactMesh> out = compactMeshOf({c.corners});
        RefPointer<TextureExtractor> extractor = new TextureExtractor(tool.get(), out.get(), scene.octree.get());
        // extractTextures, which sets the quality from its argument, is never called here, so the
        // field is set directly.
        extractor->myTextureQuality = 2;
        // The patch call is expected to reorder the corners of the triangle it is given, so it
        // works on a copy and keeps before for the comparison.
        CompactTriangle t = out->myTriangles[0];
        const CompactTriangle before = t;
        RefPointer<Image> patch = extractor->createTrianglePatch(t);
        ASSERT_TRUE(patch);
        EXPECT_EQ(t.vertices[0], before.vertices[c.o]);
        EXPECT_EQ(t.vertices[1], before.vertices[c.u]);
        EXPECT_EQ(t.vertices[2], before.vertices[c.v]);
        // Texel centres of (0, 0), (W-1, 0) and (0, H-1).
        const float w = float(patch->myWidth), ph = float(patch->myHeight);
        // Each laid-out corner must land on a texel centre, half a texel in from the border, which
        // keeps the coordinates strictly inside (0, 1).
        EXPECT_EQ(out->myTexCoords[size_t(t.texCoords[0])], Vec2f(0.5f / w, 0.5f / ph));
        EXPECT_EQ(out->myTexCoords[size_t(t.texCoords[1])], Vec2f(1 - 0.5f / w, 0.5f / ph));
        EXPECT_EQ(out->myTexCoords[size_t(t.texCoords[2])], Vec2f(0.5f / w, 1 - 0.5f / ph));
    }
}

TEST(TextureBake, ZeroWidthPatchIsTransparentBlackWithFiniteCoordinates)
{
    BakeScene scene({sceneTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0})});
    RefPointer<DualContourOctreeTool> tool = scene.grid(16);
    // Two equal corners: the shortest edge has length 0.
    RefPointer<CompactMesh> out = new CompactMesh;
    // Corners 0 and 1 coincide, so the shortest edge has length 0.
    out->myVertices = {{0.2f, 0.2f, 0}, {0.2f, 0.2f, 0}, {0.8f, 0.3f, 0}};
    out->myNormals = {{0, 0, 1}};
    out->myTriangles.emplace_back(0, 1, 2, 0);
    RefPointer<TextureExtractor> extractor = new TextureExtractor(tool.get(), out.get(), scene.octree.get());
    // Layout is checked on its own first: a degenerate triangle must give width 0 and finite local
    // coordinates, with no NaN or infinity from dividing by the zero edge.
    const TextureExtractor::PatchLayout layout = extractor->layoutPatch(out->myTriangles[0]);
    EXPECT_EQ(layout.width, 0);
    for (const Vec2f& c : layout.local) EXPECT_TRUE(std::isfinite(c.u) && std::isfinite(c.v));

    // The full bake still gives such a triangle a 1 x 1 transparent black patch and in-range
    // coordinates.
    ASSERT_TRUE(extractor->extractTextures(2, 1, 0, false));
    const Image& patch = *extractor->myPatchImages[0];
    EXPECT_EQ(patch.myWidth, 1);
    EXPECT_EQ(texelOf(patch, 0, 0), (Rgba8{0, 0, 0, 0}));
    expectCoordinatesInside(*out);
}

TEST(TextureBake, ColourChannelsAreClampedOnBothEnds)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The diffuse channels are -0.5, 2 and NaN, and the fourth argument 0.5 is expected back as
    // alpha 127.
    BakeScene scene({sceneTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1)}, {diffuseMaterial(-0.5f, 2.0f, nan, 0.5f)});
    RefPointer<DualContourOctreeTool> tool = scene.grid(16);
    // The baked triangle lies wholly inside the scene triangle, so every sample finds that
    // material.
    RefPointer<CompactMesh> out = compactMeshOf({{Vec3f(0.1f, 0.1f, 0), Vec3f(0.5f, 0.1f, 0), Vec3f(0.1f, 0.5f, 0)}});
    RefPointer<TextureExtractor> extractor = new TextureExtractor(tool.get(), out.get(), scene.octree.get());
    ASSERT_TRUE(extractor->extractTextures(2, 1, 0, false));
    // -0.5 clamps to 0, 2 clamps to 255, NaN becomes 0 and alpha 0.5 becomes 127.
    EXPECT_EQ(texelOf(*extractor->myPatchImages[0], 0, 0), (Rgba8{0, 255, 0, 127}));
}

TEST(TextureBake, EmptyMeshAndNilTriangles)
{
    TexturedQuad quad;
    RefPointer<DualContourOctreeTool> tool = quad.scene.grid(16);
    // An empty mesh still succeeds and gives an all-zero atlas, sized by the request or 16 when
    // the request is 0.
    for (int size : {0, 32}) {
        RefPointer<CompactMesh> out = new CompactMesh;
        RefPointer<TextureExtractor> extractor = new TextureExtractor(tool.get(), out.get(), quad.scene.octree.get());
        ASSERT_TRUE(extractor->extractTextures(2, 1, size, false));
        EXPECT_TRUE(extractor->myPatchImages.empty());
        ASSERT_TRUE(extractor->myAtlasImage);
        EXPECT_EQ(extractor->myAtlasImage->myWidth, size ? size : 16);
        for (size_t b = 0; b < extractor->myAtlasImage->byteCount(); ++b) ASSERT_EQ(extractor->myAtlasImage->myData[b], 0);
    }
    RefPointer<CompactMesh> out = compactMeshOf(gridTriangles(1, 1));
    // A NIL corner makes only this triangle be skipped; its neighbour must still bake.
    out->myTriangles[0].vertices[0] = NIL;
    RefPointer<TextureExtractor> extractor = new TextureExtractor(tool.get(), out.get(), quad.scene.octree.get());
    ASSERT_TRUE(extractor->extractTextures(2, 1, 0, false));
    // The skipped triangle keeps its slot as a null patch, so the patch indices still match the
    // triangle indices.
    ASSERT_EQ(extractor->myPatchImages.size(), 2u);
    EXPECT_TRUE(extractor->myPatchImages[0].isNull());
    EXPECT_TRUE(extractor->myPatchImages[1]);
    EXPECT_EQ(out->myTriangles[0].texCoords[0], NIL);
    EXPECT_GE(out->myTriangles[1].texCoords[0], 0);
}

TEST(TextureBake, BakeWithoutAFittingAtlasFailsAndLeavesTheMeshUntextured)
{
    TexturedQuad quad;
    // The finer 64 grid gives the larger patches that the first case needs in order to overflow.
    RefPointer<DualContourOctreeTool> tool = quad.scene.grid(64);
    struct Case {
        const char* name;
        unsigned rate;
        int size;
    };
    // Patches of about 50 texels a side do not fit a 16 atlas; at a rate of
    // 100000 a patch would need more texels than the bake asks for.
    const Case cases[] = {{"fixed size too small", 1, 16}, {"patch pixels cannot be had", 100000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The global is seeded with a non-null image so that a failed bake is seen to clear it,
        // not merely to leave it untouched.
        gAtlasImage = makeImage(1, 1, [](int, int) { return Rgba8{1, 1, 1, 1}; });
        RefPointer<CompactMesh> out = compactMeshOf(gridTriangles(1, 1));
        RefPointer<TextureExtractor> extractor = new TextureExtractor(tool.get(), out.get(), quad.scene.octree.get());
        // On failure the bake keeps neither atlas, adds no coordinates and leaves every corner
        // index NIL.
        EXPECT_FALSE(extractor->extractTextures(2, c.rate, c.size, false));
        EXPECT_TRUE(extractor->myAtlasImage.isNull());
        EXPECT_TRUE(gAtlasImage.isNull());
        EXPECT_TRUE(out->myTexCoords.empty());
        for (const CompactTriangle& t : out->myTriangles)
            for (int32_t k : t.texCoords) EXPECT_EQ(k, NIL);
        EXPECT_FALSE(isTexturedMesh(extractor->myPatchImages, extractor->myAtlasImage.get(), *out));
    }
}

TEST(TextureBake, BakeWithoutReconstructionOrMeshFails)
{
    TexturedQuad quad;
    RefPointer<CompactMesh> out = compactMeshOf(gridTriangles(1, 1));
    // A null tool must fail before any atlas is published.
    RefPointer<TextureExtractor> noTool = new TextureExtractor(nullptr, out.get(), quad.scene.octree.get());
    EXPECT_FALSE(noTool->extractTextures(2, 1, 0, false));
    EXPECT_TRUE(gAtlasImage.isNull());
    RefPointer<DualContourOctreeTool> tool = quad.scene.grid(16);
    // A null output mesh must fail as well.
    RefPointer<TextureExtractor> noMesh = new TextureExtractor(tool.get(), nullptr, quad.scene.octree.get());
    EXPECT_FALSE(noMesh->extractTextures(2, 1, 0, false));
}

TEST(TextureBake, CancelInAnyPhaseReturnsFalseAndLeavesNoAtlas)
{
    ReconstructedBox box;
    struct Case {
        const char* phase;
        float from;
    };
    // Two phases are cancelled by name; the third case cancels compacting only from a progress of
    // one third, which the trace labels packing.
    const Case cases[] = {{"Extracting Textures", 0.0f}, {"Compacting Textures", 0.0f}, {"Compacting Textures", 1.0f / 3.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.phase) + (c.from > 0 ? " (packing)" : ""));
        // The state a cancel leaves is that of the sequential bake.
        RefPointer<CompactMesh> meshes[2];
        RefPointer<TextureExtractor> extractors[2];
        for (int k = 0; k < 2; ++k) {
            // The global is reseeded on every run so each cancel has to clear it again.
            gAtlasImage = makeImage(1, 1, [](int, int) { return Rgba8{1, 1, 1, 1}; });
            meshes[k] = outputMeshOf(*box.tool);
            // More than 30 triangles ensure there is work in each phase at which a cancel can
            // occur.
            ASSERT_GT(meshes[k]->myTriangles.size(), 30u);
            RefPointer<BakeProgress> progress = new BakeProgress;
            progress->cancelPhase = c.phase;
            progress->cancelFrom = c.from;
            extractors[k] = new TextureExtractor(box.tool.get(), meshes[k].get(), box.scene.octree.get());
            // Run 0 uses one thread and run 1 uses four; both must stop in the same state.
            extractors[k]->setThreadCount(k == 0 ? 1 : 4);
            extractors[k]->setProgressCallback(progress.get());
            // Sampling rate 3 gives patches enough for several atlas rows.
            EXPECT_FALSE(extractors[k]->extractTextures(2, 3, 0, false));
            EXPECT_TRUE(progress->cancelled);
            EXPECT_TRUE(gAtlasImage.isNull());
            EXPECT_TRUE(extractors[k]->myAtlasImage.isNull());
            // A cancel during extraction stops before every triangle has its patch.
            if (c.phase == std::string("Extracting Textures")) {
                EXPECT_LT(extractors[k]->myPatchImages.size(), meshes[k]->myTriangles.size());
            }
        }
        // The single-threaded and four-threaded cancels must leave equal patch counts, coordinates
        // and corner orders.
        ASSERT_EQ(extractors[0]->myPatchImages.size(), extractors[1]->myPatchImages.size());
        const CompactMesh &a = *meshes[0], &b = *meshes[1];
        ASSERT_EQ(a.myTexCoords.size(), b.myTexCoords.size());
        for (size_t i = 0; i < a.myTexCoords.size(); ++i) ASSERT_EQ(a.myTexCoords[i], b.myTexCoords[i]);
        for (size_t i = 0; i < a.myTriangles.size(); ++i)
            for (int k = 0; k < 3; ++k) {
                ASSERT_EQ(a.myTriangles[i].vertices[k], b.myTriangles[i].vertices[k]);
                ASSERT_EQ(a.myTriangles[i].texCoords[k], b.myTriangles[i].texCoords[k]);
            }
    }
}

TEST(TextureBake, ParallelBakeIsByteIdenticalToTheSequentialOne)
{
    ReconstructedBox box;
    // Each of the three qualities must bake byte-identically with 1 and 4 threads.
    for (int quality : {1, 2, 3}) {
        SCOPED_TRACE(quality);
        // The two runs get separate meshes from the same tool, because each bake rewrites its own
        // mesh.
        RefPointer<CompactMesh> meshes[2] = {outputMeshOf(*box.tool), outputMeshOf(*box.tool)};
        RefPointer<TextureExtractor> extractors[2];
        for (int k = 0; k < 2; ++k) {
            extractors[k] = new TextureExtractor(box.tool.get(), meshes[k].get(), box.scene.octree.get());
            extractors[k]->setThreadCount(k == 0 ? 1 : 4);
            ASSERT_TRUE(extractors[k]->extractTextures(quality, 2, 0, false));
        }
        const CompactMesh &a = *meshes[0], &b = *meshes[1];
        ASSERT_EQ(a.myTriangles.size(), b.myTriangles.size());
        for (size_t i = 0; i < a.myTriangles.size(); ++i)
            for (int k = 0; k < 3; ++k) {
                ASSERT_EQ(a.myTriangles[i].vertices[k], b.myTriangles[i].vertices[k]);
                ASSERT_EQ(a.myTriangles[i].texCoords[k], b.myTriangles[i].texCoords[k]);
            }
        ASSERT_EQ(a.myTexCoords.size(), b.myTexCoords.size());
        for (size_t i = 0; i < a.myTexCoords.size(); ++i) ASSERT_EQ(a.myTexCoords[i], b.myTexCoords[i]);
        ASSERT_EQ(extractors[0]->myPatchImages.size(), extractors[1]->myPatchImages.size());
        for (size_t i = 0; i < extractors[0]->myPatchImages.size(); ++i)
            ASSERT_TRUE(sameBytes(extractors[0]->myPatchImages[i].get(), extractors[1]->myPatchImages[i].get())) << i;
        EXPECT_TRUE(sameBytes(extractors[0]->myAtlasImage.get(), extractors[1]->myAtlasImage.get()));
        expectCoordinatesInside(a);
        const int side = extractors[0]->myAtlasImage->myWidth;
        EXPECT_EQ(side, extractors[0]->myAtlasImage->myHeight);
        // side & (side - 1) is 0 only for powers of two: 64 & 63 = 0, while 48 & 47 = 32.
        EXPECT_TRUE(side >= 16 && side <= 2048 && (side & (side - 1)) == 0);
    }
}

TEST(TextureBake, SkippingUncoveredTexelsOfUniformPatchesChangesNothing)
{
    // The bake's one-texel shortcut against the full patch compressed.
    ReconstructedBox box;
    // One mesh serves both qualities; each triangle is laid out from a copy.
    RefPointer<CompactMesh> out = outputMeshOf(*box.tool);
    TextureCompressor compressor;
    for (int quality : {1, 2}) {
        RefPointer<TextureExtractor> extractor = new TextureExtractor(box.tool.get(), out.get(), box.scene.octree.get());
        // Quality and sampling rate are set directly because extractTextures is not called.
        extractor->myTextureQuality = quality;
        extractor->mySamplingRate = 2;
        int uniform = 0;
        for (const CompactTriangle& original : out->myTriangles) {
            CompactTriangle t = original;
            const TextureExtractor::PatchLayout layout = extractor->layoutPatch(t);
            // The shortcut bake must give the same bytes as the full patch run through the
            // compressor.
            RefPointer<Image> shortcut = extractor->bakePatch(layout, true);
            RefPointer<Image> full = compressor.compress(extractor->bakePatch(layout, false));
            ASSERT_TRUE(sameBytes(shortcut.get(), full.get()));
            // Patches the compressor reduces to 1 x 1 are counted, so the test knows the shortcut
            // case came up.
            if (full->myWidth == 1 && full->myHeight == 1) ++uniform;
        }
        // At least one uniform patch must occur, or the comparison never reaches the shortcut.
        EXPECT_GT(uniform, 0);
    }
}

TEST(TextureBake, NearestTriangleQueryMatchesTheOctreeQuery)
{
    // A fixed seed makes the random points and triangles the same on every run.
    std::mt19937 random(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<SceneTriangle> soup;
    // There are 300 small random triangles, with b and c within 0.1 of a on each axis and random
    // st values.
    for (int i = 0; i < 300; ++i) {
        const Vec3d a(unit(random), unit(random), unit(random));
        const Vec3d b = a + Vec3d(unit(random), unit(random), unit(random)) * 0.1;
        const Vec3d c = a + Vec3d(unit(random), unit(random), unit(random)) * 0.1;
        const float st[6] = {float(unit(random)), float(unit(random)), float(unit(random)),
                             float(unit(random)), float(unit(random)), float(unit(random))};
        soup.push_back(sceneTriangle(a, b, c, 0, nullptr, st));
    }
    // A surface of shared corners: points straight above its corners and
    // edge midpoints are equally near to several triangles, and triangles
    // across cell borders are stored more than once.
    const int n = 24;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            // The surface height stays within 0.5 ± 0.05. Both triangles of a square take the same
            // st values.
            auto at = [&](int x, int y) { return Vec3d(double(x) / n, double(y) / n, 0.5 + 0.05 * std::sin(x + 2.0 * y)); };
            const float st[6] = {float(i), float(j), float(i + 1), float(j), float(i + 1), float(j + 1)};
            soup.push_back(sceneTriangle(at(i, j), at(i + 1, j), at(i + 1, j + 1), 0, nullptr, st));
            soup.push_back(sceneTriangle(at(i, j), at(i + 1, j + 1), at(i, j + 1), 0, nullptr, st));
        }
    BakeScene scene(soup);
    std::vector<Vec3d> points;
    // 2000 points fill [-0.2, 1.2] on each axis, so some lie outside the triangles' bounds.
    for (int i = 0; i < 2000; ++i)
        points.emplace_back(unit(random) * 1.4 - 0.2, unit(random) * 1.4 - 0.2, unit(random) * 1.4 - 0.2);
    // Every other grid row adds points at z = 0.9 above corners and edge midpoints, where several
    // triangles tie for nearest.
    for (int j = 0; j <= n; j += 2)
        for (int i = 0; i <= n; ++i) {
            points.emplace_back(double(i) / n, double(j) / n, 0.9);
            points.emplace_back((i + 0.5) / n, double(j) / n, 0.9);
        }
    for (size_t i = 0; i < points.size(); ++i) {
        const Vec3d& p = points[i];
        // The second argument both queries take alternates between 0.1 and 1.0 by the point's
        // parity.
        const float edge = i % 2 ? 0.1f : 1.0f;
        RefPointer<TextureSource> texture;
        double u = -1, v = -1, d2 = -1;
        Vec3d hit, normal;
        int material = -1;
        const SceneTriangle* expected = scene.octree->findNearest(p, edge, texture, &u, &v, &d2, &hit, &normal, &material);
        NearestSceneTriangle found;
        const bool ok = findNearestSceneTriangle(*scene.octree, p, edge, found);
        // Both queries must agree on whether anything is found, and then on the triangle, u, v and
        // squared distance exactly. Ties must therefore resolve to the same triangle.
        ASSERT_EQ(ok, expected != nullptr) << i;
        if (!ok) continue;
        ASSERT_EQ(found.triangle, expected);
        ASSERT_EQ(found.u, u);
        ASSERT_EQ(found.v, v);
        ASSERT_EQ(found.squaredDistance, d2);
    }
}

TEST(TextureBake, GridSamplesChooseTheNearestSampledNeighbour)
{
    // Quality 1 reads the reconstruction's samples. Cell (5, 5, 5) is empty;
    // its neighbour (4, 5, 5) has only an X sample (perpendicular to the
    // normal (0, 0, 1), so it offers no colour) and (6, 5, 5) a red Z sample.
    // The X-only cell competes at its sample's distance.
    BakeScene scene({sceneTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0})});
    const Vec3f p(5.5f, 5.5f, 5.5f), n(0, 0, 1);
    for (bool xOnlyCloser : {true, false}) {
        SCOPED_TRACE(xOnlyCloser ? "x-only cell closer" : "red cell closer");
        // A fresh tool for each case keeps the cells written below from carrying over.
        RefPointer<DualContourOctreeTool> tool = scene.grid(16);
        DualContourNodeStore& store = *tool->getNodeStore();
        auto toWorld = [&](const Vec3f& g) {
            Vec3f w;
            tool->gridToWorld(g, w);
            return Vec3d(w.x, w.y, w.z);
        };
        DualContourCell xOnly;
        xOnly.flags = 1;  // one X sample
        // Sample positions are given in grid units and stored in world units. From p = (5.5, 5.5,
        // 5.5) the nearer sample lies 0.6 away and the farther one sqrt(1.4² + 0.5² + 0.5²) ≈
        // 1.57, swapped between the cases.
        xOnly.points[0] = toWorld(xOnlyCloser ? Vec3f(4.9f, 5.5f, 5.5f) : Vec3f(4.1f, 5.0f, 5.0f));
        xOnly.colors[0][0] = 0.9f, xOnly.colors[0][3] = 1;
        ASSERT_TRUE(store.accessCell(4, 5, 5, xOnly, true));
        DualContourCell red;
        red.flags = 1 << 4;  // one Z sample
        red.points[4] = toWorld(xOnlyCloser ? Vec3f(6.9f, 6.0f, 6.0f) : Vec3f(6.1f, 5.5f, 5.5f));
        red.colors[4][0] = 1, red.colors[4][3] = 1;
        ASSERT_TRUE(store.accessCell(6, 5, 5, red, true));

        RefPointer<CompactMesh> out = new CompactMesh;
        RefPointer<TextureExtractor> extractor = new TextureExtractor(tool.get(), out.get(), scene.octree.get());
        extractor->myTextureQuality = 1;
        // Seeding with 7 shows that sampleColor overwrites all four channels, including with
        // zeros.
        float rgba[4] = {7, 7, 7, 7};
        ASSERT_TRUE(extractor->sampleColor(p, n, rgba));
        if (xOnlyCloser) {
            // The closer X-only cell wins even though it stored red 0.9, and the result is all
            // zeros.
            for (float c : rgba) EXPECT_EQ(c, 0.0f);
        } else {
            EXPECT_EQ(rgba[0], 1.0f);
            EXPECT_EQ(rgba[3], 1.0f);
        }
        // A point far from every stored cell finds nothing.
        EXPECT_FALSE(extractor->sampleColor(Vec3f(12.5f, 12.5f, 12.5f), n, rgba));
    }
}

TEST(TextureBake, ShadowRayCountsOnlyHitsBetweenPointAndLight)
{
    // Floor at z = 0 under a blocker square that the ray towards the light
    // (along about (1, 1, 1)) crosses; a third square lies below the floor,
    // on the far side from the light.
    auto square = [](double z, double x0, double x1) {
        // A square spans (x0, x0) to (x1, x1) at height z, split along its diagonal.
        return std::vector<SceneTriangle>{sceneTriangle({x0, x0, z}, {x1, x0, z}, {x1, x1, z}),
                                          sceneTriangle({x0, x0, z}, {x1, x1, z}, {x0, x1, z})};
    };
    std::vector<SceneTriangle> triangles = square(0, 0, 10);
    const std::vector<SceneTriangle> below = square(-5, 0, 10);
    triangles.insert(triangles.end(), below.begin(), below.end());
    const std::vector<SceneTriangle> blocker = square(6, 0, 20);
    std::vector<SceneTriangle> withBlocker = triangles;
    withBlocker.insert(withBlocker.end(), blocker.begin(), blocker.end());

    const Vec3f light(1000, 1000, 1000);
    for (bool blocked : {false, true}) {
        SCOPED_TRACE(blocked ? "blocker above" : "only the square below");
        // Only the blocker differs between the two cases; the floor and the square below are in
        // both.
        BakeScene scene(blocked ? withBlocker : triangles);
        RefPointer<DualContourOctreeTool> tool = scene.grid(16);
        RefPointer<CompactMesh> out = new CompactMesh;
        RefPointer<TextureExtractor> extractor = new TextureExtractor(tool.get(), out.get(), scene.octree.get());
        // A point just above the floor under the blocker, in grid units.
        Vec3f start;
        // isLit takes grid coordinates. From (5.5, 5.5, 0.3) the ray to the light climbs to z = 6
        // near x = y ≈ 11.2, inside the blocker's 0 to 20, while the square at z = -5 lies behind
        // the start.
        tool->worldToGrid(Vec3f(5.5f, 5.5f, 0.3f), start);
        EXPECT_EQ(extractor->isLit(start, light), !blocked);
    }
}

TEST(TextureBake, ShadowScalesAllFourChannels)
{
    // A white floor under a blocker: the floor's patches are shaded to 0.3.
    auto square = [](double z, double x0, double x1, int material) {
        return std::vector<SceneTriangle>{sceneTriangle({x0, x0, z}, {x1, x0, z}, {x1, x1, z}, material),
                                          sceneTriangle({x0, x0, z}, {x1, x1, z}, {x0, x1, z}, material)};
    };
    std::vector<SceneTriangle> triangles = square(0, 0, 10, 0);
    const std::vector<SceneTriangle> blocker = square(6, 0, 20, 0);
    triangles.insert(triangles.end(), blocker.begin(), blocker.end());
    BakeScene scene(triangles);
    RefPointer<DualContourOctreeTool> tool = scene.grid(16);
    // The baked triangle lies under the blocker, which spans 0 to 20 at z = 6.
    RefPointer<CompactMesh> out = compactMeshOf({{Vec3f(4, 4, 0), Vec3f(6, 4, 0), Vec3f(4, 6, 0)}});
    RefPointer<TextureExtractor> extractor = new TextureExtractor(tool.get(), out.get(), scene.octree.get());
    // The last argument turns shadowing on.
    ASSERT_TRUE(extractor->extractTextures(2, 1, 0, true));
    // 0.3 * 255 = 76.5 is truncated to 76.
    const uint8_t shaded = uint8_t(0.3f * 255.0f);
    // Alpha is scaled along with the colour, so all four channels are 76.
    EXPECT_EQ(texelOf(*extractor->myPatchImages[0], 0, 0), (Rgba8{shaded, shaded, shaded, shaded}));
}

TEST(TextureBake, FaceColoursOfAMovedCubeStayOnTheirFaces)
{
    // A unit cube moved by (0, 10, 0), each face of its own colour,
    // reconstructed and baked from the nearest original triangles: the grid's
    // origin differs on the three axes.
    const Vec3d lo(0, 10, 0), hi(1, 11, 1);
    const std::vector<SceneMaterial> colours = {diffuseMaterial(1, 0, 0), diffuseMaterial(0, 1, 0),
                                                diffuseMaterial(0, 0, 1), diffuseMaterial(1, 1, 0),
                                                diffuseMaterial(0, 1, 1), diffuseMaterial(1, 0, 1)};
    // The face a point lies on: 0 x = lo, 1 x = hi, 2 y = lo, ... (-1: none).
    auto faceOf = [&](const Vec3d& p, double tolerance) {
        for (int a = 0; a < 3; ++a)
            for (int side = 0; side < 2; ++side)
                if (std::fabs(p[a] - (side ? hi[a] : lo[a])) <= tolerance) return 2 * a + side;
        return -1;
    };
    std::vector<SceneTriangle> triangles;
    for (const auto& t : boxTriangles(lo, hi))
        triangles.push_back(sceneTriangle(t[0], t[1], t[2], 1 + faceOf((t[0] + t[1] + t[2]) * (1.0 / 3), 1e-9)));
    BakeScene scene(triangles, colours);
    RefPointer<DualContourOctreeTool> tool = scene.reconstruct(16);
    RefPointer<CompactMesh> out = outputMeshOf(*tool);
    RefPointer<TextureExtractor> extractor = new TextureExtractor(tool.get(), out.get(), scene.octree.get());
    ASSERT_TRUE(extractor->extractTextures(2, 2, 0, false));
    ASSERT_TRUE(extractor->myAtlasImage);
    const Image& atlas = *extractor->myAtlasImage;

    // Triangles on one face, their centroid a cell or more from its edges,
    // show that face's colour at the centroid and halfway to each corner.
    const double cell = tool->myCellSize.x;
    int checked[6] = {};
    for (const CompactTriangle& t : out->myTriangles) {
        Vec3d corners[3], centroid(0, 0, 0);
        for (int k = 0; k < 3; ++k) {
            corners[k] = Vec3d(out->myVertices[size_t(t.vertices[k])]);
            centroid = centroid + corners[k] * (1.0 / 3);
        }
        // The tolerance scales with the cell size so reconstructed vertices count as lying on a
        // face.
        const int face = faceOf(centroid, 1e-3 * cell);
        // Triangles that bend around an edge, or only touch a face, are skipped.
        if (face < 0 || faceOf(corners[0], 1e-3 * cell) != face || faceOf(corners[1], 1e-3 * cell) != face ||
            faceOf(corners[2], 1e-3 * cell) != face)
            continue;
        bool inside = true;
        for (int a = 0; a < 3; ++a)
            if (a != face / 2) inside = inside && centroid[a] > lo[a] + cell && centroid[a] < hi[a] - cell;
        if (!inside) continue;
        const float* d = colours[size_t(face)].diffuse;
        // Colours are truncated the way the bake does, and alpha is opaque.
        const Rgba8 expected{uint8_t(d[0] * 255), uint8_t(d[1] * 255), uint8_t(d[2] * 255), 255};
        const float weights[4][3] = {{1 / 3.f, 1 / 3.f, 1 / 3.f}, {2 / 3.f, 1 / 6.f, 1 / 6.f},
                                     {1 / 6.f, 2 / 3.f, 1 / 6.f}, {1 / 6.f, 1 / 6.f, 2 / 3.f}};
        for (const auto& w : weights) EXPECT_EQ(atlasTexelAt(*out, t, atlas, w), expected) << "face " << face;
        ++checked[face];
    }
    // Requiring 20 checked triangles per face stops the filters above from making the test pass on
    // nothing.
    for (int face = 0; face < 6; ++face) EXPECT_GE(checked[face], 20) << "face " << face;
}
