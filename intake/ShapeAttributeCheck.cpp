/*
 * Checks a shape met during a callback traversal against the normals, materials or colours and
 * texture coordinates it will read, and reports how many colours it reads. A Layout counts a
 * vertex shape's vertices, faces and parts from its coordinate indices or vertex counts. Each
 * bound list becomes a Values, and checkValues picks the unit its binding names and compares
 * counts or indices. The answer is the first fault found as text, or empty. Both entry points
 * apply a shape's own vertexProperty inside a state push and pop, so the lists and bindings are
 * those in force while the shape is drawn.
 */
#include "intake/ShapeAttributeCheck.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include <Inventor/VRMLnodes/SoVRMLColor.h>
#include <Inventor/VRMLnodes/SoVRMLCoordinate.h>
#include <Inventor/VRMLnodes/SoVRMLElevationGrid.h>
#include <Inventor/VRMLnodes/SoVRMLIndexedFaceSet.h>
#include <Inventor/VRMLnodes/SoVRMLIndexedLineSet.h>
#include <Inventor/VRMLnodes/SoVRMLIndexedShape.h>
#include <Inventor/VRMLnodes/SoVRMLNormal.h>
#include <Inventor/VRMLnodes/SoVRMLTextureCoordinate.h>
#include <Inventor/VRMLnodes/SoVRMLVertexLine.h>
#include <Inventor/VRMLnodes/SoVRMLVertexPoint.h>
#include <Inventor/VRMLnodes/SoVRMLVertexShape.h>
#include <Inventor/actions/SoCallbackAction.h>
#include <Inventor/elements/SoCoordinateElement.h>
#include <Inventor/elements/SoLazyElement.h>
#include <Inventor/elements/SoMaterialBindingElement.h>
#include <Inventor/elements/SoMultiTextureCoordinateElement.h>
#include <Inventor/elements/SoMultiTextureEnabledElement.h>
#include <Inventor/elements/SoNormalBindingElement.h>
#include <Inventor/elements/SoNormalElement.h>
#include <Inventor/elements/SoTextureCoordinateBindingElement.h>
#include <Inventor/fields/SoMFInt32.h>
#include <Inventor/fields/SoSFNode.h>
#include <Inventor/misc/SoState.h>
#include <Inventor/nodes/SoCone.h>
#include <Inventor/nodes/SoCube.h>
#include <Inventor/nodes/SoCylinder.h>
#include <Inventor/nodes/SoFaceSet.h>
#include <Inventor/nodes/SoIndexedFaceSet.h>
#include <Inventor/nodes/SoIndexedLineSet.h>
#include <Inventor/nodes/SoIndexedPointSet.h>
#include <Inventor/nodes/SoIndexedTriangleStripSet.h>
#include <Inventor/nodes/SoIndexedShape.h>
#include <Inventor/nodes/SoLineSet.h>
#include <Inventor/nodes/SoNonIndexedShape.h>
#include <Inventor/nodes/SoPointSet.h>
#include <Inventor/nodes/SoQuadMesh.h>
#include <Inventor/nodes/SoTriangleStripSet.h>
#include <Inventor/nodes/SoVertexShape.h>

