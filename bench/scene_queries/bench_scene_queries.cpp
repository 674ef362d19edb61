// Queries per second of castRay, findNearest and findEdges on a closed
// surface of about 10^6 triangles (a finely tessellated torus), with the
// plain, unpruned traversal alongside for comparison.

#include <benchmark/benchmark.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "core/Mesh.h"
#include "core/PointTriangleDistance.h"
#include "core/RayTriangleIntersect.h"
#include "scene/OctreeEdgeFinder.h"
#include "scene/SceneTriangleOctree.h"

namespace {

// There are kAround x kTube = 500000 vertices, and each quad is split into two triangles.
constexpr int kAround = 1000;  // quads around the main circle
constexpr int kTube = 500;     // quads around the tube: 2 * 1000 * 500 = 10^6 triangles
// The torus fits inside a cube of half side kMajor + kMinor = 14 about the origin.
constexpr double kMajor = 10, kMinor = 4;
// Each benchmark cycles through this many precomputed queries, wrapping n back to 0.
constexpr int kQueryCount = 4096;

Vec3d torusPoint(int i, int j)
{
    // The indices wrap, so i == kAround gives the same point as i == 0, and the last quads close
    // the surface onto the first.
    const double a = 2 * M_PI * (i % kAround) / kAround, b = 2 * M_PI * (j % kTube) / kTube;
    return Vec3d((kMajor + kMinor * std::cos(b)) * std::cos(a), (kMajor + kMinor * std::cos(b)) * std::sin(a),
                 kMinor * std::sin(b));
}

struct Scene {
    // octreeRef is declared after octree, so it is built from the pointer that was already
    // allocated and keeps the octree alive.
    SceneTriangleOctree* octree = new SceneTriangleOctree;
    RefPointer<SceneTriangleOctree> octreeRef{octree};
    Mesh mesh;
    RefPointer<OctreeEdgeFinder> finder;
    // Random order (every query far from the last: memory-bound) and scan
    // order (neighbouring queries in sequence, as the stages issue them).
    std::vector<Vec3d> rayOrigins, rayDirections, points;
    std::vector<float> boxes;  // six floats per query
    std::vector<Vec3d> scanOrigins, scanDirections, scanPoints;
    std::vector<float> scanBoxes;

