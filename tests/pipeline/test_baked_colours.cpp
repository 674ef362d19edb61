// The colours a loaded model bakes into its atlas, as the model is drawn:
// material colours in the drawn range, textures of every component count
// and images of any shape.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "core/Image.h"
#include "texture/TextureExtractor.h"
#include "tests/pipeline/PipelineTestSupport.h"

using namespace pipeline_test;

namespace {

std::string inventorFile(const std::string& body) { return "#Inventor V2.1 ascii\n\n" + body + "\n"; }

class BakedColourTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { initInventorLibrary(); }

    // The atlas the body bakes at the quality (null when none came out).
    RefPointer<Image> bake(const std::string& body, int quality = 2)
    {
        RefPointer<MorvendixScene> scene = loadScene(myDir.write("scene.iv", inventorFile(body)));
        EXPECT_TRUE(scene);
        if (!scene) return nullptr;
        RunSettings s;
        s.textureQuality = quality;
        EXPECT_TRUE(runPipeline(*scene, s));
        return scene->myTextureExtractor ? scene->myTextureExtractor->myAtlasImage : nullptr;
    }

    TempDir myDir;
};

bool sameAtlas(const Image* a, const Image* b)
{
    return a && b && a->myWidth == b->myWidth && a->myHeight == b->myHeight &&
           a->myComponents == b->myComponents && std::memcmp(a->myData, b->myData, a->byteCount()) == 0;
}

// Whether some opaque texel of the atlas has nearly the colour (each
// channel within 55 of it).
bool hasTexelNear(const Image& atlas, int r, int g, int b)
{
    auto near = [](int value, int wanted) { return value >= wanted - 55 && value <= wanted + 55; };
    for (int y = 0; y < atlas.myHeight; ++y)
        for (int x = 0; x < atlas.myWidth; ++x) {
            const uint8_t* p = atlas.pixel(x, y);
            if (p[3] == 255 && near(p[0], r) && near(p[1], g) && near(p[2], b)) return true;
        }
    return false;
}

// Mid-tones, which a colour above 1 would brighten without reaching 255.
const char* kTexturedBox =
    "Texture2 { image 2 2 3 0x804020 0x208040 0x402080 0x606060 }"
    " Rotation { rotation 0.3 1 0.2 0.4 } Cube { width 2 height 1.5 depth 1 }";

// Drawing clamps colour components to 0..1: a colour above 1 (or below 0)
// modulates a texture as the clamped one, set for the shape or per face.
TEST_F(BakedColourTest, ColoursOutsideTheDrawnRangeBakeClamped)
{
    struct Case {
        const char* name;
        std::string body, clamped;
    };
    const std::string box = kTexturedBox;
    const std::string perFace = "MaterialBinding { value PER_FACE } " + box;
    const Case cases[] = {
        {"ModulatedByTwo", "Material { diffuseColor 2 2 2 } " + box, "Material { diffuseColor 1 1 1 } " + box},
        {"ModulatedByWarmWhite", "Material { diffuseColor 1.5 1.3 1.1 } " + box,
         "Material { diffuseColor 1 1 1 } " + box},
        {"PerFace",
         "Material { diffuseColor [ 3 0 0, 0 -2 0.5, 0.25 0.25 9, 1 1 1, -1 -1 -1, 0.5 7 0.5 ] } " + perFace,
         "Material { diffuseColor [ 1 0 0, 0 0 0.5, 0.25 0.25 1, 1 1 1, 0 0 0, 0.5 1 0.5 ] } " + perFace},
        {"EveryColourOfTheMaterial",
         "Material { ambientColor 4 4 4 diffuseColor 0.5 1.5 0.5 specularColor -3 9 2 emissiveColor 5 -5 5 } " +
             box,
         "Material { ambientColor 1 1 1 diffuseColor 0.5 1 0.5 specularColor 0 1 1 emissiveColor 1 0 1 } " + box},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RefPointer<Image> outside = bake(c.body), inside = bake(c.clamped);
        ASSERT_TRUE(outside && inside);
        EXPECT_TRUE(sameAtlas(outside.get(), inside.get()));
    }
    // The same box in another colour does bake otherwise.
    EXPECT_FALSE(sameAtlas(bake("Material { diffuseColor 1 1 1 } " + box).get(),
                           bake("Material { diffuseColor 0.9 1 1 } " + box).get()));
}

// Each texel colour of the texture comes out somewhere on the baked box.
struct TextureCase {
    const char* name;
    std::string texture;
    std::vector<std::array<int, 3>> colours;
};

TEST_F(BakedColourTest, EveryTexelColourOfTheTextureIsBaked)
{
    const TextureCase cases[] = {
        {"Rgba", "Texture2 { image 2 2 4 0xff0000ff 0x00ff00ff 0x0000ffff 0xffff00ff }",
         {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}}},
        {"GreyAlpha", "Texture2 { image 2 1 2 0x00ff 0xffff }", {{0, 0, 0}, {255, 255, 255}}},
        // Taller than wide: red over green.
        {"OneByTwo", "Texture2 { image 1 2 3 0x00ff00 0xff0000 }", {{255, 0, 0}, {0, 255, 0}}},
        {"TwoByOne", "Texture2 { image 2 1 3 0xff0000 0x0000ff }", {{255, 0, 0}, {0, 0, 255}}},
        {"OneByThree", "Texture2 { image 1 3 3 0xff0000 0x00ff00 0x0000ff }", {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}},
    };
    for (const TextureCase& c : cases)
        for (const int quality : {2, 3}) {
            SCOPED_TRACE(std::string(c.name) + " at quality " + std::to_string(quality));
            const RefPointer<Image> atlas =
                bake("Material { diffuseColor 1 1 1 } " + c.texture +
                         " Rotation { rotation 0.3 1 0.2 0.4 } Cube { width 2 height 1.5 depth 1 }",
                     quality);
            ASSERT_TRUE(atlas);
            for (const auto& colour : c.colours)
                EXPECT_TRUE(hasTexelNear(*atlas, colour[0], colour[1], colour[2]))
                    << colour[0] << " " << colour[1] << " " << colour[2];
        }
}

}  // namespace
