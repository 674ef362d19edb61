// A model and its mirror image rebuild alike: nothing of either is lost
// where the model's surface runs through the grid's points.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "core/PointTriangleDistance.h"
#include "tests/reconstruction/ReconstructionFixture.h"

namespace {

// Coordinates given as (run, rise, width) and placed on the named axes.
struct AxisFrame {
    int run, rise, width;
    Vec3d place(double r, double s, double w) const
    {
        Vec3d p;
        p[run] = r;
        p[rise] = s;
        p[width] = w;
        return p;
    }
};

// A 45 degree slope rising from the model box's low edge to a flat step one
// unit higher, all one unit wide: the slope over [0, 1] along `run`, the step
// over [1, 2]. The grid puts the box's corner lines at equal offsets on every
// axis, so the slope runs through a grid point on every grid line it crosses.
// Mirrored, r becomes 2 - r: the same box, and a grid that mirrors onto itself.
std::vector<Triangle> slopeAndStep(const AxisFrame& f, bool mirrored)
{
    auto at = [&](double r, double s, double w) { return f.place(mirrored ? 2 - r : r, s, w); };
    const Vec3d slope[4] = {at(0, 0, 0), at(1, 1, 0), at(1, 1, 1), at(0, 0, 1)};
    const Vec3d step[4] = {at(1, 1, 0), at(2, 1, 0), at(2, 1, 1), at(1, 1, 1)};
    return {{slope[0], slope[1], slope[2]}, {slope[0], slope[2], slope[3]},
            {step[0], step[1], step[2]}, {step[0], step[2], step[3]}};
}

// Triangles bucketed by the cubes of edge `bucket` their boxes overlap, for
// distances of at most one bucket.
class TriangleBuckets {
public:
    TriangleBuckets(std::vector<std::array<Vec3d, 3>> faces, double bucket) : myFaces(std::move(faces)), myBucket(bucket)
    {
        for (size_t i = 0; i < myFaces.size(); ++i) {
            int lo[3], hi[3];
            for (int a = 0; a < 3; ++a) {
                double mn = std::fmin(myFaces[i][0][a], std::fmin(myFaces[i][1][a], myFaces[i][2][a]));
                double mx = std::fmax(myFaces[i][0][a], std::fmax(myFaces[i][1][a], myFaces[i][2][a]));
                lo[a] = int(std::floor(mn / bucket));
                hi[a] = int(std::floor(mx / bucket));
            }
            for (int x = lo[0]; x <= hi[0]; ++x)
                for (int y = lo[1]; y <= hi[1]; ++y)
                    for (int z = lo[2]; z <= hi[2]; ++z) myCells[{x, y, z}].push_back(i);
        }
    }

    // The distance from p to the nearest triangle, or infinity beyond one bucket.
    double distance(const Vec3d& p) const
    {
        double best = INFINITY;
        const int c[3] = {int(std::floor(p.x / myBucket)), int(std::floor(p.y / myBucket)), int(std::floor(p.z / myBucket))};
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dz = -1; dz <= 1; ++dz) {
                    auto it = myCells.find({c[0] + dx, c[1] + dy, c[2] + dz});
                    if (it == myCells.end()) continue;
                    for (size_t i : it->second) {
                        PointTriangleDistance query(p, myFaces[i].data());
                        best = std::fmin(best, query.squaredDistance());
                    }
                }
        best = std::sqrt(best);
        return best <= myBucket ? best : INFINITY;
    }

private:
    std::vector<std::array<Vec3d, 3>> myFaces;
    double myBucket;
    std::map<std::array<int, 3>, std::vector<size_t>> myCells;
};

std::vector<std::array<Vec3d, 3>> facesOf(const Mesh& mesh, int mirrorAxis = -1)
{
    std::vector<std::array<Vec3d, 3>> faces;
    for (size_t t = 0; t < mesh.myTriangles.size(); ++t) {
        int v[3];
        mesh.getTriangleVertices(int(t), v);
        if (v[0] < 0 || v[1] < 0 || v[2] < 0) continue;
        std::array<Vec3d, 3> f;
        for (int k = 0; k < 3; ++k) {
            f[size_t(k)] = Vec3d(mesh.myVertices[size_t(v[k])].position);
            if (mirrorAxis >= 0) f[size_t(k)][mirrorAxis] = 2 - f[size_t(k)][mirrorAxis];
        }
        faces.push_back(f);
    }
    return faces;
}

