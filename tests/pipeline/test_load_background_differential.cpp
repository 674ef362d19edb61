// Loading with the stores filled on background threads against loading with
// everything on the calling thread: the same file must give byte for byte
// the same counts, boxes, materials, records, textures, octree cells and
// welded mesh. The scenes are large enough that the threads run many
// batches side by side. The one traversal that measures the triangles
// while the stores fill builds what a counting pass before it would have.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "core/Image.h"
#include "core/Mesh.h"
#include "pipeline/MorvendixScene.h"
#include "scene/SceneTexture.h"
#include "tests/pipeline/LoadedStateWriter.h"
#include "tests/pipeline/test_scene_load_support.h"

using namespace scene_load_test;

namespace {

// A random soup in one indexed face set: coordinates on a coarse lattice so
// that corners repeat (welding, shared edges, triangles listed twice,
// triangles whose corners weld into one), per-face materials in runs, and an
// inline texture whose coordinates follow the corners.
std::string soupShape(uint32_t seed, int triangles, bool textured)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> lattice(0, 40);
    std::uniform_int_distribution<int> step(-3, 3);
    std::ostringstream out;
    out << "Separator {\n";
    out << "  Transform { translation " << seed % 5 << " 0.5 -1 rotation 0 1 1 0." << seed % 9 << " }\n";
    out << "  MaterialBinding { value PER_FACE }\n";
    out << "  Material { diffuseColor [ 1 0 0, 0 1 0, 0 0 1, 1 1 0 ] shininess [ 0.1, 0.2, 0.3, 0.4 ] }\n";
    if (textured) {
        out << "  Texture2 { image 2 2 3 0xff0000 0x00ff00 0x0000ff 0xffffff }\n";
        out << "  Texture2Transform { rotation 0.3 scaleFactor 2 1 }\n";
    }
    out << "  Coordinate3 { point [\n";
    const int points = triangles * 2;
    int x = 20, y = 20, z = 20;
    for (int i = 0; i < points; ++i) {
        // Mostly small steps (small triangles deep in the tree), now and then a jump.
        if (i % 97 == 0) {
            x = lattice(rng);
            y = lattice(rng);
            z = lattice(rng);
        } else {
            x = std::clamp(x + step(rng), 0, 40);
            y = std::clamp(y + step(rng), 0, 40);
            z = std::clamp(z + step(rng), 0, 40);
        }
        out << "    " << x * 0.05 << ' ' << y * 0.05 << ' ' << z * 0.025 << ",\n";
    }
    out << "  ] }\n";
    if (textured) {
        out << "  TextureCoordinate2 { point [\n";
        for (int i = 0; i < points; ++i) out << "    " << (i % 7) * 0.25 << ' ' << (i % 5) * 0.3 << ",\n";
        out << "  ] }\n";
    }
    out << "  IndexedFaceSet { coordIndex [\n";
    std::uniform_int_distribution<int> near(-6, 6);
    std::uniform_int_distribution<int> any(0, points - 1);
    for (int t = 0; t < triangles; ++t) {
        const int a = t * 2 % points;
        auto neighbour = [&] { return std::clamp(a + near(rng), 0, points - 1); };
        int b = neighbour(), c = neighbour();
        if (t % 50 == 0) c = any(rng);  // a long triangle straddling cells
        out << "    " << a << ", " << b << ", " << c << ", -1,\n";
        if (t % 31 == 0) out << "    " << a << ", " << b << ", " << c << ", -1,\n";  // listed twice
    }
    out << "  ]\n";
    if (textured) out << "  textureCoordIndex [ ]\n";
    out << "  materialIndex [\n";
    for (int t = 0; t < triangles + triangles / 31 + 1; ++t) out << "    " << (t / 40) % 4 << ",\n";
    out << "  ] }\n";
    out << "}\n";
    return out.str();
}

class BackgroundLoadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { initInventorLibrary(); }

    std::string loadedBytes(const std::string& path, bool background)
    {
        RefPointer<MorvendixScene> scene = new MorvendixScene;
        scene->myLoadInBackground = background;
        EXPECT_TRUE(scene->readInventorScene(path));
        return loadedStateBytes(*scene);
    }

    std::string write(const std::string& name, const std::string& body)
    {
        const std::string path = (myDir.path() / name).string();
        std::ofstream(path) << inventorFile(body);
        return path;
    }

    TempDir myDir;
};

