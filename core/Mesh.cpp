/*
 * Implements the record operations of the mesh types and the simple Mesh queries. Two helpers keep
 * the vertex and edge incidence lists ascending and free of duplicates. sortEdges keeps each
 * triangle's edge slots descending after every change. Mesh adds deep copy, storage release,
 * counts of records that are not removed, and the vertex lookup of a triangle through its edges.
 */
#include "core/Mesh.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "core/TraceStream.h"

namespace {

// Inserts value at its ascending place unless present. The builders always
// append the newest (largest) index, so the end is tried first.
template <class List>
bool insertSorted(List& list, int value)
{
    // Appending when the list is empty or the value exceeds the last entry costs nothing extra.
    // For example, {2, 5} with 7 becomes {2, 5, 7}, while 3 goes through lower_bound and gives {2,
    // 3, 5}.
    if (list.empty() || list.back() < value) {
        list.push_back(value);
        return true;
    }
    auto it = std::lower_bound(list.begin(), list.end(), value);
    // At this point back() >= value, so lower_bound always finds an element and dereferencing it
    // is valid.
    if (*it == value) return false;
    list.insert(it, value);
    return true;
}

template <class List>
bool eraseSorted(List& list, int value)
{
    auto it = std::lower_bound(list.begin(), list.end(), value);
    // Unlike insertion, the value may exceed every entry here, so the end has to be checked.
    if (it == list.end() || *it != value) return false;
    list.erase(it);
    return true;
}

}  // namespace

void MeshVertex::addEdge(int edge) { insertSorted(edges, edge); }

bool MeshVertex::removeEdge(int edge) { return eraseSorted(edges, edge); }

void MeshEdge::replaceVertex(int oldVertex, int newVertex)
{
    // Both ends are tested, so an edge whose two ends are both oldVertex has both replaced.
    if (vertices[0] == oldVertex) vertices[0] = newVertex;
    if (vertices[1] == oldVertex) vertices[1] = newVertex;
}

bool MeshEdge::replaceTriangle(int oldTriangle, int newTriangle)
{
    // The result reports only the erase. When newTriangle equals oldTriangle, the entry is removed
    // and put back.
    bool erased = eraseSorted(triangles, oldTriangle);
    if (newTriangle != NIL) insertSorted(triangles, newTriangle);
    return erased;
}

bool MeshEdge::addTriangle(int triangle)
{
    if (triangle < 0) return false;
    insertSorted(triangles, triangle);
    return true;
}

MeshTriangle::MeshTriangle(int a, int b, int c, int normalIndex) : edges{a, b, c}, normal(normalIndex)
{
    sortEdges();
}

void MeshTriangle::sortEdges()
{
    // Three compare-exchanges sort any three values. For example (1, 3, 2) becomes (2, 3, 1) after
    // the 0/2 step, then (3, 2, 1) after the 0/1 step, and the 1/2 step leaves it unchanged.
    if (edges[0] < edges[2]) std::swap(edges[0], edges[2]);
    if (edges[0] < edges[1]) std::swap(edges[0], edges[1]);
    if (edges[1] < edges[2]) std::swap(edges[1], edges[2]);
}

bool MeshTriangle::removeEdge(int edge)
{
    for (int slot = 0; slot < 3; ++slot) {
        if (edges[slot] != edge) continue;
        // Shifting later slots down keeps the order descending and moves the new NIL to the end.
        for (int later = slot; later < 2; ++later) edges[later] = edges[later + 1];
        edges[2] = NIL;
        return true;
    }
    return false;
}

void MeshTriangle::replaceEdge(int oldEdge, int newEdge)
{
    if (newEdge < 0) {
        removeEdge(oldEdge);
        return;
    }
    for (int& slot : edges)
        if (slot == oldEdge) slot = newEdge;
    // The new edge may break the order, so the slots are sorted again. For example (9, 5, 2) with
    // 5 replaced by 12 becomes (12, 9, 2).
    sortEdges();
}

Mesh::Mesh() { trace("Exporter::Mesh()"); }

Mesh::Mesh(const Mesh& other)
    : myRefCount(0),
      myVertices(other.myVertices),
      myNormals(other.myNormals),
      myEdges(other.myEdges),
      myTriangles(other.myTriangles)
{
    trace("Exporter::Mesh()");
}

Mesh::~Mesh() { trace("Exporter::~Mesh()"); }

void Mesh::clear()
{
    // Swapping with empty vectors releases their capacity, which clear() on a vector would keep.
    std::vector<MeshVertex>().swap(myVertices);
    std::vector<Vec3f>().swap(myNormals);
    std::vector<MeshEdge>().swap(myEdges);
    std::vector<MeshTriangle>().swap(myTriangles);
}

int Mesh::numValidEdges() const
{
    int count = 0;
    for (const MeshEdge& edge : myEdges)
        if (edge.vertices[0] != NIL && edge.vertices[1] != NIL) ++count;
    return count;
}

int Mesh::numValidTriangles() const
{
    int count = 0;
    for (const MeshTriangle& triangle : myTriangles)
        if (triangle.edges[0] != NIL && triangle.edges[1] != NIL && triangle.edges[2] != NIL) ++count;
    return count;
}

void Mesh::getTriangleVertices(int triangle, int out[3]) const
{
    // The NIL starting values let the distinctness test also reject NIL vertex ends, because a NIL
    // end equals an unfilled slot.
    out[0] = out[1] = out[2] = NIL;
    if (triangle < 0) return;
    int found = 0;
    // An index past the arrays finds nothing rather than reading beyond them.
    if (size_t(triangle) < myTriangles.size()) {
        for (int edge : myTriangles[size_t(triangle)].edges) {
            // NIL or out-of-range edges are skipped. In a proper triangle each vertex is reached
            // twice through its three edges, and the distinctness test drops the repeat.
            if (edge == NIL || edge < 0 || size_t(edge) >= myEdges.size()) continue;
            for (int vertex : myEdges[size_t(edge)].vertices) {
                if (found == 3) break;
                if (vertex != out[0] && vertex != out[1] && vertex != out[2]) out[found++] = vertex;
            }
        }
    }
    // A removed triangle, whose edges are all NIL, also prints this message, with 0 vertices.
    if (found < 3) {
        std::printf("Mesh::getTriangleVertices(): triangle with only %d vertices! triangle= %d\n", found, triangle);
        std::fflush(stdout);
    }
}
