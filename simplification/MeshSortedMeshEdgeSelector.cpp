/*
 * Keeps the candidate edges in an EdgeCandidateQueue ordered by squared length, cheapest first,
 * and caches a unit normal per triangle. The listener calls only record what happened: one merged
 * report per edge, each edge listed once, and a dirty flag per triangle, each triangle listed
 * once. updateSortedList, or takeReportedEdges followed by reenterEdges, drops every reported edge
 * from the queue and then re-enters the changed ones the filter accepts, in ascending edge order.
 * Triangle notifications count only after initTriangleNormals has sized the normal cache; before
 * that they fall outside its bounds and are ignored.
 */
#include "simplification/MeshSortedMeshEdgeSelector.h"

#include <algorithm>

#include "core/ParallelChunks.h"
#include "core/TraceStream.h"
#include "simplification/HugePageAdvice.h"
#include "simplification/SurfaceGeometry.h"

MeshSortedMeshEdgeSelector::MeshSortedMeshEdgeSelector(Mesh* mesh) : myMesh(mesh)
{
    // The report array is sized from the edge count at construction, and edge notifications beyond
    // it are dropped.
    myEdgeReport.assign(myMesh->myEdges.size(), kUntouched);
    myTriangleDirty.assign(myMesh->myTriangles.size(), 0);
    myEdgeList.reset(int(myMesh->myEdges.size()));
}

