#pragma once
// The octree over a mesh's triangles whose cells list the triangles stored
// in them and those of their edges that touch the cell.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/Mesh.h"
#include "core/RefPointer.h"
#include "core/Vec.h"
#include "scene/Octree.h"
#include "scene/OctreeBounds.h"
#include "scene/OrderedWorker.h"

class MeshEdgeOctreeNode : public OctreeNode<MeshEdgeOctreeNode> {
public:
    RefPointer<MeshEdgeOctreeNode> createChild(int octant) override
    {
        return adoptChild(new MeshEdgeOctreeNode, octant);
    }

    std::vector<int> myEdges;      // edges touching the cell, in storing order, with repetitions
    std::vector<int> myTriangles;  // triangles stored in the cell
    RunBounds myEdgeRunBounds;     // over runs of listed edges
};

// The record inserted for one triangle (built on the stack, not kept).
struct MeshEdgeOctreeItem {
    int triangle = NIL;
    int vertices[3] = {NIL, NIL, NIL};  // a, b, c
    int edges[3] = {NIL, NIL, NIL};     // sides a-b, b-c, a-c
    Vec3d positions[3]{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    Box3d box;
};

// Bounds of one edge, widened outward so that a test against them never
// rejects what the exact edge/box tests would accept.
using EdgeBounds = PruneBox;

class MeshEdgeOctree : public Octree<MeshEdgeOctreeNode> {
public:
    // A triangle that straddles children stays in the cell where it straddles.
    static constexpr int kMinStorageDepth = 0;

    explicit MeshEdgeOctree(Mesh* mesh) : myMesh(mesh) {}

    // Inserts the mesh's triangle with vertices a, b, c and the edges of its
    // sides a-b, b-c and a-c (the triangle and its edges must exist in the mesh).
    void insertTriangle(int triangle, int a, int b, int c, int ab, int bc, int ac);

    // Between these two calls insertTriangle reads the corner positions and
    // hands the item to a background thread, which inserts the items one by
    // one in the order they came, so the tree comes out exactly as without
    // it. Nothing may read the tree in between; the end waits for the last.
    void beginBackgroundInsertion();
    void endBackgroundInsertion();
    // Room for bounds of that many edges.
    void reserveEdges(size_t count) { myEdgeBounds.reserve(count); }

    Mesh* myMesh;  // not counted; outlives the tree
    // Bounds of each inserted edge by edge index (positions as at insertion).
    std::vector<EdgeBounds> myEdgeBounds;

private:
    void insertItem(const MeshEdgeOctreeItem& item);

    std::unique_ptr<OrderedWorker<MeshEdgeOctreeItem>> myInserter;
};
