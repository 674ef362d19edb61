// The stage caches and what running a stage drops: each row of the two
// tables, and what a cancel in each stage leaves behind.

#include <gtest/gtest.h>

#include "PipelineTestSupport.h"
#include "core/CompactMesh.h"
#include "core/Mesh.h"
#include "pipeline/StageResultTypes.h"

using namespace pipeline_test;

namespace {

const char* const kResampleSkipped = "MorvendixScene::resample() SKIPPED";
const char* const kSimplifySkipped = "MorvendixScene::simplify() SKIPPED";
const char* const kTextureSkipped = "MorvendixScene::computeTexture() SKIPPED";

RunSettings texturedRun()
{
    RunSettings s;
    s.resolution = 16;
    s.textureQuality = 2;
    return s;
}

// The results of one run, to see which a later run kept (held, so that a
// new result never reuses an old one's address).
struct Results {
    RefPointer<DualContourOctreeTool> tool;
    RefPointer<Mesh> intermediate;
    RefPointer<Mesh> simplified;
    RefPointer<CompactMesh> output;
    RefPointer<TextureExtractor> extractor;
};

Results resultsOf(const MorvendixScene& scene)
{
    return {scene.myOctreeTool, scene.myIntermediateMesh, scene.mySimplifiedMesh, scene.myOutputMesh,
            scene.myTextureExtractor};
}

}  // namespace

TEST(StageCaches, RepeatedRunSkipsEveryStageAndKeepsEveryResult)
{
    RefPointer<MorvendixScene> scene = loadFixture("box.iv");
    ASSERT_TRUE(scene);
    ASSERT_TRUE(runPipeline(*scene, texturedRun()));
    const Results first = resultsOf(*scene);
    ASSERT_TRUE(first.simplified && first.output && first.extractor);

    TraceCapture trace;
    ASSERT_TRUE(runPipeline(*scene, texturedRun()));
    EXPECT_TRUE(trace.contains(kResampleSkipped));
    EXPECT_TRUE(trace.contains(kSimplifySkipped));
    EXPECT_TRUE(trace.contains(kTextureSkipped));
    const Results second = resultsOf(*scene);
    EXPECT_EQ(second.tool, first.tool);
    EXPECT_EQ(second.intermediate, first.intermediate);
    EXPECT_EQ(second.simplified, first.simplified);
    EXPECT_EQ(second.output, first.output);
    EXPECT_EQ(second.extractor, first.extractor);
}

