// Stage "texture": bakes the output mesh (slot "compactMesh") the way the
// texture stage does: a new baker over the reconstruction (slot
// "dualContourTool") and the loaded scene's triangles (slot "scene"), then the
// winding repair. Texturing is off unless a quality is given. Reports time,
// patches, distinct patches, the atlas and the share of its texels that
// patches cover. The baker goes to later stages in slot "textureExtractor"
// (RefPointer<TextureExtractor>).

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>

#include "bench/driver/Driver.h"
#include "core/CompactMesh.h"
#include "core/CompactMeshWinding.h"
#include "core/NumberFormat.h"
#include "core/RefPointer.h"
#include "reconstruction/DualContourOctreeTool.h"
#include "scene/MorvendixScene.h"
#include "scene/ProgressCallback.h"
#include "scene/SceneTriangleOctree.h"
#include "texture/PatchCoverage.h"
#include "texture/TextureCompactor.h"
#include "texture/TextureExtractor.h"

namespace {

// Each name here matches the string runTexture passes to takeInt, so renaming an option means
// changing both.
DriverValueOption qualityOption("--texture-quality");
DriverValueOption sizeOption("--texture-size");
DriverValueOption rateOption("--sampling-rate");
DriverValueOption threadsOption("--texture-threads");

// Answers every report with "go on", as a run that is never cancelled, and
// notes when the phases of the bake begin (baking, collecting, packing).
class PhaseClock : public ProgressCallback {
public:
    void start(const std::string&) override {}
    // A report with the message "Compacting Textures" marks the end of baking; its time starts the
    // collect+pack phase. Returning true lets the bake go on.
    bool progress(float, const std::string& message) override
    {
        if (message == "Compacting Textures") collectStart = driverSeconds();
        return true;
    }
    // packStart is set once, on the first plain fraction report of at least one third after
    // collecting began; e.g. reports 0.1, 0.2, 0.34 set it at 0.34.
    bool progress(float fraction) override
    {
        if (collectStart > 0 && packStart == 0 && fraction >= 1.0f / 3.0f) packStart = driverSeconds();
        return true;
    }
    void finish() override {}
    // Seconds from driverSeconds; 0 means the phase was never reported, and runTexture checks this
    // before printing phases.
    double collectStart = 0, packStart = 0;
};

// An absent option returns true with *value unchanged and *given false; "12" parses to 12; "12x"
// fails because rest must reach the end of the text, and "abc" fails with an error code; both
// print a message and return false.
bool takeInt(DriverContext& context, const char* name, int* value, bool* given = nullptr)
{
    std::string text;
    if (given) *given = false;
    if (!context.take(name, &text)) return true;
    if (given) *given = true;
    const char* end = text.data() + text.size();
    auto [rest, error] = std::from_chars(text.data(), end, *value);
    if (error == std::errc() && rest == end) return true;
    std::fprintf(stderr, "morvendil-bench: %s needs an integer, not '%s'\n", name, text.c_str());
    return false;
}

// A missing slot, or a slot holding another type (the pointer form of any_cast gives null), yields
// an empty pointer instead of throwing.
template <class T>
RefPointer<T> slotValue(DriverContext& context, const char* name)
{
    auto slot = context.slots.find(name);
    if (slot == context.slots.end()) return {};
    const auto* value = std::any_cast<RefPointer<T>>(&slot->second);
    return value ? *value : RefPointer<T>();
}

int runTexture(DriverContext& context)
{
    // Defaults follow the help text: size 0 leaves the atlas size to the baker, rate 1, and
    // threads 0 for all.
    int quality = 0, size = 0, rate = 1, threads = 0;
    bool qualityGiven = false;
    if (!takeInt(context, "--texture-quality", &quality, &qualityGiven) ||
        !takeInt(context, "--texture-size", &size) || !takeInt(context, "--sampling-rate", &rate) ||
        !takeInt(context, "--texture-threads", &threads))
        return 2;
    // Without a quality the stage does nothing and succeeds, which is how texturing stays off; the
    // other options have still been checked as integers.
    if (!qualityGiven) return 0;
    if (quality < 1 || quality > 3) {
        std::fprintf(stderr, "morvendil-bench: --texture-quality must be 1, 2 or 3\n");
        return 2;
    }
    // size & (size - 1) is zero only for powers of two: 256 & 255 = 0 passes, while 300 & 299 =
    // 296 is refused.
    if (size != 0 && (size < 16 || size > 2048 || (size & (size - 1)) != 0)) {
        std::fprintf(stderr, "morvendil-bench: --texture-size must be 0 or a power of two from 16 to 2048\n");
        return 2;
    }
    if (rate < 1) {
        std::fprintf(stderr, "morvendil-bench: --sampling-rate must be 1 or more\n");
        return 2;
    }

    RefPointer<MorvendixScene> scene = slotValue<MorvendixScene>(context, "scene");
    RefPointer<DualContourOctreeTool> tool = slotValue<DualContourOctreeTool>(context, "dualContourTool");
    RefPointer<CompactMesh> mesh = slotValue<CompactMesh>(context, "compactMesh");
    // Exit code 1 marks a missing earlier stage, as opposed to 2 for bad options.
    if (!scene || !tool || !mesh) {
        std::fprintf(stderr, "morvendil-bench: texture: no reconstruction to bake\n");
        return 1;
    }

    // The RefPointer keeps the callback alive through the bake; the extractor is given only a raw
    // pointer.
    RefPointer<PhaseClock> progress = new PhaseClock;
    const double start = driverSeconds();
    RefPointer<TextureExtractor> extractor =
        new TextureExtractor(tool.get(), mesh.get(), scene->myTriangleOctree.get());
    extractor->setThreadCount(threads);
    extractor->setProgressCallback(progress.get());
    // Timing covers the bake and the winding repair together; a failed bake is still repaired,
    // timed and reported.
    const bool ok = extractor->extractTextures(quality, unsigned(rate), size, false);
    repairTriangleWinding(*mesh);
    const double seconds = driverSeconds() - start;
    // Pending stdout is flushed before the phase line goes to stderr, so the two streams come out
    // in order.
    std::fflush(stdout);
    // bake = collectStart - start and collect+pack = end - collectStart; the first packing report
    // prints 0 if it never came.
    if (progress->collectStart > 0)
        std::fprintf(stderr, "texture phases: bake=%s collect+pack=%s (first packing report %s)\n",
                     formatFixed(progress->collectStart - start, 3).c_str(),
                     formatFixed(start + seconds - progress->collectStart, 3).c_str(),
                     formatFixed(progress->packStart > 0 ? progress->packStart - start : 0.0, 3).c_str());
    if (!ok) std::fprintf(stderr, "morvendil-bench: texture bake failed\n");

    // Distinct patches and the texels they cover, by the packer's own rules.
    long patches = 0;
    // The compactor works over a throwaway one-triangle mesh, and every patch is attached to that
    // one triangle, so this count leaves the baked mesh alone.
    RefPointer<CompactMesh> scratch = new CompactMesh;
    scratch->myTriangles.resize(1);
    TextureCompactor distinct(scratch.get());
    // Null patch images are skipped and not counted; patches counts the rest, while numPatches()
    // is printed as the distinct count.
    for (const RefPointer<Image>& patch : extractor->myPatchImages)
        if (patch) {
            ++patches;
            distinct.addPatch(patch, &scratch->myTriangles[0]);
        }
    double covered = 0;
    int widest = 0, tallest = 0;
    for (const TexturePatch& p : distinct.myPatches) {
        // covered sums coveredTexels row by row over every patch the compactor kept.
        for (int r = 0; r < p.image->myHeight; ++r) covered += coveredTexels(r, p.image->myWidth, p.image->myHeight);
        widest = std::max(widest, p.image->myWidth);
        tallest = std::max(tallest, p.image->myHeight);
    }
    std::fprintf(stderr, "texture patches: widest=%d tallest=%d\n", widest, tallest);
    const Image* atlas = extractor->myAtlasImage.get();
    // With no atlas the size is 0x0 and utilisation prints 0 instead of dividing by zero;
    // otherwise e.g. 600,000 covered texels in a 1024x1024 atlas give 0.5722.
    const int width = atlas ? atlas->myWidth : 0, height = atlas ? atlas->myHeight : 0;
    const double texels = double(width) * double(height);
    std::printf("bench: texture seconds=%s patches=%ld distinct=%zu atlas=%dx%d utilisation=%s peak_rss_kb=%ld\n",
                formatFixed(seconds, 3).c_str(), patches, distinct.numPatches(), width, height,
                formatFixed(texels > 0 ? covered / texels : 0.0, 4).c_str(), driverPeakRssKb());
    std::fflush(stdout);
    // The extractor is stored and the stage returns 0 even when the bake failed.
    context.slots["textureExtractor"] = extractor;
    return 0;
}

// The help line's defaults match those set at the top of runTexture.
DriverStageRegistration registration(
    400, "texture", runTexture,
    "[--texture-quality 1|2|3] [--texture-size 0|16..2048] [--sampling-rate K] [--texture-threads N]   texture bake (off without a quality; size 0 = auto, rate 1, threads 0 = all)");

}  // namespace
