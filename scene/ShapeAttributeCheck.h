#pragma once
// The normals, materials (colours) and texture coordinates a vertex shape
// reads, checked against the lists in force at the shape.
//
// Coin takes them without bounds checks: an index in normalIndex,
// materialIndex or textureCoordIndex (or the coordinate index standing in
// for an empty one) past its list, a binding per vertex or face with fewer
// values than vertices or faces, or an index field shorter than the shape's
// faces make it read whatever memory follows, while it triangulates the
// shape or draws it. A binding per face by index without indices makes it
// read through a null pointer. Lists the library does not read are not
// checked: normals when it generates its own (none given), texture
// coordinates while no texture is on or when they come from a function,
// and materials (colours) themselves: the library hands their indices on,
// and the triangle feed clamps them to the colours present.

#include <string>

class SoCallbackAction;
class SoNode;

// Empty when the shape reads only the values it has; otherwise the fault,
// worded to follow the shape's type name. Called during a callback action
// before the shape is traversed, so the state is the one it will see.
std::string findShapeAttributeFault(const SoNode* shape, SoCallbackAction* action);
