// morvendil-meshopt-compare: loads MODEL, reconstructs it at the given grid
// resolution, and simplifies the same intermediate mesh with our edge
// collapse and with meshopt_simplify twice: under the same distance bound
// (relative error: the tolerance over meshopt_simplifyScale, no target
// count), and asked for our output triangle count with no error bound.
// Prints our wall and processor time, the throughput of all three, both
// ratios, the triangle counts and the largest distance from points of each
// simplified surface to the intermediate surface.

#include <meshoptimizer.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cfloat>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "SurfaceDistance.h"
#include "core/NumberFormat.h"
#include "reconstruction/DualContourOctreeTool.h"
#include "intake/InventorLibrary.h"
#include "pipeline/MorvendixScene.h"
#include "simplification/MeshSimplification.h"

namespace {

// Seconds from a monotonic clock, so a difference between two calls stays valid even if the system
// time changes; a single value means nothing on its own.
double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Processor time of all threads of the process.
double processorSeconds()
{
    timespec t{};
    // CLOCK_PROCESS_CPUTIME_ID sums the time of all threads, so with N busy threads it can grow up
    // to N times faster than wall time; comparing it with oursSeconds shows how much of the run
    // was parallel.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// The corners of every valid triangle. With `wound`, each turns
// counter-clockwise about its stored face normal: our records keep no
// winding, and meshoptimizer reads it to tell manifold edges from borders
// (it would lock every edge it takes for one).
std::vector<std::array<int, 3>> trianglesOf(const Mesh& mesh, bool wound = false)
{
    std::vector<std::array<int, 3>> list;
    for (int t = 0; t < int(mesh.myTriangles.size()); ++t) {
        const MeshTriangle& r = mesh.myTriangles[t];
        // A triangle with any NIL edge is skipped, so positions in the returned list need not
        // match indices in mesh.myTriangles.
        if (r.edges[0] == NIL || r.edges[1] == NIL || r.edges[2] == NIL) continue;
        std::array<int, 3> v;
        mesh.getTriangleVertices(t, v.data());
        // A NIL third corner from getTriangleVertices also skips the triangle.
        if (v[2] == NIL) continue;
        // Only triangles whose normal index lies inside myNormals are oriented; the rest keep the
        // corner order getTriangleVertices gave.
        if (wound && r.normal >= 0 && r.normal < int(mesh.myNormals.size())) {
            const Vec3f& a = mesh.myVertices[v[0]].position;
            // Example: a=(0,0,0), b=(0,1,0), c=(1,0,0) give turn (0,0,-1); against a normal
            // (0,0,1) the dot is -1, so b and c swap, and (1,0,0)x(0,1,0)=(0,0,1) then agrees with
            // the normal.
            const Vec3f turn = (mesh.myVertices[v[1]].position - a).cross(mesh.myVertices[v[2]].position - a);
            if (turn.dot(mesh.myNormals[r.normal]) < 0) std::swap(v[1], v[2]);
        }
        list.push_back(v);
    }
    return list;
}

// The intermediate mesh record for record, so that repeated measurements
// can skip the reconstruction.
template <class List>
void writeInts(std::FILE* f, const List& v)
{
    // The count is written as a native int ahead of the raw elements, so List must store
    // contiguous int-sized elements, and only a machine with the same int size and byte order
    // reads the file back.
    const int n = int(v.size());
    std::fwrite(&n, sizeof n, 1, f);
    std::fwrite(v.data(), sizeof(int), v.size(), f);
}

template <class List>
bool readInts(std::FILE* f, List& v)
{
    int n = 0;
    // A short read or a negative count fails before any resize; afterwards exactly n ints must be
    // read, or false is returned.
    if (std::fread(&n, sizeof n, 1, f) != 1 || n < 0) return false;
    v.resize(size_t(n));
    return std::fread(v.data(), sizeof(int), v.size(), f) == v.size();
}

// Layout: cell size, the four counts (vertices, normals, edges, triangles), then each vertex's
// position and edge list, all normals, each edge's vertex pair and triangle list, and each
// triangle's edges and normal index; loadMesh reads in the same order, so the two must change
// together.
bool saveMesh(const Mesh& mesh, float cellSize, const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const int counts[4] = {int(mesh.myVertices.size()), int(mesh.myNormals.size()), int(mesh.myEdges.size()),
                           int(mesh.myTriangles.size())};
    std::fwrite(&cellSize, sizeof cellSize, 1, f);
    std::fwrite(counts, sizeof counts, 1, f);
    for (const MeshVertex& v : mesh.myVertices) {
        std::fwrite(&v.position, sizeof v.position, 1, f);
        writeInts(f, v.edges);
    }
    std::fwrite(mesh.myNormals.data(), sizeof(Vec3f), mesh.myNormals.size(), f);
    for (const MeshEdge& e : mesh.myEdges) {
        std::fwrite(e.vertices, sizeof e.vertices, 1, f);
        writeInts(f, e.triangles);
    }
    for (const MeshTriangle& t : mesh.myTriangles) {
        std::fwrite(t.edges, sizeof t.edges, 1, f);
        std::fwrite(&t.normal, sizeof t.normal, 1, f);
    }
    // The result comes from fclose, which flushes the buffered writes.
    return std::fclose(f) == 0;
}

RefPointer<Mesh> loadMesh(const std::string& path, float* cellSize)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return nullptr;
    RefPointer<Mesh> mesh = new Mesh;
    int counts[4];
    // ok chains every read; after the first failure the && short-circuits the remaining reads, and
    // the partly filled mesh is dropped by returning nullptr.
    bool ok = std::fread(cellSize, sizeof *cellSize, 1, f) == 1 && std::fread(counts, sizeof counts, 1, f) == 1;
    for (int k = 0; ok && k < 4; ++k) ok = counts[k] >= 0;
    if (ok) {
        mesh->myVertices.resize(size_t(counts[0]));
        for (MeshVertex& v : mesh->myVertices)
            ok = ok && std::fread(&v.position, sizeof v.position, 1, f) == 1 && readInts(f, v.edges);
        mesh->myNormals.resize(size_t(counts[1]));
        ok = ok && std::fread(mesh->myNormals.data(), sizeof(Vec3f), mesh->myNormals.size(), f) == mesh->myNormals.size();
        mesh->myEdges.resize(size_t(counts[2]));
        for (MeshEdge& e : mesh->myEdges)
            ok = ok && std::fread(e.vertices, sizeof e.vertices, 1, f) == 1 && readInts(f, e.triangles);
        mesh->myTriangles.resize(size_t(counts[3]));
        for (MeshTriangle& t : mesh->myTriangles)
            ok = ok && std::fread(t.edges, sizeof t.edges, 1, f) == 1 && std::fread(&t.normal, sizeof t.normal, 1, f) == 1;
    }
    // The file is closed on every path once it has been opened.
    std::fclose(f);
    return ok ? mesh : nullptr;
}

// The whole text must parse, because rest has to reach its end; input such as "256x" is rejected,
// and so are a leading '+' and whitespace, which std::from_chars does not accept.
template <class T>
bool parse(const std::string& text, T* value)
{
    auto [rest, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return error == std::errc() && rest == text.data() + text.size();
}

}  // namespace

int main(int argc, char** argv)
{
    // MODEL must be argv[1]; options follow it as name and value pairs.
    if (argc < 2) {
        std::fprintf(stderr, "usage: morvendil-meshopt-compare MODEL [--resolution R] [--simplify TOL] [--quality Q] [--precision P]\n"
                             "                                 [--mesh-cache FILE]   (reuse / keep the intermediate mesh)\n"
                             "                                 [--ours-only 1]       (skip meshopt and the distances)\n"
                             "                                 [--threads N]         (our threads, 0 = all)\n");
        return 2;
    }
    int resolution = 256, quality = 0, precision = 8, oursOnly = 0, threads = 0;
    float tolerance = 0.045f;
    std::string cache;
    // A final name with no value is ignored, because the loop needs i + 1 < argc.
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string name = argv[i], value = argv[i + 1];
        // Each branch yields whether its value was accepted; --mesh-cache takes any string through
        // the comma expression, and an unknown name yields false, so it is reported like a bad
        // value.
        const bool ok = name == "--resolution" ? parse(value, &resolution)
                        : name == "--simplify" ? parse(value, &tolerance)
                        : name == "--quality"  ? parse(value, &quality)
                        : name == "--precision" ? parse(value, &precision)
                        : name == "--mesh-cache" ? (cache = value, true)
                        : name == "--ours-only" ? parse(value, &oursOnly)
                        : name == "--threads"   ? parse(value, &threads) && threads >= 0
                                                : false;
        if (!ok) {
            std::fprintf(stderr, "morvendil-meshopt-compare: bad option %s %s\n", name.c_str(), value.c_str());
            return 2;
        }
    }

