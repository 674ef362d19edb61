// Every model file reads back in other software: VRML97 and Inventor files
// through Coin with the same coordinates, faces and texture coordinates per
// corner; X3D files through xmllint, with a texture URL that resolves to the
// written image. File names with characters that need quoting included.

#include <Inventor/SoDB.h>
#include <Inventor/SoInput.h>
#include <Inventor/SoPrimitiveVertex.h>
#include <Inventor/actions/SoCallbackAction.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoShape.h>
#include <Inventor/nodes/SoTexture2.h>
#include <Inventor/actions/SoSearchAction.h>
#include <Inventor/VRMLnodes/SoVRMLImageTexture.h>

#include <unistd.h>

#include "export/MeshExporter.h"
#include "tests/export/ExportTestSupport.h"

using namespace exporttest;

namespace {

struct Corner {
    float x, y, z, u, v;
    bool operator==(const Corner&) const = default;
};

struct ReadBack {
    bool ok = false;
    std::vector<std::vector<Corner>> triangles;
    std::vector<std::string> textureNames;  // Texture2 filenames or ImageTexture urls
    int loadedTextureWidth = 0;             // of the first Texture2 whose image Coin loaded
};

void collectTriangle(void* data, SoCallbackAction*, const SoPrimitiveVertex* a, const SoPrimitiveVertex* b,
                     const SoPrimitiveVertex* c)
{
    auto* out = static_cast<ReadBack*>(data);
    std::vector<Corner> triangle;
    for (const SoPrimitiveVertex* p : {a, b, c}) {
        const SbVec3f& point = p->getPoint();
        const SbVec4f& tex = p->getTextureCoords();
        triangle.push_back({point[0], point[1], point[2], tex[0], tex[1]});
    }
    out->triangles.push_back(triangle);
}

ReadBack readWithCoin(const fs::path& file)
{
    SoDB::init();
    ReadBack result;
    SoInput input;
    if (!input.openFile(file.c_str())) return result;
    SoSeparator* root = SoDB::readAll(&input);
    if (!root) return result;
    root->ref();
    SoCallbackAction triangles;
    triangles.addTriangleCallback(SoShape::getClassTypeId(), collectTriangle, &result);
    triangles.apply(root);

    // Texture nodes as the traversal meets them (a search would stop at a
    // VRML Shape, whose appearance is a field, not a child).
    SoCallbackAction textures;
    textures.addPreCallback(
        SoTexture2::getClassTypeId(),
        [](void* data, SoCallbackAction*, const SoNode* node) {
            auto* out = static_cast<ReadBack*>(data);
            auto* texture = static_cast<const SoTexture2*>(node);
            out->textureNames.push_back(texture->filename.getValue().getString());
            SbVec2s size;
            int components = 0;
            texture->image.getValue(size, components);
            if (!out->loadedTextureWidth) out->loadedTextureWidth = size[0];
            return SoCallbackAction::CONTINUE;
        },
        &result);
    textures.addPreCallback(
        SoVRMLImageTexture::getClassTypeId(),
        [](void* data, SoCallbackAction*, const SoNode* node) {
            auto* texture = static_cast<const SoVRMLImageTexture*>(node);
            if (texture->url.getNum() > 0)
                static_cast<ReadBack*>(data)->textureNames.push_back(texture->url[0].getString());
            return SoCallbackAction::CONTINUE;
        },
        &result);
    textures.apply(root);
    root->unref();
    result.ok = true;
    return result;
}

// The corners the mesh describes, with (0, 0) where no texture is written.
std::vector<std::vector<Corner>> expectedCorners(const CompactMesh& mesh, bool textured)
{
    std::vector<std::vector<Corner>> out;
    for (const CompactTriangle& t : mesh.myTriangles) {
        std::vector<Corner> triangle;
        for (int k = 0; k < 3; ++k) {
            const Vec3f& p = mesh.myVertices[size_t(t.vertices[k])];
            Vec2f uv = textured ? mesh.myTexCoords[size_t(t.texCoords[k])] : Vec2f(0, 0);
            triangle.push_back({p.x, p.y, p.z, uv.u, uv.v});
        }
        out.push_back(triangle);
    }
    return out;
}

// A mesh of many triangles whose positions and texture coordinates all
// differ, with coordinates that survive the six-digit text exactly. The
// texture coordinates are stored last grid point first, so that no texture
// index equals the position index of its corner.
RefPointer<CompactMesh> gridMesh(int n)
{
    RefPointer<CompactMesh> mesh(new CompactMesh());
    const int last = (n + 1) * (n + 1) - 1;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x) mesh->myVertices.push_back({float(x), float(y), float((x * y) % 5)});
    for (int i = last; i >= 0; --i) mesh->myTexCoords.push_back({float(i % (n + 1)) / 64, float(i / (n + 1)) / 64});
    mesh->myNormals = {{0, 0, 1}, {0, 0.6f, 0.8f}};
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            int i = y * (n + 1) + x;
            CompactTriangle a(i, i + 1, i + n + 2, 0), b(i, i + n + 2, i + n + 1, 1);
            for (int k = 0; k < 3; ++k) {
                a.texCoords[k] = last - a.vertices[k];
                b.texCoords[k] = last - b.vertices[k];
            }
            mesh->myTriangles.push_back(a);
            mesh->myTriangles.push_back(b);
        }
    return mesh;
}

