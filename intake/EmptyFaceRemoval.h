#pragma once
// Faces and strips too short to make a triangle, taken out of the index
// lists of indexed face sets, indexed triangle strip sets and VRML97 face
// sets.
//
// Coin's triangle traversal of such a shape ends at the first face or strip
// of fewer than three vertices (an empty one: two -1 in a row, or a leading
// -1), or reads a coordinate at index -1 there; its immediate-mode drawing
// ends there too. Its vertex-array and convex-polygon drawing go on with
// every later face. Without those faces the traversal, every drawing path
// and the shape checks all see the whole shape.
//
// Values bound to the shape stay with the faces they belong to, as Coin's
// convex-polygon drawing assigns them: a removed face took one per-face (or
// per-strip) value and, in index lists read in step with the coordinate
// indices, the slots of its vertices and its -1. Index lists of the shape
// lose those entries; a VRML97 face set's colours and normals bound per face
// without indices get an index list that skips them. Values that the state
// binds per face or per vertex without indices cannot skip one: the faces
// after a removed one then take the values that follow on, as in a file
// written without it (counted in shiftedBindings).

#include <cstdint>

class SoNode;

struct EmptyFaceRemoval {
    int64_t shapes = 0;           // shapes whose index lists were edited
    int64_t faces = 0;            // faces and strips removed
    int64_t shiftedBindings = 0;  // bindings of edited shapes whose later values move up
};

// Edits the shapes below root. Does nothing to a graph with a cycle (the
// graph check refuses it). Each shape is edited once, by the bindings in
// force at its first use.
EmptyFaceRemoval removeEmptyFaces(SoNode* root);
