// The rebuilt surface of a closed model faces outward: the normals of the
// intermediate and simplified meshes and both the normals and the winding of
// the output mesh, after the bake.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "PipelineTestSupport.h"
#include "core/CompactMesh.h"
#include "core/Mesh.h"
#include "tests/pipeline/test_scene_load_support.h"

using namespace pipeline_test;

namespace {

constexpr double kPi = 3.14159265358979323846;

// A point of the model's interior nearest to p: a face faces outward when
// its normal points away from it.
using InnerPoint = std::function<Vec3d(const Vec3d& p)>;

// A torus around the z axis (radii R and r), its quads listed
// counter-clockwise seen from outside.
std::string torusFile(double R, double r, int around, int tube)
{
    std::string points, faces;
    for (int i = 0; i < around; ++i)
        for (int j = 0; j < tube; ++j) {
            const double u = 2 * kPi * i / around, v = 2 * kPi * j / tube;
            const double ring = R + r * std::cos(v);
            points += std::to_string(ring * std::cos(u)) + " " + std::to_string(ring * std::sin(u)) + " " +
                      std::to_string(r * std::sin(v)) + ",\n";
            auto at = [&](int a, int b) { return std::to_string((a % around) * tube + b % tube); };
            faces += at(i, j) + ", " + at(i + 1, j) + ", " + at(i + 1, j + 1) + ", " + at(i, j + 1) + ", -1,\n";
        }
    return "Separator { Coordinate3 { point [\n" + points + "] }\nIndexedFaceSet { coordIndex [\n" + faces + "] } }";
}

Vec3d centroidOf(const Vec3f& a, const Vec3f& b, const Vec3f& c)
{
    return Vec3d((double(a.x) + b.x + c.x) / 3, (double(a.y) + b.y + c.y) / 3, (double(a.z) + b.z + c.z) / 3);
}

// Share of the mesh's triangles whose normal points away from the interior.
double outwardShare(const Mesh& mesh, const InnerPoint& inner)
{
    int outward = 0, all = 0;
    for (size_t t = 0; t < mesh.myTriangles.size(); ++t) {
        const MeshTriangle& triangle = mesh.myTriangles[t];
        if (triangle.edges[2] == NIL || triangle.normal == NIL) continue;
        int v[3];
        mesh.getTriangleVertices(int(t), v);
        if (v[0] == NIL || v[1] == NIL || v[2] == NIL) continue;
        const Vec3d c =
            centroidOf(mesh.myVertices[v[0]].position, mesh.myVertices[v[1]].position, mesh.myVertices[v[2]].position);
        ++all;
        if (Vec3d(mesh.myNormals[triangle.normal]).dot(c - inner(c)) > 0) ++outward;
    }
    return all ? double(outward) / all : 0.0;
}

double outwardShare(const CompactMesh& mesh, const InnerPoint& inner)
{
    int outward = 0, all = 0;
    for (const CompactTriangle& t : mesh.myTriangles) {
        if (t.normal < 0) continue;
        const Vec3d c = centroidOf(mesh.myVertices[t.vertices[0]], mesh.myVertices[t.vertices[1]],
                                   mesh.myVertices[t.vertices[2]]);
        ++all;
        if (Vec3d(mesh.myNormals[t.normal]).dot(c - inner(c)) > 0) ++outward;
    }
    return all ? double(outward) / all : 0.0;
}

// The volume the corners' winding encloses: positive when the triangles run
// counter-clockwise seen from outside.
double signedVolume(const CompactMesh& mesh)
{
    double volume = 0;
    for (const CompactTriangle& t : mesh.myTriangles) {
        const Vec3d a(mesh.myVertices[t.vertices[0]]), b(mesh.myVertices[t.vertices[1]]),
            c(mesh.myVertices[t.vertices[2]]);
        volume += a.dot(b.cross(c)) / 6;
    }
    return volume;
}

}  // namespace

TEST(OutwardFaces, ClosedModelsComeOutFacingOutward)
{
    struct Case {
        const char* name;
        std::string body;
        int resolution;
        double volume;
        InnerPoint inner;
    };
    const InnerPoint centre = [](const Vec3d&) { return Vec3d(0, 0, 0); };
    const double R = 1.0, r = 0.4;
    const Case cases[] = {
        {"sphere", "Separator { Complexity { value 0.6 } Sphere { radius 1 } }", 16, 4 * kPi / 3, centre},
        {"box", "Separator { Cube { width 2 height 1 depth 1.5 } }", 16, 3.0, centre},
        {"torus", torusFile(R, r, 48, 24), 32, 2 * kPi * kPi * R * r * r,
         [R](const Vec3d& p) {
             const double d = std::sqrt(p.x * p.x + p.y * p.y);
             return d > 0 ? Vec3d(p.x * R / d, p.y * R / d, 0) : Vec3d(R, 0, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene_load_test::TempDir dir;
        RefPointer<MorvendixScene> scene =
            loadScene(dir.write("closed.iv", scene_load_test::inventorFile(c.body)));
        ASSERT_TRUE(scene);
        RunSettings settings;
        settings.resolution = c.resolution;
        settings.textureQuality = 1;
        ASSERT_TRUE(runStages(*scene, settings).completed);

        ASSERT_TRUE(scene->myIntermediateMesh && scene->mySimplifiedMesh && scene->myOutputMesh);
        EXPECT_GT(outwardShare(*scene->myIntermediateMesh, c.inner), 0.99);
        EXPECT_GT(outwardShare(*scene->mySimplifiedMesh, c.inner), 0.99);
        const CompactMesh& output = *scene->myOutputMesh;
        ASSERT_GE(output.myTriangles.size(), 12u);
        EXPECT_GT(outwardShare(output, c.inner), 0.99);
        // The corners' winding agrees: it encloses about the model's volume,
        // not its negative.
        EXPECT_NEAR(signedVolume(output), c.volume, 0.05 * c.volume);
    }
}
