// Whole simplification runs: the same collapses as the plain candidate list,
// unit independence, consistency after every collapse, and what a run keeps.

#include <gtest/gtest.h>

#include <cstdio>

#include "ReferenceEdgeSelector.h"
#include "SimplificationFixtures.h"
#include "simplification/MeshSimplification.h"
#include "simplification/MetricEdgeSelector.h"
#include "tests/TestOutputCapture.h"

using namespace simplifytest;

namespace {

// A test mesh: a name for messages, a factory that builds it anew for each run, and the cell size
// the selector takes as its unit.
struct Subject {
    const char* name;
    std::function<RefPointer<Mesh>()> make;
    float cellSize;
};

const std::vector<Subject>& subjects()
{
    // Built once on first use and shared by all tests.
    static const std::vector<Subject> list = {
        {"terrain A", [] { return randomTerrain(14, 11, 3, 0.25f); }, 1.0f},
        {"terrain B", [] { return randomTerrain(18, 12, 2, 0.5f); }, 1.0f},
        {"terrain C", [] { return randomTerrain(12, 13, 5, 0.1f); }, 1.0f},
        {"contoured sphere", [] { return contouredSphere(14, 1.0); }, float(2.6 / 14)},
        {"contoured box", [] { return contouredBox(); }, 0.125f},
        {"subdivided cube", [] { return subdividedCube(6, 1.0f); }, 1.0f / 6},
    };
    return list;
}

// Compares record by record, removed ones included. The ASSERTs stop only this helper at the first
// difference, since gtest fatal assertions return from the function they are in.
void expectSameRecords(const Mesh& a, const Mesh& b)
{
    ASSERT_EQ(a.myVertices.size(), b.myVertices.size());
    for (size_t i = 0; i < a.myVertices.size(); ++i) {
        ASSERT_TRUE(sameBits(a.myVertices[i].position, b.myVertices[i].position)) << "vertex " << i;
        ASSERT_EQ(a.myVertices[i].edges, b.myVertices[i].edges) << "vertex " << i;
    }
    ASSERT_EQ(a.myEdges.size(), b.myEdges.size());
    for (size_t i = 0; i < a.myEdges.size(); ++i) {
        ASSERT_EQ(a.myEdges[i].vertices[0], b.myEdges[i].vertices[0]) << "edge " << i;
        ASSERT_EQ(a.myEdges[i].vertices[1], b.myEdges[i].vertices[1]) << "edge " << i;
        ASSERT_EQ(a.myEdges[i].triangles, b.myEdges[i].triangles) << "edge " << i;
    }
    ASSERT_EQ(a.myTriangles.size(), b.myTriangles.size());
    for (size_t i = 0; i < a.myTriangles.size(); ++i) ASSERT_TRUE(a.myTriangles[i] == b.myTriangles[i]) << "triangle " << i;
}

std::vector<Collapse> quietRun(Mesh* mesh, MeshEdgeSelector* selector, const AfterCollapse& after = {})
{
    StdoutCapture capturedStdout;
    std::vector<Collapse> sequence = runLoop(mesh, selector, after);
    capturedStdout.take();
    return sequence;
}

}  // namespace

