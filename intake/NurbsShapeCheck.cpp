/*
 * Checks a NURBS curve, surface or 3D text shape against what the library's own code and the GLU
 * tessellator accept, and returns the first fault as text, or an empty string when there is none.
 * findNurbsShapeFault picks the check by node type. Curves check their knot vector and then their
 * control points. Surfaces check both knot vectors, the control points, an optional
 * texture-coordinate spline and then the profiles in force. 3D text with sides checks only the
 * profiles. Each step runs only when the ones before it found nothing, so the reported fault is
 * the first in that order; coordinates, texture coordinates and profiles all come from the
 * traversal state passed in.
 */
#include "intake/NurbsShapeCheck.h"

#include "intake/ShapeCoordinates.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <Inventor/SbName.h>
#include <Inventor/elements/SoMultiTextureCoordinateElement.h>
#include <Inventor/elements/SoMultiTextureEnabledElement.h>
#include <Inventor/elements/SoProfileCoordinateElement.h>
#include <Inventor/elements/SoProfileElement.h>
#include <Inventor/fields/SoMFFloat.h>
#include <Inventor/fields/SoMFInt32.h>
#include <Inventor/lists/SoNodeList.h>
#include <Inventor/misc/SoState.h>
#include <Inventor/nodes/SoIndexedNurbsCurve.h>
#include <Inventor/nodes/SoIndexedNurbsSurface.h>
#include <Inventor/nodes/SoNurbsCurve.h>
#include <Inventor/nodes/SoNurbsProfile.h>
#include <Inventor/nodes/SoNurbsSurface.h>
#include <Inventor/nodes/SoProfile.h>
#include <Inventor/nodes/SoText3.h>