TEST_F(BackgroundLoadTest, BackgroundStoresEqualThoseBuiltOnTheCallingThread)
{
    struct Case {
        const char* name;
        std::string body;
    };
    const Case cases[] = {
        {"plain", soupShape(1, 20000, false)},
        {"textured", soupShape(2, 12000, true)},
        // Several shapes after one another: materials and textures change between them.
        {"mixed", soupShape(3, 6000, true) + soupShape(4, 9000, false) + soupShape(5, 3000, true) +
                      "Separator { Scale { scaleFactor 0.3 0.3 0.3 } Sphere { } Cube { } }\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(std::string(c.name) + ".iv", c.body);
        const std::string inline_ = loadedBytes(path, false);
        const std::string background = loadedBytes(path, true);
        ASSERT_GT(inline_.size(), 100000u);
        EXPECT_TRUE(inline_ == background) << "the stores differ from byte " << [&] {
            size_t k = 0;
            while (k < inline_.size() && k < background.size() && inline_[k] == background[k]) ++k;
            return k;
        }();
    }
}

// A scene that runs the counting pass right before the stores' traversal,
// as loading did before the traversal measured the triangles itself: the
// stores then start in their final root cell.
class CountedFirstScene : public MorvendixScene {
public:
    bool parseInventorScene() override
    {
        if (!myTriangleOctree && mySceneRoot && !computeBoundingBoxFromInventorScene()) return false;
        return MorvendixScene::parseInventorScene();
    }
};

TEST_F(BackgroundLoadTest, OneTraversalBuildsTheStoresOfACountingPassFirst)
{
    // How the stores came to their root cell: started in the library's
    // cube, which holds every triangle; filled again when it does not; in
    // the cell of a counting pass where the library's box pokes out of it.
    enum class Path { Speculated, Refilled, Counted };
    struct Case {
        const char* name;
        std::string body;
        Path path;
    };
    const Case cases[] = {
        {"textured soup", soupShape(7, 8000, true), Path::Counted},
        {"shapes in turn", soupShape(8, 3000, false) + "Separator { Scale { scaleFactor 0.3 0.3 0.3 } Sphere { } }\n" +
                              soupShape(9, 2000, true), Path::Speculated},
        // Float corners that round outside the library's cube: counted
        // first.
        {"offset cube", "Separator { Translation { translation 0.45 0.45 0.45 } Cube { width 0.7 height 0.7 depth 0.7 } }",
         Path::Counted},
        {"turned sphere", "Separator { Rotation { rotation 1 1 0 0.7 } Sphere { radius 0.37 } }", Path::Speculated},
        // Text whose profile takes its sides outside the library's box.
        {"text with a profile around a soup",
         "Separator { Font { size 2 } ProfileCoordinate2 { point [ 0 0, 0.5 -3 ] } LinearProfile { index [ 0, 1 ] }"
         " Text3 { string [ \"Ab\" ] parts ALL } }"
         " Separator { Translation { translation 0.4 0.5 0.4 } Scale { scaleFactor 0.01 0.01 0.01 } " +
             soupShape(10, 3000, true) + " }",
         Path::Refilled},
    };
    for (const Case& c : cases) {
        for (const bool background : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (background ? ", in the background" : ", on the calling thread"));
            const std::string path = write("scene.iv", c.body);
            RefPointer<MorvendixScene> reference = new CountedFirstScene;
            reference->myLoadInBackground = background;
            ASSERT_TRUE(reference->readInventorScene(path));
            RefPointer<MorvendixScene> scene = new MorvendixScene;
            scene->myLoadInBackground = background;
            TraceCapture trace;
            ASSERT_TRUE(scene->readInventorScene(path));
            EXPECT_EQ(trace.contains("stores refilled"), c.path == Path::Refilled);
            EXPECT_EQ(trace.contains("computeBoundingBoxFromInventorScene"), c.path == Path::Counted);
            EXPECT_TRUE(loadedStateBytes(*scene) == loadedStateBytes(*reference));
            EXPECT_EQ(scene->myNumTriangles, reference->myNumTriangles);
        }
    }
}

