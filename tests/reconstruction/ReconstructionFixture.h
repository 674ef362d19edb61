/*
 * Builds reconstruction inputs from plain triangle lists and measures what comes out of a
 * reconstruction. TestScene passes each input triangle two ways: through MeshCreator into a Mesh
 * with edges, a normal and an OctreeEdgeFinder entry, and as a SceneTriangle record in a
 * SceneTriangleOctree whose root cube encloses the padded bounding box. reconstruct() takes its
 * grid from gridFor(), configures a DualContourOctreeTool and runs createVoxelVolume over that
 * octree. addBox and makeSphere produce input triangles, RecordingProgress logs progress reports
 * and can cancel them, and MeshShape and sameMesh inspect the resulting Mesh by counts,
 * connectivity and exact bits.
 */
#pragma once
// Scenes built straight from triangle lists (octree, welded mesh and edge
// finder, as the loader makes them) and a reconstruction run the way the
// resample stage lays its grid.

#include <array>
#include <cstring>
#include <cmath>
#include <string>
#include <vector>

#include "core/Mesh.h"
#include "core/MeshCreator.h"
#include "core/RefPointer.h"
#include "core/TraceStream.h"
#include "tests/TestTraceCapture.h"
#include "reconstruction/DualContourOctreeTool.h"
#include "scene/OctreeEdgeFinder.h"
#include "scene/ProgressCallback.h"
#include "scene/SceneTriangleOctree.h"

using Triangle = std::array<Vec3d, 3>;

// boxMin and boxSize hold the tight box around every input corner; the octree root is a padded
// cube around that box, and the finder is created only after the root has been placed.
struct TestScene {
    RefPointer<SceneTriangleOctree> octree = new SceneTriangleOctree;
    RefPointer<Mesh> mesh = new Mesh;
    RefPointer<OctreeEdgeFinder> finder;
    Vec3d boxMin{0, 0, 0}, boxSize{0, 0, 0};

    explicit TestScene(const std::vector<Triangle>& triangles, const std::vector<int>& materials = {},
                       const std::vector<RefPointer<TextureSource>>& textures = {})
    {
        // lo and hi start at ±1e300 so that the first corner replaces both; with an empty list
        // they stay there and boxSize comes out as -2e300 on each axis.
        Vec3d lo(1e300, 1e300, 1e300), hi(-1e300, -1e300, -1e300);
        for (const Triangle& t : triangles)
            for (const Vec3d& p : t)
                for (int a = 0; a < 3; ++a) {
                    lo[a] = std::fmin(lo[a], p[a]);
                    hi[a] = std::fmax(hi[a], p[a]);
                }
        boxMin = lo;
        boxSize = hi - lo;
        // The root is a cube on the longest extent, padded by 1% of it plus 1e-9 so that even a
        // point-sized input gets a nonzero root: a 2×1×1 box at the origin gives pad 0.02+1e-9, a
        // root corner near (-0.02, -0.02, -0.02) and an edge of about 2.04.
        double edge = std::fmax(boxSize.x, std::fmax(boxSize.y, boxSize.z));
        double pad = edge * 0.01 + 1e-9;
        octree->myRoot.myOrigin = lo - Vec3d(pad, pad, pad);
        octree->myRoot.mySize = Vec3d(edge + 2 * pad, edge + 2 * pad, edge + 2 * pad);
        finder = new OctreeEdgeFinder(mesh.get());
        finder->setBounds(octree);
        MeshCreator creator(mesh.get());
        for (size_t i = 0; i < triangles.size(); ++i) {
            const Triangle& t = triangles[i];
            int a = creator.addVertex(t[0].toFloat(), true), b = creator.addVertex(t[1].toFloat(), true),
                c = creator.addVertex(t[2].toFloat(), true);
            // When two corners come back as the same vertex index, the triangle gets no mesh
            // edges, mesh triangle or finder entry, but it is still added to the octree below, so
            // materials[i] and textures[i] keep matching input triangle i.
            if (a != b && b != c && a != c) {
                int ab = creator.addEdge(a, b, true), bc = creator.addEdge(b, c, true),
                    ac = creator.addEdge(a, c, true);
                // The normal is taken from the double-precision edge vectors and narrowed to float
                // before it is normalized.
                Vec3f n = (t[1] - t[0]).cross(t[2] - t[0]).toFloat();
                n.normalize();
                int tri = creator.addTriangle(a, b, c, creator.addNormal(n, true), true);
                finder->insertTriangle(tri, a, b, c, ab, bc, ac);
            }
            SceneTriangle record;
            record.vertex0 = t[0];
            record.vertex1 = t[1];
            record.vertex2 = t[2];
            // Inputs beyond the end of materials get material 0, and inputs beyond the end of
            // textures keep the record's default texture.
            record.materialNumber = i < materials.size() ? materials[i] : 0;
            if (i < textures.size()) record.texture = textures[i];
            octree->addTriangle(record);
        }
    }

