#include "pipeline/StageRun.h"

#include "pipeline/MorvendixScene.h"

namespace {

template <class Run>
bool runStage(Stage stage, StageHook* hook, Run&& run)
{
    if (hook) hook->stageStarting(stage);
    const bool succeeded = run();
    if (hook) hook->stageDone(stage, succeeded);
    return succeeded;
}

}  // namespace

bool runStages(MorvendixScene& scene, const StageSettings& s, StageHook* hook)
{
    const bool texturing = s.textureQuality != 0;
    const bool resampled = s.resample && runStage(Stage::Resample, hook, [&] {
        return scene.resample(s.resolution, s.quality, s.precision);
    });
    if (resampled && s.simplification) runStage(Stage::Simplify, hook, [&] { return scene.simplify(s.tolerance); });
    // A stage switched off leaves no result of an earlier run in the output.
    runStage(Stage::OutputMesh, hook, [&] {
        scene.dropUnrequestedResults(s.simplification, texturing);
        return scene.createCompactMesh();
    });
    if (resampled && texturing)
        runStage(Stage::Texture, hook,
                 [&] { return scene.computeTexture(s.textureSize, s.samplingRate, s.textureQuality, s.shadows); });
    return resampled;
}
