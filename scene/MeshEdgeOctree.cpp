/*
 * Puts triangles into the edge octree, either at once or through a two-stage background pipeline.
 * prepare gives each triangle its box and the widened bounds of its three sides, and records those
 * bounds by edge index. EdgeCellTest decides which child cells the triangle overlaps, and
 * EdgeStore lists the triangle and each side that touches a cell. In background mode one ordered
 * worker numbers the items, takes the root's step and hands them to per-octant workers.
 * endBackgroundInsertion must run before the tree is read.
 */
#include "scene/MeshEdgeOctree.h"

#include <cmath>
#include <iterator>
#include <utility>

#include "core/TriBoxOverlap.h"
#include "scene/OctreeBounds.h"
#include "scene/TriangleInsideCell.h"

namespace {

// Closed on every face, so a side ending exactly on a cell face still counts as touching that
// cell.
bool insideClosedCell(const Vec3d& p, const Vec3d& lo, const Vec3d& size)
{
    return lo.x <= p.x && p.x <= lo.x + size.x && lo.y <= p.y && p.y <= lo.y + size.y && lo.z <= p.z &&
           p.z <= lo.z + size.z;
}

EdgeBounds edgeBoundsOf(const Vec3d& p, const Vec3d& q)
{
    // The pad is relative to the larger magnitude of the two ends, so bounds of far-out edges
    // widen more before being rounded to floats.
    const double pad = maxOfPair(maxAbsCoordinate(p), maxAbsCoordinate(q)) * kPruneRelativePad;
    EdgeBounds b;
    for (int a = 0; a < 3; ++a) {
        b.min[a] = floatBelow(minOfPair(p[a], q[a]) - pad);
        b.max[a] = floatAbove(maxOfPair(p[a], q[a]) + pad);
    }
    return b;
}

// Sides in the order a-b, b-c, a-c by their corners.
constexpr int kSideEnds[3][2] = {{0, 1}, {1, 2}, {0, 2}};

}  // namespace

void MeshEdgeOctree::insertTriangle(int triangle, int a, int b, int c, int ab, int bc, int ac, const Vec3f* corners)
{
    MeshEdgeOctreeItem item;
    item.triangle = triangle;
    item.vertices[0] = a;
    item.vertices[1] = b;
    item.vertices[2] = c;
    item.edges[0] = ab;
    item.edges[1] = bc;
    item.edges[2] = ac;
    for (int i = 0; i < 3; ++i)
        item.positions[i] = Vec3d(corners ? corners[i] : myMesh->myVertices[size_t(item.vertices[i])].position);
    // In background mode the item is only queued, and the tree changes later on the worker
    // threads.
    if (myInserter) {
        myInserter->push(std::move(item));
        return;
    }
    insertItem(item);
}

void MeshEdgeOctree::beginBackgroundInsertion()
{
    // A second begin while one is active does nothing. Votes and the sequence restart so that
    // places count from zero in each run.
    if (myInserter) return;
    for (ContentVote& vote : myRootVotes) vote = ContentVote();
    mySequence = 0;
    mySubtreeInserter = std::make_unique<OctantWorkers<EdgeInsertion>>(
        [this](const EdgeInsertion& insertion, int octant, int thread) {
            // Each octant worker descends from the root's precomputed step into its own octant
            // only. Widening stops below the root, and the root's share goes into this thread's
            // own vote.
            const EdgeCellTest overlaps{insertion};
            const EdgeStore store{insertion, &myRoot, &myRootVotes[thread], ContentVote::placeOf(insertion.sequence, octant)};
            octreeDescend(&myRoot, 0, octant, insertion.step, insertion.item.box, kMinStorageDepth, overlaps, store);
        });
    // The root's step and lists and the edge bounds are this thread's.
    myInserter = std::make_unique<OrderedWorker<MeshEdgeOctreeItem>>([this](MeshEdgeOctreeItem& item) {
        EdgeInsertion insertion = prepare(item);
        insertion.sequence = mySequence++;
        const EdgeCellTest overlaps{insertion};
        insertion.step = octreeStepAt(&myRoot, 0, insertion.item.box, kMinStorageDepth, overlaps);
        // With no octant the triangle stays at the root. The handing thread stores it itself and
        // votes into the extra last slot, with octant -1.
        if (!insertion.step.octants) {
            const EdgeStore store{insertion, &myRoot, &myRootVotes[OctantWorkers<EdgeInsertion>::kThreads],
                                  ContentVote::placeOf(insertion.sequence, -1)};
            store(&myRoot);
            return;
        }
        mySubtreeInserter->push(std::move(insertion));
    });
}

