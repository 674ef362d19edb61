// Simplification of meshes made by the dual-contouring reconstruction: the
// plain-list differential (the fast list judging its edges on several
// threads, the plain one on one), unit independence and consistency after
// every collapse on the kind of mesh the stage really gets.

#include <gtest/gtest.h>

#include <cstdio>

#include "ReferenceEdgeSelector.h"
#include "SimplificationFixtures.h"
#include "simplification/MetricEdgeSelector.h"
#include "tests/TestOutputCapture.h"
#include "tests/reconstruction/ReconstructionFixture.h"

using namespace simplifytest;

namespace {

// A reconstructed mesh together with the cell size of its grid, which the selectors take as their
// unit.
struct Reconstructed {
    RefPointer<Mesh> mesh;
    float cellSize;
};

// A sphere, a box and an open sheet close together: flat faces, sharp
// edges, borders and cells crossed by two surfaces.
Reconstructed reconstructedScene(int resolution)
{
    std::vector<::Triangle> triangles = makeSphere({0.2, 0.1, 0.3}, 0.9, 3);
    addBox(triangles, {0.61, -0.83, -0.27}, {1.93, 0.41, 0.87});
    const Vec3d c(-0.4, 0.2, -0.513), a(-1.3, -0.7, -0.513), b(0.7, -0.9, -0.513), d(0.3, 1.2, -0.513);
    // Three faces sharing corner c, all at z = -0.513, make up the open sheet with its border.
    triangles.push_back({c, a, b});
    triangles.push_back({c, b, d});
    triangles.push_back({c, d, a});
    TestScene scene(triangles);
    StdoutCapture capturedStdout;
    RefPointer<DualContourOctreeTool> tool = scene.reconstruct(resolution, 0, 8, 1);
    // The reconstruction output is dropped.
    capturedStdout.take();
    const Vec3d& extent = tool->myExtent;
    // The mesh is copied out of the tool. The cell size is the largest extent component divided by
    // the resolution; for example, 2.6 over 20 gives 0.13.
    return {new Mesh(*tool->getMesh()), float(std::max({extent.x, extent.y, extent.z}) / resolution)};
}

// Runs the loop with stdout captured and dropped, and returns the collapses it made.
std::vector<Collapse> quietRun(Mesh* mesh, MeshEdgeSelector* selector, const AfterCollapse& after = {})
{
    StdoutCapture capturedStdout;
    std::vector<Collapse> sequence = runLoop(mesh, selector, after);
    capturedStdout.take();
    return sequence;
}

}  // namespace

TEST(ReconstructedMesh, SameCollapsesAsThePlainSortedListAndAtAnyUnit)
{
    for (int resolution : {20, 32}) {
        const Reconstructed source = reconstructedScene(resolution);
        ASSERT_GT(source.mesh->numValidTriangles(), 1000);
        for (float precision : {0.045f, 0.5f, 2.0f}) {
            // Three copies are run. One uses the fast selector on 4 threads and one the plain
            // reference on one thread. The third is scaled by 2^-10, with its cell size scaled the
            // same way, and judged on 3 threads.
            RefPointer<Mesh> fast = new Mesh(*source.mesh), plain = new Mesh(*source.mesh);
            RefPointer<Mesh> scaled = scaledCopy(*source.mesh, 0x1p-10f);
            const std::vector<Collapse> a = quietRun(fast.get(), new MetricEdgeSelector(fast.get(), precision, source.cellSize, 4));
            const std::vector<Collapse> b =
                quietRun(plain.get(), new ReferenceEdgeSelector(plain.get(), precision, source.cellSize));
            const std::vector<Collapse> c =
                quietRun(scaled.get(), new MetricEdgeSelector(scaled.get(), precision, source.cellSize * 0x1p-10f, 3));
            ASSERT_FALSE(a.empty()) << resolution << " " << precision;
            // The whole sequences must match, edge and end at each step.
            EXPECT_TRUE(a == b) << resolution << " " << precision << ": " << a.size() << " against " << b.size();
            EXPECT_TRUE(a == c) << resolution << " " << precision << ": " << a.size() << " against " << c.size()
                                << " scaled";
        }
    }
}

TEST(ReconstructedMesh, EveryAcceptedCollapseKeepsTheMeshConsistent)
{
    const Reconstructed source = reconstructedScene(20);
    int collapses = 0;
    bool consistent = true;
    // The callback runs after each collapse. Once a check fails, consistent stays false, and &&
    // skips the later checks.
    quietRun(source.mesh.get(), new MetricEdgeSelector(source.mesh.get(), 1.0f, source.cellSize),
             [&](const Collapse&, const MeshReducer&) {
                 ++collapses;
                 consistent = consistent && source.mesh->checkMeshByTriangles() && source.mesh->checkMeshByEdges() &&
                              source.mesh->checkMeshByVertices();
             });
    EXPECT_GT(collapses, 100);
    EXPECT_TRUE(consistent);
}
