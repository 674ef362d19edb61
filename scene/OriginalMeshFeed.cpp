#include "scene/OriginalMeshFeed.h"

#include "core/Mesh.h"
#include "core/MeshCreator.h"
#include "scene/OctreeEdgeFinder.h"

OriginalMeshFeed::OriginalMeshFeed(Mesh* mesh, MeshCreator* creator, OctreeEdgeFinder* finder)
    : myMesh(mesh), myCreator(creator), myFinder(finder)
{
}

OriginalMeshFeed::~OriginalMeshFeed() { finish(); }

void OriginalMeshFeed::add(const Vec3f corners[3], const Vec3f& normal)
{
    Triangle triangle{{corners[0], corners[1], corners[2]}, normal};
    if (myWelder) {
        myWelder->push(std::move(triangle));
        return;
    }
    weld(triangle);
}

void OriginalMeshFeed::beginBackground()
{
    if (myWelder) return;
    myWelder = std::make_unique<OrderedWorker<Triangle>>(
        OrderedWorker<Triangle>::BatchConsumer([this](Triangle* triangles, size_t count) {
            // The table lookups miss the cache; those of the triangles a few
            // places ahead are started early so that they overlap.
            constexpr size_t kAhead = 8;
            for (size_t k = 0; k < count && k < kAhead; ++k) prefetch(triangles[k]);
            for (size_t k = 0; k < count; ++k) {
                if (k + kAhead < count) prefetch(triangles[k + kAhead]);
                weld(triangles[k]);
            }
        }));
}

void OriginalMeshFeed::finish()
{
    if (!myWelder) return;
    myWelder->finish();
    myWelder.reset();
}

void OriginalMeshFeed::prefetch(const Triangle& triangle) const
{
    for (const Vec3f& corner : triangle.corners) myCreator->prefetchVertex(corner);
    myCreator->prefetchNormal(triangle.normal);
}

void OriginalMeshFeed::weld(const Triangle& triangle)
{
    const int a = myCreator->addVertex(triangle.corners[0], true);
    const int b = myCreator->addVertex(triangle.corners[1], true);
    const int c = myCreator->addVertex(triangle.corners[2], true);
    myCreator->prefetchEdge(a, b);
    myCreator->prefetchEdge(b, c);
    myCreator->prefetchEdge(a, c);
    // addTriangle makes (or welds to) the edges (a, b), (b, c), (a, c) in
    // this order, exactly as separate addEdge calls before it would; the
    // three sides are then read back from the triangle.
    const int n = myCreator->addNormal(triangle.normal, true);
    const int t = myCreator->addTriangle(a, b, c, n, true);
    int ab = NIL, bc = NIL, ac = NIL;
    for (int edge : myMesh->myTriangles[size_t(t)].edges) {
        const MeshEdge& e = myMesh->myEdges[size_t(edge)];
        const bool hasA = e.vertices[0] == a || e.vertices[1] == a;
        const bool hasB = e.vertices[0] == b || e.vertices[1] == b;
        const bool hasC = e.vertices[0] == c || e.vertices[1] == c;
        if (hasA && hasB) ab = edge;
        else if (hasB && hasC) bc = edge;
        else if (hasA && hasC) ac = edge;
    }
    myFinder->insertTriangle(t, a, b, c, ab, bc, ac);
}
