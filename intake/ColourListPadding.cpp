/*
 * Walks the graph once with a callback action. It collects the colour lists that material, base
 * colour, packed colour and vertex property nodes put in force, keyed by the address of their
 * first value, and each shape's colour reads as findShapeColourReads reports them. After the walk,
 * padColourLists first clamps out-of-range entries in each material index field. It then takes,
 * per list, the most colours any shape reads from it, and grows short lists by repeating their
 * last value. The needed counts are taken from indices already clamped, so that order matters.
 */
#include "intake/ColourListPadding.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <vector>

#include <Inventor/actions/SoCallbackAction.h>
#include <Inventor/fields/SoMFColor.h>
#include <Inventor/fields/SoMFFloat.h>
#include <Inventor/fields/SoMFInt32.h>
#include <Inventor/fields/SoMFUInt32.h>
#include <Inventor/nodes/SoBaseColor.h>
#include <Inventor/nodes/SoMaterial.h>
#include <Inventor/nodes/SoPackedColor.h>
#include <Inventor/nodes/SoShape.h>
#include <Inventor/nodes/SoVertexProperty.h>
#include <Inventor/nodes/SoVertexShape.h>

#include "intake/ShapeAttributeCheck.h"

namespace {

// A node's colour list, found by the field values the node puts in the state.
struct ColourList {
    // Exactly one of colours and packed is set; transparencies comes only with a material's
    // diffuse list.
    SoMFColor* colours = nullptr;
    SoMFUInt32* packed = nullptr;
    SoMFFloat* transparencies = nullptr;
    int64_t needed = 0;
};

struct Padding {
    // A later node whose list starts at the same address overwrites the earlier entry.
    std::map<const void*, ColourList> lists;
    // Each traversal of a vertex shape that reads colours, by list.
    std::vector<std::pair<const void*, ShapeColourReads>> reads;
    // The most colours in force at any traversal of a material index field.
    std::map<const SoMFInt32*, int64_t> indexFields;

    void add(SoMFColor& colours, SoMFFloat* transparencies)
    {
        // An empty list is not recorded, so reads of it are later skipped as not found.
        if (colours.getNum() > 0) lists[colours.getValues(0)] = {&colours, nullptr, transparencies};
    }
    void add(SoMFUInt32& packed)
    {
        if (packed.getNum() > 0) lists[packed.getValues(0)] = {nullptr, &packed, nullptr};
    }
};

SoCallbackAction::Response atColourNode(void* data, SoCallbackAction*, const SoNode* node)
{
    auto* padding = static_cast<Padding*>(data);
    auto* writable = const_cast<SoNode*>(node);
    if (node->isOfType(SoMaterial::getClassTypeId())) {
        auto* material = static_cast<SoMaterial*>(writable);
        padding->add(material->diffuseColor, &material->transparency);
    } else if (node->isOfType(SoBaseColor::getClassTypeId())) {
        padding->add(static_cast<SoBaseColor*>(writable)->rgb, nullptr);
    } else if (node->isOfType(SoPackedColor::getClassTypeId())) {
        padding->add(static_cast<SoPackedColor*>(writable)->orderedRGBA);
    }
    return SoCallbackAction::CONTINUE;
}

SoCallbackAction::Response atShape(void* data, SoCallbackAction* action, const SoNode* node)
{
    auto* padding = static_cast<Padding*>(data);
    // A vertex shape's own packed colours join the lists like those of a packed colour node.
    if (node->isOfType(SoVertexShape::getClassTypeId())) {
        SoNode* property = static_cast<const SoVertexShape*>(node)->vertexProperty.getValue();
        if (property && property->isOfType(SoVertexProperty::getClassTypeId()))
            padding->add(static_cast<SoVertexProperty*>(property)->orderedRGBA);
    }
    const ShapeColourReads reads = findShapeColourReads(node, action);
    // Only reads that can pass the list's end are kept: more consecutive colours than are in
    // force, or reads through an index field.
    if (reads.colours > 0 && (reads.consecutive > reads.colours || reads.indices)) {
        padding->reads.emplace_back(reads.colourList, reads);
        if (reads.indices) {
            // The first lookup value-initialises the entry to 0; later traversals raise it to the
            // most colours seen.
            int64_t& most = padding->indexFields[reads.indices];
            most = std::max(most, reads.colours);
        }
    }
    // Pruning keeps the action from descending below a shape.
    return SoCallbackAction::PRUNE;
}

// Calls at(k) for each position of the material index field the shape reads.
template <class At>
void forEachReadPosition(const ShapeColourReads& reads, At at)
{
    const int n = reads.indices->getNum();
    // Without an in-step coordinate index the first firstIndices positions are read, capped at the
    // field's length. Otherwise only positions whose coordinate entry is not negative are read, up
    // to the shorter field.
    if (!reads.inStepWith) {
        for (int64_t k = 0; k < std::min<int64_t>(reads.firstIndices, n); ++k) at(int(k));
        return;
    }
    const SoMFInt32& coords = *reads.inStepWith;
    for (int k = 0; k < std::min(n, coords.getNum()); ++k)
        if (coords[k] >= 0) at(k);
}

template <class Field>
void repeatLast(Field& field, int64_t count)
{
    const int old = field.getNum();
    // Nothing changes for an empty field, one already long enough, or a count past int range. For
    // example, {a, b} padded to 4 becomes {a, b, b, b}.
    if (old <= 0 || old >= count || count > INT_MAX) return;
    // The last value is taken as a copy before the field is resized.
    const auto last = field[old - 1];
    field.setNum(int(count));
    auto* values = field.startEditing();
    std::fill(values + old, values + count, last);
    field.finishEditing();
}

}  // namespace

