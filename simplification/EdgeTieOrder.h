#pragma once
// The order in which candidate edges of exactly equal cost are taken. Taking
// them by index (or by arrival) lets the collapses on a flat, regular grid
// sweep along a row into one vertex, whose fan then grows with every step and
// has to be judged whole each time. A fixed scramble of the index spreads
// them over the surface instead. It is the same for every run, thread count
// and machine, and edges of different cost keep their order.

#include <cstdint>

// A bijective 32-bit integer mix (the "lowbias32" finalizer), so two
// different edges never share a rank.
constexpr uint32_t edgeTieRank(int edge)
{
    uint32_t x = uint32_t(edge);
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

// Whether edge a of cost costA is taken before edge b of cost costB: the
// cheaper first, and of equal costs the lower rank.
constexpr bool takenBefore(float costA, int a, float costB, int b)
{
    return costA < costB || (costA == costB && edgeTieRank(a) < edgeTieRank(b));
}