    const double begin = now();
    float cellSize = 0;
    // A readable cache replaces loading and reconstruction and supplies cellSize; if it cannot be
    // read, the mesh is rebuilt below and the cache written anew.
    RefPointer<Mesh> intermediate = cache.empty() ? nullptr : loadMesh(cache, &cellSize);
    RefPointer<DualContourOctreeTool> tool;  // owns the intermediate mesh's contents while it lives
    if (!intermediate) {
        initInventorLibrary();
        RefPointer<MorvendixScene> scene = new MorvendixScene;
        if (!scene->readInventorScene(argv[1])) return 1;

        // The grid of the resample stage: two cells of margin on every side.
        const double largest =
            std::max({scene->myBoundingBoxSize[0], scene->myBoundingBoxSize[1], scene->myBoundingBoxSize[2]});
        // Two cells of margin: for example, largest 10 and resolution 256 give margin 0.078125 and
        // edge 10.15625, so one cell is edge / 256 ≈ 0.0397.
        const double margin = 2 * largest / resolution;
        const double edge = largest + 2 * margin;
        const Vec3d origin(scene->myBoundingBoxOrigin[0] - margin, scene->myBoundingBoxOrigin[1] - margin,
                           scene->myBoundingBoxOrigin[2] - margin);
        tool = new DualContourOctreeTool(scene->myOriginalMesh.get(), scene->myEdgeFinder.get());
        tool->setup(resolution, origin, Vec3d(edge, edge, edge), quality, precision);
        if (!tool->createVoxelVolume(scene->myTriangleOctree.get(), nullptr)) return 1;
        intermediate = tool->getMesh();
        // Recording the cell here lets the saved cache and the tolerance below use the same cell
        // as the reconstruction.
        cellSize = float(edge / resolution);
        if (!cache.empty() && !saveMesh(*intermediate, cellSize, cache))
            std::fprintf(stderr, "meshopt_compare: cannot write %s\n", cache.c_str());
    }
    std::fprintf(stderr, "meshopt_compare: intermediate mesh ready in %s s\n", formatFixed(now() - begin, 1).c_str());
    // The tolerance is given in cells; the default 0.045 with a cell of 0.0397 gives about 0.00179
    // in model units.
    const double absoluteTolerance = double(tolerance) * double(cellSize);

