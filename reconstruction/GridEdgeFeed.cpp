#include "reconstruction/GridEdgeFeed.h"

#include <algorithm>
#include <array>

namespace {

// Quad edges join cells that differ on one axis (a side) or on two (a
// diagonal). From the lower cell in (z, y, x) order the other lies in one of
// nine directions; the table gives each its number, -1 for all others.
constexpr int kDirections = 9;

constexpr std::array<int8_t, 27> makeDirectionTable()
{
    std::array<int8_t, 27> table{};
    int next = 0;
    for (int code = 0; code < 27; ++code) {
        const int dx = code % 3 - 1, dy = code / 3 % 3 - 1, dz = code / 9 - 1;
        const bool forward = dz > 0 || (dz == 0 && (dy > 0 || (dy == 0 && dx > 0)));
        const int changed = (dx != 0) + (dy != 0) + (dz != 0);
        table[size_t(code)] = int8_t(forward && changed <= 2 ? next++ : -1);
    }
    return table;
}
constexpr std::array<int8_t, 27> kDirectionOf = makeDirectionTable();
static_assert(kDirectionOf[26] == -1 && kDirectionOf[13] == -1);

}  // namespace

GridEdgeFeed::GridEdgeFeed(Mesh& mesh, int resolution)
    : myMesh(mesh), myResolution(resolution),
      myEdgeOfSlot(size_t(2) * size_t(resolution) * size_t(resolution) * kDirections, -1)
{
}

void GridEdgeFeed::beginSlab(int z)
{
    // The slab's parity held slab z - 2, which no quad from here on reaches.
    std::vector<uint32_t>& filled = myFilledSlots[z & 1];
    for (uint32_t slot : filled) myEdgeOfSlot[slot] = -1;
    filled.clear();
}

int GridEdgeFeed::edgeBetween(const ContourQuad& quad, int cornerP, int cornerQ)
{
    const int* op = kQuadCornerOffsets[quad.axis][cornerP];
    const int* oq = kQuadCornerOffsets[quad.axis][cornerQ];
    // Lower corner in (z, y, x) order, and the direction to the other.
    const bool pLower = op[2] != oq[2] ? op[2] < oq[2] : (op[1] != oq[1] ? op[1] < oq[1] : op[0] < oq[0]);
    const int* lo = pLower ? op : oq;
    const int* hi = pLower ? oq : op;
    const int code = (hi[0] - lo[0] + 1) + 3 * (hi[1] - lo[1] + 1) + 9 * (hi[2] - lo[2] + 1);
    const int lx = quad.x + lo[0], ly = quad.y + lo[1], lz = quad.z + lo[2];
    const size_t slot =
        ((size_t(lz & 1) * size_t(myResolution) + size_t(ly)) * size_t(myResolution) + size_t(lx)) * kDirections +
        size_t(kDirectionOf[size_t(code)]);
    int32_t& entry = myEdgeOfSlot[slot];
    if (entry >= 0) return entry;

    // A new edge, made as MeshCreator::addEdge makes it (its vertices' lists
    // are filled afterwards).
    const int a = quad.vertexIndex[cornerP], b = quad.vertexIndex[cornerQ];
    const int low = std::min(a, b), high = std::max(a, b);
    std::vector<MeshEdge>& edges = myMesh.myEdges;
    const int index = int(edges.size());
    edges.emplace_back(low, high);
    entry = index;
    myFilledSlots[lz & 1].push_back(uint32_t(slot));
    return index;
}

void GridEdgeFeed::addQuad(const ContourQuad& quad, int normalIndex)
{
    std::vector<MeshTriangle>& triangles = myMesh.myTriangles;
    for (const auto& t : quad.corners) {
        // MeshCreator::addTriangle's edge order: (i, j), (j, k), (i, k).
        const int ab = edgeBetween(quad, t[0], t[1]);
        const int bc = edgeBetween(quad, t[1], t[2]);
        const int ac = edgeBetween(quad, t[0], t[2]);
        triangles.emplace_back(ab, bc, ac, normalIndex);
    }
}

size_t GridEdgeFeed::memoryBytes() const
{
    return myEdgeOfSlot.capacity() * sizeof(int32_t) +
           (myFilledSlots[0].capacity() + myFilledSlots[1].capacity()) * sizeof(uint32_t);
}
