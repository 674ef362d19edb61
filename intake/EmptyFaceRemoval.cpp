#include "intake/EmptyFaceRemoval.h"

#include "intake/GraphNodes.h"
#include "intake/SceneGraphCycleCheck.h"

#include <cstdint>
#include <unordered_set>
#include <vector>

#include <Inventor/VRMLnodes/SoVRMLColor.h>
#include <Inventor/VRMLnodes/SoVRMLIndexedFaceSet.h>
#include <Inventor/VRMLnodes/SoVRMLNormal.h>
#include <Inventor/actions/SoCallbackAction.h>
#include <Inventor/elements/SoMaterialBindingElement.h>
#include <Inventor/elements/SoNormalBindingElement.h>
#include <Inventor/elements/SoNormalElement.h>
#include <Inventor/elements/SoTextureCoordinateBindingElement.h>
#include <Inventor/fields/SoMFInt32.h>
#include <Inventor/misc/SoState.h>
#include <Inventor/nodes/SoIndexedFaceSet.h>
#include <Inventor/nodes/SoIndexedTriangleStripSet.h>

namespace {

// Where the short faces (or strips) of a coordinate index list are: the
// positions they and their -1 take, and their numbers when every -1 ends
// one face.
struct ShortFaces {
    std::vector<int> slots;
    std::vector<int> faces;
    int64_t vertices = 0;  // vertices of the removed faces
    int lastFace = -1;     // the last face that stays

