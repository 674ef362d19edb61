#pragma once
// A file can make a node its own descendant (a USE of a group inside the
// group's own DEF); every traversal of such a graph recurses until the
// stack runs out. This check finds the cycle without recursing itself.

#include <string>

class SoNode;

// Empty when no node below root reaches itself through group children or
// node fields (node kits and VRML97 nodes keep their children in fields);
// otherwise a description naming a node on the cycle. Nodes shared without
// a cycle are fine, and each is looked at once.
std::string findSceneGraphCycle(SoNode* root);
