// The feed hands the edge finder the corners it welded instead of letting
// it read them back from the mesh. The finder must come out as when it
// reads the mesh: the same edge bounds, bit for bit, and the same lists in
// every cell, also where welding took -0 and +0 for one position.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/Mesh.h"
#include "core/MeshCreator.h"
#include "scene/OctreeEdgeFinder.h"
#include "scene/OriginalMeshFeed.h"
#include "scene/SceneTriangleOctree.h"

namespace {

struct Finder {
    Mesh mesh;
    RefPointer<MeshCreator> creator{new MeshCreator(&mesh)};
    RefPointer<OctreeEdgeFinder> finder{new OctreeEdgeFinder(&mesh)};

    Finder()
    {
        RefPointer<SceneTriangleOctree> bounds(new SceneTriangleOctree);
        bounds->myRoot.myOrigin = Vec3d(-4, -4, -4);
        bounds->myRoot.mySize = Vec3d(8, 8, 8);
        finder->setBounds(bounds);
    }
};

void expectSameCells(const MeshEdgeOctreeNode& x, const MeshEdgeOctreeNode& y)
{
    ASSERT_EQ(x.myEdges, y.myEdges);
    ASSERT_EQ(x.myTriangles, y.myTriangles);
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(bool(x.myChildren[i]), bool(y.myChildren[i]));
        if (x.myChildren[i]) expectSameCells(*x.myChildren[i], *y.myChildren[i]);
    }
}

TEST(OriginalMeshFeed, TheFinderIndexesWhatItWouldReadFromTheMesh)
{
    // Corners on a coarse lattice, so they repeat, with zeros of either sign.
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> lattice(-3, 3), sign(0, 1);
    auto coordinate = [&] {
        const int v = lattice(rng);
        return v == 0 ? (sign(rng) ? -0.0f : 0.0f) : float(v) * 0.75f;
    };
    struct Triangle {
        Vec3f corners[3];
        Vec3f normal;
    };
    std::vector<Triangle> triangles;
    while (triangles.size() < 3000) {
        Triangle t{{{coordinate(), coordinate(), coordinate()},
                    {coordinate(), coordinate(), coordinate()},
                    {coordinate(), coordinate(), coordinate()}},
                   Vec3f(0, 0, 1)};
        if (t.corners[0] == t.corners[1] || t.corners[1] == t.corners[2] || t.corners[0] == t.corners[2]) continue;
        triangles.push_back(t);
    }

    Finder fed;
    {
        OriginalMeshFeed feed(fed.creator.get(), fed.finder.get());
        for (const Triangle& t : triangles) feed.add(t.corners, t.normal);
        feed.finish();
    }
    Finder read;
    for (const Triangle& t : triangles) {
        const int a = read.creator->addVertex(t.corners[0], true), b = read.creator->addVertex(t.corners[1], true),
                  c = read.creator->addVertex(t.corners[2], true);
        const int n = read.creator->addNormal(t.normal, true);
        const int ab = read.creator->addEdge(a, b, true), bc = read.creator->addEdge(b, c, true),
                  ac = read.creator->addEdge(a, c, true);
        read.finder->insertTriangle(read.creator->addTriangleOfEdges(ab, bc, ac, n, true), a, b, c, ab, bc, ac);
    }

    const std::vector<EdgeBounds>& x = fed.finder->myOctree->myEdgeBounds;
    const std::vector<EdgeBounds>& y = read.finder->myOctree->myEdgeBounds;
    ASSERT_EQ(x.size(), y.size());
    ASSERT_GT(x.size(), 1000u);
    EXPECT_EQ(std::memcmp(x.data(), y.data(), x.size() * sizeof(EdgeBounds)), 0);
    expectSameCells(fed.finder->myOctree->myRoot, read.finder->myOctree->myRoot);
}

}  // namespace
