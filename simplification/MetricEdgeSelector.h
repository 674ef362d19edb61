#pragma once
// The selector the simplification uses: candidate edges by squared length,
// a collapse accepted only when the removed vertex stays within the distance
// tolerance (precision x cell size) of every new face around it and no face
// turns by more than about 37 degrees. A border vertex may only go when it
// lies on a nearly straight border line.

#include <atomic>
#include <memory>
#include <vector>

#include "core/StandbyWorkers.h"
#include "scene/EdgeFilter.h"
#include "simplification/FanPrefetch.h"
#include "simplification/MeshSortedMeshEdgeSelector.h"

class MetricEdgeSelector;

// Accepts the edges that the owning selector would collapse.
class CollapsibleEdgeFilter : public EdgeFilter {
public:
    explicit CollapsibleEdgeFilter(MetricEdgeSelector* owner) : myOwner(owner) {}
    bool accept(int edge) override;

private:
    MetricEdgeSelector* myOwner;
};

struct FanTriangle {
    int triangle;
    int vertices[3];  // as Mesh::getTriangleVertices gives them
};

class MetricEdgeSelector : public MeshSortedMeshEdgeSelector {
public:
    // threads: as for setThreadCount, already for the passes made here.
    MetricEdgeSelector(Mesh* mesh, float precision, float cellSize, int threads = 0);
    ~MetricEdgeSelector() override;

    bool getNextEdge(int* edge, int* end) override;
    bool selectNextEdge(int* edge, int* end) override { return getNextEdge(edge, end); }
    EdgeFilter* getEdgeFilter() override { return &myFilter; }

    virtual bool isCollapsible(int edge);
    // May the vertex in slot `end` of the edge go into the other end?
    virtual bool canCollapse(int edge, int end);

protected:
    // The collapse tests only read the mesh and the normal cache, so the
    // edges are judged on several threads.
    void acceptAllEdges(std::vector<uint8_t>& accepted) override;
    // The triangles around the vertex in slot `end` of the edge; empty for a
    // vertex on a border.
    void collectVertexTriangles(int edge, int end, std::vector<FanTriangle>& fan) const;
    bool canCollapseBorder(int edge, int removed, int kept) const;
    void triangleCorners(int triangle, int out[3]) const;
    // The same corners without the report of a broken triangle, for which
    // it gives false.
    bool cornersWithoutReport(int triangle, int out[3]) const;

    CollapsibleEdgeFilter myFilter;
    float _maxDistanceSquared;
    float _precision;

private:
    // canCollapse with the cached normals that `normals(triangle)` gives.
    template <class Normals>
    bool judgeCollapse(int edge, int end, const Normals& normals) const;
    // One fan triangle of the removed vertex: gone in the collapse, fine
    // (with the squared distance of the removed vertex from its new plane),
    // or a reason to refuse.
    enum class FanTest { Vanishes, Passes, Refuses };
    template <class Normals>
    FanTest testFanTriangle(int triangle, int removed, int kept, const Normals& normals, float* distance) const;
    // The same with the triangle's corners already found.
    template <class Normals>
    FanTest testFanCorners(int triangle, const int corners[3], int removed, int kept, const Normals& normals,
                           float* distance) const;
    // For every spoke of the vertex with two or more triangles, whether the
    // vertex may go into the spoke's other end, from one walk of its fan;
    // written to the entry of the spoke and the vertex's slot in it.
    static constexpr uint8_t kRemovalRefused = 0, kRemovalAllowed = 1, kRemovalUnknown = 2;
    // `fan` and `distances` are room for the walk.
    void removalsAlongSpokes(int vertex, std::vector<FanTriangle>& fan, std::vector<float>& distances,
                             uint8_t* removable0, uint8_t* removable1);
    // Whether the triangle is met by the fan walk around the vertex: it
    // lists a spoke of the vertex (one the vertex lists) that lists it back.
    bool isFanTriangle(int triangle, int vertex) const;
    void rememberRefusal(int vertex, int triangle) const;
    // Prefetches the list entries the coming update changes.
    void prefetchReportedEntries();
    // Workers beside the picking thread for the edges each collapse changes.
    int standbyWorkerCount() const;
    // Waits for the batch of changed edges and adjusts how many workers
    // take part.
    void finishJudging();
    int myBatches = 0;
    int myStalls = 0;

    double myBorderThreshold;
    // The kept end of the last pick, NIL before the first one.
    int myWarmVertex = NIL;
    FanPrefetch myPrefetch;
    std::unique_ptr<StandbyWorkers> myWorkers;  // made at the first pick
    std::vector<int> myJudgedEdges;
    std::vector<uint8_t> myJudgedAccepted;
    std::vector<PendingNormal> myPendingNormals;
    // Per vertex: the last fan triangles that refused its removal, newest
    // first, or NIL. Only hints: a wrong one costs one test, never an answer.
    static constexpr size_t kRefusalsPerVertex = 2;
    std::unique_ptr<std::atomic<int>[]> myRefusals;
};
