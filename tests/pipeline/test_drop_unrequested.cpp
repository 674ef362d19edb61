// A run's output reflects its own switches: results of stages that the run
// switched off are dropped before the output mesh is built.

#include <gtest/gtest.h>

#include "PipelineTestSupport.h"
#include "core/AtlasImage.h"
#include "core/CompactMesh.h"
#include "core/Mesh.h"
#include "core/TexturedMesh.h"
#include "pipeline/StageResultTypes.h"

using namespace pipeline_test;

TEST(DropUnrequestedResults, SimplificationOffAfterARunWithIt)
{
    RefPointer<MorvendixScene> scene = loadFixture("box.iv");
    ASSERT_TRUE(scene);
    RunSettings s;
    s.resolution = 32;
    s.textureQuality = 2;
    ASSERT_TRUE(runPipeline(*scene, s));
    ASSERT_TRUE(scene->mySimplifiedMesh);
    const int intermediateTriangles = scene->myIntermediateMesh->numValidTriangles();
    ASSERT_LT(scene->myOutputMesh->numValidTriangles(), intermediateTriangles);

    s.simplification = false;
    TraceCapture trace;
    ASSERT_TRUE(runPipeline(*scene, s));
    EXPECT_TRUE(trace.contains("MorvendixScene::resample() SKIPPED"));
    EXPECT_FALSE(scene->mySimplifiedMesh);
    EXPECT_EQ(scene->myCachedSimplifyPrecision, -1.0f);
    // The output is the intermediate mesh, baked anew (no SKIPPED bake of the old output).
    EXPECT_EQ(scene->myOutputMesh->numValidTriangles(), intermediateTriangles);
    EXPECT_FALSE(trace.contains("MorvendixScene::computeTexture() SKIPPED"));
    ASSERT_TRUE(scene->myTextureExtractor);
    EXPECT_EQ(scene->myTextureExtractor->myOutputMesh, scene->myOutputMesh.get());
    EXPECT_EQ(scene->myTextureExtractor->myPatchImages.size(), scene->myOutputMesh->myTriangles.size());

    // Switched on again, the same tolerance simplifies anew.
    s.simplification = true;
    trace.clear();
    ASSERT_TRUE(runPipeline(*scene, s));
    EXPECT_FALSE(trace.contains("MorvendixScene::simplify() SKIPPED"));
    EXPECT_LT(scene->myOutputMesh->numValidTriangles(), intermediateTriangles);
}

TEST(DropUnrequestedResults, TexturingOffAfterARunWithIt)
{
    RefPointer<MorvendixScene> scene = loadFixture("textured_box.iv");
    ASSERT_TRUE(scene);
    RunSettings s;
    s.textureQuality = 2;
    ASSERT_TRUE(runPipeline(*scene, s));
    ASSERT_TRUE(scene->myTextureExtractor);
    ASSERT_TRUE(gAtlasImage);
    const CompactMesh* output = scene->myOutputMesh.get();
    ASSERT_FALSE(output->myTexCoords.empty());

    s.textureQuality = 0;
    ASSERT_TRUE(runPipeline(*scene, s));
    EXPECT_FALSE(scene->myTextureExtractor);
    EXPECT_FALSE(gAtlasImage);
    // The same output mesh, without texture coordinates.
    EXPECT_EQ(scene->myOutputMesh.get(), output);
    EXPECT_TRUE(output->myTexCoords.empty());
    for (const CompactTriangle& t : output->myTriangles)
        for (int32_t index : t.texCoords) EXPECT_EQ(index, NIL);

    // Saving writes the untextured form even when a texture format is asked for.
    TempDir dir;
    ASSERT_TRUE(scene->saveX3DScene(dir.path().string(), "plain.wrl", 2, 1, true));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "plain.wrl.png"));
    EXPECT_EQ(readText(dir.path() / "plain.wrl").find("ImageTexture"), std::string::npos);
}

TEST(DropUnrequestedResults, KeepsWhatTheRunAskedFor)
{
    RefPointer<MorvendixScene> scene = loadFixture("box.iv");
    ASSERT_TRUE(scene);
    RunSettings s;
    s.textureQuality = 1;
    ASSERT_TRUE(runPipeline(*scene, s));
    RefPointer<Mesh> simplified = scene->mySimplifiedMesh;
    RefPointer<TextureExtractor> extractor = scene->myTextureExtractor;
    scene->dropUnrequestedResults(true, true);
    EXPECT_EQ(scene->mySimplifiedMesh, simplified);
    EXPECT_EQ(scene->myTextureExtractor, extractor);
    EXPECT_FALSE(scene->myOutputMesh->myTexCoords.empty());
}
