#include "simplification/HugePageAdvice.h"

#include <algorithm>
#include <cstdint>

#include <sys/mman.h>

namespace {

constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
// Below this the page walks do not matter.
constexpr size_t kWorthwhile = size_t(8) << 20;

}  // namespace

void adviseHugePages(const void* data, size_t bytes, bool untouchedOnly)
{
    if (bytes < kWorthwhile) return;
    // Only whole huge pages: the memory around belongs to other objects.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHugePage - 1);
    if (end <= begin) return;
    void* start = reinterpret_cast<void*>(begin);
    const size_t length = size_t(end - begin);
#ifdef MADV_HUGEPAGE
    if (madvise(start, length, MADV_HUGEPAGE) != 0 || untouchedOnly) return;
#ifndef MADV_COLLAPSE
#define MADV_COLLAPSE 25
#endif
    // Pages already in use are merged now rather than some time later; a
    // refusal (an older kernel, no free huge pages) leaves them as they are.
    madvise(start, length, MADV_COLLAPSE);
#endif
}

void adviseHugePages(const Mesh& mesh)
{
    adviseHugePages(mesh.myVertices);
    adviseHugePages(mesh.myEdges);
    adviseHugePages(mesh.myTriangles);

    // The incidence lists that outgrew their records lie in the allocator's
    // heap, mostly side by side in record order; their span is advised as
    // one range.
    uintptr_t low = UINTPTR_MAX, high = 0;
    auto extend = [&](const auto& list) {
        if (!list.onHeap()) return;
        const uintptr_t begin = reinterpret_cast<uintptr_t>(list.data());
        low = std::min(low, begin);
        high = std::max(high, begin + list.capacity() * sizeof(int));
    };
    for (const MeshVertex& vertex : mesh.myVertices) extend(vertex.edges);
    for (const MeshEdge& edge : mesh.myEdges) extend(edge.triangles);
    if (low < high) adviseHugePages(reinterpret_cast<const void*>(low), size_t(high - low));
}