    bool any() const { return !faces.empty(); }
    // A value bound per face without indices moves for a face that stays
    // after a removed one.
    bool shiftsPerFace() const { return any() && faces.front() < lastFace; }
};

ShortFaces findShortFaces(const SoMFInt32& coordIndex)
{
    ShortFaces found;
    const int n = coordIndex.getNum();
    const int32_t* values = n > 0 ? coordIndex.getValues(0) : nullptr;
    int start = 0, face = 0;
    for (int k = 0; k < n; ++k) {
        if (values[k] >= 0) continue;
        // Any other negative index is a fault the shape check reports.
        if (values[k] != -1) return {};
        const int run = k - start;
        if (run < 3) {
            for (int i = start; i <= k; ++i) found.slots.push_back(i);
            found.faces.push_back(face);
            found.vertices += run;
        } else {
            found.lastFace = face;
        }
        ++face;
        start = k + 1;
    }
    // A last face without its -1 is drawn as well.
    if (n - start >= 3) found.lastFace = face;
    return found;
}

// Drops the entries at the given ascending positions (those past the end
// are not there to drop).
void eraseAt(SoMFInt32& field, const std::vector<int>& positions)
{
    const int n = field.getNum();
    const int32_t* values = n > 0 ? field.getValues(0) : nullptr;
    std::vector<int32_t> kept;
    kept.reserve(size_t(n));
    size_t next = 0;
    for (int k = 0; k < n; ++k) {
        while (next < positions.size() && positions[next] < k) ++next;
        if (next < positions.size() && positions[next] == k) continue;
        kept.push_back(values[k]);
    }
    if (int(kept.size()) == n) return;
    field.setNum(int(kept.size()));
    if (!kept.empty()) field.setValues(0, int(kept.size()), kept.data());
}

// The numbers of the faces that stay, as an index list naming per-face
// values in order.
void setKeptFaceNumbers(SoMFInt32& field, const ShortFaces& found)
{
    std::vector<int32_t> kept;
    size_t next = 0;
    for (int face = 0; face <= found.lastFace; ++face) {
        if (next < found.faces.size() && found.faces[next] == face) {
            ++next;
            continue;
        }
        kept.push_back(face);
    }
    field.setNum(int(kept.size()));
    if (!kept.empty()) field.setValues(0, int(kept.size()), kept.data());
}

// An index field counts only when its first value is an index; otherwise
// the library takes the coordinate indices (or none).
bool hasIndices(const SoMFInt32& indices) { return indices.getNum() > 0 && indices[0] >= 0; }

enum class Bound { Nothing, PerFace, PerFaceIndexed, PerVertex, PerVertexIndexed };

// An Inventor binding on a face set (strips: per part is per strip, per face
// per triangle, which a removed strip has none of).
Bound boundOn(int binding, bool strips)
{
    using B = SoMaterialBindingElement;
    switch (binding) {
    case B::PER_PART: return Bound::PerFace;
    case B::PER_PART_INDEXED: return Bound::PerFaceIndexed;
    case B::PER_FACE: return strips ? Bound::Nothing : Bound::PerFace;
    case B::PER_FACE_INDEXED: return strips ? Bound::Nothing : Bound::PerFaceIndexed;
    case B::PER_VERTEX: return Bound::PerVertex;
    case B::PER_VERTEX_INDEXED: return Bound::PerVertexIndexed;
    default: return Bound::Nothing;
    }
}

// Keeps one list of values bound to the shape with its faces; true when its
// later values move up instead.
bool keepInStep(Bound bound, SoMFInt32& indices, const ShortFaces& found)
{
    switch (bound) {
    case Bound::Nothing: return false;
    case Bound::PerFace: return found.shiftsPerFace();
    case Bound::PerFaceIndexed:
        // Without indices the shape reads none (the attribute check refuses it).
        if (hasIndices(indices)) eraseAt(indices, found.faces);
        return false;
    case Bound::PerVertex: return found.vertices > 0;
    case Bound::PerVertexIndexed:
        // Without indices the coordinate indices name the values.
        if (hasIndices(indices)) eraseAt(indices, found.slots);
        return false;
    }
    return false;
}

struct Removal {
    EmptyFaceRemoval counts;
    std::unordered_set<const SoNode*> done;
};

void editInventorShape(SoIndexedShape* shape, bool strips, const ShortFaces& found, SoState* state,
                       Removal& removal)
{
    // A VRML 1.0 face set reads values bound per vertex through its
    // coordinate indices.
    const bool vrml1 = shape->getNodeType() == SoNode::VRML1 && !strips;
    auto bound = [&](int binding) {
        const Bound b = boundOn(binding, strips);
        return vrml1 && b == Bound::PerVertex ? Bound::Nothing : b;
    };
    int64_t shifted = 0;
    shifted += keepInStep(bound(SoMaterialBindingElement::get(state)), shape->materialIndex, found) ? 1 : 0;
    // Without normals the library makes its own from the edited faces.
    if (SoNormalElement::getInstance(state)->getNum() > 0)
        shifted += keepInStep(bound(SoNormalBindingElement::get(state)), shape->normalIndex, found) ? 1 : 0;
    if (SoTextureCoordinateBindingElement::get(state) == SoTextureCoordinateBindingElement::PER_VERTEX_INDEXED)
        keepInStep(Bound::PerVertexIndexed, shape->textureCoordIndex, found);
    eraseAt(shape->coordIndex, found.slots);
    ++removal.counts.shapes;
    removal.counts.faces += int64_t(found.faces.size());
    removal.counts.shiftedBindings += shifted;
}

// A VRML97 face set binds its colours and normals by its own fields, so
// values per face without indices get indices that skip the removed faces.
void editVrmlShape(SoVRMLIndexedFaceSet* shape, Removal& removal)
{
    const ShortFaces found = findShortFaces(shape->coordIndex);
    if (!found.any()) return;
    auto perFace = [&](SoMFInt32& indices) {
        if (hasIndices(indices))
            eraseAt(indices, found.faces);
        else if (found.shiftsPerFace())
            setKeptFaceNumbers(indices, found);
    };
    const SoNode* color = shape->color.getValue();
    if (color && color->isOfType(SoVRMLColor::getClassTypeId())) {
        if (!shape->colorPerVertex.getValue())
            perFace(shape->colorIndex);
        else if (hasIndices(shape->colorIndex))
            eraseAt(shape->colorIndex, found.slots);
    }
    const SoNode* normal = shape->normal.getValue();
    if (normal && normal->isOfType(SoVRMLNormal::getClassTypeId())) {
        if (!shape->normalPerVertex.getValue())
            perFace(shape->normalIndex);
        else if (hasIndices(shape->normalIndex))
            eraseAt(shape->normalIndex, found.slots);
    }
    if (hasIndices(shape->texCoordIndex)) eraseAt(shape->texCoordIndex, found.slots);
    eraseAt(shape->coordIndex, found.slots);
    ++removal.counts.shapes;
    removal.counts.faces += int64_t(found.faces.size());
}

SoCallbackAction::Response atShape(void* data, SoCallbackAction* action, const SoNode* node)
{
    auto& removal = *static_cast<Removal*>(data);
    if (!removal.done.insert(node).second) return SoCallbackAction::PRUNE;
    // The edit is of the node's own fields, which the graph owns.
    SoNode* shape = const_cast<SoNode*>(node);
    if (shape->isOfType(SoVRMLIndexedFaceSet::getClassTypeId())) {
        editVrmlShape(static_cast<SoVRMLIndexedFaceSet*>(shape), removal);
        return SoCallbackAction::PRUNE;
    }
    auto* indexed = static_cast<SoIndexedShape*>(shape);
    const bool strips = shape->isOfType(SoIndexedTriangleStripSet::getClassTypeId());
    // Scanning the coordinate indices is all a shape without short faces
    // costs.
    const ShortFaces found = findShortFaces(indexed->coordIndex);
    if (!found.any()) return SoCallbackAction::PRUNE;
    // The shape's own vertex property replaces bindings of the state while
    // it is traversed.
    SoState* state = action->getState();
    SoNode* property = indexed->vertexProperty.getValue();
    if (property) {
        state->push();
        property->doAction(action);
    }
    editInventorShape(indexed, strips, found, state, removal);
    if (property) state->pop();
    return SoCallbackAction::PRUNE;
}

}  // namespace

EmptyFaceRemoval removeEmptyFaces(SoNode* root)
{
    Removal removal;
    // Every traversal of a graph with a cycle recurses without end.
    if (!root || !findSceneGraphCycle(root).empty()) return removal.counts;
    // Whether a shape has short faces is its own: the edit, which needs the
    // state, traverses the graph only when one has.
    bool any = false;
    forEachGraphNode(root, [&](SoNode* node) {
        if (any) return;
        if (node->isOfType(SoIndexedFaceSet::getClassTypeId()) ||
            node->isOfType(SoIndexedTriangleStripSet::getClassTypeId()))
            any = findShortFaces(static_cast<SoIndexedShape*>(node)->coordIndex).any();
        else if (node->isOfType(SoVRMLIndexedFaceSet::getClassTypeId()))
            any = findShortFaces(static_cast<SoVRMLIndexedFaceSet*>(node)->coordIndex).any();
    });
    if (!any) return removal.counts;
    SoCallbackAction action;
    action.addPreCallback(SoIndexedFaceSet::getClassTypeId(), atShape, &removal);
    action.addPreCallback(SoIndexedTriangleStripSet::getClassTypeId(), atShape, &removal);
    action.addPreCallback(SoVRMLIndexedFaceSet::getClassTypeId(), atShape, &removal);
    action.apply(root);
    return removal.counts;
}
