// Reading scene files: life cycle, boxes, graph edits, bad input.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cfloat>
#include <set>
#include <string>
#include <vector>

#include <Inventor/nodes/SoCamera.h>
#include <Inventor/nodes/SoDrawStyle.h>
#include <Inventor/nodes/SoMaterial.h>
#include <Inventor/nodes/SoMaterialBinding.h>
#include <Inventor/nodes/SoGroup.h>
#include <Inventor/nodes/SoLight.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoShape.h>

#include "core/CompactMesh.h"
#include "core/Mesh.h"
#include "core/MeshCreator.h"
#include "pipeline/MorvendixScene.h"
#include "pipeline/StageResultTypes.h"
#include "scene/OctreeEdgeFinder.h"
#include "scene/SceneInfoSink.h"
#include "scene/SceneTriangleOctree.h"
#include "tests/TestOutputCapture.h"
#include "tests/pipeline/test_scene_load_support.h"

using namespace scene_load_test;

namespace {

// Each test gets its own temporary directory; the library is set up once for the whole suite.
class SceneLoadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { initInventorLibrary(); }
    TempDir myDir;
};

// Remembers the scene box as parsing starts.
class BoxWatchingScene : public MorvendixScene {
public:
    // Copies mySceneSize as parsing starts, before the base class replaces it with the triangle
    // box; LibraryBoxBecomesACubeBeforeParsing reads the copy.
    bool parseInventorScene() override
    {
        for (int i = 0; i < 3; ++i) sizeBeforeParsing[i] = mySceneSize[i];
        return MorvendixScene::parseInventorScene();
    }
    // Stays zero unless parseInventorScene runs.
    double sizeBeforeParsing[3] = {0, 0, 0};
};

// Raw number of hits the octree reports along the ray, not reduced to distinct triangles.
int countHits(const SceneTriangleOctree& octree, const Vec3d& origin, const Vec3d& direction)
{
    std::vector<RayHit> hits;
    octree.castRay(origin, direction, &hits);
    return int(hits.size());
}

TEST_F(SceneLoadTest, FreshSceneHoldsNoModelAndNoStageResultIsCached)
{
    RefPointer<MorvendixScene> scene = new MorvendixScene;
    // The RefPointer is the only holder, so the count is exactly 1.
    EXPECT_EQ(scene->myRefCount, 1);
    EXPECT_TRUE(scene->myFileName.empty());
    EXPECT_EQ(scene->mySceneRoot, nullptr);
    EXPECT_EQ(scene->myRenderRoot, nullptr);
    EXPECT_TRUE(scene->myUseTriangleBox);
    EXPECT_TRUE(scene->myComputeBoundingBoxOnLoad);
    // Starting values of the stage cache; init puts myCachedResolution back to the same 1000000,
    // as a later test checks.
    EXPECT_EQ(scene->myCachedResolution, 1000000);
    EXPECT_EQ(scene->myCachedQuality, 1000000);
    EXPECT_EQ(scene->myCachedPrecision, 1000000);
    EXPECT_EQ(scene->myCachedSimplifyPrecision, -1.0f);
    EXPECT_EQ(scene->myCachedTextureSize, 1000000);
    EXPECT_EQ(scene->myCachedSamplingRate, 1000000);
    EXPECT_EQ(scene->myCachedTextureQuality, 1000000);
    EXPECT_FALSE(scene->myCachedShadows);
    // With no model loaded, every getter returns an empty pointer.
    EXPECT_FALSE(scene->getOriginalMesh());
    EXPECT_FALSE(scene->getOutputMesh());
    EXPECT_FALSE(scene->getEdgeFinder());
    EXPECT_FALSE(scene->getOctreeTool());
    EXPECT_FALSE(scene->getTextureExtractor());
}

