// The model files text for text: golden files of a small mesh over both
// text formats, normals on and off, untextured and textured, and the cases
// that must fall back to the untextured form.

#include <cmath>
#include <cstdlib>
#include <locale>
#include <sstream>

#include "core/AtlasImage.h"
#include "core/TexturedMesh.h"
#include "export/MeshExporter.h"
#include "tests/export/ExportTestSupport.h"

using namespace exporttest;

namespace {

struct GoldenCase {
    int format;
    bool normals;
    bool textured;
    const char* golden;
};

const GoldenCase kGoldenCases[] = {
    {kExportVRML97, true, false, "vrml97_normals.wrl"},
    {kExportVRML97, false, false, "vrml97_plain.wrl"},
    {kExportVRML97, true, true, "vrml97_normals_textured.wrl"},
    {kExportVRML97, false, true, "vrml97_textured.wrl"},
    {kExportX3D, true, false, "x3d_normals.x3d"},
    {kExportX3D, false, false, "x3d_plain.x3d"},
    {kExportX3D, true, true, "x3d_normals_textured.x3d"},
    {kExportX3D, false, true, "x3d_textured.x3d"},
    {kExportInventor, true, true, "inventor_normals_textured.iv"},
    {kExportInventor, false, false, "inventor_plain.iv"},
};

void PrintTo(const GoldenCase& c, std::ostream* out)
{
    *out << c.golden;
}

class GoldenFiles : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenFiles, MatchTextForText)
{
    const GoldenCase& c = GetParam();
    ScratchDirectory dir;
    const std::string name = std::string("fixture.") + (c.format == kExportX3D ? "x3d" : c.format == kExportVRML97 ? "wrl" : "iv");
    RefPointer<MeshExporter> exporter = createMeshExporter(c.format);
    exporter->setAtlasImage(patternImage(2, 2));
    ASSERT_TRUE(exporter->exportMesh(smallMesh().get(), dir.path().string(), name,
                                     c.textured ? somePatches() : MeshExporter::PatchList{}, kTexturePNG, c.normals));
    const fs::path golden = fs::path(MORVENDIL_TEST_DATA) / "export" / c.golden;
    const std::string written = readFile(dir.path() / name);
    if (std::getenv("MORVENDIL_UPDATE_GOLDEN")) writeFile(golden, written);
    EXPECT_EQ(written, readFile(golden)) << c.golden;
    // The image exists exactly when the textured form was written.
    EXPECT_EQ(fs::exists(dir.path() / (name + ".png")), c.textured);
}

INSTANTIATE_TEST_SUITE_P(Export, GoldenFiles, ::testing::ValuesIn(kGoldenCases),
                         [](const auto& info) {
                             std::string n = info.param.golden;
                             for (char& ch : n)
                                 if (ch == '.') ch = '_';
                             return n;
                         });

// Whatever the patch list says, the textured form needs the bake's atlas, a
// texture format and three texture indices on every triangle; otherwise the
// file is the untextured one, byte for byte, and no image is written.
struct FallbackCase {
    const char* what;
    bool withAtlas;
    int textureFormat;
    int missingTexCoord;  // triangle whose second index becomes NIL, or -1
    int outOfRangeTexCoord;  // triangle whose first index points past the array, or -1
};

const FallbackCase kFallbackCases[] = {
    {"no atlas", false, kTexturePNG, -1, -1},
    {"texture format none", true, kTextureNone, -1, -1},
    {"a triangle without coordinates", true, kTextureJPEG, 1, -1},
    {"an index past the array", true, kTexturePNG, -1, 0},
};

