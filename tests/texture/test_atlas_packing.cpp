// Patch coverage, the one-texel compression and the atlas packer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>

#include "tests/texture/TextureFixture.h"
#include "texture/PatchCoverage.h"
#include "texture/TextureCompactor.h"
#include "texture/TextureCompressor.h"

namespace {

RefPointer<Image> solid(int w, int h, Rgba8 c)
{
    return makeImage(w, h, [&](int, int) { return c; });
}

// Distinct texel values, seeded, so that no two patches of a test are equal.
RefPointer<Image> noisy(int w, int h, uint32_t seed)
{
    std::mt19937 random(seed);
    return makeImage(w, h, [&](int, int) {
        const uint32_t v = random();
        return Rgba8{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), 255};
    });
}

// A mesh of `count` triangles with no geometry of interest; the packer only
// rewrites their texture indices.
RefPointer<CompactMesh> triangles(int count)
{
    RefPointer<CompactMesh> mesh = new CompactMesh;
    mesh->myVertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    for (int i = 0; i < count; ++i) mesh->myTriangles.emplace_back(0, 1, 2, NIL);
    return mesh;
}

// Where a packed triangle's patch lies, read back from its coordinates.
struct Placement {
    int x, y;
    bool turned;
};

Placement placementOf(const CompactMesh& mesh, const CompactTriangle& t, const Image& atlas, int w, int h)
{
    const Vec2f o = mesh.myTexCoords[size_t(t.texCoords[0])];
    const Vec2f u = mesh.myTexCoords[size_t(t.texCoords[1])];
    const Vec2f v = mesh.myTexCoords[size_t(t.texCoords[2])];
    const int ox = int(std::floor(o.u * atlas.myWidth)), oy = int(std::floor(o.v * atlas.myHeight));
    const bool turned = u.u < o.u || v.v < o.v;
    if (turned) return {ox - (w - 1), oy - (h - 1), true};
    return {ox, oy, false};
}

// Every covered texel of every placed patch is in the atlas as it was in the
// patch, and every coordinate lies strictly inside (0, 1).
void expectPatchesIntact(const CompactMesh& mesh, const std::vector<RefPointer<Image>>& patches, const Image& atlas)
{
    for (const Vec2f& c : mesh.myTexCoords) {
        EXPECT_GT(c.u, 0.0f);
        EXPECT_LT(c.u, 1.0f);
        EXPECT_GT(c.v, 0.0f);
        EXPECT_LT(c.v, 1.0f);
    }
    for (size_t i = 0; i < patches.size(); ++i) {
        const Image& p = *patches[i];
        const CompactTriangle& t = mesh.myTriangles[i];
        ASSERT_GE(t.texCoords[0], 0) << "triangle " << i;
        const Placement at = placementOf(mesh, t, atlas, p.myWidth, p.myHeight);
        ASSERT_GE(at.x, 0);
        ASSERT_GE(at.y, 0);
        ASSERT_LE(at.x + p.myWidth, atlas.myWidth);
        ASSERT_LE(at.y + p.myHeight, atlas.myHeight);
        for (int r = 0; r < p.myHeight; ++r)
            for (int c = 0; c < coveredTexels(r, p.myWidth, p.myHeight); ++c) {
                const int ax = at.turned ? at.x + p.myWidth - 1 - c : at.x + c;
                const int ay = at.turned ? at.y + p.myHeight - 1 - r : at.y + r;
                ASSERT_EQ(texelOf(atlas, ax, ay), texelOf(p, c, r))
                    << "patch " << i << " (" << p.myWidth << "x" << p.myHeight << ") texel " << c << "," << r
                    << (at.turned ? " turned" : " upright");
            }
    }
}

// Between rows the packer reports progress; a row takes at least one texel
// row of the atlas, so a packing that reports more often than the atlas has
// texel rows would never end. This callback then cancels it.
class RowBound : public ProgressCallback {
public:
    explicit RowBound(int atlasRows) : myAtlasRows(atlasRows) {}
    void start(const std::string&) override {}
    bool progress(float, const std::string&) override { return true; }
    bool progress(float) override
    {
        exceeded = exceeded || ++myRows > myAtlasRows;
        return !exceeded;
    }
    void finish() override {}

