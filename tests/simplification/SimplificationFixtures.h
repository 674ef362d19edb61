/*
 * Builds the meshes and the driving loop shared by the simplification tests. Every mesh goes
 * through meshFrom, which feeds positions and vertex triples to MeshCreator with one face normal
 * per triangle; the generators (height-mapped grids, a subdivided cube, surface-net contours of
 * implicit functions, random terrain) only produce those lists. Query helpers find edges and count
 * vertices that still have edges, RecordingListener logs each reducer notification in order, and
 * runLoop drives a selector and a MeshReducer until the selector returns no edge, returning the
 * collapses in order.
 */
#pragma once
// Meshes and helpers shared by the simplification tests.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/Mesh.h"
#include "core/MeshCreator.h"
#include "core/RefPointer.h"
#include "simplification/EdgeCollapseListener.h"
#include "simplification/MeshEdgeSelector.h"
#include "simplification/MeshReducer.h"
#include "simplification/SelectorCollapseListener.h"

namespace simplifytest {

using Triangle = std::array<int, 3>;

inline Vec3f faceNormal(const Vec3f& a, const Vec3f& b, const Vec3f& c)
{
    // Cross product by the right-hand rule: counter-clockwise corners seen from a side give a
    // normal toward that side.
    Vec3f n = (b - a).cross(c - a);
    n.normalize();
    return n;
}

// A welded mesh from positions and vertex triples.
inline RefPointer<Mesh> meshFrom(const std::vector<Vec3f>& positions, const std::vector<Triangle>& triangles)
{
    RefPointer<Mesh> mesh = new Mesh();
    MeshCreator creator(mesh.get());
    // Sized for all vertices, three entries per triangle, and the triangle count.
    creator.reset(int(positions.size()), int(triangles.size() * 3), int(triangles.size()));
    for (const Vec3f& p : positions) creator.addVertex(p, false);
    for (const Triangle& t : triangles) {
        // Each triangle gets a normal of its own face.
        const int normal = creator.addNormal(faceNormal(positions[t[0]], positions[t[1]], positions[t[2]]), true);
        creator.addTriangle(t[0], t[1], t[2], normal, true);
    }
    return mesh;
}

inline int edgeBetween(const Mesh& mesh, int a, int b)
{
    // Scans only a's edge list, accepting either orientation; NIL when a and b share no edge.
    for (int e : mesh.myVertices[a].edges) {
        const MeshEdge& r = mesh.myEdges[e];
        if ((r.vertices[0] == a && r.vertices[1] == b) || (r.vertices[0] == b && r.vertices[1] == a)) return e;
    }
    return NIL;
}

// The slot of the edge's vertices that holds `vertex`.
inline int endOf(const Mesh& mesh, int edge, int vertex)
{
    // Any vertex other than slot 0's, even one on neither end, gives 1.
    return mesh.myEdges[edge].vertices[0] == vertex ? 0 : 1;
}

inline int validVertexCount(const Mesh& mesh)
{
    int count = 0;
    // Only vertices with at least one edge count.
    for (const MeshVertex& v : mesh.myVertices) count += v.edges.empty() ? 0 : 1;
    return count;
}

// An (n+1) x (n+1) grid of squares in the plane z = height(x, y), two triangles each.
inline RefPointer<Mesh> gridMesh(int n, float spacing, const std::function<float(int, int)>& height)
{
    std::vector<Vec3f> positions;
    std::vector<Triangle> triangles;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) positions.emplace_back(i * spacing, j * spacing, height(i, j));
    auto at = [n](int i, int j) { return j * (n + 1) + i; };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            // Each square splits along its diagonal from (i, j) to (i + 1, j + 1); both triangles
            // are counter-clockwise seen from +z.
            triangles.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            triangles.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    return meshFrom(positions, triangles);
}

