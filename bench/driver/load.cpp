// Stage "load": reads MODEL through the scene loader and reports its size,
// time and memory. The loaded scene goes to later stages in slot "scene".

#include <algorithm>
#include <cstdio>
#include <string>

#include "bench/driver/Driver.h"
#include "core/NumberFormat.h"
#include "core/RefPointer.h"
#include "core/TraceStream.h"
#include "pipeline/MorvendixScene.h"
#include "intake/InventorLibrary.h"
#include "scene/SceneTriangleOctree.h"

namespace {

// Trace lines go to standard error as they are written.
class StderrTraceSink : public TraceSink {
public:
    void put(char c) override { std::fputc(c, stderr); }
    void flush() override { std::fflush(stderr); }
    void close() override {}
    bool isOpen() override { return true; }
};

DriverSwitchOption traceOption("--trace");

int runLoad(DriverContext& context)
{
    if (context.takeSwitch("--trace")) TraceStream::instance()->setSink(new StderrTraceSink);
    initInventorLibrary();

    RefPointer<MorvendixScene> scene = new MorvendixScene;
    const double start = driverSeconds();
    const bool loaded = scene->readInventorScene(context.modelPath);
    const double seconds = driverSeconds() - start;
    std::fflush(stdout);
    if (!loaded) {
        if (scene->myOutOfMemory)
            std::fprintf(stderr, "morvendil-bench: loading %s failed: out of memory\n", context.modelPath.c_str());
        std::fflush(stderr);
        return 1;
    }
    // What the library could not read is missing from the model measured.
    if (!scene->loadWarnings().empty()) {
        std::fprintf(stderr, "morvendil-bench: %s: parts that could not be read are left out:\n",
                     context.modelPath.c_str());
        const std::string& lines = scene->loadWarnings();
        for (size_t start = 0; start <= lines.size();) {
            const size_t end = std::min(lines.find('\n', start), lines.size());
            std::fprintf(stderr, "  %s\n", lines.substr(start, end - start).c_str());
            start = end + 1;
        }
    }
    std::fflush(stderr);

    const int materials = scene->myTriangleOctree ? scene->myTriangleOctree->numMaterials() : 0;
    std::printf("bench: load seconds=%s triangles=%d textures=%d materials=%d peak_rss_kb=%ld\n",
                formatFixed(seconds, 3).c_str(), scene->myNumTriangles, scene->myNumTextures, materials,
                driverPeakRssKb());
    std::fflush(stdout);
    context.slots["scene"] = scene;
    return 0;
}

DriverStageRegistration registration(100, "load", runLoad, "MODEL [--trace]   load MODEL (.iv / .wrl); --trace: trace lines to stderr");

}  // namespace
