#pragma once
// A look at every vertex shape before the library delivers its triangles.
//
// Coin reads a shape's coordinates without bounds checks: a face or strip
// set whose vertex counts run past its coordinate list, or an index beyond
// it, makes the library read whatever memory follows. Its normal generator
// then sorts those points into a point tree that, given NaN or infinite
// points, splits without end and takes all memory. The same happens with a
// homogeneous coordinate of weight 0. Such a file cannot be loaded; this
// check finds it before any triangle traversal runs, together with faces
// and strips of fewer than 3 vertices, shapes that read past their normals,
// materials or texture coordinates (intake/ShapeAttributeCheck.h), NURBS
// shapes the tessellator cannot take (intake/NurbsShapeCheck.h), and graphs
// with a cycle or more triangles than a load holds
// (intake/SceneGraphCycleCheck.h).

#include <cstdint>
#include <string>

class SoNode;

// Empty when the graph below root has no cycle and every vertex shape in it
// refers only to coordinates, normals, materials and texture coordinates it
// has, all its coordinates finite; otherwise a description of the first
// fault, naming the shape's type (and name, if it has one).
// With triangleBound, an empty answer also gives the graph check's upper
// bound on the triangles a traversal makes (intake/SceneGraphCycleCheck.h).
std::string findShapeCoordinateFault(SoNode* root, uint64_t* triangleBound = nullptr);