const char* const kAwkwardNames[] = {
    "plain",
    "with space and #hash",
    "quote\"and'apostrophe&amp;<tag>",
    "caf\xC3\xA9 %41 100%",
    "back\\slash",
    "back\\\"slash quote",
};

TEST(CoinReadBack, VrmlAndInventorFilesKeepEveryCorner)
{
    RefPointer<CompactMesh> mesh = gridMesh(6);
    for (int format : {kExportVRML97, kExportInventor}) {
        for (bool normals : {false, true}) {
            for (bool textured : {false, true}) {
                SCOPED_TRACE("format " + std::to_string(format) + (normals ? " normals" : "") +
                             (textured ? " textured" : ""));
                ScratchDirectory dir;
                RefPointer<MeshExporter> exporter = createMeshExporter(format);
                exporter->setAtlasImage(patternImage(4, 2, 255));
                ASSERT_TRUE(exporter->exportMesh(mesh.get(), dir.path().string(), "grid",
                                                 textured ? somePatches() : MeshExporter::PatchList{},
                                                 kTexturePNG, normals));
                ReadBack back = readWithCoin(dir.path() / "grid");
                ASSERT_TRUE(back.ok);
                // Without a texture the generated texture coordinates mean nothing.
                if (!textured)
                    for (auto& triangle : back.triangles)
                        for (Corner& corner : triangle) corner.u = corner.v = 0;
                EXPECT_EQ(back.triangles, expectedCorners(*mesh, textured));
                EXPECT_EQ(back.textureNames.size(), textured ? 1u : 0u);
            }
        }
    }
}

TEST(CoinReadBack, AwkwardFileNames)
{
    for (const char* name : kAwkwardNames) {
        SCOPED_TRACE(name);
        ScratchDirectory dir;
        const std::string ivName = std::string(name) + ".iv";
        const std::string wrlName = std::string(name) + ".wrl";
        RefPointer<MeshExporter> inventor = createMeshExporter(kExportInventor);
        inventor->setAtlasImage(patternImage(4, 2, 255));
        ASSERT_TRUE(inventor->exportMesh(smallMesh().get(), dir.path().string(), ivName, somePatches(), kTexturePNG, true));
        RefPointer<MeshExporter> vrml = createMeshExporter(kExportVRML97);
        vrml->setAtlasImage(patternImage(4, 2, 255));
        ASSERT_TRUE(vrml->exportMesh(smallMesh().get(), dir.path().string(), wrlName, somePatches(), kTextureJPEG, true));
        EXPECT_TRUE(fs::exists(dir.path() / (ivName + ".png")));
        EXPECT_TRUE(fs::exists(dir.path() / (wrlName + ".jpg")));

        // Inventor names the image by its plain name, and Coin finds it.
        ReadBack iv = readWithCoin(dir.path() / ivName);
        ASSERT_TRUE(iv.ok);
        EXPECT_EQ(iv.triangles.size(), 2u);
        ASSERT_EQ(iv.textureNames.size(), 1u);
        EXPECT_EQ(iv.textureNames[0], ivName + ".png");
        EXPECT_EQ(iv.loadedTextureWidth, 4);

        // VRML97 names it by a relative URL that decodes to the plain name.
        ReadBack wrl = readWithCoin(dir.path() / wrlName);
        ASSERT_TRUE(wrl.ok);
        EXPECT_EQ(wrl.triangles.size(), 2u);
        ASSERT_EQ(wrl.textureNames.size(), 1u);
        EXPECT_EQ(percentDecode(wrl.textureNames[0]), wrlName + ".jpg");
    }
}