TEST(ExportFallback, UntexturedFormUnlessTheMeshIsTextured)
{
    for (int format : {kExportVRML97, kExportX3D, kExportInventor}) {
        for (const FallbackCase& c : kFallbackCases) {
            SCOPED_TRACE(std::string(c.what) + " format " + std::to_string(format));
            ScratchDirectory dir;
            RefPointer<CompactMesh> mesh = smallMesh();
            if (c.missingTexCoord >= 0) mesh->myTriangles[size_t(c.missingTexCoord)].texCoords[1] = -1;
            if (c.outOfRangeTexCoord >= 0)
                mesh->myTriangles[size_t(c.outOfRangeTexCoord)].texCoords[0] = int32_t(mesh->myTexCoords.size());

            RefPointer<MeshExporter> exporter = createMeshExporter(format);
            exporter->setAtlasImage(c.withAtlas ? patternImage(2, 2) : RefPointer<Image>());
            ASSERT_TRUE(exporter->exportMesh(mesh.get(), dir.path().string(), "fallback", somePatches(),
                                             c.textureFormat, true));
            RefPointer<MeshExporter> plain = createMeshExporter(format);
            ASSERT_TRUE(plain->exportMesh(smallMesh().get(), dir.path().string(), "reference", {}, kTexturePNG, true));
            EXPECT_EQ(readFile(dir.path() / "fallback"), readFile(dir.path() / "reference"));
            EXPECT_EQ(dir.names(), (std::vector<std::string>{"fallback", "reference"}));
        }
    }
}

TEST(TexturedMesh, NeedsPatchesAnAtlasAndEveryTextureIndex)
{
    RefPointer<Image> atlas = patternImage(2, 2);
    RefPointer<CompactMesh> mesh = smallMesh();
    EXPECT_TRUE(isTexturedMesh(somePatches(), atlas.get(), *mesh));
    EXPECT_FALSE(isTexturedMesh({}, atlas.get(), *mesh));
    EXPECT_FALSE(isTexturedMesh(somePatches(), nullptr, *mesh));
    mesh->myTriangles[1].texCoords[2] = -1;
    EXPECT_FALSE(isTexturedMesh(somePatches(), atlas.get(), *mesh));
    mesh->myTriangles[1].texCoords[2] = 1;
    mesh->myTexCoords.pop_back();  // the first triangle's index 5 now points past the array
    EXPECT_FALSE(isTexturedMesh(somePatches(), atlas.get(), *mesh));
    mesh->clearTexCoords();
    EXPECT_FALSE(isTexturedMesh(somePatches(), atlas.get(), *mesh));
}

// Without an explicit atlas the exporter writes the process-wide one.
TEST(ExportAtlas, DefaultsToThePublishedAtlas)
{
    ScratchDirectory dir;
    gAtlasImage = patternImage(3, 1);
    RefPointer<MeshExporter> exporter = createMeshExporter(kExportVRML97);
    gAtlasImage = nullptr;
    ASSERT_TRUE(exporter->exportMesh(smallMesh().get(), dir.path().string(), "m.wrl", somePatches(), kTextureJPEG, false));
    EXPECT_NE(readFile(dir.path() / "m.wrl").find("url \"m.wrl.jpg\""), std::string::npos);
    EXPECT_TRUE(fs::exists(dir.path() / "m.wrl.jpg"));

    // Published later than the exporter was made: not seen, the mesh is untextured.
    RefPointer<MeshExporter> late = createMeshExporter(kExportVRML97);
    ASSERT_TRUE(late->exportMesh(smallMesh().get(), dir.path().string(), "n.wrl", somePatches(), kTexturePNG, false));
    EXPECT_FALSE(fs::exists(dir.path() / "n.wrl.png"));
}

TEST(ExportLayout, EmptyMeshWritesBracketsOnly)
{
    ScratchDirectory dir;
    CompactMesh empty;
    ASSERT_TRUE(createMeshExporter(kExportVRML97)->exportMesh(&empty, dir.path().string(), "e.wrl", {}, 0, true));
    const std::string vrml = readFile(dir.path() / "e.wrl");
    EXPECT_NE(vrml.find("            point  [\n            ]\n"), std::string::npos);
    EXPECT_NE(vrml.find("        coordIndex  [\n        ]\n"), std::string::npos);
    EXPECT_NE(vrml.find("            vector  [\n            ]\n"), std::string::npos);

    ASSERT_TRUE(createMeshExporter(kExportX3D)->exportMesh(&empty, dir.path().string(), "e.x3d", {}, 0, false));
    const std::string x3d = readFile(dir.path() / "e.x3d");
    EXPECT_NE(x3d.find("      coordIndex='        '\n"), std::string::npos);
    EXPECT_NE(x3d.find("      <Coordinate point='      '/>\n"), std::string::npos);
}

