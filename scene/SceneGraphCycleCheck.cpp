#include "scene/SceneGraphCycleCheck.h"

#include <unordered_map>
#include <vector>

#include <Inventor/SbName.h>
#include <Inventor/fields/SoMFNode.h>
#include <Inventor/fields/SoSFNode.h>
#include <Inventor/misc/SoChildList.h>
#include <Inventor/fields/SoFieldData.h>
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
    Successors lister;
    std::vector<SoNode*> successors;
    std::vector<Frame> path;
    // A node with nowhere to go (most are shapes and properties) closes no
    // cycle and needs no mark.
    auto enter = [&](SoNode* node) {
        const size_t begin = successors.size();
        lister.collect(node, successors);
        if (successors.size() == begin) return;
        marks.emplace(node, Mark::OnPath);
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
        const auto found = marks.find(next);
        if (found == marks.end())
            enter(next);
        else if (found->second == Mark::OnPath)
            return "the scene graph contains a cycle through " + describe(next);
    }
    return {};
}
