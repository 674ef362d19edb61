/*
 * Simplifies a copy of the source mesh, never the source itself. A MetricEdgeSelector proposes
 * edges and a MeshReducer collapses them, with a SelectorCollapseListener passing each change the
 * reducer reports back to the selector. Progress comes from the reducer's running count of removed
 * valid triangles, so the mesh is not recounted. The loop ends when the selector has no edge left
 * or the progress callback answers false.
 */
#include "simplification/MeshSimplification.h"

#include <cmath>
#include <cstdio>

#include "simplification/HugePageAdvice.h"
#include "simplification/MeshReducer.h"
#include "simplification/MetricEdgeSelector.h"
#include "simplification/SelectorCollapseListener.h"

float simplificationFraction(int trianglesBefore, int trianglesNow)
{
    // With trianglesBefore at 0 the quotient is 0/0, a NaN, which the next line turns into 0. For
    // example, 1000 triangles before and 750 now gives 0.25.
    const float fraction = float(trianglesBefore - trianglesNow) / float(trianglesBefore);
    if (std::isnan(fraction)) return 0.0f;
    return fraction < 0.0f ? 0.0f : (fraction > 1.0f ? 1.0f : fraction);
}

RefPointer<Mesh> simplifyMeshCopy(const Mesh& source, float precision, float cellSize,
                                  const SimplificationProgress& progress, SimplificationStats* stats, int threads)
{
    RefPointer<Mesh> mesh = new Mesh(source);
    adviseHugePages(*mesh);
    const int trianglesBefore = mesh->numValidTriangles();

    RefPointer<MetricEdgeSelector> selector = new MetricEdgeSelector(mesh.get(), precision, cellSize, threads);
    int64_t collapses = 0;
    bool cancelled = false;
    {
        MeshReducer reducer(mesh.get());
        reducer.setListener(new SelectorCollapseListener(selector.get()));
        int sinceReport = 0;
        int edge = NIL, end = 0;
        while (selector->getNextEdge(&edge, &end)) {
            if (!reducer.collapseEdge(edge, end)) {
                cancelled = true;
                break;
            }
            ++collapses;
            // The counter must exceed 100, so the callback runs on every 101st collapse and not on
            // the 100th.
            if (++sinceReport > 100) {
                sinceReport = 0;
                // The reducer's count equals a fresh count of the whole mesh.
                const int trianglesNow = trianglesBefore - int(reducer.removedValidTriangles());
                const float fraction = simplificationFraction(trianglesBefore, trianglesNow);
                if (progress && !progress(fraction)) {
                    cancelled = true;
                    break;
                }
            }
        }
    }
    if (stats) {
        stats->collapses = collapses;
        stats->listFills = selector->listFillCount();
        stats->tiedTakes = selector->tiedTakes();
        stats->trianglesBefore = trianglesBefore;
        // A cancelled run returns no mesh, so its count after is reported as unchanged.
        stats->trianglesAfter = cancelled ? trianglesBefore : mesh->numValidTriangles();
    }
    if (cancelled) return nullptr;

    // The three consistency checks run only on a run that finished, and their verdicts go to
    // standard output.
    std::fputs("checkMeshByTriangles...", stdout);
    std::fputs(mesh->checkMeshByTriangles() ? "OK\n" : "ERROR:\n", stdout);
    std::fputs("checkMeshByEdges...", stdout);
    std::fputs(mesh->checkMeshByEdges() ? "OK\n" : "ERROR:\n", stdout);
    std::fputs("checkMeshByVertices...", stdout);
    std::fputs(mesh->checkMeshByVertices() ? "OK\n" : "ERROR:\n", stdout);
    return mesh;
}