namespace {

// How values are bound to a shape, as the binding elements name it.
enum class Per { Nothing, Part, PartIndexed, Face, FaceIndexed, Vertex, VertexIndexed };

// The normal binding read in checkVertexShape goes through these same material-binding constants.
// Any value not listed, such as overall, becomes Nothing, and checkValues then checks nothing for
// that list.
Per perOf(int binding)
{
    switch (binding) {
    case SoMaterialBindingElement::PER_PART: return Per::Part;
    case SoMaterialBindingElement::PER_PART_INDEXED: return Per::PartIndexed;
    case SoMaterialBindingElement::PER_FACE: return Per::Face;
    case SoMaterialBindingElement::PER_FACE_INDEXED: return Per::FaceIndexed;
    case SoMaterialBindingElement::PER_VERTEX: return Per::Vertex;
    case SoMaterialBindingElement::PER_VERTEX_INDEXED: return Per::VertexIndexed;
    default: return Per::Nothing;
    }
}

// Used where the shape has no coordinate indices: an indexed binding there reads its values in
// order, one per unit, like the plain binding.
Per withoutIndices(Per per)
{
    switch (per) {
    case Per::PartIndexed: return Per::Part;
    case Per::FaceIndexed: return Per::Face;
    case Per::VertexIndexed: return Per::Vertex;
    default: return per;
    }
}

// Applied to indexed point sets, whose faces and parts are their points: per part or face becomes
// per vertex, keeping whether it is indexed.
Per perPoint(Per per)
{
    switch (per) {
    case Per::Part:
    case Per::Face: return Per::Vertex;
    case Per::PartIndexed:
    case Per::FaceIndexed: return Per::VertexIndexed;
    default: return per;
    }
}

// What a binding per face and per part counts on one kind of shape.
struct Unit {
    // Zero until a layout sets it, so a shape kind that is not counted passes any check on this
    // unit.
    int64_t count = 0;
    const char* name = "";
};

// Face and part are the two units that per-face and per-part bindings count on. For line sets they
// are polylines and segments, and for strip sets triangles and strips.
struct Layout {
    int64_t vertices = 0;
    Unit face, part;
    const SoMFInt32* coordIndex = nullptr;  // null for a shape without indices
    // A binding per face or part by index with no indices reads through a
    // null pointer on face and strip sets; line sets count on instead.
    bool perFaceIndexNeedsIndices = false;
    // An indexed point set binds everything per point, and a value bound to
    // a point without indices is the one at the point's position in the
    // coordinate indices (-1 ends counted).
    bool perPointOnly = false;
};

// Picks the plural for every count but one, so 0 gives "0 faces" and 1 gives "1 face".
std::string counted(int64_t n, const char* singular, const char* plural)
{
    return std::to_string(n) + " " + (n == 1 ? singular : plural);
}

// Runs of vertices between the -1 ends in an index list, as face, strip or
// polyline sets read them.
template <class PerRun>
int64_t forEachRun(const SoMFInt32& indices, PerRun perRun)
{
    // The loop runs one step past the end so a last run with no closing -1 is still passed to
    // perRun. Repeated -1s make no empty run. For {0,1,2,-1,3,4} the runs are 3 and 2, and the
    // answer is 5, the count of non-negative indices.
    const int n = indices.getNum();
    // The values pointer is only fetched when there are values, so an empty list reads nothing.
    const int32_t* values = n > 0 ? indices.getValues(0) : nullptr;
    int64_t vertices = 0, run = 0;
    for (int k = 0; k <= n; ++k) {
        if (k < n && values[k] >= 0) {
            ++run;
            continue;
        }
        if (run > 0) perRun(run);
        vertices += run;
        run = 0;
    }
    return vertices;
}

// Each run of n indices adds one run, n-2 triangles (none below 3) and n-1 segments. Which of
// these become the face and part counts depends on the shape kind tested below.
Layout indexedLayout(const SoNode* shape, const SoMFInt32& coordIndex)
{
    Layout layout;
    layout.coordIndex = &coordIndex;
    int64_t runs = 0, triangles = 0, segments = 0;
    layout.vertices = forEachRun(coordIndex, [&](int64_t run) {
        ++runs;
        triangles += run > 2 ? run - 2 : 0;
        segments += run - 1;
    });
    // For a point set the vertex count is the position of the last non-negative index plus one, so
    // -1 entries before it count too. For {0,-1,2,-1} that is 3, not the 2 that forEachRun
    // returned.
    if (shape->isOfType(SoIndexedPointSet::getClassTypeId())) {
        layout.perPointOnly = true;
        const int n = coordIndex.getNum();
        for (int k = n - 1; k >= 0; --k)
            if (coordIndex[k] >= 0) {
                layout.vertices = k + 1;
                break;
            }
        layout.face = layout.part = {layout.vertices, "points"};
        return layout;
    }
    // A strip of 5 indices counts 3 triangles as faces and 1 strip as a part. An index binding per
    // face or part without indices cannot fall back here.
    if (shape->isOfType(SoIndexedTriangleStripSet::getClassTypeId())) {
        layout.face = {triangles, "triangles"};
        layout.part = {runs, "strips"};
        layout.perFaceIndexNeedsIndices = true;
    } else if (shape->isOfType(SoIndexedLineSet::getClassTypeId()) ||
               shape->isOfType(SoVRMLIndexedLineSet::getClassTypeId())) {
        // Line sets count a polyline per run and a segment per pair: a run of 4 gives 1 polyline
        // and 3 segments. With no indices needed, an index binding without indices is checked as
        // consecutive values.
        layout.face = {runs, "polylines"};
        layout.part = {segments, "segments"};
    } else {
        // Every other indexed shape counts each run as one face, for both per-face and per-part
        // bindings.
        layout.face = layout.part = {runs, "faces"};
        layout.perFaceIndexNeedsIndices = true;
    }
    return layout;
}

// A non-indexed set reads its values from the start of each list, whatever
// its start index; a single vertex count of -1 takes all coordinates from
// the start index on (the coordinate check saw to the rest).
Layout consecutiveLayout(const SoNonIndexedShape* shape, int64_t coordinates)
{
    Layout layout;
    // The coordinates from the start index on, which a vertex count of -1 takes whole.
    const int64_t rest = coordinates - shape->startIndex.getValue();
    // verticesPerColumn gives the rows and verticesPerRow the columns. A 3 by 4 mesh has 12
    // vertices, 6 quads and 2 rows. If either is not positive, every count stays zero.
    if (shape->isOfType(SoQuadMesh::getClassTypeId())) {
        const auto* mesh = static_cast<const SoQuadMesh*>(shape);
        const int64_t rows = mesh->verticesPerColumn.getValue(), columns = mesh->verticesPerRow.getValue();
        if (rows > 0 && columns > 0) {
            layout.vertices = rows * columns;
            layout.face = {(rows - 1) * (columns - 1), "quads"};
            layout.part = {rows - 1, "rows"};
        }
        return layout;
    }
    // A point count of -1 takes every coordinate from the start index on. Faces and parts are the
    // points themselves.
    if (shape->isOfType(SoPointSet::getClassTypeId())) {
        const int64_t points = static_cast<const SoPointSet*>(shape)->numPoints.getValue();
        layout.vertices = points == -1 ? rest : points;
        layout.face = layout.part = {layout.vertices, "points"};
        return layout;
    }
    const SoMFInt32* counts = nullptr;
    bool lines = false, strips = false;
    if (shape->isOfType(SoFaceSet::getClassTypeId())) {
        counts = &static_cast<const SoFaceSet*>(shape)->numVertices;
    } else if (shape->isOfType(SoTriangleStripSet::getClassTypeId())) {
        counts = &static_cast<const SoTriangleStripSet*>(shape)->numVertices;
        strips = true;
    } else if (shape->isOfType(SoLineSet::getClassTypeId())) {
        counts = &static_cast<const SoLineSet*>(shape)->numVertices;
        lines = true;
    } else {
        // Any other non-indexed shape keeps a zero layout, so no check counts on it.
        return layout;
    }
    const int n = counts->getNum();
    // The counts pointer is only read when the list has values; the single -1 test below relies on
    // n being 1.
    const int32_t* values = n > 0 ? counts->getValues(0) : nullptr;
    int64_t runs = 0, triangles = 0, segments = 0;
    auto add = [&](int64_t run) {
        ++runs;
        layout.vertices += run;
        triangles += run > 2 ? run - 2 : 0;
        // Segments are only counted for runs of at least one vertex, so a run of 0 adds none.
        segments += run > 0 ? run - 1 : 0;
    };
    // Only a list holding exactly one -1 means all the rest. A -1 among other counts is added as
    // it stands.
    if (n == 1 && values[0] == -1) {
        add(rest);
    } else {
        for (int k = 0; k < n; ++k) add(values[k]);
    }
    // Line sets count polylines per face and segments per part. Strip sets count triangles per
    // face and strips per part. Face sets count faces for both.
    if (lines) {
        layout.face = {runs, "polylines"};
        layout.part = {segments, "segments"};
    } else if (strips) {
        layout.face = {triangles, "triangles"};
        layout.part = {runs, "strips"};
    } else {
        layout.face = layout.part = {runs, "faces"};
    }
    return layout;
}

// One list the shape reads: its size and how it is bound.
struct Values {
    // Aggregate-initialised in list order, so callers give names, size, binding and then the index
    // field. Clamped is false unless named last.
    const char* singular = "";
    const char* plural = "";
    int64_t available = 0;
    Per per = Per::Nothing;
    const SoMFInt32* indices = nullptr;  // the shape's own index field, if it has one
    // Material indices reach the triangle feed, which clamps them to the
    // colours present; the library reads only the index lists themselves.
    bool clamped = false;