TEST(SimplificationRun, SameCollapsesAsThePlainSortedList)
{
    int64_t refills = 0;
    // Six subjects, three precisions and three thread counts make 54 runs.
    for (const Subject& subject : subjects())
        for (float precision : {0.25f, 1.0f, 4.0f})
            for (int threads : {1, 2, 4}) {
                // Each run relies on the factory giving the same mesh on every call, so both
                // selectors start from equal records.
                RefPointer<Mesh> fast = subject.make(), plain = subject.make();
                // One thread, or several for the passes over all edges and
                // triangles and for the edges each collapse changes.
                MetricEdgeSelector* fastSelector = new MetricEdgeSelector(fast.get(), precision, subject.cellSize, threads);
                // The RefPointers hold the selectors, and the raw pointers remain usable for
                // reading their fill counts after the runs.
                RefPointer<MeshEdgeSelector> holdFast = fastSelector;
                ReferenceEdgeSelector* plainSelector = new ReferenceEdgeSelector(plain.get(), precision, subject.cellSize);
                RefPointer<MeshEdgeSelector> holdPlain = plainSelector;

                const std::vector<Collapse> a = quietRun(fast.get(), fastSelector);
                const std::vector<Collapse> b = quietRun(plain.get(), plainSelector);
                ASSERT_FALSE(a.empty()) << subject.name;
                // Sizes are checked first so that the loop below stays within range for both, and
                // a failure names the first differing collapse.
                ASSERT_EQ(a.size(), b.size()) << subject.name << " precision " << precision << " threads " << threads;
                for (size_t i = 0; i < a.size(); ++i)
                    ASSERT_TRUE(a[i] == b[i]) << subject.name << " precision " << precision << " threads " << threads
                                              << " collapse " << i;
                expectSameRecords(*fast, *plain);
                // Both selectors must have filled their lists equally often.
                EXPECT_EQ(fastSelector->listFillCount(), plainSelector->fills);
                // A run's first fill is not a refill.
                refills += fastSelector->listFillCount() - 1;
            }
    // The runs must exercise the refill of an emptied list, where stale entries matter.
    EXPECT_GT(refills, int64_t(3 * subjects().size()));
}

TEST(SimplificationRun, ScaledModelCollapsesInTheSameSequence)
{
    // Scaling by a power of two is exact for floats away from underflow, and the cell size is
    // scaled the same way, so the same collapses are expected.
    const float scale = 0x1p-10f;
    for (const Subject& subject : subjects()) {
        RefPointer<Mesh> original = subject.make();
        RefPointer<Mesh> scaled = scaledCopy(*original, scale);
        const std::vector<Collapse> a = quietRun(original.get(), new MetricEdgeSelector(original.get(), 1.0f, subject.cellSize));
        const std::vector<Collapse> b =
            quietRun(scaled.get(), new MetricEdgeSelector(scaled.get(), 1.0f, subject.cellSize * scale));
        ASSERT_FALSE(a.empty()) << subject.name;
        EXPECT_TRUE(a == b) << subject.name << ": " << a.size() << " against " << b.size() << " collapses";
    }
}

TEST(SimplificationRun, EveryAcceptedCollapseKeepsTheMeshConsistent)
{
    for (unsigned seed : {21u, 22u, 23u}) {
        RefPointer<Mesh> mesh = randomTerrain(10, seed, 4, 0.3f);
        const int trianglesBefore = mesh->numValidTriangles();
        int collapses = 0;
        bool consistent = true, counted = true;
        // After each collapse, the three checks run, and the reducer's removed count is compared
        // with the live count of valid faces.
        quietRun(mesh.get(), new MetricEdgeSelector(mesh.get(), 2.0f, 1.0f), [&](const Collapse&, const MeshReducer& reducer) {
            ++collapses;
            consistent = consistent && mesh->checkMeshByTriangles() && mesh->checkMeshByEdges() &&
                         mesh->checkMeshByVertices();
            // The reducer's running count, which the progress report uses.
            counted = counted && trianglesBefore - reducer.removedValidTriangles() == mesh->numValidTriangles();
        });
        // At least 31 collapses are required for each seed.
        EXPECT_GT(collapses, 30) << seed;
        EXPECT_TRUE(consistent) << seed;
        EXPECT_TRUE(counted) << seed;
    }
    // A closed, curved mesh at a high tolerance, checked the same way after every collapse.
    RefPointer<Mesh> sphere = contouredSphere(12, 1.0);
    bool consistent = true;
    quietRun(sphere.get(), new MetricEdgeSelector(sphere.get(), 3.0f, float(2.6 / 12)), [&](const Collapse&, const MeshReducer&) {
        consistent = consistent && sphere->checkMeshByTriangles() && sphere->checkMeshByEdges() &&
                     sphere->checkMeshByVertices();
    });
    EXPECT_TRUE(consistent);
}

