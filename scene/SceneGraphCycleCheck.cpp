#include "scene/SceneGraphCycleCheck.h"

#include <unordered_map>
#include <vector>

#include <Inventor/SbName.h>
#include <Inventor/fields/SoMFNode.h>
#include <Inventor/fields/SoSFNode.h>
#include <Inventor/misc/SoChildList.h>
#include <Inventor/lists/SoFieldList.h>
#include <Inventor/nodes/SoNode.h>

namespace {

// The nodes a traversal can go on to from node.
void collectSuccessors(SoNode* node, std::vector<SoNode*>& successors)
{
    if (const SoChildList* children = node->getChildren())
        for (int i = 0; i < children->getLength(); ++i) successors.push_back((*children)[i]);
    SoFieldList fields;
    const int n = node->getFields(fields);
    for (int i = 0; i < n; ++i) {
        SoField* field = fields[i];
        if (field->isOfType(SoSFNode::getClassTypeId())) {
            successors.push_back(static_cast<SoSFNode*>(field)->getValue());
        } else if (field->isOfType(SoMFNode::getClassTypeId())) {
            const auto* list = static_cast<SoMFNode*>(field);
            for (int k = 0; k < list->getNum(); ++k) successors.push_back((*list)[k]);
        }
    }
}

std::string describe(const SoNode* node)
{
    std::string text = node->getTypeId().getName().getString();
    const SbName name = node->getName();
    if (name.getLength() > 0) text += " \"" + std::string(name.getString()) + "\"";
    return text;
}

}  // namespace

std::string findSceneGraphCycle(SoNode* root)
{
    if (!root) return {};
    enum class Mark { OnPath, Done };
    std::unordered_map<const SoNode*, Mark> marks;
    // A depth-first walk with its path on the heap: a node met again while
    // it is still on the path closes a cycle.
    struct Frame {
        SoNode* node;
        size_t begin, next;  // its successors: the tail of the shared list from begin
    };
    std::vector<SoNode*> successors;
    std::vector<Frame> path;
    auto enter = [&](SoNode* node) {
        marks.emplace(node, Mark::OnPath);
        const size_t begin = successors.size();
        collectSuccessors(node, successors);
        path.push_back({node, begin, begin});
    };
    enter(root);
    while (!path.empty()) {
        Frame& frame = path.back();
        if (frame.next == successors.size()) {
            marks[frame.node] = Mark::Done;
            successors.resize(frame.begin);
            path.pop_back();
            continue;
        }
        SoNode* next = successors[frame.next++];
        if (!next) continue;
        const auto found = marks.find(next);
        if (found == marks.end())
            enter(next);
        else if (found->second == Mark::OnPath)
            return "the scene graph contains a cycle through " + describe(next);
    }
    return {};
}