    std::vector<Vec3f> positions;
    positions.reserve(intermediate->myVertices.size());
    for (const MeshVertex& v : intermediate->myVertices) positions.push_back(v.position);
    const std::vector<std::array<int, 3>> input = trianglesOf(*intermediate, true);

    // Ours.
    SimplificationStats stats;
    // The reducer's and the checks' reports go to /dev/null for the run.
    std::fflush(stdout);
    // stdout is flushed first, so earlier output is not swallowed; if /dev/null cannot be opened,
    // the reports stay on the terminal.
    const int savedStdout = dup(1);
    const int devNull = open("/dev/null", O_WRONLY);
    if (devNull >= 0) dup2(devNull, 1);
    double start = now();
    const double processorStart = processorSeconds();
    RefPointer<Mesh> ours = simplifyMeshCopy(*intermediate, tolerance, cellSize, {}, &stats, threads);
    const double oursSeconds = now() - start;
    const double oursProcessorSeconds = processorSeconds() - processorStart;
    // Flushing before the restore sends any buffered reducer output to /dev/null rather than to
    // the restored stdout.
    std::fflush(stdout);
    if (savedStdout >= 0) dup2(savedStdout, 1);
    if (devNull >= 0) close(devNull);
    const std::vector<std::array<int, 3>> oursTriangles = trianglesOf(*ours);
    // Tells two builds' results apart: the corners of every remaining
    // triangle in index order.
    uint64_t resultHash = 1469598103934665603ull;
    // Each corner is XORed in and the sum is then multiplied, so the hash depends on the order of
    // the triangles and corners as well as on their values.
    for (const auto& t : oursTriangles)
        for (int v : t) resultHash = (resultHash ^ uint64_t(uint32_t(v))) * 1099511628211ull;
    std::printf("meshopt_compare: ours seconds=%s cpu_seconds=%s threads=%d triangles_after=%zu collapses=%lld "
                "result_hash=%016llx\n",
                formatFixed(oursSeconds, 3).c_str(), formatFixed(oursProcessorSeconds, 3).c_str(), threads,
                oursTriangles.size(), static_cast<long long>(stats.collapses),
                static_cast<unsigned long long>(resultHash));
    // Only a run with no tied take is sure to give the result that any other
    // order of exactly equal costs gives.
    std::printf("meshopt_compare: ours tied_takes=%lld\n", static_cast<long long>(stats.tiedTakes));
    if (oursOnly) return 0;

