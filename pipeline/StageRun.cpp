/*
 * Runs a scene's stages in a fixed order, each through runStage, which tells the optional hook
 * before and after the stage and folds the scene's out-of-memory flag into the result. Simplify
 * and texture depend on resample succeeding, while the output-mesh stage always runs. completed
 * needs every stage asked for to succeed and an output mesh with at least one triangle.
 */
#include "pipeline/StageRun.h"

#include "core/CompactMesh.h"
#include "pipeline/MorvendixScene.h"

namespace {

template <class Run>
bool runStage(MorvendixScene& scene, StageRunResult& result, Stage stage, StageHook* hook, Run&& run)
{
    if (hook) hook->stageStarting(stage);
    const bool succeeded = run();
    // The flag is read after every stage, so a stage that ran out of memory leaves outOfMemory set
    // even when later stages succeed.
    result.outOfMemory |= scene.myOutOfMemory;
    if (hook) hook->stageDone(stage, succeeded);
    return succeeded;
}

}  // namespace

StageRunResult runStages(MorvendixScene& scene, const StageSettings& s, StageHook* hook)
{
    const bool texturing = s.textureQuality != 0;
    StageRunResult result;
    result.resampled = s.resample && runStage(scene, result, Stage::Resample, hook, [&] {
        return scene.resample(s.resolution, s.quality, s.precision);
    });
    // Without resample (switched off or failed) a bake asked for cannot run.
    bool allSucceeded = (result.resampled || !s.resample) && !(texturing && !result.resampled);
    if (result.resampled && s.simplification)
        allSucceeded &= runStage(scene, result, Stage::Simplify, hook, [&] { return scene.simplify(s.tolerance); });
    // A stage switched off leaves no result of an earlier run in the output.
    allSucceeded &= runStage(scene, result, Stage::OutputMesh, hook, [&] {
        scene.dropUnrequestedResults(s.simplification, texturing);
        return scene.createCompactMesh();
    });
    if (result.resampled && texturing)
        allSucceeded &= runStage(scene, result, Stage::Texture, hook, [&] {
            return scene.computeTexture(s.textureSize, s.samplingRate, s.textureQuality, s.shadows);
        });
    result.completed = allSucceeded && scene.myOutputMesh &&
                       scene.myOutputMesh->numValidTriangles() > 0;
    return result;
}
