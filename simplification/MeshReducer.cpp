#include "simplification/MeshReducer.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/TraceStream.h"

MeshReducer::MeshReducer(Mesh* mesh) : myMesh(mesh)
{
    trace("MeshReducer::MeshReducer()");
}

MeshReducer::~MeshReducer()
{
    trace("MeshReducer::~MeshReducer()");
}

bool MeshReducer::isValidTriangle(int triangle) const
{
    const MeshTriangle& record = myMesh->myTriangles[triangle];
    return record.edges[0] != NIL && record.edges[1] != NIL && record.edges[2] != NIL;
}

void MeshReducer::setListener(EdgeCollapseListener* listener)
{
    myListener = listener;
}

bool MeshReducer::collapseEdge(int edge, int end)
{
    MeshEdge& collapsed = myMesh->myEdges[edge];
    const int removed = collapsed.vertices[end & 1];
    const int kept = collapsed.vertices[(end & 1) ^ 1];
    // The selector proposes only valid edges; anything else is left alone
    // rather than corrupting the kept vertex.
    if (removed == NIL || kept == NIL || removed == kept) return true;

    // Every pass takes the triangle at the front; each pass removes it from
    // the edge's list, and the list may shrink further on the way, so the
    // walk always starts over at the front.
    while (!myMesh->myEdges[edge].triangles.empty()) {
        const int triangle = myMesh->myEdges[edge].triangles.front();
        collapseTriangle(triangle, edge, removed);
        // Guarantees progress even for a triangle that does not list the edge.
        myMesh->myEdges[edge].replaceTriangle(triangle, NIL);
    }

    myMesh->myVertices[removed].removeEdge(edge);
    myMesh->myVertices[kept].removeEdge(edge);
    MeshEdge& gone = myMesh->myEdges[edge];
    gone.vertices[0] = NIL;
    gone.vertices[1] = NIL;
    gone.triangles.clear();

    moveVertexEdges(removed, kept);
    mergeDuplicateEdges(kept);
    myMesh->myVertices[removed].position = kRemovedVertexPosition;
    return true;
}

// One triangle on the collapsed edge: its side through the removed vertex
// vanishes and hands its other triangles to the side through the kept vertex.
void MeshReducer::collapseTriangle(int triangle, int edge, int removedVertex)
{
    if (myListener) myListener->triangleRemoved(triangle);

    int others[2] = {NIL, NIL};
    int count = 0;
    for (int slot : myMesh->myTriangles[triangle].edges)
        if (slot != edge && count < 2) others[count++] = slot;
    const int a = others[0];
    const int b = others[1];
    const bool aTouchesRemoved = a == NIL || myMesh->myEdges[a].vertices[0] == removedVertex ||
                                 myMesh->myEdges[a].vertices[1] == removedVertex;
    const int removedEdge = aTouchesRemoved ? a : b;
    const int keptEdge = aTouchesRemoved ? b : a;

    if (removedEdge == keptEdge) {
        std::printf("kept edge  =  %d\n", keptEdge);
        std::printf("removed edge=  %d\n", removedEdge);
        std::printf("myTriangleToDeleteIndex=  %d\n", triangle);
        std::printf("ERROR kept edge =  removed edge\n");
        // Already reported removed; left in place it would point at edges
        // that the collapse empties.
        deleteTriangle(triangle);
        return;
    }
    if (removedEdge == NIL || keptEdge == NIL) {
        // A triangle with fewer than three distinct edges: nothing to hand over.
        deleteTriangle(triangle);
        return;
    }

    if (myListener) {
        myListener->edgeRemoved(removedEdge);
        myListener->edgeChanged(keptEdge);
    }

    MeshEdgeTriangleList& moving = myMesh->myEdges[removedEdge].triangles;
    bool moved = false;
    while (!moving.empty()) {
        const int neighbour = moving.back();
        moving.pop_back();
        if (neighbour == triangle) continue;
        MeshTriangle& record = myMesh->myTriangles[neighbour];
        const bool folds = record.edges[0] == keptEdge || record.edges[1] == keptEdge || record.edges[2] == keptEdge;
        if (folds) {
            std::printf("F:    triangle %d replace edge #%d with edge # %d  NOW DEGENRATE\n", neighbour, removedEdge,
                        keptEdge);
            if (myListener) myListener->triangleRemoved(neighbour);
            record.replaceEdge(removedEdge, keptEdge);
            myMesh->myEdges[keptEdge].addTriangle(neighbour);
            deleteTriangle(neighbour);
        } else {
            if (myListener) myListener->triangleChanged(neighbour);
            record.replaceEdge(removedEdge, keptEdge);
            myMesh->myEdges[keptEdge].addTriangle(neighbour);
            moved = true;
        }
    }

    if (isValidTriangle(triangle)) ++myRemovedValidTriangles;
    MeshTriangle& record = myMesh->myTriangles[triangle];
    for (int& slot : record.edges) {
        if (slot != NIL) myMesh->myEdges[slot].replaceTriangle(triangle, NIL);
        slot = NIL;
    }

    MeshEdge& vanished = myMesh->myEdges[removedEdge];
    for (int& end : vanished.vertices) {
        if (end == NIL) continue;
        myMesh->myVertices[end].removeEdge(removedEdge);
        end = NIL;
    }

    // A triangle handed over may now have the very edges of one already on
    // the kept edge: two triangles on the same three vertices (the two faces
    // of a tetrahedron that remain after one of its edges collapses, or two
    // overlapping sheets). No edge doubles there, so the merge would never
    // look at them.
    if (moved) deleteIdenticalTriangles(keptEdge);
}

