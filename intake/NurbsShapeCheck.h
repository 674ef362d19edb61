#pragma once
// NURBS curves, surfaces and the profiles that trim them or shape the sides
// of 3D text, checked before the library tessellates them.
//
// The library hands them to the GLU NURBS tessellator after code of its own
// that reads the last knot, the control points at both ends and, through an
// index list, every index given, without bounds checks; an empty knot
// vector or a shape with no control points crashes there. The tessellator
// itself takes only a knot vector of control points + order knots (order 2
// to 24, at most the control points), finite and not decreasing, with a
// non-empty range and no knot repeated more often than the order; anything
// else it refuses, and the shape would be missing without a word. Profiles
// read their points from the profile coordinates in force and cannot do
// without them.

#include <string>

class SoNode;
class SoState;

// Empty when the shape is not a NURBS curve or surface (or 3D text) or the
// library can tessellate it with the coordinates, texture coordinates and
// profiles in force; otherwise the fault, worded to follow the shape's type
// name. Called during a traversal before the shape is traversed.
std::string findNurbsShapeFault(const SoNode* shape, SoState* state);
