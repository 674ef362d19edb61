// Overlays of the reconstruction's cell store and of the scene's mesh-edge
// octree, for debugging; this program never switches them on.

#include <GL/gl.h>

#include "core/Mesh.h"
#include "pipeline/MorvendixScene.h"
#include "reconstruction/DualContourOctreeTool.h"
#include "scene/MeshEdgeOctree.h"
#include "scene/OctreeEdgeFinder.h"
#include "viewer/DebugGraphics.h"
#include "viewer/MorvendixView.h"

namespace {

// The tool being drawn, for the recursion.
Vec3d gOverlayOrigin{0, 0, 0};
Vec3d gOverlayCellSize{0, 0, 0};
// The store is set only while drawReconstructionOctree runs and cleared after, so
// drawCellOctreeNode called at another time recurses but draws no leaves.
const DualContourNodeStore* gOverlayStore = nullptr;

void drawLine(const Vec3f& a, const Vec3f& b, const float rgba[4])
{
    glColor4fv(rgba);
    glBegin(GL_LINES);
    glVertex3f(a.x, a.y, a.z);
    glVertex3f(b.x, b.y, b.z);
    glEnd();
}

}  // namespace

void MorvendixView::drawReconstructionOctree()
{
    if (!_scene) return;
    RefPointer<DualContourOctreeTool> tool = _scene->getOctreeTool();
    if (!tool) return;
    initDebugColors();
    gOverlayOrigin = tool->myOrigin;
    gOverlayCellSize = tool->myCellSize;
    RefPointer<DualContourNodeStore> store = tool->getNodeStore();
    gOverlayStore = store.get();
    // The tool's whole extent is outlined in entry 0, white, before the cells.
    graphic::drawWireBox(tool->myOrigin.toFloat(), (tool->myOrigin + tool->myExtent).toFloat(), gDebugColors[0]);
    if (store && store->myOctree) drawCellOctreeNode(store->myOctree->myRoot, 0);
    gOverlayStore = nullptr;
}

void MorvendixView::drawCellOctreeNode(const CellOctreeNode& node, int depth)
{
    // Branches only recurse; drawing happens at leaves.
    if (node.myBranch) {
        for (const auto& child : node.myBranch->children)
            if (child) drawCellOctreeNode(*child, depth + 1);
        return;
    }
    if (!node.myLeaf || !gOverlayStore) return;
    DualContourCell cell;
    gOverlayStore->readCell(node, cell);
    const Vec3f half(0.01f, 0.01f, 0.01f);
    // Slots 0, 2 and 4 hold one point per axis; each present point gets a box 0.02 units wide in
    // entry 4 + axis and a line along its normal in entry 1 + axis, so the x point gets a
    // light-red box and a red line.
    for (int axis = 0; axis < 3; ++axis) {
        if (!cellSlotPresent(cell.flags, 2 * axis)) continue;
        const Vec3f point = cell.points[2 * axis].toFloat();
        graphic::drawWireBox(point - half, point + half, gDebugColors[4 + axis]);
        drawLine(point, point + cell.normals[2 * axis].toFloat(), gDebugColors[1 + axis]);
    }
}

void MorvendixView::drawEdgeOctree()
{
    if (!_scene) return;
    RefPointer<Mesh> mesh = _scene->getOriginalMesh();
    RefPointer<OctreeEdgeFinder> finder = _scene->getEdgeFinder();
    if (!mesh || !finder || !finder->myOctree) return;
    initDebugColors();
    // The octree nodes are drawn first and the scene bounds over them in entry 1, red.
    drawEdgeOctreeNode(*mesh, finder->myOctree->myRoot, 0);
    const Vec3f origin(float(_scene->mySceneOrigin[0]), float(_scene->mySceneOrigin[1]),
                       float(_scene->mySceneOrigin[2]));
    const Vec3f size(float(_scene->mySceneSize[0]), float(_scene->mySceneSize[1]), float(_scene->mySceneSize[2]));
    graphic::drawWireBox(origin, origin + size, gDebugColors[1]);
}

void MorvendixView::drawEdgeOctreeNode(const Mesh& mesh, const MeshEdgeOctreeNode& node, int depth)
{
    // Boxes cycle through the 20 colours by depth: depth 23 uses entry 3.
    graphic::drawWireBox(node.myOrigin.toFloat(), (node.myOrigin + node.mySize).toFloat(), gDebugColors[depth % 20]);
    // Edges fade from blue toward white with depth: depth 5 gives (0.5, 0.5, 1).
    const float shade = 0.1f * float(depth);
    const float edgeColour[4] = {shade, shade, 1, 1};
    for (int edgeIndex : node.myEdges) {
        // Out-of-range edge indices and edges with an unset vertex are skipped rather than drawn.
        if (edgeIndex < 0 || size_t(edgeIndex) >= mesh.myEdges.size()) continue;
        const MeshEdge& edge = mesh.myEdges[edgeIndex];
        if (edge.vertices[0] < 0 || edge.vertices[1] < 0) continue;
        drawLine(mesh.myVertices[edge.vertices[0]].position, mesh.myVertices[edge.vertices[1]].position, edgeColour);
    }
    for (const auto& child : node.myChildren)
        if (child) drawEdgeOctreeNode(mesh, *child, depth + 1);
}
