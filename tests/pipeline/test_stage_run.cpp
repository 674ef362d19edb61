// The one run of the stages: which stages run, in which order, and what the
// hook is told about each.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "PipelineTestSupport.h"
#include "core/CompactMesh.h"

using namespace pipeline_test;

namespace {

class RecordingHook : public StageHook {
public:
    void stageStarting(Stage stage) override { events.push_back("start " + name(stage)); }
    void stageDone(Stage stage, bool succeeded) override
    {
        events.push_back(name(stage) + (succeeded ? " ok" : " failed"));
    }
    std::vector<std::string> events;

private:
    static std::string name(Stage stage)
    {
        switch (stage) {
        case Stage::Resample: return "resample";
        case Stage::Simplify: return "simplify";
        case Stage::OutputMesh: return "output";
        case Stage::Texture: return "texture";
        }
        return "?";
    }
};

// Answers false from the first report after the stage titled `cancelIn`
// started on, as the shell's callback latches a cancel.
class CancelInStage : public ProgressCallback {
public:
    explicit CancelInStage(std::string cancelIn) : myCancelIn(std::move(cancelIn)) {}
    void start(const std::string& title) override { myCancelled = myCancelled || title == myCancelIn; }
    bool progress(float, const std::string&) override { return !myCancelled; }
    bool progress(float) override { return !myCancelled; }
    void finish() override {}

private:
    std::string myCancelIn;
    bool myCancelled = false;
};

}  // namespace

TEST(StageRun, StagesRunInOrderOnlyWhereTheRunAsksAndResampleSucceeded)
{
    struct Case {
        const char* name;
        int resolution;
        bool resample, simplification;
        int textureQuality;
        bool resampled, completed;
        std::vector<std::string> events;
        const char* cancelIn = nullptr;  // the stage whose start the user answers with Cancel
    } cases[] = {
        {"everything", 16, true, true, 1, true, true,
         {"start resample", "resample ok", "start simplify", "simplify ok", "start output", "output ok",
          "start texture", "texture ok"}},
        {"no simplification, no texture", 16, true, false, 0, true, true,
         {"start resample", "resample ok", "start output", "output ok"}},
        {"refused grid", 1, true, true, 1, false, false, {"start resample", "resample failed", "start output", "output ok"}},
        {"no resample", 16, false, true, 1, false, false, {"start output", "output ok"}},
        // A cancelled stage leaves the run incomplete, with no bake after it too.
        {"simplification cancelled, no texture", 16, true, true, 0, true, false,
         {"start resample", "resample ok", "start simplify", "simplify failed", "start output", "output ok"},
         "Simplify"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RefPointer<MorvendixScene> scene = loadFixture("textured_box.iv");
        ASSERT_TRUE(scene);
        RunSettings s;
        s.resolution = c.resolution;
        s.resample = c.resample;
        s.simplification = c.simplification;
        s.textureQuality = c.textureQuality;
        RecordingHook hook;
        TraceCapture trace;
        RefPointer<CancelInStage> cancel = c.cancelIn ? new CancelInStage(c.cancelIn) : nullptr;
        scene->setProgressCallback(cancel);
        const StageRunResult result = runStages(*scene, s, &hook);
        scene->setProgressCallback(nullptr);
        EXPECT_EQ(result.resampled, c.resampled);
        // Only a run that did all it asked and made triangles has a result to save.
        EXPECT_EQ(result.completed, c.completed);
        EXPECT_FALSE(result.outOfMemory);
        EXPECT_EQ(hook.events, c.events);
        // The drop comes before the output mesh, whatever else ran.
        const size_t drop = trace.text().find("MorvendixScene::dropUnrequestedResults(");
        const size_t output = trace.text().find("MorvendixScene::createCompactMesh()");
        ASSERT_NE(drop, std::string::npos);
        EXPECT_LT(drop, output);
        EXPECT_TRUE(scene->myOutputMesh);
    }
}
