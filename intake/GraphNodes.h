#pragma once
// The distinct nodes of a scene graph, each met once however many paths
// lead to it: a graph of shared groups can have millions of paths to a few
// nodes, which a search or a callback traversal visits one by one. Nodes
// are reached as children and through node fields (node kits keep their
// parts and VRML97 nodes their children in fields), hidden switch children
// included, so that what a traversal or search of the graph can meet is
// among them.

#include <functional>
#include <vector>

#include <Inventor/SoType.h>

class SoNode;

// Calls visit once for root and for every node below it.
void forEachGraphNode(SoNode* root, const std::function<void(SoNode*)>& visit);

// The node types below root, for telling that a search for a type can find
// nothing.
class GraphNodeTypes {
public:
    explicit GraphNodeTypes(SoNode* root);
    // Whether a node of the type, or of a type derived from it, is there.
    bool has(SoType type) const;

private:
    std::vector<SoType> myTypes;
};
