#pragma once
// Appends contour triangles to the reconstructed mesh record for record as
// MeshCreator::addTriangle with welding would, but finds an existing edge by
// its place on the grid instead of a hash lookup of its two vertex indices.
// The incidence lists stay empty: fillIncidenceLists (MeshIncidenceFill.h)
// builds them afterwards, on all threads, as the builder would have.
//
// Valid only while every cell's vertex has a mesh vertex of its own (one
// index per cell, no two cells sharing one) and the mesh had no edges or
// triangles before the feed: an edge's two vertex indices then name exactly
// one pair of cells, and the pair is kept as (lower cell, direction to the
// other). Such two cells differ by at most one on each axis, and every quad
// of a cell in slab z has its corners in slabs z - 1 and z, so an edge is
// never looked up after the feed has passed the slab above its lower cell:
// two slabs of entries suffice. Triangles never repeat (their three cells
// name the one quad they come from), so they are appended without a lookup.

#include <cstdint>
#include <vector>

#include "core/Mesh.h"
#include "reconstruction/ContourQuad.h"

class GridEdgeFeed {
public:
    GridEdgeFeed(Mesh& mesh, int resolution);

    // Called before the first quad of slab z (in ascending z).
    void beginSlab(int z);
    // The quad's two triangles with their face normal index.
    void addQuad(const ContourQuad& quad, int normalIndex);

    size_t memoryBytes() const;

private:
    int edgeBetween(const ContourQuad& quad, int cornerP, int cornerQ);

    Mesh& myMesh;
    int myResolution;
    // Edge index per (lower cell of the two slabs kept, direction); -1 = none yet.
    std::vector<int32_t> myEdgeOfSlot;
    std::vector<uint32_t> myFilledSlots[2];  // per slab parity, to clear them
};