// One row per change of the run's arguments: which stages run again and
// which results survive.
TEST(StageCaches, ChangedArgumentsRedoTheirStageAndEverythingAfterIt)
{
    struct Case {
        const char* name;
        void (*change)(RunSettings&);
        bool resampled, simplified, baked;
    };
    const Case cases[] = {
        {"resolution", [](RunSettings& s) { s.resolution = 20; }, true, true, true},
        {"quality", [](RunSettings& s) { s.quality = 1; }, true, true, true},
        {"precision", [](RunSettings& s) { s.precision = 6; }, true, true, true},
        {"tolerance", [](RunSettings& s) { s.tolerance = 0.5f; }, false, true, true},
        {"texture quality", [](RunSettings& s) { s.textureQuality = 1; }, false, false, true},
        {"texture size", [](RunSettings& s) { s.textureSize = 512; }, false, false, true},
        {"sampling rate", [](RunSettings& s) { s.samplingRate = 2; }, false, false, true},
        {"shadows", [](RunSettings& s) { s.shadows = true; }, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RefPointer<MorvendixScene> scene = loadFixture("box.iv");
        ASSERT_TRUE(scene);
        ASSERT_TRUE(runPipeline(*scene, texturedRun()));
        const Results before = resultsOf(*scene);

        RunSettings changed = texturedRun();
        c.change(changed);
        TraceCapture trace;
        ASSERT_TRUE(runPipeline(*scene, changed));
        const Results after = resultsOf(*scene);
        EXPECT_EQ(trace.contains(kResampleSkipped), !c.resampled);
        EXPECT_EQ(trace.contains(kSimplifySkipped), !c.simplified);
        EXPECT_FALSE(trace.contains(kTextureSkipped));
        EXPECT_EQ(after.intermediate == before.intermediate, !c.resampled);
        EXPECT_EQ(after.simplified == before.simplified, !c.simplified);
        // The output mesh is rebuilt exactly when the mesh it comes from changed.
        EXPECT_EQ(after.output == before.output, !c.simplified);
        EXPECT_NE(after.extractor, before.extractor);
        ASSERT_TRUE(after.intermediate && after.simplified && after.output && after.extractor);
        // A re-simplification starts from the kept intermediate mesh: a fresh
        // copy of it, never the earlier result reduced again.
        if (!c.resampled && c.simplified) {
            EXPECT_EQ(after.simplified->myVertices.size(), after.intermediate->myVertices.size());
        }
        EXPECT_EQ(scene->myCachedTextureQuality, changed.textureQuality);
        EXPECT_EQ(scene->myCachedSamplingRate, changed.samplingRate);
        EXPECT_EQ(scene->myCachedShadows, changed.shadows);
    }
}

TEST(StageCaches, EachStageDropsTheResultsAfterIt)
{
    RefPointer<MorvendixScene> scene = loadFixture("box.iv");
    ASSERT_TRUE(scene);
    ASSERT_TRUE(runPipeline(*scene, texturedRun()));

    // computeTexture replaces only the baker.
    Results before = resultsOf(*scene);
    ASSERT_TRUE(scene->computeTexture(0, 3, 2, false));
    Results after = resultsOf(*scene);
    EXPECT_EQ(after.output, before.output);
    EXPECT_EQ(after.simplified, before.simplified);
    EXPECT_NE(after.extractor, before.extractor);

    // createCompactMesh drops nothing and keeps an existing output mesh.
    before = after;
    ASSERT_TRUE(scene->createCompactMesh());
    after = resultsOf(*scene);
    EXPECT_EQ(after.output, before.output);
    EXPECT_EQ(after.extractor, before.extractor);

    // simplify drops the output mesh and the baker and resets its cache first.
    ASSERT_TRUE(scene->simplify(0.3f));
    EXPECT_FALSE(scene->myOutputMesh);
    EXPECT_FALSE(scene->myTextureExtractor);
    EXPECT_EQ(scene->myIntermediateMesh, before.intermediate);
    EXPECT_EQ(scene->myCachedSimplifyPrecision, 0.3f);

    // resample drops all the later results and the simplify cache.
    ASSERT_TRUE(scene->createCompactMesh());
    ASSERT_TRUE(scene->computeTexture(0, 1, 2, false));
    ASSERT_TRUE(scene->resample(12, 0, 8));
    EXPECT_NE(scene->myOctreeTool, before.tool);
    EXPECT_FALSE(scene->mySimplifiedMesh);
    EXPECT_FALSE(scene->myOutputMesh);
    EXPECT_FALSE(scene->myTextureExtractor);
    EXPECT_EQ(scene->myCachedSimplifyPrecision, -1.0f);
    EXPECT_EQ(scene->myCachedResolution, 12);
}

TEST(StageCaches, ResampleLaysTheGridWithTwoCellsOfMargin)
{
    TempDir dir;
    const std::string path = dir.write(
        "box10.iv", "#Inventor V2.1 ascii\nSeparator { Translation { translation 1 2 3 } Cube { width 10 height 4 depth 6 } }\n");
    RefPointer<MorvendixScene> scene = loadScene(path);
    ASSERT_TRUE(scene);
    const double origin[3] = {scene->myBoundingBoxOrigin[0], scene->myBoundingBoxOrigin[1],
                              scene->myBoundingBoxOrigin[2]};
    ASSERT_DOUBLE_EQ(scene->myBoundingBoxSize[0], 10.0);
    ASSERT_TRUE(scene->resample(64, 0, 8));
    EXPECT_EQ(scene->mySamplePoints, 64);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(scene->mySceneOrigin[i], origin[i] - 5.0 / 16.0);
        EXPECT_EQ(scene->mySceneSize[i], 10.0 + 5.0 / 8.0);
        EXPECT_EQ(scene->myCellSize[i], (10.0 + 5.0 / 8.0) * (1.0 / 64.0));
    }
}

TEST(StageCaches, FailedBakeIsNeverSkipped)
{
    RefPointer<MorvendixScene> scene = loadFixture("textured_box.iv");
    ASSERT_TRUE(scene);
    RunSettings s;
    s.resolution = 24;
    ASSERT_TRUE(runPipeline(*scene, s));
    // Patches of eight texels per cell do not fit a 16 x 16 atlas.
    EXPECT_FALSE(scene->computeTexture(16, 8, 2, false));
    EXPECT_EQ(scene->myCachedSamplingRate, 100000);
    ASSERT_TRUE(scene->myTextureExtractor);
    EXPECT_FALSE(scene->myTextureExtractor->myAtlasImage);
    EXPECT_TRUE(scene->myOutputMesh->myTexCoords.empty());

    TraceCapture trace;
    EXPECT_FALSE(scene->computeTexture(16, 8, 2, false));
    EXPECT_FALSE(trace.contains(kTextureSkipped));
    EXPECT_TRUE(trace.contains("MorvendixScene::extractTextures() FAILED"));
    // A size that fits then bakes.
    EXPECT_TRUE(scene->computeTexture(0, 8, 2, false));
    EXPECT_EQ(scene->myCachedSamplingRate, 8);
}