    // Clamped lists never count an index as outside. Otherwise anything below 0 or at or past the
    // list's size is outside.
    bool outside(int64_t index) const { return !clamped && (index < 0 || index >= available); }
};

// An index field counts only when its first value is an index; otherwise
// the library takes the coordinate indices (or none).
bool hasIndices(const SoMFInt32* indices) { return indices && indices->getNum() > 0 && indices->getValues(0)[0] >= 0; }

// For example, 3 materials present.
std::string present(const Values& values)
{
    return counted(values.available, values.singular, values.plural) + " present";
}

// For example "has material index 7, 3 materials present".
std::string indexPastTheList(int64_t index, const Values& values)
{
    return "has " + std::string(values.singular) + " index " + std::to_string(index) + ", " + present(values);
}

// For example "has 2 normal indices for its 4 faces", or "1 normal index" when only one is there.
std::string tooFewIndices(int64_t indices, int64_t needed, const char* unit, const Values& values)
{
    const std::string name = std::string(values.singular) + " index";
    return "has " + counted(indices, name.c_str(), (std::string(values.singular) + " indices").c_str()) + " for its " +
           std::to_string(needed) + " " + unit;
}

// Passes when the list is clamped or has at least one value per unit. For 5 faces with 3 normals
// it answers "binds a normal to each of its 5 faces, 3 normals present".
std::string checkConsecutiveValues(const Unit& unit, const Values& values)
{
    if (values.clamped || unit.count <= values.available) return {};
    return "binds a " + std::string(values.singular) + " to each of its " + std::to_string(unit.count) + " " +
           unit.name + ", " + present(values);
}

// The first count indices name values of the list.
std::string checkIndexRun(const SoMFInt32& indices, int64_t count, const char* unit, const Values& values)
{
    // Too short a list is reported before anything is read. The values pointer is only fetched
    // when count is positive, so zero units with an empty field reads nothing.
    if (indices.getNum() < count) return tooFewIndices(indices.getNum(), count, unit, values);
    const int32_t* index = count > 0 ? indices.getValues(0) : nullptr;
    for (int64_t k = 0; k < count; ++k)
        if (values.outside(index[k])) return indexPastTheList(index[k], values);
    return {};
}

// Values is taken by copy so the binding can be rewritten here without touching the caller's.
// Indexed bindings lose their indices first on a shape without coordinate indices, and then a
// point set's bindings become per point.
std::string checkValues(const Layout& layout, Values values)
{
    if (!layout.coordIndex) values.per = withoutIndices(values.per);
    if (layout.perPointOnly) values.per = perPoint(values.per);
    switch (values.per) {
    case Per::Nothing: return {};
    case Per::Vertex: return checkConsecutiveValues({layout.vertices, "vertices"}, values);
    case Per::Face: return checkConsecutiveValues(layout.face, values);
    case Per::Part: return checkConsecutiveValues(layout.part, values);
    case Per::FaceIndexed:
    case Per::PartIndexed: {
        const Unit& unit = values.per == Per::FaceIndexed ? layout.face : layout.part;
        // With its own indices, only the first one per unit must name values in the list. Later
        // indices are not read.
        if (hasIndices(values.indices)) return checkIndexRun(*values.indices, unit.count, unit.name, values);
        // Line sets, and non-indexed shapes whose per-face or per-part index bindings became plain
        // above, read their values in order.
        if (!layout.perFaceIndexNeedsIndices) return checkConsecutiveValues(unit, values);
        // A face or strip set with no faces reads nothing, so no indices are needed.
        if (unit.count == 0) return {};
        return "binds " + std::string(values.plural) + " to its " + unit.name + " by index without " + values.singular +
               " indices";
    }
    case Per::VertexIndexed: {
        // A vertex-indexed binding only survives withoutIndices on a shape with coordinate
        // indices, so coordIndex is never null here.
        const int n = layout.coordIndex->getNum();
        const int32_t* coords = n > 0 ? layout.coordIndex->getValues(0) : nullptr;
        // Without indices of its own, each non-negative coordinate index is used as an index into
        // this list; the -1 ends are skipped.
        if (!hasIndices(values.indices)) {
            for (int k = 0; k < n; ++k)
                if (coords[k] >= 0 && values.outside(coords[k]))
                    return "uses coordinate index " + std::to_string(coords[k]) + " as " +
                           std::string(values.singular) + " index, " + present(values);
            return {};
        }
        // Read in step with the coordinate indices, one for each vertex;
        // those in step with the -1 ends are skipped.
        const int m = values.indices->getNum();
        // hasIndices has checked that this list has values, so the pointer is valid.
        const int32_t* index = values.indices->getValues(0);
        for (int k = 0; k < n; ++k) {
            if (coords[k] < 0) continue;
            // A vertex whose position in the coordinate indices lies past the end of this list has
            // no index. The count given is all coordinate indices, -1 ends included.
            if (k >= m) return tooFewIndices(m, n, "coordinate indices", values);
            if (values.outside(index[k])) return indexPastTheList(index[k], values);
        }
        return {};
    }
    }
    return {};
}

// Texture coordinates are read only while a texture is on, and only from
// an explicit list (an empty one means the default mapping).
int64_t explicitTextureCoordinates(SoState* state)
{
    // Only when some unit is enabled does lastEnabled become 0 or more. The type and count are
    // then read for unit 0 alone.
    int lastEnabled = -1;
    SoMultiTextureEnabledElement::getEnabledUnits(state, lastEnabled);
    if (lastEnabled < 0) return 0;
    const SoMultiTextureCoordinateElement* element = SoMultiTextureCoordinateElement::getInstance(state);
    if (element->getType(0) != SoMultiTextureCoordinateElement::EXPLICIT) return 0;
    const int32_t n = element->getNum(0);
    return n > 0 ? n : 0;
}

// The vertex shapes whose faces and parts are counted: the indexed ones
// (answered) and the non-indexed ones (null, with counted set).
const SoIndexedShape* countedShape(const SoVertexShape* shape, bool* counted)
{
    *counted = true;
    // These four indexed shape kinds are returned for their index fields. Every other non-indexed
    // vertex shape is counted through its layout, and any remaining vertex shape is skipped by
    // both callers.
    if (shape->isOfType(SoIndexedFaceSet::getClassTypeId()) ||
        shape->isOfType(SoIndexedTriangleStripSet::getClassTypeId()) ||
        shape->isOfType(SoIndexedLineSet::getClassTypeId()) ||
        shape->isOfType(SoIndexedPointSet::getClassTypeId()))
        return static_cast<const SoIndexedShape*>(shape);
    *counted = shape->isOfType(SoNonIndexedShape::getClassTypeId());
    return nullptr;
}

// A non-indexed shape's vertex counts are measured against the coordinates in the state, which a
// -1 count takes in full.
Layout layoutOf(const SoVertexShape* shape, const SoIndexedShape* indexedShape, SoState* state)
{
    return indexedShape ? indexedLayout(shape, indexedShape->coordIndex)
                        : consecutiveLayout(static_cast<const SoNonIndexedShape*>(shape),
                                            SoCoordinateElement::getInstance(state)->getNum());
}

// A VRML 1.0 face set reads values bound per vertex through its coordinate
// indices.
bool readsPerVertexByCoordinates(const SoVertexShape* shape)
{
    // Only a face set read as VRML 1.0 qualifies. Its lists bound per vertex are then checked
    // against its coordinate indices, not in order.
    return shape->getNodeType() == SoNode::VRML1 && shape->isOfType(SoIndexedFaceSet::getClassTypeId());
}

std::string checkVertexShape(const SoVertexShape* shape, SoState* state)
{
    // Lists are gathered in the order normals, materials, texture coordinates. The first fault
    // among them is the answer.
    bool counted = false;
    const SoIndexedShape* indexedShape = countedShape(shape, &counted);
    if (!counted) return {};

    Values lists[3];
    int count = 0;
    // With no normals in the state, no normal list is checked.
    const int32_t normals = SoNormalElement::getInstance(state)->getNum();
    if (normals > 0)  // with none, the library generates its own
        lists[count++] = {"normal", "normals", normals, perOf(SoNormalBindingElement::get(state)),
                          indexedShape ? &indexedShape->normalIndex : nullptr};
    // The material list is always checked and is clamped, so only the number of its indices can be
    // at fault, never their values.
    lists[count++] = {"material", "materials", SoLazyElement::getInstance(state)->getNumDiffuse(),
                      perOf(SoMaterialBindingElement::get(state)),
                      indexedShape ? &indexedShape->materialIndex : nullptr, true};
    // Texture coordinates on a non-indexed shape are always read per vertex. On an indexed one
    // they are read per vertex only for that binding, and otherwise through textureCoordIndex.
    if (const int64_t texCoords = explicitTextureCoordinates(state)) {
        const bool perVertex = !indexedShape || SoTextureCoordinateBindingElement::get(state) ==
                                                    SoTextureCoordinateBindingElement::PER_VERTEX;
        lists[count++] = {"texture coordinate", "texture coordinates", texCoords,
                          perVertex ? Per::Vertex : Per::VertexIndexed,
                          indexedShape ? &indexedShape->textureCoordIndex : nullptr};
    }
    // The layout is only built when at least one list is bound to something its counts decide.
    bool bound = false;
    for (int i = 0; i < count; ++i) bound = bound || lists[i].per != Per::Nothing;
    if (!bound) return {};  // the common case: nothing needs the shape's faces counted

    const Layout layout = layoutOf(shape, indexedShape, state);
    const bool vrml1 = readsPerVertexByCoordinates(shape);
    for (int i = 0; i < count; ++i) {
        Values& values = lists[i];
        // Per vertex becomes indexed with no indices of its own, so the coordinate indices name
        // the values for every list of such a face set.
        if (vrml1 && values.per == Per::Vertex) {
            values.per = Per::VertexIndexed;
            values.indices = nullptr;
        }
        std::string fault = checkValues(layout, values);
        if (!fault.empty()) return fault;
    }
    return {};
}

void setColoursInForce(ShapeColourReads& reads, SoState* state)
{
    // The colour list points at the packed array or the diffuse array, whichever the element
    // holds; colours counts the diffuse values.
    const SoLazyElement* element = SoLazyElement::getInstance(state);
    reads.colours = element->getNumDiffuse();
    reads.colourList = element->isPacked() ? static_cast<const void*>(element->getPackedPointer())
                                           : static_cast<const void*>(element->getDiffusePointer());
}

// Follows the same binding rewrites as checkVertexShape for materials, but records what is read
// instead of judging it.
ShapeColourReads colourReadsOf(const SoVertexShape* shape, SoState* state)
{
    ShapeColourReads reads;
    bool counted = false;
    const SoIndexedShape* indexedShape = countedShape(shape, &counted);
    // Shapes that are not counted report default reads, without the colours in force.
    if (!counted) return reads;
    setColoursInForce(reads, state);
    Per per = perOf(SoMaterialBindingElement::get(state));
    // With no binding that counts, the colours in force are recorded but no reads are.
    if (per == Per::Nothing) return reads;
    const Layout layout = layoutOf(shape, indexedShape, state);
    const SoMFInt32* indices = indexedShape ? &indexedShape->materialIndex : nullptr;
    if (readsPerVertexByCoordinates(shape) && per == Per::Vertex) {
        per = Per::VertexIndexed;
        indices = nullptr;
    }
    if (!layout.coordIndex) per = withoutIndices(per);
    if (layout.perPointOnly) per = perPoint(per);
    switch (per) {
    case Per::Nothing: break;
    case Per::Vertex: reads.consecutive = layout.vertices; break;
    case Per::Face: reads.consecutive = layout.face.count; break;
    case Per::Part: reads.consecutive = layout.part.count; break;
    case Per::FaceIndexed:
    case Per::PartIndexed: {
        const Unit& unit = per == Per::FaceIndexed ? layout.face : layout.part;
        // With indices, only the first index per unit is read. A face or strip set without indices
        // records no reads, matching the fault checkValues gives it.
        if (hasIndices(indices)) {
            reads.indices = indices;
            reads.firstIndices = unit.count;
        } else if (!layout.perFaceIndexNeedsIndices) {
            reads.consecutive = unit.count;
        }
        break;
    }
    case Per::VertexIndexed:
        // Indices of its own are read one per coordinate index, in step with it.
        if (hasIndices(indices)) {
            reads.indices = indices;
            reads.inStepWith = layout.coordIndex;
            break;
        }
        // The coordinate indices name the colours: as many are read as the
        // largest names.
        for (int k = 0; k < layout.coordIndex->getNum(); ++k)
            reads.consecutive = std::max<int64_t>(reads.consecutive, int64_t((*layout.coordIndex)[k]) + 1);
        // For coordinates {0,5,-1,2} this records 6 colours read, from the largest index plus one;
        // -1 ends add nothing.
        break;
    }
    return reads;
}

// Faces or polylines with their own colour, normal and texture coordinate
// nodes; per vertex, the index fields (or coordinate indices) name values.
std::string checkVrmlShape(const SoVRMLIndexedShape* shape, SoState* state)
{
    // Only VRML97 indexed face and line sets are checked. Any other VRML97 indexed shape passes.
    const bool lines = shape->isOfType(SoVRMLIndexedLineSet::getClassTypeId());
    if (!lines && !shape->isOfType(SoVRMLIndexedFaceSet::getClassTypeId())) return {};
    const Layout layout = indexedLayout(shape, shape->coordIndex);
    // Per vertex always goes by index, through the shape's own indices or else its coordinate
    // indices. Otherwise faces or polylines go by their own indices when the list starts with one,
    // and in order when it does not.
    auto binding = [](bool perVertex, const SoMFInt32& indices) {
        return perVertex ? Per::VertexIndexed : (hasIndices(&indices) ? Per::FaceIndexed : Per::Face);
    };
    std::string fault;
    // Colours are clamped like materials, so only too short an index list is a fault.
    const SoNode* colorNode = shape->color.getValue();
    if (colorNode && colorNode->isOfType(SoVRMLColor::getClassTypeId())) {
        Values values{"colour", "colours", static_cast<const SoVRMLColor*>(colorNode)->color.getNum(),
                      binding(shape->colorPerVertex.getValue(), shape->colorIndex), &shape->colorIndex, true};
        fault = checkValues(layout, values);
        if (!fault.empty()) return fault;
    }
    // Line sets are never checked for normals or texture coordinates.
    const SoNode* normalNode = lines ? nullptr : shape->normal.getValue();
    if (normalNode && normalNode->isOfType(SoVRMLNormal::getClassTypeId())) {
        const int normals = static_cast<const SoVRMLNormal*>(normalNode)->vector.getNum();
        // An empty normal list is not checked.
        if (normals > 0) {
            Values values{"normal", "normals", normals, binding(shape->normalPerVertex.getValue(), shape->normalIndex),
                          &shape->normalIndex};
            fault = checkValues(layout, values);
            if (!fault.empty()) return fault;
        }
    }
    const SoNode* texCoordNode = lines ? nullptr : shape->texCoord.getValue();
    if (texCoordNode && texCoordNode->isOfType(SoVRMLTextureCoordinate::getClassTypeId())) {
        int lastEnabled = -1;
        SoMultiTextureEnabledElement::getEnabledUnits(state, lastEnabled);
        const int texCoords = static_cast<const SoVRMLTextureCoordinate*>(texCoordNode)->point.getNum();
        // Texture coordinates are only checked while some texture unit is on and the list is not
        // empty. Any fault goes straight out as the answer.
        if (lastEnabled >= 0 && texCoords > 0) {
            Values values{"texture coordinate", "texture coordinates", texCoords, Per::VertexIndexed,
                          &shape->texCoordIndex};
            fault = checkValues(layout, values);
        }
    }
    return fault;
}

// The library takes the nodes in a VRML97 shape's coord, normal, color and
// texCoord fields for the types that belong there, unchecked; the reader
// lets any node in.
std::string checkVrmlFieldTypes(const SoNode* shape)
{
    // Each listed field that the shape has, and that holds a single node, must hold a node of the
    // type beside it, or nothing.
    const struct {
        const char* field;
        SoType type;
    } expected[] = {
        {"coord", SoVRMLCoordinate::getClassTypeId()},
        {"normal", SoVRMLNormal::getClassTypeId()},
        {"color", SoVRMLColor::getClassTypeId()},
        {"texCoord", SoVRMLTextureCoordinate::getClassTypeId()},
    };
    for (const auto& e : expected) {
        const SoField* field = shape->getField(e.field);
        // A shape without the field, or where the field holds something other than a node, is
        // passed over.
        if (!field || !field->isOfType(SoSFNode::getClassTypeId())) continue;
        const SoNode* node = static_cast<const SoSFNode*>(field)->getValue();
        if (node && !node->isOfType(e.type))
            return "has a " + std::string(node->getTypeId().getName().getString()) + " as its " + e.field +
                   ", where a " + e.type.getName().getString() + " belongs";
    }
    return {};
}

// A grid reads its normals (per vertex, or per quad when not per vertex)
// and texture coordinates (per vertex) from its own nodes, unchecked; it
// draws nothing unless it has a height for each vertex, which the library
// counts in an int.
std::string checkElevationGrid(const SoVRMLElevationGrid* grid)
{
    // Both dimensions are taken in 64 bits, so their product below cannot overflow before it is
    // compared with the largest int.
    const int64_t columns = grid->xDimension.getValue(), rows = grid->zDimension.getValue();
    // A grid with fewer than 2 columns or rows has no quads and is not checked.
    if (columns < 2 || rows < 2) return {};
    const int64_t vertices = columns * rows;
    if (vertices > std::numeric_limits<int32_t>::max())
        return "has " + std::to_string(columns) + " x " + std::to_string(rows) + " vertices, more than the library counts";
    // A height count that does not match the vertices means the grid draws nothing, so its normals
    // and texture coordinates are never read.
    if (grid->height.getNum() != vertices) return {};
    const SoNode* normalNode = grid->normal.getValue();
    if (normalNode && normalNode->isOfType(SoVRMLNormal::getClassTypeId())) {
        const int64_t normals = static_cast<const SoVRMLNormal*>(normalNode)->vector.getNum();
        // Per quad, a 3 by 4 grid needs (3-1) x (4-1) = 6 normals; per vertex, it needs 12.
        const Unit unit = grid->normalPerVertex.getValue() ? Unit{vertices, "vertices"}
                                                           : Unit{(columns - 1) * (rows - 1), "quads"};
        // These values are not clamped, so any shortfall is a fault.
        const std::string fault = checkConsecutiveValues(unit, {"normal", "normals", normals});
        if (!fault.empty()) return fault;
    }
    const SoNode* texCoordNode = grid->texCoord.getValue();
    if (texCoordNode && texCoordNode->isOfType(SoVRMLTextureCoordinate::getClassTypeId())) {
        const int64_t texCoords = static_cast<const SoVRMLTextureCoordinate*>(texCoordNode)->point.getNum();
        return checkConsecutiveValues({vertices, "vertices"},
                                      {"texture coordinate", "texture coordinates", texCoords});
    }
    return {};
}

}  // namespace