TEST_F(SceneLoadTest, CubeLoadsIntoAllThreeStores)
{
    // A cube of 2 by 4 by 6 centred on the origin: box from (-1, -2, -3) to (1, 2, 3), 8 corners
    // and 12 triangles.
    const std::string file = myDir.write("cube.iv", inventorFile("Separator { Cube { width 2 height 4 depth 6 } }"));
    RefPointer<MorvendixScene> scene = new MorvendixScene;
    StdoutCapture capturedStdout;
    ASSERT_TRUE(scene->readInventorScene(file));
    // Loading prints exactly one line, naming the file.
    EXPECT_EQ(capturedStdout.take(), "Reading model " + file + "\n");

    EXPECT_EQ(scene->myFileName, file);
    EXPECT_EQ(scene->getFileName(), file);
    EXPECT_EQ(scene->myNumTriangles, 12);
    EXPECT_EQ(scene->myNumTextures, 0);
    const double expectedMin[3] = {-1, -2, -3}, expectedSize[3] = {2, 4, 6};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(scene->myModelOrigin[i], expectedMin[i]);
        EXPECT_EQ(scene->myModelSize[i], expectedSize[i]);
        EXPECT_EQ(scene->myTriangleMin[i], expectedMin[i]);
        EXPECT_EQ(scene->myTriangleMax[i], expectedMin[i] + expectedSize[i]);
        // After parsing the scene box is the tight triangle box, not a cube.
        EXPECT_EQ(scene->mySceneOrigin[i], expectedMin[i]);
        EXPECT_EQ(scene->mySceneSize[i], expectedSize[i]);
        EXPECT_EQ(scene->myBoundingBoxOrigin[i], expectedMin[i]);
        EXPECT_EQ(scene->myBoundingBoxSize[i], expectedSize[i]);
    }

    RefPointer<Mesh> mesh = scene->getOriginalMesh();
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->myVertices.size(), 8u);
    // A closed mesh of 12 triangles has 12 * 3 / 2 = 18 edges: the cube's 12 plus one diagonal in
    // each of its 6 faces.
    EXPECT_EQ(mesh->myEdges.size(), 18u);
    EXPECT_EQ(mesh->myTriangles.size(), 12u);
    EXPECT_TRUE(mesh->checkMeshByEdges());
    ASSERT_TRUE(scene->myTriangleOctree);
    EXPECT_EQ(scene->myTriangleOctree->numMaterials(), 1);
    // The ray at x 0.3, y 0.5 runs along z from -10 and crosses the cube, which spans x -1 to 1
    // and y -2 to 2.
    EXPECT_GT(countHits(*scene->myTriangleOctree, Vec3d(0.3, 0.5, -10), Vec3d(0, 0, 1)), 0);
    ASSERT_TRUE(scene->getEdgeFinder());
    // The builder is kept but holds no welding state once loading is done.
    ASSERT_TRUE(scene->myMeshCreator);
    // The creator still points at the mesh it built, while its four maps are emptied.
    EXPECT_EQ(scene->myMeshCreator->myMesh, mesh.get());
    EXPECT_EQ(scene->myMeshCreator->myVertexMap.size(), 0u);
    EXPECT_EQ(scene->myMeshCreator->myEdgeMap.size(), 0u);
    EXPECT_EQ(scene->myMeshCreator->myTriangleMap.size(), 0u);
    EXPECT_EQ(scene->myMeshCreator->myNormalMap.size(), 0u);

    // The render root: draw style, material binding, material, then the scene.
    ASSERT_NE(scene->myRenderRoot, nullptr);
    // Children are compared with the scene's own node members, so both their order and their
    // identity are checked.
    ASSERT_EQ(scene->myRenderRoot->getNumChildren(), 4);
    EXPECT_EQ(scene->myRenderRoot->getChild(0), static_cast<SoNode*>(scene->myDrawStyle));
    EXPECT_EQ(scene->myRenderRoot->getChild(1), static_cast<SoNode*>(scene->myMaterialBinding));
    EXPECT_EQ(scene->myRenderRoot->getChild(2), static_cast<SoNode*>(scene->myMaterial));
    EXPECT_EQ(scene->myRenderRoot->getChild(3), static_cast<SoNode*>(scene->mySceneRoot));
}

