// Stage "simplify": reduces the reconstructed mesh (slot "dualContourTool")
// by edge collapse within TOL cell sizes, as the processing stage does, and
// reports time, collapses and triangle counts. The result goes to later
// stages in slot "simplifiedMesh" (RefPointer<Mesh>).

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "bench/driver/Driver.h"
#include "core/Mesh.h"
#include "core/NumberFormat.h"
#include "core/RefPointer.h"
#include "reconstruction/DualContourOctreeTool.h"
#include "simplification/MeshSimplification.h"

namespace {

DriverValueOption toleranceOption("--simplify");

// The whole text must parse as a finite value of 0 or more. "0" and "0.1" pass, while "-1", "nan",
// "inf" and "0.1x" fail.
bool parseTolerance(const std::string& text, float* value)
{
    const char* end = text.data() + text.size();
    auto [rest, error] = std::from_chars(text.data(), end, *value);
    return error == std::errc() && rest == end && std::isfinite(*value) && *value >= 0.0f;
}

int runSimplify(DriverContext& context)
{
    std::string text;
    // --simplify is taken before --no-simplify, so both are consumed, and --no-simplify skips the
    // stage even when TOL would not parse.
    const bool explicitTolerance = context.take("--simplify", &text);
    if (context.takeSwitch("--no-simplify")) return 0;
    float tolerance = 0.045f;  // the control panel's default
    if (explicitTolerance && !parseTolerance(text, &tolerance)) {
        std::fprintf(stderr, "morvendil-bench: --simplify needs a tolerance of 0 or more, not '%s'\n", text.c_str());
        return 2;
    }

    auto slot = context.slots.find("dualContourTool");
    if (slot == context.slots.end()) {
        // Without a reconstruction, a run with the default tolerance skips simplify silently; only
        // an explicit TOL makes it an error with status 1.
        if (!explicitTolerance) return 0;  // nothing was reconstructed
        std::fprintf(stderr, "morvendil-bench: simplify: no reconstructed mesh\n");
        return 1;
    }
    const auto* tool = std::any_cast<RefPointer<DualContourOctreeTool>>(&slot->second);
    if (!tool || !*tool || !(*tool)->getMesh()) {
        std::fprintf(stderr, "morvendil-bench: simplify: no reconstructed mesh\n");
        return 1;
    }
    RefPointer<Mesh> intermediate = (*tool)->getMesh();
    const Vec3d& extent = (*tool)->myExtent;
    // Largest extent over the resolution. For example, an extent of 11.25 at resolution 32 gives
    // about 0.3516, so the default 0.045 allows about 0.0158 in model units.
    const float cellSize = float(std::max({extent.x, extent.y, extent.z}) / (*tool)->myResolution);

    SimplificationStats stats;
    const double start = driverSeconds();
    RefPointer<Mesh> simplified = simplifyMeshCopy(*intermediate, tolerance, cellSize, {}, &stats);
    const double seconds = driverSeconds() - start;
    std::fflush(stdout);
    // A null result ends the run with 1 and prints nothing further.
    if (!simplified) return 1;

    std::printf("bench: simplify seconds=%s collapses=%lld triangles_before=%d triangles_after=%d peak_rss_kb=%ld\n",
                formatFixed(seconds, 3).c_str(), static_cast<long long>(stats.collapses), stats.trianglesBefore,
                stats.trianglesAfter, driverPeakRssKb());
    // The first fill of the candidate list is not counted as a rebuild; three fills print
    // rebuilds=2.
    std::printf("bench: simplify_list rebuilds=%lld\n", static_cast<long long>(stats.listFills - 1));
    std::fflush(stdout);
    // Later stages take the reduced mesh from this slot.
    context.slots["simplifiedMesh"] = simplified;
    return 0;
}

// Order 300 places this stage after resample, whose tool it needs, and before save.
DriverStageRegistration registration(300, "simplify", runSimplify,
                                     "[--simplify TOL | --no-simplify]   edge-collapse tolerance in cell sizes (0.045)");

}  // namespace
