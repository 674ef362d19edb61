// NURBS surfaces: the library tessellates them through an offscreen OpenGL
// context. With a display the patch loads as triangles; without one the load
// fails with a message naming the surface, and nothing crashes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "intake/InventorLibrary.h"
#include "pipeline/MorvendixScene.h"
#include "scene/SceneTriangleOctree.h"
#include "tests/TestOutputCapture.h"
#include "tests/TestRequirement.h"
#include "tests/TestTraceCapture.h"
#include "tests/pipeline/test_child_process.h"
#include "tests/pipeline/test_scene_load_support.h"

using namespace child_process_test;

namespace {

const std::string kPatch = std::string(MORVENDIL_TEST_DATA) + "/scene/nurbs_patch.iv";
// The same patch as a node kit's shape.
const std::string kKitPatch = std::string(MORVENDIL_TEST_DATA) + "/scene/nurbs_patch_kit.iv";

// In a child without a usable display (the library's own offscreen code
// crashed without DISPLAY and ended the process on a refused context): false,
// the usual failure texts and one naming the surface and the reason, also
// when the surface is a node kit's part.
struct NoDisplayCase {
    const char* display;  // null: unset
    const char* reason;
};

const NoDisplayCase kNoDisplayCases[] = {
    {nullptr, "DISPLAY is not set"},
    {":9876", "no OpenGL context could be made on display :9876"},  // no server there
};

TEST(NurbsLoad, WithoutADisplayTheLoadFailsNamingTheSurface)
{
    for (const std::string& patch : {kPatch, kKitPatch}) {
        SCOPED_TRACE(patch);
        for (const NoDisplayCase& c : kNoDisplayCases) {
            SCOPED_TRACE(c.reason);
            scene_load_test::TempDir dir;
            const std::string errors = (dir.path() / "stderr.txt").string();
            const std::string message =
                "NurbsSurface \"Patch\" cannot be tessellated: the library's NURBS tessellation "
                "needs an OpenGL context, and " +
                std::string(c.reason) + "\n";
            ChildLimits limits;
            limits.stderrPath = errors;
            const ChildResult result = runInChild(
                [&] {
                    if (c.display)
                        setenv("DISPLAY", c.display, 1);
                    else
                        unsetenv("DISPLAY");
                    initInventorLibrary();
                    TestTraceCapture trace;
                    RefPointer<MorvendixScene> scene = new MorvendixScene;
                    const bool loaded = scene->readInventorScene(patch);
                    const bool named = trace.contains("MorvendixScene::readInventorScene: " + message);
                    return !loaded && named && !scene->mySceneRoot && !scene->myTriangleOctree ? 0 : 1;
                },
                limits);
            ASSERT_NE(result.kind, ChildResult::Kind::NotStarted) << result.how;
            EXPECT_TRUE(result.exitedWith(0)) << result.how;
            std::ifstream text(errors);
            std::stringstream content;
            content << text.rdbuf();
            EXPECT_NE(content.str().find(patch + ": " + message), std::string::npos) << content.str();
            EXPECT_NE(content.str().find("Unable to load file. Exit.\n"), std::string::npos) << content.str();
        }
    }
}

// The tessellation's context draws nothing: however many renderer threads
// the driver is told to start per core, the load starts none, so a patch
// loads under a cap that a machine of 64 cores would otherwise need several
// times over, with as many threads as it takes with one renderer thread.
TEST(NurbsLoad, APatchLoadsUnderATwoGigabyteCapWhateverTheRendererThreadCount)
{
    const char* display = std::getenv("DISPLAY");
    MORVENDIL_TEST_NEEDS(display && *display, "no DISPLAY");
    int threadsWithOne = -1;
    for (const char* renderers : {"1", "8", "32", "64"}) {
        SCOPED_TRACE(std::string("LP_NUM_THREADS=") + renderers);
        ChildLimits limits;
        limits.memoryKb = 2L * 1024 * 1024;
        limits.seconds = 120;
        const ChildResult result = runInChild(
            [&] {
                setenv("LP_NUM_THREADS", renderers, 1);
                initInventorLibrary();
                RefPointer<MorvendixScene> scene = new MorvendixScene;
                if (!scene->readInventorScene(kPatch) || scene->myNumTriangles <= 8) return 200;
                // The display connection, and what the driver started for it, stay.
                return int(std::min(threadsInThisProcess(), 99L));
            },
            limits);
        ASSERT_EQ(result.kind, ChildResult::Kind::Exited) << result.how;
        ASSERT_LT(result.code, 100) << "the patch did not load";
        if (threadsWithOne < 0) threadsWithOne = result.code;
        EXPECT_EQ(result.code, threadsWithOne) << "threads after the load";
    }
}

// Run after the child tests: the display connection made here, and the
// driver's threads, stay for the life of the process.
TEST(NurbsLoad, PatchLoadsAsTrianglesWithADisplay)
{
    const char* display = std::getenv("DISPLAY");
    MORVENDIL_TEST_NEEDS(display && *display, "no DISPLAY");
    initInventorLibrary();
    for (const std::string& patch : {kPatch, kKitPatch}) {
        SCOPED_TRACE(patch);
        RefPointer<MorvendixScene> scene = new MorvendixScene;
        bool loaded = false;
        stdoutOf([&] { loaded = scene->readInventorScene(patch); });
        ASSERT_TRUE(loaded);
        EXPECT_GT(scene->myNumTriangles, 8);
        EXPECT_GT(scene->myTriangleOctree->numStoredTriangles(), 8);
        // The surface spans the control net's corners and stays inside its hull.
        for (int a = 0; a < 2; ++a) {
            EXPECT_NEAR(scene->myTriangleMin[a], 0, 1e-5);
            EXPECT_NEAR(scene->myTriangleMax[a], 3, 1e-5);
        }
        EXPECT_NEAR(scene->myTriangleMin[2], 0, 1e-5);
        EXPECT_GT(scene->myTriangleMax[2], 0.5);
        EXPECT_LT(scene->myTriangleMax[2], 1.0);
    }
}

}  // namespace
