#pragma once
// The simplification loop on a copy of a mesh: a MetricEdgeSelector picks,
// a MeshReducer collapses, a SelectorCollapseListener connects the two, until
// no collapsible edge is left. Every 101 collapses the removed share of the
// triangles is reported; a false answer cancels the run.

#include <cstdint>
#include <functional>

#include "core/Mesh.h"
#include "core/RefPointer.h"

struct SimplificationStats {
    int64_t collapses = 0;
    int64_t listFills = 0;  // fills of the candidate list from all edges, the first included
    int64_t tiedTakes = 0;  // picks the tie order decided among candidates of exactly equal cost
    int trianglesBefore = 0;
    int trianglesAfter = 0;
};

// Answers whether to go on, given the fraction done in 0..1.
using SimplificationProgress = std::function<bool(float fraction)>;

// Simplifies a copy of `source` within precision x cellSize and returns it,
// after writing the three consistency reports to standard output. Returns
// null when cancelled. `progress` may be empty. `threads` as for
// MeshSortedMeshEdgeSelector::setThreadCount (0: all); the result does not
// depend on it.
RefPointer<Mesh> simplifyMeshCopy(const Mesh& source, float precision, float cellSize,
                                  const SimplificationProgress& progress, SimplificationStats* stats = nullptr,
                                  int threads = 0);

// The share of triangles removed so far, as the progress report gives it:
// clamped to [0, 1], 0 when it is not a number.
float simplificationFraction(int trianglesBefore, int trianglesNow);
