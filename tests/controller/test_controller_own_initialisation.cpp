// The controller opens a scene of node kits, draggers and manipulators in a
// process where nothing but the controller has set up the Open Inventor
// library: the loader must set up all that such a scene needs (the database
// alone reads neither kits nor draggers). The test runs itself again as a
// fresh process, since other tests of this binary set the library up.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <Inventor/SoDB.h>

#include "controller/Morvendix.h"
#include "core/Mesh.h"
#include "pipeline/MorvendixScene.h"
#include "tests/TestTempDir.h"

namespace {

const char kFreshProcess[] = "MORVENDIL_CONTROLLER_FRESH_PROCESS";

class TestController : public Morvendix {
public:
    TestController() = default;
};

// A unit box in a shape kit inside a separator kit, a second one in a scene
// kit, each beside a dragger or under a manipulator, whose handles are not
// part of the model.
const char kKitScene[] =
    "#Inventor V2.1 ascii\n\n"
    "Separator {\n"
    "  SeparatorKit {\n"
    "    childList NodeKitListPart {\n"
    "      containerTypeName \"Separator\" childTypeNames \"ShapeKit\"\n"
    "      containerNode Separator { ShapeKit { shape Cube { width 1 height 1 depth 1 } } }\n"
    "    }\n"
    "  }\n"
    "  Translate1Dragger { translation 4 0 0 }\n"
    "  SceneKit {\n"
    "    childList NodeKitListPart {\n"
    "      childTypeNames \"ShapeKit\"\n"
    "      containerNode Group {\n"
    "        ShapeKit { transform Transform { translation 3 0 0 } shape Cube { width 1 height 1 depth 1 } }\n"
    "      }\n"
    "    }\n"
    "  }\n"
    "  TrackballManip { translation 0 3 0 }\n"
    "}\n";

// The part that runs in the fresh process; failures end it with status 1.
void openKitSceneThroughTheController()
{
    ASSERT_FALSE(SoDB::isInitialized()) << "something set the library up before the controller";
    TestTempDir dir("morvendil-controller");
    const std::string file = dir.write("kits.iv", kKitScene);
    TestController controller;
    ASSERT_TRUE(controller.openFile(file));
    RefPointer<MorvendixScene> scene = controller.getScene();
    ASSERT_TRUE(scene);
    EXPECT_EQ(scene->myNumTriangles, 24);
    ASSERT_TRUE(scene->getOriginalMesh());
    EXPECT_EQ(scene->getOriginalMesh()->numValidTriangles(), 24);
    const double lo[3] = {-0.5, -0.5, -0.5}, hi[3] = {3.5, 0.5, 0.5};
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(scene->myTriangleMin[i], lo[i]) << "axis " << i;
        EXPECT_DOUBLE_EQ(scene->myTriangleMax[i], hi[i]) << "axis " << i;
    }
}

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST(ControllerOwnInitialisation, OpensNodeKitsAndDraggersInAFreshProcess)
{
    if (std::getenv(kFreshProcess)) {
        openKitSceneThroughTheController();
        return;
    }
    // This test alone, again, in a new process image: its output to a file.
    TestTempDir dir("morvendil-controller-run");
    const std::string log = (dir.path() / "output").string();
    std::string self = "/proc/self/exe", filter = "--gtest_filter=ControllerOwnInitialisation.*";
    std::string marker = std::string(kFreshProcess) + "=1";
    std::vector<char*> environment;
    for (char** e = environ; *e; ++e) environment.push_back(*e);
    environment.push_back(marker.data());
    environment.push_back(nullptr);
    char* argv[] = {self.data(), filter.data(), nullptr};
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0) _exit(127);
        dup2(out, 1);
        dup2(out, 2);
        execve(argv[0], argv, environment.data());
        _exit(127);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const std::string output = readText(log);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
}
