/*
 * Answers box queries for mesh edges. findEdges orders the two corners, gives up when the box
 * misses the root cell, and builds an EdgeQuery with the box's centre, half size and a padded
 * pruning range. It then walks the edge octree recursively. A subtree is skipped when its cell
 * misses the box or its content bounds miss the padded range. Inside a cell, RunBounds skips whole
 * blocks and runs, and then each edge's own bounds are checked. Edges that remain must pass the
 * filter and an exact test before they are appended.
 */
#include "scene/OctreeEdgeFinder.h"

#include <cmath>

#include "scene/OctreeBounds.h"

namespace {

struct EdgeQuery {
    Mesh& mesh;
    const std::vector<EdgeBounds>& bounds;
    Box3d box;
    Vec3d centre;
    Vec3d half;
    // The query box widened by the rounding margin: pruning boxes outside it
    // cannot hold an edge that the exact tests would accept.
    double lo[3];
    double hi[3];
    EdgeFilter* filter;
    std::vector<MeshEdge*>* out;

    // Float pruning boxes are compared in double against the padded range; touching passes.
    bool mayMeet(const float bmin[3], const float bmax[3]) const
    {
        for (int a = 0; a < 3; ++a)
            if (double(bmax[a]) < lo[a] || double(bmin[a]) > hi[a]) return false;
        return true;
    }
    bool mayMeet(const Vec3d& cmin, const Vec3d& cmax) const
    {
        for (int a = 0; a < 3; ++a)
            if (cmax[a] < lo[a] || cmin[a] > hi[a]) return false;
        return true;
    }
    bool inside(const Vec3d& p) const
    {
        return box.min.x <= p.x && p.x <= box.max.x && box.min.y <= p.y && p.y <= box.max.y &&
               box.min.z <= p.z && p.z <= box.max.z;
    }
};

void visit(MeshEdgeOctreeNode& node, EdgeQuery& q)
{
    // Children are visited before the node's own list, and each listing appends separately, so an
    // edge stored in several visited cells appears once per cell.
    for (auto& child : node.myChildren) {
        if (!child || !child->hasContent()) continue;
        if (!child->overlapsBox(q.box)) continue;
        if (!q.mayMeet(child->myContentMin, child->myContentMax)) continue;
        visit(*child, q);
    }
    auto passes = [&](const PruneBox& b) { return q.mayMeet(b.min, b.max); };
    node.myEdgeRunBounds.forEachCandidate(node.myEdges.size(), passes, [&](size_t k) {
        const int e = node.myEdges[k];
        // Each candidate that survives its run is still tested on its own pruning box.
        if (!passes(q.bounds[size_t(e)])) return;
        if (q.filter && !q.filter->accept(e)) return;
        MeshEdge& edge = q.mesh.myEdges[size_t(e)];
        if (edge.vertices[0] < 0 || edge.vertices[1] < 0) return;  // removed since it was indexed
        const Vec3d p(q.mesh.myVertices[size_t(edge.vertices[0])].position);
        const Vec3d r(q.mesh.myVertices[size_t(edge.vertices[1])].position);
        // The edge counts when either endpoint lies in the closed box or the segment crosses it.
        if (q.inside(p) || q.inside(r) || segmentBoxOverlap(q.centre, q.half, p, r)) q.out->push_back(&edge);
    });
}

}  // namespace

OctreeEdgeFinder::OctreeEdgeFinder(Mesh* mesh) : myMesh(mesh), myOctree(new MeshEdgeOctree(mesh)) {}

void OctreeEdgeFinder::setBounds(RefPointer<SceneTriangleOctree> octree)
{
    myOctree->myRoot.myOrigin = octree->myRoot.myOrigin;
    myOctree->myRoot.mySize = octree->myRoot.mySize;
}

void OctreeEdgeFinder::insertTriangle(int triangle, int a, int b, int c, int ab, int bc, int ac,
                                      const Vec3f* corners)
{
    myOctree->insertTriangle(triangle, a, b, c, ab, bc, ac, corners);
}

bool OctreeEdgeFinder::findEdges(const float box[6], std::vector<MeshEdge*>* edges, EdgeFilter* filter)
{
    // Cleared, not released: the callers query once per grid cell.
    edges->clear();
    Box3d query;
    for (int a = 0; a < 3; ++a) {
        const double first = box[a], second = box[3 + a];
        // Either corner order works: a box of 2,0,0 then 1,5,5 gives x in [1, 2].
        query.min[a] = std::fmin(first, second);
        query.max[a] = std::fmax(first, second);
    }
    MeshEdgeOctreeNode& root = myOctree->myRoot;
    // The edges list is already empty here, so a miss returns false with no results.
    if (!root.overlapsBox(query)) return false;

    EdgeQuery q{*myMesh, myOctree->myEdgeBounds, query, {0, 0, 0}, {0, 0, 0}, {}, {}, filter, edges};
    q.half = (query.max - query.min) * 0.5;
    q.centre = query.min + q.half;
    // For example, a largest coordinate of 1024 gives a pad of 1024 * 2^-30 = 2^-20.
    const double pad = std::fmax(maxAbsCoordinate(query.min), maxAbsCoordinate(query.max)) * kPruneRelativePad;
    for (int a = 0; a < 3; ++a) {
        q.lo[a] = query.min[a] - pad;
        q.hi[a] = query.max[a] + pad;
    }
    visit(root, q);
    return !edges->empty();
}

bool OctreeEdgeFinder::findEdgesSecondary(const float*, std::vector<MeshEdge*>* edges, EdgeFilter*)
{
    std::vector<MeshEdge*>().swap(*edges);
    return false;
}
