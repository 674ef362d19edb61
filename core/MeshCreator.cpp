/*
 * Builds a Mesh record by record, using one IndexHashTable per kind of record. Each add call takes
 * the array's current size as the index a new record would get. It passes that index, the key hash
 * and two callbacks to enter, and appends only when enter returns that same index, so table
 * indices and array positions stay in step. Edges register with their end vertices, and triangles
 * with their three edges, so an edge added before its vertices exist is not listed by them.
 */
#include "core/MeshCreator.h"

#include <algorithm>

namespace {

uint64_t hashPosition(const Vec3f& p) { return meshhash::ofFloats(p.x, p.y, p.z); }

uint64_t hashEdge(int low, int high) { return meshhash::ofInts(uint32_t(low), uint32_t(high)); }

// Hashes the first two edge indices, then mixes in one word that holds the third edge in its high
// 32 bits and the normal index in its low 32 bits, so the normal takes part in the key.
uint64_t hashTriangle(const int edges[3], int normal)
{
    return meshhash::combine(meshhash::ofInts(uint32_t(edges[0]), uint32_t(edges[1])),
                             (uint64_t(uint32_t(edges[2])) << 32) | uint32_t(normal));
}

}  // namespace

void MeshCreator::reset(int nVertices, int nEdges, int nTriangles)
{
    myMesh->clear();
    // A weld must never answer with an index of the records just cleared.
    myVertexMap.clear();
    myNormalMap.clear();
    myEdgeMap.clear();
    myTriangleMap.clear();
    // The tables are sized for the counts too; face normals of a smooth
    // surface repeat, so their table starts at half the triangle count.
    myVertexMap.reserve(size_t(std::max(nVertices, 0)));
    myNormalMap.reserve(size_t(std::max(nTriangles, 0)) / 2);
    myEdgeMap.reserve(size_t(std::max(nEdges, 0)));
    myTriangleMap.reserve(size_t(std::max(nTriangles, 0)));
    // The mesh arrays get the full counts; the normal array is reserved at the full triangle
    // count, twice the room given to its table.
    myMesh->myVertices.reserve(size_t(std::max(nVertices, 0)));
    myMesh->myNormals.reserve(size_t(std::max(nTriangles, 0)));
    myMesh->myEdges.reserve(size_t(std::max(nEdges, 0)));
    myMesh->myTriangles.reserve(size_t(std::max(nTriangles, 0)));
}

int MeshCreator::addVertex(const Vec3f& position, bool weld)
{
    std::vector<MeshVertex>& vertices = myMesh->myVertices;
    // Example: with 5 vertices and weld on, an unseen position gets 5 back and is appended, while
    // a repeated position gets its old index back and nothing is appended.
    int newIndex = int(vertices.size());
    int index = myVertexMap.enter(
        hashPosition(position), newIndex, weld,
        [&](int i) { return size_t(i) < vertices.size() && vertices[size_t(i)].position == position; },
        [&](int i, uint64_t& h) {
            if (size_t(i) >= vertices.size()) return false;
            h = hashPosition(vertices[size_t(i)].position);
            return true;
        });
    // The edge list starts in the record, which has room for the usual count.
    if (index == newIndex) vertices.emplace_back(position);
    return index;
}

int MeshCreator::addNormal(const Vec3f& normal, bool weld)
{
    std::vector<Vec3f>& normals = myMesh->myNormals;
    int newIndex = int(normals.size());
    int index = myNormalMap.enter(
        hashPosition(normal), newIndex, weld,
        [&](int i) { return size_t(i) < normals.size() && normals[size_t(i)] == normal; },
        [&](int i, uint64_t& h) {
            if (size_t(i) >= normals.size()) return false;
            h = hashPosition(normals[size_t(i)]);
            return true;
        });
    if (index == newIndex) normals.push_back(normal);
    return index;
}

