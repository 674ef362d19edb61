#include "simplification/MetricEdgeSelector.h"

#include <cmath>

#include "core/TraceStream.h"
#include "simplification/ParallelChunks.h"
#include "simplification/SurfaceGeometry.h"

bool CollapsibleEdgeFilter::accept(int edge)
{
    return myOwner->isCollapsible(edge);
}

MetricEdgeSelector::MetricEdgeSelector(Mesh* mesh, float precision, float cellSize, int threads)
    : MeshSortedMeshEdgeSelector(mesh), myFilter(this), _precision(precision)
{
    setThreadCount(threads);
    const double maxDistance = double(precision) * double(cellSize);
    (*TraceStream::instance() << tevString("MetricEdgeSelector: _maxDistance= ") << maxDistance).endl();
    _maxDistanceSquared = float(maxDistance * maxDistance);
    myBorderThreshold = 0.975 + 0.025 * (1.0 - double(_precision));
    initTriangleNormals();
    createSortedEdgeList();
}

void MetricEdgeSelector::prefetchNextPick()
{
    for (int edge : reportedEdges()) {
        myEdgeList.prefetch(edge);
        myPrefetch.addEnds(*myMesh, edge);
    }
    const int next = myEdgeList.peekCheapest();
    myPrefetch.addEnds(*myMesh, next);
    myPrefetch.run(*myMesh, myTriangleNormals.data(), sizeof(TriangleNormal));
}

// The picks ahead that will come from the initial run, each a level
// further on; the entry at the back is the next pick's and is fetched whole
// at the start of the next pick.
void MetricEdgeSelector::prefetchAhead()
{
    for (int level = 0; level < FanPrefetch::kLevels; ++level)
        FanPrefetch::level(*myMesh, myEdgeList.runEdgeAhead(size_t(FanPrefetch::kLevels - level)), level,
                           myTriangleNormals.data(), sizeof(TriangleNormal));
    // The later insertions that may come next: only their first levels, as
    // their places in the heap change with every pick.
    for (size_t at = 1; at < 7; ++at)
        FanPrefetch::level(*myMesh, myEdgeList.heapEdgeAt(at), 0, nullptr, 0);
}

bool MetricEdgeSelector::getNextEdge(int* edge, int* end)
{
    prefetchNextPick();
    updateSortedList();
    updateDirtyTriangleNormals();
    for (;;) {
        if (myEdgeList.empty()) {
            createSortedEdgeList();
            initTriangleNormals();
            if (myEdgeList.empty()) {
                *edge = NIL;
                *end = 0;
                return false;
            }
        }
        int candidate = NIL;
        float cost = 0;
        myEdgeList.takeCheapest(&candidate, &cost);
        if (candidate < 0) continue;
        const MeshEdge& record = myMesh->myEdges[candidate];
        if (record.vertices[0] == NIL || record.vertices[1] == NIL) continue;
        for (int side = 0; side < 2; ++side) {
            if (canCollapse(candidate, side)) {
                prefetchAhead();
                *edge = candidate;
                *end = side;
                return true;
            }
        }
    }
}

void MetricEdgeSelector::acceptAllEdges(std::vector<uint8_t>& accepted)
{
    const int64_t count = int64_t(myMesh->myEdges.size());
    accepted.assign(size_t(count), 0);
    forEachChunk(chunkThreads(myThreadCount, count), count, [this, &accepted](int64_t begin, int64_t end) {
        for (int64_t edge = begin; edge < end; ++edge) accepted[size_t(edge)] = myFilter.accept(int(edge)) ? 1 : 0;
    });
}

bool MetricEdgeSelector::isCollapsible(int edge)
{
    return canCollapse(edge, 0) || canCollapse(edge, 1);
}

bool MetricEdgeSelector::canCollapseBorder(int edge, int removed, int kept) const
{
    const MeshVertex& vertex = myMesh->myVertices[removed];
    if (vertex.edges.size() != 3) return false;
    Vec3f towardsKept = myMesh->myVertices[kept].position - vertex.position;
    if (towardsKept.squaredLength() != 0) normalizeAnyLength(towardsKept);
    for (int other : vertex.edges) {
        if (other == edge) continue;
        const MeshEdge& record = myMesh->myEdges[other];
        if (record.vertices[0] == NIL || record.vertices[1] == NIL) continue;
        Vec3f along = myMesh->myVertices[record.vertices[1]].position - myMesh->myVertices[record.vertices[0]].position;
        if (along.squaredLength() != 0) normalizeAnyLength(along);
        if (std::fabs(double(towardsKept.dot(along))) > myBorderThreshold) return true;
    }
    return false;
}