// The numbers of an attribute or field value that starts right after `key`
// in `text`, up to the closing `end` character.
std::vector<double> numbersAfter(const std::string& text, const std::string& key, char end)
{
    std::vector<double> out;
    const size_t at = text.find(key);
    if (at == std::string::npos) return out;
    std::istringstream values(text.substr(at + key.size(), text.find(end, at + key.size()) - at - key.size()));
    for (double v; values >> v;) out.push_back(v);
    return out;
}

// A client frames the model's bounding sphere in the default field of view
// and clips what lies nearer than about half the avatar size: a small model
// gets an avatar scaled down to it, a large one an avatar scaled up so that a
// 24-bit depth buffer still tells its near side from its far side, a model
// of ordinary size keeps the default text, and the X3D file opens on a
// viewpoint that frames the model.
enum class Avatar { kDefault, kSmaller, kLarger };

struct FramingCase {
    float edge;  // of the right triangle (0,0,0) (edge,0,0) (0,edge,0)
    Avatar avatar;
};

const FramingCase kFramingCases[] = {{0.01f, Avatar::kSmaller}, {0.2f, Avatar::kSmaller},  {0.25f, Avatar::kDefault},
                                     {1.0f, Avatar::kDefault},  {300.0f, Avatar::kDefault}, {400.0f, Avatar::kDefault},
                                     {500.0f, Avatar::kLarger}, {1.0e6f, Avatar::kLarger},  {3.0e9f, Avatar::kLarger}};

TEST(ExportFraming, AvatarFitsTheModelAndX3DOpensOnTheModel)
{
    for (const FramingCase& c : kFramingCases) {
        SCOPED_TRACE(c.edge);
        RefPointer<CompactMesh> mesh(new CompactMesh());
        mesh->myVertices = {{0, 0, 0}, {c.edge, 0, 0}, {0, c.edge, 0}, {50, 50, 50}};  // the last one unused
        mesh->myNormals = {{0, 0, 1}};
        mesh->myTriangles = {CompactTriangle(0, 1, 2, 0)};
        const double radius = c.edge * std::sqrt(2.0) / 2, distance = radius / std::sin(0.785398 / 2);
        const double nearest = distance - radius;
        ScratchDirectory dir;
        ASSERT_TRUE(createMeshExporter(kExportVRML97)->exportMesh(mesh.get(), dir.path().string(), "m.wrl", {}, 0, false));
        ASSERT_TRUE(createMeshExporter(kExportX3D)->exportMesh(mesh.get(), dir.path().string(), "m.x3d", {}, 0, false));
        const std::string vrml = readFile(dir.path() / "m.wrl"), x3d = readFile(dir.path() / "m.x3d");

        const std::vector<double> vrmlAvatar = numbersAfter(vrml, "avatarSize [", ']');
        const std::vector<double> x3dAvatar = numbersAfter(x3d, "avatarSize='", '\'');
        ASSERT_EQ(x3dAvatar.size(), 3u);
        if (c.avatar == Avatar::kDefault) {
            EXPECT_NE(vrml.find("    NavigationInfo { headlight TRUE }\n"), std::string::npos);
            EXPECT_NE(x3d.find("    avatarSize='0.25 1.6 0.75' type='\"EXAMINE\"'/>\n"), std::string::npos);
        } else {
            ASSERT_EQ(vrmlAvatar.size(), 3u);
            for (int k = 0; k < 3; ++k) EXPECT_EQ(vrmlAvatar[size_t(k)], x3dAvatar[size_t(k)]);
            if (c.avatar == Avatar::kSmaller) {
                EXPECT_LT(x3dAvatar[0], 0.25);
                EXPECT_GT(x3dAvatar[0], 0.01 * nearest);
            } else {
                EXPECT_GT(x3dAvatar[0], 0.25);
            }
            EXPECT_NEAR(x3dAvatar[1] / x3dAvatar[0], 1.6 / 0.25, 1e-4);
            EXPECT_NEAR(x3dAvatar[2] / x3dAvatar[0], 0.75 / 0.25, 1e-4);
        }
        // Even a near plane at the whole avatar size stays in front of the
        // model, and one at half of it (the usual one) leaves a 24-bit depth
        // buffer, with the far plane at infinity, a thousand steps and more
        // over the model's depth.
        EXPECT_LT(x3dAvatar[0], nearest);
        const double nearPlane = x3dAvatar[0] / 2;
        EXPECT_GT(16777216.0 * nearPlane * (1 / nearest - 1 / (nearest + 2 * radius)), 1000.0);

        // The first viewpoint looks down -Z onto the sphere's centre from
        // the distance at which the sphere fills the field of view; the six
        // fixed ones follow unchanged.
        const std::vector<double> position = numbersAfter(x3d, "<Viewpoint position=\"", '"');
        const std::vector<double> centre = numbersAfter(x3d, "centerOfRotation=\"", '"');
        ASSERT_EQ(position.size(), 3u);
        ASSERT_EQ(centre.size(), 3u);
        EXPECT_NEAR(centre[0], c.edge / 2, 1e-5 * c.edge);
        EXPECT_NEAR(centre[1], c.edge / 2, 1e-5 * c.edge);
        EXPECT_EQ(centre[2], 0);
        EXPECT_EQ(position[0], centre[0]);
        EXPECT_EQ(position[1], centre[1]);
        EXPECT_NEAR(position[2], distance, 1e-5 * distance);
        EXPECT_LT(x3d.find("centerOfRotation"), x3d.find("  <Viewpoint position=\"0 0 100\"/>\n  <Viewpoint position=\"0 0 1000\"/>\n"
                                                         "  <Viewpoint position=\"0 100 0\"/>\n  <Viewpoint position=\"0 1000 0\"/>\n"
                                                         "  <Viewpoint position=\"0 100 100\"/>\n  <Viewpoint position=\"0 1000 1000\"/>\n"));
    }
}