struct MirrorCase {
    AxisFrame axes;
    int resolution;
};

class MirroredSlope : public ::testing::TestWithParam<MirrorCase> {};

TEST_P(MirroredSlope, RebuildsLikeItsMirrorImage)
{
    const MirrorCase c = GetParam();
    const int run = c.axes.run;
    RefPointer<DualContourOctreeTool> tools[2];
    for (int m = 0; m < 2; ++m) {
        TestScene scene(slopeAndStep(c.axes, m == 1));
        tools[m] = scene.reconstruct(c.resolution, 0, 8, 2);
    }
    const double cell = tools[0]->myCellSize.x;
    ASSERT_EQ(cell, tools[1]->myCellSize.x);

    // Each rebuild is one sheet with one border, and covers its whole model:
    // every point of the slope and the step away from the open borders lies
    // on it, up to the vertex search's precision.
    MeshShape shapes[2] = {MeshShape(*tools[0]->getMesh()), MeshShape(*tools[1]->getMesh())};
    for (int m = 0; m < 2; ++m) {
        SCOPED_TRACE(m ? "mirrored" : "as modelled");
        EXPECT_EQ(shapes[m].components, 1);
        EXPECT_EQ(shapes[m].borderLoops, 1);
        const TriangleBuckets rebuilt(facesOf(*tools[m]->getMesh()), 2 * cell);
        double worst = 0;
        for (int i = 0; i <= 80; ++i)
            for (int k = 0; k <= 40; ++k) {
                const double r = 0.05 + 1.9 * i / 80, w = 0.05 + 0.9 * k / 40;
                worst = std::fmax(worst, rebuilt.distance(c.axes.place(m ? 2 - r : r, std::fmin(r, 1.0), w)));
            }
        EXPECT_LT(worst, 0.01 * cell);
    }

    // The two rebuilds show the same surface: every vertex of the mirrored
    // rebuild, mirrored back, lies on the other rebuild, and the other way
    // round; along the open borders, where a vertex may stand out of the
    // sheet, within a cell.
    auto nearBorder = [&](const Vec3d& p) {
        const double r = p[c.axes.run], w = p[c.axes.width], margin = 1.5 * cell;
        return r < margin || r > 2 - margin || w < margin || w > 1 - margin;
    };
    for (int m = 0; m < 2; ++m) {
        SCOPED_TRACE(m ? "mirrored" : "as modelled");
        const TriangleBuckets other(facesOf(*tools[1 - m]->getMesh(), m == 0 ? run : -1), 2 * cell);
        double inner = 0, border = 0;
        for (const MeshVertex& v : tools[m]->getMesh()->myVertices) {
            if (v.edges.empty()) continue;
            Vec3d p(v.position);
            if (m == 1) p[run] = 2 - p[run];
            double& worst = nearBorder(p) ? border : inner;
            worst = std::fmax(worst, other.distance(p));
        }
        EXPECT_LT(inner, 0.01 * cell);
        EXPECT_LT(border, 1.1 * cell);
    }

    // And the same mesh: as many vertices and triangles, all edges manifold.
    EXPECT_EQ(shapes[0].vertices, shapes[1].vertices);
    EXPECT_EQ(shapes[0].triangles, shapes[1].triangles);
    EXPECT_EQ(shapes[0].otherEdges, 0);
    EXPECT_EQ(shapes[1].otherEdges, 0);
}

INSTANTIATE_TEST_SUITE_P(EachAxis, MirroredSlope,
                         ::testing::Values(MirrorCase{{0, 1, 2}, 64}, MirrorCase{{1, 2, 0}, 64},
                                           MirrorCase{{2, 0, 1}, 64}, MirrorCase{{0, 2, 1}, 100},
                                           MirrorCase{{1, 0, 2}, 100}, MirrorCase{{2, 1, 0}, 100},
                                           MirrorCase{{0, 1, 2}, 200}),
                         [](const ::testing::TestParamInfo<MirrorCase>& info) {
                             const char axes[] = "XYZ";
                             const MirrorCase& c = info.param;
                             return std::string("run") + axes[c.axes.run] + "rise" + axes[c.axes.rise] + "at" +
                                    std::to_string(c.resolution);
                         });

}  // namespace