// The state a shape's triangles come under is taken once a shape: every
// kind of shape, state that changes between shapes (and between uses of
// one shape) and materials that change between a shape's triangles must
// give the stores of asking the state at every triangle.
TEST_F(BackgroundLoadTest, StateTakenOnceAShapeBuildsTheStoresOfAskingAtEveryTriangle)
{
    const std::string inventor = "#Inventor V2.1 ascii\n\n";
    const std::string parts =
        "Separator { MaterialBinding { value PER_PART } Material { diffuseColor [ 1 0 0, 0 1 0, 0 0 1 ] }"
        " Cylinder { } Translation { translation 3 0 0 } Cone { } }";
    const std::string perVertex =
        "Separator { MaterialBinding { value PER_VERTEX_INDEXED }"
        " Material { diffuseColor [ 1 0 0, 0 1 0, 0 0 1, 1 1 1 ] transparency [ 0, 0.5 ] }"
        " Coordinate3 { point [ 0 0 0, 1 0 0, 1 1 0, 0 1 0, 2 0 0, 2 1 0 ] }"
        " IndexedFaceSet { coordIndex [ 0, 1, 2, -1, 0, 2, 3, -1, 1, 4, 5, 2, -1 ]"
        " materialIndex [ 0, 1, 2, -1, 3, 2, 1, -1, 1, 1, 0, 0, -1 ] } }";
    const std::string packed =
        "Separator { MaterialBinding { value PER_FACE } Coordinate3 { point [ 0 0 0, 1 0 0, 1 1 0, 0 1 0 ] }"
        " IndexedFaceSet { coordIndex [ 0, 1, 2, -1, 0, 2, 3, -1 ] vertexProperty VertexProperty {"
        " vertex [ 0 0 1, 1 0 1, 1 1 1, 0 1 1 ] orderedRGBA [ 0xff0000ff, 0x00ff0080 ] materialBinding PER_FACE } } }";
    const std::string shared =
        "DEF part Separator { Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 0, 1 1 0 ] }"
        " TriangleStripSet { numVertices [ 4 ] } }"
        " Material { diffuseColor 0 0 1 } Translation { translation 0 0 2 } USE part"
        " DrawStyle { style LINES } Translation { translation 0 0 2 } USE part"
        " DrawStyle { style FILLED } ShapeHints { vertexOrdering COUNTERCLOCKWISE shapeType SOLID }"
        " Rotation { rotation 0 1 0 0.7 } USE part Scale { scaleFactor 2 1 1 } USE part";
    const std::string textured =
        "Separator { Texture2 { image 2 2 3 0xff0000 0x00ff00 0x0000ff 0xffffff } Cube { }"
        " Texture2Transform { rotation 0.4 } Translation { translation 3 0 0 } Sphere { }"
        " Texture2 { image 1 2 4 0xff0000ff 0x00ff0080 model DECAL } Translation { translation 3 0 0 }"
        " QuadMesh { verticesPerRow 3 verticesPerColumn 2 vertexProperty VertexProperty {"
        " vertex [ 0 0 0, 1 0 0, 2 0 0, 0 1 0, 1 1 0, 2 1 0 ] } } }";
    // Shapes drawn without faces store no triangle, so their textures are not the scene's.
    const std::string unfilledTextures =
        "Separator { Texture2 { image 1 1 3 0xff0000 } DrawStyle { style INVISIBLE } Cube { } }"
        " Separator { Texture2 { image 1 1 3 0x00ff00 } DrawStyle { style LINES } Sphere { } }"
        " Texture2 { image 1 1 3 0x0000ff } Translation { translation 3 0 0 } Cone { }";
    const std::string text =
        "Separator { MaterialBinding { value PER_PART } Material { diffuseColor [ 1 0 0, 0 1 0, 0 0 1 ] }"
        " Font { size 2 } ProfileCoordinate2 { point [ 0 0, 0.2 0.2 ] } LinearProfile { index [ 0, 1 ] }"
        " Text3 { string [ \"Ab\", \"c\" ] parts ALL } Translation { translation 0 -5 0 }"
        " AsciiText { string \"xy\" } }";
    const std::string vrml97 =
        "#VRML V2.0 utf8\n"
        "Shape { appearance Appearance { material Material { diffuseColor 1 0 0 } } geometry Box { } }\n"
        "Transform { translation 3 0 0 children Shape { geometry IndexedFaceSet {"
        " coord Coordinate { point [ 0 0 0, 1 0 0, 1 1 0, 0 1 0 ] } coordIndex [ 0, 1, 2, -1, 0, 2, 3, -1 ]"
        " color Color { color [ 1 0 0, 0 1 0, 0 0 1, 1 1 0 ] } colorPerVertex TRUE } } }\n"
        "Transform { translation 6 0 0 children Shape { appearance Appearance { material Material { } }"
        " geometry ElevationGrid { xDimension 3 zDimension 3 height [ 0, 1, 0, 1, 2, 1, 0, 1, 0 ] } } }\n"
        "Transform { translation 9 0 0 children Shape { geometry Extrusion { } } }\n"
        "Transform { translation 0 4 0 children Shape { geometry Text { string [ \"Hi\" ] } } }\n";
    struct Case {
        const char* name;
        std::string file;
        int textures = -1;  // how many the scene must hold; -1: as the reference
    };
    const Case cases[] = {
        {"shapes and parts", inventor + soupShape(11, 2000, true) + parts + soupShape(12, 1000, false)},
        {"materials per vertex", inventor + perVertex},
        {"packed colours of a vertex property", inventor + packed},
        {"one shape used under changing state", inventor + shared},
        {"textures", inventor + textured},
        {"textures of shapes drawn without faces", inventor + unfilledTextures, 1},
        {"text", inventor + text},
        {"VRML97", vrml97},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (myDir.path() / "state.iv").string();
        std::ofstream(path) << c.file;
        RefPointer<MorvendixScene> reference = new MorvendixScene;
        reference->myCacheShapeState = false;
        ASSERT_TRUE(reference->readInventorScene(path));
        RefPointer<MorvendixScene> scene = new MorvendixScene;
        ASSERT_TRUE(scene->readInventorScene(path));
        EXPECT_GT(scene->myNumTriangles, 0);
        EXPECT_EQ(scene->myNumTriangles, reference->myNumTriangles);
        EXPECT_EQ(scene->myNumTextures, reference->myNumTextures);
        EXPECT_EQ(scene->myTextures.size(), reference->myTextures.size());
        EXPECT_TRUE(loadedStateBytes(*scene) == loadedStateBytes(*reference));
        if (c.textures >= 0) {
            EXPECT_EQ(scene->myNumTextures, c.textures);
        }
    }
}

