#pragma once
// An edge selector that keeps its candidate edges ordered by cost (squared
// length, cheapest first) and caches the unit normal of every triangle. The
// notifications of a collapse only fill the change sets and flag cache
// entries; the list is brought up to date at the start of the next pick.

#include <cstdint>
#include <vector>

#include "core/Mesh.h"
#include "scene/EdgeFilter.h"
#include "simplification/EdgeCandidateQueue.h"
#include "simplification/MeshEdgeSelector.h"

struct EdgeCost {
    int edge;
    float cost;  // squared length when entered
};

struct TriangleNormal {
    float normal[3] = {0, 0, 0};  // unit face normal, zero when invalid or degenerate
    bool invalid = true;          // removed or broken triangle
};

class MeshSortedMeshEdgeSelector : public MeshEdgeSelector {
public:
    // The mesh is not counted: the caller keeps it alive.
    explicit MeshSortedMeshEdgeSelector(Mesh* mesh);

    void edgeRemoved(int edge) override;
    void edgeChanged(int edge) override;
    void triangleRemoved(int triangle) override;
    void triangleChanged(int triangle) override;

    virtual EdgeFilter* getEdgeFilter() = 0;
    // Refills the list from every edge the filter accepts.
    virtual void createSortedEdgeList();
    // The caller makes sure the edge has no entry yet.
    virtual void insertEdge(int edge, bool sorted);
    virtual bool isInList(int edge);
    // Applies the recorded removals and changes to the list.
    virtual void updateSortedList();

    // The cost the edge is entered with.
    float edgeCost(int edge) const;
    // How often the list has been filled from all edges.
    int64_t listFillCount() const { return myListFillCount; }
    // How many picks had another candidate of exactly the same cost beside
    // them, so that the tie order chose between the two.
    int64_t tiedTakes() const { return myEdgeList.tiedTakes(); }

    // Threads for the passes over all edges and triangles; 0 (the default)
    // uses every hardware thread on large meshes, 1 the calling thread only.
    // The results do not depend on it.
    void setThreadCount(int threads) { myThreadCount = threads; }

protected:
    // The filter's answer for every edge index, in a pass that may run on
    // several threads when the filter allows it.
    virtual void acceptAllEdges(std::vector<uint8_t>& accepted);
    void initTriangleNormals();
    void updateTriangleNormal(int triangle);
    void updateDirtyTriangleNormals();
    // Unit normal (P_c - P_a) x (P_b - P_a); zero for repeated or negative
    // indices and for a degenerate triangle.
    Vec3f computeTriangleNormal(int a, int b, int c) const;

    // The edges reported since the last update, each once, in no order.
    const std::vector<int>& reportedEdges() const { return myReportedEdges; }

    // updateSortedList in two halves, so that the filter's answers can be
    // found in between, on any thread: first every reported edge leaves the
    // list and the changed ones are listed, ascending; then those the filter
    // accepted re-enter, in that order. Taking every removal first gives the
    // same list: removals only drop entries.
    void takeReportedEdges(std::vector<int>& changed);
    void reenterEdges(const std::vector<int>& changed, const std::vector<uint8_t>& accepted);

    // updateDirtyTriangleNormals in two halves: the new entries are found
    // first, while the cache still holds the old ones, and stored later.
    struct PendingNormal {
        int triangle;
        TriangleNormal entry;
    };
    void takeDirtyTriangleNormals(std::vector<PendingNormal>& pending);
    void storeTriangleNormals(const std::vector<PendingNormal>& pending);
    // The entry updateTriangleNormal would store now.
    TriangleNormal freshTriangleNormal(int triangle) const;

    // Cache hints for the notifications and the update of a coming collapse
    // of these edges and triangles.
    void prefetchReports(const std::vector<int>& edges, const std::vector<int>& triangles) const;

    Mesh* myMesh;
    EdgeCandidateQueue myEdgeList;  // stands for the sorted vector and its membership map
    std::vector<TriangleNormal> myTriangleNormals;
    int64_t myListFillCount = 0;
    int myThreadCount = 0;

private:
    // Per edge: what the current collapse reported, merged across repeats.
    enum : uint8_t { kUntouched = 0, kChanged = 1, kRemoved = 2 };
    std::vector<uint8_t> myEdgeReport;
    std::vector<int> myReportedEdges;
    std::vector<uint8_t> myTriangleDirty;
    std::vector<int> myDirtyTriangles;
    void markReported(int edge);
};
