/*
 * Tests MeshCreator and CompactMeshCreator, which append records to a target mesh and, when the
 * weld flag is set, return the index of an earlier equal record instead of appending. Welding
 * compares exact values, with -0.0 equal to 0.0, and finds the latest equal record, because
 * records added without welding still update the lookup table. Further tests cover reset,
 * correctness after the tables grow, truncation of normals to thousandths in the compact creator,
 * and convertFromMesh. That conversion copies only valid Mesh records into a CompactMesh, in the
 * order their edges give, and must not fail on broken indices.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/CompactMesh.h"
#include "core/CompactMeshCreator.h"
#include "core/Mesh.h"
#include "core/MeshCreator.h"
#include "tests/TestOutputCapture.h"
#include "tests/core/MeshTestSupport.h"

namespace {

TEST(MeshCreator, VertexWeldingAndLastWriterWins)
{
    Mesh mesh;
    MeshCreator creator(&mesh);
    const Vec3f p(1, 2, 3);
    // Welded adds return 0, unwelded adds append 1 and 2, and a later welded add returns 2, the
    // latest equal record.
    EXPECT_EQ(creator.addVertex(p, true), 0);
    EXPECT_EQ(creator.addVertex(p, true), 0);
    EXPECT_EQ(creator.addVertex(p, false), 1);
    EXPECT_EQ(creator.addVertex(p, false), 2);
    EXPECT_EQ(creator.addVertex(p, true), 2);  // the latest equal record
    EXPECT_EQ(creator.addVertex(Vec3f(-0.0f, 0, 0), true), 3);
    EXPECT_EQ(creator.addVertex(Vec3f(0.0f, -0.0f, 0), true), 3);  // -0.0 welds with 0.0
    // The smallest positive float does not weld with zero, so no tolerance is applied.
    EXPECT_EQ(creator.addVertex(Vec3f(std::nextafter(0.0f, 1.0f), 0, 0), true), 4);
    EXPECT_EQ(mesh.myVertices.size(), 5u);
    // A vertex has no edges until an edge is added to it.
    EXPECT_TRUE(mesh.myVertices[2].edges.empty());

    // Normals follow the same rules: -0.0 welds, and an unwelded add appends.
    EXPECT_EQ(creator.addNormal(Vec3f(0, 0, 1), true), 0);
    EXPECT_EQ(creator.addNormal(Vec3f(0, -0.0f, 1), true), 0);
    EXPECT_EQ(creator.addNormal(Vec3f(0, 0, 1), false), 1);
    EXPECT_EQ(mesh.myNormals.size(), 2u);
}

TEST(MeshCreator, EdgesStoreSmallerEndFirstAndAreListedByBothEnds)
{
    Mesh mesh;
    MeshCreator creator(&mesh);
    for (int i = 0; i < 8; ++i) creator.addVertex(Vec3f(float(i), 0, 0), true);
    // The smaller end is stored first whichever order the ends are given in.
    const int e = creator.addEdge(7, 3, true);
    EXPECT_EQ(mesh.myEdges[size_t(e)].vertices[0], 3);
    EXPECT_EQ(mesh.myEdges[size_t(e)].vertices[1], 7);
    // Reversed ends weld to the same edge.
    EXPECT_EQ(creator.addEdge(3, 7, true), e);
    EXPECT_EQ(creator.addEdge(3, 7, false), e + 1);
    // After an unwelded duplicate, welding returns the newer edge e + 1.
    EXPECT_EQ(creator.addEdge(7, 3, true), e + 1);
    // Both ends list both edges in ascending order.
    EXPECT_EQ(mesh.myVertices[3].edges, (std::vector<int>{e, e + 1}));
    EXPECT_EQ(mesh.myVertices[7].edges, (std::vector<int>{e, e + 1}));

    const int loop = creator.addEdge(5, 5, true);
    // A self-loop appears once in its vertex's list.
    EXPECT_EQ(mesh.myVertices[5].edges, (std::vector<int>{loop}));

    // Ends that name no vertex are stored but listed nowhere.
    const int dangling = creator.addEdge(NIL, 100, true);
    EXPECT_EQ(mesh.myEdges[size_t(dangling)].vertices[0], NIL);
    EXPECT_EQ(mesh.myEdges[size_t(dangling)].vertices[1], 100);
}

TEST(MeshCreator, TrianglesWeldByEdgesAndNormal)
{
    Mesh mesh;
    MeshCreator creator(&mesh);
    creator.reset(100000, 100000, 100000);
    const int a = creator.addVertex(Vec3f(0, 0, 0), true), b = creator.addVertex(Vec3f(1, 0, 0), true),
              c = creator.addVertex(Vec3f(0, 1, 0), true);
    const int n = creator.addNormal(Vec3f(0, 0, 1), true), m = creator.addNormal(Vec3f(0, 0, -1), true);

    // With a = 0, b = 1, c = 2 the edges are 0 = (a, b), 1 = (b, c) and 2 = (a, c), and the
    // triangle's slots come out as {2, 1, 0}.
    const int t = creator.addTriangle(a, b, c, n, true);
    // Edges in creation order (a, b), (b, c), (a, c), stored descending.
    EXPECT_EQ(mesh.myEdges.size(), 3u);
    EXPECT_EQ(mesh.myEdges[0].vertices[1], b);
    EXPECT_EQ(mesh.myEdges[1].vertices[0], b);
    EXPECT_EQ(mesh.myEdges[2].vertices[1], c);
    EXPECT_EQ(mesh.myTriangles[size_t(t)].edges[0], 2);
    EXPECT_EQ(mesh.myTriangles[size_t(t)].edges[2], 0);

    // A rotated vertex order gives the same edges, and with the same normal it welds.
    EXPECT_EQ(creator.addTriangle(c, a, b, n, true), t);
    // The same edges with another normal make a new triangle, although == ignores the normal.
    const int other = creator.addTriangle(c, a, b, m, true);
    EXPECT_NE(other, t);
    EXPECT_TRUE(mesh.myTriangles[size_t(other)] == mesh.myTriangles[size_t(t)]);
    const int unwelded = creator.addTriangle(a, b, c, n, false);
    EXPECT_EQ(unwelded, other + 1);
    // Welding finds the unwelded triangle, as the latest equal record.
    EXPECT_EQ(creator.addTriangle(b, c, a, n, true), unwelded);
    EXPECT_EQ(mesh.myEdges.size(), 3u);  // edges always welded
    // Every edge lists all three distinct triangles, in ascending order.
    for (const MeshEdge& e : mesh.myEdges) EXPECT_EQ(e.triangles, (std::vector<int>{t, other, unwelded}));
}

TEST(MeshCreator, RepeatedVerticesMakeSelfEdges)
{
    Mesh mesh;
    MeshCreator creator(&mesh);
    const int a = creator.addVertex(Vec3f(0, 0, 0), true), b = creator.addVertex(Vec3f(1, 0, 0), true);
    // The edges are (a, a) = 0, then (a, b) = 1, and (b, a) welds back to 1, so the slots are {1,
    // 1, 0}.
    const int t = creator.addTriangle(a, a, b, 0, true);
    // (a, a), then (a, b) twice.
    EXPECT_EQ(mesh.myEdges.size(), 2u);
    EXPECT_EQ(mesh.myTriangles[size_t(t)].edges[0], 1);
    EXPECT_EQ(mesh.myTriangles[size_t(t)].edges[1], 1);
    EXPECT_EQ(mesh.myTriangles[size_t(t)].edges[2], 0);
    // Edge 1 lists t only once, even though the triangle uses it twice.
    EXPECT_EQ(mesh.myEdges[1].triangles, (std::vector<int>{t}));
    EXPECT_EQ(mesh.myVertices[size_t(a)].edges, (std::vector<int>{0, 1}));
}

TEST(MeshCreator, ResetForgetsEarlierRecords)
{
    Mesh mesh;
    MeshCreator creator(&mesh);
    creator.addVertex(Vec3f(1, 1, 1), true);
    creator.addVertex(Vec3f(2, 2, 2), true);
    // reset empties the mesh, and the next vertex welds to index 0.
    creator.reset(10, 10, 10);
    EXPECT_TRUE(mesh.myVertices.empty());
    // An index into the emptied arrays must never come back.
    EXPECT_EQ(creator.addVertex(Vec3f(2, 2, 2), true), 0);
    EXPECT_EQ(mesh.myVertices.size(), 1u);
}

TEST(MeshCreator, StaysCorrectAcrossTableGrowth)
{
    Mesh mesh;
    MeshCreator creator(&mesh);
    const int n = 5000;  // forces several rehashes of every table
    // The first pass appends every vertex and the second pass welds each one to its own index.
    for (int i = 0; i < n; ++i) ASSERT_EQ(creator.addVertex(Vec3f(float(i), float(i % 7), -float(i)), true), i);
    for (int i = 0; i < n; ++i) ASSERT_EQ(creator.addVertex(Vec3f(float(i), float(i % 7), -float(i)), true), i);
    for (int i = 0; i + 2 < n; ++i) creator.addTriangle(i, i + 1, i + 2, i % 3, true);
    const size_t edges = mesh.myEdges.size(), triangles = mesh.myTriangles.size();
    // Rotated triangles (i+2, i, i+1) weld to triangle i, and no edge or triangle is added.
    for (int i = 0; i + 2 < n; ++i) ASSERT_EQ(creator.addTriangle(i + 2, i, i + 1, i % 3, true), i);
    EXPECT_EQ(mesh.myEdges.size(), edges);
    EXPECT_EQ(mesh.myTriangles.size(), triangles);

    // Indices far beyond the number of distinct keys (unwelded repeats).
    Mesh repeats;
    MeshCreator repeater(&repeats);
    const int many = 70000;
    // 70000 unwelded equal normals get consecutive indices; welding then returns the last one, and
    // the table holds a single entry.
    for (int i = 0; i < many; ++i) ASSERT_EQ(repeater.addNormal(Vec3f(0, 0, 1), false), i);
    EXPECT_EQ(repeater.addNormal(Vec3f(0, 0, 1), true), many - 1);
    EXPECT_EQ(repeater.myNormalMap.size(), 1u);
    for (int i = 0; i < many; ++i) repeater.addNormal(Vec3f(float(i), 1, 1), true);
    // Distinct normals start at index many; every 997th one is checked for welding.
    for (int i = 0; i < many; i += 997) ASSERT_EQ(repeater.addNormal(Vec3f(float(i), 1, 1), true), many + i);
}

TEST(CompactMeshCreator, NormalsAreTruncatedToThousandths)
{
    struct Case { float in; float out; } cases[] = {
        {0.1235f, 0.123f}, {-0.0015f, -0.001f}, {0.0009f, 0.0f}, {-0.0009f, 0.0f}, {1.0f, 1.0f}, {-0.5f, -0.5f},
        {0.999999f, 0.999f},
    };
    for (const Case& c : cases) {
        Vec3f q = CompactMeshCreator::quantizeNormal(Vec3f(c.in, 0, 0));
        EXPECT_EQ(q.x, c.out) << c.in;
        EXPECT_FALSE(std::signbit(q.x) && q.x == 0.0f) << c.in;  // no negative zero stored
    }
    // Values beyond int after scaling and NaN are pinned instead of converted.
    EXPECT_EQ(CompactMeshCreator::quantizeNormal(Vec3f(1e30f, -1e30f, 0)).x, float(2147483647 * 0.001));
    EXPECT_EQ(CompactMeshCreator::quantizeNormal(Vec3f(1e30f, -1e30f, 0)).y, float(-2147483648.0 * 0.001));
    EXPECT_EQ(CompactMeshCreator::quantizeNormal(Vec3f(NAN, 0, 0)).x, 0.0f);

    CompactMesh mesh;
    CompactMeshCreator creator(&mesh);
    const int n = creator.addNormal(Vec3f(0.0004f, -0.0009f, 0.5f), true);
    // 0.0004 and -0.0009 both become 0 without a sign, and 0.5 stays as it is.
    EXPECT_TRUE(mesh.myNormals[size_t(n)] == Vec3f(0, 0, 0.5f));
    // 0.5009 truncates to 0.500 and welds to n.
    EXPECT_EQ(creator.addNormal(Vec3f(0, 0, 0.5009f), true), n);
    EXPECT_EQ(creator.addNormal(Vec3f(0, 0, 0.5009f), false), n + 1);
    // 0.5011 becomes 0.501, a new value.
    EXPECT_EQ(creator.addNormal(Vec3f(0, 0, 0.5011f), true), n + 2);
    EXPECT_EQ(creator.addNormal(Vec3f(0, 0, 0.501f), true), n + 1);  // 500.99998... truncates to 0.500
}

TEST(CompactMeshCreator, VerticesTexCoordsAndTriangles)
{
    CompactMesh mesh;
    CompactMeshCreator creator(&mesh);
    EXPECT_EQ(creator.addVertex(Vec3f(1, 2, 3), true), 0);
    EXPECT_EQ(creator.addVertex(Vec3f(1, 2, 3), true), 0);
    EXPECT_EQ(creator.addVertex(Vec3f(1, 2, 3), false), 1);
    // A -0.0 texture coordinate welds with 0.0 as well.
    EXPECT_EQ(creator.addTexCoord(Vec2f(0.5f, -0.0f), true), 0);
    EXPECT_EQ(creator.addTexCoord(Vec2f(0.5f, 0.0f), true), 0);
    EXPECT_EQ(creator.addTexCoord(Vec2f(0.0f, 0.5f), true), 1);

    const int t = creator.addTriangle(0, 1, 2, Vec3f(0, 0, 1), true);
    // The triangle key is the ordered vertex triple; the normal is left out.
    EXPECT_EQ(creator.addTriangle(0, 1, 2, Vec3f(1, 0, 0), true), t);  // normal not in the key
    EXPECT_EQ(creator.addTriangle(1, 2, 0, Vec3f(0, 0, 1), true), t + 1);  // another order, another key
    // The two distinct normals (0,0,1) and (1,0,0) give two records, because normals are always
    // welded.
    EXPECT_EQ(mesh.myNormals.size(), 2u);  // normal always welded
    EXPECT_EQ(mesh.myTriangles[size_t(t + 1)].normal, mesh.myTriangles[size_t(t)].normal);
    // Texture coordinate slots start as NIL.
    EXPECT_EQ(mesh.myTriangles[size_t(t)].texCoords[1], NIL);

    StdoutCapture capturedStdout;
    const int bad = creator.addTriangle(2, 2, 5, Vec3f(0, 0, 1), false);
    EXPECT_EQ(capturedStdout.take(),
              "WARNING: CompactMeshCreator::addTriangle() : triangle with identical indices added!\n");
    // The warning is printed, but the triangle is still appended.
    EXPECT_EQ(bad, t + 2);
}

TEST(CompactMeshCreator, ConvertSkipsRemovedRecords)
{
    Mesh mesh;
    meshtest::buildOctahedron(mesh);
    // Remove the four lower triangles and the bottom vertex with its edges, as a collapse leaves them.
    const int bottom = 5;
    for (int e : mesh.myVertices[bottom].edges) {
        for (int t : mesh.myEdges[size_t(e)].triangles) mesh.myTriangles[size_t(t)] = MeshTriangle();
        mesh.myEdges[size_t(e)] = MeshEdge();
    }
    mesh.myVertices[bottom] = MeshVertex(kRemovedVertexPosition);

    CompactMesh compact;
    CompactMeshCreator creator(&compact);
    StdoutCapture capturedStdout;
    creator.convertFromMesh(mesh);
    // The first counts are the source's, removed records included; the compact counts are 5
    // vertices and 4 triangles.
    EXPECT_EQ(capturedStdout.take(),
              "CompactMeshCreator::convertFromMesh()...\nnumVertices= 6\nnumEdges = 12\nnumTriangle = 8\n"
              "numCompactVertices= 5\nnumCompactTriangle = 4\n");
    // The removed vertex's position is not copied.
    for (const Vec3f& p : compact.myVertices) EXPECT_FALSE(p == kRemovedVertexPosition);
    for (const CompactTriangle& t : compact.myTriangles) {
        EXPECT_EQ(t.texCoords[0], NIL);
        EXPECT_TRUE(compact.myNormals[size_t(t.normal)].z > 0);  // the kept upper faces
    }
}

TEST(CompactMeshCreator, ConvertOrdersVerticesByEdges)
{
    Mesh mesh;
    MeshCreator creator(&mesh);
    // Vertices at (i, i², 0); vertex 0 is used by no triangle and is not copied.
    for (int i = 0; i < 4; ++i) creator.addVertex(Vec3f(float(i), float(i * i), 0), true);
    creator.addNormal(Vec3f(0.1234f, 0, -1), true);
    // Edges (3,1), (1,2), (2,3): slot 0 is edge 2 = (2, 3), slot 1 is edge 1 = (1, 2).
    creator.addTriangle(3, 1, 2, 0, true);
    // Adds a second copy of the triangle that points to normal 1.
    mesh.myNormals.push_back(Vec3f(0, 1, 0));
    MeshTriangle t = mesh.myTriangles[0];
    t.normal = 1;
    mesh.myTriangles.push_back(t);

    CompactMesh compact;
    CompactMeshCreator converter(&compact);
    StdoutCapture capturedStdout;
    converter.convertFromMesh(mesh);
    capturedStdout.take();
    ASSERT_EQ(compact.myTriangles.size(), 2u);  // weld off: each valid triangle is kept
    ASSERT_EQ(compact.myVertices.size(), 3u);
    // Slot 0's ends come first, (2,4,0) and (3,9,0), then slot 1's new end (1,1,0).
    EXPECT_TRUE(compact.myVertices[0] == Vec3f(2, 4, 0));
    EXPECT_TRUE(compact.myVertices[1] == Vec3f(3, 9, 0));
    EXPECT_TRUE(compact.myVertices[2] == Vec3f(1, 1, 0));
    // The normal 0.1234 is stored truncated to 0.123.
    EXPECT_TRUE(compact.myNormals[0] == Vec3f(0.123f, 0, -1));
    EXPECT_EQ(compact.myTriangles[1].normal, 1);
}

TEST(CompactMeshCreator, ConvertSurvivesBrokenIndices)
{
    Mesh mesh;
    meshtest::buildOctahedron(mesh);
    mesh.myTriangles[0].edges[0] = 500;  // past the edges
    mesh.myTriangles[1].normal = NIL;    // no face normal
    mesh.myEdges[size_t(mesh.myTriangles[2].edges[0])].vertices[1] = 77;  // past the vertices
    CompactMesh compact;
    CompactMeshCreator converter(&compact);
    StdoutCapture capturedStdout;
    converter.convertFromMesh(mesh);
    capturedStdout.take();
    // Only a range is checked, so any count from 5 to 7 passes.
    EXPECT_GE(compact.myTriangles.size(), 5u);
    EXPECT_LE(compact.myTriangles.size(), 7u);
    // The first kept triangle's normal is the zero vector.
    EXPECT_TRUE(compact.myNormals[size_t(compact.myTriangles[0].normal)] == Vec3f(0, 0, 0));
}

}  // namespace
