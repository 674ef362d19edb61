#include "scene/SceneGraphCycleCheck.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <Inventor/SbName.h>
#include <Inventor/fields/SoMFNode.h>
#include <Inventor/fields/SoSFNode.h>
#include <Inventor/misc/SoChildList.h>
#include <Inventor/fields/SoFieldData.h>
#include <Inventor/nodes/SoComplexity.h>
#include <Inventor/nodes/SoNode.h>

namespace {

// The nodes a traversal can go on to from a node: its children and the
// values of its node fields. Which fields hold nodes is a matter of the
// node's class, found once for each.
class Successors {
public:
    void collect(SoNode* node, std::vector<SoNode*>& successors)
    {
        if (const SoChildList* children = node->getChildren())
            for (int i = 0; i < children->getLength(); ++i) add((*children)[i], successors);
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

private:
    static void add(SoNode* node, std::vector<SoNode*>& successors)
    {
        if (node) successors.push_back(node);
    }

    const std::vector<int>& nodeFields(SoNode* node, const SoFieldData* data)
    {
        auto [entry, added] = myNodeFields.try_emplace(data);
        if (added)
            for (int i = 0; i < data->getNumFields(); ++i) {
                const SoField* field = data->getField(node, i);
                if (field->isOfType(SoSFNode::getClassTypeId()) || field->isOfType(SoMFNode::getClassTypeId()))
                    entry->second.push_back(i);
            }
        return entry->second;
    }

    std::unordered_map<const SoFieldData*, std::vector<int>> myNodeFields;
};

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
    };
    auto add = [&](Reach& into, const Reach& child) {
        into.depth = std::max(into.depth, child.depth + 1);
        into.visits = std::min(into.visits + child.visits, kMaxTraversalVisits + 1);
        into.triangles = sum(into.triangles, child.triangles);
        for (int k = 0; k < 3; ++k) into.round[k] = sum(into.round[k], child.round[k]);
    };
    float complexity = 0.5f;  // the library's default; the highest in the graph counts
    auto own = [&](SoNode* node) {
        Reach reach;
        const OwnTriangles made = ownTriangles(node);
        reach.triangles = std::min(made.triangles, kSaturated);
        if (made.round != RoundShape::None) reach.round[int(made.round) - 1] = 1;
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
        lister.collect(node, successors);
        if (successors.size() == begin) {
            const Reach reach = own(node);
            if (reach.triangles > 0 || reach.round[0] + reach.round[1] + reach.round[2] > 0)
                marks.emplace(node, reach);
            add(path.empty() ? top : path.back().reach, reach);
            return;
        }
        marks.emplace(node, std::nullopt);
        path.push_back({node, begin, begin, own(node)});
    };
    enter(root);
    while (!path.empty()) {
        Frame& frame = path.back();
        if (frame.next == successors.size()) {
            const Reach reach = frame.reach;
            marks[frame.node] = reach;
            successors.resize(frame.begin);
            path.pop_back();
            add(path.empty() ? top : path.back().reach, reach);
            continue;
        }
        SoNode* next = successors[frame.next++];
        const auto found = marks.find(next);
        if (found == marks.end())
            enter(next);
        else if (!found->second)
            return "the scene graph contains a cycle through " + describe(next);
        else
            add(frame.reach, *found->second);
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
    uint64_t triangles = top.triangles;
    for (int k = 0; k < 3; ++k) {
        const uint64_t each = roundShapeTriangles(RoundShape(k + 1), complexity);
        triangles = sum(triangles, each > 0 && top.round[k] > kSaturated / each ? kSaturated : top.round[k] * each);
    }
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
