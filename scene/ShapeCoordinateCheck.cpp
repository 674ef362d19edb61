/*
 * Walks a scene graph and finds the first shape that would read coordinates it does not have, or
 * points that are not finite. A callback action runs checkShape before each vertex shape, VRML
 * indexed shape and NURBS surface. checkShape picks the coordinate list the shape reads (its own
 * node or the traversal state), then checks index lists, consecutive ranges or control-point grids
 * against that list. It then runs the attribute check and aborts the traversal at the first fault.
 * The fault is written into the caller's string: the shape's type name, its quoted name if it has
 * one, then the fault text.
 */
#include "scene/ShapeCoordinateCheck.h"

#include "scene/SceneGraphCycleCheck.h"
#include "scene/ShapeAttributeCheck.h"

#include <cmath>
#include <cstdint>

#include <Inventor/SbName.h>
#include <Inventor/SbVec3f.h>
#include <Inventor/SbVec4f.h>
#include <Inventor/VRMLnodes/SoVRMLCoordinate.h>
#include <Inventor/VRMLnodes/SoVRMLIndexedShape.h>
#include <Inventor/actions/SoCallbackAction.h>
#include <Inventor/elements/SoCoordinateElement.h>
#include <Inventor/fields/SoMFInt32.h>
#include <Inventor/nodes/SoFaceSet.h>
#include <Inventor/nodes/SoIndexedNurbsSurface.h>
#include <Inventor/nodes/SoIndexedShape.h>
#include <Inventor/nodes/SoLineSet.h>
#include <Inventor/nodes/SoNonIndexedShape.h>
#include <Inventor/nodes/SoNurbsSurface.h>
#include <Inventor/nodes/SoPointSet.h>
#include <Inventor/nodes/SoQuadMesh.h>
#include <Inventor/nodes/SoTriangleStripSet.h>
#include <Inventor/nodes/SoVertexProperty.h>

namespace {

// The coordinate list a shape reads, as the library picks it.
struct ShapeCoordinates {
    // Number of usable points. It is zero whenever neither array is set, so finiteAt is only
    // called with an index below a positive count.
    int64_t count = 0;
    const SbVec3f* points3 = nullptr;
    const SbVec4f* points4 = nullptr;

