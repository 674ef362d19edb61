// Winding of the output mesh: every triangle with a normal runs
// counter-clockwise around it, after conversion and after a bake, and the
// test does not depend on the model's unit.

#include <cmath>

#include <gtest/gtest.h>

#include "PipelineTestSupport.h"
#include "core/CompactMesh.h"

using namespace pipeline_test;

namespace {

// Triangles whose corners run clockwise around their stored normal.
int clockwiseTriangles(const CompactMesh& mesh)
{
    int count = 0;
    for (const CompactTriangle& t : mesh.myTriangles) {
        if (t.normal < 0) continue;
        const Vec3d p0(mesh.myVertices[t.vertices[0]]), p1(mesh.myVertices[t.vertices[1]]),
            p2(mesh.myVertices[t.vertices[2]]);
        const Vec3d a(p1.x - p0.x, p1.y - p0.y, p1.z - p0.z), b(p2.x - p0.x, p2.y - p0.y, p2.z - p0.z);
        const Vec3d c(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
        const Vec3f& n = mesh.myNormals[t.normal];
        if (c.x * n.x + c.y * n.y + c.z * n.z < 0) ++count;
    }
    return count;
}

}  // namespace

TEST(Winding, OutputTrianglesRunCounterClockwiseAroundTheirNormals)
{
    RefPointer<MorvendixScene> scene = loadFixture("textured_box.iv");
    ASSERT_TRUE(scene);
    ASSERT_TRUE(scene->resample(24, 0, 8));
    ASSERT_TRUE(scene->createCompactMesh());
    ASSERT_GT(scene->myOutputMesh->myTriangles.size(), 100u);
    EXPECT_EQ(clockwiseTriangles(*scene->myOutputMesh), 0);
    // The bake reorders every triangle's corners; the repair runs after it.
    ASSERT_TRUE(scene->computeTexture(0, 2, 2, false));
    EXPECT_EQ(clockwiseTriangles(*scene->myOutputMesh), 0);
}

TEST(Winding, RepairDoesNotDependOnTheModelsUnit)
{
    // Triangles in and across the axis planes, listed both ways round, with
    // normals that do not lie along y, plus a degenerate one.
    auto fixture = [](float scale) {
        RefPointer<CompactMesh> mesh = new CompactMesh;
        const Vec3f corners[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}, {2, 2, 2}, {0.3f, 0.7f, 0.1f}};
        for (const Vec3f& p : corners) mesh->myVertices.push_back(p * scale);
        mesh->myNormals = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-0.57735f, -0.57735f, -0.57735f}};
        const int triangles[][4] = {{0, 1, 2, 0}, {0, 2, 1, 0}, {0, 1, 2, 1}, {0, 2, 3, 2}, {0, 3, 2, 2},
                                    {1, 2, 3, 3}, {1, 3, 2, 3}, {6, 1, 3, 3}, {0, 4, 5, 0}};
        for (const auto& t : triangles) {
            CompactTriangle triangle(t[0], t[1], t[2], t[3]);
            triangle.texCoords[0] = 10, triangle.texCoords[1] = 11, triangle.texCoords[2] = 12;
            mesh->myTriangles.push_back(triangle);
        }
        return mesh;
    };
    RefPointer<MorvendixScene> unit = new MorvendixScene;
    unit->myOutputMesh = fixture(1.0f);
    unit->checkTriangleIndices();
    EXPECT_EQ(clockwiseTriangles(*unit->myOutputMesh), 0);

    RefPointer<MorvendixScene> small = new MorvendixScene;
    small->myOutputMesh = fixture(std::ldexp(1.0f, -12));
    small->checkTriangleIndices();
    ASSERT_EQ(small->myOutputMesh->myTriangles.size(), unit->myOutputMesh->myTriangles.size());
    for (size_t i = 0; i < unit->myOutputMesh->myTriangles.size(); ++i) {
        SCOPED_TRACE(i);
        const CompactTriangle& u = unit->myOutputMesh->myTriangles[i];
        const CompactTriangle& s = small->myOutputMesh->myTriangles[i];
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(s.vertices[k], u.vertices[k]);
            EXPECT_EQ(s.texCoords[k], u.texCoords[k]);
        }
    }
    // The collinear triangle stays as it was listed.
    EXPECT_EQ(small->myOutputMesh->myTriangles.back().vertices[1], 4);
    EXPECT_EQ(clockwiseTriangles(*small->myOutputMesh), 0);
}