// A face spanning the scene is stored in each cell it meets: many of them at
// one place (copies stacked without separation) would take kilobytes a
// triangle. Those past the bound are stored once, and found as before; the
// same cubes spread apart are stored as they always were.
TEST_F(SceneLoadTest, FacesStackedAtOnePlaceAreStoredWithinABoundedNumberOfCopies)
{
    struct Case {
        const char* name;
        double separation;
        bool stacked;
    };
    // 128 by 128 cubes make 16384 cubes and 196608 triangles; separation 0 stacks them all at one
    // place, while separation 2 equals the default cube's width, so the cubes sit side by side
    // without overlap.
    const Case cases[] = {{"stacked", 0, true}, {"spread apart", 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string gap = std::to_string(c.separation);
        const std::string file =
            myDir.write("cubes.iv", inventorFile("Array { numElements1 128 numElements2 128 separation1 " + gap +
                                                 " 0 0 separation2 0 " + gap + " 0 Cube { } }"));
        RefPointer<MorvendixScene> scene = new MorvendixScene;
        ASSERT_TRUE(scene->readInventorScene(file));
        const size_t triangles = 12 * 128 * 128;
        ASSERT_EQ(size_t(scene->myNumTriangles), triangles);
        const SceneTriangleOctree& octree = *scene->myTriangleOctree;
        // Some 150 copies a triangle unbounded; a few hundred bytes at most.
        EXPECT_LE(octree.numStoredTriangles(), 16 * triangles);
        // Only stacked faces overflow the per-cell bound and end up kept in the root.
        EXPECT_EQ(octree.numTrianglesKeptInRoot() > 0, c.stacked);
        // A line through the first cube meets its two faces, and in the stack
        // those of every cube: each found at least once.
        std::vector<RayHit> hits;
        // The ray meets z = -1 at (0.607, 0.139) and z = 1 at (0.853, 0.281), both inside the
        // first cube's faces, so it crosses the front and back faces, one triangle each: 2 per
        // cube, and 2 * 16384 = 32768 in the stack.
        octree.castRay(Vec3d(-0.5, -0.5, -10), Vec3d(0.123, 0.071, 1), &hits);
        std::set<const SceneTriangle*> found;
        // The set counts each triangle once, however many hits name it.
        for (const RayHit& hit : hits) found.insert(hit.triangle);
        EXPECT_EQ(found.size(), c.stacked ? 2u * 128 * 128 : 2u);
    }
}

TEST_F(SceneLoadTest, LibraryBoxBecomesACubeBeforeParsing)
{
    // The box spans (0, 0, 0) to (2, 1, 4), since the translation moves each centre by half the
    // width; before parsing the box is a cube of side 4, the largest extent, and parsing narrows
    // it to 2, 1, 4.
    const std::string file = myDir.write(
        "box.iv", inventorFile("Separator { Translation { translation 1 0.5 2 } Cube { width 2 height 1 depth 4 } }"));
    RefPointer<BoxWatchingScene> scene = new BoxWatchingScene;
    ASSERT_TRUE(scene->readInventorScene(file));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(scene->sizeBeforeParsing[i], 4.0);
        EXPECT_EQ(scene->myModelOrigin[i], 0.0);
    }
    EXPECT_EQ(scene->myModelSize[0], 2.0);
    EXPECT_EQ(scene->myModelSize[1], 1.0);
    EXPECT_EQ(scene->myModelSize[2], 4.0);
    EXPECT_EQ(scene->mySceneSize[0], 2.0);
    EXPECT_EQ(scene->mySceneSize[1], 1.0);
    EXPECT_EQ(scene->mySceneSize[2], 4.0);
}

TEST_F(SceneLoadTest, OctreeRootEnclosesEveryTriangle)
{
    // An ordinary box whose float corners round outside the library's cube:
    // with that cube as the root cell the octree would lose its triangles.
    const std::string file = myDir.write(
        "offset.iv", inventorFile("Separator { Translation { translation 0.45 0.45 0.45 } "
                                  "Cube { width 0.7 height 0.7 depth 0.7 } }"));
    // The box spans 0.1 to 0.8 on each axis.
    RefPointer<MorvendixScene> scene = new MorvendixScene;
    ASSERT_TRUE(scene->readInventorScene(file));
    ASSERT_EQ(scene->myNumTriangles, 12);
    const auto& root = scene->myTriangleOctree->myRoot;
    for (int i = 0; i < 3; ++i) {
        // On each axis the root cell starts below the lowest corner and ends above the highest.
        EXPECT_LT(root.myOrigin[i], scene->myTriangleMin[i]);
        EXPECT_GT(root.myOrigin[i] + root.mySize[i], scene->myTriangleMax[i]);
        // The pad is tiny compared with the model.
        EXPECT_LT(scene->myTriangleMin[i] - root.myOrigin[i], 1e-5);
        // The scene box itself stays the tight triangle box.
        EXPECT_EQ(scene->mySceneOrigin[i], scene->myTriangleMin[i]);
    }
    EXPECT_GE(scene->myTriangleOctree->numStoredTriangles(), 12u);
    // Front and back face along z, left and right face along x.
    EXPECT_EQ(countHits(*scene->myTriangleOctree, Vec3d(0.3, 0.5, -10), Vec3d(0, 0, 1)), 2);
    // Raw counts of 2 along both axes show each face is reported once here.
    EXPECT_EQ(countHits(*scene->myTriangleOctree, Vec3d(-10, 0.3, 0.5), Vec3d(1, 0, 0)), 2);
}

