// The half-edge collapse: counts, positions, incidence consistency and the
// order of notifications on small fixtures.

#include <gtest/gtest.h>

#include <cstdio>

#include "SimplificationFixtures.h"
#include "simplification/MeshReducer.h"
#include "simplification/MetricEdgeSelector.h"
#include "tests/TestOutputCapture.h"

using namespace simplifytest;

namespace {

// A closed mesh of six vertices on the unit axes and eight faces. Each vertex has four spokes and
// each edge two faces, so any edge collapses as an interior one. Vertex 4 is the top at z = 1 and
// vertex 5 the bottom.
RefPointer<Mesh> octahedron()
{
    return meshFrom({{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}},
                    {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4}, {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}});
}

// The three checks are joined with &&, so a later check runs only if the earlier ones passed.
bool allChecksPass(const Mesh& mesh)
{
    return mesh.checkMeshByTriangles() && mesh.checkMeshByEdges() && mesh.checkMeshByVertices();
}

}  // namespace

TEST(MeshReducer, InteriorCollapseOfAClosedMeshRemovesTwoTrianglesAndThreeEdges)
{
    // The octahedron has 8 faces and 12 edges, so 6 faces and 9 edges must remain once vertex 4
    // goes into vertex 0.
    RefPointer<Mesh> mesh = octahedron();
    const int top = 4, kept = 0;
    const int edge = edgeBetween(*mesh, top, kept);
    const Vec3f keptPosition = mesh->myVertices[kept].position;
    const int trianglesBefore = mesh->numValidTriangles(), edgesBefore = mesh->numValidEdges();

    MeshReducer reducer(mesh.get());
    // endOf gives the end of the edge that holds vertex top. That end is the one removed, while
    // vertex kept stays in place.
    EXPECT_TRUE(reducer.collapseEdge(edge, endOf(*mesh, edge, top)));

    EXPECT_EQ(mesh->numValidTriangles(), trianglesBefore - 2);
    // Three edges go. One is the collapsed edge; the others are, for each of its two faces, the
    // side through the removed vertex, which merges into the side through the kept vertex.
    EXPECT_EQ(mesh->numValidEdges(), edgesBefore - 3);
    // The removed vertex is marked with the removed-vertex position and keeps no spokes.
    EXPECT_TRUE(sameBits(mesh->myVertices[top].position, kRemovedVertexPosition));
    EXPECT_TRUE(mesh->myVertices[top].edges.empty());
    EXPECT_TRUE(sameBits(mesh->myVertices[kept].position, keptPosition));
    EXPECT_TRUE(allChecksPass(*mesh));
    // The kept vertex took over the removed vertex's edge to the opposite one.
    for (int other : {1, 2, 3, 5}) EXPECT_NE(edgeBetween(*mesh, kept, other), NIL) << other;
    // Vertex 0 had spokes to 2, 3, 4 and 5. It loses the spoke to 4 and gains the one to 1, so
    // four remain.
    EXPECT_EQ(mesh->myVertices[kept].edges.size(), 4u);
}