bool MetricEdgeSelector::canCollapse(int edge, int end)
{
    const MeshEdge& record = myMesh->myEdges[edge];
    if (record.triangles.empty()) return true;
    const int removed = record.vertices[end];
    const int kept = record.vertices[end ^ 1];
    if (removed == NIL) return false;
    if (kept == NIL) return false;
    if (record.triangles.size() == 1) return canCollapseBorder(edge, removed, kept);

    // The fan of the removed vertex in collectVertexTriangles order, each
    // triangle tested as soon as it is met: every test only reads, and any
    // failure (a border spoke, a test, too small a fan) means false, so
    // stopping at the first one gives the same answer as collecting first.
    const Vec3f& removedPosition = myMesh->myVertices[removed].position;
    const MeshVertexEdgeList& spokes = myMesh->myVertices[removed].edges;
    if (spokes.empty()) return false;

    // Scratch per thread: the tests run on several threads while the list is filled.
    thread_local std::vector<FanTriangle> fan;
    fan.clear();
    float distanceSum = 0;
    for (int spoke : spokes) {
        const MeshEdgeTriangleList& around = myMesh->myEdges[spoke].triangles;
        if (around.size() < 2) return false;  // the vertex is on a border
        for (int triangle : around) {
            bool held = false;
            for (const FanTriangle& seen : fan) held = held || seen.triangle == triangle;
            if (held) continue;
            FanTriangle entry{triangle, {NIL, NIL, NIL}};
            triangleCorners(triangle, entry.vertices);
            fan.push_back(entry);

            int corners[3];
            for (int i = 0; i < 3; ++i) corners[i] = entry.vertices[i] == removed ? kept : entry.vertices[i];
            const int a = corners[0], b = corners[1], c = corners[2];
            if (a < 0 || b < 0 || c < 0 || a == b || b == c || a == c) continue;  // vanishes in the collapse

            // The plane normal (b - a) x (c - a) is exactly the negated face
            // normal (c - a) x (b - a): one cross product serves both tests.
            const Vec3f& pa = myMesh->myVertices[a].position;
            const Vec3f& pb = myMesh->myVertices[b].position;
            const Vec3f& pc = myMesh->myVertices[c].position;
            const Vec3f planeNormal = unitCross(pb - pa, pc - pa);
            const float distance = squaredPlaneDistance(planeNormal, pa, removedPosition);
            distanceSum += distance;
            if (distance > _maxDistanceSquared) return false;

            const Vec3f moved = -planeNormal;
            const TriangleNormal& cached = myTriangleNormals[triangle];
            if (cached.invalid) return false;
            const Vec3f before(cached.normal[0], cached.normal[1], cached.normal[2]);
            if (moved.squaredLength() == 0 || before.squaredLength() == 0) return false;
            if (double(moved.dot(before)) < 0.8) return false;
        }
    }
    if (fan.size() < 3) return false;
    return !(distanceSum > _maxDistanceSquared);
}

// Mesh::getTriangleVertices without the call, for the common whole triangle.
void MetricEdgeSelector::triangleCorners(int triangle, int out[3]) const
{
    out[0] = out[1] = out[2] = NIL;
    int found = 0;
    for (int edge : myMesh->myTriangles[triangle].edges) {
        if (edge < 0) continue;
        for (int vertex : myMesh->myEdges[edge].vertices) {
            if (found == 3) break;
            if (vertex != out[0] && vertex != out[1] && vertex != out[2]) out[found++] = vertex;
        }
    }
    if (found < 3) myMesh->getTriangleVertices(triangle, out);  // it reports the broken triangle
}

void MetricEdgeSelector::collectVertexTriangles(int edge, int end, std::vector<FanTriangle>& fan) const
{
    const int vertex = myMesh->myEdges[edge].vertices[end];
    if (vertex == NIL || myMesh->myVertices[vertex].edges.empty()) return;
    for (int spoke : myMesh->myVertices[vertex].edges) {
        const MeshEdge& record = myMesh->myEdges[spoke];
        if (record.triangles.size() < 2) {
            fan.clear();
            return;
        }
        for (int triangle : record.triangles) {
            bool held = false;
            for (const FanTriangle& entry : fan) held = held || entry.triangle == triangle;
            if (held) continue;
            FanTriangle entry{triangle, {NIL, NIL, NIL}};
            triangleCorners(triangle, entry.vertices);
            fan.push_back(entry);
        }
    }
}
