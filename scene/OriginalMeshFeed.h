#pragma once
// Welds the scene's triangles into the original mesh and indexes each welded
// triangle in the mesh-edge finder. Between beginBackground and finish the
// welding runs on a background thread that takes the triangles in the order
// they were added, so the mesh and the finder come out exactly as when every
// triangle is welded at once on the adding thread.

#include <memory>

#include "core/Vec.h"
#include "scene/OrderedWorker.h"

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

    // A triangle whose three corners are distinct positions (welding would
    // otherwise merge two of its vertices) and its face normal.
    void add(const Vec3f corners[3], const Vec3f& normal);

    // Nothing may read the mesh or the finder between these two calls; the
    // end waits for the last triangle.
    void beginBackground();
    void finish();

private:
    struct Triangle {
        Vec3f corners[3];
        Vec3f normal;
    };
    // The indices of a triangle's vertices, sides and normal in the mesh.
    struct WeldedCorners {
        int a = 0, b = 0, c = 0;
        int ab = 0, bc = 0, ac = 0;
        int normal = 0;
    };
    void prefetch(const Triangle& triangle) const;
    WeldedCorners weldCorners(const Triangle& triangle);
    void enterTriangle(const WeldedCorners& welded);
    void weld(const Triangle& triangle);

    MeshCreator* myCreator;
    OctreeEdgeFinder* myFinder;
    std::unique_ptr<OrderedWorker<Triangle>> myWelder;
};
