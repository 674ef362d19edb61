// morvendil-meshopt-compare: loads MODEL, reconstructs it at the given grid
// resolution, and simplifies the same intermediate mesh with our edge
// collapse and with meshopt_simplify (relative error: the tolerance over
// meshopt_simplifyScale, no target count). Prints the throughput of both, the
// ratio, both triangle counts and the largest distance from points of each
// simplified surface to the intermediate surface.

#include <meshoptimizer.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "SurfaceDistance.h"
#include "core/NumberFormat.h"
#include "reconstruction/DualContourOctreeTool.h"
#include "scene/InventorLibrary.h"
#include "scene/MorvendixScene.h"
#include "simplification/MeshSimplification.h"

namespace {

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::vector<std::array<int, 3>> trianglesOf(const Mesh& mesh)
{
    std::vector<std::array<int, 3>> list;
    for (int t = 0; t < int(mesh.myTriangles.size()); ++t) {
        const MeshTriangle& r = mesh.myTriangles[t];
        if (r.edges[0] == NIL || r.edges[1] == NIL || r.edges[2] == NIL) continue;
        std::array<int, 3> v;
        mesh.getTriangleVertices(t, v.data());
        if (v[2] != NIL) list.push_back(v);
    }
    return list;
}

template <class T>
bool parse(const std::string& text, T* value)
{
    auto [rest, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return error == std::errc() && rest == text.data() + text.size();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: morvendil-meshopt-compare MODEL [--resolution R] [--simplify TOL] [--quality Q] [--precision P]\n");
        return 2;
    }
    int resolution = 256, quality = 0, precision = 8;
    float tolerance = 0.045f;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string name = argv[i], value = argv[i + 1];
        const bool ok = name == "--resolution" ? parse(value, &resolution)
                        : name == "--simplify" ? parse(value, &tolerance)
                        : name == "--quality"  ? parse(value, &quality)
                        : name == "--precision" ? parse(value, &precision)
                                                : false;
        if (!ok) {
            std::fprintf(stderr, "morvendil-meshopt-compare: bad option %s %s\n", name.c_str(), value.c_str());
            return 2;
        }
    }

    const double begin = now();
    initInventorLibrary();
    RefPointer<MorvendixScene> scene = new MorvendixScene;
    if (!scene->readInventorScene(argv[1])) return 1;

    // The grid of the resample stage: two cells of margin on every side.
    const double largest = std::max({scene->myBoundingBoxSize[0], scene->myBoundingBoxSize[1], scene->myBoundingBoxSize[2]});
    const double margin = 2 * largest / resolution;
    const double edge = largest + 2 * margin;
    const Vec3d origin(scene->myBoundingBoxOrigin[0] - margin, scene->myBoundingBoxOrigin[1] - margin,
                       scene->myBoundingBoxOrigin[2] - margin);
    RefPointer<DualContourOctreeTool> tool = new DualContourOctreeTool(scene->myOriginalMesh.get(), scene->myEdgeFinder.get());
    tool->setup(resolution, origin, Vec3d(edge, edge, edge), quality, precision);
    if (!tool->createVoxelVolume(scene->myTriangleOctree.get(), nullptr)) return 1;
    RefPointer<Mesh> intermediate = tool->getMesh();
    std::fprintf(stderr, "meshopt_compare: loaded and reconstructed in %s s\n", formatFixed(now() - begin, 1).c_str());
    const float cellSize = float(edge / resolution);
    const double absoluteTolerance = double(tolerance) * double(cellSize);

    std::vector<Vec3f> positions;
    positions.reserve(intermediate->myVertices.size());
    for (const MeshVertex& v : intermediate->myVertices) positions.push_back(v.position);
    const std::vector<std::array<int, 3>> input = trianglesOf(*intermediate);

    // Ours.
    SimplificationStats stats;
    // The reducer's and the checks' reports go to /dev/null for the run.
    std::fflush(stdout);
    const int savedStdout = dup(1);
    const int devNull = open("/dev/null", O_WRONLY);
    if (devNull >= 0) dup2(devNull, 1);
    double start = now();
    RefPointer<Mesh> ours = simplifyMeshCopy(*intermediate, tolerance, cellSize, {}, &stats);
    const double oursSeconds = now() - start;
    std::fflush(stdout);
    if (savedStdout >= 0) dup2(savedStdout, 1);
    if (devNull >= 0) close(devNull);
    const std::vector<std::array<int, 3>> oursTriangles = trianglesOf(*ours);

    // meshoptimizer on the same triangles and positions.
    std::vector<unsigned int> indices;
    indices.reserve(input.size() * 3);
    for (const auto& t : input)
        for (int i : t) indices.push_back(unsigned(i));
    std::vector<unsigned int> simplified(indices.size());
    start = now();
    const float scale = meshopt_simplifyScale(&positions[0].x, positions.size(), sizeof(Vec3f));
    float resultError = 0;
    const size_t kept = meshopt_simplify(simplified.data(), indices.data(), indices.size(), &positions[0].x,
                                         positions.size(), sizeof(Vec3f), 0, float(absoluteTolerance / scale), 0,
                                         &resultError);
    const double meshoptSeconds = now() - start;
    std::vector<std::array<int, 3>> meshoptTriangles;
    for (size_t i = 0; i + 2 < kept; i += 3)
        meshoptTriangles.push_back({int(simplified[i]), int(simplified[i + 1]), int(simplified[i + 2])});

    const SurfaceDistance distance(positions, input, double(cellSize));
    const double oursDistance = distance.largestDistance(positions, oursTriangles);
    const double meshoptDistance = distance.largestDistance(positions, meshoptTriangles);

    const double oursRate = double(input.size()) / oursSeconds, meshoptRate = double(input.size()) / meshoptSeconds;
    std::printf("meshopt_compare: intermediate triangles=%zu cell=%s tolerance=%s\n", input.size(),
                formatGeneral(cellSize, 6).c_str(), formatGeneral(absoluteTolerance, 6).c_str());
    std::printf("meshopt_compare: ours seconds=%s triangles_after=%zu triangles_per_second=%s max_distance=%s list_rebuilds=%lld\n",
                formatFixed(oursSeconds, 3).c_str(), oursTriangles.size(), formatFixed(oursRate, 0).c_str(),
                formatGeneral(oursDistance, 6).c_str(), static_cast<long long>(stats.listFills - 1));
    std::printf("meshopt_compare: meshopt seconds=%s triangles_after=%zu triangles_per_second=%s max_distance=%s\n",
                formatFixed(meshoptSeconds, 3).c_str(), meshoptTriangles.size(), formatFixed(meshoptRate, 0).c_str(),
                formatGeneral(meshoptDistance, 6).c_str());
    std::printf("meshopt_compare: throughput ratio ours/meshopt=%s\n", formatFixed(oursRate / meshoptRate, 3).c_str());
    return 0;
}
