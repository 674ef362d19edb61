#pragma once
// Edge queries in a box over the input model's mesh, through a mesh-edge
// octree, filtered by the caller's EdgeFilter.

#include <cstdint>
#include <vector>

#include "core/Mesh.h"
#include "core/RefPointer.h"
#include "scene/EdgeFilter.h"
#include "scene/MeshEdgeOctree.h"
#include "scene/SceneTriangleOctree.h"

class EdgeFinder {
public:
    // box: two opposite corners, x, y, z then x, y, z. Fills edges with the
    // accepted edges that lie in or cross the box; true when it found any.
    virtual bool findEdges(const float box[6], std::vector<MeshEdge*>* edges, EdgeFilter* filter) = 0;
    // A second query of the same form.
    virtual bool findEdgesSecondary(const float box[6], std::vector<MeshEdge*>* edges, EdgeFilter* filter) = 0;
    virtual ~EdgeFinder() = default;
};

class OctreeEdgeFinder : public EdgeFinder {
public:
    // mesh is not counted and must outlive the finder.
    explicit OctreeEdgeFinder(Mesh* mesh);

    // Copies the root cell of the scene triangle octree; call before the first insertion.
    void setBounds(RefPointer<SceneTriangleOctree> octree);
    // Indexes the mesh's triangle with vertices a, b, c and side edges a-b, b-c, a-c.
    void insertTriangle(int triangle, int a, int b, int c, int ab, int bc, int ac, const Vec3f* corners = nullptr);

    // Empties edges, then lists every accepted edge of the visited cells that
    // lies in or crosses the box, once per listing that passes: children in
    // octant order before a cell's own list, so duplicates are normal. The
    // pointers stay valid while the mesh's edge array is not resized.
    bool findEdges(const float box[6], std::vector<MeshEdge*>* edges, EdgeFilter* filter) override;
    // Not supported: empties edges and returns false.
    bool findEdgesSecondary(const float box[6], std::vector<MeshEdge*>* edges, EdgeFilter* filter) override;

    int32_t myRefCount = 0;
    Mesh* myMesh;
    RefPointer<MeshEdgeOctree> myOctree;
};
