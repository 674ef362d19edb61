#include "intake/SceneGraphCycleCheck.h"

#include "intake/ClassFieldTables.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <Inventor/SbName.h>
#include <Inventor/fields/SoMFNode.h>
#include <Inventor/fields/SoSFNode.h>
#include <Inventor/misc/SoChildList.h>
#include <Inventor/fields/SoFieldData.h>
#include <Inventor/VRMLnodes/SoVRMLSwitch.h>
#include <Inventor/VRMLnodes/SoVRMLAnchor.h>
#include <Inventor/VRMLnodes/SoVRMLBillboard.h>
#include <Inventor/VRMLnodes/SoVRMLGroup.h>
#include <Inventor/VRMLnodes/SoVRMLLOD.h>
#include <Inventor/VRMLnodes/SoVRMLShape.h>
#include <Inventor/nodes/SoArray.h>
#include <Inventor/nodes/SoBlinker.h>
#include <Inventor/nodes/SoComplexity.h>
#include <Inventor/nodes/SoDrawStyle.h>
#include <Inventor/nodes/SoLOD.h>
#include <Inventor/nodes/SoLevelOfDetail.h>
#include <Inventor/nodes/SoPathSwitch.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoShape.h>
#include <Inventor/nodes/SoMultipleCopy.h>
#include <Inventor/nodes/SoSwitch.h>
#include <Inventor/nodes/SoNode.h>

namespace {

// The nodes a traversal can go on to from a node: its children and the
// values of its node fields. Which fields hold nodes is a matter of the
// node's class, found once for each; only the entries of the class's table
// that belong to the node are looked at (intake/ClassFieldTables.h).
class Successors {
public:
    // Returns how many of them are children, or -1 when the node has no
    // child list.
    long collect(SoNode* node, std::vector<SoNode*>& successors)
    {
        long children = -1;
        if (const SoChildList* list = node->getChildren()) {
            const size_t before = successors.size();
            for (int i = 0; i < list->getLength(); ++i) add((*list)[i], successors);
            children = long(successors.size() - before);
        }
        collectFields(node, successors);
        return children;
    }

private:
    void collectFields(SoNode* node, std::vector<SoNode*>& successors)
    {
        const SoFieldData* data = node->getFieldData();
        if (!data) return;
        for (const int i : nodeFields(node, data)) {
            SoField* field = data->getField(node, i);
            if (field->isOfType(SoSFNode::getClassTypeId())) {
                add(static_cast<SoSFNode*>(field)->getValue(), successors);
            } else {
                const auto* list = static_cast<SoMFNode*>(field);
                for (int k = 0; k < list->getNum(); ++k) add((*list)[k], successors);
            }
        }
    }

    static void add(SoNode* node, std::vector<SoNode*>& successors)
    {
        if (node) successors.push_back(node);
    }

    const std::vector<int>& nodeFields(SoNode* node, const SoFieldData* data)
    {
        const int count = ownFieldCount(node);
        auto [entry, added] = myNodeFields.try_emplace({data, count});
        if (added)
            for (int i = 0; i < count; ++i) {
                const SoField* field = data->getField(node, i);
                if (field->isOfType(SoSFNode::getClassTypeId()) || field->isOfType(SoMFNode::getClassTypeId()))
                    entry->second.push_back(i);
            }
        return entry->second;
    }