TEST_F(SceneLoadTest, SameFileTwiceIsReadOnce)
{
    // The default cube, 12 triangles.
    const std::string file = myDir.write("cube.iv", inventorFile("Separator { Cube { } }"));
    RefPointer<MorvendixScene> scene = new MorvendixScene;
    ASSERT_TRUE(scene->readInventorScene(file));
    SoSeparator* root = scene->mySceneRoot;
    TraceCapture trace;
    StdoutCapture capturedStdout;
    // The same name again returns true at once, prints nothing, keeps the root and does not parse.
    EXPECT_TRUE(scene->readInventorScene(file));
    EXPECT_EQ(capturedStdout.take(), "");
    EXPECT_EQ(scene->mySceneRoot, root);
    EXPECT_TRUE(trace.contains("MorvendixScene::readInventorScene(" + file + ") SKIPPED\n"));
    EXPECT_FALSE(trace.contains("MorvendixScene::parseInventorScene()"));
    EXPECT_EQ(scene->myNumTriangles, 12);
}

// Another file into a loaded scene is refused and changes nothing; once the
// scene is released it reads the new file.
TEST_F(SceneLoadTest, SecondFileIntoALoadedSceneFailsUntilReleased)
{
    const std::string cube = myDir.write("cube.iv", inventorFile("Separator { Cube { } }"));
    const std::string cone = myDir.write("cone.iv", inventorFile("Separator { Cone { } }"));
    RefPointer<MorvendixScene> scene = new MorvendixScene;
    ASSERT_TRUE(scene->readInventorScene(cube));
    SoSeparator* root = scene->mySceneRoot;
    RefPointer<Mesh> mesh = scene->getOriginalMesh();
    {
        TraceCapture trace;
        // A different name while a model is loaded is refused, with a trace saying to release
        // first.
        EXPECT_FALSE(scene->readInventorScene(cone));
        EXPECT_TRUE(trace.contains("MorvendixScene::readInventorScene(" + cone +
                                   "): a model is loaded already (release it first)\n"));
    }
    // The refused read leaves root, mesh, name and count as they were.
    EXPECT_EQ(scene->mySceneRoot, root);
    EXPECT_EQ(scene->getOriginalMesh(), mesh);
    EXPECT_EQ(scene->myFileName, cube);
    EXPECT_EQ(scene->myNumTriangles, 12);

    // releaseData clears the loaded model, after which the next read is accepted.
    scene->releaseData();
    bool loaded = false;
    // stdoutOf swallows the "Reading model" line.
    stdoutOf([&] { loaded = scene->readInventorScene(cone); });
    ASSERT_TRUE(loaded);
    EXPECT_EQ(scene->myFileName, cone);
    // Any count other than the cube's 12 shows the new file was parsed.
    EXPECT_NE(scene->myNumTriangles, 12);
    EXPECT_GT(scene->myNumTriangles, 0);
}

TEST_F(SceneLoadTest, ParsingTwiceIsSkipped)
{
    const std::string file = myDir.write("cube.iv", inventorFile("Separator { Cube { } }"));
    RefPointer<MorvendixScene> scene = new MorvendixScene;
    ASSERT_TRUE(scene->readInventorScene(file));
    TraceCapture trace;
    EXPECT_TRUE(scene->parseInventorScene());
    // The skip trace is framed by lines of dashes.
    EXPECT_TRUE(trace.contains("------------------\nMorvendixScene::parseInventorScene() SKIPPED\n------------------\n"));
    EXPECT_EQ(scene->myNumTriangles, 12);
}