TEST_F(BackgroundLoadTest, StateWriterSeesEveryStore)
{
    // The comparison above is only as strong as the stream: a change in any
    // store must change it.
    const std::string path = write("small.iv", soupShape(6, 2000, true));
    RefPointer<MorvendixScene> scene = new MorvendixScene;
    ASSERT_TRUE(scene->readInventorScene(path));
    const std::string original = loadedStateBytes(*scene);
    ASSERT_FALSE(scene->myOriginalMesh->myVertices.empty());
    ASSERT_FALSE(scene->myTriangleOctree->myMaterials.empty());

    // Changes a value, checks that the stream notices, and puts it back.
    auto noticed = [&](auto& value, auto changed) {
        const auto kept = value;
        value = changed;
        const bool differs = loadedStateBytes(*scene) != original;
        value = kept;
        return differs;
    };
    float& x = scene->myOriginalMesh->myVertices.back().position.x;
    EXPECT_TRUE(noticed(x, x + 1.0f)) << "mesh";
    float& shininess = scene->myTriangleOctree->myMaterials.back().shininess;
    EXPECT_TRUE(noticed(shininess, shininess + 0.5f)) << "materials";
    double& content = scene->myTriangleOctree->myRoot.myContentMax.y;
    EXPECT_TRUE(noticed(content, content + 1.0)) << "triangle octree";
    ASSERT_TRUE(loadedStateBytes(*scene) == original);

    std::vector<int>& edges = scene->myEdgeFinder->myOctree->myRoot.myEdges;
    edges.push_back(0);
    EXPECT_TRUE(loadedStateBytes(*scene) != original) << "edge octree";
    edges.pop_back();

    const auto& texture = scene->myTextures.begin()->second;
    ASSERT_TRUE(texture && texture->myImage && texture->myImage->myData);
    uint8_t& pixel = texture->myImage->myData[0];
    EXPECT_TRUE(noticed(pixel, uint8_t(pixel ^ 1))) << "texture pixels";
    EXPECT_TRUE(loadedStateBytes(*scene) == original);
}

}  // namespace