    struct TableHash {
        size_t operator()(const std::pair<const SoFieldData*, int>& key) const
        {
            return std::hash<const void*>()(key.first) ^ std::hash<int>()(key.second);
        }
    };
    std::unordered_map<std::pair<const SoFieldData*, int>, std::vector<int>, TableHash> myNodeFields;
};

// How often a traversal goes through each of a node's successors: arrays
// and multiple copies traverse their children once per copy; a switch only
// the chosen child (all of them for "all"; a blinker shows each in turn).
// A node with a child list is traversed through it alone: the child lists
// of kits and VRML97 nodes hold the nodes of their fields (a kit's nested
// parts below its top ones), which would count twice.
struct Passes {
    uint64_t copies = 1;
    int only = -1;  // the one successor traversed, or -1 for every one
    long children = -1;  // successors past these are not traversed, or -1
};

Passes passesOf(const SoNode* node, long children)
{
    Passes passes;
    passes.children = children;
    if (node->isOfType(SoArray::getClassTypeId())) {
        const auto* array = static_cast<const SoArray*>(node);
        // Three shorts: at most 2^45 copies.
        for (const int n : {array->numElements1.getValue(), array->numElements2.getValue(),
                            array->numElements3.getValue()})
            passes.copies *= uint64_t(std::max(n, 0));
    } else if (node->isOfType(SoMultipleCopy::getClassTypeId())) {
        passes.copies = uint64_t(static_cast<const SoMultipleCopy*>(node)->matrix.getNum());
    } else if (node->isOfType(SoBlinker::getClassTypeId())) {
        // Each child in turn: every one counts.
    } else if (node->isOfType(SoSwitch::getClassTypeId())) {
        const int32_t which = static_cast<const SoSwitch*>(node)->whichChild.getValue();
        if (which == SO_SWITCH_INHERIT) return passes;  // the enclosing switch's choice: bounded by all
        if (which != SO_SWITCH_ALL) {
            passes.copies = which >= 0 ? 1 : 0;
            passes.only = which;
        }
    } else if (node->isOfType(SoVRMLSwitch::getClassTypeId())) {
        const int32_t which = static_cast<const SoVRMLSwitch*>(node)->whichChoice.getValue();
        if (which != SO_SWITCH_ALL) {
            passes.copies = which >= 0 ? 1 : 0;
            passes.only = which;
        }
    }
    return passes;
}

// The draw styles a traversal can be in at a node, as a set of four bits:
// one for each of filled or not, the style overridden or not. Only shapes
// met in a filled style make triangles (the loader's traversals leave the
// others out).
using DrawStyles = uint8_t;
constexpr DrawStyles styleBit(bool filled, bool overridden)
{
    return DrawStyles(1u << ((filled ? 0 : 1) | (overridden ? 2 : 0)));
}
constexpr DrawStyles kRootStyles = styleBit(true, false);
constexpr DrawStyles kFilledStyles = styleBit(true, false) | styleBit(true, true);

// The styles after a draw style node, as the library's node sets them: a
// style not ignored replaces the one in force unless that was overridden.
DrawStyles afterDrawStyle(const SoDrawStyle* node, DrawStyles styles)
{
    if (node->style.isIgnored()) return styles;
    const DrawStyles set = styleBit(node->style.getValue() == SoDrawStyle::FILLED, node->isOverride());
    DrawStyles after = 0;
    for (const bool filled : {true, false}) {
        if (styles & styleBit(filled, true)) after |= styleBit(filled, true);
        if (styles & styleBit(filled, false)) after |= set;
    }
    return after;
}

// How a node with successors passes the draw style on: separators (and the
// nodes that save the state around each copy or around themselves) keep
// theirs from the nodes after them; other groups hand on what their last
// traversed child left; groups that traverse one child of their choosing
// (levels of detail, blinkers, switches that inherit their choice, path
// switches) may leave what any of their children leaves, or nothing changed.
enum class StyleScope { Restored, Sequence, AnyChild };

StyleScope styleScopeOf(const SoNode* node, long children)
{
    if (children < 0) return StyleScope::Restored;  // reaches its nodes through fields alone
    for (const SoType type : {SoSeparator::getClassTypeId(), SoArray::getClassTypeId(),
                              SoMultipleCopy::getClassTypeId(), SoVRMLGroup::getClassTypeId(),
                              SoVRMLAnchor::getClassTypeId(), SoVRMLBillboard::getClassTypeId(),
                              SoVRMLShape::getClassTypeId()})
        if (node->isOfType(type)) return StyleScope::Restored;
    for (const SoType type : {SoLOD::getClassTypeId(), SoLevelOfDetail::getClassTypeId(),
                              SoVRMLLOD::getClassTypeId(), SoBlinker::getClassTypeId(),
                              SoPathSwitch::getClassTypeId()})
        if (node->isOfType(type)) return StyleScope::AnyChild;
    if (node->isOfType(SoSwitch::getClassTypeId()) &&
        static_cast<const SoSwitch*>(node)->whichChild.getValue() == SO_SWITCH_INHERIT)
        return StyleScope::AnyChild;
    return StyleScope::Sequence;
}

std::string describe(const SoNode* node)
{
    std::string text = node->getTypeId().getName().getString();
    const SbName name = node->getName();
    if (name.getLength() > 0) text += " \"" + std::string(name.getString()) + "\"";
    return text;
}

}  // namespace