TEST_F(SceneLoadTest, LightsAndCamerasAreRemoved)
{
    // Two lights side by side in one group: removing the first moves the
    // second, which must still be found by its node and not by its old slot.
    const std::string file = myDir.write(
        "lit.iv", inventorFile("Separator {\n"
                               "  DirectionalLight { }\n"
                               "  PerspectiveCamera { }\n"
                               "  Separator { PointLight { } SpotLight { } Cube { } }\n"
                               "  Switch { whichChild -1 DirectionalLight { } OrthographicCamera { } }\n"
                               "  Sphere { }\n"
                               "}"));
    // Four lights and two cameras, one of each hidden inside a Switch that shows no child, so
    // removal must reach hidden children too; the cube and the sphere are the two shapes left.
    RefPointer<MorvendixScene> scene = new MorvendixScene;
    TraceCapture trace;
    ASSERT_TRUE(scene->readInventorScene(file));
    EXPECT_EQ(countNodes(scene->mySceneRoot, SoLight::getClassTypeId()), 0);
    EXPECT_EQ(countNodes(scene->mySceneRoot, SoCamera::getClassTypeId()), 0);
    EXPECT_EQ(countNodes(scene->mySceneRoot, SoShape::getClassTypeId()), 2);
    EXPECT_TRUE(trace.contains("    MorvendixScene::deleteLightNodes(): num lights found= 4\n"));
    EXPECT_EQ(trace.count("    MorvendixScene::deleteLightNodes() : node deleted\n"), 4u);
    EXPECT_TRUE(trace.contains("    MorvendixScene::deleteCameraNodes(): num cameras found= 2\n"));
    EXPECT_EQ(trace.count("    MorvendixScene::deleteCameraNodes() : node deleted\n"), 2u);
    // The cube under the removed lights still counts.
    EXPECT_GT(scene->myNumTriangles, 12);
}

TEST_F(SceneLoadTest, SharedLightIsRemovedFromEveryGroup)
{
    // One light with three parents through DEF and USE: removal must take it out of every group,
    // leaving the cube's 12 triangles.
    const std::string file = myDir.write(
        "shared.iv", inventorFile("Separator { DEF sun DirectionalLight { } Separator { USE sun Cube { } } USE sun }"));
    RefPointer<MorvendixScene> scene = new MorvendixScene;
    ASSERT_TRUE(scene->readInventorScene(file));
    EXPECT_EQ(countNodes(scene->mySceneRoot, SoLight::getClassTypeId()), 0);
    EXPECT_EQ(scene->myNumTriangles, 12);
}

TEST_F(SceneLoadTest, TextureNodesAreListed)
{
    // A 2 by 1 image with 3 components, listed in the trace with that size and count.
    const std::string file = myDir.write(
        "tex.iv", inventorFile("Separator { Texture2 { image 2 1 3 0xff0000 0x00ff00 } Cube { } }"));
    RefPointer<MorvendixScene> scene = new MorvendixScene;
    TraceCapture trace;
    ASSERT_TRUE(scene->readInventorScene(file));
    EXPECT_TRUE(trace.contains("   Num textures: 1\n"));
    EXPECT_TRUE(trace.contains("    found texture: size= 2x1  numc= 3\n"));
}

TEST_F(SceneLoadTest, SceneWithoutTrianglesLoads)
{
    // The light is removed and nothing else remains, so the scene has no triangles.
    const std::string file = myDir.write("empty.iv", inventorFile("Separator { DirectionalLight { } }"));
    RefPointer<MorvendixScene> scene = new MorvendixScene;
    ASSERT_TRUE(scene->readInventorScene(file));
    EXPECT_EQ(scene->myNumTriangles, 0);
    for (int i = 0; i < 3; ++i) {
        // With no triangle the box stays at its empty start, each min DBL_MAX above each max
        // -DBL_MAX.
        EXPECT_EQ(scene->myTriangleMin[i], DBL_MAX);
        EXPECT_EQ(scene->myTriangleMax[i], -DBL_MAX);
    }
    // The mesh and the octree are built anyway, both empty, and a ray finds nothing.
    ASSERT_TRUE(scene->getOriginalMesh());
    EXPECT_TRUE(scene->getOriginalMesh()->myTriangles.empty());
    EXPECT_EQ(scene->myTriangleOctree->numStoredTriangles(), 0u);
    std::vector<RayHit> hits;
    scene->myTriangleOctree->castRay(Vec3d(0, 0, -10), Vec3d(0, 0, 1), &hits);
    EXPECT_TRUE(hits.empty());
}