TEST(MeshReducer, RemovedTrianglesAreReportedWithTheirEdgesBeforeTheMovedSpokes)
{
    RefPointer<Mesh> mesh = octahedron();
    const int removed = 4, kept = 0;
    const int edge = edgeBetween(*mesh, removed, kept);

    // The expected order, read off the records before the collapse.
    std::vector<std::pair<std::string, int>> expected;
    // The collapsed edge is listed first so that the spoke loop below skips it, along with each
    // vanishing side.
    std::vector<int> vanishingEdges = {edge};
    // For each face of the collapsed edge, in stored order, the events are: the face goes, then
    // its side m through the removed vertex goes, then its side g through the kept vertex changes.
    // Last, m's other faces are reported as changed, in reverse order, since they move over to g.
    for (int t : mesh->myEdges[edge].triangles) {
        expected.emplace_back("triangleRemoved", t);
        // m and g start as NIL, and each takes one of the face's two other sides, chosen by
        // whether that side touches the removed vertex.
        int m = NIL, g = NIL;
        for (int slot : mesh->myTriangles[t].edges) {
            if (slot == edge) continue;
            const MeshEdge& r = mesh->myEdges[slot];
            (r.vertices[0] == removed || r.vertices[1] == removed ? m : g) = slot;
        }
        expected.emplace_back("edgeRemoved", m);
        expected.emplace_back("edgeChanged", g);
        const auto& neighbours = mesh->myEdges[m].triangles;
        for (auto it = neighbours.rbegin(); it != neighbours.rend(); ++it)
            if (*it != t) expected.emplace_back("triangleChanged", *it);
        vanishingEdges.push_back(m);
    }
    // The spokes are read before the collapse. Each surviving spoke, in reverse order, gives a
    // vertexChanged for the kept vertex followed by an edgeChanged. On the octahedron only the
    // spoke to vertex 1 survives, so there are 2 x 4 + 2 = 10 events in all.
    const auto& spokes = mesh->myVertices[removed].edges;
    for (auto it = spokes.rbegin(); it != spokes.rend(); ++it) {
        if (std::find(vanishingEdges.begin(), vanishingEdges.end(), *it) != vanishingEdges.end()) continue;
        expected.emplace_back("vertexChanged", kept);
        expected.emplace_back("edgeChanged", *it);
    }

    RecordingListener* listener = new RecordingListener();
    // The RefPointer keeps the listener alive for the test, while the raw pointer is used to read
    // its events after the collapse.
    RefPointer<EdgeCollapseListener> hold = listener;
    MeshReducer reducer(mesh.get());
    reducer.setListener(listener);
    reducer.collapseEdge(edge, endOf(*mesh, edge, removed));
    EXPECT_EQ(listener->events, expected);
}

// Collapsing vertex 0 into vertex 1 hands triangle (0, 2, 3) over to the
// edges of (1, 2, 3): two triangles on the same three edges, which are both
// deleted, and so is every edge they leave without triangles.
TEST(MeshReducer, TrianglesHandedOverOntoTheSameEdgesAsAnotherAreDeleted)
{
    const std::vector<Vec3f> corners = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 1, 1}};
    const std::vector<Triangle> tetrahedron = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};
    struct Case {
        const char* name;
        std::vector<Triangle> triangles;
        int trianglesLeft, edgesLeft;
    };
    // Collapsing 0 into 1 deletes (0, 1, 2) and (0, 1, 3) as faces of the edge, and turns (0, 2,
    // 3) into a copy of (1, 2, 3), so both of those go and the tetrahedron keeps nothing. In the
    // second case, the extra face (2, 3, 4) survives with its three edges (2, 3), (2, 4) and (3,
    // 4).
    const Case cases[] = {
        {"closed tetrahedron", tetrahedron, 0, 0},
        // A third sheet on edge (2, 3), as where overlapping surfaces meet.
        {"with a third triangle on the shared edge", {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}, {2, 3, 4}}, 1, 3},
    };
    for (const Case& c : cases) {
        RefPointer<Mesh> mesh = meshFrom(corners, c.triangles);
        const int edge = edgeBetween(*mesh, 0, 1);
        MeshReducer reducer(mesh.get());
        // The reducer reports the duplicate on stdout, and capturing it lets the test search for
        // that message.
        StdoutCapture capturedStdout;
        reducer.collapseEdge(edge, endOf(*mesh, edge, 0));
        // The checks run before the capture ends, so any messages they print are part of the
        // output shown when consistency fails.
        const bool consistent = allChecksPass(*mesh);
        const std::string output = capturedStdout.take();
        EXPECT_EQ(mesh->numValidTriangles(), c.trianglesLeft) << c.name;
        EXPECT_EQ(mesh->numValidEdges(), c.edgesLeft) << c.name;
        // Every deleted face counts, duplicates included: 4 - 0 = 4 in the first case and 5 - 1 =
        // 4 in the second.
        EXPECT_EQ(reducer.removedValidTriangles(), int64_t(c.triangles.size()) - c.trianglesLeft) << c.name;
        EXPECT_TRUE(consistent) << c.name << "\n" << output;
        EXPECT_NE(output.find("is identical to triangle #"), std::string::npos) << c.name;
    }
}

