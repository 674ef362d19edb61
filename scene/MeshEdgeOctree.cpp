#include "scene/MeshEdgeOctree.h"

#include <cmath>
#include <utility>

#include "core/TriBoxOverlap.h"
#include "scene/OctreeBounds.h"
#include "scene/TriangleInsideCell.h"

namespace {

bool insideClosedCell(const Vec3d& p, const Vec3d& lo, const Vec3d& size)
{
    return lo.x <= p.x && p.x <= lo.x + size.x && lo.y <= p.y && p.y <= lo.y + size.y && lo.z <= p.z &&
           p.z <= lo.z + size.z;
}

EdgeBounds edgeBoundsOf(const Vec3d& p, const Vec3d& q)
{
    const double pad = maxOfPair(maxAbsCoordinate(p), maxAbsCoordinate(q)) * kPruneRelativePad;
    EdgeBounds b;
    for (int a = 0; a < 3; ++a) {
        b.min[a] = floatBelow(minOfPair(p[a], q[a]) - pad);
        b.max[a] = floatAbove(maxOfPair(p[a], q[a]) + pad);
    }
    return b;
}

}  // namespace

void MeshEdgeOctree::insertTriangle(int triangle, int a, int b, int c, int ab, int bc, int ac)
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
        item.positions[i] = Vec3d(myMesh->myVertices[size_t(item.vertices[i])].position);
    for (int axis = 0; axis < 3; ++axis) {
        item.box.min[axis] = minOfPair(item.positions[0][axis], minOfPair(item.positions[1][axis], item.positions[2][axis]));
        item.box.max[axis] = maxOfPair(item.positions[0][axis], maxOfPair(item.positions[1][axis], item.positions[2][axis]));
    }
    if (myInserter) {
        myInserter->push(std::move(item));
        return;
    }
    insertItem(item);
}

void MeshEdgeOctree::beginBackgroundInsertion()
{
    if (myInserter) return;
    myInserter = std::make_unique<OrderedWorker<MeshEdgeOctreeItem>>(
        [this](MeshEdgeOctreeItem& item) { insertItem(item); });
}

void MeshEdgeOctree::endBackgroundInsertion()
{
    if (!myInserter) return;
    myInserter->finish();
    myInserter.reset();
}

void MeshEdgeOctree::insertItem(const MeshEdgeOctreeItem& item)
{

    // Sides in the order a-b, b-c, a-c with their end positions.
    const int sideEnds[3][2] = {{0, 1}, {1, 2}, {0, 2}};
    EdgeBounds sideBounds[3];
    for (int s = 0; s < 3; ++s) {
        sideBounds[s] = edgeBoundsOf(item.positions[sideEnds[s][0]], item.positions[sideEnds[s][1]]);
        const int edge = item.edges[s];
        if (edge < 0) continue;
        if (size_t(edge) >= myEdgeBounds.size()) myEdgeBounds.resize(size_t(edge) + 1, EdgeBounds{});
        myEdgeBounds[size_t(edge)] = sideBounds[s];
    }

    const bool shortcut = cornersInShortcutRange(item.positions[0], item.positions[1], item.positions[2]);
    auto overlaps = [&](const MeshEdgeOctreeNode* node, int octant) {
        const Vec3d half = node->mySize * 0.25;
        const Vec3d centre = node->childOrigin(octant) + half;
        if (shortcut && triangleSurelyInsideCell(centre, half, item.box)) return true;
        return triBoxOverlap(centre, half, item.positions[0], item.positions[1], item.positions[2]);
    };
    auto store = [&](MeshEdgeOctreeNode* node) {
        node->myTriangles.push_back(item.triangle);
        const Vec3d half = node->mySize * 0.5;
        const Vec3d centre = node->myOrigin + half;
        for (int s = 0; s < 3; ++s) {
            const Vec3d& p = item.positions[sideEnds[s][0]];
            const Vec3d& q = item.positions[sideEnds[s][1]];
            const bool touches = insideClosedCell(p, node->myOrigin, node->mySize) ||
                                 insideClosedCell(q, node->myOrigin, node->mySize) ||
                                 segmentBoxOverlap(centre, half, p, q);
            if (!touches) continue;
            const EdgeBounds& b = sideBounds[s];
            node->myEdgeRunBounds.add(node->myEdges.size(), b);
            node->myEdges.push_back(item.edges[s]);
            node->extendContent(Vec3d(b.min[0], b.min[1], b.min[2]), Vec3d(b.max[0], b.max[1], b.max[2]));
        }
    };
    octreeInsert(&myRoot, 0, item.box, kMinStorageDepth, overlaps, store);
}
