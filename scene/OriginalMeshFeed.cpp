#include "scene/OriginalMeshFeed.h"

#include "core/MeshCreator.h"
#include "scene/OctreeEdgeFinder.h"

OriginalMeshFeed::OriginalMeshFeed(MeshCreator* creator, OctreeEdgeFinder* finder)
    : myCreator(creator), myFinder(finder)
{
}

// Without finish the welder drops the triangles it has not entered (an
// exception unwinds the loading); a destructor rethrows nothing.
OriginalMeshFeed::~OriginalMeshFeed() = default;

void OriginalMeshFeed::add(const Vec3f corners[3], const Vec3f& normal)
{
    push(Triangle{{corners[0], corners[1], corners[2]}, normal, false});
}

void OriginalMeshFeed::addVerticesOnly(const Vec3f corners[3])
{
    push(Triangle{{corners[0], corners[1], corners[2]}, Vec3f(0, 0, 0), true});
}

void OriginalMeshFeed::push(Triangle&& triangle)
{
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
            // places ahead are started early so that they overlap, and each
            // triangle is entered one place late, once its slot has come.
            constexpr size_t kAhead = 8;
            for (size_t k = 0; k < count && k < kAhead; ++k) prefetch(triangles[k]);
            WeldedCorners pending;
            for (size_t k = 0; k < count; ++k) {
                if (k + kAhead < count) prefetch(triangles[k + kAhead]);
                const WeldedCorners welded = weldCorners(triangles[k]);
                if (k > 0) enterTriangle(pending);
                pending = welded;
            }
            if (count > 0) enterTriangle(pending);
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
    if (!triangle.verticesOnly) myCreator->prefetchNormal(triangle.normal);
}

// The vertices, the edges and the normal come in the order addTriangle
// makes them; a triangle entered after the next one's vertices and edges
// changes no index, since each kind of record keeps its own order and the
// incidence lists are kept sorted.
OriginalMeshFeed::WeldedCorners OriginalMeshFeed::weldCorners(const Triangle& triangle)
{
    WeldedCorners w;
    w.a = myCreator->addVertex(triangle.corners[0], true);
    w.b = myCreator->addVertex(triangle.corners[1], true);
    w.c = myCreator->addVertex(triangle.corners[2], true);
    // The finder is handed the corners rather than reading them back. A
    // welded vertex equals its corner but for the sign of a zero (welding
    // takes -0 and +0 for one), which none of the finder's tests or bounds
    // tells apart.
    w.corners = triangle.corners;
    if (triangle.verticesOnly) return w;
    w.triangle = true;
    myCreator->prefetchEdge(w.a, w.b);
    myCreator->prefetchEdge(w.b, w.c);
    myCreator->prefetchEdge(w.a, w.c);
    w.normal = myCreator->addNormal(triangle.normal, true);
    w.ab = myCreator->addEdge(w.a, w.b, true);
    w.bc = myCreator->addEdge(w.b, w.c, true);
    w.ac = myCreator->addEdge(w.a, w.c, true);
    myCreator->prefetchTriangle(w.ab, w.bc, w.ac, w.normal);
    return w;
}

void OriginalMeshFeed::enterTriangle(const WeldedCorners& w)
{
    if (!w.triangle) return;
    const int t = myCreator->addTriangleOfEdges(w.ab, w.bc, w.ac, w.normal, true);
    myFinder->insertTriangle(t, w.a, w.b, w.c, w.ab, w.bc, w.ac, w.corners);
}

void OriginalMeshFeed::weld(const Triangle& triangle) { enterTriangle(weldCorners(triangle)); }