TEST(MeshReducer, BorderCollapseRemovesOneTriangleAndTwoEdges)
{
    RefPointer<Mesh> mesh = gridMesh(2, 1.0f, [](int, int) { return 0.0f; });
    const int edge = edgeBetween(*mesh, 0, 1);
    // The expected counts hold only if this is a border edge with a single face.
    ASSERT_EQ(mesh->myEdges[edge].numTriangles(), 1);
    const int triangles = mesh->numValidTriangles(), edges = mesh->numValidEdges();
    MeshReducer reducer(mesh.get());
    reducer.collapseEdge(edge, endOf(*mesh, edge, 1));
    EXPECT_EQ(mesh->numValidTriangles(), triangles - 1);
    // Two edges go: the collapsed edge, and the face's side through the removed vertex 1, which
    // merges into the side through vertex 0.
    EXPECT_EQ(mesh->numValidEdges(), edges - 2);
    EXPECT_TRUE(allChecksPass(*mesh));
}

TEST(MeshReducer, EdgeWithoutTrianglesOnlyMovesTheEdges)
{
    // Two disjoint triangles. The lone edge 0 - 4, added next, has no faces.
    RefPointer<Mesh> mesh = meshFrom({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 0, 0}, {6, 0, 0}, {5, 1, 0}}, {{0, 1, 2}, {3, 4, 5}});
    MeshCreator creator(mesh.get());
    const int lone = creator.addEdge(0, 4, false);
    MeshReducer reducer(mesh.get());
    // Removing vertex 4 deletes no face. Its spokes to 3 and 5 move to vertex 0, so triangle 1
    // becomes (0, 3, 5), and only the lone edge is lost, leaving 6 of the 7 edges.
    reducer.collapseEdge(lone, endOf(*mesh, lone, 4));

    EXPECT_EQ(mesh->numValidTriangles(), 2);
    EXPECT_EQ(mesh->numValidEdges(), 6);
    EXPECT_NE(edgeBetween(*mesh, 0, 3), NIL);
    EXPECT_NE(edgeBetween(*mesh, 0, 5), NIL);
    int corners[3];
    mesh->getTriangleVertices(1, corners);
    std::sort(corners, corners + 3);
    EXPECT_EQ(std::vector<int>(corners, corners + 3), (std::vector<int>{0, 3, 5}));
    EXPECT_TRUE(allChecksPass(*mesh));
}

TEST(MeshReducer, DoubledEdgeIsMergedAndKeepsBothTriangles)
{
    // v = 0 and w = 1 both reach x = 4 through triangles away from the edge.
    RefPointer<Mesh> mesh = meshFrom({{0, 0, 0}, {1, 0, 0}, {0.5f, 1, 0}, {0.5f, -1, 0}, {0.5f, 0, 2}, {-1, 0, 2}, {2, 0, 2}},
                                     {{0, 1, 2}, {0, 1, 3}, {0, 4, 5}, {1, 4, 6}});
    const int edge = edgeBetween(*mesh, 0, 1);
    MeshReducer reducer(mesh.get());
    // Vertex 0 goes into vertex 1, so the side (0, 4) of triangle 2 would duplicate the side (1,
    // 4) of triangle 3.
    reducer.collapseEdge(edge, endOf(*mesh, edge, 0));

    int joining = 0;
    // All records are scanned, removed ones included, to show that exactly one still joins
    // vertices 1 and 4.
    for (const MeshEdge& r : mesh->myEdges)
        joining += (r.vertices[0] == 1 && r.vertices[1] == 4) || (r.vertices[0] == 4 && r.vertices[1] == 1);
    EXPECT_EQ(joining, 1);
    const int merged = edgeBetween(*mesh, 1, 4);
    // The merged edge carries both faces. Triangles 0 and 1, which lay on the collapsed edge, are
    // gone.
    EXPECT_EQ(mesh->myEdges[merged].triangles, (std::vector<int>{2, 3}));
    EXPECT_EQ(mesh->numValidTriangles(), 2);
    EXPECT_TRUE(allChecksPass(*mesh));
}