// The url attribute of the X3D file's ImageTexture, without its quotes.
std::string x3dTextureUrl(const std::string& text)
{
    const std::string open = "<ImageTexture url='\"";
    size_t start = text.find(open);
    if (start == std::string::npos) return {};
    start += open.size();
    size_t end = text.find("\"'", start);
    return text.substr(start, end - start);
}

TEST(X3DReadBack, WellFormedXmlWhoseUrlResolves)
{
    ASSERT_EQ(runProgram({"xmllint", "--version"}), 0) << "xmllint (libxml2-utils) is needed";
    RefPointer<CompactMesh> mesh = gridMesh(3);
    CompactMesh empty;
    for (const char* name : kAwkwardNames) {
        for (bool normals : {false, true}) {
            for (int textureFormat : {kTextureNone, kTexturePNG, kTextureJPEG}) {
                SCOPED_TRACE(std::string(name) + " " + std::to_string(textureFormat) + (normals ? " normals" : ""));
                ScratchDirectory dir;
                const std::string fileName = std::string(name) + ".x3d";
                RefPointer<MeshExporter> exporter = createMeshExporter(kExportX3D);
                exporter->setAtlasImage(patternImage(4, 2, 255));
                ASSERT_TRUE(exporter->exportMesh(mesh.get(), dir.path().string(), fileName, somePatches(),
                                                 textureFormat, normals));
                const fs::path file = dir.path() / fileName;
                EXPECT_EQ(runProgram({"xmllint", "--noout", "--nonet", file.string()}), 0);
                const std::string url = x3dTextureUrl(readFile(file));
                if (textureFormat == kTextureNone) {
                    EXPECT_EQ(url, "");
                    continue;
                }
                const std::string image = percentDecode(url);
                EXPECT_EQ(image, MeshExporter::textureFileName(fileName, textureFormat));
                EXPECT_TRUE(fs::is_regular_file(dir.path() / image));
            }
        }
        ScratchDirectory dir;
        ASSERT_TRUE(createMeshExporter(kExportX3D)->exportMesh(&empty, dir.path().string(), name, {}, 0, true));
        EXPECT_EQ(runProgram({"xmllint", "--noout", "--nonet", (dir.path() / name).string()}), 0);
    }
}

// An empty directory is the current directory, not the file system root.
TEST(ExportPaths, EmptyDirectoryIsTheCurrentDirectory)
{
    ScratchDirectory dir;
    const fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    RefPointer<MeshExporter> exporter = createMeshExporter(kExportX3D);
    exporter->setAtlasImage(patternImage(2, 2));
    bool ok = exporter->exportMesh(smallMesh().get(), "", "here.x3d", somePatches(), kTexturePNG, true);
    fs::current_path(previous);
    ASSERT_TRUE(ok);
    EXPECT_EQ(exporter->myFilePath, "here.x3d");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"here.x3d", "here.x3d.png"}));
}

// A file name with a folder part: the image lies beside the model and the
// model names it by its base name.
TEST(ExportPaths, ImageBesideAModelInASubfolder)
{
    ScratchDirectory dir;
    fs::create_directory(dir.path() / "sub");
    RefPointer<MeshExporter> exporter = createMeshExporter(kExportX3D);
    exporter->setAtlasImage(patternImage(2, 2));
    ASSERT_TRUE(exporter->exportMesh(smallMesh().get(), dir.path().string(), "sub/m.x3d", somePatches(), kTexturePNG, true));
    EXPECT_EQ(x3dTextureUrl(readFile(dir.path() / "sub/m.x3d")), "m.x3d.png");
    EXPECT_TRUE(fs::is_regular_file(dir.path() / "sub/m.x3d.png"));
}

}  // namespace
