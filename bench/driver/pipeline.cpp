// Stage "pipeline": runs the processing stages of the loaded scene (slot
// "scene") exactly as the shell's pipeline driver does: resample; simplify
// when it is on and resample succeeded; the drop of results the run did not
// ask for; always createCompactMesh; computeTexture when texturing is on and
// resample succeeded; then saveX3DScene when --save is given and the run
// completed (a failed, cancelled or empty run writes nothing). One progress
// callback per run, installed before resample and removed after the last
// stage. Each stage prints its `bench:` line, the driver finally
// `bench: total seconds=S peak_rss_kb=K` (S: all runs after loading).

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "bench/driver/Driver.h"
#include "bench/driver/PipelineSettings.h"
#include "core/CompactMesh.h"
#include "core/Mesh.h"
#include "core/NumberFormat.h"
#include "core/RefPointer.h"
#include "core/TexturedMesh.h"
#include "pipeline/MorvendixScene.h"
#include "pipeline/StageResultTypes.h"
#include "reconstruction/DualContourOctreeTool.h"
#include "scene/ProgressCallback.h"
#include "scene/SceneInfoSink.h"
#include "texture/PatchCoverage.h"
#include "texture/TextureCompactor.h"
#include "texture/TextureExtractor.h"

namespace {

DriverValueOption resolutionOption("--resolution");
DriverValueOption qualityOption("--quality");
DriverValueOption precisionOption("--precision");
DriverValueOption threadsOption("--threads");
DriverValueOption toleranceOption("--simplify");
DriverValueOption textureQualityOption("--texture-quality");
DriverValueOption textureSizeOption("--texture-size");
DriverValueOption samplingRateOption("--sampling-rate");
DriverValueOption textureThreadsOption("--texture-threads");
DriverValueOption saveOption("--save");
DriverValueOption formatOption("--format");
DriverValueOption textureFormatOption("--texture-format");
DriverValueOption repeatOption("--repeat");
DriverValueOption thenOption("--then");
DriverValueOption cancelOption("--cancel-at");
DriverSwitchOption noResampleOption("--no-resample");
DriverSwitchOption phasesOption("--phases");
DriverSwitchOption shadowsOption("--shadows");
DriverSwitchOption noSimplifyOption("--no-simplify");
DriverSwitchOption normalsOption("--normals");
DriverSwitchOption noNormalsOption("--no-normals");
DriverSwitchOption statsOption("--stats");

// The run's callback, as the shell's: from the K-th report on (K > 0) every
// report answers false. Notes when the phases of the stages begin.
class BenchProgress : public ProgressCallback {
public:
    explicit BenchProgress(long cancelAt) : myCancelAt(cancelAt) {}
    void start(const std::string&) override {}
    bool progress(float, const std::string& message) override
    {
        phases.push_back({message, driverSeconds()});
        return answer();
    }
    bool progress(float) override { return answer(); }
    void finish() override {}

    struct Phase {
        std::string message;
        double start;
    };
    std::vector<Phase> phases;
    long reports = 0;
    bool cancelled = false;

