/*
 * Checks OctreeEdgeFinder's edge queries on meshes built by hand inside a cubic root of side 16.
 * EdgeFixture adds vertices, deduplicated edges and triangles, and inserts each triangle into the
 * finder as it is made. query then asks findEdges for a box and turns the returned edge pointers
 * back into indices. CountingFilter records how often each edge is offered, which shows edges that
 * are listed once per triangle and filters that refuse everything.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "scene/OctreeEdgeFinder.h"

namespace {

class CountingFilter : public EdgeFilter {
public:
    // Accepts or refuses every edge alike, while counting each offer by edge index.
    explicit CountingFilter(bool acceptAll = true) : myAcceptAll(acceptAll) {}
    bool accept(int edge) override
    {
        ++myAsked[edge];
        return myAcceptAll;
    }
    bool myAcceptAll;
    std::map<int, int> myAsked;
};

// A mesh built by hand: vertices and edges only, which is all the finder reads.
struct EdgeFixture {
    Mesh mesh;
    RefPointer<OctreeEdgeFinder> finder;
    std::map<std::pair<int, int>, int> edgeIndex;

    explicit EdgeFixture(double rootSize = 16)
    {
        finder = new OctreeEdgeFinder(&mesh);
        RefPointer<SceneTriangleOctree> bounds(new SceneTriangleOctree);
        bounds->myRoot.mySize = Vec3d(rootSize, rootSize, rootSize);
        finder->setBounds(bounds);
    }
    int vertex(float x, float y, float z)
    {
        mesh.myVertices.emplace_back(Vec3f(x, y, z));
        return int(mesh.myVertices.size()) - 1;
    }
    int edge(int a, int b)
    {
        // Keying by the ordered pair makes edge(a, b) and edge(b, a) one edge, stored with the
        // lower vertex index first.
        const auto key = std::minmax(a, b);
        auto it = edgeIndex.find(key);
        if (it != edgeIndex.end()) return it->second;
        mesh.myEdges.emplace_back(key.first, key.second);
        const int e = int(mesh.myEdges.size()) - 1;
        edgeIndex[key] = e;
        return e;
    }
    int triangle(int a, int b, int c)
    {
        // The triangle index is taken before the push, so it matches the position the triangle
        // gets.
        const int t = int(mesh.myTriangles.size());
        const int ab = edge(a, b), bc = edge(b, c), ac = edge(a, c);
        mesh.myTriangles.emplace_back(ab, bc, ac, 0);
        finder->insertTriangle(t, a, b, c, ab, bc, ac);
        return t;
    }
    std::vector<int> query(std::initializer_list<float> box, EdgeFilter& filter, bool* found = nullptr)
    {
        std::vector<MeshEdge*> out(5, nullptr);  // stale content must go
        const std::vector<float> b(box);
        const bool any = finder->findEdges(b.data(), &out, &filter);
        if (found) *found = any;
        std::vector<int> indices;
        // Pointer offsets into myEdges turn the returned edges back into indices.
        for (MeshEdge* e : out) indices.push_back(int(e - mesh.myEdges.data()));
        // The return value must agree with whether any edge was listed.
        EXPECT_EQ(any, !indices.empty());
        return indices;
    }
};

}  // namespace

TEST(OctreeEdgeFinder, EmptyFinderAndBoxesOutsideTheRoot)
{
    EdgeFixture f;
    CountingFilter filter;
    bool found = true;
    EXPECT_TRUE(f.query({1, 1, 1, 2, 2, 2}, filter, &found).empty());
    EXPECT_FALSE(found);
    f.triangle(f.vertex(1, 1, 1), f.vertex(3, 1, 1), f.vertex(1, 3, 1));
    // A box wholly outside the root finds nothing, and no edge is offered to the filter.
    EXPECT_TRUE(f.query({20, 20, 20, 30, 30, 30}, filter, &found).empty());
    EXPECT_FALSE(found);
    EXPECT_TRUE(filter.myAsked.empty());
}

TEST(OctreeEdgeFinder, EdgesCrossingOrTouchingTheBox)
{
    EdgeFixture f;
    const int a = f.vertex(1, 1, 1), b = f.vertex(3, 1, 1), c = f.vertex(1, 3, 1);
    f.triangle(a, b, c);
    const int ab = f.edge(a, b), bc = f.edge(b, c);
    CountingFilter filter;
    // Neither end inside, the edge passes through; corners given maximum first.
    EXPECT_EQ(f.query({2.5f, 1.4f, 1.5f, 1.5f, 0.5f, 0.5f}, filter), std::vector<int>{ab});
    // Only the shared end b on the box's face.
    std::vector<int> touching = f.query({3, 0.5f, 0.5f, 4, 1.5f, 1.5f}, filter);
    std::sort(touching.begin(), touching.end());
    EXPECT_EQ(touching, (std::vector<int>{ab, bc}));
}

TEST(OctreeEdgeFinder, SharedEdgeIsListedOncePerTriangle)
{
    EdgeFixture f;
    const int a = f.vertex(1, 1, 1), b = f.vertex(3, 1, 1), c = f.vertex(1, 3, 1), d = f.vertex(3, 3, 1);
    f.triangle(a, b, c);
    f.triangle(b, c, d);
    const int bc = f.edge(b, c);
    CountingFilter filter;
    // bc belongs to both triangles and comes back once for each, and the filter is asked once per
    // listing.
    EXPECT_EQ(f.query({1.9f, 1.9f, 0.9f, 2.1f, 2.1f, 1.1f}, filter), (std::vector<int>{bc, bc}));
    EXPECT_EQ(filter.myAsked[bc], 2);

    CountingFilter refuseAll(false);
    bool found = true;
    EXPECT_TRUE(f.query({0, 0, 0, 16, 16, 16}, refuseAll, &found).empty());
    EXPECT_FALSE(found);
    // myAsked counts distinct edges: ab, bc, ac, bd and cd.
    EXPECT_EQ(refuseAll.myAsked.size(), 5u);  // every edge was offered
}

TEST(OctreeEdgeFinder, StraddlingTriangleStaysInTheRoot)
{
    EdgeFixture f;
    const int a = f.vertex(1, 1, 1), b = f.vertex(15, 1, 1), c = f.vertex(1, 15, 1);
    // The triangle crosses the mid-planes x = 8 and y = 8, so no child holds it whole; the root
    // keeps it and all three of its edges.
    f.triangle(a, b, c);
    const MeshEdgeOctreeNode& root = f.finder->myOctree->myRoot;
    EXPECT_EQ(root.myTriangles, std::vector<int>{0});
    EXPECT_EQ(root.myEdges.size(), 3u);
    CountingFilter filter;
    // Each box sits on a mid-plane and meets just one side: ab at y = 1, bc where x + y = 16, and
    // ac at x = 1.
    EXPECT_EQ(f.query({7.5f, 0.5f, 0.5f, 8.5f, 1.5f, 1.5f}, filter), std::vector<int>{f.edge(a, b)});
    EXPECT_EQ(f.query({7.5f, 7.5f, 0.5f, 8.5f, 8.5f, 1.5f}, filter), std::vector<int>{f.edge(b, c)});
    EXPECT_EQ(f.query({0.5f, 7.5f, 0.5f, 1.5f, 8.5f, 1.5f}, filter), std::vector<int>{f.edge(a, c)});
}

TEST(OctreeEdgeFinder, TriangleOutsideTheRootListsOnlyTouchingEdges)
{
    // Half outside: kept in the root (no child takes it whole); the side
    // that never enters the root cell is not listed.
    EdgeFixture f;
    const int a = f.vertex(-2, 1, 1), b = f.vertex(2, 1, 1), c = f.vertex(-2, 3, 1);
    f.triangle(a, b, c);
    const MeshEdgeOctreeNode& root = f.finder->myOctree->myRoot;
    EXPECT_EQ(root.myTriangles, std::vector<int>{0});
    // Side ac lies at x = -2, outside the root, while bc enters the root at x = 0, y = 2.
    EXPECT_EQ(root.myEdges, (std::vector<int>{f.edge(a, b), f.edge(b, c)}));
}

TEST(OctreeEdgeFinder, SecondaryQueryIsUnsupported)
{
    EdgeFixture f;
    f.triangle(f.vertex(1, 1, 1), f.vertex(3, 1, 1), f.vertex(1, 3, 1));
    std::vector<MeshEdge*> out(3, nullptr);
    CountingFilter filter;
    const float box[6] = {0, 0, 0, 16, 16, 16};
    // findEdgesSecondary returns false and leaves the output empty.
    EXPECT_FALSE(f.finder->findEdgesSecondary(box, &out, &filter));
    EXPECT_TRUE(out.empty());
}
