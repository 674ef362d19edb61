// The simplification stage: its progress fractions come from a count of
// valid triangles kept as the collapses go, equal to a full recount.

#include <algorithm>

#include <gtest/gtest.h>

#include "PipelineTestSupport.h"
#include "core/Mesh.h"
#include "simplification/MeshReducer.h"
#include "simplification/MeshSimplification.h"
#include "simplification/MetricEdgeSelector.h"
#include "simplification/SelectorCollapseListener.h"

using namespace pipeline_test;

namespace {

// A sphere and a box, reconstructed: curved and flat surfaces, where
// collapses also merge edges and delete folded triangles.
RefPointer<MorvendixScene> reconstructed(const char* body, int resolution)
{
    TempDir dir;
    RefPointer<MorvendixScene> scene =
        loadScene(dir.write("shape.iv", std::string("#Inventor V2.1 ascii\nSeparator { ") + body + " }\n"));
    if (scene && !scene->resample(resolution, 0, 8)) return nullptr;
    return scene;
}

float stageCellSize(const MorvendixScene& scene)
{
    return float(std::max({scene.mySceneSize[0], scene.mySceneSize[1], scene.mySceneSize[2]}) / scene.mySamplePoints);
}

}  // namespace

TEST(SimplifyStage, ProgressFractionsEqualAFullRecountEvery101Collapses)
{
    const char* const bodies[] = {"Sphere { radius 1 }", "Cube { width 2 height 1 depth 3 }",
                                  "Cylinder { radius 0.5 height 2 }"};
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        RefPointer<MorvendixScene> scene = reconstructed(body, 32);
        ASSERT_TRUE(scene);
        const float tolerance = 0.3f;

        // Plain transcription of the loop: recount the whole mesh at every report.
        std::vector<float> expected;
        RefPointer<Mesh> mesh = new Mesh(*scene->myIntermediateMesh);
        const int before = mesh->numValidTriangles();
        {
            RefPointer<MetricEdgeSelector> selector = new MetricEdgeSelector(mesh.get(), tolerance, stageCellSize(*scene));
            MeshReducer reducer(mesh.get());
            reducer.setListener(new SelectorCollapseListener(selector.get()));
            int edge = NIL, end = 0, i = 0;
            while (selector->getNextEdge(&edge, &end)) {
                ASSERT_TRUE(reducer.collapseEdge(edge, end));
                // The reducer's own count follows every collapse exactly.
                ASSERT_EQ(before - reducer.removedValidTriangles(), mesh->numValidTriangles());
                if (++i > 100) {
                    expected.push_back(simplificationFraction(before, mesh->numValidTriangles()));
                    i = 0;
                }
            }
        }
        ASSERT_GT(expected.size(), 2u);

        RefPointer<TestProgress> progress = new TestProgress;
        scene->setProgressCallback(progress.get());
        ASSERT_TRUE(scene->simplify(tolerance));
        scene->setProgressCallback(nullptr);
        // The opening report (0, "Simplifying Model...") comes first.
        ASSERT_EQ(progress->fractions.size(), expected.size() + 1);
        EXPECT_EQ(progress->fractions[0], 0.0f);
        for (size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(progress->fractions[k + 1], expected[k]) << k;
        EXPECT_EQ(progress->titles, std::vector<std::string>{"Simplify"});
        EXPECT_EQ(progress->finishes, 1);
        EXPECT_EQ(scene->mySimplifiedMesh->numValidTriangles(), mesh->numValidTriangles());
        EXPECT_EQ(scene->mySimplifiedMesh->myVertices.size(), mesh->myVertices.size());
    }
}

TEST(SimplifyStage, CancelFinishesOnceAndLatchesForTheRun)
{
    RefPointer<MorvendixScene> scene = reconstructed("Sphere { radius 1 }", 32);
    ASSERT_TRUE(scene);
    TraceCapture trace;
    RefPointer<TestProgress> progress = new TestProgress(3);
    scene->setProgressCallback(progress.get());
    EXPECT_FALSE(scene->simplify(0.3f));
    EXPECT_TRUE(scene->myCancelled);
    EXPECT_TRUE(trace.contains("MorvendixScene::checkProgress(): CANCELED"));
    EXPECT_FALSE(trace.contains("reduceMesh() done"));
    EXPECT_EQ(progress->reports, 3);
    EXPECT_EQ(progress->finishes, 1);
    // The flag holds until the next simplification starts.
    scene->setProgressCallback(nullptr);
    EXPECT_FALSE(scene->checkProgress(0.5f));
    EXPECT_TRUE(scene->simplify(0.3f));
    EXPECT_FALSE(scene->myCancelled);
}
