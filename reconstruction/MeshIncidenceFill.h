#pragma once
// Builds the vertex edge lists and the edge triangle lists of a mesh whose
// edges and triangles were appended with their lists left empty, as the
// builder would have built them while appending.
//
// The builder adds a new edge to its smaller end's list, then to its larger
// end's (once when both ends are the same vertex), and a new triangle to the
// lists of its three edges; records are added in ascending index order, so
// every list receives its entries in ascending order. Here each thread owns
// a range of vertices (then of edges) and walks all edges (then triangles) in
// ascending index, inserting only into the lists it owns: every list sees the
// same insertions in the same order as on one thread, so lists and their
// storage come out the same, without locks.
//
// Precondition: every vertex edge list and edge triangle list is empty.

#include "core/Mesh.h"

void fillIncidenceLists(Mesh& mesh, int threads);
