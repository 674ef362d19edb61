#pragma once
// Welds the scene's triangles into the original mesh and indexes each welded
// triangle in the mesh-edge finder. Between beginBackground and finish the
// welding runs on a background thread that takes the triangles in the order
// they were added, so the mesh and the finder come out exactly as when every
// triangle is welded at once on the adding thread.

#include <memory>

#include "core/Vec.h"
#include "scene/OrderedWorker.h"

class Mesh;
class MeshCreator;
class OctreeEdgeFinder;

class OriginalMeshFeed {
public:
    // None is counted; the holder keeps all three alive while the feed lives.
    OriginalMeshFeed(Mesh* mesh, MeshCreator* creator, OctreeEdgeFinder* finder);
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
    void prefetch(const Triangle& triangle) const;
    void weld(const Triangle& triangle);

    Mesh* myMesh;
    MeshCreator* myCreator;
    OctreeEdgeFinder* myFinder;
    std::unique_ptr<OrderedWorker<Triangle>> myWelder;
};