    Scene()
    {
        const double extent = kMajor + kMinor;
        // The root is 0.1% larger than the torus's extent, so even the outermost points lie
        // strictly inside it.
        octree->myRoot.myOrigin = Vec3d(-extent, -extent, -extent) * 1.001;
        const double size = 2 * extent * 1.001;
        octree->myRoot.mySize = Vec3d(size, size, size);

        auto vertexIndex = [](int i, int j) { return (i % kAround) * kTube + (j % kTube); };
        for (int i = 0; i < kAround; ++i)
            for (int j = 0; j < kTube; ++j) mesh.myVertices.emplace_back(torusPoint(i, j).toFloat());
        // Per vertex (i, j): edges to (i+1, j), (i, j+1) and (i+1, j+1).
        for (int i = 0; i < kAround; ++i)
            for (int j = 0; j < kTube; ++j) {
                const int a = vertexIndex(i, j);
                mesh.myEdges.emplace_back(a, vertexIndex(i + 1, j));
                mesh.myEdges.emplace_back(a, vertexIndex(i, j + 1));
                mesh.myEdges.emplace_back(a, vertexIndex(i + 1, j + 1));
            }
        finder = new OctreeEdgeFinder(&mesh);
        finder->setBounds(octreeRef);

        for (int i = 0; i < kAround; ++i)
            for (int j = 0; j < kTube; ++j) {
                const int a = vertexIndex(i, j), b = vertexIndex(i + 1, j), c = vertexIndex(i + 1, j + 1),
                          d = vertexIndex(i, j + 1);
                // ab=3a goes to (i+1,j), ad=3a+1 to (i,j+1) and ac=3a+2 to (i+1,j+1); bc=3b+1
                // because b's second edge reaches (i+1,j+1)=c, and dc=3d because d's first edge
                // reaches (i+1,j+1)=c.
                const int ab = 3 * a, ad = 3 * a + 1, ac = 3 * a + 2, bc = 3 * b + 1, dc = 3 * d;
                SceneTriangle t;
                t.vertex0 = torusPoint(i, j);
                t.vertex1 = torusPoint(i + 1, j);
                t.vertex2 = torusPoint(i + 1, j + 1);
                octree->addTriangle(t);
                // vertex0 stays at (i,j), so the second triangle is a, c, d.
                t.vertex1 = torusPoint(i + 1, j + 1);
                t.vertex2 = torusPoint(i, j + 1);
                octree->addTriangle(t);
                const int tri = int(mesh.myTriangles.size());
                mesh.myTriangles.emplace_back(ab, bc, ac, 0);
                mesh.myTriangles.emplace_back(ac, dc, ad, 0);
                // tri and tri + 1 are the indices of the two records just pushed.
                finder->insertTriangle(tri, a, b, c, ab, bc, ac);
                finder->insertTriangle(tri + 1, a, c, d, ac, dc, ad);
            }

        // Axis scans from outside the model, as the reconstruction casts them
        // (grid of 256 per side), points near the surface for the nearest
        // search, and boxes of one 256th of the model for the edge search.
        std::mt19937 random(1);
        // The fixed seed gives every run the same queries.
        std::uniform_real_distribution<double> across(-extent, extent), unit(0, 1);
        const double cell = 2 * extent / 256;
        for (int n = 0; n < kQueryCount; ++n) {
            const int axis = n % 3;
            Vec3d origin(across(random), across(random), across(random)), direction(0, 0, 0);
            // The ray starts at -1.5 x extent on its axis, outside the root, and points along
            // +axis; the axis cycles through x, y and z.
            origin[axis] = -extent * 1.5;
            direction[axis] = 1;
            rayOrigins.push_back(origin);
            rayDirections.push_back(direction);
            const Vec3d p = torusPoint(int(unit(random) * kAround), int(unit(random) * kTube));
            // The point is moved by less than one cell along each axis.
            points.push_back(p + Vec3d(unit(random), unit(random), unit(random)) * cell);
            const Vec3d q = torusPoint(int(unit(random) * kAround), int(unit(random) * kTube));
            // The box is the 256-grid cell that holds q: with cell = 28/256 = 0.109375 and q.x =
            // 3.0, floor(27.43) = 27 gives [2.953, 3.0625].
            for (int a = 0; a < 3; ++a) boxes.push_back(float(std::floor(q[a] / cell) * cell));
            for (int a = 0; a < 3; ++a) boxes.push_back(float((std::floor(q[a] / cell) + 1) * cell));
        }
        for (int n = 0; n < kQueryCount; ++n) {
            // n runs over 0..4095, which maps to a 64 x 64 grid of rows and columns.
            const int row = n / 64, column = n % 64;
            // Rays along z on a 64 x 64 patch of the 256 x 256 scan grid.
            scanOrigins.push_back(Vec3d(-extent + (96 + column + 0.5) * cell, -extent + (32 + row + 0.5) * cell,
                                        -extent * 1.5));
            scanDirections.push_back(Vec3d(0, 0, 1));
            // Points and boxes walking a 64 x 64 patch of the surface.
            const Vec3d p = torusPoint(row * 2, column * 2);
            scanPoints.push_back(p + Vec3d(0.3, 0.2, 0.1) * cell);
            for (int a = 0; a < 3; ++a) scanBoxes.push_back(float(std::floor(p[a] / cell) * cell));
            for (int a = 0; a < 3; ++a) scanBoxes.push_back(float((std::floor(p[a] / cell) + 1) * cell));
        }
    }
};

Scene& scene()
{
    // The scene is built on the first call and kept for the whole process, so its construction is
    // not timed by the later benchmarks.
    static Scene* s = new Scene;
    return *s;
}

// --- the plain traversal, for comparison ----------------------------------

void plainCast(const SceneTriangleOctreeNode& node, const Vec3d& o, const Vec3d& d, const Vec3d& far,
               std::vector<RayHit>* hits)
{
    // Children come first, then the node's own triangles; there is no ordering and no early stop,
    // so every hit along the segment is collected.
    for (const auto& child : node.myChildren)
        if (child && child->intersectsSegment(o, far)) plainCast(*child, o, d, far, hits);
    for (const SceneTriangle& tri : node.myTriangles) {
        double t, u, v;
        if (!rayTriangleIntersect(o, d, tri.vertex1, tri.vertex0, tri.vertex2, &t, &u, &v)) continue;
        RayHit& hit = hits->emplace_back();
        hit.triangle = &tri;
        hit.point = o + d * t;
        hit.texture = tri.texture;
        hit.squaredDistance = (hit.point - o).squaredLength();
    }
}

// The cube prunes children that miss it; best holds a squared distance that only shrinks, while
// the cube keeps its size.
void plainNearest(const SceneTriangleOctreeNode& node, const Vec3d& p, const Box3d& cube, double* best,
                  const SceneTriangle** found)
{
    for (const auto& child : node.myChildren)
        if (child && child->overlapsBox(cube)) plainNearest(*child, p, cube, best, found);
    for (const SceneTriangle& tri : node.myTriangles) {
        const Vec3d corners[3] = {tri.vertex1, tri.vertex0, tri.vertex2};
        PointTriangleDistance q(p, corners);
        const double d2 = q.squaredDistance();
        // With <=, an equal distance goes to the triangle visited later.
        if (d2 <= *best) {
            *best = d2;
            *found = &tri;
        }
    }
}

class AcceptAll : public EdgeFilter {
public:
    // Every edge is accepted, so findEdges is timed on the lookup alone.
    bool accept(int) override { return true; }
};

// One 256th of the model width, the same cell as the scan grid, about 0.109.
constexpr float kCubeEdge = float(2 * (kMajor + kMinor) / 256);

void BM_CastRay(benchmark::State& state)
{
    Scene& s = scene();
    // An argument of 1 selects scan order, and 0 the random order.
    const auto& origins = state.range(0) ? s.scanOrigins : s.rayOrigins;
    const auto& directions = state.range(0) ? s.scanDirections : s.rayDirections;
    std::vector<RayHit> hits;
    // The reserve keeps the vector's growth out of the timing.
    hits.reserve(10000);
    size_t n = 0, total = 0;
    for (auto _ : state) {
        hits.clear();
        s.octree->castRay(origins[n], directions[n], &hits);
        total += hits.size();
        n = (n + 1) % kQueryCount;
    }
    // One item per iteration, so items per second is queries per second.
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["hits/query"] = double(total) / double(state.iterations());
}
BENCHMARK(BM_CastRay)->ArgName("scanOrder")->Arg(0)->Arg(1);

void BM_CastRayPlain(benchmark::State& state)
{
    Scene& s = scene();
    std::vector<RayHit> hits;
    hits.reserve(10000);
    size_t n = 0;
    for (auto _ : state) {
        hits.clear();
        // The far end lies 1e6 along the direction, well beyond the model, so the segment covers
        // the whole ray inside it.
        plainCast(s.octree->myRoot, s.rayOrigins[n], s.rayDirections[n], s.rayOrigins[n] + s.rayDirections[n] * 1e6,
                  &hits);
        n = (n + 1) % kQueryCount;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_CastRayPlain);

void BM_FindNearest(benchmark::State& state)
{
    Scene& s = scene();
    const auto& points = state.range(0) ? s.scanPoints : s.points;
    RefPointer<TextureSource> texture;
    double u, v, d2;
    Vec3d hit, normal;
    int material;
    size_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            s.octree->findNearest(points[n], kCubeEdge, texture, &u, &v, &d2, &hit, &normal, &material));
        n = (n + 1) % kQueryCount;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_FindNearest)->ArgName("scanOrder")->Arg(0)->Arg(1);

void BM_FindNearestPlain(benchmark::State& state)
{
    Scene& s = scene();
    size_t n = 0;
    // h is half the cube edge, so the cube is centred on p.
    const double h = kCubeEdge / 2.0f;
    for (auto _ : state) {
        const Vec3d& p = s.points[n];
        const Box3d cube(p - Vec3d(h, h, h), p + Vec3d(h, h, h));
        // The start is FLT_MAX, so the first triangle reached in the cube sets best.
        double best = FLT_MAX;
        const SceneTriangle* found = nullptr;
        plainNearest(s.octree->myRoot, p, cube, &best, &found);
        benchmark::DoNotOptimize(found);
        n = (n + 1) % kQueryCount;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_FindNearestPlain);

void BM_FindEdges(benchmark::State& state)
{
    Scene& s = scene();
    const auto& boxes = state.range(0) ? s.scanBoxes : s.boxes;
    AcceptAll filter;
    std::vector<MeshEdge*> edges;
    size_t n = 0, total = 0;
    for (auto _ : state) {
        // Each query reads six floats: the minimum x, y, z, then the maximum, as Scene pushed
        // them.
        s.finder->findEdges(&boxes[6 * n], &edges, &filter);
        total += edges.size();
        n = (n + 1) % kQueryCount;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["edges/query"] = double(total) / double(state.iterations());
}
BENCHMARK(BM_FindEdges)->ArgName("scanOrder")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