// Neither end is checked here, so callers must first make sure both ends are set. For example,
// ends at (0,0,0) and (1,2,2) give a cost of 9.
float MeshSortedMeshEdgeSelector::edgeCost(int edge) const
{
    const MeshEdge& record = myMesh->myEdges[edge];
    const Vec3f& a = myMesh->myVertices[record.vertices[0]].position;
    const Vec3f& b = myMesh->myVertices[record.vertices[1]].position;
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

void MeshSortedMeshEdgeSelector::createSortedEdgeList()
{
    trace("MeshSortedMeshEdgeSelector::createSortedEdgeList()");
    ++myListFillCount;
    const int edgeCount = int(myMesh->myEdges.size());
    myEdgeList.reset(edgeCount);
    std::vector<uint8_t> accepted;
    acceptAllEdges(accepted);
    // insertEdge(edge, false) for every accepted edge, ascending; the costs,
    // each read from two vertices anywhere in the mesh, are found first on
    // all threads.
    std::vector<float> costs(size_t(edgeCount), 0.0f);
    // Each chunk writes only its own entries of accepted and costs. The appends then run on this
    // thread in ascending edge order, so the list does not depend on the thread count.
    forEachChunk(chunkThreads(myThreadCount, edgeCount), edgeCount, [&](int64_t begin, int64_t end) {
        for (int64_t edge = begin; edge < end; ++edge) {
            if (!accepted[size_t(edge)]) continue;
            const MeshEdge& record = myMesh->myEdges[size_t(edge)];
            if (record.vertices[0] == NIL || record.vertices[1] == NIL) accepted[size_t(edge)] = 0;
            else costs[size_t(edge)] = edgeCost(int(edge));
        }
    });
    for (int edge = 0; edge < edgeCount; ++edge)
        if (accepted[size_t(edge)]) myEdgeList.append(edge, costs[size_t(edge)]);
    trace("myOverallCount= ", edgeCount, "  in list= ", myEdgeList.liveCount());
    trace("MeshSortedMeshEdgeSelector::createSortedEdgeList() SORTING");
    // Entries are appended unsorted and sorted in one pass, rather than each being inserted in
    // order.
    myEdgeList.sortInitial(chunkThreads(myThreadCount, myEdgeList.liveCount()));
    trace("MeshSortedMeshEdgeSelector::createSortedEdgeList() end");
}

void MeshSortedMeshEdgeSelector::acceptAllEdges(std::vector<uint8_t>& accepted)
{
    accepted.assign(myMesh->myEdges.size(), 0);
    EdgeFilter* filter = getEdgeFilter();
    for (size_t edge = 0; edge < accepted.size(); ++edge) accepted[edge] = filter->accept(int(edge)) ? 1 : 0;
}

void MeshSortedMeshEdgeSelector::insertEdge(int edge, bool sorted)
{
    // A negative index, such as NIL, is ignored.
    if (edge < 0) return;
    const MeshEdge& record = myMesh->myEdges[edge];
    if (record.vertices[0] == NIL || record.vertices[1] == NIL) return;
    if (sorted) myEdgeList.insertSorted(edge, edgeCost(edge));
    else myEdgeList.append(edge, edgeCost(edge));
}

bool MeshSortedMeshEdgeSelector::isInList(int edge)
{
    return myEdgeList.contains(edge);
}

void MeshSortedMeshEdgeSelector::prefetchReports(const std::vector<int>& edges, const std::vector<int>& triangles) const
{
    for (int edge : edges) {
        __builtin_prefetch(&myEdgeReport[size_t(edge)]);
        myEdgeList.prefetch(edge);
    }
    for (int triangle : triangles) __builtin_prefetch(&myTriangleDirty[size_t(triangle)]);
}

void MeshSortedMeshEdgeSelector::markReported(int edge)
{
    // Only the first report of an edge in a collapse lists it. This works because the callers
    // change the state after this call.
    if (myEdgeReport[edge] == kUntouched) myReportedEdges.push_back(edge);
}

void MeshSortedMeshEdgeSelector::edgeRemoved(int edge)
{
    if (edge < 0 || edge >= int(myEdgeReport.size())) return;
    markReported(edge);
    // A removal is final for this round: edgeChanged at 565 does not overwrite it.
    myEdgeReport[edge] = kRemoved;
}

void MeshSortedMeshEdgeSelector::edgeChanged(int edge)
{
    if (edge < 0 || edge >= int(myEdgeReport.size())) return;
    markReported(edge);
    if (myEdgeReport[edge] != kRemoved) myEdgeReport[edge] = kChanged;
}

void MeshSortedMeshEdgeSelector::triangleRemoved(int triangle)
{
    if (triangle < 0 || triangle >= int(myTriangleNormals.size())) return;
    // The reset entry is invalid, so later triangleChanged calls and the normal refresh both skip
    // it.
    myTriangleNormals[triangle] = TriangleNormal();
}

void MeshSortedMeshEdgeSelector::triangleChanged(int triangle)
{
    if (triangle < 0 || triangle >= int(myTriangleNormals.size())) return;
    // Invalid triangles are not refreshed, and an already flagged triangle is not listed twice.
    if (myTriangleNormals[triangle].invalid || myTriangleDirty[triangle]) return;
    myTriangleDirty[triangle] = 1;
    myDirtyTriangles.push_back(triangle);
}

void MeshSortedMeshEdgeSelector::updateSortedList()
{
    // Ascending edge order fixes the order in which changed edges re-enter.
    // Removals first would make no difference: they only drop entries.
    std::sort(myReportedEdges.begin(), myReportedEdges.end());
    EdgeFilter* filter = getEdgeFilter();
    for (int edge : myReportedEdges) {
        const uint8_t report = myEdgeReport[edge];
        myEdgeReport[edge] = kUntouched;
        // Every reported edge leaves the list, changed ones included. A changed edge therefore
        // re-enters with a fresh cost, which meets insertEdge's rule that the edge has no entry
        // yet.
        myEdgeList.remove(edge);
        if (report == kChanged && filter->accept(edge)) insertEdge(edge, true);
    }
    myReportedEdges.clear();
}

void MeshSortedMeshEdgeSelector::takeReportedEdges(std::vector<int>& changed)
{
    std::sort(myReportedEdges.begin(), myReportedEdges.end());
    changed.clear();
    for (int edge : myReportedEdges) {
        const uint8_t report = myEdgeReport[edge];
        myEdgeReport[edge] = kUntouched;
        myEdgeList.remove(edge);
        if (report == kChanged) changed.push_back(edge);
    }
    myReportedEdges.clear();
}

void MeshSortedMeshEdgeSelector::reenterEdges(const std::vector<int>& changed, const std::vector<uint8_t>& accepted)
{
    // accepted is indexed by position in changed, not by edge index.
    for (size_t i = 0; i < changed.size(); ++i)
        if (accepted[i]) insertEdge(changed[i], true);
}

void MeshSortedMeshEdgeSelector::takeDirtyTriangleNormals(std::vector<PendingNormal>& pending)
{
    pending.clear();
    for (int triangle : myDirtyTriangles) {
        myTriangleDirty[triangle] = 0;
        // The new entries are collected rather than stored, so the cache still holds the old
        // normals until storeTriangleNormals runs.
        if (!myTriangleNormals[triangle].invalid) pending.push_back({triangle, freshTriangleNormal(triangle)});
    }
    myDirtyTriangles.clear();
}

void MeshSortedMeshEdgeSelector::storeTriangleNormals(const std::vector<PendingNormal>& pending)
{
    for (const PendingNormal& item : pending) myTriangleNormals[item.triangle] = item.entry;
}

Vec3f MeshSortedMeshEdgeSelector::computeTriangleNormal(int a, int b, int c) const
{
    // Degenerate corner sets give the zero vector, which the fan test in MetricEdgeSelector
    // refuses.
    if (a < 0 || b < 0 || c < 0 || a == b || b == c || a == c) return Vec3f(0, 0, 0);
    const Vec3f& pa = myMesh->myVertices[a].position;
    const Vec3f& pb = myMesh->myVertices[b].position;
    const Vec3f& pc = myMesh->myVertices[c].position;
    return unitCross(pc - pa, pb - pa);
}

TriangleNormal MeshSortedMeshEdgeSelector::freshTriangleNormal(int triangle) const
{
    TriangleNormal entry;
    const MeshTriangle& record = myMesh->myTriangles[triangle];
    int corners[3] = {NIL, NIL, NIL};
    int found = 0;
    // Gathers the distinct ends of the three edges. For example, edges (0,1), (1,2) and (2,0) give
    // corners 0, 1 and 2. A NIL edge or end, a fourth vertex, or fewer than three vertices leaves
    // the entry invalid.
    for (int slot : record.edges) {
        if (slot == NIL) return entry;
        for (int end : myMesh->myEdges[slot].vertices) {
            if (end == NIL) return entry;
            if (end == corners[0] || end == corners[1] || end == corners[2]) continue;
            if (found == 3) return entry;  // more than three vertices
            corners[found++] = end;
        }
    }
    if (found != 3) return entry;
    const Vec3f n = computeTriangleNormal(corners[0], corners[1], corners[2]);
    entry.normal[0] = n.x;
    entry.normal[1] = n.y;
    entry.normal[2] = n.z;
    entry.invalid = false;
    return entry;
}

void MeshSortedMeshEdgeSelector::updateTriangleNormal(int triangle)
{
    myTriangleNormals[triangle] = freshTriangleNormal(triangle);
}

void MeshSortedMeshEdgeSelector::initTriangleNormals()
{
    const int count = int(myMesh->myTriangles.size());
    // Huge pages are requested before assign fills the vector.
    reserveHugePages(myTriangleNormals, size_t(count));
    myTriangleNormals.assign(size_t(count), TriangleNormal());
    myTriangleDirty.assign(size_t(count), 0);
    myDirtyTriangles.clear();
    // Each triangle writes only its own entry.
    forEachChunk(chunkThreads(myThreadCount, count), count, [this](int64_t begin, int64_t end) {
        for (int64_t triangle = begin; triangle < end; ++triangle) updateTriangleNormal(int(triangle));
    });
}

void MeshSortedMeshEdgeSelector::updateDirtyTriangleNormals()
{
    // Same as takeDirtyTriangleNormals followed by storeTriangleNormals, but each entry is written
    // in place at once.
    for (int triangle : myDirtyTriangles) {
        myTriangleDirty[triangle] = 0;
        if (!myTriangleNormals[triangle].invalid) updateTriangleNormal(triangle);
    }
    myDirtyTriangles.clear();
}