    bool exceeded = false;

private:
    int myAtlasRows;
    int myRows = 0;
};

// combine(), cut short (and failed) when it packs more rows than fit.
RefPointer<Image> combineBounded(TextureCompactor& compactor, int size, TextureCompactorError& error)
{
    RefPointer<RowBound> bound = new RowBound(size);
    compactor.setProgressCallback(bound.get());
    RefPointer<Image> atlas = compactor.combine(size, error);
    compactor.setProgressCallback(nullptr);
    EXPECT_FALSE(bound->exceeded) << "more rows than the " << size << " of the atlas: the packing does not end";
    return atlas;
}

}  // namespace

TEST(PatchCoverage, CoveredRunsFollowTheHypotenuseWithOneTexelOfMargin)
{
    struct Case {
        int w, h;
        std::vector<int> runs;
    };
    const Case cases[] = {
        {1, 1, {1}},
        {8, 4, {8, 7, 5, 3}},
        {3, 3, {3, 3, 2}},
        {2, 5, {2, 2, 2, 2, 2}},
        {5, 2, {5, 4}},
        {0, 3, {0, 0, 0}},
    };
    for (const Case& c : cases)
        for (int r = 0; r < c.h; ++r) EXPECT_EQ(coveredTexels(r, c.w, c.h), c.runs[size_t(r)]) << c.w << "x" << c.h;
}

TEST(TextureCompressor, UniformTestLooksOnlyAtCoveredTexels)
{
    const Rgba8 red{255, 0, 0, 255}, blue{0, 0, 255, 255};
    uint8_t colour[4] = {9, 9, 9, 9};

    RefPointer<Image> p = solid(8, 4, red);
    EXPECT_TRUE(TextureCompressor::isUniform(p.get(), colour));
    EXPECT_EQ(colour[0], 255);
    EXPECT_EQ(colour[2], 0);

    // Row 3 covers three texels; column 3 of it lies right of the run.
    p->pixel(3, 3)[2] = 255;
    EXPECT_TRUE(TextureCompressor::isUniform(p.get(), colour));
    p->pixel(2, 3)[2] = 255;
    EXPECT_FALSE(TextureCompressor::isUniform(p.get(), colour));

    // A single texel is uniform without its colour being read.
    uint8_t untouched[4] = {9, 9, 9, 9};
    EXPECT_TRUE(TextureCompressor::isUniform(solid(1, 1, blue).get(), untouched));
    EXPECT_EQ(untouched[0], 9);

    // A patch without texels is uniform transparent black.
    RefPointer<Image> empty = new Image;
    const int size[2] = {0, 5};
    empty->set(size, 4, nullptr);
    EXPECT_TRUE(TextureCompressor::isUniform(empty.get(), colour));
    EXPECT_EQ((Rgba8{colour[0], colour[1], colour[2], colour[3]}), (Rgba8{0, 0, 0, 0}));
}

TEST(TextureCompressor, CompressKeepsOrReplacesPatches)
{
    TextureCompressor compressor;
    EXPECT_TRUE(compressor.compress(nullptr).isNull());

    RefPointer<Image> single = solid(1, 1, {1, 2, 3, 4});
    EXPECT_EQ(compressor.compress(single).get(), single.get());

    RefPointer<Image> varied = noisy(6, 6, 1);
    EXPECT_EQ(compressor.compress(varied).get(), varied.get());

    RefPointer<Image> uniform = solid(6, 3, {10, 20, 30, 40});
    RefPointer<Image> one = compressor.compress(uniform);
    ASSERT_TRUE(one);
    EXPECT_NE(one.get(), uniform.get());
    EXPECT_EQ(one->myWidth, 1);
    EXPECT_EQ(one->myHeight, 1);
    EXPECT_EQ(texelOf(*one, 0, 0), (Rgba8{10, 20, 30, 40}));
}

