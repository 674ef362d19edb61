#pragma once
// The expanded form of one grid cell, exchanged with DualContourNodeStore.
// A cell owns the three grid edges leaving its minimum corner along +X, +Y
// and +Z (axes 0, 1, 2); axis a has the sample slots 2a and 2a + 1.

#include <cstdint>

#include "core/Vec.h"

// CellFlags: bits 0-1, 2-3, 4-5 count the samples (0..2) of the X, Y and Z
// edge; bit 15 marks a computed vertex.
inline constexpr uint16_t kCellHasVertexFlag = 0x8000;

inline int axisSampleCount(uint16_t flags, int axis) { return (flags >> (2 * axis)) & 3; }

// The sum of the three edge counts.
inline int cellSampleCount(uint16_t flags)
{
    return axisSampleCount(flags, 0) + axisSampleCount(flags, 1) + axisSampleCount(flags, 2);
}

// Slot 2a is present for a non-zero count of axis a, slot 2a + 1 for a count
// with bit 1 set.
inline bool cellSlotPresent(uint16_t flags, int slot)
{
    int count = axisSampleCount(flags, slot >> 1);
    return (slot & 1) ? (count & 2) != 0 : count != 0;
}

// Which parts of the samples readCellParts copies.
enum CellParts { kCellPositions = 1, kCellNormals = 2, kCellColors = 4 };

struct DualContourCell {
    Vec3d points[6]{};
    Vec3d normals[6]{};
    float colors[6][4]{};
    Vec3d vertex{0, 0, 0};
    int32_t vertexIndex = 0;
    uint16_t flags = 0;
    uint16_t oldFlags = 0;  // the flags as last read; a write compares them with flags
    bool hasVertex = false;
};
