// Memory running out in the middle of a reconstruction: in a child whose
// address space is capped a little above what the process holds, a run at
// the highest resolution fails cleanly (false, a trace line naming the
// stage, no partial results, the progress callback finished), wherever its
// memory ran out, and a smaller run of the whole pipeline then succeeds in
// the same process under the same cap. Loading a large scene under a cap
// fails the same way, with the scene's background threads joined, and a
// small model then loads.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/CompactMesh.h"
#include "core/Mesh.h"
#include "tests/pipeline/PipelineTestSupport.h"
#include "tests/pipeline/test_child_process.h"
#include "texture/TextureExtractor.h"

using namespace pipeline_test;
using namespace child_process_test;

namespace {

// Address space above what the process holds: too little for the cell store
// of a 1024 grid (two bit grids of 128 MiB and a pool of 256 MiB) but enough
// for a small run, and enough for that store but not for the scan's cells.
const long kHeadroomMb[] = {300, 750};

enum ChildFailure {
    kHighResolutionSucceeded = 10,
    kNoOutOfMemoryTrace,
    kPartialResultsKept,
    kProgressNotFinished,
    kSmallerRunFailed,
    kSmallerRunIncomplete,
};

int failThenSucceed(MorvendixScene& scene)
{
    {
        TraceCapture trace;
        RefPointer<TestProgress> progress = new TestProgress;
        scene.setProgressCallback(progress);
        const bool ran = scene.resample(1024, 0, 8);
        scene.setProgressCallback(nullptr);
        if (ran) return kHighResolutionSucceeded;
        if (!trace.contains("MorvendixScene::resample(): out of memory\n")) return kNoOutOfMemoryTrace;
        if (scene.myOctreeTool || scene.myIntermediateMesh || scene.myOutputMesh) return kPartialResultsKept;
        if (progress->finishes < 1) return kProgressNotFinished;
    }
    RunSettings small;
    small.resolution = 24;
    small.textureQuality = 2;
    if (!runPipeline(scene, small)) return kSmallerRunFailed;
    const bool complete = scene.myIntermediateMesh && scene.mySimplifiedMesh && scene.myOutputMesh &&
                          !scene.myOutputMesh->myTriangles.empty() && scene.myTextureExtractor &&
                          scene.myTextureExtractor->myAtlasImage;
    return complete ? 0 : kSmallerRunIncomplete;
}

TEST(OutOfMemory, HighResolutionFailsCleanlyAndASmallerRunThenSucceeds)
{
    if (kAddressSanitizer) GTEST_SKIP() << "the address sanitizer's shadow memory does not fit an address-space cap";
    RefPointer<MorvendixScene> scene = loadFixture("box.iv");
    ASSERT_TRUE(scene);
    for (long headroom : kHeadroomMb) {
        SCOPED_TRACE(headroom);
        ChildLimits limits;
        limits.memoryKb = statusValue("/proc/self/status", "VmSize") + headroom * 1024;
        limits.seconds = 120;
        const ChildResult result = runInChild([&] { return failThenSucceed(*scene); }, limits);
        ASSERT_NE(result.kind, ChildResult::Kind::NotStarted) << result.how;
        EXPECT_TRUE(result.exitedWith(0)) << result.how;
    }
}

// A soup of separate triangles: one piece of `pieceTriangles` written out,
// drawn again at `copies` places, so that the file stays small while the
// traversal delivers copies * pieceTriangles triangles.
std::string writeTriangleSoup(const TempDir& dir, int pieceTriangles, int copies)
{
    const std::string path = (dir.path() / "soup.iv").string();
    std::ofstream out(path);
    out << "#Inventor V2.1 ascii\n\nSeparator {\n  DEF piece Separator {\n    Coordinate3 { point [\n";
    for (int t = 0; t < pieceTriangles; ++t) {
        const int x = t % 64, y = (t / 64) % 64, z = t / 4096;
        out << x << ' ' << y << ' ' << z << ", " << x << ".5 " << y << ' ' << z << ", " << x << ' ' << y << ".5 "
            << z << ".5,\n";
    }
    out << "    ] }\n    IndexedFaceSet { coordIndex [\n";
    for (int t = 0; t < pieceTriangles; ++t) out << 3 * t << ',' << 3 * t + 1 << ',' << 3 * t + 2 << ",-1,\n";
    out << "    ] }\n  }\n";
    for (int c = 1; c < copies; ++c) out << "  Translation { translation 0.25 0.125 0.0625 } USE piece\n";
    out << "}\n";
    return path;
}

enum LoadFailure {
    kLargeLoadSucceeded = 10,
    kNoLoadOutOfMemoryTrace,
    kOutOfMemoryNotNoted,
    kLoadPartsKept,
    kSmallLoadFailed,
    kOutOfMemoryNotCleared,
    kSmallLoadIncomplete,
};

// refusedAhead: the cap is below what the graph's triangles would take, so
// the check before the traversals refuses the scene, naming memory; else the
// load itself runs out.
int failLoadThenLoad(const std::string& largeScene, bool refusedAhead)
{
    RefPointer<MorvendixScene> scene = new MorvendixScene;
    {
        TraceCapture trace;
        if (scene->readInventorScene(largeScene)) return kLargeLoadSucceeded;
        const char* expected = refusedAhead ? "more than the " : "MorvendixScene::readInventorScene(): out of memory\n";
        if (!trace.contains(expected)) return kNoLoadOutOfMemoryTrace;
        if (refusedAhead && !trace.contains(" this process's memory holds (")) return kNoLoadOutOfMemoryTrace;
    }
    if (scene->myOutOfMemory == refusedAhead) return kOutOfMemoryNotNoted;
    if (scene->mySceneRoot || scene->myRenderRoot || scene->myTriangleOctree || scene->myOriginalMesh ||
        scene->myEdgeFinder || scene->myMeshCreator)
        return kLoadPartsKept;
    // The same scene takes a small model afterwards, and then a new one does.
    if (!scene->readInventorScene((dataDir() / "box.iv").string())) return kSmallLoadFailed;
    if (scene->myOutOfMemory) return kOutOfMemoryNotCleared;
    if (scene->myNumTriangles != 12 || !scene->myTriangleOctree || !scene->myOriginalMesh) return kSmallLoadIncomplete;
    scene = nullptr;
    RefPointer<MorvendixScene> other = loadFixture("box.iv");
    return other && other->myNumTriangles == 12 ? 0 : kSmallLoadFailed;
}

TEST(OutOfMemory, LoadingFailsCleanlyAndASmallModelThenLoads)
{
    if (kAddressSanitizer) GTEST_SKIP() << "the address sanitizer's shadow memory does not fit an address-space cap";
    initInventorLibrary();
    TempDir dir;
    // 400,000 triangles take some 250 MB to load. Each cap leaves room for
    // a small load (its tables, its background threads) and for part of
    // the large one's stores, the background threads included.
    const std::string soup = writeTriangleSoup(dir, 20000, 20);
    // They take some 512 bytes each: under 205 MB the check ahead refuses
    // them, above it the load runs out.
    const long held = statusValue("/proc/self/status", "VmSize");
    for (long headroom : {100L, 180L, 260L}) {
        SCOPED_TRACE(headroom);
        ChildLimits limits;
        limits.memoryKb = held + headroom * 1024;
        limits.seconds = 120;
        const bool refusedAhead = limits.memoryKb * 1024 < 400000L * 512;
        const ChildResult result = runInChild([&] { return failLoadThenLoad(soup, refusedAhead); }, limits);
        ASSERT_NE(result.kind, ChildResult::Kind::NotStarted) << result.how;
        EXPECT_TRUE(result.exitedWith(0)) << result.how;
    }
}

}  // namespace
