/*
 * Tests the mesh record types and the two mesh containers. A MeshTriangle keeps three edge indices
 * in descending order with NIL at the end, a MeshEdge keeps an ascending list of triangles without
 * duplicates, and a MeshVertex keeps an ascending list of edges without duplicates. Records are
 * removed by writing NIL into them rather than erasing them, so the valid counts and
 * getTriangleVertices must skip half-removed entries. Further tests cover Mesh copying and
 * reference counts, constructor and destructor trace lines, clearing, and CompactMesh texture
 * coordinates.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/CompactMesh.h"
#include "core/Mesh.h"
#include "core/RefPointer.h"
#include "tests/TestOutputCapture.h"
#include "tests/core/MeshTestSupport.h"

namespace {

using Slots = std::vector<int>;

// Copies the three edge slots into a vector so they can be compared as a whole.
Slots slotsOf(const MeshTriangle& t) { return {t.edges[0], t.edges[1], t.edges[2]}; }

TEST(MeshTriangle, EdgesStayDescending)
{
    struct Case {
        Slots start;
        int oldEdge, newEdge;  // replaceEdge; oldEdge == -2 means construction only
        Slots expected;
    } cases[] = {
        {{5, 9, NIL}, -2, 0, {9, 5, NIL}},
        {{1, 2, 3}, -2, 0, {3, 2, 1}},
        {{3, 1, 2}, -2, 0, {3, 2, 1}},
        {{9, 5, 3}, 5, NIL, {9, 3, NIL}},
        {{9, 5, 3}, 3, 12, {12, 9, 5}},
        {{9, 5, 3}, 9, 0, {5, 3, 0}},
        {{9, 5, 3}, 7, 12, {9, 5, 3}},  // absent: unchanged
        {{9, 9, 3}, 9, 4, {4, 4, 3}},   // every slot holding old
        {{9, 9, 3}, 9, NIL, {9, 3, NIL}},  // only the first slot removed
    };
    for (const Case& c : cases) {
        // Construction alone sorts the slots: {3, 1, 2} becomes {3, 2, 1}, and NIL moves to the
        // end.
        MeshTriangle t(c.start[0], c.start[1], c.start[2], 7);
        if (c.oldEdge != -2) t.replaceEdge(c.oldEdge, c.newEdge);
        EXPECT_EQ(slotsOf(t), c.expected) << c.start[0] << "," << c.start[1] << "," << c.start[2];
        // The normal passes through construction and replaceEdge unchanged.
        EXPECT_EQ(t.normal, 7);
    }
}

TEST(MeshTriangle, RemoveEdgeAndEquality)
{
    MeshTriangle t(9, 5, 3, 1);
    // An absent edge returns false and leaves the slots alone; a removed slot leaves a NIL at the
    // end.
    EXPECT_FALSE(t.removeEdge(4));
    EXPECT_EQ(slotsOf(t), (Slots{9, 5, 3}));
    EXPECT_TRUE(t.removeEdge(9));
    EXPECT_EQ(slotsOf(t), (Slots{5, 3, NIL}));
    EXPECT_TRUE(MeshTriangle(1, 2, 3, 0) == MeshTriangle(3, 1, 2, 8));  // normal not compared
    EXPECT_FALSE(MeshTriangle(1, 2, 3, 0) == MeshTriangle(1, 2, 4, 0));
}

TEST(MeshEdge, TriangleListStaysAscendingAndUnique)
{
    MeshEdge e(1, 2);
    // NIL is refused, while adding an index that is already present still returns true.
    EXPECT_FALSE(e.addTriangle(NIL));
    EXPECT_TRUE(e.triangles.empty());
    EXPECT_TRUE(e.addTriangle(5));
    EXPECT_TRUE(e.addTriangle(2));
    EXPECT_TRUE(e.addTriangle(5));  // present: listed once
    EXPECT_TRUE(e.addTriangle(9));
    EXPECT_EQ(e.triangles, (Slots{2, 5, 9}));
    EXPECT_EQ(e.numTriangles(), 3);

    EXPECT_TRUE(e.replaceTriangle(5, NIL));  // only removes
    EXPECT_EQ(e.triangles, (Slots{2, 9}));
    EXPECT_FALSE(e.replaceTriangle(4, 3));  // absent old, new still inserted
    EXPECT_EQ(e.triangles, (Slots{2, 3, 9}));
    EXPECT_TRUE(e.replaceTriangle(9, 2));  // new already present
    EXPECT_EQ(e.triangles, (Slots{2, 3}));
    EXPECT_TRUE(e.replaceTriangle(2, 0));
    EXPECT_EQ(e.triangles, (Slots{0, 3}));
}

TEST(MeshEdge, ReplaceVertexChangesEveryMatchingEnd)
{
    // On a self-loop, replaceVertex changes both ends.
    MeshEdge e(4, 4);
    e.replaceVertex(4, 6);
    EXPECT_EQ(e.vertices[0], 6);
    EXPECT_EQ(e.vertices[1], 6);
    MeshEdge f(1, 2);
    f.replaceVertex(2, NIL);
    EXPECT_EQ(f.vertices[0], 1);
    EXPECT_EQ(f.vertices[1], NIL);
}

TEST(MeshVertex, EdgeListStaysAscendingAndUnique)
{
    MeshVertex v(Vec3f(1, 2, 3));
    // Input 4, 1, 7, 4, 0 ends up as {0, 1, 4, 7}, with the repeated 4 stored once.
    for (int e : {4, 1, 7, 4, 0}) v.addEdge(e);
    EXPECT_EQ(v.edges, (Slots{0, 1, 4, 7}));
    // removeEdge returns whether the edge was there, so a second removal is false.
    EXPECT_TRUE(v.removeEdge(4));
    EXPECT_FALSE(v.removeEdge(4));
    EXPECT_FALSE(v.removeEdge(3));
    EXPECT_EQ(v.edges, (Slots{0, 1, 7}));
}

TEST(Mesh, CopyIsDeepAndStartsUncounted)
{
    RefPointer<Mesh> source = new Mesh;
    RefPointer<Mesh> otherHolder = source;
    meshtest::buildOctahedron(*source);
    // Two holders give the source a count of 2 before it is copied.
    ASSERT_EQ(source->myRefCount, 2);

    // The copy constructor does not take over the source's count.
    RefPointer<Mesh> copy = new Mesh(*source);
    EXPECT_EQ(copy->myRefCount, 1);  // only the new holder
    meshtest::expectSameMesh(*copy, *source);

    // Changing each of the four arrays in the copy must leave the source untouched.
    copy->myVertices[0].edges.push_back(99);
    copy->myEdges[0].triangles.clear();
    copy->myTriangles[0].edges[0] = NIL;
    copy->myNormals[0] = Vec3f(7, 7, 7);
    EXPECT_NE(source->myVertices[0].edges.back(), 99);
    EXPECT_FALSE(source->myEdges[0].triangles.empty());
    EXPECT_NE(source->myTriangles[0].edges[0], NIL);
    EXPECT_FALSE(source->myNormals[0] == Vec3f(7, 7, 7));
}

TEST(Mesh, TraceLines)
{
    meshtest::TraceCapture capture;
    {
        Mesh a;
        Mesh b(a);
        CompactMesh c;
    }
    // Both the default and the copy constructor print the same line, and destruction runs in
    // reverse: c, b, a.
    EXPECT_EQ(capture.text(),
              "Exporter::Mesh()\nExporter::Mesh()\nCompactMesh::CompactMesh()\n"
              "CompactMesh::~CompactMesh()\nExporter::~Mesh()\nExporter::~Mesh()\n");
}

TEST(Mesh, ValidCountsSkipRemovedRecords)
{
    Mesh mesh;
    meshtest::buildOctahedron(mesh);
    // An octahedron has 12 edges and 8 triangles.
    EXPECT_EQ(mesh.numValidEdges(), 12);
    EXPECT_EQ(mesh.numValidTriangles(), 8);
    // One NIL end is enough to make an edge invalid.
    mesh.myEdges[3].vertices[0] = NIL;  // half-removed still does not count
    mesh.myTriangles[2].edges[2] = NIL;
    mesh.myTriangles[5].edges[0] = mesh.myTriangles[5].edges[1] = mesh.myTriangles[5].edges[2] = NIL;
    EXPECT_EQ(mesh.numValidEdges(), 11);
    // 8 minus the two touched triangles gives 6, while storage still holds all 8.
    EXPECT_EQ(mesh.numValidTriangles(), 6);
    EXPECT_EQ(mesh.myTriangles.size(), 8u);

    mesh.clear();
    EXPECT_TRUE(mesh.myVertices.empty() && mesh.myNormals.empty() && mesh.myEdges.empty() && mesh.myTriangles.empty());
    // clear also frees the capacity.
    EXPECT_EQ(mesh.myVertices.capacity(), 0u);
    EXPECT_EQ(mesh.myTriangles.capacity(), 0u);
}

TEST(Mesh, TriangleVertices)
{
    Mesh mesh;
    meshtest::buildOctahedron(mesh);
    const int removed = 3;
    mesh.myTriangles[removed] = MeshTriangle(NIL, NIL, NIL, 0);
    mesh.myTriangles[4].edges[2] = NIL;  // two edges still reach all three vertices

    struct Case { int triangle; const char* message; } cases[] = {
        {0, ""},
        {4, ""},
        {removed, "Mesh::getTriangleVertices(): triangle with only 0 vertices! triangle= 3\n"},
        {NIL, ""},
        {-5, ""},
        {1000, "Mesh::getTriangleVertices(): triangle with only 0 vertices! triangle= 1000\n"},
    };
    for (const Case& c : cases) {
        int out[3] = {42, 42, 42};
        StdoutCapture capturedStdout;
        mesh.getTriangleVertices(c.triangle, out);
        EXPECT_EQ(capturedStdout.take(), c.message) << c.triangle;
        // Outputs are checked only when a message is expected or the index is negative; then all
        // three must be NIL.
        if (*c.message || c.triangle < 0) {
            EXPECT_EQ(out[0], NIL);
            EXPECT_EQ(out[1], NIL);
            EXPECT_EQ(out[2], NIL);
        }
    }

    // Order: slot 0's ends, then the new end of slot 1.
    const MeshTriangle& t = mesh.myTriangles[0];
    const MeshEdge& e0 = mesh.myEdges[size_t(t.edges[0])];
    const MeshEdge& e1 = mesh.myEdges[size_t(t.edges[1])];
    // The third vertex is the end of slot 1 that is not shared with slot 0.
    int third = (e1.vertices[0] == e0.vertices[0] || e1.vertices[0] == e0.vertices[1]) ? e1.vertices[1] : e1.vertices[0];
    int out[3];
    mesh.getTriangleVertices(0, out);
    EXPECT_EQ(out[0], e0.vertices[0]);
    EXPECT_EQ(out[1], e0.vertices[1]);
    EXPECT_EQ(out[2], third);

    // A triangle whose only valid edge gives two vertices.
    mesh.myTriangles[6].edges[1] = mesh.myTriangles[6].edges[2] = NIL;
    StdoutCapture capturedStdout;
    mesh.getTriangleVertices(6, out);
    EXPECT_EQ(capturedStdout.take(),
              "Mesh::getTriangleVertices(): triangle with only 2 vertices! triangle= 6\n");
    // With one valid edge only two vertices are found, so the third output stays NIL.
    EXPECT_EQ(out[2], NIL);
}

TEST(CompactMesh, ClearTexCoordsAndValidCount)
{
    CompactMesh empty;
    empty.myTexCoords.assign(5, Vec2f(1, 1));
    // clearTexCoords empties the array and frees its capacity.
    empty.clearTexCoords();
    EXPECT_TRUE(empty.myTexCoords.empty());
    EXPECT_EQ(empty.myTexCoords.capacity(), 0u);

    CompactMesh mesh;
    mesh.myTexCoords.assign(3, Vec2f(0.5f, 0.5f));
    CompactTriangle t(0, 1, 2, 0);
    EXPECT_EQ(t.texCoords[0], NIL);
    t.texCoords[0] = 0; t.texCoords[1] = 1; t.texCoords[2] = 2;
    mesh.myTriangles = {t, t, CompactTriangle(0, NIL, 2, 0)};
    // A NIL vertex makes the third triangle invalid.
    EXPECT_EQ(mesh.numValidTriangles(), 2);
    mesh.clearTexCoords();
    EXPECT_EQ(mesh.myTexCoords.capacity(), 0u);
    // Clearing also resets every triangle's texture coordinate indices to NIL but keeps its vertex
    // indices.
    for (const CompactTriangle& c : mesh.myTriangles)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(c.texCoords[k], NIL);
    EXPECT_EQ(mesh.myTriangles[0].vertices[2], 2);
}

}  // namespace
