// Resolutions and boxes on which no grid can be laid: resample fails after
// dropping the earlier results, with a trace line, and lays no grid.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "PipelineTestSupport.h"
#include "core/CompactMesh.h"
#include "core/Mesh.h"
#include "pipeline/StageResultTypes.h"

using namespace pipeline_test;

namespace {

// Shared checks for every refused resample: the intermediate, simplified and output meshes and the
// texture extractor are all gone, the simplify cache is back at -1, and the scene origin, size and
// cell size hold finite numbers on all three axes, so a bad box or resolution never leaves NaN or
// infinity in the grid fields.
void expectFailedResampleState(const MorvendixScene& scene)
{
    EXPECT_FALSE(scene.myIntermediateMesh);
    EXPECT_FALSE(scene.mySimplifiedMesh);
    EXPECT_FALSE(scene.myOutputMesh);
    EXPECT_FALSE(scene.myTextureExtractor);
    EXPECT_EQ(scene.myCachedSimplifyPrecision, -1.0f);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(std::isfinite(scene.mySceneOrigin[i]));
        EXPECT_TRUE(std::isfinite(scene.mySceneSize[i]));
        EXPECT_TRUE(std::isfinite(scene.myCellSize[i]));
    }
}

}  // namespace

TEST(ResampleRefusals, ResolutionOutsideTheGridSizes)
{
    // Values on both sides of the accepted range, from negative through zero and one to just past
    // it and far past it; each must be refused before any grid is laid.
    const int resolutions[] = {-4, 0, 1, 1025, 1 << 20};
    for (int resolution : resolutions) {
        SCOPED_TRACE(resolution);
        // A fresh scene per value, taken through the whole pipeline first, so the refusal has
        // earlier results to drop.
        RefPointer<MorvendixScene> scene = loadFixture("box.iv");
        ASSERT_TRUE(scene);
        RunSettings s;
        s.textureQuality = 1;
        ASSERT_TRUE(runPipeline(*scene, s));
        // Cell width of the grid the pipeline laid, compared after the refusal to show that grid
        // was left in place.
        const double cell = scene->myCellSize[0];

        TraceCapture trace;
        StatisticsCapture statistics;
        EXPECT_FALSE(scene->resample(resolution, 0, 8));
        EXPECT_TRUE(trace.contains("MorvendixScene::resample(): resolution "));
        expectFailedResampleState(*scene);
        // No grid was laid: the previous one stands, the cache too.
        EXPECT_EQ(scene->myCellSize[0], cell);
        // 16 is the resolution the earlier pipeline run left behind, in both the sample count and
        // the cache.
        EXPECT_EQ(scene->mySamplePoints, 16);
        EXPECT_EQ(scene->myCachedResolution, 16);
        // The refused call posts exactly one statistics text.
        EXPECT_EQ(statistics.texts.size(), 1u);
    }
    // The bounds themselves are grid sizes.
    RefPointer<MorvendixScene> scene = loadFixture("box.iv");
    ASSERT_TRUE(scene);
    // Resolution 2 passes even on a scene that never ran the pipeline.
    EXPECT_TRUE(scene->resample(2, 0, 8));
}

TEST(ResampleRefusals, BoxWithoutAGrid)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        double origin[3], size[3];
    };
    // Each case spoils the box in a different way: zero or negative extent, an infinite or NaN
    // coordinate, or a finite width so near the largest double that an edge computed from it
    // leaves the finite range.
    const Case cases[] = {
        {"zero size", {0, 0, 0}, {0, 0, 0}},
        {"infinite size", {0, 0, 0}, {1, inf, 1}},
        {"NaN size", {0, 0, 0}, {1, 1, nan}},
        {"infinite origin", {-inf, 0, 0}, {1, 1, 1}},
        {"NaN origin", {0, nan, 0}, {1, 1, 1}},
        {"negative size", {0, 0, 0}, {-1, -1, -1}},
        {"grid edge overflows", {0, 0, 0}, {1.7e308, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RefPointer<MorvendixScene> scene = loadFixture("box.iv");
        ASSERT_TRUE(scene);
        for (int i = 0; i < 3; ++i) {
            // The box is written straight into the loaded scene, so resample is the first code to
            // meet these values.
            scene->myBoundingBoxOrigin[i] = c.origin[i];
            scene->myBoundingBoxSize[i] = c.size[i];
        }
        TraceCapture trace;
        EXPECT_FALSE(scene->resample(16, 0, 8));
        EXPECT_TRUE(trace.contains("MorvendixScene::resample(): no finite model box"));
        // No octree tool is built for a refused box.
        EXPECT_FALSE(scene->myOctreeTool);
        expectFailedResampleState(*scene);
    }
}

TEST(ResampleRefusals, SceneWithoutTrianglesRunsThePipelineToAnEmptyOutput)
{
    // The empty fixture has no triangles, so its model box is not finite and resample refuses it
    // with the same trace as a spoiled box.
    RefPointer<MorvendixScene> scene = loadFixture("empty.iv");
    ASSERT_TRUE(scene);
    ASSERT_EQ(scene->myNumTriangles, 0);
    TraceCapture trace;
    EXPECT_FALSE(scene->resample(16, 0, 8));
    EXPECT_TRUE(trace.contains("MorvendixScene::resample(): no finite model box"));
    EXPECT_FALSE(scene->myOctreeTool);
    EXPECT_FALSE(scene->myIntermediateMesh);
    // No grid was ever laid on this scene, so the sample count and cell width stay zero.
    EXPECT_EQ(scene->mySamplePoints, 0);
    EXPECT_EQ(scene->myCellSize[0], 0.0);

    RunSettings s;
    s.textureQuality = 2;
    // The pipeline reports failure yet still runs to its end, building no texture extractor but an
    // output mesh with no triangles.
    EXPECT_FALSE(runPipeline(*scene, s));
    EXPECT_FALSE(scene->myTextureExtractor);
    // The output mesh exists and is empty.
    ASSERT_TRUE(scene->myOutputMesh);
    EXPECT_TRUE(scene->myOutputMesh->myTriangles.empty());
}

TEST(ResampleRefusals, StagesAfterAFailedResampleFailWithoutAReconstruction)
{
    RefPointer<MorvendixScene> scene = loadFixture("box.iv");
    ASSERT_TRUE(scene);
    // 1 is outside the grid sizes, so no reconstruction exists for the later stages to work on.
    EXPECT_FALSE(scene->resample(1, 0, 8));
    EXPECT_FALSE(scene->simplify(0.045f));
    EXPECT_FALSE(scene->mySimplifiedMesh);
    EXPECT_FALSE(scene->computeTexture(0, 1, 2, false));
    EXPECT_FALSE(scene->myTextureExtractor);
    // Building the compact mesh succeeds regardless, giving an empty output.
    EXPECT_TRUE(scene->createCompactMesh());
    EXPECT_TRUE(scene->myOutputMesh->myTriangles.empty());
}
