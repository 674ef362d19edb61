/*
 * Builds closed and open shapes from triangles, reconstructs them through TestScene::reconstruct
 * and checks the mesh's counts, topology and distances against values that follow from the input.
 * For boxes, the expected vertex, edge and triangle counts come from how many grid points fall
 * inside the box along each axis, so box faces must avoid grid planes. The sphere, two-box and
 * sheet tests check closedness, component count and Euler characteristic. One test ties each
 * flagged octree leaf to a mesh vertex inside that leaf's cell, with as many mesh vertices as
 * flagged leaves.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tests/reconstruction/ReconstructionFixture.h"

namespace {

// Grid points strictly inside [lo, hi] along one axis; false when one of the
// two faces lies on a grid plane (or within 1e-9 cells of one).
bool gridPointsInside(double origin, double cell, int resolution, double lo, double hi, int* count)
{
    *count = 0;
    // Points i = 0..resolution cover both ends of the grid, so a face on the outermost plane is
    // caught too; a false return leaves count partial.
    for (int i = 0; i <= resolution; ++i) {
        double g = origin + i * cell;
        if (std::fabs(g - lo) < 1e-9 * cell || std::fabs(g - hi) < 1e-9 * cell) return false;
        if (g > lo && g < hi) ++*count;
    }
    return true;
}

// Outside the box the result is the Euclidean distance built from each axis's overshoot; inside,
// it is the distance to the nearest face. For the unit box, p = (2, 0.5, 0.5) overshoots only x by
// 1 and gives 1, while p = (0.5, 0.5, 0.2) is inside and gives min(0.5, 0.5, 0.2) = 0.2. A point
// on a face gives 0.
double distanceToBoxSurface(const Vec3d& p, const Vec3d& lo, const Vec3d& hi)
{
    double outside = 0, inside = 1e300;
    for (int a = 0; a < 3; ++a) {
        double d = std::fmax(lo[a] - p[a], p[a] - hi[a]);
        if (d > 0) outside += d * d;
        inside = std::fmin(inside, std::fmin(p[a] - lo[a], hi[a] - p[a]));
    }
    return outside > 0 ? std::sqrt(outside) : std::fmax(inside, 0.0);
}

TEST(ReconstructionShapes, BoxCountsFollowFromTheGrid)
{
    struct Case { Vec3d lo, hi; int resolution, quality; } cases[] = {
        {{0.13, 0.21, 0.37}, {1.71, 1.29, 0.93}, 16, 0},
        {{0.13, 0.21, 0.37}, {1.71, 1.29, 0.93}, 16, 1},
        {{-2.05, 3.1, 0.55}, {1.33, 4.87, 2.22}, 24, 0},
        {{0.5, 0.5, 0.5}, {0.77, 0.61, 0.93}, 8, 0},
    };
    for (const Case& c : cases) {
        std::vector<Triangle> tris;
        addBox(tris, c.lo, c.hi);
        TestScene scene(tris);
        Vec3d origin, extent;
        scene.gridFor(c.resolution, origin, extent);
        // Cells are taken as cubes: the x extent divided by the resolution serves as the spacing
        // on every axis.
        double cell = extent.x / c.resolution;
        int n[3];
        for (int a = 0; a < 3; ++a)
            ASSERT_TRUE(gridPointsInside(origin[a], cell, c.resolution, c.lo[a], c.hi[a], &n[a]));
        // Each n must be at least one, so the box encloses a grid point and s is positive.
        ASSERT_GE(n[0] * n[1] * n[2], 1);
        // The expected counts are those of a closed surface of 4s triangles: each edge is shared
        // by two triangles, giving 4s * 3 / 2 = 6s edges, and Euler characteristic 2 then gives 2
        // + 6s - 4s = 2s + 2 vertices. For n = (2, 1, 3), s = 2 + 3 + 6 = 11, giving 24 vertices,
        // 66 edges and 44 triangles.
        int s = n[0] * n[1] + n[1] * n[2] + n[2] * n[0];

        bool ok = false;
        RefPointer<DualContourOctreeTool> tool = scene.reconstruct(c.resolution, c.quality, 8, 0, nullptr, &ok);
        ASSERT_TRUE(ok);
        const Mesh& mesh = *tool->getMesh();
        MeshShape shape(mesh);
        SCOPED_TRACE(c.resolution);
        EXPECT_EQ(shape.vertices, 2 * s + 2);
        EXPECT_EQ(shape.edges, 6 * s);
        EXPECT_EQ(shape.triangles, 4 * s);
        EXPECT_EQ(shape.borderEdges + shape.otherEdges, 0);
        EXPECT_EQ(shape.components, 1);
        EXPECT_TRUE(shape.distinctCorners);
        EXPECT_TRUE(mesh.checkMeshByTriangles());
        EXPECT_TRUE(mesh.checkMeshByEdges());
        EXPECT_TRUE(mesh.checkMeshByVertices());
        // Every vertex lies within 2% of a cell of the box surface, whether it is inside or
        // outside the box.
        for (const MeshVertex& v : mesh.myVertices)
            EXPECT_LT(distanceToBoxSurface(Vec3d(v.position), c.lo, c.hi), 0.02 * cell);
        // Bits 0, 1 and 2 of k choose hi or lo on x, y and z, so k = 5 gives (hi.x, lo.y, hi.z).
        // Some vertex must sit within 2% of a cell of each of the eight corners, so the sharp
        // corners are reproduced rather than rounded off.
        for (int k = 0; k < 8; ++k) {
            Vec3d corner(k & 1 ? c.hi.x : c.lo.x, k & 2 ? c.hi.y : c.lo.y, k & 4 ? c.hi.z : c.lo.z);
            double best = 1e300;
            for (const MeshVertex& v : mesh.myVertices) best = std::fmin(best, (Vec3d(v.position) - corner).length());
            EXPECT_LT(best, 0.02 * cell) << "corner " << k;
        }
    }
}

TEST(ReconstructionShapes, SphereIsClosedAndClose)
{
    const Vec3d centre(0.3, -0.2, 0.1);
    const double radius = 1.0;
    TestScene scene(makeSphere(centre, radius, 4));
    const int resolution = 32;
    bool ok = false;
    RefPointer<DualContourOctreeTool> tool = scene.reconstruct(resolution, 0, 8, 0, nullptr, &ok);
    ASSERT_TRUE(ok);
    const Mesh& mesh = *tool->getMesh();
    MeshShape shape(mesh);
    EXPECT_GT(shape.triangles, 1000);
    EXPECT_EQ(shape.borderEdges + shape.otherEdges, 0);
    EXPECT_EQ(shape.components, 1);
    // Euler characteristic 2 over the used vertices, together with one component and no border
    // edges, means a closed surface of sphere topology.
    EXPECT_EQ(shape.usedVertexEulerCharacteristic(mesh), 2);
    EXPECT_TRUE(shape.distinctCorners);
    EXPECT_TRUE(mesh.checkMeshByTriangles());
    EXPECT_TRUE(mesh.checkMeshByEdges());
    EXPECT_TRUE(mesh.checkMeshByVertices());
    const double cell = tool->myCellSize.x;
    // Tolerance is in cells: every vertex must lie within a tenth of a cell of the sphere of the
    // given radius.
    for (const MeshVertex& v : mesh.myVertices)
        EXPECT_LT(std::fabs((Vec3d(v.position) - centre).length() - radius), 0.1 * cell);
}

TEST(ReconstructionShapes, EveryVertexLiesInItsOwnCell)
{
    TestScene scene(makeSphere({0, 0, 0}, 1.0, 3));
    for (int quality : {0, 1}) {
        RefPointer<DualContourOctreeTool> tool = scene.reconstruct(20, quality, 6, 0);
        DualContourNodeStore& store = *tool->getNodeStore();
        const Mesh& mesh = *tool->getMesh();
        int withVertex = 0;
        // Walks all 20^3 cells of the resolution-20 grid; cells without a leaf or without the
        // vertex flag are skipped.
        for (int z = 0; z < 20; ++z)
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < 20; ++x) {
                    const CellOctreeLeaf* leaf = store.leafAt(x, y, z);
                    if (!leaf || !(leaf->flags & kCellHasVertexFlag)) continue;
                    ++withVertex;
                    // This is the cell's low corner. Both bounds below are inclusive, so a vertex
                    // may sit on any face of its own cell.
                    Vec3d lo = tool->myOrigin + Vec3d(x * tool->myCellSize.x, y * tool->myCellSize.y,
                                                      z * tool->myCellSize.z);
                    for (int a = 0; a < 3; ++a) {
                        EXPECT_GE(leaf->vertex[a], lo[a]);
                        EXPECT_LE(leaf->vertex[a], lo[a] + tool->myCellSize[a]);
                    }
                    ASSERT_LT(size_t(leaf->vertexIndex), mesh.myVertices.size());
                    // The mesh must hold the leaf's double vertex converted to float, compared
                    // exactly.
                    EXPECT_TRUE(mesh.myVertices[size_t(leaf->vertexIndex)].position == leaf->vertex.toFloat());
                }
        // Each flagged leaf counts once, so the mesh must hold exactly as many vertices as there
        // are flagged leaves.
        EXPECT_EQ(size_t(withVertex), mesh.myVertices.size());
    }
}

TEST(ReconstructionShapes, TwoBoxesGiveTwoComponents)
{
    std::vector<Triangle> tris;
    addBox(tris, {0.11, 0.13, 0.17}, {1.03, 1.07, 0.97});
    addBox(tris, {1.61, 0.19, 0.23}, {2.57, 0.91, 1.09});  // about five cells away at resolution 24
    TestScene scene(tris);
    RefPointer<DualContourOctreeTool> tool = scene.reconstruct(24, 0, 8, 0);
    MeshShape shape(*tool->getMesh());
    EXPECT_EQ(shape.components, 2);
    EXPECT_EQ(shape.borderEdges + shape.otherEdges, 0);
    // Two closed sphere-like components give Euler characteristic 2 + 2 = 4.
    EXPECT_EQ(shape.usedVertexEulerCharacteristic(*tool->getMesh()), 4);
}

TEST(ReconstructionShapes, OpenSheetGivesAnOpenDisk)
{
    // A square sheet in a plane between grid planes, split into a fan of triangles.
    std::vector<Triangle> tris;
    const Vec3d c(0.51, 0.49, 0.437);
    const Vec3d corners[4] = {{0.03, 0.07, 0.437}, {1.01, 0.02, 0.437}, {0.97, 0.99, 0.437}, {0.04, 0.95, 0.437}};
    // Triangle i joins the centre to corners i and i + 1; for i = 3 the modulo wraps back to
    // corner 0, closing the fan of four.
    for (int i = 0; i < 4; ++i) tris.push_back({c, corners[i], corners[(i + 1) % 4]});
    TestScene scene(tris);
    RefPointer<DualContourOctreeTool> tool = scene.reconstruct(16, 0, 8, 0);
    const Mesh& mesh = *tool->getMesh();
    MeshShape shape(mesh);
    EXPECT_GT(shape.triangles, 50);
    EXPECT_EQ(shape.components, 1);
    EXPECT_EQ(shape.otherEdges, 0);
    EXPECT_GT(shape.borderEdges, 0);
    EXPECT_EQ(shape.borderLoops, 1);
    // A disk: one component, one border loop and Euler characteristic 1.
    EXPECT_EQ(shape.usedVertexEulerCharacteristic(mesh), 1);
    EXPECT_TRUE(mesh.checkMeshByTriangles());
    EXPECT_TRUE(mesh.checkMeshByEdges());
    EXPECT_TRUE(mesh.checkMeshByVertices());
    // All vertices stay on the sheet's plane to within a hundredth of a cell.
    for (const MeshVertex& v : mesh.myVertices) EXPECT_NEAR(v.position.z, 0.437, 0.01 * tool->myCellSize.z);
}

}  // namespace
