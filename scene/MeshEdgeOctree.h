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
#include "scene/OctantWorkers.h"
#include "core/OrderedWorker.h"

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
    Box3d box;  // of the positions, set when the item is prepared
};

// Bounds of one edge, widened outward so that a test against them never
// rejects what the exact edge/box tests would accept.
using EdgeBounds = PruneBox;

// One triangle on its way into the tree: the item, the bounds of its sides,
// its place in the order of insertion and the root's step for it.
struct EdgeInsertion {
    MeshEdgeOctreeItem item;
    EdgeBounds sideBounds[3];
    bool shortcut = false;  // the inside-cell shortcut applies to the corners
    uint64_t sequence = 0;
    OctreeStep step;
};

// The triangle/cell overlap test and the storing of the insertion procedure.
struct EdgeCellTest {
    const EdgeInsertion& insertion;
    bool operator()(const MeshEdgeOctreeNode* node, int octant) const;
};
struct EdgeStore {
    const EdgeInsertion& insertion;
    const MeshEdgeOctreeNode* top;  // content bounds are widened below it (null: up to the root)
    ContentVote* rootVote;          // collects the root's widening instead (null: none)
    uint64_t place;                 // of this storing, for the vote
    void operator()(MeshEdgeOctreeNode* node) const;
};

class MeshEdgeOctree : public Octree<MeshEdgeOctreeNode> {
public:
    // A triangle that straddles children stays in the cell where it straddles.
    static constexpr int kMinStorageDepth = 0;

    explicit MeshEdgeOctree(Mesh* mesh) : myMesh(mesh) {}

    // Inserts the mesh's triangle with vertices a, b, c and the edges of its
    // sides a-b, b-c and a-c (the triangle and its edges must exist in the mesh).
    // With corners given (the positions of a, b and c) the mesh is not read.
    void insertTriangle(int triangle, int a, int b, int c, int ab, int bc, int ac, const Vec3f* corners = nullptr);

    // Between these two calls insertTriangle reads the corner positions and
    // hands the item to a background thread, which keeps the root's lists
    // and the edge bounds and hands the item on to the threads that fill
    // the root's subtrees; each takes the items in the order they came, so
    // the tree comes out exactly as without them. Nothing may read the tree
    // in between; the end waits for the last.
    void beginBackgroundInsertion();
    void endBackgroundInsertion();
    // Room for bounds of that many edges.
    void reserveEdges(size_t count) { myEdgeBounds.reserve(count); }

    Mesh* myMesh;  // not counted; outlives the tree
    // Bounds of each inserted edge by edge index (positions as at insertion).
    std::vector<EdgeBounds> myEdgeBounds;

private:
    EdgeInsertion prepare(const MeshEdgeOctreeItem& item);
    void insertItem(const MeshEdgeOctreeItem& item);

    // The root's content as each subtree thread and the handing thread see it.
    ContentVote myRootVotes[OctantWorkers<EdgeInsertion>::kThreads + 1];
    uint64_t mySequence = 0;
    // The handing thread feeds the subtree threads, so it is declared last
    // and goes first.
    std::unique_ptr<OctantWorkers<EdgeInsertion>> mySubtreeInserter;
    // Read by the inserting thread at every triangle: on a cache line of
    // its own, apart from the members the handing thread writes as it goes.
    alignas(64) std::unique_ptr<OrderedWorker<MeshEdgeOctreeItem>> myInserter;
};