int MeshCreator::addEdge(int a, int b, bool weld)
{
    std::vector<MeshEdge>& edges = myMesh->myEdges;
    // Ordering the ends makes (7, 3) and (3, 7) one key, and the record stores (3, 7).
    const int low = std::min(a, b), high = std::max(a, b);
    int newIndex = int(edges.size());
    int index = myEdgeMap.enter(
        hashEdge(low, high), newIndex, weld,
        [&](int i) {
            if (size_t(i) >= edges.size()) return false;
            const MeshEdge& edge = edges[size_t(i)];
            return edge.vertices[0] == low && edge.vertices[1] == high;
        },
        [&](int i, uint64_t& h) {
            if (size_t(i) >= edges.size()) return false;
            h = hashEdge(edges[size_t(i)].vertices[0], edges[size_t(i)].vertices[1]);
            return true;
        });
    // A welded match was already listed by its vertices when it was made, so it returns before the
    // listing below.
    if (index != newIndex) return index;

    edges.emplace_back(low, high);
    // An end that names no vertex (NIL or past the array) cannot list the edge.
    std::vector<MeshVertex>& vertices = myMesh->myVertices;
    if (low >= 0 && size_t(low) < vertices.size()) vertices[size_t(low)].addEdge(newIndex);
    // When both ends are equal, this check keeps the one vertex from listing the edge twice;
    // negative ends are skipped by the range checks.
    if (high != low && high >= 0 && size_t(high) < vertices.size()) vertices[size_t(high)].addEdge(newIndex);
    return newIndex;
}

int MeshCreator::addTriangle(int a, int b, int c, int normal, bool weld)
{
    // Sides are always welded, so neighbouring triangles share one edge record and each edge lists
    // every triangle on it.
    const int ab = addEdge(a, b, true);
    const int bc = addEdge(b, c, true);
    const int ac = addEdge(a, c, true);
    return addTriangleOfEdges(ab, bc, ac, normal, weld);
}

int MeshCreator::addTriangleOfEdges(int ab, int bc, int ac, int normal, bool weld)
{
    // The record is built first and hashed from its stored edges, exactly as prefetchTriangle
    // does, so both reach the same table slots.
    const MeshTriangle record(ab, bc, ac, normal);

    std::vector<MeshTriangle>& triangles = myMesh->myTriangles;
    int newIndex = int(triangles.size());
    int index = myTriangleMap.enter(
        hashTriangle(record.edges, normal), newIndex, weld,
        [&](int i) {
            if (size_t(i) >= triangles.size()) return false;
            const MeshTriangle& t = triangles[size_t(i)];
            return t == record && t.normal == record.normal;
        },
        [&](int i, uint64_t& h) {
            if (size_t(i) >= triangles.size()) return false;
            h = hashTriangle(triangles[size_t(i)].edges, triangles[size_t(i)].normal);
            return true;
        });
    if (index != newIndex) return index;

    triangles.push_back(record);
    std::vector<MeshEdge>& edges = myMesh->myEdges;
    // The three edge indices are used here without a range check, so each must name an existing
    // edge; each of those edges then lists the new triangle.
    for (int slot = 2; slot >= 0; --slot) edges[size_t(record.edges[slot])].addTriangle(newIndex);
    return newIndex;
}

// Each prefetch hashes its key the way the matching add call does, so the slots it fetches are the
// ones enter reads.
void MeshCreator::prefetchVertex(const Vec3f& position) const { myVertexMap.prefetch(hashPosition(position)); }

void MeshCreator::prefetchNormal(const Vec3f& normal) const { myNormalMap.prefetch(hashPosition(normal)); }

void MeshCreator::prefetchEdge(int a, int b) const
{
    myEdgeMap.prefetch(hashEdge(std::min(a, b), std::max(a, b)));
}

void MeshCreator::prefetchTriangle(int ab, int bc, int ac, int normal) const
{
    const MeshTriangle record(ab, bc, ac, normal);
    myTriangleMap.prefetch(hashTriangle(record.edges, normal));
}

size_t MeshCreator::tableMemoryBytes() const
{
    return myVertexMap.memoryBytes() + myNormalMap.memoryBytes() + myEdgeMap.memoryBytes() +
           myTriangleMap.memoryBytes();
}