TEST(SimplificationRun, KeptVerticesAreBitIdenticalToTheInput)
{
    for (const Subject& subject : subjects()) {
        RefPointer<Mesh> input = subject.make();
        StdoutCapture capturedStdout;
        // Works on a copy and returns it. The empty {} passes no progress callback.
        RefPointer<Mesh> result = simplifyMeshCopy(*input, 2.0f, subject.cellSize, {});
        capturedStdout.take();
        ASSERT_TRUE(result);
        // Something must have been removed, or the comparison below would be trivial.
        ASSERT_LT(result->numValidTriangles(), input->numValidTriangles()) << subject.name;
        // The test assumes indices are kept, so each vertex that still has spokes is compared, bit
        // for bit, with the input vertex of the same index.
        for (size_t i = 0; i < result->myVertices.size(); ++i)
            if (!result->myVertices[i].edges.empty()) {
                ASSERT_TRUE(sameBits(result->myVertices[i].position, input->myVertices[i].position))
                    << subject.name << " vertex " << i;
            }
    }
}

TEST(SimplificationRun, BoxFacesLoseMostVerticesWhileTheCornersStay)
{
    const int n = 8;
    RefPointer<Mesh> cube = subdividedCube(n, 1.0f);
    StdoutCapture capturedStdout;
    // Precision 0.5, with a cell size of one grid step of the unit cube.
    RefPointer<Mesh> result = simplifyMeshCopy(*cube, 0.5f, 1.0f / n, {});
    const std::string out = capturedStdout.take();
    ASSERT_TRUE(result);
    // The whole of stdout must be the three check reports, so the run prints nothing else.
    EXPECT_EQ(out, "checkMeshByTriangles...OK\ncheckMeshByEdges...OK\ncheckMeshByVertices...OK\n");

    // Fewer than a fifth of the valid vertices may remain.
    EXPECT_LT(validVertexCount(*result), validVertexCount(*cube) / 5);
    // Each of the 8 corners of the unit cube must survive at its exact coordinates.
    for (int x : {0, 1})
        for (int y : {0, 1})
            for (int z : {0, 1}) {
                bool found = false;
                for (const MeshVertex& v : result->myVertices)
                    found = found || (!v.edges.empty() && v.position == Vec3f(float(x), float(y), float(z)));
                EXPECT_TRUE(found) << x << y << z;
            }
}

TEST(SimplificationRun, CurvedSurfaceAtToleranceZeroKeepsItsShape)
{
    RefPointer<Mesh> sphere = contouredSphere(12, 1.0);
    StdoutCapture capturedStdout;
    // Precision zero leaves no tolerance on a curved surface, so nothing collapses and every
    // record matches the input.
    RefPointer<Mesh> result = simplifyMeshCopy(*sphere, 0.0f, float(2.6 / 12), {});
    capturedStdout.take();
    ASSERT_TRUE(result);
    expectSameRecords(*result, *sphere);
}

TEST(SimplificationRun, CancelStopsAtTheFirstReportAndKeepsNoMesh)
{
    RefPointer<Mesh> sphere = contouredSphere(16, 1.0);
    int reports = 0;
    float lastFraction = -1;
    SimplificationStats stats;
    // Returning false from the callback cancels the run.
    RefPointer<Mesh> result = simplifyMeshCopy(*sphere, 3.0f, float(2.6 / 16), [&](float fraction) {
        ++reports;
        lastFraction = fraction;
        return false;
    }, &stats);
    EXPECT_FALSE(result);
    EXPECT_EQ(reports, 1);
    // The first report comes after 101 collapses, and the run stops there.
    EXPECT_EQ(stats.collapses, 101);
    EXPECT_GT(lastFraction, 0.0f);
    EXPECT_LE(lastFraction, 1.0f);
}

TEST(SimplificationRun, ProgressIsReportedEvery101Collapses)
{
    RefPointer<Mesh> sphere = contouredSphere(16, 1.0);
    std::vector<float> fractions;
    SimplificationStats stats;
    StdoutCapture capturedStdout;
    RefPointer<Mesh> result = simplifyMeshCopy(*sphere, 3.0f, float(2.6 / 16), [&](float fraction) {
        fractions.push_back(fraction);
        return true;
    }, &stats);
    capturedStdout.take();
    ASSERT_TRUE(result);
    // There is one report per full 101 collapses; for example, 450 collapses give 4 reports.
    EXPECT_EQ(int64_t(fractions.size()), stats.collapses / 101);
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    // Starting from no triangles gives 0 rather than a division by zero, and a count that grew
    // gives 0 rather than a negative share.
    EXPECT_EQ(simplificationFraction(0, 0), 0.0f);
    EXPECT_EQ(simplificationFraction(10, 12), 0.0f);
}

