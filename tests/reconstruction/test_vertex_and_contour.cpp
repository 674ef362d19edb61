/*
 * Exercises vertex placement and contour creation of DualContourOctreeTool in isolation, on a grid
 * of 8 unit cells per axis built by ToolOnGrid. The placement tests feed hand-made samples to
 * computeMinPoint, computeEdgeMinPoint and searchMinPoint and check exact lattice results and the
 * effects of precision and quality. FeatureEdgeFilter is checked against a table of edges shared
 * by faces at various angles. The contour tests drive addEdge with hand-made cells to check
 * diagonal choice, skipped quads and normals, and call createContour on a filled node store.
 * plainSearch restates the lattice search so that each available LatticeKernel can be compared
 * with it bit for bit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "reconstruction/FeatureEdgeFilter.h"
#include "reconstruction/LatticeLevelSums.h"
#include "reconstruction/MinPointSearch.h"
#include "tests/reconstruction/ReconstructionFixture.h"

namespace {

// A tool on the unit-cell grid [0, 8)^3 over the given input triangles.
struct ToolOnGrid {
    // An empty input is replaced by one triangle at (50, 50, 50), far outside the grid, so the
    // scene is never empty yet reaches no cell.
    explicit ToolOnGrid(const std::vector<Triangle>& input, int quality = 0, int precision = 8)
        : scene(input.empty() ? std::vector<Triangle>{{Vec3d(50, 50, 50), Vec3d(51, 50, 50), Vec3d(50, 51, 50)}}
                              : input)
    {
        tool = new DualContourOctreeTool(scene.mesh.get(), scene.finder.get());
        // 8 cells per axis from (0, 0, 0) over a size of 8, so cell (i, j, k) spans [i, i + 1] on
        // each axis.
        tool->setup(8, {0, 0, 0}, {8, 8, 8}, quality, precision);
    }
    TestScene scene;
    RefPointer<DualContourOctreeTool> tool;
};

TEST(VertexPlacement, PlaneThroughACellStopsAfterTheFirstLevel)
{
    // The plane x = 2.4 crosses the four X edges of cell (2, 2, 2).
    ToolOnGrid g({});
    // Cell (2, 2, 2) spans [2, 3], and five lattice steps of 0.2 give 2.0, 2.2, 2.4, 2.6 and 2.8.
    // Building the third value by the same two additions the search makes reproduces its bits,
    // whereas the literal 2.4 could differ in the last bit.
    const double lattice2 = (2.0 + 0.2) + 0.2;  // the lattice's third x, reached by adding steps
    std::vector<Vec3d> positions, normals;
    for (int k = 0; k < 4; ++k) {
        positions.push_back({lattice2, 2.0 + (k & 1), 2.0 + (k >> 1)});
        normals.push_back({1, 0, 0});
    }
    Vec3d vertex;
    ASSERT_TRUE(g.tool->computeMinPoint({2, 2, 2}, positions, normals, vertex));
    // Every point with x = lattice2 has zero error, so the search stops after the first level.
    // Among these ties, the first in scan order, with the lowest y and z, is kept.
    EXPECT_EQ(vertex, Vec3d(lattice2, 2, 2));
    // Fewer than three samples: no vertex from the samples.
    positions.resize(2);
    normals.resize(2);
    EXPECT_FALSE(g.tool->computeMinPoint({2, 2, 2}, positions, normals, vertex));
}

TEST(VertexPlacement, PrecisionZeroGivesTheCellCentre)
{
    ToolOnGrid g({}, 0, 0);
    std::vector<Vec3d> positions = {{1.3, 1, 1}, {1.3, 2, 1}, {1.3, 1, 2}};
    std::vector<Vec3d> normals(3, Vec3d(1, 0, 0));
    Vec3d vertex;
    ASSERT_TRUE(g.tool->computeMinPoint({1, 1, 1}, positions, normals, vertex));
    // The samples favour x = 1.3, yet precision zero gives the centre of cell (1, 1, 1).
    EXPECT_EQ(vertex, Vec3d(1.5, 1.5, 1.5));
}

TEST(VertexPlacement, SearchTiesTakeTheBoxMinimum)
{
    std::vector<Vec3d> none;
    Vec3d out(9, 9, 9);
    // With no samples every lattice point scores the same. Only a strictly smaller error replaces
    // the best, so the first point, boxMin, wins; the initial 9s show that out is overwritten.
    searchMinPoint({0.5, 0.25, 0.125}, {1, 1, 1}, none, none, out, 5, 8);
    EXPECT_EQ(out, Vec3d(0.5, 0.25, 0.125));
}

TEST(VertexPlacement, SearchShrinksTowardsTheMinimum)
{
    // One plane z = 0.3337 (no lattice point on it): each level narrows in.
    std::vector<Vec3d> p = {{0, 0, 0.3337}}, n = {{0, 0, 1}};
    Vec3d coarse, fine;
    // One level on [0, 1] with five steps tries z in {0, 0.2, 0.4, 0.6, 0.8}: 0.4 is 0.0663 from
    // the plane and 0.2 is 0.1337, so 0.4 wins. Each further level shrinks the box to 0.55 of its
    // size, so after eight levels the step is 0.2 * 0.55^7, which is the bound checked below.
    searchMinPoint({0, 0, 0}, {1, 1, 1}, p, n, coarse, 5, 1);
    searchMinPoint({0, 0, 0}, {1, 1, 1}, p, n, fine, 5, 8);
    EXPECT_DOUBLE_EQ(coarse.z, 0.4);
    EXPECT_LT(std::fabs(fine.z - 0.3337), 0.2 * std::pow(0.55, 7));
    // The plane ignores x, so x ties at 0, the box minimum, on every level; clamping keeps the
    // shrunken box's low corner at 0.
    EXPECT_EQ(fine.x, 0.0);
}

TEST(VertexPlacement, FeatureEdgeFilterTable)
{
    // Edge (0,0,0)-(1,0,0) shared by faces at various angles.
    const Vec3d a(0, 0, 0), b(1, 0, 0);
    struct Case { std::vector<Vec3d> thirdCorners; bool feature; } cases[] = {
        {{{0.5, 1, 0}}, true},                                  // a border edge
        {{{0.5, 1, 0}, {0.5, 0, 1}}, true},                     // 90 degrees
        {{{0.5, 1, 0}, {0.5, -1, 0.1}}, false},                 // nearly flat
        {{{0.5, 1, 0}, {0.5, 0, 1}, {0.5, 1, 1}}, false},       // a third face at 45 degrees
    };
    for (const Case& c : cases) {
        std::vector<Triangle> tris;
        // Each third corner makes one triangle on edge a-b, so the size of a case is the number of
        // faces sharing that edge.
        for (const Vec3d& t : c.thirdCorners) tris.push_back({a, b, t});
        TestScene scene(tris);
        FeatureEdgeFilter filter(*scene.mesh);
        MeshCreator lookup(scene.mesh.get());
        int edge = -1;
        // Finds the edge whose two ends both have y = z = 0, which in these meshes is a-b alone.
        for (size_t e = 0; e < scene.mesh->myEdges.size(); ++e) {
            const MeshEdge& me = scene.mesh->myEdges[e];
            Vec3f p = scene.mesh->myVertices[size_t(me.vertices[0])].position;
            Vec3f q = scene.mesh->myVertices[size_t(me.vertices[1])].position;
            if (p.y == 0 && p.z == 0 && q.y == 0 && q.z == 0) edge = int(e);
        }
        ASSERT_GE(edge, 0);
        EXPECT_EQ(filter.accept(edge), c.feature) << c.thirdCorners.size();
    }
    TestScene one({{a, b, {0.5, 1, 0}}});
    FeatureEdgeFilter filter(*one.mesh);
    // Indices below zero or past the end of the edge list are refused.
    EXPECT_FALSE(filter.accept(-1));
    EXPECT_FALSE(filter.accept(1000));
}

TEST(VertexPlacement, FewSamplesTakeTheFeatureEdgeAtEveryQuality)
{
    // A border edge of the input crosses cell (3, 3, 3) along x at y = 3.5, z = 3.25.
    std::vector<Triangle> sheet = {{Vec3d(1, 3.5, 3.25), Vec3d(6, 3.5, 3.25), Vec3d(3, 6.5, 3.25)}};
    for (int quality : {0, 1, 2}) {
        ToolOnGrid g(sheet, quality);
        Vec3d vertex;
        // No samples are given: the vertex comes from the cell and the input edge alone, and the
        // result must be the same at each quality.
        ASSERT_TRUE(g.tool->computeEdgeMinPoint({3, 3, 3}, vertex));
        EXPECT_NEAR(vertex.y, 3.5, 1e-3);
        EXPECT_NEAR(vertex.z, 3.25, 1e-3);
        // No input edge in cell (5, 1, 1): no vertex.
        EXPECT_FALSE(g.tool->computeEdgeMinPoint({5, 1, 1}, vertex));
    }
}

TEST(VertexPlacement, BetterQualityPullsTowardsASharpEdge)
{
    // Two faces meeting at 90 degrees along the line y = 3.5, z = 3.5 inside
    // cell (3, 3, 3); the samples come from a plane 0.3 cells away.
    std::vector<Triangle> wedge = {{Vec3d(0, 3.5, 3.5), Vec3d(8, 3.5, 3.5), Vec3d(0, 8, 3.5)},
                                   {Vec3d(0, 3.5, 3.5), Vec3d(8, 3.5, 3.5), Vec3d(0, 3.5, 8)}};
    std::vector<Vec3d> positions, normals;
    // Four samples at the corners of the cell's x-y extent, all on z = 3.2 with normal +z,
    // describe a plane that misses the sharp edge.
    for (int k = 0; k < 4; ++k) {
        positions.push_back({3.0 + (k & 1), 3.0 + (k >> 1), 3.2});
        normals.push_back({0, 0, 1});
    }
    Vec3d fast, better;
    ToolOnGrid g0(wedge, 0), g1(wedge, 1);
    ASSERT_TRUE(g0.tool->computeMinPoint({3, 3, 3}, positions, normals, fast));
    ASSERT_TRUE(g1.tool->computeMinPoint({3, 3, 3}, positions, normals, better));
    // Quality 0 follows the samples to z = 3.2, while quality 1 also uses the input's sharp edge
    // and ends near y = z = 3.5.
    EXPECT_NEAR(fast.z, 3.2, 1e-3);
    EXPECT_GT(better.z, 3.4);  // weight 1000 on the edge term
    EXPECT_NEAR(better.y, 3.5, 1e-2);
}

// Makes a cell that already carries a placed vertex at (x, y, z) with the mesh index index, as
// addEdge expects of each quad corner.
DualContourCell cornerCell(double x, double y, double z, int index)
{
    DualContourCell c;
    c.vertex = {x, y, z};
    c.vertexIndex = index;
    c.hasVertex = true;
    return c;
}

// Sorting each triple makes the comparison independent of winding and of which corner a triangle
// starts at; the order of the triangles is kept.
std::vector<std::array<int, 3>> triangleVertexSets(const Mesh& mesh)
{
    std::vector<std::array<int, 3>> out;
    for (size_t t = 0; t < mesh.myTriangles.size(); ++t) {
        int v[3];
        mesh.getTriangleVertices(int(t), v);
        std::array<int, 3> s = {v[0], v[1], v[2]};
        std::sort(s.begin(), s.end());
        out.push_back(s);
    }
    return out;
}

TEST(ContourCreation, QuadSplitsAlongTheShorterDiagonal)
{
    // With a = (0, 0), b = (1, 0) and d = (0, 1): c = (1, 1) gives both diagonals length 1.41, and
    // the tie goes to b-d; c = (0.5, 0.5) makes a-c 0.71, shorter than b-d at 1.41.
    struct Case { double cx; std::vector<std::array<int, 3>> triangles; } cases[] = {
        {1.0, {{0, 1, 3}, {1, 2, 3}}},  // equal diagonals: along b-d
        {0.5, {{0, 1, 2}, {0, 2, 3}}},  // |c - a| shorter: along a-c
    };
    for (const Case& c : cases) {
        ToolOnGrid g({});
        MeshCreator& creator = *g.tool->myMeshCreator;
        // These mesh vertices all lie on the x axis, where both diagonals measure 2. The differing
        // expected splits therefore show that the choice follows the cells' vertex positions.
        for (int i = 0; i < 4; ++i) creator.addVertex(Vec3f(float(i), 0, 0), false);
        DualContourCell cell;
        cell.normals[4] = {0, 0, 2};
        DualContourCell a = cornerCell(0, 0, 0, 0), b = cornerCell(1, 0, 0, 1), cc = cornerCell(c.cx, c.cx, 0, 2),
                        d = cornerCell(0, 1, 0, 3);
        ASSERT_TRUE(g.tool->addEdge(cell, 2, a, b, cc, d));
        EXPECT_EQ(triangleVertexSets(*g.tool->getMesh()), c.triangles);
        ASSERT_EQ(g.tool->getMesh()->myNormals.size(), 1u);
        // The sample normal (0, 0, 2) set on the cell is stored once for the quad, scaled to unit
        // length.
        EXPECT_TRUE(g.tool->getMesh()->myNormals[0] == Vec3f(0, 0, 1));
    }
}

TEST(ContourCreation, SkippedQuads)
{
    ToolOnGrid g({});
    DualContourCell cell;  // zero sample normal
    DualContourCell a = cornerCell(0, 0, 0, 0), b = cornerCell(1, 0, 0, 1), c = cornerCell(1, 1, 0, 2),
                    d = cornerCell(0, 1, 0, 3);
    DualContourCell missing = d;
    missing.hasVertex = false;
    // A corner without a vertex makes no quad.
    EXPECT_FALSE(g.tool->addEdge(cell, 0, a, b, c, missing));
    // 1 + 1e-17 rounds to exactly 1.0 in double, because 1e-17 is below half the spacing of
    // doubles near 1, so twin coincides with c.
    DualContourCell twin = cornerCell(1 + 1e-17, 1, 0, 3);
    TraceCapture trace;
    EXPECT_FALSE(g.tool->addEdge(cell, 0, a, b, c, twin));
    // The refusal is reported through the trace output, and neither refused call adds a triangle.
    EXPECT_EQ(trace.text(), "DualContourOctreeTool::addEdge() identical vertices!\n\n");
    EXPECT_TRUE(g.tool->getMesh()->myTriangles.empty());
    // A zero normal is passed on unchanged.
    for (int i = 0; i < 4; ++i) g.tool->myMeshCreator->addVertex(Vec3f(float(i), 1, 0), false);
    EXPECT_TRUE(g.tool->addEdge(cell, 0, a, b, c, d));
    ASSERT_EQ(g.tool->getMesh()->myNormals.size(), 1u);
    EXPECT_TRUE(g.tool->getMesh()->myNormals[0] == Vec3f(0, 0, 0));
}

TEST(ContourCreation, SampledCellOnTheLowFaceAddsOnlyItsXQuad)
{
    // Samples on all three edges of cell (0, 1, 1); its neighbours at x - 1
    // lie outside the grid, so only the X quad can be made.
    ToolOnGrid g({});
    DualContourNodeStore& store = *g.tool->getNodeStore();
    for (int y = 0; y <= 1; ++y)
        for (int z = 0; z <= 1; ++z) {
            // Each of the four cells with x = 0 and y, z in {0, 1} gets a vertex at its centre and
            // a mesh index, giving the X quad its four corners.
            DualContourCell c = cornerCell(0.5, y + 0.5, z + 0.5, 0);
            c.vertexIndex = g.tool->myMeshCreator->addVertex(c.vertex.toFloat(), false);
            if (y == 1 && z == 1) {
                // Only cell (0, 1, 1) carries sample flags, bits 0, 2 and 4, and a sample normal.
                c.flags = 1 | (1 << 2) | (1 << 4);
                c.normals[0] = {1, 0, 0};
            }
            store.accessCell(0, y, z, c, true);
        }
    // Only cell (0, 1, 1) is marked as sampled on the 8-cell grid.
    g.tool->mySampledCells.reset(8);
    g.tool->mySampledCells.set(0, 1, 1);
    ASSERT_TRUE(g.tool->createContour());
    // Two triangles make up the single X quad.
    EXPECT_EQ(g.tool->getMesh()->numValidTriangles(), 2);
}

}  // namespace

namespace {

// The search as plainly written: every lattice point, coordinates advanced by
// adding the step, qefError summed from the last sample to the first.
Vec3d plainSearch(Vec3d boxMin, Vec3d boxSize, const std::vector<Vec3d>& p, const std::vector<Vec3d>& n, int count,
                  int levels)
{
    // Each pass scans count^3 lattice points from boxMin in steps of boxSize / count, so it never
    // reaches the box's far face.
    for (;;) {
        double bestError = 1.7976931348623157e308;
        Vec3d best(0, 0, 0), step(boxSize.x / count, boxSize.y / count, boxSize.z / count), x;
        x.z = boxMin.z;
        for (int iz = 0; iz < count; ++iz, x.z += step.z) {
            x.y = boxMin.y;
            for (int iy = 0; iy < count; ++iy, x.y += step.y) {
                x.x = boxMin.x;
                for (int ix = 0; ix < count; ++ix, x.x += step.x) {
                    double e = qefError(p, x, n);
                    // Only a strictly smaller error replaces the best, so ties keep the earliest
                    // point in z, then y, then x order.
                    if (e < bestError) {
                        bestError = e;
                        best = x;
                    }
                }
            }
        }
        // Stops when no levels remain or when the best error is at most 5 machine epsilons; the
        // negated comparison also stops on NaN. A levels value of 0 scans once, as 1 does.
        if (levels <= 1 || !(bestError > 5 * 2.220446049250313e-16)) return best;
        Vec3d size = boxSize * 0.55, lo;
        for (int a = 0; a < 3; ++a)
            lo[a] = std::min(std::max(best[a] - size[a] / 2, boxMin[a]), boxMin[a] + boxSize[a] - size[a]);
        boxMin = lo;
        boxSize = size;
        --levels;
    }
}

class LatticeKernelSearch : public ::testing::TestWithParam<LatticeKernel> {
protected:
    // Back to the widest kernel, the one every other test runs.
    void TearDown() override
    {
        // chooseLatticeKernel returns false where the processor lacks a kernel, so this falls back
        // from AVX-512 to AVX2 and then to the plain kernel.
        if (!chooseLatticeKernel(LatticeKernel::Avx512) && !chooseLatticeKernel(LatticeKernel::Avx2))
            chooseLatticeKernel(LatticeKernel::Plain);
    }
};

TEST_P(LatticeKernelSearch, MatchesThePlainSearchBitForBit)
{
    if (!chooseLatticeKernel(GetParam())) GTEST_SKIP() << "the processor lacks this kernel";
    uint64_t seed = 99;
    // A fixed-seed 64-bit linear congruential generator. Its top 53 bits, divided by 2^53, give
    // doubles in [0, 1), so every run replays the same 2000 rounds.
    auto next = [&] {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return double(seed >> 11) / double(1ull << 53);
    };
    for (int round = 0; round < 2000; ++round) {
        // Sample counts cycle through 0 to 12, covering the empty and one-sample cases.
        int samples = round % 13;
        std::vector<Vec3d> p, n;
        Vec3d lo(next() * 100 - 50, next() * 100 - 50, next() * 100 - 50), size(0.37, 0.37, 0.37);
        const bool ties = round % 3 == 0;  // axis planes through lattice points: many equal errors
        // Every fifth round uses the unit box at the origin instead of the random one.
        if (round % 5 == 1) lo = Vec3d(0, 0, 0), size = Vec3d(1, 1, 1);
        for (int i = 0; i < samples; ++i) {
            if (ties) {
                int axis = int(next() * 3);
                Vec3d q = lo;
                // Each sample is a plane normal to one axis through one of the box's lattice
                // offsets 0, 0.2, ..., 0.8, so many lattice points score equal errors; about one
                // normal in ten is zero.
                q[axis] += size[axis] * 0.2 * int(next() * 5);
                Vec3d d(0, 0, 0);
                d[axis] = next() < 0.5 ? 1 : -1;
                if (next() < 0.1) d = Vec3d(0, 0, 0);
                p.push_back(q);
                n.push_back(d);
            } else {
                p.push_back(lo + Vec3d(next(), next(), next()) * 0.37);
                Vec3d d(next() - 0.5, next() - 0.5, next() - 0.5);
                n.push_back(d * (1 / d.length()));
            }
        }
        // levels cycles through 0 to 8, covering the single-scan case and deep refinement.
        int levels = round % 9;
        Vec3d fast;
        searchMinPoint(lo, size, p, n, fast, 5, levels);
        Vec3d plain = plainSearch(lo, size, p, n, 5, levels);
        // memcmp compares the raw bytes, so even 0.0 against -0.0 counts as a mismatch.
        ASSERT_EQ(std::memcmp(&fast, &plain, sizeof(Vec3d)), 0) << round;
    }
}

INSTANTIATE_TEST_SUITE_P(VertexPlacement, LatticeKernelSearch,
                         ::testing::Values(LatticeKernel::Plain, LatticeKernel::Avx2, LatticeKernel::Avx512));

}  // namespace
