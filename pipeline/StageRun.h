#pragma once
// The processing stages of a loaded scene in their one order: resample;
// simplify when it is on and resample succeeded; the drop of the results the
// run does not ask for, then the output mesh; the bake when texturing is on
// and resample succeeded. The shell's "Simplify" button, the measuring
// driver and the tests all run the stages through runStages.

class MorvendixScene;

struct StageSettings {
    int resolution = 32, quality = 0, precision = 8;
    bool simplification = true;
    float tolerance = 0.045f;  // in cell sizes
    int textureQuality = 0;    // 0: no texturing
    int textureSize = 0, samplingRate = 1;
    bool shadows = false;
    // false: no resample, the later stages find no new reconstruction (the
    // driver measures them on their own that way).
    bool resample = true;
};

enum class Stage { Resample, Simplify, OutputMesh, Texture };

// Told around every stage that runs: the driver's timings and reports.
class StageHook {
public:
    virtual void stageStarting(Stage) {}
    virtual void stageDone(Stage, bool succeeded) = 0;
    virtual ~StageHook() = default;
};

struct StageRunResult {
    // Resample ran and succeeded.
    bool resampled = false;
    // Every stage the run asked for ran and succeeded (none cancelled, none
    // out of memory) and the output mesh has at least one triangle: only
    // such a result may be saved.
    bool completed = false;
    // Some stage of the run ended for lack of memory.
    bool outOfMemory = false;
};

// Runs the stages with the scene's progress callback as it is set.
StageRunResult runStages(MorvendixScene& scene, const StageSettings& settings, StageHook* hook = nullptr);