    // meshoptimizer on the same triangles and positions.
    std::vector<unsigned int> indices;
    // meshopt_simplify takes a flat list of unsigned indices, three per triangle.
    indices.reserve(input.size() * 3);
    for (const auto& t : input)
        for (int i : t) indices.push_back(unsigned(i));
    // Both runs of meshopt_simplify, each timed on its own.
    struct MeshoptRun {
        double seconds = 0;
        std::vector<std::array<int, 3>> triangles;
    };
    // The output buffer is as large as the input, because meshopt_simplify never returns more
    // indices than it is given; a target count of 0 lets only targetError limit the run.
    auto runMeshopt = [&](size_t targetIndexCount, float targetError) {
        std::vector<unsigned int> simplified(indices.size());
        const double begin = now();
        float resultError = 0;
        // The positions are read as three floats per Vec3f, at a stride of sizeof(Vec3f) from the
        // x of the first vertex.
        const size_t kept = meshopt_simplify(simplified.data(), indices.data(), indices.size(), &positions[0].x,
                                             positions.size(), sizeof(Vec3f), targetIndexCount, targetError, 0,
                                             &resultError);
        MeshoptRun run;
        run.seconds = now() - begin;
        for (size_t i = 0; i + 2 < kept; i += 3)
            run.triangles.push_back({int(simplified[i]), int(simplified[i + 1]), int(simplified[i + 2])});
        return run;
    };
    // The scale is part of the bounded run: it turns our absolute bound into
    // meshoptimizer's relative one.
    start = now();
    // Dividing the absolute bound by this scale gives meshoptimizer's relative error; for example,
    // 0.00179 over a scale of 10 gives 0.000179.
    const float scale = meshopt_simplifyScale(&positions[0].x, positions.size(), sizeof(Vec3f));
    const double scaleSeconds = now() - start;
    MeshoptRun bounded = runMeshopt(0, float(absoluteTolerance / scale));
    bounded.seconds += scaleSeconds;
    // FLT_MAX lifts the error bound, so only three indices per triangle of ours limit this run.
    const MeshoptRun sameCount = runMeshopt(oursTriangles.size() * 3, FLT_MAX);

    // Both the reference surface and every result share positions, so the results' corner indices
    // refer to the reference vertices.
    const SurfaceDistance distance(positions, input, double(cellSize));
    const double oursDistance = distance.largestDistance(positions, oursTriangles);
    const double boundedDistance = distance.largestDistance(positions, bounded.triangles);
    const double sameCountDistance = distance.largestDistance(positions, sameCount.triangles);

    const double inputCount = double(input.size());
    // Each rate is input triangles per wall second; the bounded rate includes the time taken by
    // meshopt_simplifyScale.
    const double oursRate = inputCount / oursSeconds, boundedRate = inputCount / bounded.seconds,
                 sameCountRate = inputCount / sameCount.seconds;
    std::printf("meshopt_compare: intermediate triangles=%zu cell=%s tolerance=%s\n", input.size(),
                formatGeneral(cellSize, 6).c_str(), formatGeneral(absoluteTolerance, 6).c_str());
    std::printf("meshopt_compare: ours seconds=%s cpu_seconds=%s triangles_after=%zu triangles_per_second=%s "
                "max_distance=%s list_rebuilds=%lld\n",
                formatFixed(oursSeconds, 3).c_str(), formatFixed(oursProcessorSeconds, 3).c_str(),
                oursTriangles.size(), formatFixed(oursRate, 0).c_str(), formatGeneral(oursDistance, 6).c_str(),
                static_cast<long long>(stats.listFills - 1));
    std::printf("meshopt_compare: meshopt seconds=%s triangles_after=%zu triangles_per_second=%s max_distance=%s\n",
                formatFixed(bounded.seconds, 3).c_str(), bounded.triangles.size(), formatFixed(boundedRate, 0).c_str(),
                formatGeneral(boundedDistance, 6).c_str());
    std::printf("meshopt_compare: meshopt_same_count seconds=%s triangles_after=%zu triangles_per_second=%s "
                "max_distance=%s\n",
                formatFixed(sameCount.seconds, 3).c_str(), sameCount.triangles.size(),
                formatFixed(sameCountRate, 0).c_str(), formatGeneral(sameCountDistance, 6).c_str());
    // A ratio above 1 means ours handled more input triangles per second.
    std::printf("meshopt_compare: throughput ratio ours/meshopt=%s\n", formatFixed(oursRate / boundedRate, 3).c_str());
    std::printf("meshopt_compare: throughput ratio ours/meshopt_same_count=%s\n",
                formatFixed(oursRate / sameCountRate, 3).c_str());
    return 0;
}
