// Which collapses the metric selector accepts, and how its list follows the
// notifications.

#include <gtest/gtest.h>

#include <cmath>

#include "ReferenceEdgeSelector.h"
#include "SimplificationFixtures.h"
#include "simplification/MetricEdgeSelector.h"
#include "simplification/SurfaceGeometry.h"
#include "tests/TestOutputCapture.h"

using namespace simplifytest;

namespace {

// A selector whose list work can be driven from the test.
class OpenSelector : public MetricEdgeSelector {
public:
    using MetricEdgeSelector::MetricEdgeSelector;
    using MetricEdgeSelector::updateSortedList;
    using MetricEdgeSelector::acceptAllEdges;
};

// A flat fan around vertex 0 at the origin; vertex 1 is the one it would go into.
RefPointer<Mesh> flatFan(const std::vector<Vec3f>& ring)
{
    std::vector<Vec3f> positions = {Vec3f(0, 0, 0)};
    positions.insert(positions.end(), ring.begin(), ring.end());
    std::vector<Triangle> triangles;
    const int n = int(ring.size());
    for (int i = 0; i < n; ++i) triangles.push_back({0, 1 + i, 1 + (i + 1) % n});
    return meshFrom(positions, triangles);
}

}  // namespace

TEST(MetricEdgeSelector, FanTurnsAndFlattenings)
{
    struct Case {
        const char* name;
        std::vector<Vec3f> ring;
        bool expected;
    };
    const Case cases[] = {
        {"convex ring", {{1, 0, 0}, {0.5f, 1, 0}, {-1, 1, 0}, {-1, -1, 0}, {0.5f, -1, 0}}, true},
        {"dent that flips a face", {{1, 0, 0}, {0.3f, 0.05f, 0}, {-1, 1, 0}, {-1, -1, 0}, {0.5f, -1, 0}}, false},
        {"face that becomes a line", {{1, 0, 0}, {0, 1, 0}, {-1, 2, 0}, {-1, -1, 0}, {0.5f, -1, 0}}, false},
        // Lifting one ring vertex: the face (1, 2, 3) turns by 31 degrees
        // (cosine 0.857) or by 39 degrees (cosine 0.778).
        {"moderate turn", {{1, 0, 0}, {0.5f, 1, 0}, {-1, 1, 1.0f}, {-1, -1, 0}, {0.5f, -1, 0}}, true},
        {"steep turn", {{1, 0, 0}, {0.5f, 1, 0}, {-1, 1, 1.5f}, {-1, -1, 0}, {0.5f, -1, 0}}, false},
    };
    for (const Case& c : cases) {
        RefPointer<Mesh> mesh = flatFan(c.ring);
        RefPointer<MetricEdgeSelector> selector = new MetricEdgeSelector(mesh.get(), 100.0f, 1.0f);
        const int edge = edgeBetween(*mesh, 0, 1);
        EXPECT_EQ(selector->canCollapse(edge, endOf(*mesh, edge, 0)), c.expected) << c.name;
    }
}

TEST(MetricEdgeSelector, DistanceToleranceIsPrecisionTimesCellSize)
{
    // Vertex 0 sits 0.1 above the plane of its ring, so each of the three
    // surviving faces is 0.01 away in squares; their sum 0.03 counts as well.
    struct Case {
        float precision, cellSize;
        bool expected;
    };
    for (const Case& c : {Case{0.2f, 1.0f, true}, Case{1.0f, 0.05f, false}, Case{0.0f, 1.0f, false}, Case{0.5f, 0.3f, false}, Case{0.5f, 0.4f, true}}) {
        RefPointer<Mesh> mesh = flatFan({{1, 0, 0}, {0.5f, 1, 0}, {-1, 1, 0}, {-1, -1, 0}, {0.5f, -1, 0}});
        mesh->myVertices[0].position.z = 0.1f;
        RefPointer<MetricEdgeSelector> selector = new MetricEdgeSelector(mesh.get(), c.precision, c.cellSize);
        const int edge = edgeBetween(*mesh, 0, 1);
        EXPECT_EQ(selector->canCollapse(edge, endOf(*mesh, edge, 0)), c.expected) << c.precision << " x " << c.cellSize;
    }
}

TEST(MetricEdgeSelector, BorderVertexGoesOnlyAlongANearlyStraightBorder)
{
    // Border 0 - 1 - 2 with vertex 1 on three edges; the border bends at 1 by `angle`.
    struct Case {
        double angleDegrees;
        float precision;
        bool expected;
    };
    const Case cases[] = {
        {0, 1.0f, true},   {0, 0.0f, false},   // precision 0 asks for more than a straight line
        {10, 1.0f, true},  {10, 0.5f, false},  // cos 10 deg = 0.985: above 0.975, below 0.9875
        {20, 1.0f, false},
    };
    for (const Case& c : cases) {
        const double a = c.angleDegrees * M_PI / 180.0;
        RefPointer<Mesh> mesh = meshFrom({{-1, 0, 0}, {0, 0, 0}, {float(std::cos(a)), float(std::sin(a)), 0}, {0, -1, 0}},
                                         {{0, 1, 3}, {1, 2, 3}});
        RefPointer<MetricEdgeSelector> selector = new MetricEdgeSelector(mesh.get(), c.precision, 1.0f);
        const int edge = edgeBetween(*mesh, 0, 1);
        ASSERT_EQ(mesh->myEdges[edge].numTriangles(), 1);
        EXPECT_EQ(selector->canCollapse(edge, endOf(*mesh, edge, 1)), c.expected)
            << c.angleDegrees << " deg, precision " << c.precision;
    }
}