// VRML97 shapes and grids have their field types checked first and answer with that fault. Grids
// and VRML97 indexed shapes are then answered by their own checks. Other vertex shapes go through
// the state, and every other node passes.
std::string findShapeAttributeFault(const SoNode* shape, SoCallbackAction* action)
{
    SoState* state = action->getState();
    if (shape->isOfType(SoVRMLVertexShape::getClassTypeId()) || shape->isOfType(SoVRMLVertexLine::getClassTypeId()) ||
        shape->isOfType(SoVRMLVertexPoint::getClassTypeId()) ||
        shape->isOfType(SoVRMLElevationGrid::getClassTypeId())) {
        if (std::string fault = checkVrmlFieldTypes(shape); !fault.empty()) return fault;
    }
    if (shape->isOfType(SoVRMLElevationGrid::getClassTypeId()))
        return checkElevationGrid(static_cast<const SoVRMLElevationGrid*>(shape));
    if (shape->isOfType(SoVRMLIndexedShape::getClassTypeId()))
        return checkVrmlShape(static_cast<const SoVRMLIndexedShape*>(shape), state);
    // Nodes that are not vertex shapes read no bound lists here.
    if (!shape->isOfType(SoVertexShape::getClassTypeId())) return {};
    const auto* vertexShape = static_cast<const SoVertexShape*>(shape);
    // The shape's own vertex property replaces lists and bindings of the
    // state while it is traversed; the library applies it the same way.
    SoNode* property = vertexShape->vertexProperty.getValue();
    if (!property) return checkVertexShape(vertexShape, state);
    // The push keeps the property's elements from outliving this check. doAction runs it under the
    // caller's action, and pop restores the state before the answer returns.
    state->push();
    property->doAction(action);
    std::string fault = checkVertexShape(vertexShape, state);
    state->pop();
    return fault;
}

