#pragma once
// Welds the scene's triangles into the original mesh and indexes each welded
// triangle in the mesh-edge finder. Between beginBackground and finish the
// welding runs on a background thread that takes the triangles in the order
// they were added, so the mesh and the finder come out exactly as when every
// triangle is welded at once on the adding thread.

#include <memory>

#include "core/OrderedWorker.h"
#include "core/Vec.h"

class MeshCreator;
class OctreeEdgeFinder;

class OriginalMeshFeed {
public:
    // Neither is counted; the holder keeps both (and the creator's mesh)
    // alive while the feed lives.
    OriginalMeshFeed(MeshCreator* creator, OctreeEdgeFinder* finder);
    OriginalMeshFeed(const OriginalMeshFeed&) = delete;
    OriginalMeshFeed& operator=(const OriginalMeshFeed&) = delete;
    ~OriginalMeshFeed();

    // A triangle whose three corners are distinct positions and its face
    // normal: its vertices, edges and normal are welded and it is entered.
    void add(const Vec3f corners[3], const Vec3f& normal);
    // A triangle with two equal corners: only its vertices are welded (they
    // stay in the mesh without edges).
    void addVerticesOnly(const Vec3f corners[3]);

    // Nothing may read the mesh or the finder between these two calls; the
    // end waits for the last triangle.
    void beginBackground();
    void finish();

private:
    struct Triangle {
        Vec3f corners[3];
        Vec3f normal;
        bool verticesOnly = false;
    };
    // The indices of a triangle's vertices, sides and normal in the mesh.
    struct WeldedCorners {
        bool triangle = false;  // false: the vertices alone were welded
        int a = 0, b = 0, c = 0;
        int ab = 0, bc = 0, ac = 0;
        int normal = 0;
        const Vec3f* corners = nullptr;  // the positions of a, b, c, held by the caller
    };
    void prefetch(const Triangle& triangle) const;
    WeldedCorners weldCorners(const Triangle& triangle);
    void enterTriangle(const WeldedCorners& welded);
    void push(Triangle&& triangle);
    void weld(const Triangle& triangle);

    MeshCreator* myCreator;
    OctreeEdgeFinder* myFinder;
    std::unique_ptr<OrderedWorker<Triangle>> myWelder;
};
