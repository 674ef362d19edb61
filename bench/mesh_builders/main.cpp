// Welds about a million triangles into a Mesh the way the scene loader does
// (three vertices, three edges, a normal and the triangle per input
// triangle, welding on) and converts the mesh into a CompactMesh, with the
// hashed builders and with the plain ordered-map reference. Reports the
// time of both phases and the peak heap bytes per input triangle.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "AllocationCounter.h"
#include "MeshInputs.h"
#include "core/CompactMeshCreator.h"
#include "core/MeshCreator.h"
#include "tests/core/ReferenceMeshBuilders.h"

namespace {

// Built once on first call and shared by every benchmark and iteration; 20 * 224 * 224 = 1,003,520
// triangles.
const std::vector<InputTriangle>& closedSurface()
{
    static const std::vector<InputTriangle> triangles = makeSubdividedSphere(224);  // 1,003,520 triangles
    return triangles;
}

const std::vector<InputTriangle>& soup()
{
    static const std::vector<InputTriangle> triangles = makeSoup(1000000, 7);
    return triangles;
}

template <class Creator>
void weld(Creator& creator, const std::vector<InputTriangle>& input)
{
    creator.reset(100000, 100000, 100000);
    for (const InputTriangle& t : input) {
        const int a = creator.addVertex(t.corners[0], true);
        const int b = creator.addVertex(t.corners[1], true);
        const int c = creator.addVertex(t.corners[2], true);
        // A triangle that welds down to fewer than three distinct vertices adds no edges, normal
        // or triangle.
        if (a == b || b == c || a == c) continue;
        creator.addEdge(a, b, true);
        creator.addEdge(b, c, true);
        creator.addEdge(a, c, true);
        const int n = creator.addNormal(t.normal, true);
        creator.addTriangle(a, b, c, n, true);
    }
}

// The conversion writes its counts to standard output; keep them out of the report.
class QuietStdout {
public:
    // Flushes what is pending, keeps a copy of descriptor 1 in mySaved and points 1 at /dev/null;
    // the destructor flushes the quiet output and restores descriptor 1.
    QuietStdout()
    {
        std::fflush(stdout);
        mySaved = dup(1);
        FILE* null = std::fopen("/dev/null", "w");
        dup2(fileno(null), 1);
        // Closing the file does not close descriptor 1, which dup2 made into its own copy.
        std::fclose(null);
    }
    ~QuietStdout()
    {
        std::fflush(stdout);
        dup2(mySaved, 1);
        close(mySaved);
    }

private:
    int mySaved;
};

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <class Creator, class CompactCreator>
void run(benchmark::State& state, const std::vector<InputTriangle>& input)
{
    double weldSeconds = 0, convertSeconds = 0;
    size_t weldPeak = 0, convertPeak = 0, meshBytes = 0, vertices = 0, edges = 0, compactVertices = 0;
    for (auto _ : state) {
        // base is taken before each iteration, so every byte counter excludes the inputs and
        // anything alive from earlier.
        const size_t base = allocation::liveBytes();
        allocation::resetPeak();
        auto start = std::chrono::steady_clock::now();
        Mesh* mesh = new Mesh;
        {
            Creator creator(mesh);
            weld(creator, input);
            weldSeconds += secondsSince(start);
            // The weld time and peak are taken while the creator still exists; meshBytes below is
            // read after it is destroyed, so it counts only what the mesh keeps.
            weldPeak = allocation::peakBytes() - base;
        }
        meshBytes = allocation::liveBytes() - base;
        vertices = mesh->myVertices.size();
        edges = mesh->myEdges.size();

        allocation::resetPeak();
        start = std::chrono::steady_clock::now();
        CompactMesh* compact = new CompactMesh;
        {
            QuietStdout quiet;
            CompactCreator(compact).convertFromMesh(*mesh);
        }
        const double convert = secondsSince(start);
        convertSeconds += convert;
        // Measured against the same base, so the convert peak includes the mesh that stays alive
        // during conversion.
        convertPeak = allocation::peakBytes() - base;
        compactVertices = compact->myVertices.size();
        delete compact;
        delete mesh;
    }
    // Times are averaged over the iterations; byte and count counters keep the last iteration's
    // values.
    const double n = double(state.iterations());
    const double triangles = double(input.size());
    state.counters["weld_ms"] = weldSeconds / n * 1e3;
    state.counters["convert_ms"] = convertSeconds / n * 1e3;
    state.counters["weld_peak_B_per_tri"] = double(weldPeak) / triangles;
    state.counters["mesh_B_per_tri"] = double(meshBytes) / triangles;
    state.counters["convert_peak_B_per_tri"] = double(convertPeak) / triangles;
    state.counters["vertices"] = double(vertices);
    state.counters["edges"] = double(edges);
    state.counters["compact_vertices"] = double(compactVertices);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(input.size()));
}

void BM_ClosedSurface_Hashed(benchmark::State& state) { run<MeshCreator, CompactMeshCreator>(state, closedSurface()); }
void BM_ClosedSurface_Reference(benchmark::State& state)
{
    run<reference::MeshCreator, reference::CompactMeshCreator>(state, closedSurface());
}
void BM_Soup_Hashed(benchmark::State& state) { run<MeshCreator, CompactMeshCreator>(state, soup()); }
void BM_Soup_Reference(benchmark::State& state)
{
    run<reference::MeshCreator, reference::CompactMeshCreator>(state, soup());
}

}  // namespace

// Fixed iteration counts: three for the hashed builders, one for the reference.
BENCHMARK(BM_ClosedSurface_Hashed)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ClosedSurface_Reference)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Soup_Hashed)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Soup_Reference)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