TEST(MetricEdgeSelector, BorderVertexIsNeverRemovedThroughAnInteriorEdge)
{
    RefPointer<Mesh> mesh = gridMesh(2, 1.0f, [](int, int) { return 0.0f; });
    RefPointer<MetricEdgeSelector> selector = new MetricEdgeSelector(mesh.get(), 100.0f, 1.0f);
    const int border = 1, centre = 4;
    const int edge = edgeBetween(*mesh, border, centre);
    ASSERT_EQ(mesh->myEdges[edge].numTriangles(), 2);
    EXPECT_FALSE(selector->canCollapse(edge, endOf(*mesh, edge, border)));
    EXPECT_TRUE(selector->canCollapse(edge, endOf(*mesh, edge, centre)));
}

TEST(MetricEdgeSelector, NothingCollapsibleRebuildsOnceAndEnds)
{
    RefPointer<Mesh> mesh = contouredSphere(8, 1.0);
    RefPointer<MetricEdgeSelector> selector = new MetricEdgeSelector(mesh.get(), 0.0f, 0.325f);
    int edge = 7, end = 1;
    EXPECT_FALSE(selector->getNextEdge(&edge, &end));
    EXPECT_EQ(edge, NIL);
    EXPECT_EQ(end, 0);
    EXPECT_EQ(selector->listFillCount(), 2);
}

TEST(MetricEdgeSelector, EdgeReportedChangedAndRemovedLeavesTheList)
{
    RefPointer<Mesh> mesh = gridMesh(4, 1.0f, [](int, int) { return 0.0f; });
    RefPointer<OpenSelector> selector = new OpenSelector(mesh.get(), 100.0f, 1.0f);
    const int a = edgeBetween(*mesh, 6, 7), b = edgeBetween(*mesh, 7, 8), c = edgeBetween(*mesh, 11, 12);
    ASSERT_TRUE(selector->isInList(a) && selector->isInList(b) && selector->isInList(c));
    selector->edgeChanged(a);
    selector->edgeRemoved(a);
    selector->edgeRemoved(b);
    selector->edgeChanged(b);
    selector->edgeChanged(c);
    selector->updateSortedList();
    EXPECT_FALSE(selector->isInList(a));
    EXPECT_FALSE(selector->isInList(b));
    EXPECT_TRUE(selector->isInList(c));
}

TEST(MetricEdgeSelector, PrefersEndZeroAndTheShortestEdge)
{
    // Interior vertices 5 and 6 of a flat 3 x 3 grid; the edge between them is
    // the only one shortened, so it comes first, and either end could go.
    RefPointer<Mesh> mesh = gridMesh(3, 1.0f, [](int, int) { return 0.0f; });
    mesh->myVertices[6].position.x = 1.75f;
    RefPointer<MetricEdgeSelector> selector = new MetricEdgeSelector(mesh.get(), 100.0f, 1.0f);
    const int edge = edgeBetween(*mesh, 5, 6);
    ASSERT_TRUE(selector->canCollapse(edge, 0) && selector->canCollapse(edge, 1));
    int picked = NIL, end = 1;
    ASSERT_TRUE(selector->getNextEdge(&picked, &end));
    EXPECT_EQ(picked, edge);
    EXPECT_EQ(end, 0);
}

TEST(MetricEdgeSelector, AnEdgeCostsItsSquaredLength)
{
    // One triangle is the smallest mesh that holds an edge. The list orders
    // edges by squared length: the edge from (0, 0, 0) to (0, 0, 2) costs
    // 2 * 2 = 4, and the slanted ones 1 + 9 = 10 and 1 + 9 + 4 = 14.
    RefPointer<Mesh> mesh = meshFrom({{0, 0, 0}, {0, 0, 2}, {1, 3, 0}}, {{0, 1, 2}});
    RefPointer<MetricEdgeSelector> selector = new MetricEdgeSelector(mesh.get(), 100.0f, 1.0f);
    struct Case {
        int a, b;
        float cost;
    };
    for (const Case& c : {Case{0, 1, 4.0f}, Case{0, 2, 10.0f}, Case{1, 2, 14.0f}}) {
        const int edge = edgeBetween(*mesh, c.a, c.b);
        ASSERT_NE(edge, NIL);
        EXPECT_EQ(selector->edgeCost(edge), c.cost) << c.a << " - " << c.b;
    }
}