    // A homogeneous point of weight 0 has no place in space; the library
    // would divide by it.
    bool finiteAt(int64_t i) const
    {
        if (points3) {
            const SbVec3f& p = points3[i];
            return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
        }
        const SbVec4f& h = points4[i];
        // Weights of 0 and -0 are rejected here. A NaN weight passes this test but gives a NaN
        // inverse, which the finiteness test below rejects.
        if (!(h[3] != 0.0f)) return false;
        // A tiny weight such as 1e-40 gives an infinite inverse, so the point is rejected even
        // though its weight is not zero.
        const float inverse = 1.0f / h[3];
        return std::isfinite(h[0] * inverse) && std::isfinite(h[1] * inverse) && std::isfinite(h[2] * inverse);
    }
};

ShapeCoordinates stateCoordinates(SoState* state)
{
    ShapeCoordinates c;
    const SoCoordinateElement* element = SoCoordinateElement::getInstance(state);
    c.count = element->getNum();
    // A negative count from the element is treated as an empty list.
    if (c.count <= 0) {
        c.count = 0;
        return c;
    }
    if (element->is3D())
        c.points3 = element->getArrayPtr3();
    else
        c.points4 = element->getArrayPtr4();
    // Without an array the count is zeroed, so finiteAt never dereferences a null pointer.
    if (!c.points3 && !c.points4) c.count = 0;
    return c;
}

// A vertex property with points replaces the state's coordinates.
ShapeCoordinates coordinatesOf(const SoVertexShape* shape, SoState* state)
{
    // The property wins only if it is an SoVertexProperty holding at least one vertex; otherwise
    // the state's coordinates are used.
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

ShapeCoordinates coordinatesOf(const SoVRMLIndexedShape* shape, SoState* state)
{
    const SoNode* coord = shape->coord.getValue();
    // Unlike the vertex-property case, a present but empty VRML coordinate node does not fall back
    // to the state. Its count stays 0, so every index other than -1 is reported out of range.
    if (coord && coord->isOfType(SoVRMLCoordinate::getClassTypeId())) {
        const SoMFVec3f& point = static_cast<const SoVRMLCoordinate*>(coord)->point;
        ShapeCoordinates c;
        c.count = point.getNum();
        c.points3 = c.count > 0 ? point.getValues(0) : nullptr;
        if (!c.points3) c.count = 0;
        return c;
    }
    return stateCoordinates(state);
}

std::string notFinite(int64_t index)
{
    return "uses coordinate " + std::to_string(index) + ", which is not a finite point";
}

// Every index is -1 (the end of a face or strip) or names a finite point.
std::string checkIndices(const SoMFInt32& indices, const ShapeCoordinates& coords)
{
    const int n = indices.getNum();
    // The values pointer stays null only when n is 0, in which case the loop never reads it.
    const int32_t* values = n > 0 ? indices.getValues(0) : nullptr;
    for (int k = 0; k < n; ++k) {
        // Widened to 64 bits so the comparison with the 64-bit count is exact.
        const int64_t index = values[k];
        if (index == -1) continue;
        // For example, with 4 coordinates, index 4 gives "has coordinate index 4, 4 coordinates
        // present", and -2 is rejected the same way.
        if (index < -1 || index >= coords.count)
            return "has coordinate index " + std::to_string(index) + ", " + std::to_string(coords.count) +
                   " coordinates present";
        if (!coords.finiteAt(index)) return notFinite(index);
    }
    return {};
}

// Returns the per-face, per-strip or per-line vertex counts. Returns null for other non-indexed
// shapes, which then take the quad mesh or point set branch or are not checked.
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
    // Negative when the start lies past the list's end.
    const int64_t rest = coords.count - start;
    int64_t used = 0;
    if (const SoMFInt32* counts = vertexCountsOf(shape)) {
        const int n = counts->getNum();
        const int32_t* values = n > 0 ? counts->getValues(0) : nullptr;
        if (n == 1 && values[0] == -1) {
            used = rest;
        } else {
            for (int k = 0; k < n; ++k) {
                if (values[k] < 0) return "has the vertex count " + std::to_string(values[k]);
                // Summed in 64 bits, so many large 32-bit counts cannot overflow the total.
                used += values[k];
            }
        }
    } else if (shape->isOfType(SoQuadMesh::getClassTypeId())) {
        const auto* mesh = static_cast<const SoQuadMesh*>(shape);
        const int64_t rows = mesh->verticesPerColumn.getValue(), columns = mesh->verticesPerRow.getValue();
        // Both dimensions are 32-bit values, so their product fits in 64 bits. A non-positive
        // dimension means nothing is read.
        used = rows > 0 && columns > 0 ? rows * columns : 0;
    } else if (shape->isOfType(SoPointSet::getClassTypeId())) {
        const int64_t points = static_cast<const SoPointSet*>(shape)->numPoints.getValue();
        if (points < -1) return "has the point count " + std::to_string(points);
        used = points == -1 ? rest : points;
    } else {
        return {};
    }
    // This happens only when a -1 count takes a negative rest. For example, start 10 with 4
    // coordinates gives rest -6 and "starts at coordinate 10, 4 coordinates present".
    if (used < 0) return "starts at coordinate " + std::to_string(start) + ", " + std::to_string(coords.count) +
                         " coordinates present";
    // For example, start 2 with counts [3, 3] and 7 coordinates gives rest 5 and used 6, so the
    // shape is reported as reading 6 coordinates from index 2.
    if (used > rest)
        return "reads " + std::to_string(used) + " coordinates from index " + std::to_string(start) + ", " +
               std::to_string(coords.count) + " coordinates present";
    // Only the range the shape reads is checked for finiteness.
    for (int64_t i = start; i < start + used; ++i)
        if (!coords.finiteAt(i)) return notFinite(i);
    return {};
}

// One parameter direction of a NURBS surface: a knot vector longer than the
// control points (the order is the difference), finite and not decreasing.
std::string checkKnots(const char* direction, int64_t controls, const SoMFFloat& knots)
{
    const int n = knots.getNum();
    if (controls < 0) return "has " + std::to_string(controls) + " " + direction + " control points";
    // With u = 4 control points, 8 knots give order 4 and are accepted; 4 knots give order 0 and
    // are rejected.
    if (n <= controls)
        return "has " + std::to_string(n) + " " + direction + " knots for " + std::to_string(controls) +
               " control points";
    const float* values = knots.getValues(0);
    for (int k = 0; k < n; ++k) {
        if (!std::isfinite(values[k])) return "has a " + std::string(direction) + " knot that is not finite";
        // Repeated knots are allowed; only a strictly decreasing pair is a fault.
        if (k > 0 && values[k] < values[k - 1]) return "has decreasing " + std::string(direction) + " knots";
    }
    return {};
}

// The tessellator reads numU x numV control points, from the coordinates in
// order or through the first numU x numV coordinate indices.
template <class Surface>
std::string checkNurbsSurface(const Surface& surface, const ShapeCoordinates& coords, const SoMFInt32* indices)
{
    const int64_t u = surface.numUControlPoints.getValue(), v = surface.numVControlPoints.getValue();
    // A zero count returns before the knot checks. A negative count reaches checkKnots and is
    // reported there.
    if (u == 0 || v == 0) return {};  // nothing is drawn
    std::string fault = checkKnots("u", u, surface.uKnotVector);
    if (fault.empty()) fault = checkKnots("v", v, surface.vKnotVector);
    if (!fault.empty()) return fault;
    // Fits in 64 bits because both factors come from 32-bit fields and are non-negative once the
    // knot checks pass.
    const int64_t used = u * v;
    if (!indices) {
        if (used > coords.count)
            return "reads " + std::to_string(used) + " control points, " + std::to_string(coords.count) +
                   " coordinates present";
        for (int64_t i = 0; i < used; ++i)
            if (!coords.finiteAt(i)) return notFinite(i);
        return {};
    }
    // Only the first u x v indices are checked, and -1 is out of range here, unlike in face index
    // lists.
    if (used > indices->getNum())
        return "reads " + std::to_string(used) + " control point indices, " + std::to_string(indices->getNum()) +
               " present";
    const int32_t* values = indices->getValues(0);
    for (int64_t k = 0; k < used; ++k) {
        const int64_t index = values[k];
        if (index < 0 || index >= coords.count)
            return "has coordinate index " + std::to_string(index) + ", " + std::to_string(coords.count) +
                   " coordinates present";
        if (!coords.finiteAt(index)) return notFinite(index);
    }
    return {};
}

SoCallbackAction::Response checkShape(void* data, SoCallbackAction* action, const SoNode* node)
{
    std::string fault;
    // Each node takes the first branch its type matches. A node matching none of them gets only
    // the attribute check.
    if (node->isOfType(SoIndexedShape::getClassTypeId())) {
        const auto* shape = static_cast<const SoIndexedShape*>(node);
        fault = checkIndices(shape->coordIndex, coordinatesOf(shape, action->getState()));
    } else if (node->isOfType(SoNonIndexedShape::getClassTypeId())) {
        const auto* shape = static_cast<const SoNonIndexedShape*>(node);
        fault = checkConsecutive(shape, coordinatesOf(shape, action->getState()));
    } else if (node->isOfType(SoVRMLIndexedShape::getClassTypeId())) {
        const auto* shape = static_cast<const SoVRMLIndexedShape*>(node);
        fault = checkIndices(shape->coordIndex, coordinatesOf(shape, action->getState()));
    } else if (node->isOfType(SoNurbsSurface::getClassTypeId())) {
        const auto* surface = static_cast<const SoNurbsSurface*>(node);
        // Plain NURBS surfaces read the state's coordinates in order, with no vertex property or
        // index list involved.
        fault = checkNurbsSurface(*surface, stateCoordinates(action->getState()), nullptr);
    } else if (node->isOfType(SoIndexedNurbsSurface::getClassTypeId())) {
        const auto* surface = static_cast<const SoIndexedNurbsSurface*>(node);
        fault = checkNurbsSurface(*surface, stateCoordinates(action->getState()), &surface->coordIndex);
    }
    if (fault.empty()) fault = findShapeAttributeFault(node, action);
    if (fault.empty()) return SoCallbackAction::PRUNE;  // nothing of the shape itself is needed
    std::string shape = node->getTypeId().getName().getString();
    const SbName name = node->getName();
    if (name.getLength() > 0) shape += " \"" + std::string(name.getString()) + "\"";
    *static_cast<std::string*>(data) = shape + " " + fault;
    return SoCallbackAction::ABORT;
}

}  // namespace

std::string findShapeCoordinateFault(SoNode* root)
{
    // Every traversal of a graph with a cycle recurses without end, this
    // one too.
    std::string fault = findSceneGraphCycle(root);
    // A found cycle, or a null root, returns before any traversal starts.
    if (!root || !fault.empty()) return fault;
    // No triangle callback is registered, so the library generates no
    // primitives (and no normals) during this traversal.
    SoCallbackAction action;
    // checkShape is registered for each of these four base types. The shared string carries the
    // result out, because a callback has no other way to return it.
    action.addPreCallback(SoVertexShape::getClassTypeId(), checkShape, &fault);
    action.addPreCallback(SoVRMLIndexedShape::getClassTypeId(), checkShape, &fault);
    action.addPreCallback(SoNurbsSurface::getClassTypeId(), checkShape, &fault);
    action.addPreCallback(SoIndexedNurbsSurface::getClassTypeId(), checkShape, &fault);
    action.apply(root);
    // The string is still empty unless a callback aborted with a fault.
    return fault;
}
