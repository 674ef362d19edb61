// Stage "resample": rebuilds the loaded scene's surface on a grid by dual
// contouring, laid out as the processing stage lays it (a cube of R cells
// with two cells of margin around the model's box), and reports time, stored
// cells, mesh size and memory. The tool goes to later stages in slot
// "dualContourTool" (RefPointer<DualContourOctreeTool>).

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>

#include "bench/driver/Driver.h"
#include "core/NumberFormat.h"
#include "core/RefPointer.h"
#include "reconstruction/DualContourOctreeTool.h"
#include "scene/MorvendixScene.h"
#include "scene/ProgressCallback.h"

namespace {

// Registering these names lets main accept them with a value; the name sets ignore repeated
// registrations of the same name.
DriverValueOption resolutionOption("--resolution");
DriverValueOption qualityOption("--quality");
DriverValueOption precisionOption("--precision");
DriverValueOption threadsOption("--threads");

// Only counts; never cancels.
class CountingProgress : public ProgressCallback {
public:
    void start(const std::string&) override {}
    bool progress(float, const std::string&) override { ++reports; return true; }
    bool progress(float) override { ++reports; return true; }
    void finish() override {}
    long reports = 0;
};

// An absent option keeps the default and succeeds. std::from_chars must consume the whole text, so
// "32x", "" or " 32" fail, and so does a value outside int's range.
bool takeInt(DriverContext& context, const char* name, int* value)
{
    std::string text;
    if (!context.take(name, &text)) return true;
    const char* end = text.data() + text.size();
    auto [rest, error] = std::from_chars(text.data(), end, *value);
    if (error == std::errc() && rest == end) return true;
    std::fprintf(stderr, "morvendil-bench: %s needs an integer, not '%s'\n", name, text.c_str());
    return false;
}

// Adds up the set bits of every byte in the occupancy grid; a grid without data gives 0.
long storedCells(const DualContourNodeStore& store)
{
    const BinaryGrid& grid = store.myOccupancyGrid;
    if (!grid.myData) return 0;
    long count = 0;
    for (size_t i = 0; i < grid.byteCount(); ++i) count += __builtin_popcount(grid.myData[i]);
    return count;
}

int runResample(DriverContext& context)
{
    // Defaults match the usage text: resolution 32, quality 0, precision 8, threads 0.
    int resolution = 32, quality = 0, precision = 8, threads = 0;
    // All four values are read before --no-resample is checked, so a bad value exits with 2 even
    // when resampling is skipped.
    if (!takeInt(context, "--resolution", &resolution) || !takeInt(context, "--quality", &quality) ||
        !takeInt(context, "--precision", &precision) || !takeInt(context, "--threads", &threads))
        return 2;
    // Skipping sets no "dualContourTool" slot, so later stages that look for it find nothing to
    // work on.
    if (context.takeSwitch("--no-resample")) return 0;
    const bool phases = context.takeSwitch("--phases");
    auto slot = context.slots.find("scene");
    if (slot == context.slots.end()) return 0;
    // The pointer form of std::any_cast yields null for a slot of another type instead of
    // throwing.
    const auto* scene = std::any_cast<RefPointer<MorvendixScene>>(&slot->second);
    if (!scene || !*scene) return 0;
    MorvendixScene& s = **scene;

    // The resample stage's grid.
    const double l = std::max({s.myBoundingBoxSize[0], s.myBoundingBoxSize[1], s.myBoundingBoxSize[2]});
    // Example: a largest box side l = 10 at resolution 32 gives margin 2*10/32 = 0.625 and edge 10
    // + 1.25 = 11.25. The cube uses that edge on all three axes, starting 0.625 below the box
    // origin on each.
    const double margin = 2 * l / resolution;
    const Vec3d origin(s.myBoundingBoxOrigin[0] - margin, s.myBoundingBoxOrigin[1] - margin,
                       s.myBoundingBoxOrigin[2] - margin);
    const double edge = l + 2 * margin;

    RefPointer<CountingProgress> progress = new CountingProgress;
    const double start = driverSeconds();
    RefPointer<DualContourOctreeTool> tool = new DualContourOctreeTool(s.myOriginalMesh.get(), s.myEdgeFinder.get());
    tool->setThreadCount(threads);
    tool->setup(resolution, origin, Vec3d(edge, edge, edge), quality, precision);
    bool ok;
    double phaseSeconds[3] = {0, 0, 0};
    // With --phases the three steps are called one after another and each is timed. Because of &&,
    // a failed step skips the remaining ones, and their recorded times then cover no work.
    if (phases) {
        // The three phases one by one, timed (createVoxelVolume's own order).
        tool->mySceneOctree = s.myTriangleOctree;
        tool->myProgressCallback = progress.get();
        double t0 = driverSeconds();
        ok = tool->scanModel(s.myTriangleOctree.get());
        double t1 = driverSeconds();
        ok = ok && tool->computeMinPoints();
        double t2 = driverSeconds();
        ok = ok && tool->createContour();
        double t3 = driverSeconds();
        phaseSeconds[0] = t1 - t0;
        phaseSeconds[1] = t2 - t1;
        phaseSeconds[2] = t3 - t2;
    } else {
        ok = tool->createVoxelVolume(s.myTriangleOctree.get(), progress.get());
    }
    // The total includes constructing and setting up the tool as well as the volume build.
    const double seconds = driverSeconds() - start;
    // Anything already buffered on stdout appears before the error or the report that follows.
    std::fflush(stdout);
    // On failure the driver stops with 1 and the tool is not stored.
    if (!ok) {
        std::fprintf(stderr, "morvendil-bench: resample failed (resolution %d)\n", resolution);
        return 1;
    }
    const Mesh& mesh = *tool->getMesh();
    std::printf("bench: resample seconds=%s cells=%ld vertices=%zu triangles=%d peak_rss_kb=%ld\n",
                formatFixed(seconds, 3).c_str(), storedCells(*tool->getNodeStore()), mesh.myVertices.size(),
                mesh.numValidTriangles(), driverPeakRssKb());
    // reports counts every progress call the tool made; CountingProgress never cancels, in either
    // mode.
    if (phases)
        std::printf("bench: resample_phases scan=%s vertices=%s contour=%s reports=%ld\n",
                    formatFixed(phaseSeconds[0], 3).c_str(), formatFixed(phaseSeconds[1], 3).c_str(),
                    formatFixed(phaseSeconds[2], 3).c_str(), progress->reports);
    std::fflush(stdout);
    // The tool is stored only on success; the simplify stage reads its mesh, extent and resolution
    // from this slot.
    context.slots["dualContourTool"] = tool;
    return 0;
}

// Order 200 runs this stage before simplify (300) and save (500).
DriverStageRegistration registration(
    200, "resample", runResample,
    "[--resolution R] [--quality Q] [--precision P] [--threads N] [--phases] [--no-resample]   dual contouring (32, 0, 8; threads 0 = all; --phases: time each phase)");

}  // namespace