TEST(TextureCompactor, SizeOrderIsHeightThenWidthDescendingNewestFirst)
{
    // The order a new patch gets by insertion before the first patch that is
    // not greater, transcribed plainly, against the built order.
    std::mt19937 random(7);
    RefPointer<CompactMesh> mesh = triangles(200);
    TextureCompactor compactor(mesh.get());
    std::vector<const Image*> reference;
    std::vector<RefPointer<Image>> keep;
    for (int i = 0; i < 200; ++i) {
        RefPointer<Image> p = noisy(1 + int(random() % 4), 1 + int(random() % 4), uint32_t(i));
        keep.push_back(p);
        compactor.addPatch(p, &mesh->myTriangles[size_t(i)]);
        auto greater = [](const Image* a, const Image* b) {
            return a->myHeight > b->myHeight || (a->myHeight == b->myHeight && a->myWidth > b->myWidth);
        };
        size_t at = 0;
        while (at < reference.size() && greater(reference[at], p.get())) ++at;
        reference.insert(reference.begin() + long(at), p.get());
    }
    const std::vector<TexturePatch*>& order = compactor.sizeOrder();
    ASSERT_EQ(order.size(), reference.size());
    for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i]->image.get(), reference[i]) << i;
}

TEST(TextureCompactor, PixelEqualPatchesShareOneRegionAndIndexTriple)
{
    // Many patches from a small pool, so that equal ones arrive apart; the
    // lookup must find the one stored patch that a linear walk finds.
    std::mt19937 random(3);
    std::vector<RefPointer<Image>> pool;
    for (int i = 0; i < 12; ++i) pool.push_back(noisy(1 + i % 3, 2 + i % 2, uint32_t(100 + i)));
    const int n = 90;
    RefPointer<CompactMesh> mesh = triangles(n);
    TextureCompactor compactor(mesh.get());
    std::vector<int> drawn;
    std::vector<RefPointer<Image>> patches;
    for (int i = 0; i < n; ++i) {
        const int k = int(random() % pool.size());
        drawn.push_back(k);
        // A fresh copy of the pool image: equal pixels, another object.
        const Image& src = *pool[size_t(k)];
        patches.push_back(makeImage(src.myWidth, src.myHeight, [&](int x, int y) { return texelOf(src, x, y); }));
        compactor.addPatch(patches.back(), &mesh->myTriangles[size_t(i)]);
    }
    std::vector<int> distinct(drawn);
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    EXPECT_EQ(compactor.numPatches(), distinct.size());

    TextureCompactorError error;
    RefPointer<Image> atlas = compactor.combine(64, error);
    ASSERT_TRUE(atlas);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const bool same = drawn[size_t(i)] == drawn[size_t(j)];
            const bool shared = std::equal(std::begin(mesh->myTriangles[size_t(i)].texCoords),
                                           std::end(mesh->myTriangles[size_t(i)].texCoords),
                                           std::begin(mesh->myTriangles[size_t(j)].texCoords));
            EXPECT_EQ(same, shared) << i << " " << j;
        }
    expectPatchesIntact(*mesh, patches, *atlas);
}

TEST(TextureCompactor, TurnedPatchNeverOverwritesTheUprightOne)
{
    // Two different 8 x 4 patches in a 16 atlas: with the plain advance of 3
    // the turned one would land on covered texels of the first.
    RefPointer<CompactMesh> mesh = triangles(2);
    std::vector<RefPointer<Image>> patches = {noisy(8, 4, 1), noisy(8, 4, 2)};
    TextureCompactor compactor(mesh.get());
    for (int i = 0; i < 2; ++i) compactor.addPatch(patches[size_t(i)], &mesh->myTriangles[size_t(i)]);
    TextureCompactorError error;
    RefPointer<Image> atlas = compactor.combine(16, error);
    ASSERT_TRUE(atlas) << int(error);
    expectPatchesIntact(*mesh, patches, *atlas);
    EXPECT_EQ(TextureCompactor::turnedPatchColumn(3, 0, 8, 4, 8, 4, 4), 4);
}

