#include "intake/ShapeCoordinateCheck.h"

#include "intake/NurbsShapeCheck.h"
#include "intake/SceneGraphCycleCheck.h"
#include "intake/ShapeAttributeCheck.h"
#include "intake/ShapeCoordinates.h"

#include <cmath>
#include <cstdint>

#include <Inventor/SbName.h>
#include <Inventor/SbVec3f.h>
#include <Inventor/SbVec4f.h>
#include <Inventor/VRMLnodes/SoVRMLCoordinate.h>
#include <Inventor/VRMLnodes/SoVRMLElevationGrid.h>
#include <Inventor/VRMLnodes/SoVRMLIndexedLine.h>
#include <Inventor/VRMLnodes/SoVRMLIndexedShape.h>
#include <Inventor/VRMLnodes/SoVRMLVertexLine.h>
#include <Inventor/VRMLnodes/SoVRMLVertexPoint.h>
#include <Inventor/VRMLnodes/SoVRMLVertexShape.h>
#include <Inventor/actions/SoCallbackAction.h>
#include <Inventor/elements/SoCoordinateElement.h>
#include <Inventor/fields/SoMFInt32.h>
#include <Inventor/nodes/SoFaceSet.h>
#include <Inventor/nodes/SoIndexedNurbsCurve.h>
#include <Inventor/nodes/SoIndexedNurbsSurface.h>
#include <Inventor/nodes/SoIndexedShape.h>
#include <Inventor/nodes/SoLineSet.h>
#include <Inventor/nodes/SoNonIndexedShape.h>
#include <Inventor/nodes/SoNurbsCurve.h>
#include <Inventor/nodes/SoNurbsSurface.h>
#include <Inventor/nodes/SoPointSet.h>
#include <Inventor/nodes/SoQuadMesh.h>
#include <Inventor/nodes/SoText3.h>
#include <Inventor/nodes/SoTriangleStripSet.h>
#include <Inventor/nodes/SoVertexProperty.h>

