// From a textured scene file through every stage to saved files in all
// three formats with both image formats, each read back: Coin for VRML97 and
// Open Inventor, an XML parser for X3D.

#include <cstdlib>

#include <Inventor/SoDB.h>
#include <Inventor/SoInput.h>
#include <Inventor/SoPrimitiveVertex.h>
#include <Inventor/actions/SoCallbackAction.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoShape.h>

#include <gtest/gtest.h>

#include "PipelineTestSupport.h"
#include "core/AtlasImage.h"
#include "core/CompactMesh.h"
#include "pipeline/StageResultTypes.h"
#include "tests/TestRequirement.h"

using namespace pipeline_test;

namespace {

// What Coin made of one saved model: whether it parsed at all, how many triangles its shapes
// generate, and how many triangle corners carry texture coordinates strictly inside (0, 1).
struct ReadBack {
    bool read = false;
    long triangles = 0;
    long texturedCorners = 0;  // corners with coordinates strictly inside (0, 1)
};

// Triangle callback for the Coin read-back: each call adds one triangle and up to three corners. A
// corner whose s or t is exactly 0 or 1 is not counted, so the later check that all 3 * triangles
// corners count needs every corner to fall inside the texture.
void countTriangle(void* data, SoCallbackAction*, const SoPrimitiveVertex* v1, const SoPrimitiveVertex* v2,
                   const SoPrimitiveVertex* v3)
{
    ReadBack& r = *static_cast<ReadBack*>(data);
    ++r.triangles;
    for (const SoPrimitiveVertex* v : {v1, v2, v3}) {
        const SbVec4f& t = v->getTextureCoords();
        if (t[0] > 0 && t[0] < 1 && t[1] > 0 && t[1] < 1) ++r.texturedCorners;
    }
}

// A file that fails to open or to parse returns read false with both counts zero, so the caller's
// ASSERT on read stops before comparing counts.
ReadBack readWithCoin(const std::filesystem::path& path)
{
    ReadBack result;
    SoInput input;
    if (!input.openFile(path.c_str(), TRUE)) return result;
    SoSeparator* root = SoDB::readAll(&input);
    if (!root) return result;
    // The root is referenced before the action runs so the graph lives through the traversal, and
    // unreferenced after, which frees it.
    root->ref();
    result.read = true;
    SoCallbackAction action;
    // Registering on the SoShape base type makes the callback fire for every shape class the saved
    // file uses.
    action.addTriangleCallback(SoShape::getClassTypeId(), countTriangle, &result);
    action.apply(root);
    root->unref();
    return result;
}

// xmllint with --noout only checks the file and with --nonet fetches nothing; its messages are
// discarded, and exit status 0 means the file parsed.
bool parsesAsXml(const std::filesystem::path& path)
{
    const std::string command = "xmllint --noout --nonet '" + path.string() + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

// rfind from position 0 can only match at the start, so this is a prefix test.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

TEST(EndToEnd, TexturedSceneSavedInEveryFormatReadsBack)
{
    // The X3D rows need xmllint, so the whole test is skipped without it.
    MORVENDIL_TEST_NEEDS(std::system("xmllint --version >/dev/null 2>&1") == 0, "xmllint is not installed");
    RefPointer<MorvendixScene> scene = loadFixture("textured_box.iv");
    ASSERT_TRUE(scene);
    ASSERT_EQ(scene->myNumTextures, 1);
    RunSettings s;
    s.resolution = 20;
    s.textureQuality = 2;
    s.samplingRate = 2;
    RefPointer<TestProgress> progress = new TestProgress;
    ASSERT_TRUE(runPipeline(*scene, s, progress.get()));
    // The pipeline reports exactly these three stages, in this order.
    EXPECT_EQ(progress->titles, (std::vector<std::string>{"Scanning", "Simplify", "Compute Textures"}));
    ASSERT_TRUE(scene->myTextureExtractor && scene->myTextureExtractor->myAtlasImage);
    EXPECT_EQ(gAtlasImage, scene->myTextureExtractor->myAtlasImage);
    // The simplified mesh's triangle count is what each Coin read-back must reproduce.
    const long triangles = scene->myOutputMesh->numValidTriangles();
    ASSERT_GT(triangles, 12);

    struct Format {
        int code;
        const char* extension;
    };
    // Format code 3 writes X3D, which Coin does not read; those rows are only checked as XML.
    const Format formats[] = {{1, ".iv"}, {2, ".wrl"}, {3, ".x3d"}};
    struct Texture {
        int code;
        const char* extension;
        const char* signature;
    };
    // Each texture format is checked by the leading bytes of its file signature.
    const Texture textures[] = {{1, ".png", "\x89PNG\r\n\x1a\n"}, {2, ".jpg", "\xff\xd8\xff"}};
    TempDir dir;
    for (const Format& f : formats)
        for (const Texture& t : textures) {
            // Both texture rows save under the same model name, so the second save overwrites the
            // first; the image is the model name plus its extension, e.g. "model.wrl.png".
            const std::string name = std::string("model") + f.extension;
            SCOPED_TRACE(name + t.extension);
            ASSERT_TRUE(scene->saveX3DScene(dir.path().string(), name, f.code, t.code, true));
            const std::filesystem::path model = dir.path() / name;
            const std::filesystem::path image = dir.path() / (name + t.extension);
            ASSERT_TRUE(std::filesystem::exists(image));
            EXPECT_TRUE(startsWith(readText(image), t.signature));
            const std::string text = readText(model);
            // The model must refer to its image by that file name.
            EXPECT_NE(text.find(name + t.extension), std::string::npos);
            if (f.code == 3) {
                EXPECT_TRUE(parsesAsXml(model));
                continue;
            }
            const ReadBack back = readWithCoin(model);
            ASSERT_TRUE(back.read);
            EXPECT_EQ(back.triangles, triangles);
            EXPECT_EQ(back.texturedCorners, 3 * triangles);
        }

    // Without a texture format the untextured form, also with a bake.
    ASSERT_TRUE(scene->saveX3DScene(dir.path().string(), "plain.wrl", 2, 0, false));
    // Texture code 0 writes no image file.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "plain.wrl.png"));
    const ReadBack plain = readWithCoin(dir.path() / "plain.wrl");
    EXPECT_EQ(plain.triangles, triangles);
}

TEST(EndToEnd, SaveWithoutOutputMeshFails)
{
    RefPointer<MorvendixScene> scene = loadFixture("box.iv");
    ASSERT_TRUE(scene);
    TempDir dir;
    // This scene never went through the pipeline, so it has no output mesh; the save fails and
    // must leave the directory empty.
    EXPECT_FALSE(scene->saveX3DScene(dir.path().string(), "none.wrl", 2, 0, true));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}
