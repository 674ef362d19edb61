// How the bake combines a scene texture with the material under it at the
// qualities that look at the original triangles: Modulate multiplies the
// texel by the diffuse colour, Decal shows the texel alone.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "tests/texture/TextureFixture.h"
#include "texture/TextureExtractor.h"

namespace {

const Rgba8 kTexel{200, 160, 80, 255};
const float kDiffuse[3] = {0.5f, 0.25f, 1.0f};

// Channel bytes are truncated, and the filtered lookup may land a hair below.
void expectNear(const Rgba8& got, const Rgba8& want)
{
    EXPECT_LE(std::abs(got.r - want.r), 1) << int(got.r) << " for " << int(want.r);
    EXPECT_LE(std::abs(got.g - want.g), 1) << int(got.g) << " for " << int(want.g);
    EXPECT_LE(std::abs(got.b - want.b), 1) << int(got.b) << " for " << int(want.b);
    EXPECT_LE(std::abs(got.a - want.a), 1) << int(got.a) << " for " << int(want.a);
}

}  // namespace

TEST(TextureModels, ModulateTintsTheTextureByTheMaterialAndDecalShowsItAlone)
{
    const Rgba8 tinted{uint8_t(kTexel.r * kDiffuse[0]), uint8_t(kTexel.g * kDiffuse[1]),
                       uint8_t(kTexel.b * kDiffuse[2]), kTexel.a};
    const struct Case {
        TextureModel model;
        int quality;
        Rgba8 expected;
    } cases[] = {
        {TextureModel::Modulate, 2, tinted},
        {TextureModel::Modulate, 3, tinted},
        {TextureModel::Decal, 2, kTexel},
        {TextureModel::Decal, 3, kTexel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.model == TextureModel::Modulate ? "modulate" : "decal") << ", quality "
                                        << c.quality);
        // One textured triangle on a coloured material.
        RefPointer<SceneTexture> texture =
            new SceneTexture(makeImage(4, 4, [](int, int) { return kTexel; }), 0, 0, c.model);
        const float st[6] = {0, 0, 1, 0, 0, 1};
        BakeScene scene({sceneTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1, texture.get(), st)},
                        {diffuseMaterial(kDiffuse[0], kDiffuse[1], kDiffuse[2])});
        RefPointer<DualContourOctreeTool> tool = scene.grid(16);
        RefPointer<CompactMesh> out = compactMeshOf({{Vec3f(0, 0, 0), Vec3f(1, 0, 0), Vec3f(0, 1, 0)}});
        RefPointer<TextureExtractor> extractor = new TextureExtractor(tool.get(), out.get(), scene.octree.get());
        ASSERT_TRUE(extractor->extractTextures(c.quality, 2, 0, false));
        ASSERT_TRUE(extractor->myAtlasImage);
        ASSERT_EQ(out->myTriangles.size(), 1u);
        const float weights[4][3] = {
            {1 / 3.f, 1 / 3.f, 1 / 3.f}, {2 / 3.f, 1 / 6.f, 1 / 6.f}, {1 / 6.f, 2 / 3.f, 1 / 6.f}, {1 / 6.f, 1 / 6.f, 2 / 3.f}};
        for (const auto& w : weights) expectNear(atlasTexelAt(*out, out->myTriangles[0], *extractor->myAtlasImage, w), c.expected);
    }
}
