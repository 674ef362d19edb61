#pragma once
// The order in which candidate edges of exactly equal cost are taken. Taking
// them by index (or by arrival) lets the collapses on a flat, regular grid
// sweep along a row into one vertex, whose fan then grows with every step and
// has to be judged whole each time. A fixed scramble of the index spreads
// them over the surface instead. It is the same for every run, thread count
// and machine, and edges of different cost keep their order.
//
// The scramble stays inside windows of consecutive indices, the windows in
// index order: the reconstruction numbers its edges along the grid, so a
// window is a small patch of surface, and collapses that follow each other
// stay in the same part of memory. Scrambling over the whole mesh spreads
// them as well but makes each collapse a round of cache misses, about a
// quarter more time on a large flat face.

#include <cstdint>

inline constexpr uint32_t kEdgeTieWindowBits = 10;

// A bijection of the edge indices: two different edges never share a rank.
// Each step of the mix within a window (an odd multiplier, a right shift
// xored in) is invertible on its bits.
constexpr uint32_t edgeTieRank(int edge)
{
    constexpr uint32_t mask = (1u << kEdgeTieWindowBits) - 1;
    const uint32_t index = uint32_t(edge);
    uint32_t x = index & mask;
    x = (x * 0x2c5u) & mask;
    x ^= x >> 5;
    x = (x * 0x1a7u) & mask;
    x ^= x >> 5;
    return (index & ~mask) | x;
}

// Whether edge a of cost costA is taken before edge b of cost costB: the
// cheaper first, and of equal costs the lower rank.
constexpr bool takenBefore(float costA, int a, float costB, int b)
{
    return costA < costB || (costA == costB && edgeTieRank(a) < edgeTieRank(b));
}