// name is also the file name, or one of two markers: "<empty name>" loads an empty path and
// "<folder>" loads the directory itself.
struct BadFile {
    const char* name;
    const char* text;  // null: the file is not written
};

class BadInputTest : public SceneLoadTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(BadInputTest, ReadingFailsWithTheUsualTexts)
{
    const BadFile& bad = GetParam();
    // Without text, the path points at a file that is never created.
    std::string file = bad.text ? myDir.write(bad.name, bad.text) : (myDir.path() / bad.name).string();
    if (std::string(bad.name) == "<empty name>") file = "";
    if (std::string(bad.name) == "<folder>") file = myDir.path().string();
    RefPointer<MorvendixScene> scene = new MorvendixScene;
    TraceCapture trace;
    StdoutCapture capturedStdout;
    StderrCapture capturedStderr;
    const bool loaded = scene->readInventorScene(file);
    const std::string out = capturedStdout.take();
    const std::string err = capturedStderr.take();
    EXPECT_FALSE(loaded);
    // The "Reading model" line comes before the failure, even for an empty path.
    EXPECT_EQ(out, "Reading model " + file + "\n");
    EXPECT_NE(err.find("Unable to load file. Exit.\n"), std::string::npos) << err;
    EXPECT_TRUE(trace.contains("MorvendixScene::readInventorScene: Unable to load file\n"));
    // Nothing else is built; the name and the reset counters stay.
    EXPECT_EQ(scene->myFileName, file);
    EXPECT_EQ(scene->mySceneRoot, nullptr);
    EXPECT_EQ(scene->myRenderRoot, nullptr);
    EXPECT_FALSE(scene->myTriangleOctree);
    EXPECT_FALSE(scene->getOriginalMesh());
    EXPECT_EQ(scene->myNumTriangles, 0);
    EXPECT_EQ(scene->myTriangleMin[0], DBL_MAX);
    EXPECT_EQ(scene->myTriangleMax[0], -DBL_MAX);
}