void MeshReducer::moveTriangles(int from, int to)
{
    for (int triangle : myMesh->myEdges[from].triangles) {
        myMesh->myTriangles[triangle].replaceEdge(from, to);
        myMesh->myEdges[to].addTriangle(triangle);
    }
}

void MeshReducer::notifyTrianglesChanged(int edge)
{
    if (!myListener) return;
    for (int triangle : myMesh->myEdges[edge].triangles) myListener->triangleChanged(triangle);
}

void MeshReducer::deleteEdge(int edge)
{
    if (myListener) myListener->edgeRemoved(edge);
    notifyTrianglesChanged(edge);

    MeshEdge& record = myMesh->myEdges[edge];
    for (int& end : record.vertices) {
        if (end == NIL) continue;
        myMesh->myVertices[end].removeEdge(edge);
        end = NIL;
    }
    while (!myMesh->myEdges[edge].triangles.empty()) {
        const int triangle = myMesh->myEdges[edge].triangles.back();
        myMesh->myEdges[edge].triangles.pop_back();
        if (isValidTriangle(triangle)) ++myRemovedValidTriangles;
        myMesh->myTriangles[triangle].removeEdge(edge);
        deleteTriangle(triangle);
    }
}

void MeshReducer::deleteTriangle(int triangle)
{
    if (myListener) myListener->triangleRemoved(triangle);
    if (isValidTriangle(triangle)) ++myRemovedValidTriangles;

    const int slots[3] = {myMesh->myTriangles[triangle].edges[0], myMesh->myTriangles[triangle].edges[1],
                          myMesh->myTriangles[triangle].edges[2]};
    for (int edge : slots) {
        if (edge == NIL) continue;
        if (myListener) myListener->edgeChanged(edge);
        myMesh->myEdges[edge].replaceTriangle(triangle, NIL);
        if (myMesh->myEdges[edge].triangles.empty()) {
            if (myListener) myListener->edgeRemoved(edge);
            deleteEdge(edge);
        }
    }
    for (int& slot : myMesh->myTriangles[triangle].edges) slot = NIL;
}

void MeshReducer::deleteIdenticalTriangles(int edge)
{
    // Index-based: deletions shrink the list under the scan.
    size_t first = 0;
    while (first < myMesh->myEdges[edge].triangles.size()) {
        const MeshEdgeTriangleList& list = myMesh->myEdges[edge].triangles;
        const int a = list[first];
        bool deleted = false;
        for (size_t second = first + 1; second < list.size(); ++second) {
            const int b = list[second];
            if (myMesh->myTriangles[a] == myMesh->myTriangles[b]) {
                std::printf("  triangle #%d is identical to triangle #%d\n", b, a);
                deleteTriangle(b);
                deleteTriangle(a);
                deleted = true;
                break;
            }
        }
        // After a deletion the triangle now standing at `first` is compared anew.
        if (!deleted) ++first;
    }
}

