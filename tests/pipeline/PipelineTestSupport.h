#pragma once
// Shared helpers of the pipeline tests: fixtures, a trace capture, a
// statistics capture, a progress callback that can cancel, and the run order
// of the shell's pipeline driver.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/TestTempDir.h"
#include "tests/TestTraceCapture.h"
#include "core/RefPointer.h"
#include "core/TraceStream.h"
#include "intake/InventorLibrary.h"
#include "pipeline/MorvendixScene.h"
#include "pipeline/StageRun.h"
#include "scene/ProgressCallback.h"
#include "scene/SceneInfoSink.h"

namespace pipeline_test {

inline std::filesystem::path dataDir() { return std::filesystem::path(MORVENDIL_TEST_DATA) / "pipeline"; }

inline std::string readText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class TempDir : public TestTempDir {
public:
    TempDir() : TestTempDir("morvendil-pipeline") {}
};

using TraceCapture = TestTraceCapture;

// Registered as the process-wide sink while it lives; keeps every text.
class StatisticsCapture : public SceneInfoSink {
public:
    StatisticsCapture() { gSceneInfoSink = this; }
    ~StatisticsCapture() override { gSceneInfoSink = nullptr; }
    void setText(const std::string& text) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

// Answers false from its cancelAt-th report on (1 = the first; 0 never),
// as the shell's callback latches a cancel.
class TestProgress : public ProgressCallback {
public:
    explicit TestProgress(long cancelAt = 0) : myCancelAt(cancelAt) {}
    void start(const std::string& title) override { titles.push_back(title); }
    bool progress(float fraction, const std::string&) override { return report(fraction); }
    bool progress(float fraction) override { return report(fraction); }
    void finish() override { ++finishes; }

    std::vector<std::string> titles;
    std::vector<float> fractions;
    long reports = 0;
    int finishes = 0;

private:
    bool report(float fraction)
    {
        fractions.push_back(fraction);
        ++reports;
        return myCancelAt == 0 || reports < myCancelAt;
    }
    long myCancelAt;
};

inline RefPointer<MorvendixScene> loadScene(const std::string& path)
{
    initInventorLibrary();
    RefPointer<MorvendixScene> scene = new MorvendixScene;
    if (!scene->readInventorScene(path)) return nullptr;
    return scene;
}

inline RefPointer<MorvendixScene> loadFixture(const char* name) { return loadScene((dataDir() / name).string()); }

// The stages' settings with the small grid of these tests.
struct RunSettings : StageSettings {
    RunSettings() { resolution = 16; }
};

// A run of the stages as the shell makes it: one callback for the run, then none.
inline bool runPipeline(MorvendixScene& scene, const RunSettings& s, ProgressCallback* callback = nullptr)
{
    scene.setProgressCallback(callback ? RefPointer<ProgressCallback>(callback) : RefPointer<ProgressCallback>());
    const bool resampled = runStages(scene, s).resampled;
    scene.setProgressCallback(nullptr);
    return resampled;
}

}  // namespace pipeline_test
