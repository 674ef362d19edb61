// The colours a loaded model bakes into its atlas, as the model is drawn:
// material colours in the drawn range.

#include <gtest/gtest.h>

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

}  // namespace