namespace {

// Coin's cube, cylinder and cone take a colour for each of their sides
// (parts) when colours are bound per part or face.
int64_t primitiveParts(const SoNode* shape)
{
    // Each primitive's part count, or 0 for every other node, which sends the caller on to the
    // vertex shape path.
    if (shape->isOfType(SoCube::getClassTypeId())) return 6;
    if (shape->isOfType(SoCylinder::getClassTypeId())) return 3;
    if (shape->isOfType(SoCone::getClassTypeId())) return 2;
    return 0;
}

ShapeColourReads primitiveColourReads(int64_t parts, SoState* state)
{
    ShapeColourReads reads;
    setColoursInForce(reads, state);
    // An indexed binding per part or face reads the same number of colours as a plain one, so it
    // is taken without indices. Every other binding records no reads.
    const Per per = withoutIndices(perOf(SoMaterialBindingElement::get(state)));
    if (per == Per::Part || per == Per::Face) reads.consecutive = parts;
    return reads;
}

}  // namespace

ShapeColourReads findShapeColourReads(const SoNode* shape, SoCallbackAction* action)
{
    // A primitive's reads come from the part count alone; a vertex property plays no part.
    if (const int64_t parts = primitiveParts(shape)) return primitiveColourReads(parts, action->getState());
    if (!shape->isOfType(SoVertexShape::getClassTypeId())) return {};
    const auto* vertexShape = static_cast<const SoVertexShape*>(shape);
    SoState* state = action->getState();
    SoNode* property = vertexShape->vertexProperty.getValue();
    // Without a vertex property, the colours in force are read straight from the state.
    if (!property) return colourReadsOf(vertexShape, state);
    // As in findShapeAttributeFault, the property's lists are applied only for the duration of the
    // count.
    state->push();
    property->doAction(action);
    const ShapeColourReads reads = colourReadsOf(vertexShape, state);
    state->pop();
    return reads;
}
