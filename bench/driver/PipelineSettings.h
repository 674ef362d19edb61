#pragma once
// The arguments of one pipeline run of the measuring driver, with the
// control panel's defaults, read from the command line and from the
// KEY=VALUE list of --then.

#include <string>

#include "bench/driver/Driver.h"

struct PipelineSettings {
    bool resample = true;
    int resolution = 32, quality = 0, precision = 8, threads = 0;
    bool phases = false;
    bool simplification = true;
    float tolerance = 0.045f;
    int textureQuality = 0;  // 0: no texturing
    int textureSize = 0, samplingRate = 1, textureThreads = 0;
    bool shadows = false;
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
