#pragma once
// The arguments of one pipeline run of the measuring driver, with the
// control panel's defaults, read from the command line and from the
// KEY=VALUE list of --then.

#include <string>

#include "bench/driver/Driver.h"
#include "pipeline/StageRun.h"

// The stages' own settings, and what only the driver sets.
struct PipelineSettings : StageSettings {
    int threads = 0;
    bool phases = false;
    int textureThreads = 0;
    std::string savePath;  // empty: no save
    int format = 2, textureFormat = 0;
    bool writeNormals = true;
    long cancelAt = 0;  // 0: never cancel
};

// Takes the run's options from the context; false (with a message) on a bad value.
bool takePipelineSettings(DriverContext& context, PipelineSettings& settings);
bool takeRepeat(DriverContext& context, int* repeat);
// Applies "KEY=VALUE,KEY=VALUE"; false (with a message) on an unknown key or a bad value.
bool applyPipelineChanges(const std::string& list, PipelineSettings& settings);