TEST(SimplificationRun, ProgressIsTheShareOfTheTrianglesRemoved)
{
    // By hand: from 100 triangles to 75 a quarter is done.
    struct Case {
        int before, now;
        float fraction;
    };
    // For example, going from 100 down to 40 removes 60 triangles, a share of 0.6.
    for (const Case& c : {Case{100, 75, 0.25f}, Case{100, 100, 0.0f}, Case{100, 40, 0.6f}, Case{100, 0, 1.0f}})
        EXPECT_EQ(simplificationFraction(c.before, c.now), c.fraction) << c.before << " to " << c.now;

    // A run reports, every 101 collapses, the triangles removed so far over
    // those it started with, counted here on the same collapses.
    RefPointer<Mesh> sphere = contouredSphere(16, 1.0);
    const float cellSize = float(2.6 / 16);
    const int before = sphere->numValidTriangles();
    std::vector<double> removedShares;
    {
        // The run works on a copy, which leaves sphere untouched for simplifyMeshCopy below.
        RefPointer<Mesh> mesh = new Mesh(*sphere);
        int collapses = 0;
        quietRun(mesh.get(), new MetricEdgeSelector(mesh.get(), 3.0f, cellSize), [&](const Collapse&, const MeshReducer&) {
            // The share is taken at every 101st collapse, the same points at which the run
            // reports.
            if (++collapses % 101 == 0) removedShares.push_back(double(before - mesh->numValidTriangles()) / before);
        });
    }
    ASSERT_GT(removedShares.size(), 2u);
    std::vector<float> fractions;
    StdoutCapture capturedStdout;
    RefPointer<Mesh> result = simplifyMeshCopy(*sphere, 3.0f, cellSize, [&](float fraction) {
        fractions.push_back(fraction);
        return true;
    });
    capturedStdout.take();
    ASSERT_TRUE(result);
    // This relies on simplifyMeshCopy making the same collapses as the loop above with these
    // settings.
    ASSERT_EQ(fractions.size(), removedShares.size());
    for (size_t k = 0; k < fractions.size(); ++k) EXPECT_NEAR(fractions[k], removedShares[k], 1e-6) << k;
}

// On a box whose faces are regular grids every edge of a face shares its
// length with hundreds of others. Taken by index, the collapses swept along a
// row into one vertex, whose fan grew with each step and was judged whole
// after each: the work grew with the cube of the grid size. The tie order
// spreads them, so that a kept vertex has an ordinary fan, however fine the
// grid. (The last vertices of a face gather the ones left on its rim; they
// are few.)
TEST(SimplificationRun, RegularGridFacesKeepTheKeptVerticesFansSmall)
{
    for (int n : {16, 48}) {
        // A side of n with n steps per edge, so a cell size of 1 is one grid step.
        RefPointer<Mesh> cube = subdividedCube(n, float(n));
        RefPointer<MetricEdgeSelector> selector = new MetricEdgeSelector(cube.get(), 0.5f, 1.0f);
        MeshReducer reducer(cube.get());
        // The listener passes the reducer's edits to the selector, so its list follows the
        // collapses.
        reducer.setListener(new SelectorCollapseListener(selector.get()));
        // The spokes of each collapse's kept vertex, which are judged again.
        int64_t collapses = 0, keptSpokes = 0;
        int edge = NIL, end = 0;
        StdoutCapture quiet;
        while (selector->getNextEdge(&edge, &end)) {
            // Read before the collapse. end ^ 1 is the other end (0 for 1, 1 for 0), and that
            // vertex stays.
            const int kept = cube->myEdges[edge].vertices[end ^ 1];
            reducer.collapseEdge(edge, end);
            ++collapses;
            // Counted after the collapse, once the kept vertex has taken over the removed one's
            // spokes.
            keptSpokes += int64_t(cube->myVertices[kept].edges.size());
        }
        quiet.take();
        // The run must end with 12 triangles, two for each face of the cube.
        ASSERT_EQ(cube->numValidTriangles(), 12) << n;
        // Taken by index: 12 spokes on average at n = 16 and 28 at n = 48.
        EXPECT_LT(double(keptSpokes) / double(collapses), 9.0) << n;
    }
}