// The binary.iv text ends at its first NUL byte, so only the bytes before it reach the file; the
// other texts are scenes cut short, unclosed, with an unknown node or a bad field value, or with
// no header.
INSTANTIATE_TEST_SUITE_P(
    Files, BadInputTest,
    ::testing::Values(BadFile{"missing.iv", nullptr}, BadFile{"<empty name>", nullptr}, BadFile{"<folder>", nullptr},
                      BadFile{"empty.iv", ""}, BadFile{"noheader.iv", "Separator { Cube { } }\n"},
                      BadFile{"truncated.iv", "#Inventor V2.1 ascii\n\nSeparator { Coordinate3 { point [ 0 0 0, 1"},
                      BadFile{"unclosed.iv", "#Inventor V2.1 ascii\n\nSeparator { Cube { }\n"},
                      BadFile{"unknown.iv", "#Inventor V2.1 ascii\n\nSeparator { NoSuchNode { } }\n"},
                      BadFile{"badfield.iv", "#Inventor V2.1 ascii\n\nCube { width abc }\n"},
                      BadFile{"binary.iv", "\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR"}),
    [](const ::testing::TestParamInfo<BadFile>& info) {
        // Test names may hold only letters, digits and underscores, so the rest is dropped:
        // "missing.iv" becomes "missingiv" and "<empty name>" becomes "emptyname".
        std::string name;
        for (const char* p = info.param.name; *p; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
        return name;
    });

TEST_F(SceneLoadTest, MissingFileNeverFallsBackToStandardInput)
{
    // An input whose file did not open still reads standard input; a valid
    // scene waiting there must not be taken for the missing file. In a child
    // process with a time limit, as such a read may also block.
    const std::string waiting = myDir.write("stdin.iv", inventorFile("Separator { Cube { } }"));
    const std::string missing = (myDir.path() / "missing.iv").string();
    // Flushing before fork keeps buffered output from being written by both processes.
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        // If the read blocks, SIGALRM ends the child after 20 seconds, and a death by signal fails
        // the WIFEXITED check below.
        alarm(20);
        const int input = open(waiting.c_str(), O_RDONLY);
        // The child's standard input is the valid scene; its output and errors go to /dev/null.
        dup2(input, 0);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        RefPointer<MorvendixScene> scene = new MorvendixScene;
        const bool loaded = scene->readInventorScene(missing);
        // _exit skips the exit handlers and buffer flushes copied from the parent; the code is 0
        // only when the load failed and no root was built.
        _exit(!loaded && scene->mySceneRoot == nullptr ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the loader read standard input";
}

TEST_F(SceneLoadTest, UnreadableFileFails)
{
    // Permissions do not bind the superuser, so the load runs in a child
    // that has become "nobody" when the test runs as root.
    const std::string file = myDir.write("locked.iv", inventorFile("Separator { Cube { } }"));
    namespace fs = std::filesystem;
    // The file loses all permission bits; the directory keeps search rights for group and others,
    // so the dropped user can still see the file.
    fs::permissions(file, fs::perms::none);
    fs::permissions(myDir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const passwd* nobody = getpwnam("nobody");
    // Only a run as root needs the user; other runs load as themselves.
    ASSERT_TRUE(geteuid() != 0 || nobody) << "no user 'nobody' to drop to";
    const uid_t uid = nobody ? nobody->pw_uid : 0;
    const gid_t gid = nobody ? nobody->pw_gid : 0;

    // Distinct codes tell a failed setup apart from the load's own result.
    enum ChildExit { kFailed = 0, kLoaded = 1, kCannotDrop = 2, kFileReadable = 3 };
    int errors[2];
    // A pipe carries the child's standard error back for the message check.
    ASSERT_EQ(pipe(errors), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Supplementary groups and the group id change first, since after setuid the process may
        // no longer change them.
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
            _exit(kCannotDrop);
        // The file must exist and be visible, only its bytes out of reach.
        if (access(file.c_str(), F_OK) != 0 || access(file.c_str(), R_OK) == 0) _exit(kFileReadable);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        // Stdout is discarded and stderr goes into the pipe; the child's copy of the read end is
        // closed.
        dup2(errors[1], 2);
        close(errors[0]);
        RefPointer<MorvendixScene> scene = new MorvendixScene;
        _exit(scene->readInventorScene(file) ? kLoaded : kFailed);
    }
    // The parent closes its write end, so read sees end of file once the child exits.
    close(errors[1]);
    std::string stderrText;
    char buffer[4096];
    // Draining the pipe before waitpid keeps a child with much output from blocking on a full
    // pipe.
    for (ssize_t n; (n = read(errors[0], buffer, sizeof buffer)) > 0;) stderrText.append(buffer, size_t(n));
    close(errors[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A crash shows as a signal, not an exit code.
    ASSERT_TRUE(WIFEXITED(status)) << "the loader crashed";
    EXPECT_NE(WEXITSTATUS(status), kCannotDrop) << "cannot become 'nobody'";
    EXPECT_NE(WEXITSTATUS(status), kFileReadable) << "the locked file is readable";
    EXPECT_EQ(WEXITSTATUS(status), kFailed);
    EXPECT_NE(stderrText.find("Unable to load file. Exit.\n"), std::string::npos) << stderrText;
}

TEST_F(SceneLoadTest, TraversalsWithoutModelReportNoModel)
{
    RefPointer<MorvendixScene> scene = new MorvendixScene;
    TraceCapture trace;
    // Without a model both traversals return false and name the missing model in the trace.
    EXPECT_FALSE(scene->parseInventorScene());
    EXPECT_FALSE(scene->computeBoundingBoxFromInventorScene());
    EXPECT_TRUE(trace.contains("parseInventorScene: no model\n"));
    EXPECT_TRUE(trace.contains("computeBoundingBoxFromInventorScene: no model\n"));
    // The graph edits do nothing without a graph.
    scene->deleteLightNodes();
    scene->deleteCameraNodes();
    scene->listTextureNodes();
    // Callbacks with no scene do nothing.
    MorvendixScene::octreeTriangleCB(nullptr, nullptr, nullptr, nullptr, nullptr);
    MorvendixScene::boundingBoxTriangleCB(nullptr, nullptr, nullptr, nullptr, nullptr);
}

TEST_F(SceneLoadTest, ReleaseDataDropsTheGraphAndKeepsTheRest)
{
    const std::string file = myDir.write("cube.iv", inventorFile("Separator { Cube { } }"));
    RefPointer<MorvendixScene> scene = new MorvendixScene;
    ASSERT_TRUE(scene->readInventorScene(file));
    RefPointer<Mesh> mesh = scene->getOriginalMesh();
    // A cache value set by hand, to show that releaseData leaves the cache alone.
    scene->myCachedResolution = 64;
    TraceCapture trace;
    scene->releaseData();
    EXPECT_TRUE(trace.contains("MorvendixScene::releaseData()\n"));
    EXPECT_EQ(scene->mySceneRoot, nullptr);
    EXPECT_EQ(scene->myRenderRoot, nullptr);
    EXPECT_EQ(scene->myDrawStyle, nullptr);
    EXPECT_EQ(scene->myMaterialBinding, nullptr);
    EXPECT_EQ(scene->myMaterial, nullptr);
    EXPECT_FALSE(scene->myTriangleOctree);
    EXPECT_FALSE(scene->myEdgeFinder);
    EXPECT_FALSE(scene->myOriginalMesh);
    EXPECT_FALSE(scene->myMeshCreator);
    EXPECT_TRUE(scene->myTextures.empty());
    // Our counted reference keeps the mesh; the scene no longer does.
    EXPECT_EQ(mesh->myRefCount, 1);
    EXPECT_EQ(scene->myFileName, file);
    EXPECT_EQ(scene->myNumTriangles, 12);
    // The default cube's width is 2; size, count and name all survive release.
    EXPECT_EQ(scene->mySceneSize[0], 2.0);
    EXPECT_EQ(scene->myCachedResolution, 64);
    // Released twice is harmless.
    scene->releaseData();
}

class RecordingSink : public SceneInfoSink {
public:
    // Registers itself as the global sink for its lifetime and clears the global when destroyed,
    // so texts posted later are dropped.
    RecordingSink() { gSceneInfoSink = this; }
    ~RecordingSink() override { gSceneInfoSink = nullptr; }
    void setText(const std::string& text) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

TEST_F(SceneLoadTest, InitResetsTheSampleCountAndShowsEmptyScene)
{
    RefPointer<MorvendixScene> scene = new MorvendixScene;
    scene->myCachedResolution = 32;
    {
        RecordingSink sink;
        TraceCapture trace;
        // init sets the sample count, puts the cached resolution back to its start value and posts
        // "Empty scene" to the sink.
        scene->init(77);
        ASSERT_EQ(sink.texts.size(), 1u);
        EXPECT_EQ(sink.texts[0], "Empty scene");
        EXPECT_TRUE(trace.contains("MorvendixScene::init(77)\n"));
    }
    EXPECT_EQ(scene->mySamplePoints, 77);
    EXPECT_EQ(scene->myCachedResolution, 1000000);
    scene->init(5);  // without a sink the text is dropped
    EXPECT_EQ(scene->mySamplePoints, 5);
}

TEST_F(SceneLoadTest, ConstructionAndDestructionAreTraced)
{
    TraceCapture trace;
    { RefPointer<MorvendixScene> scene = new MorvendixScene; }
    // Leaving the inner scope dropped the only reference, so both lines are in the trace by now.
    EXPECT_TRUE(trace.contains("MorvendixScene::MorvendixScene()\n"));
    EXPECT_TRUE(trace.contains("MorvendixScene::~MorvendixScene()\n"));
}

TEST_F(SceneLoadTest, VrmlOneFileLoads)
{
    // A VRML 1.0 header is read like an Inventor one, giving the same 12 triangles.
    const std::string file = myDir.write("cube.wrl", "#VRML V1.0 ascii\n\nSeparator { Cube { } }\n");
    RefPointer<MorvendixScene> scene = new MorvendixScene;
    ASSERT_TRUE(scene->readInventorScene(file));
    EXPECT_EQ(scene->myNumTriangles, 12);
}

}  // namespace
