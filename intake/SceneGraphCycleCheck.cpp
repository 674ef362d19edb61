#include "intake/SceneGraphCycleCheck.h"

#include "intake/ClassFieldTables.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <Inventor/SbName.h>
#include <Inventor/fields/SoMFNode.h>
#include <Inventor/fields/SoSFNode.h>
#include <Inventor/misc/SoChildList.h>
#include <Inventor/fields/SoFieldData.h>
#include <Inventor/VRMLnodes/SoVRMLSwitch.h>
#include <Inventor/nodes/SoArray.h>
#include <Inventor/nodes/SoBlinker.h>
#include <Inventor/nodes/SoComplexity.h>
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

std::string describe(const SoNode* node)
{
    std::string text = node->getTypeId().getName().getString();
    const SbName name = node->getName();
    if (name.getLength() > 0) text += " \"" + std::string(name.getString()) + "\"";
    return text;
}

}  // namespace

std::string findSceneGraphCycle(SoNode* root, uint64_t maxTriangles)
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
        into.visits = std::min(into.visits + std::min(times(child.visits, copies), kMaxTraversalVisits + 1),
                               kMaxTraversalVisits + 1);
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
    // Absent: not met yet; present without a value: on the walk's path.
    std::unordered_map<const SoNode*, std::optional<Reach>> marks;
    // A depth-first walk with its path on the heap: a node met again while
    // it is still on the path closes a cycle.
    struct Frame {
        SoNode* node;
        size_t begin, next;  // its successors: the tail of the shared list from begin
        Reach reach;
        Passes passes;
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
    // A node with nowhere to go (most are shapes and properties) closes no
    // cycle and needs no mark: it adds one level and one visit.
    // A shape is marked all the same, so that its triangles are counted once.
    auto enter = [&](SoNode* node) {
        const size_t begin = successors.size();
        const long children = lister.collect(node, successors);
        if (successors.size() == begin) {
            const Reach reach = own(node);
            if (reach.triangles > 0 || reach.round[0] + reach.round[1] + reach.round[2] + reach.restRuns > 0 ||
                reach.shapes > 0)
                marks.emplace(node, reach);
            if (path.empty())
                add(top, reach);
            else
                add(path.back().reach, reach, path.back().copiesOfLast());
            return;
        }
        marks.emplace(node, std::nullopt);
        path.push_back({node, begin, begin, own(node), passesOf(node, children)});
    };
    enter(root);
    while (!path.empty()) {
        Frame& frame = path.back();
        if (frame.next == successors.size()) {
            const Reach reach = frame.reach;
            marks[frame.node] = reach;
            successors.resize(frame.begin);
            path.pop_back();
            if (path.empty())
                add(top, reach);
            else
                add(path.back().reach, reach, path.back().copiesOfLast());
            continue;
        }
        SoNode* next = successors[frame.next++];
        const auto found = marks.find(next);
        if (found == marks.end())
            enter(next);
        else if (!found->second)
            return "the scene graph contains a cycle through " + describe(next);
        else
            add(frame.reach, *found->second, frame.copiesOfLast());
    }
    // Shared nodes (DEF/USE) make the graph deeper and larger than its
    // text: every traversal recurses once per level and visits each path.
    const uint32_t depth = top.depth - 1;
    if (depth > kMaxSceneGraphDepth)
        return "the scene graph is " + std::to_string(depth) + " levels deep, more than " +
               std::to_string(kMaxSceneGraphDepth);
    if (top.visits > kMaxTraversalVisits)
        return "a traversal of the scene graph would visit more than " + std::to_string(kMaxTraversalVisits) +
               " nodes";
    if (top.shapes > kMaxShapeInstances)
        return "a traversal of the scene graph would meet " + std::to_string(top.shapes) + " shapes, more than " +
               std::to_string(kMaxShapeInstances);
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
    return {};
}