TEST(SurfaceGeometry, PlaneDistanceDoesNotDependOnTheUnit)
{
    const Vec3f p(0, 0, 0), q(1, 0, 0), r(0, 1, 0), x(0.3f, 0.2f, 2.0f);
    EXPECT_EQ(squaredPlaneDistance(p, q, r, x), 4.0f);
    EXPECT_EQ(squaredPlaneDistance(p, q, Vec3f(2, 0, 0), x), 0.0f);  // no plane
    const float s = 0x1p-12f;
    EXPECT_EQ(squaredPlaneDistance(p * s, q * s, r * s, x * s), 4.0f * s * s);

    Vec3f tiny = Vec3f(3, 0, 4) * 0x1p-30f;
    normalizeAnyLength(tiny);
    EXPECT_EQ(tiny, Vec3f(0.6f, 0, 0.8f));
    Vec3f zero(0, 0, 0);
    normalizeAnyLength(zero);
    EXPECT_EQ(zero, Vec3f(0, 0, 0));
}

// Apexes with forty triangles each, more than a fan usually has: every edge
// and end is judged as the plain transcription judges it, with the apex
// passing at some tolerances and failing on its distance sum at others.
TEST(MetricEdgeSelector, WideFansAreJudgedAsByThePlainTest)
{
    const int n = 40;
    for (float height : {0.01f, 0.05f}) {
        std::vector<Vec3f> positions = {Vec3f(0, 0, height), Vec3f(0, 0, -height)};
        std::vector<Triangle> triangles;
        for (int i = 0; i < n; ++i) {
            const double angle = 2 * M_PI * i / n;
            positions.push_back(Vec3f(float(std::cos(angle)), float(std::sin(angle)), 0.003f * float(std::sin(7.0 * i))));
            triangles.push_back({0, 2 + i, 2 + (i + 1) % n});
            triangles.push_back({1, 2 + (i + 1) % n, 2 + i});
        }
        bool apexPassed = false, apexFailed = false;
        for (float precision : {0.02f, 0.05f, 0.1f, 0.2f, 0.3f, 0.5f, 1.0f}) {
            RefPointer<Mesh> mesh = meshFrom(positions, triangles);
            StdoutCapture capturedStdout;
            RefPointer<MetricEdgeSelector> fast = new MetricEdgeSelector(mesh.get(), precision, 1.0f);
            RefPointer<ReferenceEdgeSelector> plain = new ReferenceEdgeSelector(mesh.get(), precision, 1.0f);
            capturedStdout.take();
            for (int edge = 0; edge < int(mesh->myEdges.size()); ++edge)
                for (int end = 0; end < 2; ++end) {
                    const bool answer = fast->canCollapse(edge, end);
                    ASSERT_EQ(answer, plain->canCollapse(edge, end))
                        << "height " << height << " precision " << precision << " edge " << edge << " end " << end;
                    if (mesh->myEdges[edge].vertices[end] == 0) (answer ? apexPassed : apexFailed) = true;
                }
        }
        EXPECT_TRUE(apexPassed) << height;
        EXPECT_TRUE(apexFailed) << height;
    }
}

// The list fill judges every vertex's removal along all its spokes from one
// walk of its fan; it must accept exactly the edges that the test of each
// edge accepts: on borders, wide and flat fans, and on meshes part way
// through a run (removed edges and triangles, stale normals), on one thread
// and on several.
TEST(MetricEdgeSelector, ListFillAcceptsWhatEachEdgeTestAccepts)
{
    struct Case {
        const char* name;
        RefPointer<Mesh> mesh;
        float precision;
    };
    const std::vector<Case> cases = {
        {"terrain", randomTerrain(40, 7, 3, 0.02f), 0.3f},
        {"terrain, strict", randomTerrain(40, 8, 2, 0.01f), 0.02f},
        {"sphere", contouredSphere(16, 0.8), 0.5f},
        {"cube", subdividedCube(12, 1.0f), 0.1f},
    };
    for (const Case& c : cases)
        for (int threads : {1, 4}) {
            RefPointer<Mesh> mesh = new Mesh(*c.mesh);
            StdoutCapture capturedStdout;
            RefPointer<OpenSelector> selector = new OpenSelector(mesh.get(), c.precision, 1.0f, threads);
            int checked = 0, acceptedSeen = 0, refusedSeen = 0;
            auto compare = [&](const Collapse&, const MeshReducer&) {
                if (checked++ % 40 != 0) return;
                std::vector<uint8_t> accepted;
                selector->acceptAllEdges(accepted);
                ASSERT_EQ(accepted.size(), mesh->myEdges.size());
                for (int edge = 0; edge < int(accepted.size()); ++edge) {
                    const bool each = selector->isCollapsible(edge);
                    ASSERT_EQ(accepted[size_t(edge)] != 0, each) << c.name << " threads " << threads << " edge " << edge;
                    const MeshEdge& record = mesh->myEdges[size_t(edge)];
                    if (record.vertices[0] == NIL || record.triangles.size() < 2) continue;
                    (each ? acceptedSeen : refusedSeen)++;
                }
            };
            compare({NIL, 0}, MeshReducer(mesh.get()));
            runLoop(mesh.get(), selector.get(), compare);
            capturedStdout.take();
            EXPECT_GT(acceptedSeen, 0) << c.name;
            EXPECT_GT(refusedSeen, 0) << c.name;
        }
}