TEST(MeshReducer, NeighbourFoldingOntoTheKeptEdgeIsDeleted)
{
    // Built with MeshCreator directly, rather than with meshFrom, so that the same face can be
    // added twice.
    RefPointer<Mesh> mesh = new Mesh();
    MeshCreator creator(mesh.get());
    for (Vec3f p : {Vec3f(0, 0, 0), Vec3f(1, 0, 0), Vec3f(0, 1, 0), Vec3f(0, -1, 0)}) creator.addVertex(p, false);
    const int normal = creator.addNormal({0, 0, 1}, false);
    creator.addTriangle(0, 1, 2, normal, false);
    creator.addTriangle(0, 1, 2, normal, false);  // a second copy of the same face
    creator.addTriangle(0, 1, 3, normal, false);
    // All three faces lie on edge (0, 1), so none survives the collapse, and the reducer is
    // expected to print its degenerate message.
    const int edge = edgeBetween(*mesh, 0, 1);

    StdoutCapture capturedStdout;
    MeshReducer reducer(mesh.get());
    reducer.collapseEdge(edge, endOf(*mesh, edge, 0));
    const std::string out = capturedStdout.take();
    EXPECT_NE(out.find("NOW DEGENRATE\n"), std::string::npos) << out;
    EXPECT_EQ(mesh->numValidTriangles(), 0);
    EXPECT_TRUE(allChecksPass(*mesh));
}

TEST(MeshReducer, TriangleWhoseKeptEdgeIsItsRemovedEdgeIsDeleted)
{
    // Triangle 2 lists the edge (1, 3) twice besides the collapsed edge.
    RefPointer<Mesh> mesh = meshFrom({{0, 0, 0}, {1, 0, 0}, {0.5f, 1, 0}, {0.5f, -1, 0}}, {{0, 1, 2}, {0, 1, 3}});
    const int edge = edgeBetween(*mesh, 0, 1), twice = edgeBetween(*mesh, 1, 3);
    // Triangle 2 is appended by hand and registered on both of its distinct edges. The edge twice
    // gets it only once, though the face names that edge twice.
    mesh->myTriangles.emplace_back(edge, twice, twice, 0);
    mesh->myEdges[edge].addTriangle(2);
    mesh->myEdges[twice].addTriangle(2);

    StdoutCapture capturedStdout;
    MeshReducer reducer(mesh.get());
    reducer.collapseEdge(edge, endOf(*mesh, edge, 0));
    const std::string out = capturedStdout.take();
    // For face 2, the reducer prints the same edge as both kept and removed, then an error line.
    // The test matches that block verbatim.
    const std::string lines = "kept edge  =  " + std::to_string(twice) + "\nremoved edge=  " + std::to_string(twice) +
                              "\nmyTriangleToDeleteIndex=  2\nERROR kept edge =  removed edge\n";
    EXPECT_NE(out.find(lines), std::string::npos) << out;
    // The deleted face has all its edge slots cleared to NIL.
    for (int slot : mesh->myTriangles[2].edges) EXPECT_EQ(slot, NIL);
    EXPECT_EQ(mesh->numValidTriangles(), 0);
    EXPECT_TRUE(allChecksPass(*mesh));
}

TEST(MeshReducer, WithoutListenerTheSameEditsHappen)
{
    RefPointer<Mesh> reference = contouredSphere(10, 1.0);
    // Two copies of the same sphere. One is simplified through runLoop with a selector; the other
    // replays the recorded collapses with no listener set.
    RefPointer<Mesh> observed = new Mesh(*reference);
    RefPointer<Mesh> quiet = new Mesh(*reference);
    const std::vector<Collapse> sequence = runLoop(observed.get(), new MetricEdgeSelector(observed.get(), 1.0f, 0.26f));
    // More than 20 collapses are required, so the comparison covers a real run.
    ASSERT_GT(sequence.size(), 20u);

    MeshReducer reducer(quiet.get());
    for (const Collapse& c : sequence) reducer.collapseEdge(c.edge, c.end);
    // Records are compared index by index, removed ones included, so reporting to a listener must
    // not change any edit.
    for (size_t i = 0; i < quiet->myVertices.size(); ++i) {
        EXPECT_TRUE(sameBits(quiet->myVertices[i].position, observed->myVertices[i].position));
        EXPECT_EQ(quiet->myVertices[i].edges, observed->myVertices[i].edges);
    }
    for (size_t i = 0; i < quiet->myEdges.size(); ++i) EXPECT_EQ(quiet->myEdges[i].triangles, observed->myEdges[i].triangles);
    for (size_t i = 0; i < quiet->myTriangles.size(); ++i) EXPECT_TRUE(quiet->myTriangles[i] == observed->myTriangles[i]);
}
