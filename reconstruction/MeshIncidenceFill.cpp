#include "reconstruction/MeshIncidenceFill.h"

#include <algorithm>

#include "core/WorkerThreads.h"

namespace {

// Splits [0, count) into up to `threads` contiguous ranges and runs
// work(begin, end) on each, the last one on the calling thread (an
// exception of any range is rethrown here once all are done).
template <class Work>
void forEachOwnerRange(int threads, size_t count, const Work& work)
{
    const size_t parts = std::max<size_t>(1, std::min<size_t>(size_t(std::max(threads, 1)), count));
    runTasksOnThreads(parts, [&](size_t p) { work(count * p / parts, count * (p + 1) / parts); });
}

}  // namespace

void fillIncidenceLists(Mesh& mesh, int threads)
{
    std::vector<MeshVertex>& vertices = mesh.myVertices;
    std::vector<MeshEdge>& edges = mesh.myEdges;
    const std::vector<MeshTriangle>& triangles = mesh.myTriangles;

    forEachOwnerRange(threads, vertices.size(), [&](size_t begin, size_t end) {
        const auto owned = [&](int v) { return v >= 0 && size_t(v) >= begin && size_t(v) < end; };
        for (size_t e = 0; e < edges.size(); ++e) {
            const int low = edges[e].vertices[0], high = edges[e].vertices[1];
            if (owned(low)) vertices[size_t(low)].addEdge(int(e));
            if (high != low && owned(high)) vertices[size_t(high)].addEdge(int(e));
        }
    });

    forEachOwnerRange(threads, edges.size(), [&](size_t begin, size_t end) {
        for (size_t t = 0; t < triangles.size(); ++t) {
            // The builder's order: smallest edge index (last slot) first.
            for (int slot = 2; slot >= 0; --slot) {
                const int e = triangles[t].edges[slot];
                if (e >= 0 && size_t(e) >= begin && size_t(e) < end) edges[size_t(e)].addTriangle(int(t));
            }
        }
    });
}
