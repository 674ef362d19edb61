/*
 * Replaces the candidate list of MetricEdgeSelector with plain containers while keeping its cost,
 * normal and border logic. Edges enter through createSortedEdgeList or insertEdge; the reducer's
 * notifications land in the removed and changed sets through edgeRemoved and edgeChanged;
 * getNextEdge folds those sets into the list first, then pops from the back until canCollapse
 * accepts one end of an edge. When the list runs dry it is rebuilt together with the triangle
 * normals, and only an empty rebuild ends the run.
 */
#pragma once
// A plain transcription of the selector's candidate list: a vector in
// descending cost taken from the back, a membership map, ordered change sets,
// linear removal and shifting insertion. Equal costs are ordered by the edges'
// tie rank, the lower rank taken first, in the sort and in every insertion
// alike. The collapse test collects
// the whole fan (with Mesh::getTriangleVertices) before testing it, both ends
// in slot order. The normal cache and the border test are shared with
// MetricEdgeSelector.

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "simplification/EdgeTieOrder.h"
#include "simplification/MetricEdgeSelector.h"
#include "simplification/SurfaceGeometry.h"

namespace simplifytest {

class ReferenceEdgeSelector : public MetricEdgeSelector {
public:
    ReferenceEdgeSelector(Mesh* mesh, float precision, float cellSize) : MetricEdgeSelector(mesh, precision, cellSize)
    {
        // The base constructor filled its own list; this one starts afresh.
        createSortedEdgeList();
    }

    // Counts calls of this override: the constructor body makes it 1 and each rebuild in
    // getNextEdge adds one; the base constructor's fill is not counted, since the override is not
    // yet active while the base is being built.
    int fills = 0;

    void createSortedEdgeList() override
    {
        ++fills;
        // Swapping with an empty vector drops the capacity as well as the entries.
        std::vector<EdgeCost>().swap(list);
        list.reserve(myMesh->myEdges.size());
        for (int edge = 0; edge < int(myMesh->myEdges.size()); ++edge)
            if (getEdgeFilter()->accept(edge)) insertEdge(edge, false);
        // An entry goes in front of another when the other is taken first, so the list runs in
        // descending taking order and the next edge is at the back: costs 3 and 1 end as [3, 1].
        std::sort(list.begin(), list.end(), [](const EdgeCost& a, const EdgeCost& b) {
            return takenBefore(b.cost, b.edge, a.cost, a.edge);
        });
    }

    void insertEdge(int edge, bool sorted) override
    {
        // Negative indices and edges with a NIL end are not entered.
        if (edge < 0) return;
        const MeshEdge& record = myMesh->myEdges[edge];
        if (record.vertices[0] == NIL || record.vertices[1] == NIL) return;
        const EdgeCost entry{edge, edgeCost(edge)};
        // The linear walk passes every entry the new one is taken before, so it lands just before
        // the first entry taken ahead of it and the order holds.
        if (sorted) {
            auto at = list.begin();
            while (at != list.end() && takenBefore(entry.cost, entry.edge, at->cost, at->edge)) ++at;
            list.insert(at, entry);
        } else {
            list.push_back(entry);
        }
        // Only the keys matter; isInList tests membership with count.
        inList[edge] = edge;
    }

    bool isInList(int edge) override { return inList.count(edge) != 0; }

    void removeEntry(int edge)
    {
        // Linear scan that erases the first entry for the edge.
        for (auto at = list.begin(); at != list.end(); ++at)
            if (at->edge == edge) {
                list.erase(at);
                break;
            }
        inList.erase(edge);
    }

    void updateSortedList() override
    {
        // Removals are applied first; each changed edge then leaves the list and comes back with a
        // fresh cost at its sorted place, but only if the filter still accepts it.
        for (int edge : removed)
            if (isInList(edge)) removeEntry(edge);
        removed.clear();
        for (int edge : changed) {
            if (isInList(edge)) removeEntry(edge);
            if (getEdgeFilter()->accept(edge)) insertEdge(edge, true);
        }
        changed.clear();
    }

