/*
 * Tests of the scene records: triangle copies share their texture through reference counts, and
 * materials compare with a small tolerance on colours but exact shininess. The octree's material
 * list reuses the first earlier material that compares equal, which is checked against a plain
 * linear search over random near-equal colours. A last test covers the global scene info sink
 * pointer that instance() reports.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>

#include "scene/ProgressCallback.h"
#include "scene/SceneInfoSink.h"
#include "scene/SceneMaterial.h"
#include "scene/SceneTriangle.h"
#include "scene/SceneTriangleOctree.h"

namespace {

// Only the diffuse red, the shininess and the transparency vary, and all alphas are 1.
SceneMaterial makeMaterial(float red, float shininess = 0.2f, float transparency = 0.0f)
{
    const float ambient[4] = {0.2f, 0.2f, 0.2f, 1};
    const float diffuse[4] = {red, 0.5f, 0.25f, 1};
    const float specular[4] = {0, 0, 0, 1};
    const float emission[4] = {0, 0, 0, 1};
    return SceneMaterial(ambient, diffuse, specular, emission, shininess, transparency);
}

class RecordingSink : public SceneInfoSink {
public:
    // Keeps only the last text it was given.
    void setText(const std::string& text) override { myText = text; }
    std::string myText;
};

}  // namespace

TEST(SceneRecords, TriangleCopiesCountTheirTexture)
{
    RefPointer<TextureSource> texture(new TextureSource);
    SceneTriangle triangle;
    triangle.texture = texture;
    // Two references: the local pointer and the triangle's.
    EXPECT_EQ(texture->myRefCount, 2);
    {
        SceneTriangle copy = triangle;
        // The copy adds a reference, which is released when it leaves scope.
        EXPECT_EQ(texture->myRefCount, 3);
        EXPECT_EQ(copy.texture, texture);
    }
    EXPECT_EQ(texture->myRefCount, 2);
}

TEST(SceneRecords, MaterialEqualityTolerance)
{
    struct Case {
        float otherRed;
        float otherShininess;
        bool equal;
    };
    const float red = 0.5f;
    const Case cases[] = {
        {red, 0.2f, true},
        {red + 1e-8f, 0.2f, true},               // rounds to the same float or one ulp away
        {std::nextafter(red, 1.0f), 0.2f, true},  // 2^-24 apart
        {red + FLT_EPSILON, 0.2f, false},         // exactly FLT_EPSILON apart is different
        {red, std::nextafter(0.2f, 1.0f), false}, // shininess must match exactly
        {NAN, 0.2f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.otherRed << " " << c.otherShininess);
        const SceneMaterial a = makeMaterial(red), b = makeMaterial(c.otherRed, c.otherShininess);
        EXPECT_EQ(a.equals(b), c.equal);
        // Both directions are checked so that a one-sided comparison shows up.
        EXPECT_EQ(b.equals(a), c.equal);
    }
    const SceneMaterial m = makeMaterial(0.75f);
    EXPECT_EQ(m.getDiffuse()[0], 0.75f);
    EXPECT_EQ(m.getDiffuse()[3], 1.0f);
}

TEST(SceneRecords, AddMaterialKeepsTheFirstEqualOne)
{
    SceneTriangleOctree octree;
    EXPECT_EQ(octree.addMaterial(makeMaterial(0.5f)), 0);
    EXPECT_EQ(octree.addMaterial(makeMaterial(0.5f)), 0);
    EXPECT_EQ(octree.addMaterial(makeMaterial(0.5f + 1e-8f)), 0);
    EXPECT_EQ(octree.addMaterial(makeMaterial(0.5f, 0.3f)), 1);
    EXPECT_EQ(octree.addMaterial(makeMaterial(0.5f, -0.0f)), 2);
    EXPECT_EQ(octree.addMaterial(makeMaterial(0.5f, 0.0f)), 2);  // 0 and -0 are equal
    EXPECT_EQ(octree.addMaterial(makeMaterial(NAN)), 3);
    EXPECT_EQ(octree.addMaterial(makeMaterial(NAN)), 4);  // never equal to anything
    EXPECT_EQ(octree.numMaterials(), 5);
    EXPECT_EQ(octree.getMaterial(1)->shininess, 0.3f);
    // With five materials, index 5 is already past the end, as is -1.
    EXPECT_EQ(octree.getMaterial(5), nullptr);
    EXPECT_EQ(octree.getMaterial(-1), nullptr);
}

TEST(SceneRecords, AddMaterialMatchesALinearSearch)
{
    // Colours on a fine lattice near cell borders and near zero, so that many
    // materials are within the tolerance of earlier ones and chains occur
    // (b equals a, c equals b but not a).
    std::mt19937 random(7);
    const float bases[] = {0.0f, 0.5f, 1.0f, 1.0f / 768.0f * 255.0f / 256.0f, 0.3f, 1e-7f, -0.0f};
    std::uniform_int_distribution<int> pickBase(0, 6), pickStep(-3, 3), pickSlot(0, 15), pickShine(0, 2);
    SceneTriangleOctree octree;
    std::vector<SceneMaterial> reference;
    for (int n = 0; n < 2000; ++n) {
        float c[16];
        // Slots not chosen below stay at 0.25 in every material.
        for (float& x : c) x = 0.25f;
        for (int k = 0; k < 3; ++k) {
            const int slot = pickSlot(random);
            // Steps of 0.375 FLT_EPSILON, up to three either way, straddle the tolerance. For
            // example, 0.5 plus two steps is 0.5 + 0.75 FLT_EPSILON.
            c[slot] = bases[pickBase(random)] + float(pickStep(random)) * (FLT_EPSILON * 0.375f);
        }
        // The 16 floats split into ambient, diffuse, specular and emission by fours, and shininess
        // is 0, 0.5 or 1.
        const SceneMaterial m(c, c + 4, c + 8, c + 12, float(pickShine(random)) * 0.5f, 0.0f);
        // The expected index is that of the first earlier equal material, or a new one at the end.
        int expected = -1;
        for (size_t k = 0; k < reference.size(); ++k)
            if (reference[k].equals(m)) {
                expected = int(k);
                break;
            }
        if (expected < 0) {
            reference.push_back(m);
            expected = int(reference.size()) - 1;
        }
        ASSERT_EQ(octree.addMaterial(m), expected) << n;
    }
    EXPECT_EQ(octree.numMaterials(), int(reference.size()));
    // Ensures the run produced many distinct materials.
    EXPECT_GT(reference.size(), 100u);
}

TEST(ReportingInterfaces, SinkRegistration)
{
    EXPECT_EQ(SceneInfoSink::instance(), nullptr);
    {
        RecordingSink sink;
        EXPECT_EQ(SceneInfoSink::instance(), nullptr);  // the base class registers nothing
        // instance() reports this pointer, which is reset before the sink is destroyed at the end
        // of the scope.
        gSceneInfoSink = &sink;
        SceneInfoSink::instance()->setText("Model");
        EXPECT_EQ(sink.myText, "Model");
        gSceneInfoSink = nullptr;
    }
    EXPECT_EQ(SceneInfoSink::instance(), nullptr);
}
