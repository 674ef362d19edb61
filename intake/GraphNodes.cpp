/*
 * Walks a scene graph with an explicit stack, popping one node at a time and pushing its unseen
 * children and node-field values, so each distinct node is visited once even when shared or in a
 * cycle. GraphNodeTypes runs that walk once and keeps each distinct type it meets.
 */
#include "intake/GraphNodes.h"

#include <algorithm>
#include <unordered_set>

#include <Inventor/fields/SoMFNode.h>
#include <Inventor/fields/SoSFNode.h>
#include <Inventor/lists/SoFieldList.h>
#include <Inventor/misc/SoChildList.h>
#include <Inventor/nodes/SoNode.h>

void forEachGraphNode(SoNode* root, const std::function<void(SoNode*)>& visit)
{
    if (!root) return;
    std::vector<SoNode*> pending{root};
    // Root starts out seen, so a path leading back to it is not followed again.
    std::unordered_set<SoNode*> seen{root};
    auto reach = [&](SoNode* node) {
        // Null entries are skipped, and insert's false result keeps an already seen node off the
        // stack.
        if (node && seen.insert(node).second) pending.push_back(node);
    };
    while (!pending.empty()) {
        SoNode* node = pending.back();
        pending.pop_back();
        visit(node);
        if (const SoChildList* children = node->getChildren())
            for (int i = 0; i < children->getLength(); ++i) reach((*children)[i]);
        SoFieldList fields;
        node->getFields(fields);
        // Nodes held in SoSFNode and SoMFNode fields are reached as well as children.
        for (int i = 0; i < fields.getLength(); ++i) {
            const SoField* field = fields[i];
            if (field->isOfType(SoSFNode::getClassTypeId())) {
                reach(static_cast<const SoSFNode*>(field)->getValue());
            } else if (field->isOfType(SoMFNode::getClassTypeId())) {
                const auto* list = static_cast<const SoMFNode*>(field);
                for (int k = 0; k < list->getNum(); ++k) reach((*list)[k]);
            }
        }
    }
}

GraphNodeTypes::GraphNodeTypes(SoNode* root)
{
    forEachGraphNode(root, [this](SoNode* node) {
        const SoType type = node->getTypeId();
        if (std::find(myTypes.begin(), myTypes.end(), type) == myTypes.end()) myTypes.push_back(type);
    });
}

bool GraphNodeTypes::has(SoType type) const
{
    // True when any type met derives from the one asked, so a base type's query counts its
    // subclasses.
    return std::any_of(myTypes.begin(), myTypes.end(), [&](const SoType& held) { return held.isDerivedFrom(type); });
}