namespace {

// The tessellator's limits on the order (degree + 1) of a spline, and the
// distance under which it takes two knots for one.
constexpr int64_t kMinOrder = 2;
constexpr int64_t kMaxOrder = 24;
constexpr float kKnotTolerance = 1.0e-5f;

// For example, counted(1, "knot", "knots") gives "1 knot" and counted(0, "knot", "knots") gives "0
// knots".
std::string counted(int64_t n, const std::string& singular, const std::string& plural)
{
    return std::to_string(n) + " " + (n == 1 ? singular : plural);
}

// One parameter direction: `controls` control points and their knots.
// `direction` is "u ", "v ", "s ", "t " or empty (a curve).
std::string checkKnots(const std::string& direction, int64_t controls, const SoMFFloat& knots)
{
    const std::string points = direction + "control point";
    // Zero gets its own wording; a negative count is reported as it stands, e.g. "has -3 u control
    // points".
    if (controls <= 0) return controls == 0 ? "has no " + points + "s" : "has " + counted(controls, points, points + "s");
    if (controls < kMinOrder) return "has " + counted(controls, points, points + "s") + "; at least 2 are needed";
    const int64_t n = knots.getNum();
    // The knot count must be controls + order, so the order is derived from it: 4 control points
    // with 7 knots give order 3.
    const int64_t order = n - controls;
    // The order may exceed neither the control points nor kMaxOrder. With 3 control points the
    // orders 2 to 3 are allowed, so 5 to 6 knots are needed; with 2 control points only order 2
    // fits, and the message reads "4 are needed" without a range.
    const int64_t highest = std::min(controls, kMaxOrder);
    if (order < kMinOrder || order > highest) {
        const int64_t fewest = controls + kMinOrder, most = controls + highest;
        return "has " + counted(n, direction + "knot", direction + "knots") + " for its " +
               counted(controls, points, points + "s") + "; " + std::to_string(fewest) +
               (most > fewest ? " to " + std::to_string(most) : std::string()) + " are needed";
    }
    const float* values = knots.getValues(0);
    // Finiteness and order are checked before the range and repeat tests, because those subtract
    // knots and would misjudge NaN or infinite values.
    for (int64_t k = 0; k < n; ++k) {
        if (!std::isfinite(values[k])) return "has a " + direction + "knot that is not finite";
        if (k > 0 && values[k] < values[k - 1]) return "has decreasing " + direction + "knots";
    }
    // The usable parameter range runs from knot order-1 to knot n-order. With 7 knots of order 3
    // that is values[2] to values[4], and a span under the tolerance counts as empty.
    if (values[n - order] - values[order - 1] < kKnotTolerance) return "has an empty " + direction + "knot range";
    int64_t repeats = 1;
    for (int64_t k = 1; k < n; ++k) {
        // Counts the run of knots lying within the tolerance of their predecessor. Knots 0,0,0,0,1
        // of order 3 reach 4 repeats and fail.
        repeats = values[k] - values[k - 1] < kKnotTolerance ? repeats + 1 : 1;
        if (repeats > order)
            return "repeats a " + direction + "knot more often than its order (" + std::to_string(order) + ")";
    }
    return {};
}

std::string notFinite(int64_t index)
{
    return "uses coordinate " + std::to_string(index) + ", which is not a finite point";
}

// The library reads `used` control points from the coordinates in order or,
// when the index list has any, copies the points of every index in it and
// reads the first `used` of the copy.
std::string checkControlPoints(int64_t used, const ShapeCoordinates& coords, const SoMFInt32* indices)
{
    // A null or empty index list means the points are read from the coordinates in order.
    const int n = indices ? indices->getNum() : 0;
    if (n == 0) {
        if (used > coords.count)
            return "reads " + std::to_string(used) + " control points, " + std::to_string(coords.count) +
                   " coordinates present";
        for (int64_t i = 0; i < used; ++i)
            if (!coords.finiteAt(i)) return notFinite(i);
        return {};
    }
    const int32_t* values = indices->getValues(0);
    // Every index given is checked, not only the first `used`, because the library copies the
    // point of each one.
    for (int k = 0; k < n; ++k) {
        const int64_t index = values[k];
        if (index < 0 || index >= coords.count)
            return "has coordinate index " + std::to_string(index) + ", " + std::to_string(coords.count) +
                   " coordinates present";
        if (!coords.finiteAt(index)) return notFinite(index);
    }
    // The count is compared only after every index has been bounds-checked, so a bad index is
    // reported before a short list.
    if (used > n)
        return "reads " + std::to_string(used) + " control point indices, " + std::to_string(n) + " present";
    return {};
}

template <class Curve>
std::string checkCurve(const Curve& curve, SoState* state, const SoMFInt32* indices)
{
    const int64_t controls = curve.numControlPoints.getValue();
    std::string fault = checkKnots("", controls, curve.knotVector);
    // Control points are checked only once the knot vector is sound; they come from the
    // coordinates in force in the state.
    if (fault.empty()) fault = checkControlPoints(controls, stateCoordinates(state), indices);
    return fault;
}

// Texture coordinates of their own: a second spline the library
// tessellates while a texture is on and explicit texture coordinates are
// in force, from those coordinates in order or through the indices.
template <class Surface>
std::string checkTextureSpline(const Surface& surface, SoState* state, const SoMFInt32* indices)
{
    const int64_t s = surface.numSControlPoints.getValue(), t = surface.numTControlPoints.getValue();
    // The texture spline is checked only when the shape defines one, texture unit 0 is enabled,
    // and explicit texture coordinates are present; otherwise nothing here is read.
    if (s == 0 || t == 0 || surface.sKnotVector.getNum() == 0 || surface.tKnotVector.getNum() == 0) return {};
    if (!SoMultiTextureEnabledElement::get(state, 0)) return {};
    const SoMultiTextureCoordinateElement* element = SoMultiTextureCoordinateElement::getInstance(state);
    if (element->getType(0) != SoMultiTextureCoordinateElement::EXPLICIT || element->getNum(0) <= 0) return {};
    std::string fault = checkKnots("s ", s, surface.sKnotVector);
    if (fault.empty()) fault = checkKnots("t ", t, surface.tKnotVector);
    if (!fault.empty()) return fault;
    const int64_t available = element->getNum(0);
    // The indices count only when the first one is not negative; a list starting with -1 is
    // treated as no indices, and the texture coordinates are then read in order.
    const bool indexed = indices && indices->getNum() > 0 && (*indices)[0] >= 0;
    const int n = indexed ? indices->getNum() : 0;
    for (int k = 0; k < n; ++k)
        if ((*indices)[k] < 0 || (*indices)[k] >= available)
            return "has texture coordinate index " + std::to_string((*indices)[k]) + ", " +
                   std::to_string(available) + " texture coordinates present";
    // s × t points are read. A 3 by 4 spline needs 12 texture coordinates, or 12 indices when
    // indexed.
    const int64_t present = indexed ? n : available;
    if (s * t > present)
        return "reads " + std::to_string(s * t) + " texture coordinate control points, " + std::to_string(present) +
               (indexed ? " texture coordinate indices present" : " texture coordinates present");
    return {};
}

std::string describe(const SoNode* node)
{
    // Gives the type name, followed by the node's name in quotes when it has one.
    std::string text = node->getTypeId().getName().getString();
    const SbName name = node->getName();
    if (name.getLength() > 0) text += " \"" + std::string(name.getString()) + "\"";
    return text;
}

// The profiles in force: each reads profile coordinates (the library uses an
// unset stride without them), and a NURBS profile with knots is a spline of
// its indices as control points.
std::string checkProfiles(SoState* state)
{
    const SoNodeList& profiles = SoProfileElement::get(state);
    if (profiles.getLength() == 0) return {};
    // Profile coordinates are checked once for all profiles; when there are none, the first
    // profile is the one named.
    const bool coordinates = SoProfileCoordinateElement::getInstance(state)->getNum() > 0;
    for (int i = 0; i < profiles.getLength(); ++i) {
        const SoNode* profile = profiles[i];
        if (!coordinates) return "uses " + describe(profile) + ", with no profile coordinates in force";
        if (!profile->isOfType(SoNurbsProfile::getClassTypeId())) continue;
        const auto* nurbs = static_cast<const SoNurbsProfile*>(profile);
        if (nurbs->knotVector.getNum() == 0) continue;  // taken as a polyline
        // A NURBS profile's control points are its indices, so the index count stands in for the
        // control point count.
        const std::string fault = checkKnots("", nurbs->index.getNum(), nurbs->knotVector);
        if (!fault.empty()) return "uses " + describe(profile) + ", which " + fault;
    }
    return {};
}

template <class Surface>
std::string checkSurface(const Surface& surface, SoState* state, const SoMFInt32* indices,
                         const SoMFInt32* textureIndices)
{
    // The two counts are multiplied in int64_t, so a 4 by 5 surface reads 20 points and the
    // product of two 32-bit field values cannot overflow.
    const int64_t u = surface.numUControlPoints.getValue(), v = surface.numVControlPoints.getValue();
    std::string fault = checkKnots("u ", u, surface.uKnotVector);
    if (fault.empty()) fault = checkKnots("v ", v, surface.vKnotVector);
    if (fault.empty()) fault = checkControlPoints(u * v, stateCoordinates(state), indices);
    if (fault.empty()) fault = checkTextureSpline(surface, state, textureIndices);
    if (fault.empty()) fault = checkProfiles(state);
    return fault;
}

}  // namespace