// Numbers never follow the process locale: a global C++ locale with a comma
// for the decimal point and digit grouping changes nothing.
struct CommaNumbers : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

TEST(ExportLayout, NumbersIgnoreTheLocale)
{
    ScratchDirectory dir;
    std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaNumbers));
    RefPointer<MeshExporter> exporter = createMeshExporter(kExportX3D);
    exporter->setAtlasImage(patternImage(2, 2));
    RefPointer<CompactMesh> big = smallMesh();
    // More than a thousand entries, so grouping would show in the counts.
    big->myVertices.resize(1500, Vec3f(1.5f, 2, 3));
    bool ok = exporter->exportMesh(big.get(), dir.path().string(), "l.x3d", somePatches(), kTexturePNG, true);
    std::locale::global(previous);
    ASSERT_TRUE(ok);
    const std::string text = readFile(dir.path() / "l.x3d");
    EXPECT_NE(text.find("content='1500'"), std::string::npos);
    EXPECT_NE(text.find("        1.5 2 3,\n"), std::string::npos);
    EXPECT_NE(text.find("        100 0.5 1e-05,\n"), std::string::npos);
}

TEST(ExportLayout, TextureNameFollowsTheModelName)
{
    EXPECT_EQ(MeshExporter::textureFileName("scene.wrl", kTexturePNG), "scene.wrl.png");
    EXPECT_EQ(MeshExporter::textureFileName("scene", kTextureNone), "scene.png");
    EXPECT_EQ(MeshExporter::textureFileName("scene", kTextureJPEG), "scene.jpg");
    EXPECT_EQ(MeshExporter::percentEncode("a-Z_0.~"), "a-Z_0.~");
    EXPECT_EQ(MeshExporter::percentEncode("x \"'&#%/\xC3\xA9"), "x%20%22%27%26%23%25%2F%C3%A9");
}

}  // namespace