    double phaseStart(const std::string& message) const
    {
        for (auto it = phases.rbegin(); it != phases.rend(); ++it)
            if (it->message == message) return it->start;
        return 0;
    }

private:
    bool answer()
    {
        ++reports;
        if (myCancelAt > 0 && reports >= myCancelAt) cancelled = true;
        return !cancelled;
    }
    long myCancelAt;
};

// --stats: every statistics text as the scene hands it over.
class PrintingSink : public SceneInfoSink {
public:
    PrintingSink() { gSceneInfoSink = this; }
    ~PrintingSink() override
    {
        if (gSceneInfoSink == this) gSceneInfoSink = nullptr;
    }
    void setText(const std::string& text) override
    {
        std::fflush(stdout);
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
};

long storedCells(const DualContourNodeStore* store)
{
    if (!store) return 0;
    const BinaryGrid& grid = store->myOccupancyGrid;
    if (!grid.myData) return 0;
    long count = 0;
    for (size_t i = 0; i < grid.byteCount(); ++i) count += __builtin_popcount(grid.myData[i]);
    return count;
}

uintmax_t sizeOf(const std::filesystem::path& path)
{
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

std::string seconds(double value) { return formatFixed(value, 3); }

// A stage's failure on standard error; one that ran out of memory says so.
void reportFailure(const MorvendixScene& scene, const char* stage, const char* otherwise)
{
    if (scene.myOutOfMemory) std::fprintf(stderr, "morvendil-bench: %s failed: out of memory\n", stage);
    else std::fprintf(stderr, "morvendil-bench: %s %s\n", stage, otherwise);
}

// The loaded model gives no triangle to rebuild a surface from: it has only
// lines or points, or faces without area.
bool hasNoSurface(const MorvendixScene& scene)
{
    return !scene.myOriginalMesh || scene.myOriginalMesh->numValidTriangles() == 0;
}

constexpr const char* kNoSurface =
    "the model has no surface to rebuild (no faces with an area: only lines or points, or degenerate faces)";

bool reportResample(const MorvendixScene& scene, const PipelineSettings& s, const BenchProgress& progress, bool ok,
                    double start, double end)
{
    if (!ok) {
        if (!scene.myOutOfMemory && hasNoSurface(scene)) {
            std::fprintf(stderr, "morvendil-bench: resample failed: %s\n", kNoSurface);
            return false;
        }
        const std::string reason = "failed (resolution " + std::to_string(s.resolution) + ")";
        reportFailure(scene, "resample", reason.c_str());
        return false;
    }
    const Mesh* mesh = scene.myIntermediateMesh.get();
    RefPointer<DualContourNodeStore> store = scene.myOctreeTool ? scene.myOctreeTool->getNodeStore() : nullptr;
    std::printf("bench: resample seconds=%s cells=%ld vertices=%zu triangles=%d peak_rss_kb=%ld\n",
                seconds(end - start).c_str(), storedCells(store.get()), mesh ? mesh->myVertices.size() : 0,
                mesh ? mesh->numValidTriangles() : 0, driverPeakRssKb());
    if (s.phases) {
        // Phase starts as the tool reports them (all zero for a skipped stage).
        const double scan = progress.phaseStart("Scanning Model...");
        const double vertices = progress.phaseStart("Computing MinPoints...");
        const double contour = progress.phaseStart("Creating Geometry...");
        const bool timed = scan > 0 && vertices > 0 && contour > 0;
        std::printf("bench: resample_phases scan=%s vertices=%s contour=%s reports=%ld\n",
                    seconds(timed ? vertices - scan : 0).c_str(), seconds(timed ? contour - vertices : 0).c_str(),
                    seconds(timed ? end - contour : 0).c_str(), progress.reports);
    }
    std::fflush(stdout);
    return true;
}

// Processor time of all threads of the process.
double processorSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

bool reportSimplify(const MorvendixScene& scene, bool ok, int before, double start, double end, double processorSpent)
{
    if (!ok) {
        reportFailure(scene, "simplify", "failed or was cancelled");
        return false;
    }
    const Mesh* simplified = scene.mySimplifiedMesh.get();
    std::printf("bench: simplify seconds=%s collapses=%lld triangles_before=%d triangles_after=%d peak_rss_kb=%ld\n",
                seconds(end - start).c_str(), static_cast<long long>(scene.myLastCollapses), before,
                simplified ? simplified->numValidTriangles() : 0, driverPeakRssKb());
    std::printf("bench: simplify_list rebuilds=%lld\n",
                static_cast<long long>(std::max<int64_t>(0, scene.myLastCandidateListFills - 1)));
    // Beside the wall time: the processor time of all threads, so that
    // helpers that spin while they wait show.
    std::printf("bench: simplify_cpu seconds=%s\n", seconds(processorSpent).c_str());
    std::fflush(stdout);
    return true;
}

// The drop of what the run did not ask for, then the output mesh (none when
// memory ran out building it).
bool reportCompact(const MorvendixScene& scene, bool ok, double start, double end)
{
    const CompactMesh* mesh = scene.myOutputMesh.get();
    if (!ok || !mesh) {
        reportFailure(scene, "compact", "failed");
        return false;
    }
    std::printf("bench: compact seconds=%s vertices=%zu triangles=%d peak_rss_kb=%ld\n", seconds(end - start).c_str(),
                mesh->myVertices.size(), mesh->numValidTriangles(), driverPeakRssKb());
    std::fflush(stdout);
    return true;
}

bool reportTexture(const MorvendixScene& scene, bool ok, double start, double end)
{
    if (!ok) reportFailure(scene, "texture bake", "failed or was cancelled");

    // Distinct patches and the texels they cover, by the packer's own rules.
    long patches = 0;
    size_t distinctPatches = 0;
    double covered = 0;
    const Image* atlas = nullptr;
    if (const TextureExtractor* extractor = scene.myTextureExtractor.get()) {
        RefPointer<CompactMesh> scratch = new CompactMesh;
        scratch->myTriangles.resize(1);
        TextureCompactor distinct(scratch.get());
        for (const RefPointer<Image>& patch : extractor->myPatchImages)
            if (patch) {
                ++patches;
                distinct.addPatch(patch, &scratch->myTriangles[0]);
            }
        for (const TexturePatch& p : distinct.myPatches)
            for (int r = 0; r < p.image->myHeight; ++r) covered += coveredTexels(r, p.image->myWidth, p.image->myHeight);
        distinctPatches = distinct.numPatches();
        atlas = extractor->myAtlasImage.get();
    }
    const int width = atlas ? atlas->myWidth : 0, height = atlas ? atlas->myHeight : 0;
    const double texels = double(width) * double(height);
    std::printf("bench: texture seconds=%s patches=%ld distinct=%zu atlas=%dx%d utilisation=%s peak_rss_kb=%ld\n",
                seconds(end - start).c_str(), patches, distinctPatches, width, height,
                formatFixed(texels > 0 ? covered / texels : 0.0, 4).c_str(), driverPeakRssKb());
    std::fflush(stdout);
    return ok;
}

bool runSave(MorvendixScene& scene, const PipelineSettings& s)
{
    const std::filesystem::path target(s.savePath);
    // The folder in full, so that a failure names the whole path.
    std::error_code noFullPath;
    std::filesystem::path fullTarget = std::filesystem::absolute(target, noFullPath);
    if (noFullPath) fullTarget = target;
    const std::string directory = fullTarget.parent_path().string(), fileName = target.filename().string();
    const double start = driverSeconds();
    const bool ok = scene.saveX3DScene(directory, fileName, s.format, s.textureFormat, s.writeNormals);
    const double end = driverSeconds();
    std::fflush(stdout);
    if (!ok) {
        std::fprintf(stderr, "morvendil-bench: save: cannot write %s%s\n", s.savePath.c_str(),
                     scene.myOutOfMemory ? ": out of memory" : "");
        // Under it the file that failed (the model or its image) and why.
        if (!scene.myOutOfMemory && !scene.saveFailure().empty())
            std::fprintf(stderr, "%s\n", scene.saveFailure().c_str());
        std::fflush(stderr);
        return false;
    }
    uintmax_t bytes = sizeOf(target);
    const TextureExtractor* extractor = scene.myTextureExtractor.get();
    if (s.textureFormat != 0 && extractor && scene.myOutputMesh &&
        isTexturedMesh(extractor->myPatchImages, extractor->myAtlasImage.get(), *scene.myOutputMesh))
        bytes += sizeOf(target.string() + (s.textureFormat == 2 ? ".jpg" : ".png"));
    std::printf("bench: save seconds=%s bytes=%ju\n", seconds(end - start).c_str(), bytes);
    std::fflush(stdout);
    return true;
}

// Times every stage and prints its `bench:` lines as soon as it is done.
class BenchStageHook : public StageHook {
public:
    BenchStageHook(const MorvendixScene& scene, const PipelineSettings& s, const BenchProgress& progress)
        : myScene(scene), mySettings(s), myProgress(progress)
    {
    }
    void stageStarting(Stage stage) override
    {
        if (stage == Stage::Simplify)
            myTrianglesBefore = myScene.myIntermediateMesh ? myScene.myIntermediateMesh->numValidTriangles() : 0;
        myStart = driverSeconds();
        myProcessorStart = processorSeconds();
    }
    void stageDone(Stage stage, bool succeeded) override
    {
        const double end = driverSeconds();
        const double processorSpent = processorSeconds() - myProcessorStart;
        spent += end - myStart;
        std::fflush(stdout);
        bool reported = true;
        switch (stage) {
        case Stage::Resample: reported = reportResample(myScene, mySettings, myProgress, succeeded, myStart, end); break;
        case Stage::Simplify:
            reported = reportSimplify(myScene, succeeded, myTrianglesBefore, myStart, end, processorSpent);
            break;
        case Stage::OutputMesh: reported = reportCompact(myScene, succeeded, myStart, end); break;
        case Stage::Texture: reported = reportTexture(myScene, succeeded, myStart, end); break;
        }
        if (!reported) failed = true;
    }

    double spent = 0;  // in the stages themselves
    bool failed = false;

private:
    const MorvendixScene& myScene;
    const PipelineSettings& mySettings;
    const BenchProgress& myProgress;
    int myTrianglesBefore = 0;
    double myStart = 0, myProcessorStart = 0;
};

// One run of the shell's pipeline driver, then the save when the run
// completed; true when it completed and its save (if any) succeeded.
// stageSeconds: the time spent in the stages (the scene's own calls, not the
// driver's figures or the save).
bool runPipeline(MorvendixScene& scene, const PipelineSettings& s, double* stageSeconds)
{
    RefPointer<BenchProgress> progress = new BenchProgress(s.cancelAt);
    scene.myReconstructionThreads = s.threads;
    scene.myTextureThreads = s.textureThreads;
    scene.setProgressCallback(progress.get());

    BenchStageHook hook(scene, s, *progress);
    const StageRunResult result = runStages(scene, s, &hook);
    scene.setProgressCallback(nullptr);
    *stageSeconds = hook.spent;

    if (!result.completed) {
        // A failed stage has said why; otherwise the run asked for a bake
        // without a reconstruction, or rebuilt no triangles.
        if (!hook.failed) {
            if (s.textureQuality != 0 && !result.resampled)
                std::fprintf(stderr, "morvendil-bench: texture bake needs a reconstruction\n");
            else if (hasNoSurface(scene)) std::fprintf(stderr, "morvendil-bench: the output mesh has no triangles: %s\n", kNoSurface);
            else std::fprintf(stderr, "morvendil-bench: the output mesh has no triangles\n");
        }
        // A failed or cancelled run keeps what an earlier one wrote, byte for byte.
        if (!s.savePath.empty())
            std::fprintf(stderr, "morvendil-bench: the run did not complete; nothing written to %s\n",
                         s.savePath.c_str());
        std::fflush(stderr);
        return false;
    }
    return s.savePath.empty() || runSave(scene, s);
}

// The runs' options, read and checked before the model is loaded.
struct RunOptions {
    PipelineSettings settings, second;
    int repeat = 1;
    bool then = false, stats = false;
};

int takeRunOptions(DriverContext& context)
{
    RunOptions o;
    std::string thenText;
    if (!takePipelineSettings(context, o.settings) || !takeRepeat(context, &o.repeat)) return 2;
    o.then = context.take("--then", &thenText);
    o.second = o.settings;
    if (o.then && !applyPipelineChanges(thenText, o.second)) return 2;
    o.stats = context.takeSwitch("--stats");
    context.slots["run options"] = o;
    return 0;
}

int runStage(DriverContext& context)
{
    const RunOptions options = std::any_cast<RunOptions>(context.slots.at("run options"));
    const PipelineSettings& settings = options.settings;
    const PipelineSettings& second = options.second;
    const int repeat = options.repeat;
    const bool then = options.then, stats = options.stats;

    auto slot = context.slots.find("scene");
    if (slot == context.slots.end()) return 0;
    RefPointer<MorvendixScene> scene = std::any_cast<RefPointer<MorvendixScene>>(slot->second);
    // The scene belongs to the pipeline alone from here on.
    context.slots.erase(slot);
    if (!scene) return 0;

    PrintingSink* sink = stats ? new PrintingSink : nullptr;
    bool ok = true;
    const double start = driverSeconds();
    auto runOnce = [&](const PipelineSettings& s, int index) {
        double stageSeconds = 0;
        if (!runPipeline(*scene, s, &stageSeconds)) ok = false;
        std::printf("bench: run index=%d seconds=%s\n", index, formatFixed(stageSeconds, 6).c_str());
        std::fflush(stdout);
    };
    int index = 0;
    for (int r = 0; r < repeat; ++r) runOnce(settings, ++index);
    if (then) runOnce(second, ++index);
    std::printf("bench: total seconds=%s peak_rss_kb=%ld\n", seconds(driverSeconds() - start).c_str(),
                driverPeakRssKb());
    std::fflush(stdout);
    delete sink;
    return ok ? 0 : 1;
}

DriverStageRegistration optionsRegistration(50, "pipeline options", takeRunOptions, "");
DriverStageRegistration registration(
    200, "pipeline", runStage,
    "[--resolution R] [--quality Q] [--precision P] [--threads N] [--phases] [--no-resample]   reconstruction (32, 0, 8; threads 0 = all)\n"
    "  [--simplify TOL | --no-simplify]   edge-collapse tolerance in cell sizes (0.045)\n"
    "  [--texture-quality 1|2|3] [--texture-size 0|16..2048] [--sampling-rate K] [--shadows] [--texture-threads N]   bake (off without a quality; size 0 = auto, rate 1)\n"
    "  [--save PATH [--format inventor|vrml97|x3d] [--texture-format none|png|jpeg] [--normals|--no-normals]]   write the output mesh\n"
    "  [--repeat N] [--then KEY=VALUE,...] [--cancel-at K] [--stats]   runs of the pipeline on the loaded scene; keys: resolution,\n"
    "      quality, precision, simplify (TOL|off), texture-quality (0 = off), texture-size, sampling-rate, shadows (0|1)");

}  // namespace
