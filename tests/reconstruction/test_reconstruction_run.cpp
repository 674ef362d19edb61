/*
 * Exercises the dual-contour reconstruction run on small synthetic triangle scenes built with the
 * fixture's helpers. Runs with different thread counts, and the row-batched scan against
 * ray-by-ray scanning, must leave the same mesh and node store bit for bit. Further tests pin
 * quality levels, progress and cancellation reporting, and refusal of bad grids before allocation.
 * The scene ray caster and its bundled form are checked against the octree's own ray query, and
 * sample colours and the nearest-crossing rule on one cell edge are checked too. Random scenes
 * come from a seeded generator, so every run sees the same triangles.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "reconstruction/SceneRayCaster.h"
#include "tests/TestOutputCapture.h"
#include "tests/reconstruction/ReconstructionFixture.h"

namespace {

// A repeatable stream of doubles in [0, 1).
struct TestRandom {
    // Advanced on every call, so a given starting seed always replays the same sequence; the
    // comparison tests depend on that.
    uint64_t seed;
    double operator()()
    {
        // Unsigned arithmetic wraps modulo 2^64, so this linear congruential step is well defined
        // for every seed, zero included.
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        // The top 53 bits fill a double's mantissa exactly, and dividing by 2^53 maps them into
        // [0, 1) with no rounding up to 1.
        return double(seed >> 11) / double(1ull << 53);
    }
};

// Overlapping triangles with corners up to half a unit from centres in a
// cube of side `spread` about the origin; all but every third are scaled
// by smallSize.
void addRandomTriangles(std::vector<Triangle>& tris, TestRandom& next, int count, double spread,
                        double smallSize = 1.0)
{
    // Each triangle consumes nine values from the stream: three for the centre and three for each
    // of the two offset corners.
    for (int i = 0; i < count; ++i) {
        // Example: with smallSize 0.05, triangles 0, 3, 6, ... keep offsets up to 0.5 per axis
        // while the others shrink to at most 0.025.
        const double size = i % 3 == 0 ? 1.0 : smallSize;
        Vec3d c(next() * spread - spread / 2, next() * spread - spread / 2, next() * spread - spread / 2);
        // The centre itself is the first corner, so every triangle touches its sampled centre.
        tris.push_back({c, c + Vec3d(next() - 0.5, next() - 0.5, next() - 0.5) * size,
                        c + Vec3d(next() - 0.5, next() - 0.5, next() - 0.5) * size});
    }
}

std::vector<Triangle> featureScene()
{
    // A sphere, a box and an open sheet close together: sharp edges, borders
    // and cells crossed by several surfaces.
    std::vector<Triangle> tris = makeSphere({0.2, 0.1, 0.3}, 0.9, 3);
    // The box starts at x = 0.61, inside the sphere's x range of -0.7 to 1.1, so the two surfaces
    // intersect.
    addBox(tris, {0.61, -0.83, -0.27}, {1.93, 0.41, 0.87});
    // All four points share z = -0.513, so the three triangles form one flat fan around c with an
    // open outer border.
    const Vec3d c(-0.4, 0.2, -0.513), a(-1.3, -0.7, -0.513), b(0.7, -0.9, -0.513), d(0.3, 1.2, -0.513);
    tris.push_back({c, a, b});
    tris.push_back({c, b, d});
    tris.push_back({c, d, a});
    return tris;
}

// The two stores hold the same pool, free lists, bit grids and leaves.
void expectSameStore(const DualContourNodeStore& a, const DualContourNodeStore& b, int r)
{
    ASSERT_EQ(a.myPool.size(), b.myPool.size());
    // A bytewise compare demands identical doubles at identical offsets, so even equal-looking
    // values with different bits, or a different allocation order, fail here.
    EXPECT_EQ(std::memcmp(a.myPool.data(), b.myPool.data(), a.myPool.size() * sizeof(double)), 0);
    // The free lists must match as well, so blocks have to be released and reused in the same
    // order whatever the thread count.
    for (int k = 0; k < 6; ++k) EXPECT_EQ(a.myFreeLists[k], b.myFreeLists[k]);
    for (const BinaryGrid* g : {&a.myNearGrid, &a.myOccupancyGrid}) {
        // Picks b's grid matching the one of a being visited, by comparing its address.
        const BinaryGrid& h = g == &a.myNearGrid ? b.myNearGrid : b.myOccupancyGrid;
        ASSERT_EQ(g->byteCount(), h.byteCount());
        EXPECT_EQ(std::memcmp(g->myData.get(), h.myData.get(), g->byteCount()), 0);
    }
    // Only indices in [0, r) on each axis are visited; callers pass the resolution both stores
    // were set up with.
    for (int z = 0; z < r; ++z)
        for (int y = 0; y < r; ++y)
            for (int x = 0; x < r; ++x) {
                const CellOctreeLeaf* la = a.leafAt(x, y, z);
                const CellOctreeLeaf* lb = b.leafAt(x, y, z);
                ASSERT_EQ(la == nullptr, lb == nullptr);
                if (!la) continue;
                EXPECT_EQ(la->poolOffset, lb->poolOffset);
                EXPECT_EQ(la->flags, lb->flags);
                EXPECT_EQ(la->vertexIndex, lb->vertexIndex);
                // Vertices are compared bitwise, like the pool.
                EXPECT_EQ(std::memcmp(&la->vertex, &lb->vertex, sizeof(Vec3d)), 0);
            }
}

TEST(ReconstructionRun, ThreadsGiveTheSameMeshAndStoreAsOneThread)
{
    TestScene scene(featureScene());
    for (int quality : {0, 1}) {
        // The first argument is the resolution, the second the quality and the fourth the thread
        // count; only the thread count differs between the two runs.
        RefPointer<DualContourOctreeTool> one = scene.reconstruct(28, quality, 6, 1);
        RefPointer<DualContourOctreeTool> many = scene.reconstruct(28, quality, 6, 7);
        SCOPED_TRACE(quality);
        // The size floor keeps two empty or trivial results from passing as equal.
        EXPECT_GT(one->getMesh()->myTriangles.size(), 1000u);
        EXPECT_TRUE(sameMesh(*one->getMesh(), *many->getMesh()));
        expectSameStore(*one->getNodeStore(), *many->getNodeStore(), 28);
    }
}

TEST(ReconstructionRun, ScanFillsTheStoreAsSingleRaysInOrderDo)
{
    // The scan casts a row's rays together, stores samples without
    // expanding cells and marks the near grid at the end; the reference
    // casts and stores ray by ray in pass, row, ray order.
    std::vector<Triangle> tris = featureScene();
    TestRandom next{31};
    addRandomTriangles(tris, next, 300, 2.0);
    TestScene scene(tris);
    const int r = 27;
    Vec3d origin, extent;
    // Fills origin and extent with the grid box the fixture uses for resolution r, so both tools
    // see the same grid.
    scene.gridFor(r, origin, extent);
    RefPointer<DualContourOctreeTool> tools[2];
    for (RefPointer<DualContourOctreeTool>& tool : tools) {
        tool = new DualContourOctreeTool(scene.mesh.get(), scene.finder.get());
        // Both tools use five threads, so any difference comes from batched versus single-ray
        // scanning, not from the thread count.
        tool->setThreadCount(5);
        tool->setup(r, origin, extent, 0, 6);
    }
    // One call runs all three axis passes of the batched scan.
    ASSERT_TRUE(tools[0]->scanModel(scene.octree.get()));
    // The reference walks axis, then row, then ray, the order the batched scan's stored result has
    // to reproduce.
    for (int axis = 0; axis < 3; ++axis)
        for (int row = 0; row < r; ++row)
            for (int ray = 0; ray < r; ++ray)
                tools[1]->scanRay(scene.octree.get(), tools[1]->rayOrigin(axis, row, ray),
                                  tools[1]->myAxisDirections[axis], axis);
    // The floor ensures the extra random triangles produced enough samples for the store
    // comparison to mean something.
    EXPECT_GT(tools[0]->getNodeStore()->myPool.size(), 10000u);
    expectSameStore(*tools[0]->getNodeStore(), *tools[1]->getNodeStore(), r);
}

TEST(ReconstructionRun, QualityBestEqualsFast)
{
    TestScene scene(featureScene());
    // Quality 0 and quality 2 are expected to give identical meshes, while quality 1 must differ.
    RefPointer<DualContourOctreeTool> fast = scene.reconstruct(20, 0, 7, 0);
    RefPointer<DualContourOctreeTool> best = scene.reconstruct(20, 2, 7, 0);
    RefPointer<DualContourOctreeTool> better = scene.reconstruct(20, 1, 7, 0);
    EXPECT_TRUE(sameMesh(*fast->getMesh(), *best->getMesh()));
    // The feature-edge term moves vertices at the box's edges.
    EXPECT_FALSE(sameMesh(*fast->getMesh(), *better->getMesh()));
}

TEST(ReconstructionRun, FinishedRunReportsTheDebugListSizes)
{
    TestScene scene(featureScene());
    StdoutCapture capturedStdout;
    bool ok = false;
    // Resolution 8 with one thread and no progress object; ok reports whether the run finished.
    RefPointer<DualContourOctreeTool> tool = scene.reconstruct(8, 0, 8, 1, nullptr, &ok);
    const std::string out = capturedStdout.take();
    ASSERT_TRUE(ok);
    // The run's standard output must end with four debug list reports, each of size zero.
    const std::string tail = "graphic::gLineList size= 0  bytes= 0\n"
                             "graphic::gTriangleList size= 0  bytes= 0\n"
                             "graphic::gRGBTriangleList size= 0  bytes= 0\n"
                             "graphic::gMaterialList size= 0  bytes= 0\n";
    ASSERT_GE(out.size(), tail.size());
    // Only the suffix is compared, so earlier output lines do not matter.
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}

TEST(ReconstructionRun, ScanReportsEveryThirdRowOfEachPass)
{
    std::vector<Triangle> tris;
    addBox(tris, {0.13, 0.21, 0.37}, {1.71, 1.29, 0.93});
    TestScene scene(tris);
    RefPointer<RecordingProgress> holder = new RecordingProgress;
    RecordingProgress& progress = *holder;
    bool ok = false;
    // Resolution 32 with three threads; progress records every fraction, message and finish call.
    RefPointer<DualContourOctreeTool> tool = scene.reconstruct(32, 0, 4, 3, holder.get(), &ok);
    ASSERT_TRUE(ok);
    // 11 reports per scan pass (rows 0, 3, ..., 30), then per phase 32 slabs of
    // 11 row reports and one slab report.
    ASSERT_EQ(progress.fractions.size(), size_t(33 + 2 * 32 * 12));
    EXPECT_EQ(progress.fractions[0], 0.0f);
    // Row 3 of 32 in the first of three passes: 3 / 32 / 3 = 0.03125.
    EXPECT_FLOAT_EQ(progress.fractions[1], float(3.0 / 32 / 3));
    EXPECT_FLOAT_EQ(progress.fractions[11], 1.0f / 3);
    EXPECT_FLOAT_EQ(progress.fractions[22], 2.0f / 3);
    // Report 33 opens the second phase, whose fractions restart at 0.
    EXPECT_EQ(progress.fractions[33], 0.0f);
    // After the first slab's 12 reports the second phase stands at 1/32.
    EXPECT_FLOAT_EQ(progress.fractions[33 + 12], 1.0f / 32);
    EXPECT_EQ(progress.events, (std::vector<std::string>{"message Scanning Model...", "message Computing MinPoints...",
                                                         "message Creating Geometry..."}));
    // A run that completes makes no finish call; only the cancelled runs below expect one.
    EXPECT_EQ(progress.finishes, 0);
}

TEST(ReconstructionRun, CancelInAnyPhaseStopsAtOnceAndLatches)
{
    TestScene scene(featureScene());
    // With resolution 32, reports 0 to 10 belong to the X pass and 11 to 21 to the Y pass. Reports
    // 33 to 416 fall in the minPoints phase and 417 to 800 in the contour phase, so each case
    // cancels in a different phase.
    struct Case { int cancelAt; const char* lastPhaseTrace; const char* absentTrace; } cases[] = {
        {0, "Scan in X:", "Scan in Y:"},
        {20, "Scan in Y:", "DualContour::Computing minPoints..."},
        {33 + 100, "DualContour::Computing minPoints...", "DualContour::Creating contour..."},
        {33 + 400, "DualContour::Creating contour...", "@"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cancelAt);
        RefPointer<RecordingProgress> holder = new RecordingProgress;
    RecordingProgress& progress = *holder;
        progress.cancelAtReport = c.cancelAt;
        TraceCapture trace;
        bool ok = true;
        RefPointer<DualContourOctreeTool> tool = scene.reconstruct(32, 0, 3, 4, holder.get(), &ok);
        EXPECT_FALSE(ok);
        // The refused report is the last one.
        EXPECT_EQ(progress.fractions.size(), size_t(c.cancelAt + 1));
        // A cancelled run calls finish exactly once.
        EXPECT_EQ(progress.finishes, 1);
        EXPECT_NE(trace.text().find("DualContourOctreeTool::checkProgress(): CANCELLED"), std::string::npos);
        EXPECT_NE(trace.text().find(c.lastPhaseTrace), std::string::npos);
        EXPECT_EQ(trace.text().find(c.absentTrace), std::string::npos);
        EXPECT_TRUE(tool->myCancelled);
        // These settings make the callback accept again, yet checkProgress must still refuse
        // because myCancelled stays set.
        progress.latched = false;
        progress.cancelAtReport = -1;
        EXPECT_FALSE(tool->checkProgress(0.5f));  // latched although the callback says go on
    }
}

TEST(ReconstructionRun, CancelledRunKeepsTheSequentialPartialResult)
{
    // A cancel in the vertex phase leaves exactly what one thread leaves.
    TestScene scene(featureScene());
    RefPointer<DualContourOctreeTool> tools[2];
    for (int i = 0; i < 2; ++i) {
        RefPointer<RecordingProgress> holder = new RecordingProgress;
    RecordingProgress& progress = *holder;
        // Report 183 lies 150 reports into the minPoints phase, in its 13th slab of 12 reports.
        progress.cancelAtReport = 33 + 150;
        // One thread against six, both cancelled at the same report.
        tools[i] = scene.reconstruct(32, 0, 3, i == 0 ? 1 : 6, holder.get());
    }
    EXPECT_GT(tools[0]->getMesh()->myVertices.size(), 10u);
    EXPECT_TRUE(sameMesh(*tools[0]->getMesh(), *tools[1]->getMesh()));
    // Counts the cells that hold a leaf in each store; both partial results must count the same.
    int stored[2] = {0, 0};
    for (int i = 0; i < 2; ++i)
        for (int z = 0; z < 32; ++z)
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 32; ++x) stored[i] += tools[i]->getNodeStore()->leafAt(x, y, z) != nullptr;
    EXPECT_EQ(stored[0], stored[1]);
}

TEST(ReconstructionRun, GridEdgeWeldingGivesTheBuildersMesh)
{
    // The contour fed with edges found on the grid against the plain feed
    // through the builder's welding tables (one thread): same records in the
    // same order, also for a run cancelled inside the contour phase, and with
    // far more threads than rows of work or records per list-building range.
    std::vector<Triangle> overlapping;
    // Five spheres with shifted centres and growing radii overlap one another and the box, so many
    // cells are crossed by several surfaces.
    for (int i = 0; i < 5; ++i) {
        std::vector<Triangle> s = makeSphere({0.31 * i, 0.17 * (i % 2), -0.23 * i}, 0.5 + 0.1 * i, 2);
        overlapping.insert(overlapping.end(), s.begin(), s.end());
    }
    addBox(overlapping, {-0.37, -0.41, -0.53}, {0.83, 0.29, 0.47});
    std::vector<Triangle> feature = featureScene();
    struct Case { const std::vector<Triangle>* triangles; int resolution; int quality; int cancelAt; int threads; } cases[] = {
        {&feature, 9, 0, -1, 5}, {&feature, 9, 0, -1, 200}, {&feature, 28, 1, -1, 5}, {&feature, 33, 0, -1, 5},
        {&overlapping, 24, 0, -1, 5}, {&overlapping, 47, 0, -1, 5},
        {&overlapping, 32, 0, 33 + 384 + 40, 5},  // in the contour phase
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.resolution << " cancel " << c.cancelAt << " threads " << c.threads);
        TestScene scene(*c.triangles);
        RefPointer<DualContourOctreeTool> tools[2];
        for (int i = 0; i < 2; ++i) {
            RefPointer<RecordingProgress> progress = new RecordingProgress;
            progress->cancelAtReport = c.cancelAt;
            // The last argument is false for the one-thread plain feed and true for the threaded
            // run with grid edge welding.
            tools[i] = scene.reconstruct(c.resolution, c.quality, 5, i == 0 ? 1 : c.threads, progress.get(), nullptr,
                                         i != 0);
        }
        const Mesh& plain = *tools[0]->getMesh();
        const Mesh& grid = *tools[1]->getMesh();
        EXPECT_GT(plain.myTriangles.size(), 100u);
        EXPECT_GT(plain.myNormals.size(), 10u);
        if (c.cancelAt >= 0) {
            EXPECT_TRUE(tools[0]->myCancelled);
            // A run cancelled during the contour phase must still leave a partial mesh, bounded
            // here by twice the sample count.
            EXPECT_LT(plain.myTriangles.size(), 2 * size_t(tools[0]->mySampleCount));
        }
        EXPECT_TRUE(sameMesh(plain, grid));
        // The welded mesh must also pass all three of the mesh's consistency checks.
        EXPECT_TRUE(grid.checkMeshByVertices() && grid.checkMeshByEdges() && grid.checkMeshByTriangles());
    }
}

TEST(ReconstructionRun, ModelFarFromTheOriginKeepsItsRows)
{
    // Far from the world origin (here about 10^6 cells) the world-space
    // rounding of a ray's own row would move samples into the neighbouring row.
    std::vector<Triangle> near, far;
    const Vec3d lo(0.13, 0.21, 0.37), hi(1.71, 1.29, 0.93);
    // The same box shifted by this offset must produce the same mesh shape as the one near the
    // origin.
    const Vec3d offset(150000.17, -130000.21, 140000.93);  // about 10^6 cells
    addBox(near, lo, hi);
    addBox(far, lo + offset, hi + offset);
    TestScene nearScene(near), farScene(far);
    RefPointer<DualContourOctreeTool> a = nearScene.reconstruct(16, 0, 8, 0);
    RefPointer<DualContourOctreeTool> b = farScene.reconstruct(16, 0, 8, 0);
    MeshShape sa(*a->getMesh()), sb(*b->getMesh());
    EXPECT_EQ(sb.vertices, sa.vertices);
    EXPECT_EQ(sb.triangles, sa.triangles);
    // No border edges means the far mesh stays closed.
    EXPECT_EQ(sb.borderEdges, 0);
    // Every sample lies on its own cell's edge.
    const DualContourNodeStore& store = *b->getNodeStore();
    int samples = 0, misplacedByWorldRule = 0;
    for (int z = 0; z < 16; ++z)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                DualContourCell cell;
                // Cells without stored data are skipped.
                if (!const_cast<DualContourNodeStore&>(store).accessCell(x, y, z, cell, false)) continue;
                // The cell's minimum corner, built from the grid origin plus index times cell
                // size.
                Vec3d cellMin = b->myOrigin + Vec3d(x * b->myCellSize.x, y * b->myCellSize.y, z * b->myCellSize.z);
                for (int axis = 0; axis < 3; ++axis) {
                    // points[2 * axis] holds the cell's sample on its edge along that axis; cells
                    // without one are skipped.
                    if (!axisSampleCount(cell.flags, axis)) continue;
                    ++samples;
                    for (int k = 0; k < 3; ++k)
                        if (k != axis) {
                            // The two coordinates across the ray must equal the cell corner
                            // exactly, with no world-space rounding.
                            EXPECT_EQ(cell.points[2 * axis][k], cellMin[k]);
                            // The index the world coordinates would give.
                            double q = (cell.points[2 * axis][k] - b->myOrigin[k]) /
                                       (b->myCellSize[k] * 0.99999999999);
                            if (int(q) != (k == 0 ? x : (k == 1 ? y : z))) ++misplacedByWorldRule;
                        }
                }
            }
    EXPECT_GT(samples, 100);
    // At least one such mismatch shows the fixture really reaches the rounding regime.
    EXPECT_GT(misplacedByWorldRule, 0);  // the fixture does exercise the rounding
}

TEST(ReconstructionRun, BadGridsAndEmptyScenesAreRefused)
{
    std::vector<Triangle> tris;
    addBox(tris, {0.13, 0.21, 0.37}, {1.71, 1.29, 0.93});
    TestScene scene(tris);
    // Every value lies outside the accepted 2..1024, including negative, zero, just above the
    // limit and far above it.
    for (int resolution : {-3, 0, 1, 1025, 1 << 20}) {
        SCOPED_TRACE(resolution);
        TraceCapture trace;
        RefPointer<DualContourOctreeTool> tool = new DualContourOctreeTool(scene.mesh.get(), scene.finder.get());
        tool->setup(resolution, {0, 0, 0}, {2, 2, 2}, 0, 8);
        // A refused setup leaves the store at size zero.
        EXPECT_EQ(tool->getNodeStore()->mySize, 0);  // nothing allocated
        RefPointer<RecordingProgress> holder = new RecordingProgress;
    RecordingProgress& progress = *holder;
        EXPECT_FALSE(tool->createVoxelVolume(scene.octree.get(), holder.get()));
        EXPECT_NE(trace.text().find("resolution outside 2..1024"), std::string::npos);
        // Refusal comes before any progress report and leaves the mesh empty.
        EXPECT_TRUE(progress.fractions.empty());
        EXPECT_TRUE(tool->getMesh()->myVertices.empty());
    }
    {
        TraceCapture trace;
        RefPointer<DualContourOctreeTool> tool = new DualContourOctreeTool(scene.mesh.get(), scene.finder.get());
        // A zero extent is refused as an empty grid box.
        tool->setup(8, {0, 0, 0}, {0, 0, 0}, 0, 8);
        EXPECT_FALSE(tool->createVoxelVolume(scene.octree.get(), nullptr));
        EXPECT_NE(trace.text().find("empty or invalid grid box"), std::string::npos);
    }
    {
        // A scene without triangles is refused even with a valid grid.
        TestScene empty({});
        TraceCapture trace;
        RefPointer<DualContourOctreeTool> tool = new DualContourOctreeTool(empty.mesh.get(), empty.finder.get());
        tool->setup(8, {0, 0, 0}, {1, 1, 1}, 0, 8);
        EXPECT_FALSE(tool->createVoxelVolume(empty.octree.get(), nullptr));
        EXPECT_NE(trace.text().find("the scene has no triangles"), std::string::npos);
    }
    // The smallest and a large supported grid run.
    bool ok = false;
    // Resolution 2, the smallest accepted value, must complete.
    scene.reconstruct(2, 0, 2, 0, nullptr, &ok);
    EXPECT_TRUE(ok);
}

TEST(ReconstructionRun, RayCasterMatchesTheOctreeQuery)
{
    std::vector<Triangle> tris = featureScene();
    // Overlapping random triangles as well.
    TestRandom next{12345};
    addRandomTriangles(tris, next, 400, 3.0);
    TestScene scene(tris);
    size_t total = 0;
    for (int i = 0; i < 3000; ++i) {
        int axis = i % 3;
        Vec3d origin(next() * 4 - 2, next() * 4 - 2, next() * 4 - 2);
        // The origin starts at -3 along the ray's axis, before the scene along that axis.
        origin[axis] = -3;
        Vec3d direction(0, 0, 0);
        direction[axis] = 1;
        // Every seventh ray gets a random direction instead of the axis.
        if (i % 7 == 0) direction = Vec3d(next() - 0.5, next() - 0.5, next() - 0.5);
        if (i % 5 == 1) {
            // On the faces and edges between cells of some depth, where the
            // cell test needs its exact form.
            const SceneTriangleOctreeNode& root = scene.octree->myRoot;
            // Worked number: cells is 2 to 64 across the root; snapping to multiples of root size
            // / cells puts the origin on cell faces or edges at that depth.
            const double cells = double(1 << (1 + i % 6));
            for (int a = 0; a < 3; ++a)
                if (a != axis)
                    origin[a] = root.myOrigin[a] + std::floor(next() * cells) * (root.mySize[a] / cells);
        }
        std::vector<RayHit> expected;
        scene.octree->castRay(origin, direction, &expected);
        std::vector<ScanHit> actual;
        castSceneRay(*scene.octree, origin, direction, actual);
        ASSERT_EQ(actual.size(), expected.size()) << i;
        for (size_t k = 0; k < actual.size(); ++k) {
            EXPECT_EQ(actual[k].triangle, expected[k].triangle);
            // Hit points must match bitwise and u, v exactly, not just within a tolerance.
            EXPECT_EQ(std::memcmp(&actual[k].point, &expected[k].point, sizeof(Vec3d)), 0);
            EXPECT_EQ(actual[k].u, expected[k].u);
            EXPECT_EQ(actual[k].v, expected[k].v);
        }
        total += actual.size();
    }
    // The floor ensures the rays actually hit enough triangles to test.
    EXPECT_GT(total, 1000u);
}

TEST(ReconstructionRun, RayBundleGivesEveryRayItsOwnHits)
{
    std::vector<Triangle> tris = featureScene();
    // Large and tiny overlapping triangles, so that cells of every depth hold some.
    TestRandom next{777};
    addRandomTriangles(tris, next, 600, 3.0, 0.05);
    TestScene scene(tris);
    const SceneTriangleOctreeNode& root = scene.octree->myRoot;
    // One scratch object is reused across all bundles, so state left from an earlier bundle must
    // not leak into a later one.
    SceneRayBundleScratch scratch;
    size_t total = 0;
    for (int bundle = 0; bundle < 90; ++bundle) {
        const int axis = bundle % 3;
        Vec3d direction(0, 0, 0);
        // Odd bundles cast along +axis and even ones along -axis.
        direction[axis] = bundle % 2 ? 1 : -1;
        if (bundle % 10 == 9) direction = Vec3d(next() - 0.5, next() - 0.5, next() - 0.5);  // cast one by one
        // Rows of a grid (some on the faces between octree cells, some far
        // outside the tree, one not finite), and scattered rays.
        std::vector<Vec3d> origins;
        // b and c are the two axes across the ray; for axis 1, b = 0 and c = 2.
        const int b = axis == 0 ? 1 : 0, c = axis == 2 ? 1 : 2;
        const double cells = double(1 << (1 + bundle % 6));
        // When bundle % 4 == 1 the row lies on a cell face of the chosen depth; otherwise it is
        // placed at random.
        const double rowC = bundle % 4 == 1 ? root.myOrigin[c] + std::floor(next() * cells) * (root.mySize[c] / cells)
                                            : next() * 4 - 2;
        // Between 1 and 120 rays per bundle.
        const int count = 1 + int(next() * 120);
        for (int j = 0; j < count; ++j) {
            Vec3d o(0, 0, 0);
            o[axis] = -3;
            o[c] = bundle % 5 == 3 ? next() * 4 - 2 : rowC;
            // On face rows the j-th ray steps one cell width, so with up to 120 rays and as few as
            // 2 cells many start far outside the root; other rows spread evenly over [-2.5, 2.5).
            o[b] = bundle % 4 == 1 ? root.myOrigin[b] + j * (root.mySize[b] / cells) : -2.5 + j * (5.0 / count);
            origins.push_back(o);
        }
        // A non-finite origin must simply get no hits.
        if (bundle % 6 == 0) origins.push_back(Vec3d(NAN, 0, 0));
        // Reversing the origins checks that the bundle makes no assumption about their order.
        if (bundle % 7 == 0) std::reverse(origins.begin(), origins.end());
        // Two spare slots beyond the rays must stay untouched.
        std::vector<std::vector<ScanHit>> hits(origins.size() + 2);
        castSceneRays(*scene.octree, origins, direction, hits, scratch);
        for (size_t j = 0; j < origins.size(); ++j) {
            std::vector<ScanHit> expected;
            castSceneRay(*scene.octree, origins[j], direction, expected);
            ASSERT_EQ(hits[j].size(), expected.size()) << bundle << " " << j;
            for (size_t k = 0; k < expected.size(); ++k) {
                EXPECT_EQ(hits[j][k].triangle, expected[k].triangle);
                EXPECT_EQ(std::memcmp(&hits[j][k].point, &expected[k].point, sizeof(Vec3d)), 0);
                EXPECT_EQ(hits[j][k].u, expected[k].u);
                EXPECT_EQ(hits[j][k].v, expected[k].v);
            }
            total += expected.size();
        }
        // Checks that the first spare slot is still empty, so the bundle writes only the slots of
        // its own rays.
        EXPECT_TRUE(hits[origins.size()].empty());
    }
    EXPECT_GT(total, 2000u);
}

TEST(ReconstructionRun, RayInTheFaceBetweenTwoOctreeCellsFindsItsHit)
{
    // The line x = 0.52 lies in the face between the root's children; the
    // sheet crosses it.
    std::vector<Triangle> tris = {{Vec3d(0.03, 0.07, 0.437), Vec3d(1.01, 0.02, 0.437), Vec3d(0.97, 0.99, 0.437)}};
    TestScene scene(tris);
    const SceneTriangleOctreeNode& root = scene.octree->myRoot;
    // Starts at the root's mid-plane in x, below the sheet, casting along +z.
    Vec3d origin(root.myOrigin.x + root.mySize.x / 2, 0.3, 0.0);
    std::vector<ScanHit> hits;
    castSceneRay(*scene.octree, origin, {0, 0, 1}, hits);
    ASSERT_FALSE(hits.empty());
    // The sheet lies at z = 0.437, so the first hit must be there.
    EXPECT_DOUBLE_EQ(hits[0].point.z, 0.437);
}

}  // namespace

namespace {

// Sampled by every scan thread at once: it only counts, atomically.
class FlatTexture : public TextureSource {
public:
    Rgba sample(const float uv[2]) const override
    {
        // Counted on every call from several threads, hence the atomic counters.
        ++lookups;
        // A coordinate counts as bad if it is non-finite or negative.
        if (!(std::isfinite(uv[0]) && std::isfinite(uv[1]) && uv[0] >= 0 && uv[1] >= 0)) ++badCoordinates;
        return {0.25f, 0.5f, 0.75f, 1.0f};
    }
    // Mutable because sample is const.
    mutable std::atomic<int> lookups{0}, badCoordinates{0};
};

TEST(ReconstructionRun, SampleColoursComeFromTextureMaterialOrWhite)
{
    // Three sheets at different heights: material 2 of a list, no material,
    // and a textured one whose material is ignored.
    auto sheet = [](double z) {
        return std::vector<Triangle>{{Vec3d(0.1, 0.1, z), Vec3d(1.9, 0.13, z), Vec3d(1.0, 1.9, z)}};
    };
    std::vector<Triangle> tris;
    for (double z : {0.31, 0.97, 1.63}) {
        auto t = sheet(z);
        tris.insert(tris.end(), t.begin(), t.end());
    }
    RefPointer<FlatTexture> texture = new FlatTexture;
    // Per-sheet material indices and textures; only the third sheet has a texture.
    TestScene scene(tris, {3, 0, 1}, {nullptr, nullptr, texture});
    const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 0.5f}, blue[4] = {0, 0, 1, 1}, black[4] = {0, 0, 0, 1};
    scene.octree->addMaterial(SceneMaterial(black, red, black, black, 0.1f, 0));
    scene.octree->addMaterial(SceneMaterial(black, blue, black, black, 0.2f, 0));
    scene.octree->addMaterial(SceneMaterial(black, green, black, black, 0.3f, 0));
    // The texture's reference count must be the same after the run as before it.
    const int32_t countBefore = texture->myRefCount;
    RefPointer<DualContourOctreeTool> tool = scene.reconstruct(12, 0, 4, 0);
    EXPECT_EQ(texture->myRefCount, countBefore);  // the scan keeps no texture references
    DualContourNodeStore& store = *tool->getNodeStore();
    int seen[3] = {0, 0, 0};
    for (int z = 0; z < 12; ++z)
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x) {
                DualContourCell cell;
                // Only cells holding a sample on their Z edge are checked.
                if (!store.accessCell(x, y, z, cell, false) || !axisSampleCount(cell.flags, 2)) continue;
                // Slot 4 is 2 * axis for axis 2, the Z edge sample.
                const float* c = cell.colors[4];
                double height = cell.points[4].z;
                // The thresholds 0.5 and 1.2 separate the sheets at 0.31, 0.97 and 1.63.
                int sheetIndex = height < 0.5 ? 0 : (height < 1.2 ? 1 : 2);
                ++seen[sheetIndex];
                // Sheet 0 expects the second colour of the third material added, sheet 1 plain
                // white, and sheet 2 the texture's colour.
                const float expected[3][4] = {{0, 1, 0, 0.5f}, {1, 1, 1, 1}, {0.25f, 0.5f, 0.75f, 1}};
                for (int k = 0; k < 4; ++k) EXPECT_EQ(c[k], expected[sheetIndex][k]) << sheetIndex;
                // The flat sheets must give normals of exactly unit length.
                EXPECT_EQ(cell.normals[4].squaredLength(), 1.0);
            }
    for (int k = 0; k < 3; ++k) EXPECT_GT(seen[k], 5) << k;
    EXPECT_GT(texture->lookups.load(), 0);
    // The scan must never pass the texture non-finite or negative coordinates.
    EXPECT_EQ(texture->badCoordinates.load(), 0);
}

}  // namespace

namespace {

TEST(ReconstructionRun, ScanRayKeepsTheNearestCrossingOfEachCellEdge)
{
    // Planes across the X line y = 3, z = 3 of a unit-cell grid over [0, 8)^3:
    // two in cell 2 (2.6 listed first, 2.3 nearer), one on grid point 5, one on
    // the grid's far face.
    auto plane = [](double x) {
        return std::vector<Triangle>{{Vec3d(x, 0.5, 0.5), Vec3d(x, 7.5, 0.5), Vec3d(x, 0.5, 7.5)},
                                     {Vec3d(x, 7.5, 0.5), Vec3d(x, 7.5, 7.5), Vec3d(x, 0.5, 7.5)}};
    };
    std::vector<Triangle> tris;
    for (double x : {2.6, 2.3, 5.0, 8.0}) {
        auto p = plane(x);
        tris.insert(tris.end(), p.begin(), p.end());
    }
    TestScene scene(tris);
    RefPointer<DualContourOctreeTool> tool = new DualContourOctreeTool(scene.mesh.get(), scene.finder.get());
    // Unit cells over [0, 8)^3 from origin zero.
    tool->setup(8, {0, 0, 0}, {8, 8, 8}, 0, 8);
    EXPECT_TRUE(tool->scanRay(scene.octree.get(), {0, 3, 3}, {1, 0, 0}, 0));
    DualContourNodeStore& store = *tool->getNodeStore();
    // 2.3 is nearer than 2.6 in cell 2, grid point 5 falls in cell 5, and the far face x = 8 falls
    // in the last cell, 7.
    struct Expect { int x; double at; } expected[] = {{2, 2.3}, {5, 5.0}, {7, 8.0}};
    for (const Expect& e : expected) {
        DualContourCell cell;
        ASSERT_TRUE(store.accessCell(e.x, 3, 3, cell, false)) << e.x;
        // Each stored cell holds exactly one sample, so the second crossing in cell 2 adds
        // nothing.
        EXPECT_EQ(cell.flags, 1);
        EXPECT_EQ(cell.points[0], Vec3d(e.at, 3, 3));
        // The normal of each crossing plane lies along x with magnitude exactly 1.
        EXPECT_EQ(std::fabs(cell.normals[0].x), 1.0);
    }
    int stored = 0;
    for (int x = 0; x < 8; ++x) stored += store.isStored(x, 3, 3);
    // Exactly three cells along the line are stored; no cell outside 2, 5 and 7 receives a sample.
    EXPECT_EQ(stored, 3);
}

}  // namespace
