#pragma once
// The normals, texture coordinates and index lists a vertex shape reads,
// checked against what is in force at the shape.
//
// Coin takes them without bounds checks while it triangulates the shape: a
// normalIndex or textureCoordIndex value (or the coordinate index standing
// in for an empty field) past its list, a binding per vertex, face or part
// with fewer values than those, or a normal, material or texture coordinate
// index field shorter than the shape's vertices or faces make it read
// whatever memory follows; a binding per face by index without indices
// makes it read through a null pointer. Not checked, as the triangle
// traversal does not read them: normals when the library generates its own
// (none given), texture coordinates while no texture is on or when a
// function supplies them, and the materials (colours) an index names: the
// library hands the index on and the triangle feed clamps it to the colours
// present.

#include <cstdint>
#include <string>

class SoCallbackAction;
class SoMFInt32;
class SoNode;

// Empty when the shape reads only the values it has; otherwise the fault,
// worded to follow the shape's type name. Called during a callback action
// before the shape is traversed, so the state is the one it will see.
std::string findShapeAttributeFault(const SoNode* shape, SoCallbackAction* action);

// How a shape that passed the check reads the colours in force at it (a
// vertex shape's own vertex property applied): the first `consecutive` of
// them (a cube, cylinder or cone: one for each side bound per part or face), or those its material index field names at its first
// `firstIndices` positions, or at the positions in step with the
// non-negative values of `inStepWith`.
struct ShapeColourReads {
    int64_t colours = 0;                    // the colours in force
    const void* colourList = nullptr;       // the field values they are read from
    int64_t consecutive = 0;
    const SoMFInt32* indices = nullptr;     // the shape's material index field, when it names them
    int64_t firstIndices = 0;
    const SoMFInt32* inStepWith = nullptr;  // the coordinate indices, for indices per vertex
};

// Called like findShapeAttributeFault.
ShapeColourReads findShapeColourReads(const SoNode* shape, SoCallbackAction* action);