void padColourLists(SoNode* root)
{
    if (!root) return;
    Padding padding;
    SoCallbackAction action;
    // The three colour node types share one callback; registering on SoShape lets every shape
    // reach atShape.
    action.addPreCallback(SoMaterial::getClassTypeId(), atColourNode, &padding);
    action.addPreCallback(SoBaseColor::getClassTypeId(), atColourNode, &padding);
    action.addPreCallback(SoPackedColor::getClassTypeId(), atColourNode, &padding);
    action.addPreCallback(SoShape::getClassTypeId(), atShape, &padding);
    action.apply(root);

    // An index field read under several colour lists keeps the indices the
    // longest of them has; the shorter ones are padded to it. The feed
    // clamps negative indices to the first colour.
    for (auto& [field, colours] : padding.indexFields) {
        auto* indices = const_cast<SoMFInt32*>(field);
        for (const auto& [list, reads] : padding.reads) {
            if (reads.indices != field) continue;
            int32_t* values = nullptr;
            forEachReadPosition(reads, [&](int k) {
                const int32_t index = (*indices)[k];
                if (index >= 0 && index < colours) return;
                if (!values) values = indices->startEditing();
                // For example, with 5 colours in force, index 7 becomes 4 and index -2 becomes 0.
                // A field read under lists of 3 and 5 colours is clamped to 5, and the 3-colour
                // list is then padded.
                values[k] = index < 0 ? 0 : int32_t(colours - 1);
            });
            if (values) indices->finishEditing();
            break;  // every traversal reads the same positions
        }
    }
    for (const auto& [list, reads] : padding.reads) {
        const auto found = padding.lists.find(list);
        if (found == padding.lists.end()) continue;  // the library's default colour
        // Starts from the consecutive colours read, then rises to the highest index read plus one.
        int64_t needed = reads.consecutive;
        if (reads.indices)
            forEachReadPosition(reads, [&](int k) { needed = std::max<int64_t>(needed, (*reads.indices)[k] + 1); });
        // Lists shared by several shapes take the largest need among them.
        found->second.needed = std::max(found->second.needed, needed);
    }
    for (auto& [pointer, list] : padding.lists) {
        if (list.colours) {
            if (list.needed <= list.colours->getNum()) continue;
            repeatLast(*list.colours, list.needed);
            // A transparency list of a single value is left at one entry.
            if (list.transparencies && list.transparencies->getNum() > 1)
                repeatLast(*list.transparencies, list.needed);
        } else {
            // Packed lists are always passed on; repeatLast itself skips those already long
            // enough.
            repeatLast(*list.packed, list.needed);
        }
    }
}