// The closed surface of the cube [0, size]^3, each face an n x n grid.
inline RefPointer<Mesh> subdividedCube(int n, float size)
{
    std::vector<Vec3f> positions;
    std::vector<Triangle> triangles;
    std::map<std::array<int, 3>, int> index;
    auto vertex = [&](int x, int y, int z) {
        // The map of integer lattice points merges the vertices that neighbouring faces share
        // along their borders, so the cube comes out welded: for n = 2 there are 6 * 4 + 2 = 26
        // vertices.
        auto [it, added] = index.try_emplace({x, y, z}, int(positions.size()));
        if (added) positions.emplace_back(size * float(x) / float(n), size * float(y) / float(n), size * float(z) / float(n));
        return it->second;
    };
    // side takes only the values 0 and n, the two faces across each axis.
    for (int axis = 0; axis < 3; ++axis)
        for (int side = 0; side <= n; side += n)
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) {
                    auto corner = [&](int a, int b) {
                        int c[3];
                        // The face lies in the plane c[axis] = side; a and b run along the other
                        // two axes in cyclic order.
                        c[axis] = side;
                        c[(axis + 1) % 3] = a;
                        c[(axis + 2) % 3] = b;
                        return vertex(c[0], c[1], c[2]);
                    };
                    const int p = corner(i, j), q = corner(i + 1, j), r = corner(i + 1, j + 1), s = corner(i, j + 1);
                    triangles.push_back({p, q, r});
                    triangles.push_back({p, r, s});
                }
    return meshFrom(positions, triangles);
}