void MeshEdgeOctree::endBackgroundInsertion()
{
    if (!myInserter) return;
    // The handing worker is finished first so that every item has reached the subtree workers
    // before they are finished. Only then are the votes merged into the root.
    myInserter->finish();
    myInserter.reset();
    mySubtreeInserter->finish();
    mySubtreeInserter.reset();
    applyContentVotes(myRoot, myRootVotes, int(std::size(myRootVotes)));
}

EdgeInsertion MeshEdgeOctree::prepare(const MeshEdgeOctreeItem& item)
{
    EdgeInsertion insertion;
    insertion.item = item;
    Box3d& box = insertion.item.box;
    for (int axis = 0; axis < 3; ++axis) {
        box.min[axis] = minOfPair(item.positions[0][axis], minOfPair(item.positions[1][axis], item.positions[2][axis]));
        box.max[axis] = maxOfPair(item.positions[0][axis], maxOfPair(item.positions[1][axis], item.positions[2][axis]));
    }
    for (int s = 0; s < 3; ++s) {
        insertion.sideBounds[s] = edgeBoundsOf(item.positions[kSideEnds[s][0]], item.positions[kSideEnds[s][1]]);
        const int edge = item.edges[s];
        // Negative edge indices get no recorded bounds. Growing fills edges not yet seen with
        // default bounds.
        if (edge < 0) continue;
        if (size_t(edge) >= myEdgeBounds.size()) myEdgeBounds.resize(size_t(edge) + 1, EdgeBounds{});
        myEdgeBounds[size_t(edge)] = insertion.sideBounds[s];
    }
    insertion.shortcut = cornersInShortcutRange(item.positions[0], item.positions[1], item.positions[2]);
    return insertion;
}

void MeshEdgeOctree::insertItem(const MeshEdgeOctreeItem& item)
{
    const EdgeInsertion insertion = prepare(item);
    const EdgeCellTest overlaps{insertion};
    // Synchronous path: no top and no vote, so content bounds widen all the way up to the root.
    const EdgeStore store{insertion, nullptr, nullptr, 0};
    octreeInsert(&myRoot, 0, insertion.item.box, kMinStorageDepth, overlaps, store);
}

bool EdgeCellTest::operator()(const MeshEdgeOctreeNode* node, int octant) const
{
    // A child is half the node's size, so its half-extent is a quarter of the node's size.
    const Vec3d half = node->mySize * 0.25;
    const Vec3d centre = node->childOrigin(octant) + half;
    const MeshEdgeOctreeItem& item = insertion.item;
    if (insertion.shortcut && triangleSurelyInsideCell(centre, half, item.box)) return true;
    return triBoxOverlap(centre, half, item.positions[0], item.positions[1], item.positions[2]);
}

void EdgeStore::operator()(MeshEdgeOctreeNode* node) const
{
    const MeshEdgeOctreeItem& item = insertion.item;
    // The triangle is always listed in the cell. A side is listed only if it touches the cell, so
    // shared edges repeat across triangles.
    node->myTriangles.push_back(item.triangle);
    const Vec3d half = node->mySize * 0.5;
    const Vec3d centre = node->myOrigin + half;
    for (int s = 0; s < 3; ++s) {
        const Vec3d& p = item.positions[kSideEnds[s][0]];
        const Vec3d& q = item.positions[kSideEnds[s][1]];
        const bool touches = insideClosedCell(p, node->myOrigin, node->mySize) ||
                             insideClosedCell(q, node->myOrigin, node->mySize) || segmentBoxOverlap(centre, half, p, q);
        if (!touches) continue;
        const EdgeBounds& b = insertion.sideBounds[s];
        // The run is added at the index the edge is about to take.
        node->myEdgeRunBounds.add(node->myEdges.size(), b);
        node->myEdges.push_back(item.edges[s]);
        const Vec3d lo(b.min[0], b.min[1], b.min[2]), hi(b.max[0], b.max[1], b.max[2]);
        node->extendContent(lo, hi, top);
        if (rootVote) rootVote->add(lo, hi, place);
    }
}
