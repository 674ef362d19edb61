#pragma once
// A plain transcription of the selector's candidate list: a vector in
// descending cost taken from the back, a membership map, ordered change sets,
// linear removal and shifting insertion. The initial sort breaks ties by edge
// index so that the lower index is taken first. Only the list differs from
// MetricEdgeSelector; the collapse tests and the normal cache are shared.

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "simplification/MetricEdgeSelector.h"

namespace simplifytest {

class ReferenceEdgeSelector : public MetricEdgeSelector {
public:
    ReferenceEdgeSelector(Mesh* mesh, float precision, float cellSize) : MetricEdgeSelector(mesh, precision, cellSize)
    {
        // The base constructor filled its own list; this one starts afresh.
        createSortedEdgeList();
    }

    int fills = 0;

    void createSortedEdgeList() override
    {
        ++fills;
        std::vector<EdgeCost>().swap(list);
        list.reserve(myMesh->myEdges.size());
        for (int edge = 0; edge < int(myMesh->myEdges.size()); ++edge)
            if (getEdgeFilter()->accept(edge)) insertEdge(edge, false);
        std::sort(list.begin(), list.end(), [](const EdgeCost& a, const EdgeCost& b) {
            return a.cost > b.cost || (a.cost == b.cost && a.edge > b.edge);
        });
    }

    void insertEdge(int edge, bool sorted) override
    {
        if (edge < 0) return;
        const MeshEdge& record = myMesh->myEdges[edge];
        if (record.vertices[0] == NIL || record.vertices[1] == NIL) return;
        const EdgeCost entry{edge, edgeCost(edge)};
        if (sorted) {
            auto at = list.begin();
            while (at != list.end() && at->cost > entry.cost) ++at;
            list.insert(at, entry);
        } else {
            list.push_back(entry);
        }
        inList[edge] = edge;
    }

    bool isInList(int edge) override { return inList.count(edge) != 0; }

    void removeEntry(int edge)
    {
        for (auto at = list.begin(); at != list.end(); ++at)
            if (at->edge == edge) {
                list.erase(at);
                break;
            }
        inList.erase(edge);
    }

    void updateSortedList() override
    {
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
        removed.insert(edge);
        changed.erase(edge);
    }
    void edgeChanged(int edge) override
    {
        if (!removed.count(edge)) changed.insert(edge);
    }

    bool getNextEdge(int* edge, int* end) override
    {
        updateSortedList();
        updateDirtyTriangleNormals();
        for (;;) {
            if (list.empty()) {
                createSortedEdgeList();
                initTriangleNormals();
                if (list.empty()) {
                    *edge = NIL;
                    *end = 0;
                    return false;
                }
            }
            const int d = list.back().edge;
            list.pop_back();
            inList.erase(d);
            if (d < 0 || myMesh->myEdges[d].vertices[0] == NIL || myMesh->myEdges[d].vertices[1] == NIL) continue;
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

    std::vector<EdgeCost> list;
    std::map<int, int> inList;
    std::set<int> changed;
    std::set<int> removed;
};

}  // namespace simplifytest
