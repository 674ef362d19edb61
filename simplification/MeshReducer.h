#pragma once
// Half-edge collapse on an editable Mesh. Of the chosen edge's two ends one
// vanishes and hands all its connections to the other, which keeps its
// position. The triangles on the edge vanish, edges that would double each
// other are merged, triangles that fold onto a neighbour are deleted, and
// every change is reported to the listener in a fixed order. Records are
// never erased; removal is recorded in place.

#include <cstdint>
#include <vector>

#include "core/Mesh.h"
#include "core/RefPointer.h"
#include "simplification/EdgeCollapseListener.h"

class MeshReducer {
public:
    // The mesh is not counted: the caller keeps it alive.
    explicit MeshReducer(Mesh* mesh);
    MeshReducer(const MeshReducer&) = delete;
    MeshReducer& operator=(const MeshReducer&) = delete;
    virtual ~MeshReducer();

    void setListener(EdgeCollapseListener* listener);

    // Removes the vertex in slot `end` (0 or 1) of the edge's vertices and
    // merges it into the other end. The edge must be valid. Always true.
    bool collapseEdge(int edge, int end);

    // The steps of a collapse, also used by each other.
    void moveTriangles(int from, int to);
    void notifyTrianglesChanged(int edge);
    void deleteEdge(int edge);
    void deleteTriangle(int triangle);
    void deleteIdenticalTriangles(int edge);
    void moveVertexEdges(int removedVertex, int keptVertex);
    void mergeDuplicateEdges(int vertex);

    // Triangles that have left the valid set (three edges) through this
    // reducer, so that callers need not count the whole mesh.
    int64_t removedValidTriangles() const { return myRemovedValidTriangles; }

private:
    void collapseTriangle(int triangle, int edge, int removedVertex);
    bool isValidTriangle(int triangle) const;
    bool hasNothingToMerge(int vertex);

    Mesh* myMesh;
    RefPointer<EdgeCollapseListener> myListener;
    int64_t myRemovedValidTriangles = 0;
    std::vector<int> myEdgeSnapshot;  // mergeDuplicateEdges' copy, kept to spare an allocation per collapse
    std::vector<uint64_t> myEndPairs;  // hasNothingToMerge's pairs, kept for the same reason
};
