// The controller: scene list, private view, stage forwarders with and
// without a scene.

#include <gtest/gtest.h>

#include <string>

#include "controller/Morvendix.h"
#include "core/Mesh.h"
#include "pipeline/MorvendixScene.h"
#include "tests/TestOutputCapture.h"
#include "texture/TextureExtractor.h"
#include "tests/viewer/ViewTestSupport.h"
#include "viewer/MorvendixView.h"

namespace {

// A controller of its own for each test (the process-wide one is never freed).
class TestController : public Morvendix {
public:
    TestController() = default;
};

std::string dataFile(const char* name) { return std::string(MORVENDIL_TEST_DATA) + "/viewer/" + name; }

TEST(ControllerTest, FreshControllerHasNoSceneAndForwardsNothing)
{
    TestController controller;
    EXPECT_TRUE(controller.getScene().isNull());
    EXPECT_FALSE(controller.resample(16, 0));
    EXPECT_FALSE(controller.simplify(0.1f));
    EXPECT_FALSE(controller.computeTexture(0, 1, 1, false));
    EXPECT_FALSE(controller.exportInventor());
    EXPECT_TRUE(controller.quit());
    EXPECT_EQ(controller.getScenes(), &controller.myScenes);
}

// Each forwarder runs the loaded scene's stage with the values it was given;
// the scene's caches hold the arguments of its last successful run.
TEST(ControllerTest, ForwardersRunTheStagesOfTheLoadedScene)
{
    view_test::resetTrackball();
    TestController controller;
    ASSERT_TRUE(controller.openFile(dataFile("red_cube.iv")));
    RefPointer<MorvendixScene> scene = controller.getScene();
    ASSERT_FALSE(scene.isNull());

    ASSERT_TRUE(controller.resample(16, 1));
    EXPECT_FALSE(scene->myIntermediateMesh.isNull());
    EXPECT_EQ(scene->myCachedResolution, 16);
    EXPECT_EQ(scene->myCachedQuality, 1);
    EXPECT_EQ(scene->myCachedPrecision, 8);

    ASSERT_TRUE(controller.simplify(0.25f));
    EXPECT_FALSE(scene->mySimplifiedMesh.isNull());
    EXPECT_EQ(scene->myCachedSimplifyPrecision, 0.25f);

    ASSERT_TRUE(controller.computeTexture(0, 2, 1, false));
    ASSERT_FALSE(scene->myTextureExtractor.isNull());
    EXPECT_FALSE(scene->myTextureExtractor->myPatchImages.empty());
    EXPECT_EQ(scene->myCachedTextureSize, 0);
    EXPECT_EQ(scene->myCachedSamplingRate, 2);
    EXPECT_EQ(scene->myCachedTextureQuality, 1);
    EXPECT_FALSE(scene->myCachedShadows);
}

TEST(ControllerTest, InitTwiceKeepsOnePrivateView)
{
    TestController controller;
    MorvendixView* view = controller.myView.get();
    ASSERT_NE(view, nullptr);
    controller.init();
    EXPECT_EQ(controller.myView.get(), view);
    EXPECT_EQ(view->myRefCount, 1);
}

TEST(ControllerTest, OpeningReplacesTheSceneAndAFailureLeavesNone)
{
    view_test::resetTrackball();
    TestController controller;
    StdoutCapture capturedStdout;
    ASSERT_TRUE(controller.openFile(dataFile("red_cube.iv")));
    RefPointer<MorvendixScene> first = controller.getScene();
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(controller.myView->getScene(), first);
    EXPECT_NE(first->myRenderRoot, nullptr);

    ASSERT_TRUE(controller.openFile(dataFile("red_cube.iv")));
    RefPointer<MorvendixScene> second = controller.getScene();
    EXPECT_NE(second, first);
    EXPECT_EQ(controller.myScenes.size(), 1u);
    EXPECT_EQ(first->myRefCount, 1);  // only this test holds the first one now

    EXPECT_FALSE(controller.openFile(dataFile("not_a_scene.iv")));
    EXPECT_FALSE(controller.openFile(dataFile("missing.iv")));
    const std::string output = capturedStdout.take();
    EXPECT_TRUE(controller.getScene().isNull());
    EXPECT_TRUE(controller.myScenes.empty());
    EXPECT_EQ(controller.myView->getScene(), second);  // the private view keeps its scene
    // The private view ran View All for each opened model.
    size_t reports = 0;
    for (size_t at = output.find("ViewAll()\n"); at != std::string::npos; at = output.find("ViewAll()\n", at + 1))
        ++reports;
    EXPECT_EQ(reports, 2u);
}

TEST(ControllerTest, InstanceIsCreatedOnce)
{
    Morvendix* controller = Morvendix::instance();
    EXPECT_TRUE(Morvendix::hasInstance());
    EXPECT_EQ(Morvendix::instance(), controller);
    EXPECT_EQ(gMorvendix, controller);
}

}  // namespace
