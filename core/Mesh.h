#pragma once
// The editable, fully connected triangle mesh: vertices know their edges,
// edges know their end vertices and triangles, triangles know their three
// edges. Records are never erased, so every index stays valid for the life
// of the mesh; removal is recorded in place:
//   - a removed vertex sits at (FLT_MAX, FLT_MAX, FLT_MAX) with no edges,
//   - a removed edge has both vertices NIL and no triangles,
//   - a removed triangle has all three edges NIL.
// Callers reach the four arrays directly; the record operations keep the
// incidence lists ascending and free of duplicates.

#include <cfloat>
#include <cstdint>
#include <vector>

#include "core/SmallIntList.h"
#include "core/Vec.h"

// "None" in every index field of both mesh types.
inline constexpr int NIL = -1;

// The position of a removed vertex.
inline constexpr Vec3f kRemovedVertexPosition(FLT_MAX, FLT_MAX, FLT_MAX);

// The incidence lists keep their usual lengths inside the record: a vertex
// of a closed surface has six edges on average (seven keeps the records at
// 48 bytes), a manifold edge two triangles. Longer lists take a heap block.
using MeshVertexEdgeList = SmallIntList<7>;
using MeshEdgeTriangleList = SmallIntList<2>;

struct MeshVertex {
    Vec3f position;
    MeshVertexEdgeList edges;  // ascending, no duplicates

    MeshVertex() = default;
    explicit MeshVertex(const Vec3f& p) : position(p) {}

    // Inserts at its ascending place unless already present.
    void addEdge(int edge);
    // Erases the edge if present; true when erased.
    bool removeEdge(int edge);
};

struct MeshEdge {
    int vertices[2] = {NIL, NIL};  // the builder stores the smaller end first
    MeshEdgeTriangleList triangles;  // ascending, no duplicates

    MeshEdge() = default;
    MeshEdge(int a, int b) : vertices{a, b} {}

    // Each end equal to oldVertex becomes newVertex (which may be NIL).
    void replaceVertex(int oldVertex, int newVertex);
    int numTriangles() const { return int(triangles.size()); }
    // Erases oldTriangle if present (the result tells whether it was); then
    // inserts newTriangle at its ascending place unless it is NIL or present.
    bool replaceTriangle(int oldTriangle, int newTriangle);
    // A negative index changes nothing and gives false; otherwise inserts at
    // its ascending place unless present, and gives true.
    bool addTriangle(int triangle);
};

struct MeshTriangle {
    int edges[3] = {NIL, NIL, NIL};  // always descending, so NIL entries gather at the end
    int normal = NIL;                // index into Mesh::myNormals

    MeshTriangle() = default;  // a removed triangle
    MeshTriangle(int a, int b, int c, int normalIndex);

    // Same three edges slot by slot; the normal is not compared.
    bool operator==(const MeshTriangle& other) const
    {
        return edges[0] == other.edges[0] && edges[1] == other.edges[1] && edges[2] == other.edges[2];
    }
    // Removes the first slot holding edge: later slots move down, the last
    // becomes NIL. False when the edge is absent.
    bool removeEdge(int edge);
    // newEdge negative: removeEdge(oldEdge). Otherwise every slot holding
    // oldEdge gets newEdge and the slots are ordered descending again.
    void replaceEdge(int oldEdge, int newEdge);
    // Orders the three slots descending (exchange steps 0/2, 0/1, 1/2).
    void sortEdges();
};

class Mesh {
public:
    Mesh();
    // Deep copy of all four arrays; the copy is a new object with count 0.
    Mesh(const Mesh& other);
    Mesh& operator=(const Mesh&) = delete;
    virtual ~Mesh();

    // Empties all four arrays and releases their storage.
    void clear();

    // Edges whose two vertex indices are both not NIL.
    int numValidEdges() const;
    // Triangles whose three edge indices are all not NIL.
    int numValidTriangles() const;

    // The up to three distinct vertices reached through the triangle's edges
    // (in stored edge order); entries not found stay NIL. Fewer than three
    // found writes a message to standard output; a negative index returns
    // three NIL entries silently.
    void getTriangleVertices(int triangle, int out[3]) const;

    // Consistency checks: each reports every breach it finds on standard
    // output and returns true when it found nothing that fails it.
    bool checkMeshByVertices() const;
    bool checkMeshByEdges() const;
    bool checkMeshByTriangles() const;

    int32_t myRefCount = 0;
    std::vector<MeshVertex> myVertices;
    std::vector<Vec3f> myNormals;  // face normals
    std::vector<MeshEdge> myEdges;
    std::vector<MeshTriangle> myTriangles;
};
