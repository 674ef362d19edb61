// Memory running out in the middle of a reconstruction: in a child whose
// address space is capped a little above what the process holds, a run at
// the highest resolution fails cleanly (false, a trace line naming the
// stage, no partial results, the progress callback finished), wherever its
// memory ran out, and a smaller run of the whole pipeline then succeeds in
// the same process under the same cap.

#include <gtest/gtest.h>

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

}  // namespace
