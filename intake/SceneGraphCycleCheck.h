#pragma once
// A file can make a node its own descendant (a USE of a group inside the
// group's own DEF); every traversal of such a graph recurses until the
// stack runs out. Chains of shared groups can also make a graph thousands of
// levels deep, or with more paths than any traversal finishes, from a few
// lines of text, or more triangles than memory holds. This check finds all
// of them without recursing itself.

#include <cstdint>
#include <string>

#include "intake/ShapeTriangleEstimate.h"

class SoNode;

// The traversals recurse once a level on the thread that loads: the file
// screen's bound on nesting in the text, with room for the levels node kits
// add of their own; and they visit every path.
inline constexpr uint32_t kMaxSceneGraphDepth = 1200;
// A visit costs the load's passes together some 2 to 3.5 us (a Transform's
// the most, an Info's the least), whatever the node does: a graph at the
// bound loads in some 7 s.
inline constexpr uint64_t kMaxTraversalVisits = uint64_t(1) << 21;
// A shape met on a path costs the library's traversals far more than a
// group does (its state, its normals, its triangles), some 2 us a pass for
// a face set: the load of 2^19 shape instances of one triangle each takes
// some 3 s, twice that where the file is tried in a child first, and each
// doubling twice as long.
inline constexpr uint64_t kMaxShapeInstances = uint64_t(1) << 19;

// Empty when no node below root reaches itself through group children or
// node fields (node kits and VRML97 nodes keep their children in fields),
// the graph is at most kMaxSceneGraphDepth levels deep below root, a
// traversal visits at most kMaxTraversalVisits nodes, kMaxShapeInstances
// of them shapes, and makes at most
// maxTriangles triangles (intake/ShapeTriangleEstimate.h: each shape's
// triangles times the paths to it, round shapes at the highest complexity
// in the graph, only shapes a filled draw style reaches, as the load takes
// no others); otherwise a description of the fault. Shared nodes are
// fine, each looked at once for each set of draw styles it is met in.
// With triangleBound, an empty answer also gives that upper bound on the
// triangles a traversal makes.
std::string findSceneGraphCycle(SoNode* root, uint64_t maxTriangles = maxLoadableTriangles(),
                                uint64_t* triangleBound = nullptr);