    // The resample stage's grid: two cells of margin on every side of the
    // model's box, a cube of `resolution` cells.
    void gridFor(int resolution, Vec3d& origin, Vec3d& extent) const
    {
        // l is the longest extent and m = 2·l/resolution; for l = 2 and resolution 64, m = 0.0625,
        // origin = boxMin - 0.0625 on every axis and extent 2.125 on all three axes, which is a
        // cube even when the box is not.
        double l = std::fmax(boxSize.x, std::fmax(boxSize.y, boxSize.z));
        double m = 2 * l / resolution;
        origin = boxMin - Vec3d(m, m, m);
        double s = l + 2 * m;
        extent = {s, s, s};
    }

    // Sets the thread count and grid-edge welding, then calls setup() with the gridFor() grid,
    // then createVoxelVolume over the octree. The tool comes back even when createVoxelVolume
    // fails; pass ok to learn the result.
    RefPointer<DualContourOctreeTool> reconstruct(int resolution, int quality, int precision, int threads,
                                                  ProgressCallback* callback = nullptr, bool* ok = nullptr,
                                                  bool gridEdgeWelding = true) const
    {
        RefPointer<DualContourOctreeTool> tool = new DualContourOctreeTool(mesh.get(), finder.get());
        tool->setThreadCount(threads);
        tool->setGridEdgeWelding(gridEdgeWelding);
        Vec3d origin, extent;
        gridFor(resolution, origin, extent);
        tool->setup(resolution, origin, extent, quality, precision);
        bool result = tool->createVoxelVolume(octree.get(), callback);
        if (ok) *ok = result;
        return tool;
    }
};

// Two triangles per face, the diagonal from the minimum corner of the face.
inline void addBox(std::vector<Triangle>& out, const Vec3d& lo, const Vec3d& hi)
{
    // Corner i takes hi on x when bit 0 is set, on y for bit 1 and on z for bit 2, so corner 0 is
    // lo and corner 7 is hi. Worked by hand for the unit box, every one of the twelve triangles
    // has (t1-t0)×(t2-t0) pointing into the box: the x = lo face's first triangle has edges
    // (0,1,0) and (0,1,1), and their cross product is (1,0,0).
    auto corner = [&](int i) { return Vec3d(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z); };
    static const int kFaces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
    for (const auto& f : kFaces) {
        out.push_back({corner(f[0]), corner(f[1]), corner(f[2])});
        out.push_back({corner(f[0]), corner(f[2]), corner(f[3])});
    }
}

// An icosphere: the icosahedron subdivided `levels` times, on the sphere.
std::vector<Triangle> makeSphere(const Vec3d& centre, double radius, int levels);

// Counts progress reports and can cancel at a given report.
class RecordingProgress : public ProgressCallback {
public:
    void start(const std::string& title) override { events.push_back("start " + title); }
    bool progress(float fraction, const std::string& message) override
    {
        events.push_back("message " + message);
        (void)fraction;
        return answer();
    }
    bool progress(float fraction) override
    {
        fractions.push_back(fraction);
        return answer();
    }
    void finish() override { events.push_back("finish"); ++finishes; }