std::string findSceneGraphCycle(SoNode* root, uint64_t maxTriangles, uint64_t* triangleBound)
{
    if (!root) return {};
    // What a finished node leads to: the levels below it, the visits a
    // traversal makes there (itself included) and the triangles it makes
    // there (those of round shapes as a count of the shapes), saturated.
    static constexpr uint64_t kSaturated = uint64_t(1) << 62;
    auto sum = [](uint64_t a, uint64_t b) { return std::min(a + b, kSaturated); };
    struct Reach {
        uint32_t depth = 1;
        uint64_t visits = 1;
        uint64_t triangles = 0;
        uint64_t round[3] = {0, 0, 0};  // spheres, cones, cylinders
        uint64_t restRuns = 0;          // faces or strips over the rest of the coordinates
        uint64_t shapes = 0;            // shapes met on its paths
    };
    auto times = [](uint64_t a, uint64_t b) { return b > 0 && a > kSaturated / b ? kSaturated : a * b; };
    // A child's reach added to its parent's, taken copies times.
    auto add = [&](Reach& into, const Reach& child, uint64_t copies = 1) {
        into.depth = std::max(into.depth, child.depth + 1);
        into.visits = sum(into.visits, times(child.visits, copies));
        into.triangles = sum(into.triangles, times(child.triangles, copies));
        for (int k = 0; k < 3; ++k) into.round[k] = sum(into.round[k], times(child.round[k], copies));
        into.restRuns = sum(into.restRuns, times(child.restRuns, copies));
        into.shapes = sum(into.shapes, times(child.shapes, copies));
    };
    float complexity = 0.5f;  // the library's default; the highest in the graph counts
    uint64_t points = 0;      // the longest coordinate list in the graph
    auto own = [&](SoNode* node) {
        Reach reach;
        const OwnTriangles made = ownTriangles(node);
        reach.triangles = std::min(made.triangles, kSaturated);
        if (made.round != RoundShape::None) reach.round[int(made.round) - 1] = 1;
        reach.restRuns = made.restRuns;
        reach.shapes = node->isOfType(SoShape::getClassTypeId()) ? 1 : 0;
        points = std::max(points, made.points);
        if (node->isOfType(SoComplexity::getClassTypeId()))
            complexity = std::max(complexity, static_cast<SoComplexity*>(node)->value.getValue());
        return reach;
    };
    // Shapes make no triangles where no filled style reaches them.
    auto inStyles = [](Reach reach, DrawStyles styles) {
        if (!(styles & kFilledStyles)) {
            reach.triangles = 0;
            reach.round[0] = reach.round[1] = reach.round[2] = 0;
            reach.restRuns = 0;
        }
        return reach;
    };
    // A node's reach depends on the draw styles it is entered in, and so do
    // the styles it leaves: finished groups are kept for each set of styles
    // met, shapes once (their own reach holds for every style).
    struct Finished {
        Reach reach;
        DrawStyles after;
    };
    struct EntryHash {
        size_t operator()(const std::pair<const SoNode*, DrawStyles>& key) const
        {
            return std::hash<const void*>()(key.first) ^ (size_t(key.second) << 1);
        }
    };
    std::unordered_map<std::pair<const SoNode*, DrawStyles>, Finished, EntryHash> finished;
    std::unordered_map<const SoNode*, Reach> shapes;
    std::unordered_set<const SoNode*> onPath;
    // A depth-first walk with its path on the heap: a node met again while
    // it is still on the path closes a cycle.
    struct Frame {
        SoNode* node;
        size_t begin, next;  // its successors: the tail of the shared list from begin
        Reach reach;
        Passes passes;
        StyleScope scope;
        DrawStyles entry, styles;  // the styles it was entered in; those its next successor meets
        // The copies a traversal makes of the successor before next.
        uint64_t copiesOfLast() const
        {
            const size_t last = next - begin - 1;
            if (passes.children >= 0 && last >= size_t(passes.children)) return 0;
            return passes.only < 0 || last == size_t(passes.only) ? passes.copies : 0;
        }
    };
    Successors lister;
    std::vector<SoNode*> successors;
    std::vector<Frame> path;
    Reach top;
    // A finished node's reach goes to the node above it, which goes on in
    // the styles it left, when it was traversed at all.
    auto deliver = [&](const Reach& reach, DrawStyles after) {
        if (path.empty()) {
            add(top, reach);
            return;
        }
        Frame& parent = path.back();
        const uint64_t copies = parent.copiesOfLast();
        add(parent.reach, reach, copies);
        if (copies > 0)
            parent.styles = parent.scope == StyleScope::AnyChild ? DrawStyles(parent.styles | after) : after;
    };
    // A node with nowhere to go (most are shapes and properties) closes no
    // cycle and needs no mark: it adds one level and one visit. A shape's
    // own reach is kept all the same, so that its fields are read once.
    auto enter = [&](SoNode* node, DrawStyles styles) {
        const size_t begin = successors.size();
        const long children = lister.collect(node, successors);
        if (successors.size() == begin) {
            const Reach reach = own(node);
            if (reach.triangles > 0 || reach.round[0] + reach.round[1] + reach.round[2] + reach.restRuns > 0 ||
                reach.shapes > 0)
                shapes.emplace(node, reach);
            const DrawStyles after = node->isOfType(SoDrawStyle::getClassTypeId())
                                         ? afterDrawStyle(static_cast<const SoDrawStyle*>(node), styles)
                                         : styles;
            deliver(inStyles(reach, styles), after);
            return;
        }
        onPath.insert(node);
        path.push_back({node, begin, begin, inStyles(own(node), styles), passesOf(node, children),
                        styleScopeOf(node, children), styles, styles});
    };
    enter(root, kRootStyles);
    while (!path.empty()) {
        Frame& frame = path.back();
        if (frame.next == successors.size()) {
            const Finished done{frame.reach, frame.scope == StyleScope::Restored ? frame.entry : frame.styles};
            finished.emplace(std::make_pair(frame.node, frame.entry), done);
            onPath.erase(frame.node);
            successors.resize(frame.begin);
            path.pop_back();
            deliver(done.reach, done.after);
            continue;
        }
        SoNode* next = successors[frame.next++];
        // Choosing groups may leave their entry styles unchanged, so each
        // child may meet those too.
        const DrawStyles styles =
            frame.scope == StyleScope::AnyChild ? DrawStyles(frame.styles | frame.entry) : frame.styles;
        if (onPath.count(next)) return "the scene graph contains a cycle through " + describe(next);
        if (const auto found = finished.find({next, styles}); found != finished.end())
            deliver(found->second.reach, found->second.after);
        else if (const auto shape = shapes.find(next); shape != shapes.end())
            deliver(inStyles(shape->second, styles), styles);
        else
            enter(next, styles);
    }
    // Shared nodes (DEF/USE) make the graph deeper and larger than its
    // text: every traversal recurses once per level and visits each path.
    const uint32_t depth = top.depth - 1;
    if (depth > kMaxSceneGraphDepth)
        return "the scene graph is " + std::to_string(depth) + " levels deep, more than " +
               std::to_string(kMaxSceneGraphDepth);
    if (top.shapes > kMaxShapeInstances)
        return "a traversal of the scene graph would meet " +
               (top.shapes == kSaturated ? "more than " + std::to_string(kSaturated) : std::to_string(top.shapes)) +
               " shapes, more than " + std::to_string(kMaxShapeInstances);
    if (top.visits > kMaxTraversalVisits)
        return "a traversal of the scene graph would visit " +
               (top.visits == kSaturated ? "more than " + std::to_string(kSaturated) : std::to_string(top.visits)) +
               " nodes, more than " + std::to_string(kMaxTraversalVisits);
    uint64_t triangles = top.triangles;
    for (int k = 0; k < 3; ++k) {
        const uint64_t each = roundShapeTriangles(RoundShape(k + 1), complexity);
        triangles = sum(triangles, each > 0 && top.round[k] > kSaturated / each ? kSaturated : top.round[k] * each);
    }
    triangles = sum(triangles, times(top.restRuns, points > 2 ? points - 2 : 0));
    if (triangles > maxTriangles) {
        const std::string made =
            "a traversal of the scene graph would make up to " +
            (triangles == kSaturated ? "more than " + std::to_string(kSaturated) : std::to_string(triangles)) +
            " triangles";
        if (maxTriangles < kMaxLoadedTriangles)
            return made + ", more than the " + std::to_string(maxTriangles) + " this process's memory holds (" +
                   std::to_string(kBytesPerLoadedTriangle) + " bytes each)";
        return made + ", more than the " + std::to_string(maxTriangles) + " a load takes";
    }
    if (triangleBound) *triangleBound = triangles;
    return {};
}