void MeshReducer::moveVertexEdges(int removedVertex, int keptVertex)
{
    while (!myMesh->myVertices[removedVertex].edges.empty()) {
        const int edge = myMesh->myVertices[removedVertex].edges.back();
        myMesh->myVertices[removedVertex].edges.pop_back();
        MeshEdge& record = myMesh->myEdges[edge];
        if (record.vertices[0] == record.vertices[1] || record.vertices[0] == keptVertex ||
            record.vertices[1] == keptVertex) {
            std::printf("Edge invalid2 (identical vertices), deleting #%d\n", edge);
            deleteEdge(edge);
            continue;
        }
        if (myListener) {
            myListener->vertexChanged(keptVertex);
            myListener->edgeChanged(edge);
        }
        record.replaceVertex(removedVertex, keptVertex);
        myMesh->myVertices[keptVertex].addEdge(edge);
    }
}

// Most collapses leave no doubled edge at the kept vertex. When every edge
// of the vertex joins two distinct vertices and no two of them join the same
// pair, the merge below would find nothing: one pass over the ends, held
// side by side, tells.
bool MeshReducer::hasNothingToMerge(int vertex)
{
    myEndPairs.clear();
    for (int edge : myMesh->myVertices[vertex].edges) {
        const MeshEdge& record = myMesh->myEdges[edge];
        const int a = record.vertices[0], b = record.vertices[1];
        if (a == NIL && b == NIL) continue;  // skipped by the merge and never matched
        if (a == b) return false;
        myEndPairs.push_back((uint64_t(uint32_t(std::min(a, b))) << 32) | uint32_t(std::max(a, b)));
    }
    // A short list is compared pair by pair; a long one (a vertex that has
    // gathered a large fan) is sorted, so that equal pairs stand side by side.
    constexpr size_t kShortList = 16;
    if (myEndPairs.size() > kShortList) {
        std::sort(myEndPairs.begin(), myEndPairs.end());
        return std::adjacent_find(myEndPairs.begin(), myEndPairs.end()) == myEndPairs.end();
    }
    for (size_t i = 1; i < myEndPairs.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (myEndPairs[i] == myEndPairs[j]) return false;
    return true;
}

void MeshReducer::mergeDuplicateEdges(int vertex)
{
    if (hasNothingToMerge(vertex)) return;
    myEdgeSnapshot.assign(myMesh->myVertices[vertex].edges.begin(), myMesh->myVertices[vertex].edges.end());
    const std::vector<int>& snapshot = myEdgeSnapshot;
    for (size_t i = snapshot.size(); i-- > 0;) {
        const int edge = snapshot[i];
        const MeshEdge& record = myMesh->myEdges[edge];
        if (record.vertices[0] == NIL && record.vertices[1] == NIL) continue;
        if (record.vertices[0] == record.vertices[1]) {
            trace("Edge invalid3 (identical vertices), deleting #", edge);
            deleteEdge(edge);
            continue;
        }
        // Each merge changes the vertex's list, so the scan starts over.
        bool merged = true;
        while (merged) {
            merged = false;
            const MeshVertexEdgeList& list = myMesh->myVertices[vertex].edges;
            const int a = myMesh->myEdges[edge].vertices[0];
            const int b = myMesh->myEdges[edge].vertices[1];
            for (int other : list) {
                if (other == NIL || other == edge) continue;
                const MeshEdge& candidate = myMesh->myEdges[other];
                const bool same = (candidate.vertices[0] == a && candidate.vertices[1] == b) ||
                                  (candidate.vertices[0] == b && candidate.vertices[1] == a);
                if (!same) continue;
                moveTriangles(other, edge);
                myMesh->myEdges[other].triangles.clear();
                deleteEdge(other);
                deleteIdenticalTriangles(edge);
                merged = true;
                break;
            }
        }
    }
}