    int cancelAtReport = -1;  // index into fractions of the first report that answers false
    bool latched = false;
    std::vector<float> fractions;
    std::vector<std::string> events;
    int finishes = 0;

private:
    // Only the float-only overload adds to fractions, but both overloads answer through here. With
    // cancelAtReport = 2, the first two fraction reports return true and the third finds three
    // entries and latches. From then on every report, with or without a message, returns false,
    // because latched is never cleared; at -1 nothing ever latches.
    bool answer()
    {
        if (cancelAtReport >= 0 && int(fractions.size()) > cancelAtReport) latched = true;
        return !latched;
    }
};

using TraceCapture = TestTraceCapture;

#include <map>
#include <utility>

// Starts from the 12 icosahedron vertices (±1, ±t, 0) cycled over the axes, with t the golden
// ratio, moved onto the unit sphere, and the icosahedron's 20 faces. Each level splits every
// triangle into four, so `levels` = 2 gives 320 triangles. Scaling by radius and shifting to
// centre happen only at the end.
inline std::vector<Triangle> makeSphere(const Vec3d& centre, double radius, int levels)
{
    const double t = (1 + std::sqrt(5.0)) / 2;
    std::vector<Vec3d> v = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                            {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
    std::vector<std::array<int, 3>> f = {{0, 11, 5}, {0, 5, 1}, {0, 1, 7}, {0, 7, 10}, {0, 10, 11},
                                         {1, 5, 9}, {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                         {3, 9, 4}, {3, 4, 2}, {3, 2, 6}, {3, 6, 8}, {3, 8, 9},
                                         {4, 9, 5}, {2, 4, 11}, {6, 2, 10}, {8, 6, 7}, {9, 8, 1}};
    auto onSphere = [](Vec3d p) { return p * (1.0 / p.length()); };
    for (Vec3d& p : v) p = onSphere(p);
    for (int l = 0; l < levels; ++l) {
        // The midpoint map is rebuilt at each level and keyed by the pair (min, max), so the two
        // faces that share an edge get one shared midpoint vertex instead of two copies; level one
        // adds 30 vertices, one for each of the 30 edges.
        std::map<std::pair<int, int>, int> mid;
        auto middle = [&](int a, int b) {
            auto key = std::make_pair(std::min(a, b), std::max(a, b));
            auto it = mid.find(key);
            if (it != mid.end()) return it->second;
            v.push_back(onSphere((v[size_t(a)] + v[size_t(b)]) * 0.5));
            return mid[key] = int(v.size()) - 1;
        };
        std::vector<std::array<int, 3>> next;
        for (const auto& tri : f) {
            int ab = middle(tri[0], tri[1]), bc = middle(tri[1], tri[2]), ca = middle(tri[2], tri[0]);
            // The three corner children keep the parent's turning order (corner, next midpoint,
            // previous midpoint), and the middle child runs ab, bc, ca, so every child winds like
            // its parent.
            next.push_back({tri[0], ab, ca});
            next.push_back({tri[1], bc, ab});
            next.push_back({tri[2], ca, bc});
            next.push_back({ab, bc, ca});
        }
        f = std::move(next);
    }
    std::vector<Triangle> out;
    for (const auto& tri : f)
        out.push_back({centre + v[size_t(tri[0])] * radius, centre + v[size_t(tri[1])] * radius,
                       centre + v[size_t(tri[2])] * radius});
    return out;
}

// Edge use and connectivity of a reconstructed mesh.
struct MeshShape {
    int vertices = 0, edges = 0, triangles = 0;
    int borderEdges = 0, manifoldEdges = 0, otherEdges = 0;
    int components = 0;        // over the vertices used by triangles
    int borderLoops = 0;       // components of the border edges
    bool distinctCorners = true;

    // Edges whose first vertex is negative are skipped. Each remaining edge is counted by how many
    // triangles use it: one makes a border edge, two a manifold edge, and anything else an other
    // edge. Edges with no triangles count as other edges but join no component. Two union-finds
    // with path halving run side by side: one over every edge that has a triangle gives
    // components, and one over border edges alone gives borderLoops, where a border that touches
    // itself counts once.
    explicit MeshShape(const Mesh& m)
    {
        vertices = int(m.myVertices.size());
        edges = m.numValidEdges();
        triangles = m.numValidTriangles();
        std::vector<int> parent(m.myVertices.size());
        for (size_t i = 0; i < parent.size(); ++i) parent[i] = int(i);
        auto find = [&](int x) {
            while (parent[size_t(x)] != x) x = parent[size_t(x)] = parent[size_t(parent[size_t(x)])];
            return x;
        };
        std::vector<int> borderParent(parent);
        auto findBorder = [&](int x) {
            while (borderParent[size_t(x)] != x) x = borderParent[size_t(x)] = borderParent[size_t(borderParent[size_t(x)])];
            return x;
        };
        std::vector<char> used(parent.size(), 0), onBorder(parent.size(), 0);
        for (const MeshEdge& e : m.myEdges) {
            if (e.vertices[0] < 0) continue;
            size_t n = e.triangles.size();
            if (n == 1) ++borderEdges; else if (n == 2) ++manifoldEdges; else ++otherEdges;
            if (n == 0) continue;
            used[size_t(e.vertices[0])] = used[size_t(e.vertices[1])] = 1;
            parent[size_t(find(e.vertices[0]))] = find(e.vertices[1]);
            if (n == 1) {
                onBorder[size_t(e.vertices[0])] = onBorder[size_t(e.vertices[1])] = 1;
                borderParent[size_t(findBorder(e.vertices[0]))] = findBorder(e.vertices[1]);
            }
        }
        for (size_t i = 0; i < parent.size(); ++i) {
            if (used[i] && find(int(i)) == int(i)) ++components;
            if (onBorder[i] && findBorder(int(i)) == int(i)) ++borderLoops;
        }
        // Every entry of myTriangles is checked as getTriangleVertices reports it; a single
        // negative or repeated corner clears distinctCorners.
        for (size_t t = 0; t < m.myTriangles.size(); ++t) {
            int v[3];
            m.getTriangleVertices(int(t), v);
            if (v[0] < 0 || v[1] < 0 || v[2] < 0 || v[0] == v[1] || v[1] == v[2] || v[0] == v[2])
                distinctCorners = false;
        }
    }
    // Computes V - E + F, counting only vertices that have at least one edge and using
    // numValidEdges and numValidTriangles; a closed icosahedron gives 12 - 30 + 20 = 2.
    int usedVertexEulerCharacteristic(const Mesh& m) const
    {
        int used = 0;
        for (const MeshVertex& v : m.myVertices) used += v.edges.empty() ? 0 : 1;
        return used - edges + triangles;
    }
};

// Byte-exact equality of two meshes.
inline bool sameMesh(const Mesh& a, const Mesh& b)
{
    // Compares the container sizes first. Positions and normals are then compared by their raw
    // bytes with memcmp, so 0.0 and -0.0 differ while NaNs with identical bits match. Vertex edge
    // lists, edge endpoints and triangle lists, each triangle through operator== and then its
    // normal index, must all match entry for entry.
    if (a.myVertices.size() != b.myVertices.size() || a.myNormals.size() != b.myNormals.size() ||
        a.myEdges.size() != b.myEdges.size() || a.myTriangles.size() != b.myTriangles.size())
        return false;
    auto bits = [](const Vec3f& p, const Vec3f& q) { return std::memcmp(&p, &q, sizeof(Vec3f)) == 0; };
    for (size_t i = 0; i < a.myVertices.size(); ++i)
        if (!bits(a.myVertices[i].position, b.myVertices[i].position) || a.myVertices[i].edges != b.myVertices[i].edges)
            return false;
    for (size_t i = 0; i < a.myNormals.size(); ++i)
        if (!bits(a.myNormals[i], b.myNormals[i])) return false;
    for (size_t i = 0; i < a.myEdges.size(); ++i)
        if (a.myEdges[i].vertices[0] != b.myEdges[i].vertices[0] || a.myEdges[i].vertices[1] != b.myEdges[i].vertices[1] ||
            a.myEdges[i].triangles != b.myEdges[i].triangles)
            return false;
    for (size_t i = 0; i < a.myTriangles.size(); ++i)
        if (!(a.myTriangles[i] == b.myTriangles[i]) || a.myTriangles[i].normal != b.myTriangles[i].normal) return false;
    return true;
}