// Dual contouring of an implicit surface on a grid of `cells` cells per axis
// over [lo, lo + cells * h]^3 (surface nets: one vertex per crossed cell at
// the mean of its edge crossings, one quad per crossed grid edge), the shape
// of mesh the reconstruction produces.
inline RefPointer<Mesh> contouredSurface(int cells, double lo, double h, const std::function<double(double, double, double)>& f)
{
    const int n = cells + 1;
    std::vector<double> value(size_t(n) * n * n);
    // x varies fastest in the sample array.
    auto idx = [n](int x, int y, int z) { return (size_t(z) * n + y) * n + x; };
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) value[idx(x, y, z)] = f(lo + x * h, lo + y * h, lo + z * h);

    std::vector<Vec3f> positions;
    std::vector<int> cellVertex(size_t(cells) * cells * cells, NIL);
    auto cidx = [cells](int x, int y, int z) { return (size_t(z) * cells + y) * cells + x; };
    // Corner offsets of a cell; two corners differing in exactly one coordinate form one of the
    // cell's twelve edges.
    static const int kCorner[8][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
    for (int z = 0; z < cells; ++z)
        for (int y = 0; y < cells; ++y)
            for (int x = 0; x < cells; ++x) {
                double sum[3] = {0, 0, 0};
                int crossings = 0;
                for (int a = 0; a < 8; ++a)
                    for (int b = a + 1; b < 8; ++b) {
                        int differ = 0;
                        for (int k = 0; k < 3; ++k) differ += kCorner[a][k] != kCorner[b][k];
                        if (differ != 1) continue;
                        const double va = value[idx(x + kCorner[a][0], y + kCorner[a][1], z + kCorner[a][2])];
                        const double vb = value[idx(x + kCorner[b][0], y + kCorner[b][1], z + kCorner[b][2])];
                        // Only edges whose ends have opposite signs cross the surface.
                        if ((va < 0) == (vb < 0)) continue;
                        // Linear crossing point: va = -1, vb = 3 gives t = 0.25, a quarter of the
                        // way from a.
                        const double t = va / (va - vb);
                        for (int k = 0; k < 3; ++k)
                            sum[k] += lo + ((k == 0 ? x : k == 1 ? y : z) + kCorner[a][k] + t * (kCorner[b][k] - kCorner[a][k])) * h;
                        ++crossings;
                    }
                // Cells without a crossing get no vertex and keep NIL.
                if (crossings == 0) continue;
                cellVertex[cidx(x, y, z)] = int(positions.size());
                positions.emplace_back(float(sum[0] / crossings), float(sum[1] / crossings), float(sum[2] / crossings));
            }

    std::vector<Triangle> triangles;
    // Starting at 1 keeps the cells one step back on the other two axes in range, since the quad
    // uses them.
    for (int z = 1; z < cells; ++z)
        for (int y = 1; y < cells; ++y)
            for (int x = 1; x < cells; ++x)
                for (int axis = 0; axis < 3; ++axis) {
                    // The grid edge from (x, y, z) along `axis`.
                    int end[3] = {x, y, z};
                    end[axis] += 1;
                    if (end[axis] > cells) continue;
                    const double va = value[idx(x, y, z)], vb = value[idx(end[0], end[1], end[2])];
                    if ((va < 0) == (vb < 0)) continue;
                    const int u = (axis + 1) % 3, w = (axis + 2) % 3;
                    int quad[4];
                    const int offsets[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
                    // The four cells around the grid edge, stepping back along u and w, give the
                    // quad's corners.
                    for (int q = 0; q < 4; ++q) {
                        int c[3] = {x, y, z};
                        c[u] -= offsets[q][0];
                        c[w] -= offsets[q][1];
                        quad[q] = cellVertex[cidx(c[0], c[1], c[2])];
                    }
                    triangles.push_back({quad[0], quad[1], quad[2]});
                    triangles.push_back({quad[0], quad[2], quad[3]});
                }
    return meshFrom(positions, triangles);
}

inline RefPointer<Mesh> contouredSphere(int cells, double radius)
{
    // The grid spans [-1.3 r, 1.3 r], since cells * h = 2.6 r.
    const double h = 2.6 * radius / cells;
    return contouredSurface(cells, -1.3 * radius, h,
                            [radius](double x, double y, double z) { return std::sqrt(x * x + y * y + z * z) - radius; });
}

// A rounded box with flat faces: on a grid of spacing 1/8 the faces lie on
// cell midplanes, so their crossings (and the vertices) are exact.
inline RefPointer<Mesh> contouredBox()
{
    // Twenty cells of 0.125 from -1.25 cover [-1.25, 1.25].
    return contouredSurface(20, -1.25, 0.125, [](double x, double y, double z) {
        const double qx = std::fabs(x) - 0.5625, qy = std::fabs(y) - 0.4375, qz = std::fabs(z) - 0.6875;
        const double outside = std::sqrt(std::max(qx, 0.0) * std::max(qx, 0.0) + std::max(qy, 0.0) * std::max(qy, 0.0) +
                                         std::max(qz, 0.0) * std::max(qz, 0.0));
        // Signed distance of a box: the distance outside plus the non-positive depth inside.
        return outside + std::min(std::max(qx, std::max(qy, qz)), 0.0);
    });
}

// A heightfield grid with random heights from a few levels, so that many
// edges share a length.
inline RefPointer<Mesh> randomTerrain(int n, unsigned seed, int levels, float step)
{
    std::mt19937 random(seed);
    std::vector<float> heights(size_t(n + 1) * (n + 1));
    // Heights are multiples of step from 0 to (levels - 1) * step.
    for (float& h : heights) h = float(int(random() % unsigned(levels))) * step;
    return gridMesh(n, 1.0f, [&](int i, int j) { return heights[size_t(j) * (n + 1) + i]; });
}

inline RefPointer<Mesh> scaledCopy(const Mesh& mesh, float factor)
{
    RefPointer<Mesh> copy = new Mesh(mesh);
    // Same topology, every position scaled by factor.
    for (MeshVertex& v : copy->myVertices) v.position = v.position * factor;
    return copy;
}

// Bitwise comparison, so 0 and -0 differ.
inline bool sameBits(const Vec3f& a, const Vec3f& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Every notification, in order.
class RecordingListener : public EdgeCollapseListener {
public:
    void vertexRemoved(int i) override { events.emplace_back("vertexRemoved", i); }
    void edgeRemoved(int i) override { events.emplace_back("edgeRemoved", i); }
    void triangleRemoved(int i) override { events.emplace_back("triangleRemoved", i); }
    void vertexChanged(int i) override { events.emplace_back("vertexChanged", i); }
    void edgeChanged(int i) override { events.emplace_back("edgeChanged", i); }
    void triangleChanged(int i) override { events.emplace_back("triangleChanged", i); }

    std::vector<std::pair<std::string, int>> events;
};

// An edge index and the slot of the end passed to collapseEdge.
struct Collapse {
    int edge, end;
    bool operator==(const Collapse& o) const { return edge == o.edge && end == o.end; }
};

using AfterCollapse = std::function<void(const Collapse&, const MeshReducer&)>;

// Runs the simplification loop with the given selector; `afterCollapse` runs
// after every collapse.
inline std::vector<Collapse> runLoop(Mesh* mesh, MeshEdgeSelector* selector, const AfterCollapse& afterCollapse = {})
{
    // Holds a reference to the selector for the duration of the loop.
    RefPointer<MeshEdgeSelector> hold = selector;
    std::vector<Collapse> sequence;
    MeshReducer reducer(mesh);
    // Reducer notifications reach the selector, so its next getNextEdge sees each collapse's
    // removals and changes.
    reducer.setListener(new SelectorCollapseListener(selector));
    int edge = NIL, end = 0;
    // Runs until the selector reports no edge left.
    while (selector->getNextEdge(&edge, &end)) {
        reducer.collapseEdge(edge, end);
        sequence.push_back({edge, end});
        // The callback sees the mesh after the collapse.
        if (afterCollapse) afterCollapse(sequence.back(), reducer);
    }
    return sequence;
}

}  // namespace simplifytest
