// The controller hands on why a file could not be opened: the scene's
// refusal, naming the file, until the next file opens.

#include <gtest/gtest.h>

#include <string>

#include "controller/Morvendix.h"
#include "pipeline/MorvendixScene.h"
#include "tests/TestOutputCapture.h"

namespace {

class TestController : public Morvendix {
public:
    TestController() = default;
};

}  // namespace

TEST(ControllerLoadFailure, TheReasonOfAFailedOpenIsKeptUntilAFileOpens)
{
    TestController controller;
    const std::string dataDir = MORVENDIL_TEST_DATA;
    struct Case {
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {dataDir + "/app/frame/truncated.iv", "Premature end of file"},
        {dataDir + "/viewer/no-such-file.iv", "cannot be opened"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        StdoutCapture out;
        StderrCapture err;
        EXPECT_FALSE(controller.openFile(c.path));
        const std::string printed = err.take();
        out.take();
        EXPECT_TRUE(controller.getScene().isNull());
        const std::string& failure = controller.lastLoadFailure();
        EXPECT_EQ(failure.rfind(c.path + ": ", 0), 0u) << failure;
        EXPECT_NE(failure.find(c.reason), std::string::npos) << failure;
        // The same words as on standard error, before the program's own line.
        EXPECT_NE(printed.find(failure + "\nUnable to load file. Exit.\n"), std::string::npos) << printed;
    }
    StdoutCapture out;
    EXPECT_TRUE(controller.openFile(dataDir + "/viewer/red_cube.iv"));
    out.take();
    EXPECT_TRUE(controller.lastLoadFailure().empty());
}
