/*
 * Exercises Mesh's three consistency checks by running each one with standard output captured and
 * comparing both the returned flag and the exact text it printed. Most tests start from a valid
 * octahedron built by the support code, break a few chosen links between vertices, edges and
 * triangles, and expect one finding line per broken link. When a check fails, a banner naming it
 * follows the findings. Removed records must pass without any output. A triangle that lists the
 * same edge in two slots is printed as a finding but does not make the check fail.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/Mesh.h"
#include "tests/TestOutputCapture.h"
#include "tests/core/MeshTestSupport.h"

namespace {

// Closing text that a failing check prints after its findings; each banner names the check that
// failed.
const char* kVerticesBanner = "**************\nMesh failed checkMeshByVertices()\n**************\n";
const char* kEdgesBanner = "**************\nMesh failed checkMeshByEdges()\n**************\n";
const char* kTrianglesBanner = "**************\nMesh failed checkMeshByTriangles()\n**************\n";

// Holds what one check returned together with everything it printed while it ran.
struct CheckResult {
    bool ok;
    std::string text;
};

// Check is a pointer to a const member function of Mesh that returns bool, so calling
// (mesh.*check)() lets one helper run any of the three checks.
template <class Check>
CheckResult run(const Mesh& mesh, Check check)
{
    StdoutCapture capturedStdout;
    bool ok = (mesh.*check)();
    return {ok, capturedStdout.take()};
}

CheckResult byVertices(const Mesh& m) { return run(m, &Mesh::checkMeshByVertices); }
CheckResult byEdges(const Mesh& m) { return run(m, &Mesh::checkMeshByEdges); }
CheckResult byTriangles(const Mesh& m) { return run(m, &Mesh::checkMeshByTriangles); }

TEST(MeshChecks, ClosedSurfacePassesSilently)
{
    Mesh mesh;
    meshtest::buildOctahedron(mesh);
    // Each of the three checks runs under its own capture, so an empty text means that check
    // printed nothing at all.
    for (const CheckResult& r : {byVertices(mesh), byEdges(mesh), byTriangles(mesh)}) {
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.text, "");
    }
}

TEST(MeshChecks, RemovedRecordsAreSilent)
{
    Mesh mesh;
    meshtest::buildOctahedron(mesh);
    // The removed vertex, default edge and default triangle are appended at the ends and
    // referenced by nothing, so every check must skip them without a finding.
    mesh.myVertices.push_back(MeshVertex(kRemovedVertexPosition));
    mesh.myEdges.push_back(MeshEdge());
    mesh.myTriangles.push_back(MeshTriangle());
    for (const CheckResult& r : {byVertices(mesh), byEdges(mesh), byTriangles(mesh)}) {
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.text, "");
    }
}

TEST(MeshChecks, VertexFindings)
{
    Mesh mesh;
    meshtest::buildOctahedron(mesh);
    // Vertex 0 gets a NIL entry and then index 40, which the expected text reports as an illegal
    // edge.
    mesh.myVertices[0].edges.push_back(NIL);
    mesh.myVertices[0].edges.push_back(40);
    int stranger = 0;
    while (stranger == mesh.myEdges[0].vertices[0] || stranger == mesh.myEdges[0].vertices[1]) ++stranger;
    // Edge 0 is inserted at the front of that vertex's list, and the expected text reports it
    // there as pointing elsewhere.
    mesh.myVertices[size_t(stranger)].edges.insert(mesh.myVertices[size_t(stranger)].edges.begin(), 0);
    const CheckResult r = byVertices(mesh);
    EXPECT_FALSE(r.ok);
    // The findings are listed in vertex order: vertex 0's two lines come first, then the
    // stranger's line, then the banner.
    EXPECT_EQ(r.text, std::string("Vertex #0 has NIL (-1) edge\nVertex #0 has illegal edge #40\n"
                                  "Vertex #" + std::to_string(stranger) + " has edge #0 that does not point to it\n") +
                          kVerticesBanner);
}

TEST(MeshChecks, EdgeFindings)
{
    Mesh mesh;
    meshtest::buildOctahedron(mesh);
    const int v = mesh.myEdges[0].vertices[1];
    // Only the position marks v as removed, so edge 0 still names it as an end.
    mesh.myVertices[size_t(v)].position = kRemovedVertexPosition;  // removed, edge still names it
    mesh.myEdges[1].vertices[0] = mesh.myEdges[1].vertices[1];    // identical ends
    mesh.myEdges[2].vertices[1] = NIL;                             // one valid end
    mesh.myEdges[3].triangles.insert(mesh.myEdges[3].triangles.begin(), NIL);
    mesh.myEdges[3].triangles.push_back(7);  // a triangle without edge 3
    mesh.myEdges[4].triangles.push_back(300);
    mesh.myEdges[5].vertices[1] = 60;
    int stranger = 0;
    while (stranger == mesh.myEdges[7].vertices[0] || stranger == mesh.myEdges[7].vertices[1]) ++stranger;
    mesh.myEdges[7].vertices[0] = stranger;
    const int t = mesh.myEdges[6].triangles[0];
    mesh.myTriangles[size_t(t)].edges[2] = NIL;

    const CheckResult r = byEdges(mesh);
    EXPECT_FALSE(r.ok);
    const std::string& s = r.text;
    // Findings are matched as substrings, so their order and any extra lines do not matter here;
    // only the banner is pinned, and it must come last.
    auto has = [&](const std::string& line) { EXPECT_NE(s.find(line), std::string::npos) << line << "\n in:\n" << s; };
    has("Edge #0 has deleted vertex #" + std::to_string(v) + "\n");
    const int w = mesh.myEdges[1].vertices[0];
    has("Edge #1 has identical vertices #" + std::to_string(w) + "\n");
    // The single valid end is printed first, followed by -1 for the NIL end, each indented on its
    // own line.
    has("Edge #2 has only one valid vertex :\n   " + std::to_string(mesh.myEdges[2].vertices[0]) + "\n   -1\n");
    has("Edge #3 has NIL Triangle !-1\n");
    has("Edge #3 has Triangle #7 that is not connected to it\n");
    has("Edge #4 has illegal Triangle #300\n");
    has("Edge #5 has illegal vertex #60\n");
    has("Edge #7 has vertex that is not connected to it (#" + std::to_string(stranger) + "\n");
    EXPECT_EQ(s.substr(s.size() - std::string(kEdgesBanner).size()), kEdgesBanner);
}

TEST(MeshChecks, TriangleWithNilEdgeSeenFromItsEdges)
{
    Mesh mesh;
    meshtest::buildOctahedron(mesh);
    const int t = 0;
    // dropped remembers the edge that still lists triangle 0 even after the triangle's slot for it
    // is cleared.
    const int dropped = mesh.myTriangles[t].edges[2];
    mesh.myTriangles[t].edges[2] = NIL;
    const CheckResult edges = byEdges(mesh);
    EXPECT_FALSE(edges.ok);
    // Both of the remaining edges still list it; the dropped one lists it but lost it.
    const std::string nilLine = " has Triangle #0 with NIL (-1) edges!\n";
    EXPECT_NE(edges.text.find("Edge #" + std::to_string(mesh.myTriangles[t].edges[0]) + nilLine), std::string::npos);
    EXPECT_NE(edges.text.find("Edge #" + std::to_string(dropped) + " has Triangle #0 that is not connected to it\n"
                              "Edge #" + std::to_string(dropped) + nilLine),
              std::string::npos);

    const CheckResult triangles = byTriangles(mesh);
    EXPECT_FALSE(triangles.ok);
    // Seen from the triangle side, only the edge count (two non-NIL slots) is reported, then the
    // banner.
    EXPECT_EQ(triangles.text, std::string("Triangle #0 has illegal number of edges numEdges= 2\n") + kTrianglesBanner);
}

TEST(MeshChecks, IdenticalTrianglesReportEachOtherPerSharedEdge)
{
    Mesh mesh;
    MeshCreator creator(&mesh);
    // Welding merges repeated positions, so the four vertices are distinct and the triangles share
    // edges through the creator.
    const int a = creator.addVertex(Vec3f(0, 0, 0), true), b = creator.addVertex(Vec3f(1, 0, 0), true),
              c = creator.addVertex(Vec3f(0, 1, 0), true), d = creator.addVertex(Vec3f(1, 1, 0), true);
    creator.addTriangle(a, b, c, 0, true);
    // This triangle is added without welding, yet the expected text reports it sharing all three
    // of triangle 0's edges.
    creator.addTriangle(a, b, c, 0, false);  // same three edges
    creator.addTriangle(b, c, d, 0, true);   // shares one edge: fine
    const CheckResult r = byTriangles(mesh);
    EXPECT_FALSE(r.ok);
    std::string expected;
    // One line is printed per shared edge: three for triangle 0, then three for triangle 1.
    for (int i = 0; i < 3; ++i) expected += "Triangle #0 has identical neighbor triangle #1\n";
    for (int i = 0; i < 3; ++i) expected += "Triangle #1 has identical neighbor triangle #0\n";
    EXPECT_EQ(r.text, expected + kTrianglesBanner);
    // The edge-to-triangle links remain consistent, so the edge check passes even though the
    // triangle check fails.
    EXPECT_TRUE(byEdges(mesh).ok);
}

TEST(MeshChecks, TwoSharedEdgesAndDuplicateSlots)
{
    Mesh mesh;
    meshtest::buildOctahedron(mesh);
    // Triangle 0 gets one edge of triangle 1 twice: duplicate slots, two edges shared.
    MeshTriangle& t0 = mesh.myTriangles[0];
    const MeshTriangle& t1 = mesh.myTriangles[1];
    int shared = NIL;
    // Finds an edge shared by triangles 0 and 1; if several match, the last one wins.
    for (int e : t0.edges)
        for (int f : t1.edges)
            if (e == f) shared = e;
    ASSERT_NE(shared, NIL);
    // Picks an edge of triangle 1 other than the shared one: edges[0], unless that is the shared
    // edge, in which case edges[1].
    int other = t1.edges[0] != shared ? t1.edges[0] : t1.edges[1];
    int replaced = NIL;
    // replaced becomes the last edge of triangle 0 that is not the shared one.
    for (int e : t0.edges)
        if (e != shared) replaced = e;
    t0.replaceEdge(replaced, other);
    // The edge is told about triangle 0 as well, so the edge side agrees and only the double
    // sharing is left for the check to find.
    mesh.myEdges[size_t(other)].addTriangle(0);

    const CheckResult r = byTriangles(mesh);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.text.find("Triangle #0 has neighbor triangle #1 with more than one edge identical\n"), std::string::npos);

    // A repeated slot alone is listed but does not fail.
    Mesh dup;
    meshtest::buildOctahedron(dup);
    // Appends a triangle whose slots hold edge 9 twice and edge 4. Edges 9 and 4 are given it as
    // triangle 8 so the links agree both ways.
    dup.myTriangles.push_back(MeshTriangle(9, 9, 4, 0));
    dup.myEdges[9].addTriangle(8);
    dup.myEdges[4].addTriangle(8);
    const CheckResult d = byTriangles(dup);
    EXPECT_NE(d.text.find("Triangle #8 has duplicate edges:\n    9\n    9\n    4\n"), std::string::npos);
    // A mesh of ten default edges and this one triangle has no neighbour triangles, so the
    // duplicate slot is the only thing the check can find.
    const CheckResult alone = [] {
        Mesh m;
        m.myEdges.resize(10);
        m.myTriangles.push_back(MeshTriangle(9, 9, 4, 0));
        m.myEdges[9].addTriangle(0);
        m.myEdges[4].addTriangle(0);
        return byTriangles(m);
    }();
    EXPECT_TRUE(alone.ok);
    EXPECT_EQ(alone.text, "Triangle #0 has duplicate edges:\n    9\n    9\n    4\n");
}

TEST(MeshChecks, IndicesPastTheArraysAreReported)
{
    Mesh mesh;
    meshtest::buildOctahedron(mesh);
    mesh.myTriangles[2].edges[0] = 1000;
    // Edge lists in the octahedron are indexed through triangle 3; appending 999 gives that edge a
    // triangle past the end of the array.
    mesh.myEdges[mesh.myTriangles[3].edges[1]].triangles.push_back(999);
    const CheckResult r = byTriangles(mesh);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.text.find("Triangle #2 has illegal edge #1000\n"), std::string::npos);
    EXPECT_NE(r.text.find("Triangle #3 has illegal neighbor triangle #999\n"), std::string::npos);
}

}  // namespace
