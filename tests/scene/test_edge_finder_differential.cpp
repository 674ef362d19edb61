// The pruned edge query against a plain transcription over the same tree:
// every cell overlapping the box visited, the filter asked first, the
// geometric tests after.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "scene/OctreeEdgeFinder.h"

namespace {

// A closed test: a point lying exactly on a face counts as inside, so edges that only touch the
// box are kept.
bool insideBox(const Vec3d& p, const Box3d& b)
{
    return b.min.x <= p.x && p.x <= b.max.x && b.min.y <= p.y && p.y <= b.max.y && b.min.z <= p.z &&
           p.z <= b.max.z;
}

// Recurses into children in index order before testing the node's own edges. The final comparison
// checks element by element, so this order must match the one findEdges produces. A child that
// misses the box is skipped with its whole subtree.
void referenceVisit(const MeshEdgeOctreeNode& node, Mesh& mesh, const Box3d& box, EdgeFilter& filter,
                    std::vector<MeshEdge*>* out)
{
    for (int i = 0; i < 8; ++i) {
        const auto& child = node.myChildren[i];
        if (child && child->overlapsBox(box)) referenceVisit(*child, mesh, box, filter, out);
    }
    // Turns the box into a centre and half-extent for segmentBoxOverlap: min (0,0,0) and max
    // (2,4,6) give half (1,2,3) and centre (1,2,3).
    const Vec3d half = (box.max - box.min) * 0.5;
    const Vec3d centre = box.min + half;
    for (int e : node.myEdges) {
        if (!filter.accept(e)) continue;
        MeshEdge& edge = mesh.myEdges[size_t(e)];
        const Vec3d p(mesh.myVertices[size_t(edge.vertices[0])].position);
        const Vec3d q(mesh.myVertices[size_t(edge.vertices[1])].position);
        // The endpoint tests keep edges that end inside the box, and the segment test keeps edges
        // that only pass through it.
        if (insideBox(p, box) || insideBox(q, box) || segmentBoxOverlap(centre, half, p, q)) out->push_back(&edge);
    }
}

bool referenceFindEdges(OctreeEdgeFinder& finder, const float corners[6], EdgeFilter& filter,
                        std::vector<MeshEdge*>* out)
{
    out->clear();
    Box3d box;
    for (int a = 0; a < 3; ++a) {
        // Either corner may be the larger on any axis, so each axis is sorted: x values 5 and 2
        // give min 2 and max 5.
        box.min[a] = std::fmin(double(corners[a]), double(corners[3 + a]));
        box.max[a] = std::fmax(double(corners[a]), double(corners[3 + a]));
    }
    // A box that misses the root returns false and leaves out empty.
    if (!finder.myOctree->myRoot.overlapsBox(box)) return false;
    referenceVisit(finder.myOctree->myRoot, *finder.myMesh, box, filter, out);
    return !out->empty();
}

// Accepts two edges of three, by index.
class ModuloFilter : public EdgeFilter {
public:
    // Rejects edges 0, 3, 6 and so on.
    bool accept(int edge) override { return edge % 3 != 0; }
};

}  // namespace

TEST(OctreeEdgeFinderDifferential, FindEdgesMatchesThePlainQuery)
{
    std::mt19937 random(3);
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };

    Mesh mesh;
    RefPointer<OctreeEdgeFinder> finder(new OctreeEdgeFinder(&mesh));
    RefPointer<SceneTriangleOctree> bounds(new SceneTriangleOctree);
    bounds->myRoot.myOrigin = Vec3d(-1, -1, -1);
    // The root cube spans -1 to 31 on every axis.
    bounds->myRoot.mySize = Vec3d(32, 32, 32);
    finder->setBounds(bounds);

    // A vertex pool (some on the cell lattice), triangles sharing vertices and edges.
    for (int n = 0; n < 1500; ++n) {
        Vec3f p(float(uniform(-3, 33)), float(uniform(-3, 33)), float(uniform(-3, 33)));
        // Every fourth vertex lies on the integer lattice from -1 to 31, where cell faces fall;
        // the other vertices may lie up to 2 units outside the root.
        if (n % 4 == 0) p = Vec3f(float(pick(33) - 1), float(pick(33) - 1), float(pick(33) - 1));
        mesh.myVertices.emplace_back(p);
    }
    std::map<std::pair<int, int>, int> edgeIndex;
    auto edgeOf = [&](int a, int b) {
        // Sorting the pair makes (a,b) and (b,a) share one edge index.
        const auto key = std::minmax(a, b);
        auto it = edgeIndex.find(key);
        if (it != edgeIndex.end()) return it->second;
        mesh.myEdges.emplace_back(key.first, key.second);
        return edgeIndex[key] = int(mesh.myEdges.size()) - 1;
    };
    for (int t = 0; t < 4000; ++t) {
        const int a = pick(1500);
        // Mostly near neighbours in the pool order, so triangles are small and edges shared.
        auto near = [&](int v) { return (v + 1 + pick(t % 7 == 0 ? 1499 : 12)) % 1500; };
        int b = near(a), c = near(b);
        // Only a coinciding c and a are separated here; a triangle whose b and c coincide is
        // skipped.
        if (c == a) c = (c + 1) % 1500;
        if (b == c) continue;
        const int ab = edgeOf(a, b), bc = edgeOf(b, c), ac = edgeOf(a, c);
        mesh.myTriangles.emplace_back(ab, bc, ac, 0);
        finder->insertTriangle(int(mesh.myTriangles.size()) - 1, a, b, c, ab, bc, ac);
    }

    ModuloFilter filter;
    std::vector<MeshEdge*> got, want;
    size_t total = 0;
    for (int n = 0; n < 3000; ++n) {
        float box[6];
        // Edge lengths range from 1/256 to 32.
        const double size = std::pow(2.0, uniform(-8, 5));
        for (int a = 0; a < 3; ++a) {
            const double lo = n % 3 == 0 ? double(pick(33) - 1) : uniform(-4, 34);
            box[a] = float(lo);
            // Every eleventh box has zero height in y.
            box[3 + a] = float(lo + (n % 11 == 0 && a == 1 ? 0.0 : size));  // some flat boxes
        }
        if (n % 2) std::swap(box[0], box[3]);  // corners in either order
        const bool wantAny = referenceFindEdges(*finder, box, filter, &want);
        const bool gotAny = finder->findEdges(box, &got, &filter);
        SCOPED_TRACE(n);
        ASSERT_EQ(gotAny, wantAny);
        // Compares pointers in order, so the visiting order matters as well as the set of edges
        // found.
        ASSERT_EQ(got, want);
        total += want.size();
    }
    // Ensures the queries actually find edges instead of agreeing on empty results.
    EXPECT_GT(total, 10000u);
}