std::string findNurbsShapeFault(const SoNode* shape, SoState* state)
{
    // Non-indexed shapes pass null indices, so their control points are read from the coordinates
    // in order.
    if (shape->isOfType(SoNurbsCurve::getClassTypeId()))
        return checkCurve(*static_cast<const SoNurbsCurve*>(shape), state, nullptr);
    if (shape->isOfType(SoIndexedNurbsCurve::getClassTypeId())) {
        const auto* curve = static_cast<const SoIndexedNurbsCurve*>(shape);
        return checkCurve(*curve, state, &curve->coordIndex);
    }
    if (shape->isOfType(SoNurbsSurface::getClassTypeId()))
        return checkSurface(*static_cast<const SoNurbsSurface*>(shape), state, nullptr, nullptr);
    if (shape->isOfType(SoIndexedNurbsSurface::getClassTypeId())) {
        const auto* surface = static_cast<const SoIndexedNurbsSurface*>(shape);
        return checkSurface(*surface, state, &surface->coordIndex, &surface->textureCoordIndex);
    }
    if (shape->isOfType(SoText3::getClassTypeId())) {
        const int parts = static_cast<const SoText3*>(shape)->parts.getValue();
        // 3D text reads profiles only for its sides; text without SIDES is not checked.
        if (parts & SoText3::SIDES) return checkProfiles(state);
    }
    return {};
}