TEST(StageCaches, CancelInResampleKeepsTheToolAndNoMesh)
{
    RefPointer<MorvendixScene> scene = loadFixture("box.iv");
    ASSERT_TRUE(scene);
    ASSERT_TRUE(runPipeline(*scene, texturedRun()));

    RunSettings changed = texturedRun();
    changed.resolution = 20;
    RefPointer<TestProgress> progress = new TestProgress(1);
    EXPECT_FALSE(runPipeline(*scene, changed, progress.get()));
    EXPECT_TRUE(scene->myOctreeTool);
    EXPECT_FALSE(scene->myIntermediateMesh);
    EXPECT_FALSE(scene->mySimplifiedMesh);
    EXPECT_FALSE(scene->myTextureExtractor);
    // The driver's createCompactMesh makes an empty output mesh.
    ASSERT_TRUE(scene->myOutputMesh);
    EXPECT_TRUE(scene->myOutputMesh->myTriangles.empty());
    // The caches keep the values of the last successful run.
    EXPECT_EQ(scene->myCachedResolution, 16);
    EXPECT_EQ(progress->titles, std::vector<std::string>{"Scanning"});

    // The same run again is not skipped and now succeeds.
    TraceCapture trace;
    EXPECT_TRUE(runPipeline(*scene, changed));
    EXPECT_FALSE(trace.contains(kResampleSkipped));
    EXPECT_TRUE(scene->myTextureExtractor);
}

TEST(StageCaches, CancelInSimplifyLeavesTheIntermediateMeshAndRunsAgain)
{
    RefPointer<MorvendixScene> scene = loadFixture("box.iv");
    ASSERT_TRUE(scene);
    RunSettings s = texturedRun();
    s.resolution = 32;
    ASSERT_TRUE(runPipeline(*scene, s));
    const Mesh* intermediate = scene->myIntermediateMesh.get();

    // The stage's opening report is not asked; the first report of the loop cancels.
    RunSettings changed = s;
    changed.tolerance = 0.2f;
    RefPointer<TestProgress> progress = new TestProgress(1);
    runPipeline(*scene, changed, progress.get());
    EXPECT_TRUE(scene->myCancelled);
    EXPECT_FALSE(scene->mySimplifiedMesh);
    EXPECT_EQ(scene->myCachedSimplifyPrecision, -1.0f);
    EXPECT_EQ(scene->myIntermediateMesh.get(), intermediate);
    // The output mesh is the intermediate mesh converted; the bake of the
    // same run stopped at its first report.
    ASSERT_TRUE(scene->myOutputMesh);
    EXPECT_EQ(scene->myOutputMesh->numValidTriangles(), intermediate->numValidTriangles());
    ASSERT_TRUE(scene->myTextureExtractor);
    EXPECT_FALSE(scene->myTextureExtractor->myAtlasImage);
    EXPECT_EQ(scene->myCachedSamplingRate, 100000);
    EXPECT_EQ(progress->titles, (std::vector<std::string>{"Simplify", "Compute Textures"}));

    // The same tolerance again runs (nothing to skip) and is not cancelled.
    TraceCapture trace;
    runPipeline(*scene, changed);
    EXPECT_FALSE(trace.contains(kSimplifySkipped));
    EXPECT_FALSE(scene->myCancelled);
    ASSERT_TRUE(scene->mySimplifiedMesh);
    EXPECT_LT(scene->mySimplifiedMesh->numValidTriangles(), intermediate->numValidTriangles());
    EXPECT_TRUE(scene->myTextureExtractor->myAtlasImage);
}

TEST(StageCaches, CancelInComputeTextureKeepsTheFailedBakerAndTheOutputMesh)
{
    RefPointer<MorvendixScene> scene = loadFixture("textured_box.iv");
    ASSERT_TRUE(scene);
    RunSettings s = texturedRun();
    s.textureQuality = 0;
    ASSERT_TRUE(runPipeline(*scene, s));

    RefPointer<TestProgress> progress = new TestProgress(1);
    scene->setProgressCallback(progress.get());
    EXPECT_FALSE(scene->computeTexture(0, 4, 2, false));
    scene->setProgressCallback(nullptr);
    ASSERT_TRUE(scene->myTextureExtractor);
    EXPECT_FALSE(scene->myTextureExtractor->myAtlasImage);
    EXPECT_EQ(scene->myCachedSamplingRate, 100000);
    EXPECT_TRUE(scene->myOutputMesh);
    EXPECT_GE(progress->finishes, 1);

    TraceCapture trace;
    EXPECT_TRUE(scene->computeTexture(0, 4, 2, false));
    EXPECT_FALSE(trace.contains(kTextureSkipped));
}