TEST(TextureCompactor, PackedPatchesKeepEveryCoveredTexel)
{
    // Property: random patch sizes and contents, packed into the smallest
    // atlas that takes them; every covered texel survives.
    for (uint32_t seed = 0; seed < 40; ++seed) {
        std::mt19937 random(seed);
        const int n = 1 + int(random() % 60);
        const int maxEdge = 1 + int(random() % 24);
        RefPointer<CompactMesh> mesh = triangles(n);
        std::vector<RefPointer<Image>> patches;
        TextureCompactor compactor(mesh.get());
        for (int i = 0; i < n; ++i) {
            patches.push_back(noisy(1 + int(random() % maxEdge), 1 + int(random() % maxEdge), seed * 1000 + uint32_t(i)));
            compactor.addPatch(patches.back(), &mesh->myTriangles[size_t(i)]);
        }
        RefPointer<Image> atlas;
        for (int size = 16; size <= 2048 && !atlas; size *= 2) {
            TextureCompactorError error;
            atlas = combineBounded(compactor, size, error);
        }
        ASSERT_TRUE(atlas) << "seed " << seed;
        SCOPED_TRACE(seed);
        expectPatchesIntact(*mesh, patches, *atlas);
    }
}

TEST(TextureCompactor, CoordinatesAreTheCentresOfTheBoxCorners)
{
    // One 4 x 2 patch upright at (0, 0) and one 2 x 2 turned after it in a 16 atlas.
    RefPointer<CompactMesh> mesh = triangles(2);
    TextureCompactor compactor(mesh.get());
    compactor.addPatch(noisy(4, 2, 1), &mesh->myTriangles[0]);
    compactor.addPatch(noisy(2, 2, 2), &mesh->myTriangles[1]);
    TextureCompactorError error;
    ASSERT_TRUE(compactor.combine(16, error));
    auto coord = [&](int t, int k) { return mesh->myTexCoords[size_t(mesh->myTriangles[size_t(t)].texCoords[k])]; };
    const float s = 1.0f / 16.0f;
    EXPECT_EQ(coord(0, 0), Vec2f(0.5f * s, 0.5f * s));
    EXPECT_EQ(coord(0, 1), Vec2f(4 * s - 0.5f * s, 0.5f * s));
    EXPECT_EQ(coord(0, 2), Vec2f(0.5f * s, 2 * s - 0.5f * s));
    // The turned patch: at least 3 + (4 - 2) = 5 columns on, and clear of the
    // upright run; its O gets the far corner of its box.
    const int x = TextureCompactor::turnedPatchColumn(5, 0, 4, 2, 2, 2, 2);
    EXPECT_GE(x, 5);
    EXPECT_EQ(coord(1, 0), Vec2f(float(x) / 16 + 0.5f * s + s, 2 * s - 0.5f * s));
    EXPECT_EQ(coord(1, 1), Vec2f(float(x) / 16 + 0.5f * s, 2 * s - 0.5f * s));
    EXPECT_EQ(coord(1, 2), Vec2f(float(x) / 16 + 0.5f * s + s, 0.5f * s));
}

TEST(TextureCompactor, RowsOfSingleTexelsUseColumnsInPairs)
{
    RefPointer<CompactMesh> mesh = triangles(6);
    TextureCompactor compactor(mesh.get());
    for (int i = 0; i < 6; ++i) compactor.addPatch(solid(1, 1, {uint8_t(i), 0, 0, 255}), &mesh->myTriangles[size_t(i)]);
    TextureCompactorError error;
    RefPointer<Image> atlas = compactor.combine(16, error);
    ASSERT_TRUE(atlas);
    // Equal sizes go newest first: triangle 5 at column 0, 4 at 3, 3 at 4 ...
    const int order[6] = {0, 3, 4, 7, 8, 11};
    for (int k = 0; k < 6; ++k) {
        const CompactTriangle& t = mesh->myTriangles[size_t(5 - k)];
        const Vec2f o = mesh->myTexCoords[size_t(t.texCoords[0])];
        EXPECT_EQ(int(std::floor(o.u * 16)), order[k]) << "triangle " << 5 - k;
        EXPECT_EQ(texelOf(*atlas, order[k], 0).r, 5 - k);
    }
}