namespace {

// A vertex property with points replaces the state's coordinates.
ShapeCoordinates coordinatesOf(const SoVertexShape* shape, SoState* state)
{
    const SoNode* property = shape->vertexProperty.getValue();
    if (property && property->isOfType(SoVertexProperty::getClassTypeId())) {
        const SoMFVec3f& vertex = static_cast<const SoVertexProperty*>(property)->vertex;
        if (vertex.getNum() > 0) {
            ShapeCoordinates c;
            c.count = vertex.getNum();
            c.points3 = vertex.getValues(0);
            return c;
        }
    }
    return stateCoordinates(state);
}

// A VRML97 shape has the points of its own coordinate node or none: the
// library generates a face set's normals from that node alone, and without
// one hands out normals it never made.
ShapeCoordinates vrmlCoordinates(const SoSFNode& coordField)
{
    ShapeCoordinates c;
    const SoNode* coord = coordField.getValue();
    if (!coord || !coord->isOfType(SoVRMLCoordinate::getClassTypeId())) return c;
    const SoMFVec3f& point = static_cast<const SoVRMLCoordinate*>(coord)->point;
    c.count = point.getNum();
    c.points3 = c.count > 0 ? point.getValues(0) : nullptr;
    if (!c.points3) c.count = 0;
    return c;
}

// The library's VRML97 line set starts a polyline wherever two indices
// remain and takes its first two as vertices without looking for an end
// (-1); with colour indices it reads one for each vertex, in step with the
// coordinate indices, or one for each polyline.
std::string checkVrmlPolylines(const SoVRMLIndexedLine* lines)
{
    const int n = lines->coordIndex.getNum();
    const int32_t* index = n > 0 ? lines->coordIndex.getValues(0) : nullptr;
    int64_t polylines = 0, lastVertex = -1;
    for (int k = 0; k + 1 < n;) {
        if (index[k] < 0 || index[k + 1] < 0)
            return "has a polyline of fewer than 2 vertices (at coordinate index " + std::to_string(k + 1) + ")";
        ++polylines;
        k += 2;
        while (k < n && index[k] >= 0) ++k;
        lastVertex = k - 1;
        ++k;  // the end of the polyline
    }
    const int colours = lines->colorIndex.getNum();
    const SoNode* color = lines->color.getValue();
    if (colours == 0 || !color) return {};
    const int64_t read = lines->colorPerVertex.getValue() ? lastVertex + 1 : polylines;
    if (colours < read)
        return "has " + std::to_string(colours) + (colours == 1 ? " colour index" : " colour indices") + " for its " +
               std::to_string(read) + (lines->colorPerVertex.getValue() ? " coordinate indices" : " polylines");
    return {};
}

std::string notFinite(int64_t index)
{
    return "uses coordinate " + std::to_string(index) + ", which is not a finite point";
}

// Every index is -1 (the end of a face or strip) or names a finite point.
std::string checkIndices(const SoMFInt32& indices, const ShapeCoordinates& coords)
{
    const int n = indices.getNum();
    const int32_t* values = n > 0 ? indices.getValues(0) : nullptr;
    for (int k = 0; k < n; ++k) {
        const int64_t index = values[k];
        if (index == -1) continue;
        if (index < -1 || index >= coords.count)
            return "has coordinate index " + std::to_string(index) + ", " + std::to_string(coords.count) +
                   " coordinates present";
        if (!coords.finiteAt(index)) return notFinite(index);
    }
    return {};
}

const SoMFInt32* vertexCountsOf(const SoNode* shape)
{
    if (shape->isOfType(SoFaceSet::getClassTypeId())) return &static_cast<const SoFaceSet*>(shape)->numVertices;
    if (shape->isOfType(SoTriangleStripSet::getClassTypeId()))
        return &static_cast<const SoTriangleStripSet*>(shape)->numVertices;
    if (shape->isOfType(SoLineSet::getClassTypeId())) return &static_cast<const SoLineSet*>(shape)->numVertices;
    return nullptr;
}

// The shape reads the coordinates from its start index on, as many as its
// vertex counts add up to; a single count of -1 takes all that follow.
std::string checkConsecutive(const SoNonIndexedShape* shape, const ShapeCoordinates& coords)
{
    const int64_t start = shape->startIndex.getValue();
    if (start < 0) return "starts at coordinate " + std::to_string(start);
    const int64_t rest = coords.count - start;
    int64_t used = 0;
    if (const SoMFInt32* counts = vertexCountsOf(shape)) {
        const int n = counts->getNum();
        const int32_t* values = n > 0 ? counts->getValues(0) : nullptr;
        // A face or strip needs 3 vertices: the library's face set reads on
        // without end after a shorter face, and its strip set skips a
        // shorter strip without its coordinates and builds normals for the
        // rest for minutes. A single count of 0 is an empty set.
        const int64_t fewest = shape->isOfType(SoLineSet::getClassTypeId()) ? 0 : 3;
        const char* unit = shape->isOfType(SoFaceSet::getClassTypeId()) ? "face" : "strip";
        auto tooShort = [&](int64_t vertices, const std::string& where) {
            return "has a " + std::string(unit) + " of " + std::to_string(vertices) +
                   (vertices == 1 ? " vertex" : " vertices") + where + "; a " + unit + " needs at least 3";
        };
        if (n == 1 && values[0] == -1) {
            used = rest;
            if (used >= 0 && used < fewest) return tooShort(used, " (the coordinates from its start index)");
        } else if (!(n == 1 && values[0] == 0)) {
            for (int k = 0; k < n; ++k) {
                if (values[k] < 0) return "has the vertex count " + std::to_string(values[k]);
                if (values[k] < fewest)
                    return tooShort(values[k], " (vertex count " + std::to_string(k + 1) + " of " +
                                                   std::to_string(n) + ")");
                used += values[k];
            }
        }
    } else if (shape->isOfType(SoQuadMesh::getClassTypeId())) {
        const auto* mesh = static_cast<const SoQuadMesh*>(shape);
        const int64_t rows = mesh->verticesPerColumn.getValue(), columns = mesh->verticesPerRow.getValue();
        used = rows > 0 && columns > 0 ? rows * columns : 0;
    } else if (shape->isOfType(SoPointSet::getClassTypeId())) {
        const int64_t points = static_cast<const SoPointSet*>(shape)->numPoints.getValue();
        if (points < -1) return "has the point count " + std::to_string(points);
        used = points == -1 ? rest : points;
    } else {
        return {};
    }
    if (used < 0) return "starts at coordinate " + std::to_string(start) + ", " + std::to_string(coords.count) +
                         " coordinates present";
    if (used > rest)
        return "reads " + std::to_string(used) + " coordinates from index " + std::to_string(start) + ", " +
               std::to_string(coords.count) + " coordinates present";
    for (int64_t i = start; i < start + used; ++i)
        if (!coords.finiteAt(i)) return notFinite(i);
    return {};
}

SoCallbackAction::Response refuse(void* data, const SoNode* node, const std::string& fault)
{
    std::string shape = node->getTypeId().getName().getString();
    const SbName name = node->getName();
    if (name.getLength() > 0) shape += " \"" + std::string(name.getString()) + "\"";
    *static_cast<std::string*>(data) = shape + " " + fault;
    return SoCallbackAction::ABORT;
}

SoCallbackAction::Response checkShape(void* data, SoCallbackAction* action, const SoNode* node)
{
    std::string fault;
    if (node->isOfType(SoIndexedShape::getClassTypeId())) {
        const auto* shape = static_cast<const SoIndexedShape*>(node);
        fault = checkIndices(shape->coordIndex, coordinatesOf(shape, action->getState()));
    } else if (node->isOfType(SoNonIndexedShape::getClassTypeId())) {
        const auto* shape = static_cast<const SoNonIndexedShape*>(node);
        fault = checkConsecutive(shape, coordinatesOf(shape, action->getState()));
    } else if (node->isOfType(SoVRMLIndexedShape::getClassTypeId()) ||
               node->isOfType(SoVRMLIndexedLine::getClassTypeId())) {
        // Its own nodes first: a coord of another type counts no points.
        const bool lines = node->isOfType(SoVRMLIndexedLine::getClassTypeId());
        const SoMFInt32& indices = lines ? static_cast<const SoVRMLIndexedLine*>(node)->coordIndex
                                         : static_cast<const SoVRMLIndexedShape*>(node)->coordIndex;
        const SoSFNode& coord = lines ? static_cast<const SoVRMLIndexedLine*>(node)->coord
                                      : static_cast<const SoVRMLIndexedShape*>(node)->coord;
        fault = findShapeAttributeFault(node, action);
        if (fault.empty()) fault = checkIndices(indices, vrmlCoordinates(coord));
        if (fault.empty() && lines) fault = checkVrmlPolylines(static_cast<const SoVRMLIndexedLine*>(node));
        if (!fault.empty()) return refuse(data, node, fault);
        return SoCallbackAction::PRUNE;
    } else {
        fault = findNurbsShapeFault(node, action->getState());
    }
    if (fault.empty()) fault = findShapeAttributeFault(node, action);
    if (fault.empty()) return SoCallbackAction::PRUNE;  // nothing of the shape itself is needed
    return refuse(data, node, fault);
}

}  // namespace