    void edgeRemoved(int edge) override
    {
        // Dropping the edge from changed keeps a removed edge from being re-inserted later.
        removed.insert(edge);
        changed.erase(edge);
    }
    void edgeChanged(int edge) override
    {
        // Changes reported after a removal are ignored, so removal wins whatever order the
        // notifications arrive in.
        if (!removed.count(edge)) changed.insert(edge);
    }

    bool getNextEdge(int* edge, int* end) override
    {
        // Pending changes go in before popping so the back has current costs, and dirty normals
        // are refreshed before canCollapse reads myTriangleNormals.
        updateSortedList();
        updateDirtyTriangleNormals();
        for (;;) {
            if (list.empty()) {
                createSortedEdgeList();
                initTriangleNormals();
                // An empty list right after a rebuild means no candidate is left, and the loop
                // ends.
                if (list.empty()) {
                    *edge = NIL;
                    *end = 0;
                    return false;
                }
            }
            // The popped edge leaves the list and the map whether or not it collapses; a rejected
            // edge returns only through a change notification or a rebuild.
            const int d = list.back().edge;
            list.pop_back();
            inList.erase(d);
            if (d < 0 || myMesh->myEdges[d].vertices[0] == NIL || myMesh->myEdges[d].vertices[1] == NIL) continue;
            // End 0 is tried before end 1.
            if (canCollapse(d, 0)) {
                *edge = d;
                *end = 0;
                return true;
            }
            if (canCollapse(d, 1)) {
                *edge = d;
                *end = 1;
                return true;
            }
        }
    }

    bool isCollapsible(int edge) override { return canCollapse(edge, 0) || canCollapse(edge, 1); }

    bool canCollapse(int edge, int end) override
    {
        const MeshEdge& record = myMesh->myEdges[edge];
        // An edge with no triangles is always collapsible.
        if (record.triangles.empty()) return true;
        const int v = record.vertices[end], w = record.vertices[end ^ 1];
        if (v == NIL || w == NIL) return false;
        // A single triangle marks a border edge, judged by the shared border test.
        if (record.triangles.size() == 1) return canCollapseBorder(edge, v, w);
        std::vector<FanTriangle> fan;
        fan.reserve(200);
        collectVertexTriangles(edge, end, fan);
        // Fewer than three triangles around the moving end are refused.
        if (fan.size() < 3) return false;
        float sum = 0;
        for (const FanTriangle& entry : fan) {
            int k[3];
            // Each fan triangle as it would be after v moves onto w.
            for (int i = 0; i < 3; ++i) k[i] = entry.vertices[i] == v ? w : entry.vertices[i];
            // Triangles that would degenerate are skipped: (v, w, x) becomes (w, w, x).
            if (k[0] < 0 || k[1] < 0 || k[2] < 0 || k[0] == k[1] || k[1] == k[2] || k[0] == k[2]) continue;
            // Squared distance of v's old position from the new triangle's plane; each one and
            // their sum (checked at the end) must stay within _maxDistanceSquared.
            const float d = squaredPlaneDistance(myMesh->myVertices[k[0]].position, myMesh->myVertices[k[1]].position,
                                                 myMesh->myVertices[k[2]].position, myMesh->myVertices[v].position);
            sum += d;
            if (d > _maxDistanceSquared) return false;
            const Vec3f n = computeTriangleNormal(k[0], k[1], k[2]);
            const TriangleNormal& cached = myTriangleNormals[entry.triangle];
            // An invalid cached normal or a zero-length normal refuses the collapse.
            if (cached.invalid) return false;
            const Vec3f c(cached.normal[0], cached.normal[1], cached.normal[2]);
            if (n.squaredLength() == 0 || c.squaredLength() == 0) return false;
            // The new normal must keep a dot product of at least 0.8 with the cached one; a
            // triangle that flips gives a negative value.
            if (n.dot(c) < 0.8) return false;
        }
        return !(sum > _maxDistanceSquared);
    }

    // Descending taking order, next edge at the back.
    std::vector<EdgeCost> list;
    std::map<int, int> inList;
    // Ordered sets, so updateSortedList handles edges in ascending index order.
    std::set<int> changed;
    std::set<int> removed;
};

}  // namespace simplifytest