TEST(TextureCompactor, AtlasEdgesAndFailures)
{
    const Rgba8 grey{128, 128, 128, 255};
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> sizes;
        int atlas;
        TextureCompactorError error;
    };
    const Case cases[] = {
        {"nothing to pack", {}, 16, TextureCompactorError::None},
        {"as wide as the atlas, then a new row", {{16, 2}, {4, 2}}, 16, TextureCompactorError::None},
        {"last row ends on the lower edge", {{16, 16}}, 16, TextureCompactorError::AtlasTooSmall},
        {"wider than the atlas", {{17, 1}}, 16, TextureCompactorError::AtlasTooSmall},
        {"taller than the atlas", {{1, 40}}, 32, TextureCompactorError::AtlasTooSmall},
        {"no atlas memory", {{1, 1}}, -1, TextureCompactorError::NoMemory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RefPointer<CompactMesh> mesh = triangles(int(c.sizes.size()));
        mesh->myTexCoords = {{0.25f, 0.25f}};
        for (CompactTriangle& t : mesh->myTriangles) t.texCoords[0] = t.texCoords[1] = t.texCoords[2] = 0;
        TextureCompactor compactor(mesh.get());
        std::vector<RefPointer<Image>> patches;
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            patches.push_back(i == 0 ? solid(c.sizes[i].first, c.sizes[i].second, grey)
                                     : noisy(c.sizes[i].first, c.sizes[i].second, uint32_t(i)));
            compactor.addPatch(patches.back(), &mesh->myTriangles[i]);
        }
        TextureCompactorError error;
        RefPointer<Image> atlas = combineBounded(compactor, c.atlas, error);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(bool(atlas), c.error == TextureCompactorError::None);
        if (c.error == TextureCompactorError::NoMemory) {
            // The coordinates are not touched.
            EXPECT_EQ(mesh->myTexCoords.size(), 1u);
            EXPECT_EQ(mesh->myTriangles[0].texCoords[0], 0);
        }
        if (!atlas) continue;
        EXPECT_EQ(atlas->myWidth, c.atlas);
        EXPECT_EQ(atlas->myHeight, c.atlas);
        if (c.sizes.empty()) {
            for (size_t b = 0; b < atlas->byteCount(); ++b) ASSERT_EQ(atlas->myData[b], 0);
        } else {
            expectPatchesIntact(*mesh, patches, *atlas);
            // The wide patch fills row band 0; the next starts the band below it.
            const Vec2f o = mesh->myTexCoords[size_t(mesh->myTriangles[1].texCoords[0])];
            EXPECT_EQ(int(std::floor(o.v * 16)), 2);
        }
    }
}

TEST(TextureCompactor, PackingReportsProgressBetweenRowsAndCanBeCancelled)
{
    // Three rows: a patch as wide as the atlas fills its row.
    RefPointer<CompactMesh> mesh = triangles(3);
    std::vector<RefPointer<Image>> patches = {noisy(16, 4, 1), noisy(16, 4, 2), noisy(16, 4, 3)};
    {
        RefPointer<BakeProgress> progress = new BakeProgress;
        TextureCompactor compactor(mesh.get());
        compactor.setProgressCallback(progress.get());
        for (int i = 0; i < 3; ++i) compactor.addPatch(patches[size_t(i)], &mesh->myTriangles[size_t(i)]);
        TextureCompactorError error;
        ASSERT_TRUE(compactor.combine(16, error));
        ASSERT_EQ(progress->fractions.size(), 2u);
        EXPECT_FLOAT_EQ(progress->fractions[0], 5.0f / 9.0f);
        EXPECT_FLOAT_EQ(progress->fractions[1], 1.0f / 3.0f + 2.0f / 3.0f * 2.0f / 3.0f);
    }
    {
        RefPointer<BakeProgress> progress = new BakeProgress;
        progress->cancelled = true;
        TextureCompactor compactor(mesh.get());
        compactor.setProgressCallback(progress.get());
        for (int i = 0; i < 3; ++i) compactor.addPatch(patches[size_t(i)], &mesh->myTriangles[size_t(i)]);
        TextureCompactorError error;
        EXPECT_FALSE(compactor.combine(16, error));
        EXPECT_EQ(error, TextureCompactorError::Cancelled);
        EXPECT_TRUE(compactor.myAtlas.isNull());
    }
}