std::string findShapeCoordinateFault(SoNode* root, uint64_t* triangleBound)
{
    // Every traversal of a graph with a cycle recurses without end, this
    // one too.
    std::string fault = findSceneGraphCycle(root, maxLoadableTriangles(), triangleBound);
    if (!root || !fault.empty()) return fault;
    // No triangle callback is registered, so the library generates no
    // primitives (and no normals) during this traversal.
    SoCallbackAction action;
    action.addPreCallback(SoVertexShape::getClassTypeId(), checkShape, &fault);
    action.addPreCallback(SoVRMLVertexShape::getClassTypeId(), checkShape, &fault);
    action.addPreCallback(SoVRMLVertexLine::getClassTypeId(), checkShape, &fault);
    action.addPreCallback(SoVRMLVertexPoint::getClassTypeId(), checkShape, &fault);
    action.addPreCallback(SoVRMLElevationGrid::getClassTypeId(), checkShape, &fault);
    for (SoType type : {SoNurbsCurve::getClassTypeId(), SoIndexedNurbsCurve::getClassTypeId(),
                        SoNurbsSurface::getClassTypeId(), SoIndexedNurbsSurface::getClassTypeId(),
                        SoText3::getClassTypeId()})
        action.addPreCallback(type, checkShape, &fault);
    action.apply(root);
    return fault;
}
